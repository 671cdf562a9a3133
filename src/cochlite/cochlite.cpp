/*
 * Holds one spectrum front per accepted input stream, together with the tuning they all share.
 * Adding checks the stream's format, stores the spectrum and tunes it at once. update forwards the
 * frame to every spectrum, and setTuning replaces the tuning and then re-tunes each one.
 */
#include "cochlite/cochlite.h"

#include <algorithm>

namespace cochlite {

brisk::Ref<Spectrum::Front> Cochlite::addSpectrumInput(const brisk::Ref<brisk::AudioStream>& stream) {
    if (!stream)
        return nullptr;
    const brisk::AudioFormat format = stream->format();
    if (format.rate == 0 || format.channels < 1 || format.channels > 8)
        return nullptr;

    brisk::Ref<Spectrum::Front> spectrum = new Spectrum::Front(this, stream);
    inputs_.push_back(spectrum);
    spectrum->tuneSpectrum();
    return spectrum;
}

void Cochlite::removeSpectrumInput(const Spectrum::Front* spectrum) {
    const auto found =
        std::find_if(inputs_.begin(), inputs_.end(), [&](const auto& held) { return held.get() == spectrum; });
    if (found != inputs_.end())
        inputs_.erase(found);
}

void Cochlite::update() {
    for (const auto& spectrum : inputs_)
        spectrum->update();
}

bool Cochlite::setTuning(const Tuning& tuning) {
    tuning_ = tuning;
    bool rebuilt = false;
    for (const auto& spectrum : inputs_)
        rebuilt = spectrum->tuneSpectrum() || rebuilt;
    return rebuilt;
}

brisk::Ref<Spectrum::Front> Cochlite::input(uint32_t index) const {
    return index < inputs_.size() ? inputs_[index] : nullptr;
}

} // namespace cochlite
