#pragma once
// The kind "Cochlite": the player's voice as patches. On its first update it
// opens the best microphone and analyses it with the auditory model; every
// frame it takes the spectrum's peak, measures the harmonics of the newest
// resonator period and keeps one Tone per pitch and partial, each with its
// own copy of the page given by Load, which reaches the tone as "tone". A
// tone lives while it is found again in every frame. Main thread, apart from
// the Fourier's observe.

#include "cochlite/cochlite.h"
#include "vapor/compiler.h"
#include "vapor/page.h"
#include "vapor/patch.h"

#include "brisk/audio/driver.h"
#include "brisk/audio/mixer.h"
#include "brisk/audio/scheduler.h"
#include "brisk/geometry/2d.h"

#include <atomic>
#include <chrono>
#include <complex>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vapor {

class CochVoice : public Patch {
public:
    class Tone;
    class Fourier;

    static brisk::TypeID typeID;

    explicit CochVoice(Environment* environment);
    // Detaches the Fourier, closes the input stream and releases the driver
    // before anything it fed is let go.
    ~CochVoice() override;

    brisk::TypeID type() const override { return typeID; }

    // Keeps the preprocessed tone page; true when it has tokens.
    bool load(const brisk::File& file) override;
    void update() override;
    // A name already stored keeps its first patch.
    bool acceptSymbol(const std::string& name, Patch* patch) override;

    // No device with inputs, or one that refuses the stream, is fatal.
    void openMicrophone();
    void buildTonePage(Tone& tone);

    // One frame after the analyser's update: the spectrum's peak, when loud
    // enough and the newest analysed period is its own, finds or gives birth
    // to its tones; the tones not found for more than `patience` frames
    // die, and the others' pages run, each born once its tone is confirmed.
    // `seconds` is the real time the frame took.
    void track(const cochlite::Spectrum& spectrum, float seconds = kFramePeriod);

    // A held note is not found in every frame: a frame may end between two
    // of the spectrum's blocks, or be long and see the peak pass to a
    // neighbouring cell. Its tone lives on through this many frames without
    // it and dies only after; a new note is a new tone at once. Once
    // `briefest` frames have gone by without it, so has the patience's time:
    // on a loaded machine a tone outlives its note by a tenth of a second,
    // not by six long frames.
    static constexpr uint32_t patience = 6;
    static constexpr uint32_t briefest = 3;
    static constexpr float kFramePeriod = 1.0f / 60;
    // Half a period over, so that frames of the nominal length count frames.
    static constexpr float kPatienceSeconds = (static_cast<float>(patience) + 0.5f) * kFramePeriod;
    // For this many frames after its birth a tone follows a pitch up to a
    // semitone away, as a note's first blocks settle on it.
    static constexpr uint32_t settling = 10;
    // A tone's page is born once the tone has been found in this many
    // frames: a pitch the peak passes through in one long frame, on its way
    // from one note to the next, is no note of its own.
    static constexpr uint32_t confirmation = 2;

    Environment* const environment;
    brisk::AudioDriver* driver = nullptr;
    // Null until the microphone is open.
    brisk::AudioDevice* device = nullptr;
    brisk::Ref<brisk::AudioScheduler> scheduler;
    brisk::Ref<cochlite::Cochlite> analyser;
    std::map<std::string, brisk::Ref<Patch>> symbols;
    // In order of birth.
    std::vector<brisk::Ref<Tone>> tones;
    Compiler::Source pageSource;
    brisk::Ref<Fourier> fourier;
    uint32_t partials = 1;

private:
    PageHost& host() const;
    // Partials 1 to `partials` while the harmonics reach; a pitch and
    // partial without a tone within half a semitone gets a new one.
    void findTones(const cochlite::Cell& peak, const brisk::Point* harmonics, uint32_t harmonicCount);
    void updateTones(float seconds);

