/*
 * Each query calls source() once and passes the call through to it. With no source, each query
 * falls back to fixed values: bottom 0, span 1, linear, limit 0, no overshoot and step 0. format
 * and parse fall back to the base Scalar's versions.
 */
#include "vapor/forwarding.h"

namespace vapor {

float Forwarding::bottom() const {
    const Scalar* const s = source();
    return s ? s->bottom() : 0;
}

float Forwarding::span() const {
    const Scalar* const s = source();
    return s ? s->span() : 1;
}

bool Forwarding::logarithmic() const {
    const Scalar* const s = source();
    return s ? s->logarithmic() : false;
}

float Forwarding::limit() const {
    const Scalar* const s = source();
    return s ? s->limit() : 0;
}

bool Forwarding::overshoot() const {
    const Scalar* const s = source();
    return s ? s->overshoot() : false;
}

float Forwarding::step() const {
    const Scalar* const s = source();
    return s ? s->step() : 0;
}

std::string Forwarding::format(float x, uint8_t detail) const {
    const Scalar* const s = source();
    return s ? s->format(x, detail) : Scalar::format(x, detail);
}

float Forwarding::parse(const std::string& text, float fallback) const {
    const Scalar* const s = source();
    return s ? s->parse(text, fallback) : Scalar::parse(text, fallback);
}

// With a source, the prefix comes first and the source's own description follows in parentheses;
// with no source, only the orphan text is returned.
std::string Forwarding::describeSource(const std::string& prefix, const std::string& orphan) const {
    const Scalar* const s = source();
    return s ? prefix + "(" + s->describe() + ")" : orphan;
}

} // namespace vapor
