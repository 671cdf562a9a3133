#pragma once
// The entry object of the auditory model: the tuning shared by every
// analysed input and one spectrum per input stream.

#include "cochlite/spectrum.h"
#include "cochlite/tuning.h"

#include "brisk/audio/stream.h"
#include "brisk/core/refcount.h"

#include <cstdint>
#include <vector>

namespace cochlite {

// Main thread only; the spectra hand their work to the audio thread
// themselves.
class Cochlite : public brisk::RefCounted {
public:
    Cochlite() = default;

    // A new spectrum over the stream, tuned at once; null for a null
    // stream, one without a rate, or one with no or more than eight
    // channels. The caller plays the spectrum's rack in an audio graph.
    brisk::Ref<Spectrum::Front> addSpectrumInput(const brisk::Ref<brisk::AudioStream>& stream);
    void removeSpectrumInput(const Spectrum::Front* spectrum);
    // Once per game frame.
    void update();
    // Re-tunes every input; true when at least one rebuilt its cells.
    bool setTuning(const Tuning& tuning);

    uint32_t inputCount() const noexcept { return static_cast<uint32_t>(inputs_.size()); }
    // Null past the end.
    brisk::Ref<Spectrum::Front> input(uint32_t index) const;
    const Tuning& tuning() const noexcept { return tuning_; }

private:
    Tuning tuning_;
    std::vector<brisk::Ref<Spectrum::Front>> inputs_;
};

} // namespace cochlite