    brisk::Ref<brisk::Mixer> mixer_;
    bool driverStarted_ = false;
    std::chrono::steady_clock::time_point lastUpdate_;
    // What the first tone page's compilation did: the pages after it run
    // it, so a note's page is made in a fraction of a compilation.
    brisk::Ref<PageProgram> toneProgram_;
};

// One pitch and partial of the voice; its outputs are what the tone page
// reads.
class CochVoice::Tone : public Patch {
public:
    // Written by the voice, unclamped: the partial's coordinates and phase
    // may be negative.
    class Metric : public Scalar::Positive {
    public:
        explicit Metric(float x) : number(x) {}
        std::string describe() const override { return "Cochlite metric?"; }
        float value() const override { return number; }
        float number;
    };

    static brisk::TypeID typeID;

    explicit Tone(CochVoice* voice);
    // The page goes before the outputs it reads.
    ~Tone() override;

    brisk::TypeID type() const override { return typeID; }

    Metric amp{0};
    Metric freq{1};
    Metric brightness{1};
    Metric note{0};
    Metric stable{0};
    Metric vibrato{0};
    Metric partial{1};
    Metric partialX{0};
    Metric partialY{0};
    Metric partialAmp{0};
    Metric partialPhase{0};

    CochVoice* const voice;
    // Found in this frame; frames, and seconds, since it was last found.
    bool alive = false;
    uint32_t lostFrames = 0;
    float lostSeconds = 0;
    // Frames since its birth; frames it was found in.
    uint32_t age = 0;
    uint32_t finds = 0;
    brisk::Ref<Page> page;
};

// observe runs on the audio thread after every block of the microphone's
// spectrum: it copies the peak's period into the ring and never allocates,
// locks, waits or prints; a full ring or queue drops the period. analyze
// and everything else run on the main thread, which alone transforms, since
// the transform's scratch is shared.
class CochVoice::Fourier : public cochlite::Spectrum::Observer {
public:
    static constexpr uint32_t kMaxPeriod = 100;
    static constexpr uint32_t kRingCapacity = 4096;
    static constexpr uint32_t kQueueCapacity = 64;

    // The main thread's half of the spectrum, which maps the audio side's
    // cells to its own.
    explicit Fourier(cochlite::Spectrum* spectrum) : spectrum(spectrum) {}

    void observe(cochlite::Spectrum& spectrum, float dt) noexcept override;
    // Takes every queued period and transforms the newest; when none was
    // queued the last analysis stays.
    void analyze();

    // Main thread: what the audio side has queued and not yet been taken.
    uint32_t queuedCells() const noexcept;
    uint32_t queuedSamples() const noexcept;

    // Phase-aligned to the fundamental, harmonic 1 real and non-negative.
    brisk::Point harmonics[kMaxPeriod];
    uint32_t harmonicCount = 0;
    cochlite::Cell* analysedCell = nullptr;
    cochlite::Spectrum* const spectrum;
    float samples[kMaxPeriod] = {};

private:
    // The cell that owns the next `length` samples of the ring. The length
    // travels with it, so an entry whose cell is gone is skipped together
    // with its samples.
    struct Entry {
        const cochlite::Cell* cell = nullptr;
        uint32_t length = 0;
    };

    void transform(uint32_t period);

    std::complex<float> transformInput_[kMaxPeriod];
    std::complex<float> transformOutput_[kMaxPeriod];
    // Audio side.
    float periodBuffer_[kMaxPeriod] = {};

    // Indices count modulo twice the capacity, so a full ring and an empty
    // one differ. Each side writes the data before it moves its index.
    float ring_[kRingCapacity] = {};
    std::atomic<uint32_t> ringRead_{0};
    std::atomic<uint32_t> ringWrite_{0};
    Entry queue_[kQueueCapacity];
    std::atomic<uint32_t> queueRead_{0};
    std::atomic<uint32_t> queueWrite_{0};
};

} // namespace vapor
