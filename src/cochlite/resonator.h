#pragma once
// The periodicity detector of the auditory model: a recursive comb filter
// whose output is an exponential average of its input and its own output
// one period earlier, so that it builds up when the signal repeats with its
// period and stays small otherwise. It runs in steps that need not be input
// samples: a resonator of P steps at a rate of r samples per step is tuned to
// (input rate) / (P r), so a small integer period lands on any pitch.
//
// A resonator filters its own input (an anti-aliasing low-pass and a DC
// blocker), follows the energies of its input, output and prediction error,
// can follow a drifting pitch by changing its step rate within a range, and
// owns chains of smaller resonators at its overtones and undertones whose
// agreement with it tells whether its period is a fundamental.
//
// The rack is the audio stream that runs resonators over its input.

#include "cochlite/headroom.h"
#include "cochlite/statistics.h"

#include "brisk/audio/signal.h"
#include "brisk/audio/util/ring_queue.h"
#include "brisk/core/refcount.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace cochlite {

// The overtone chain's primes: the 168 primes below 1000, ascending.
inline constexpr uint32_t primeCount = 168;
uint32_t prime(uint32_t index);

// The period of a chain member: ceil(P / prime(i)) for an overtone, P (i + 2)
// for an undertone.
uint32_t overtonePeriod(uint32_t period, uint32_t index);
uint32_t undertonePeriod(uint32_t period, uint32_t index);

namespace simd {
// The vector units' steps over an instruction set (resonator_lanes.h).
template <class Isa> struct VectorSteps;
} // namespace simd

// Audio thread (process, copyPeriod, updateChains and the parameter
// writes): never allocates, locks or waits; misuse is reported once per
// resonator through the real-time log, never printed there. Construction,
// setupIntervals and the last release belong to the main thread.
class Resonator : public brisk::RefCounted {
public:
    class Rack;
    class Workspace;

    Resonator(uint32_t period, float rate);
    Resonator(const Resonator&) = delete;
    Resonator& operator=(const Resonator&) = delete;

    // Clears every state; the parameters stay.
    void reset() noexcept;

    // Runs over `count` input samples and answers the number of steps
    // taken. A step that needs more samples than are left takes what there
    // is and owes the rest, which the next call feeds first, so a signal
    // run in blocks leaves the same states as in one call. A chain member
    // reads its reference beside its input; a resonator that filters its
    // own input takes none. With a workspace, the chains may take the
    // vector units.
    uint32_t process(const float* input, uint32_t count, const float* reference,
                     Workspace* workspace = nullptr) noexcept;
    // Runs each resonator over the same input, as process(input, samples,
    // nullptr, &workspace) would. Those that filter their own input and
    // track their pitch take their steps side by side: each step waits on
    // the one before, so only steps of other resonators can fill that wait.
    // Answers the steps they took, their chains' not counted.
    static uint32_t processEach(Resonator* const* resonators, uint32_t count, const float* input, uint32_t samples,
                                Workspace& workspace) noexcept;
    // Whether processEach and the chains may use the processor's vector
    // units, where it has them; the states end the same either way. Main
    // thread, while no rack is pulled.
    static void useVectorUnits(bool use) noexcept;
    static bool vectorUnits() noexcept;
    // Whether the vector units' steps, the tracking groups' and the chain
    // members' alike, may take AVX-512's encoding, where the processor has
    // it; the states end the same either way. Main thread, while no rack is
    // pulled.
    static void useAvx512(bool use) noexcept;
    static bool avx512() noexcept;

    // Builds both chains: undertones at 2, 3, ... times the period while
    // below 1/low, overtones at the primes below high.
    void setupIntervals(float low, float high);
    // Gives every chain member this resonator's time constants in seconds.
    void updateChains() noexcept;

