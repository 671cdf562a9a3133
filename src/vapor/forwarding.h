#pragma once
// A Scalar that stands in for another patch's Scalar, reached through a
// Jack: its range and text form are the source's, or a plain Scalar's once
// the source is gone. What value it holds is its owner's business. Main
// thread only.

#include "vapor/wave.h"

namespace vapor {

class Forwarding : public Scalar {
public:
    brisk::TypeID type() const override { return Scalar::typeID; }

    float bottom() const override;
    float span() const override;
    bool logarithmic() const override;
    float limit() const override;
    bool overshoot() const override;
    float step() const override;
    std::string format(float x, uint8_t detail) const override;
    float parse(const std::string& text, float fallback) const override;

    // Null when unconnected, gone or no Scalar.
    Scalar* source() const noexcept { return jack ? jack->scalar() : nullptr; }
    // The source's description, or the orphan's text when it is gone.
    std::string describeSource(const std::string& prefix, const std::string& orphan) const;

    brisk::Ref<Jack> jack;
};

} // namespace vapor
