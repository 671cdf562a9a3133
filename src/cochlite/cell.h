#pragma once
// One analysis channel of a spectrum: a note and sub-semitone step, the
// resonator tuned to it, and the readings derived from that resonator. Each
// cell exists twice: a back that owns the resonator and updates the
// readings on the audio thread after every block, and a front that the main
// thread reads. The front sends parameters, the back sends readings.

#include "cochlite/resonator.h"

#include "brisk/audio/util/ring_queue.h"
#include "brisk/core/refcount.h"

#include <cstdint>

namespace cochlite {

class Spectrum;

class Cell : public brisk::RefCounted {
public:
    class Front;
    class Back;

    struct Parameters {
        float rate = 1.0f;
        float feedback = 0.0f;
        float smoothing = 0.0f;
        float trackGain = 0.0f;
        float range = 1.0f;

        friend bool operator==(const Parameters&, const Parameters&) = default;
    };

    struct Reading {
        // The resonator's tracking factor and its followers.
        float multiplier = 0.0f;
        float outputPower = 0.0f;
        float inputPower = 0.0f;
        float outputSlopePower = 0.0f;
        float inputSlopePower = 0.0f;
        float rawPower = 0.0f;
        float errorPower = 0.0f;
        // Of the output over its last period.
        float outputMean = 0.0f;
        float outputVariance = 0.0f;
        // The tracked offset from the note, smoothed and weighted by the
        // output power, and its spread.
        float weightedOffset = 0.0f;
        float weight = 0.0f;
        float weightedSpread = 0.0f;
        // How well the signal also repeats at 2, 3 or 4 periods, and how
        // strongly an overtone member agrees with the cell.
        float undertoneMatch = 1.0f;
        float overtoneMatch = 1.0f;
        int32_t undertoneDivisor = 1;
        int32_t overtonePrime = 1;
    };

    // The back's resonator; null for a front.
    virtual Resonator* resonator() const noexcept = 0;

    // In MIDI note units, semitones and Hz. Any half may be read by the
    // thread that owns it; the ones that name the sample rate ask the
    // spectrum, on the main thread.
    float nominalPitch() const noexcept;
    float pitchOffset() const noexcept;
    float meanOffset() const noexcept;
    float vibrato() const noexcept;
    float periodFrequency() const noexcept;
    // RMS of the resonator output, full scale 1.
    float amplitude() const noexcept;
    // Periodic output less prediction error, relative to the input.
    float clarity() const noexcept;
    // 1 for a sine at the cell's frequency, more with more high-frequency
    // content.
    float brightness() const noexcept;
    float pitch() const noexcept;
    float stablePitch() const noexcept;
    float trackedFrequency() const noexcept;
    float nominalFrequency() const noexcept;
    // How surely the cell sits on a fundamental, 0 to 1.
    float fundamental() const noexcept;

    // The spectrum's front that made the cell.
    Spectrum* owner;
    int32_t note;
    // The step's offset from the note, in semitones.
    float fraction;
    // Resonator steps per period.
    uint32_t period;
    Parameters parameters;
    Reading reading;

protected:
    Cell(Spectrum* owner, uint32_t period, int32_t note, float fraction) noexcept;

private:
    // The weight as a divisor: 1 while it is 0.
    float weightDivisor() const noexcept;
};

// Audio thread (process, applyParameters): never allocates, locks, waits or
// prints; a reading the main thread has no room for is skipped, since the
// front keeps only the newest. Built and released on the main thread.
class Cell::Back : public Cell {
public:
    // The chains reach from low to high times the cell's frequency, within
    // the undertones 2 to 4 and the overtone primes 2, 3 and 5.
    Back(Spectrum* owner, uint32_t period, int32_t note, float fraction, float low, float high);

    Resonator* resonator() const noexcept override { return resonator_.get(); }

    // Once per rack block; dt is the block's length in seconds.
    void process(float dt) noexcept;
    void applyParameters() noexcept;

    // The front pushes, the back pops.
    brisk::RingQueue<Parameters>& parameterQueue() noexcept { return parameterQueue_; }
    // The back pushes, the front pops.
    brisk::RingQueue<Reading>& readingQueue() noexcept { return readingQueue_; }

private:
    brisk::Ref<Resonator> resonator_;
    brisk::RingQueue<Parameters> parameterQueue_;
    brisk::RingQueue<Reading> readingQueue_;
};

// Main thread only.
class Cell::Front : public Cell {
public:
    // Makes the back and hands its resonator to the owner's rack.
    Front(Spectrum* owner, uint32_t period, int32_t note, float fraction);
    // Takes the resonator out of the rack.
    ~Front() override;

    Resonator* resonator() const noexcept override { return nullptr; }

    // Derives the parameters from the tuning and sends them to the back
    // when they changed.
    void tuneParameters();
    // Once per game frame: takes the newest reading.
    void update();

    const brisk::Ref<Back>& back() const noexcept { return back_; }

private:
    Parameters derived() const;

    brisk::Ref<Back> back_;
};

} // namespace cochlite