    uint32_t overtoneCount() const noexcept;
    uint32_t undertoneCount() const noexcept;
    // Null past the end of the chain.
    brisk::Ref<Resonator> overtone(uint32_t n) const noexcept;
    brisk::Ref<Resonator> undertone(uint32_t n) const noexcept;
    // The chains as lists, for the audio thread: the first member of each,
    // and the member after this one.
    const Resonator* firstOvertone() const noexcept { return overtones_.get(); }
    const Resonator* firstUndertone() const noexcept { return undertones_.get(); }
    const Resonator* nextMember() const noexcept { return next_.get(); }

    // One period of the output, each step stored at its number modulo P,
    // so that copies are phase-aligned.
    void copyPeriod(float* destination) const noexcept;

    uint32_t period() const noexcept { return period_; }
    bool antiAliased() const noexcept { return antiAliased_; }

    float inputPower() const noexcept { return inputPower_; }
    float inputSlopePower() const noexcept { return inputSlopePower_; }
    float outputPower() const noexcept { return outputPower_; }
    float outputSlopePower() const noexcept { return outputSlopePower_; }
    float rawPower() const noexcept { return rawPower_; }
    float errorPower() const noexcept { return errorPower_; }

    const RunningWindow& outputWindow() const noexcept { return outputWindow_; }
    const RunningWindow& errorWindow() const noexcept { return errorWindow_; }
    uint32_t ringLength() const noexcept { return ringLength_; }
    const float* outputRing() const noexcept { return rings_.get(); }
    const float* filteredRing() const noexcept { return rings_.get() + ringLength_; }
    const float* inputRing() const noexcept { return rings_.get() + 2 * ringLength_; }
    uint32_t position() const noexcept { return position_; }
    // Input samples owed by the last step.
    int32_t carry() const noexcept { return carry_; }
    float phase() const noexcept { return phase_; }
    float multiplier() const noexcept { return multiplier_; }
    // The input before the next step that the steps read, oldest first: the
    // last four low-passed samples of a resonator that filters its own
    // input, the last three samples of a chain member's last block. The rest
    // of the history is room that no step reads before writing it.
    uint32_t recentInputs() const noexcept { return antiAliased_ ? 4 : 3; }
    float recentInput(uint32_t n) const noexcept {
        return antiAliased_ ? history_[(historyIndex_ - 4 + n) & 15] : history_[n];
    }

    // The parameters a tool may write between calls. Each call first holds
    // them to what the resonator can run in real time, and reports a value
    // it could not take, once for each parameter, through the real-time
    // log: a value that is not a number is refused, and the resonator keeps
    // the one it last ran with; a value beyond its parameter's bounds is
    // held at the nearest; a subnormal coefficient is 0, as the audio
    // thread's arithmetic reads it. A rate at or below 0 is 1.
    //
    // Input samples per step: a step takes at least a quarter of a sample
    // and at most 4096 samples, whatever its multiplier, so that a call over
    // n samples takes at most about 4n steps, and a step owes at most a
    // rack's piece of input.
    float rate;
    // Comb coefficient, once per step, from 0 to 1.
    float feedback;
    // Per-step coefficient of the energy followers, from 0 to 1.
    float smoothing;
    // The step rate may move by a factor between 1/range and range; 1 keeps
    // it still. From 1 to 2: tracking follows a pitch an octave either way
    // at the most.
    float range = 1.0f;
    // Gain of the tracking loop, from 0 to 1.
    float trackGain;
    // While set, process does nothing.
    bool paused = false;

private:
    enum class Mode { Unit, Integer, Fractional, Tracking };
    // The plain steps' lanes (resonator_scalar.h, resonator_scalar.cpp).
    struct PlainLane;
    struct FilteredLane;
    struct ChainLane;
    template <class Isa> friend struct simd::VectorSteps;

    // Resonators stepped side by side: enough to fill the wait of one
    // step's chain of dependent operations, few enough that their states
    // stay in the first-level cache. The vector units take twice as many,
    // two registers' lanes, and up to three registers' where the tracking
    // resonators do not share out into twos.
    static constexpr uint32_t sideBySide = 8;
    static constexpr uint32_t wideRegisters = 3;

