/*
 * Defines the type IDs and reflection entries for Wave and its Scalar kinds, the Wave–Jack link,
 * and Scalar's slider mapping and text forms. A Wave and its Jack point at each other; whichever
 * dies first clears the other's pointer, so a Jack outliving its Wave reads null. Slider positions
 * map linearly or logarithmically, and formatting adds decimals for small magnitudes.
 */
#include "vapor/wave.h"

#include "brisk/console/parse.h"
#include "brisk/reflect/register.h"

#include <cmath>
#include <iomanip>
#include <sstream>

namespace vapor {

brisk::TypeID Wave::typeID;
brisk::TypeID Scalar::typeID;
brisk::TypeID Scalar::Clamped::typeID;
brisk::TypeID Scalar::Norm::typeID;
brisk::TypeID Scalar::Positive::typeID;
brisk::TypeID Scalar::Time::typeID;

namespace {

using brisk::registered::Class;
using brisk::registered::enter;

// Waves are made by their patches, never read from a stream.
template <class T> void registerWave(const char* name, const char* description, brisk::TypeID* parent) {
    Class<T> c(name, description, 1, &Class<T>::cannotCreate);
    if (parent)
        c.addParent(parent);
    enter(c);
}

const bool wavesRegistered = [] {
    registerWave<Wave>("vapor::Wave", "A stream of data which can be fed between Patches in the VCT.", nullptr);
    registerWave<Scalar>("vapor::Scalar", "A low-frequency stream of numeric data.", &Wave::typeID);
    registerWave<Scalar::Clamped>("vapor::Scalar::Clamped",
                                  "A Scalar whose value's range is [0.0, 1.0].  Displayed as a percentage.",
                                  &Scalar::typeID);
    registerWave<Scalar::Norm>("vapor::Scalar::Norm", "An unclamped Scalar whose basic range is [-1.0, 1.0].",
                               &Scalar::typeID);
    registerWave<Scalar::Positive>("vapor::Scalar::Positive", "A scalar representing some positive value.",
                                   &Scalar::typeID);
    registerWave<Scalar::Time>("vapor::Scalar::Time", "A Scalar representing a length of time in seconds.",
                               &Scalar::typeID);
    return true;
}();

void writeFixed(std::ostream& out, float x, int digits) {
    out << std::fixed << std::setprecision(digits) << x;
}

} // namespace

Wave::~Wave() {
    if (jack_)
        jack_->wave_ = nullptr;
}

brisk::Ref<Jack> Wave::jack() {
    // A plain Wave is jackless once bound, so its second request gets an empty Ref; Scalar
    // overrides this, so each request gets its one Jack.
    if (jackless())
        return brisk::Ref<Jack>();
    if (jack_)
        return brisk::Ref<Jack>(jack_);
    return brisk::Ref<Jack>(new Jack(this));
}

Jack::Jack(Wave* wave) {
    // A Wave that already has a Jack leaves this one unbound.
    if (wave && !wave->jack_) {
        wave_ = wave;
        wave->jack_ = this;
    }
}

Jack::~Jack() {
    // The identity check keeps an unbound Jack from clearing another Jack's link.
    if (wave_ && wave_->jack_ == this)
        wave_->jack_ = nullptr;
}

std::string Scalar::format(float x, uint8_t detail) const {
    return formatGeneral(x, detail);
}

float Scalar::parse(const std::string& text, float fallback) const {
    float value;
    return brisk::parse(text, value) ? value : fallback;
}

// Linear: Time's bottom 0 and span 30 put 15 at 0.5. Logarithmic: bottom 1 and span 100 put 10 at
// 0.5, and fromSlider(0.5) gives 100^0.5 = 10 back.
float Scalar::toSlider(float x) const {
    if (logarithmic())
        return logf(x / bottom()) / logf(span());
    return (x - bottom()) / span();
}

float Scalar::fromSlider(float position) const {
    if (logarithmic())
        return bottom() * powf(span(), position);
    return bottom() + span() * position;
}

std::string Scalar::formatGeneral(float x, uint8_t detail) {
    const float magnitude = std::fabs(x);
    // At detail 0, 5.3 gets 2 decimals ("5.30"), 42 gets 1 ("42.0") and 250 gets none ("250");
    // each detail step adds two.
    const int digits = 2 * detail + (magnitude < 10) + (magnitude < 100);
    std::ostringstream out;
    if (x < 0)
        out << '-';
    writeFixed(out, magnitude, digits);
    return out.str();
}

std::string Scalar::formatPercentage(float x, uint8_t detail) {
    const float magnitude = std::fabs(x);
    // Thresholds apply to the fraction: 0.005 at detail 0 gets 2 decimals and prints "0.50%".
    const int digits = 2 * detail + (magnitude < 0.01f) + (magnitude < 0.1f);
    std::ostringstream out;
    if (x < 0)
        out << '-';
    writeFixed(out, 100 * magnitude, digits);
    out << '%';
    return out.str();
}

std::string Scalar::formatClock(float x, uint8_t detail) {
    const float seconds = std::fabs(x);
    // Decimals follow the total seconds, not the remainder: 3742.25 at detail 1 gets 2 decimals,
    // splitting into 1 hour, 2 minutes and 22.25, printed "1:02:22.25".
    const int digits = 2 * detail + (seconds < 10) + (seconds < 60);
    const float hours = std::trunc(seconds / 3600);
    const float minutes = std::trunc((seconds - hours * 3600) / 60);
    const float rest = seconds - hours * 3600 - minutes * 60;

    std::ostringstream out;
    out << std::setfill('0');
    if (x < 0)
        out << '-';
    // Zero leaves the leading field unpadded; 2 zero-pads a field that follows a higher one, as
    // minutes 2 become "02".
    int width = 0;
    if (hours != 0) {
        writeFixed(out, hours, 0);
        out << ':';
        width = 2;
    }
    if (hours != 0 || minutes != 0) {
        out << std::setw(width);
        writeFixed(out, minutes, 0);
        out << ':';
        width = 2;
    }
    out << std::setw(width);
    writeFixed(out, rest, digits);
    return out.str();
}

} // namespace vapor