    // Holds the parameters to what the resonator can run (see rate). Every
    // step of every path settles them first; they seldom change, and the
    // check that they have not is inline.
    [[gnu::always_inline]] void settleParameters() noexcept {
        if (!paused &&
            !(same(rate, lastRun_.rate) && same(range, lastRun_.range) && same(trackGain, lastRun_.trackGain) &&
              same(feedback, lastRun_.feedback) && same(smoothing, lastRun_.smoothing)))
            settleChanged();
    }
    void settleChanged() noexcept;
    // By their bits, which denormals-are-zero leaves alone.
    [[gnu::always_inline]] static bool same(float a, float b) noexcept {
        return __builtin_bit_cast(uint32_t, a) == __builtin_bit_cast(uint32_t, b);
    }
    bool tracksOwnInput() const noexcept;
    bool stepsByUnits() const noexcept;
    // Puts a resonator into a list of `count` in order of pace, the fastest
    // first, after those of its pace.
    static void insertByPace(Resonator** list, uint32_t count, Resonator* resonator) noexcept;
    // The choice of path (resonator_dispatch.cpp) and the plain steps. Each
    // tracking run answers the steps taken by all of the group.
    static uint32_t runTracking(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                Workspace* workspace) noexcept;
    static uint32_t runTrackingPlain(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                     Workspace* workspace) noexcept;
    static void runUnitChained(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                               const float* reference, Workspace* workspace) noexcept;
    static void runUnitChainedPlain(Resonator* const* group, uint32_t size, const float* input, uint32_t count,
                                    const float* reference) noexcept;

    // The samples a plain step of `mode` takes; a step that need not take
    // whole samples keeps their fraction in `phase`.
    template <Mode mode> static uint32_t stepSamples(float& phase, float k, float rate) noexcept;
    template <Mode mode> uint32_t runFiltered(const float* input, uint32_t count, Workspace* workspace) noexcept;
    template <Mode mode> uint32_t runChained(const float* input, uint32_t count, const float* reference) noexcept;
    void runChains(uint32_t segmentStart, uint32_t steps, Workspace* workspace) noexcept;
    // Through the low-pass into the history.
    void feed(const float* samples, uint32_t count, float coefficient) noexcept;
    // The same for `least + extra` samples, extra <= spare, with a loop
    // whose length does not hang on extra.
    void feedAtLeast(const float* samples, uint32_t least, uint32_t spare, uint32_t extra, float coefficient) noexcept;
    // What a chain member keeps of a run's input for its interpolation: the
    // last three of `count` samples `stride` apart. Inline in the vector
    // units' passes too, which keep it for dozens of members at a time.
    [[gnu::always_inline]] void keepInput(const float* input, uint32_t count, uint32_t stride) noexcept;
    // The plain steps' part of the vector units' chain lanes: outputs into
    // the output window where its sums' lanes cannot take them, and the
    // comb, rings and window one step at a time of a period under eight
    // steps, whose filtered input the outputs replace.
    void pushOutputs(uint32_t position, const float* outputs, uint32_t count) noexcept;
    void combEach(uint32_t& position, uint32_t& l, const float* input, float* filtered, uint32_t count) noexcept;
    void warnOnce(uint32_t flag, const char* line) noexcept;

    // The parameters the resonator last ran with, beside the parameters,
    // which each call compares with them.
    struct Parameters {
        float rate;
        float range;
        float trackGain;
        float feedback;
        float smoothing;
    };
    Parameters lastRun_;
    uint32_t period_;
    bool antiAliased_ = true;

    float inputPower_ = 0.0f;
    float inputSlopePower_ = 0.0f;
    float outputPower_ = 0.0f;
    float outputSlopePower_ = 0.0f;
    float rawPower_ = 0.0f;
    float errorPower_ = 0.0f;

    RunningWindow outputWindow_;
    uint32_t ringLength_;
    // The output, filtered and input rings, 2P each, in one block.
    std::unique_ptr<float[]> rings_;
    uint32_t position_ = 0;
    int32_t carry_ = 0;
    float phase_ = 0.0f;
    float multiplier_ = 1.0f;
    RunningWindow errorWindow_;
    // The low-passed input of a resonator that filters its own. A chain
    // member keeps here the three input samples before its next block
    // instead, which its interpolation reads.
    float history_[16] = {};
    uint32_t historyIndex_ = 0;
    float lowpass1_ = 0.0f;
    float lowpass2_ = 0.0f;
    float highpass_ = 0.0f;
    float lastInput_ = 0.0f;

    brisk::Ref<Resonator> overtones_;
    brisk::Ref<Resonator> undertones_;
    brisk::Ref<Resonator> next_;

    uint32_t warned_ = 0;
    // While set, the chains' pass of a tracking group steps this member,
    // not its resonator's runChains.
    bool deferred_ = false;
};

// Room for the vector units' steps, which take more than a hundred
// kilobytes: made on the main thread, so that the audio thread takes it
// from here rather than from its stack. One call at a time uses it.
class Resonator::Workspace {
public:
    Workspace();
    ~Workspace();
    Workspace(const Workspace&) = delete;
    Workspace& operator=(const Workspace&) = delete;

private:
    friend class Resonator;
    template <class Isa> friend struct simd::VectorSteps;

    // Null where the processor has no vector units.
    void* room_ = nullptr;
};

// Audio thread (pull, format, exhausted): never allocates, locks, waits or
// prints; its list grows only into room the main thread made ahead, and a
// resonator it gives back while the main thread's queue is full waits, with
// the commands behind it, for the next pull. Everything else belongs to the
// main thread, destruction included.
//
// Pulls one input, runs every resonator added to it over channel 0 and
// plays silence.
class Resonator::Rack : public brisk::AudioStream {
public:
    class Delegate : public brisk::RefCounted {
    public:
        // Audio thread, at the end of every pull.
        virtual void rackPulled(Rack& rack, uint32_t frames) noexcept = 0;
    };

    Rack(brisk::Signal source, brisk::Ref<Delegate> delegate);
    ~Rack() override;

    brisk::AudioFormat format() const noexcept override { return source_.format(); }
    // Main thread: takes back what the audio side let go of, and passes the
    // tick on to the source.
    void tick(uint64_t frame) override;
    bool exhausted() const noexcept override { return source_.exhausted(); }
    void pull(brisk::AudioChunk& chunk) noexcept override;

    // Main thread. Adding a resonator the rack holds does nothing; a removed
    // one stays held until the audio side lets it go.
    void add(const brisk::Ref<Resonator>& resonator);
    void remove(const brisk::Ref<Resonator>& resonator);
    // Main thread: the resonators held for the audio side.
    uint32_t ownedCount() const noexcept { return static_cast<uint32_t>(owned_.size()); }

private:
    enum Operation : int32_t { Add = 1, Remove = 2 };
    struct Command {
        Resonator* resonator = nullptr;
        int32_t operation = 0;
    };

    // Samples kept before each piece.
    static constexpr uint32_t historyLength = 4;
    static constexpr uint32_t bufferLength = 4096;

    brisk::Ref<Delegate> delegate_;
    brisk::Signal source_;
    brisk::RingQueue<Command> commands_;
    brisk::RingQueue<Resonator*> released_;
    // Main thread.
    std::vector<brisk::Ref<Resonator>> owned_;
    // Audio thread.
    std::vector<Resonator*> active_;
    Headroom<Resonator*> activeRoom_;
    Workspace workspace_;
    std::vector<float> buffer_;
    uint32_t lastCount_ = 0;
    Resonator* unreleased_ = nullptr;
};

} // namespace cochlite
