/*
 * Implements the Cochlite kind and its two helpers. On the first update the voice opens the
 * highest-rated input device, feeds it to the auditory model and attaches a Fourier to the model's
 * spectrum. On the audio thread, observe pushes each usable peak period into a ring of samples and
 * a queue of cells, built on atomics without locks. On the main thread, analyze drains them into
 * phase-aligned harmonics. Track then matches the peak's partials to Tones, ages and drops lost
 * ones, and builds and runs each confirmed tone's page from the loaded source, reusing the first
 * compiled program.
 */
#include "vapor/cochlite_voice.h"

#include "vapor/host.h"
#include "vapor/registry.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

#include <kiss_fft.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vapor {

brisk::TypeID CochVoice::typeID;
brisk::TypeID CochVoice::Tone::typeID;

namespace {

const bool voiceRegistered = [] {
    brisk::registered::Class<CochVoice> c("vapor::CochVoice", "Cochlite's functionality imported into Vapor.", 1);
    c.addMember(brisk::registered::member(&CochVoice::partials, "partials", ""));
    brisk::registered::enter(c);
    return true;
}();

const bool toneRegistered = [] {
    brisk::registered::Class<CochVoice::Tone> c("vapor::CochVoice::Tone", "A tone detected by Cochlite.", 1);
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<CochVoice> voiceKind("Cochlite");

constexpr float kQuietest = 0.001f;
// A tone is found again while its pitch moves by less than this, in
// semitones, from one frame to the next.
constexpr float kSameTone = 0.5f;
constexpr float kSettling = 1.0f;

// Indices run modulo twice the capacity, and adding 2 * capacity before subtracting keeps the
// difference non-negative. Example with capacity 64: write 3 and read 120 give (3 + 128 - 120) %
// 128 = 11 held. Equal indices give 0, and write = read + 64 gives 64, a full buffer.
uint32_t ringCount(uint32_t write, uint32_t read, uint32_t capacity) {
    return (write + 2 * capacity - read) % (2 * capacity);
}

} // namespace

CochVoice::CochVoice(Environment* environment) : environment(environment) {}

CochVoice::~CochVoice() {
    // The observer is removed before the Fourier itself is released further down.
    if (fourier && fourier->spectrum)
        fourier->spectrum->removeObserver(fourier);
    if (device)
        device->inputStream().close();
    // Shutdown happens only for a driver whose init succeeded.
    if (driverStarted_)
        driver->shutdown();
    // The Fourier, tones with their pages, symbols, analyser, mixer and scheduler are released in
    // this order, after the stream is closed.
    fourier = nullptr;
    pageSource = Compiler::Source();
    tones.clear();
    symbols.clear();
    analyser = nullptr;
    mixer_ = nullptr;
    scheduler = nullptr;
}

PageHost& CochVoice::host() const {
    // A voice without a parent uses the standalone host.
    return parent ? parent->findHost() : PageHost::standalone();
}

bool CochVoice::load(const brisk::File& file) {
    pageSource = host().preprocessed(file);
    return bool(pageSource.tokens);
}

bool CochVoice::acceptSymbol(const std::string& name, Patch* patch) {
    // A null patch is refused before it could be wrapped in a Ref.
    if (!patch)
        return false;
    return symbols.emplace(name, brisk::Ref<Patch>(patch)).second;
}

void CochVoice::openMicrophone() {
    driver = brisk::AudioDriver::best();
    if (driver)
        driverStarted_ = driver->init();

    brisk::AudioDevice* chosen = nullptr;
    // Starting at minus infinity lets any rating win. Because the comparison is strict, the first
    // device among equally rated ones with an input is kept.
    float bestRating = -std::numeric_limits<float>::infinity();
    for (int32_t i = 0; driver && i < driver->deviceCount(); ++i) {
        brisk::AudioDevice* const candidate = driver->device(i);
        if (candidate->info().inputs >= 1 && candidate->info().rating > bestRating) {
            chosen = candidate;
            bestRating = candidate->info().rating;
        }
    }
    // With no driver the loop never runs, so chosen stays null and this is fatal too.
    if (!chosen)
        BRISK_FATAL("No audio input found on system!");

    const brisk::AudioDevice::Info& info = chosen->info();
    // At most two input channels are taken. Example: a device with six inputs gives a two-channel
    // mixer at the device's own rate.
    mixer_ = new brisk::Mixer(std::min(info.inputs, 2u), info.rate, false);
    scheduler = new brisk::AudioScheduler::Trivial(mixer_);
    if (!chosen->openInput(scheduler)) {
        BRISK_FATAL("Voice: failed to open micophone:\n" + info.name + " (" + info.api + ")\n(" +
                    std::to_string(info.inputs) + " ins, " + std::to_string(info.outputs) + " outs, " +
                    std::to_string(info.rate) + "hz)");
    }
    device = chosen;

    analyser = new cochlite::Cochlite;
    const brisk::Ref<cochlite::Spectrum::Front> spectrum = analyser->addSpectrumInput(device->microphone());
    mixer_->play(spectrum->rack());

    fourier = new Fourier(spectrum.get());
    // The Fourier keeps the main-thread spectrum for findCell, while observe receives the audio
    // side's spectrum.
    spectrum->addObserver(fourier);
}

void CochVoice::update() {
    if (!device)
        openMicrophone();
    // The scheduler's frame and the analyser's update come before track, so track sees this
    // frame's peaks.
    scheduler->frame();
    analyser->update();
    // The first frame's length is the start-up's, not the frame's.
    const auto now = std::chrono::steady_clock::now();
    // Example: updates 20 ms apart give seconds = 0.02. While lastUpdate_ is still default, the
    // first update uses kFramePeriod, 1/60 s.
    const float seconds = lastUpdate_ == std::chrono::steady_clock::time_point()
                              ? kFramePeriod
                              : std::chrono::duration<float>(now - lastUpdate_).count();
    lastUpdate_ = now;
    track(*analyser->input(0), seconds);
}

void CochVoice::track(const cochlite::Spectrum& spectrum, float seconds) {
    if (!spectrum.peaks().empty()) {
        // Only the first peak of the spectrum is tracked.
        const cochlite::Cell& peak = *spectrum.peaks().front();
        if (peak.amplitude() >= kQuietest) {
            fourier->analyze();
            // The newest period may come from a neighbouring cell on the
            // same note: the audio side's peak moves from block to block.
            const cochlite::Cell* analysed = fourier->analysedCell;
            // Before any period has been analysed, analysedCell is null and no tones are found.
            // The existing tones still age below.
            if (analysed && (analysed == &peak || std::fabs(analysed->pitch() - peak.pitch()) < kSameTone))
                findTones(peak, fourier->harmonics, fourier->harmonicCount);
        }
    }
    // Runs every frame, found or not, so tones that were not found lose frames and time.
    updateTones(seconds);
}

void CochVoice::findTones(const cochlite::Cell& peak, const brisk::Point* harmonics, uint32_t harmonicCount) {
    const float frequency = peak.trackedFrequency();
    const float brightness = peak.brightness();
    const float vibrato = peak.vibrato();
    const float stable = peak.stablePitch();
    // A partials value of 0 is raised to 1, so at least the fundamental is tried.
    if (partials == 0)
        partials = 1;

    // Index 0 is the DC bin and is skipped, and i stays below harmonicCount, half the period after
    // a transform. Example: period 10 gives harmonicCount 5, so with partials 8 only partials 1 to
    // 4 get tones.
    for (uint32_t i = 1; i <= partials && i < harmonicCount; ++i) {
        const float amplitude = peak.amplitude();
        const float pitch = peak.pitch();
        const float index = static_cast<float>(i);
        auto found = std::find_if(tones.begin(), tones.end(), [&](const brisk::Ref<Tone>& tone) {
            // Every partial carries the peak's own pitch, so tones of one note differ only in
            // partial number.
            return std::fabs(tone->note.number - pitch) < kSameTone && tone->partial.number == index;
        });
        // A note's first blocks place it roughly, the more so in noise: a
        // young tone follows its pitch as it settles, within a semitone.
        if (found == tones.end()) {
            // Only tones not yet found in this frame are eligible. Example: a tone born 4 frames
            // ago at note 60.0 is taken by pitch 60.8, beyond kSameTone but within kSettling.
            found = std::find_if(tones.begin(), tones.end(), [&](const brisk::Ref<Tone>& tone) {
                return tone->age < settling && !tone->alive && std::fabs(tone->note.number - pitch) < kSettling &&
                       tone->partial.number == index;
            });
        }
        Tone* tone = nullptr;
        if (found != tones.end()) {
            tone = found->get();
        } else {
            tones.push_back(brisk::Ref<Tone>(new Tone(this)));
            tone = tones.back().get();
        }

        const brisk::Point& harmonic = harmonics[i];
        // Alive is cleared only at the end of updateTones. So finds counts frames in which the
        // tone was found, not repeated matches within one frame.
        tone->finds += tone->alive ? 0 : 1;
        tone->alive = true;
        tone->amp.number = amplitude;
        tone->freq.number = frequency;
        tone->brightness.number = brightness;
        tone->note.number = pitch;
        tone->stable.number = stable;
        tone->vibrato.number = vibrato;
        tone->partial.number = index;
        tone->partialX.number = harmonic.x;
        tone->partialY.number = harmonic.y;
        // Amplitude and phase of the aligned harmonic. A zero harmonic gets phase 0 explicitly.
        tone->partialAmp.number = std::sqrt(harmonic.x * harmonic.x + harmonic.y * harmonic.y);
        tone->partialPhase.number = harmonic.x == 0 && harmonic.y == 0 ? 0.0f : std::atan2(harmonic.y, harmonic.x);
    }
}

void CochVoice::updateTones(float seconds) {
    std::erase_if(tones, [seconds](const brisk::Ref<Tone>& tone) {
        // Found tones reset their counters, and every tone ages before the test. Example at 60
        // frames a second: kPatienceSeconds is 6.5 / 60, about 0.108 s, so a tone dies on its 7th
        // lost frame. With 50 ms frames, 3 lost frames make 0.15 s and it dies then.
        tone->lostFrames = tone->alive ? 0 : tone->lostFrames + 1;
        tone->lostSeconds = tone->alive ? 0 : tone->lostSeconds + seconds;
        ++tone->age;
        return tone->lostFrames > patience || (tone->lostFrames >= briefest && tone->lostSeconds > kPatienceSeconds);
    });
    for (const brisk::Ref<Tone>& tone : tones) {
        // A page is built once, and only after confirmation finds. An erased tone drops its Ref to
        // its page with it.
        if (!tone->page && tone->finds >= confirmation)
            buildTonePage(*tone);
        if (tone->page)
            tone->page->update();
        // Cleared after the page ran, ready for the next frame's findTones.
        tone->alive = false;
    }
}

void CochVoice::buildTonePage(Tone& tone) {
    if (!pageSource.tokens)
        BRISK_FATAL("No load command given to Cochlite patch!");
    if (tone.page)
        BRISK_FATAL("Cochlite_Voice tried to create a tone twice!");

    // The page gets the voice's environment and host, and the tone under the name "tone", before
    // the voice's own symbols.
    const brisk::Ref<Page> page(new Page(environment));
    page->host = &host();
    tone.page = page;
    page->acceptSymbol("tone", &tone);
    for (const auto& [name, patch] : symbols) {
        if (!page->acceptSymbol(name, patch.get()))
            BRISK_FATAL("Cochlite page refused to import symbol `" + name + "'...");
    }
    // A source loaded again is another token tree, and compiled anew.
    const bool built = toneProgram_ && toneProgram_->tokens == pageSource.tokens
                           ? Compiler::runProgram(*page, *toneProgram_)
                           : Compiler::compilePage(*page, pageSource, &toneProgram_);
    // The first build compiles and stores its program in toneProgram_. Later tones from the same
    // token tree only run that program.
    if (!built)
        BRISK_FATAL("Cochlite page failed to build: `" + pageSource.page.path() + "'...");
}

CochVoice::Tone::Tone(CochVoice* voice) : voice(voice) {
    // Each output name maps to a Metric member of this tone, so the page reads the values the
    // voice writes each frame.
    const std::pair<const char*, Metric*> ports[] = {
        {"amp", &amp},
        {"freq", &freq},
        {"brightness", &brightness},
        {"note", &note},
        {"stable", &stable},
        {"vibrato", &vibrato},
        {"partial", &partial},
        {"partial.x", &partialX},
        {"partial.y", &partialY},
        {"partial.amp", &partialAmp},
        {"partial.phase", &partialPhase},
    };
    for (const auto& [name, metric] : ports)
        outputs.emplace(name, metric);
}

CochVoice::Tone::~Tone() {
    page = nullptr;
    outputs.clear();
}

void CochVoice::Fourier::observe(cochlite::Spectrum& audioSide, float) noexcept {
    if (audioSide.peaks().empty())
        return;
    const cochlite::Cell* const cell = audioSide.peaks().front();
    const cochlite::Resonator* const resonator = cell->resonator();
    const uint32_t length = cell->period;
    // Copies only a period that is non-empty, fits the buffers and still matches the resonator's
    // own period. Any other is dropped.
    if (!resonator || length == 0 || length > kMaxPeriod || resonator->period() != length)
        return;

    const uint32_t ringWrite = ringWrite_.load(std::memory_order_relaxed);
    const uint32_t queueWrite = queueWrite_.load(std::memory_order_relaxed);
    // The read indices are acquired so that the main thread's reads of those slots finish before
    // they are overwritten.
    const uint32_t samplesHeld = ringCount(ringWrite, ringRead_.load(std::memory_order_acquire), kRingCapacity);
    const uint32_t cellsHeld = ringCount(queueWrite, queueRead_.load(std::memory_order_acquire), kQueueCapacity);
    // Example: 4000 samples held leave 96 free, so a period of 97 is dropped. Any period is
    // dropped once 64 cells are queued.
    if (kRingCapacity - samplesHeld < length || cellsHeld >= kQueueCapacity)
        return;

    resonator->copyPeriod(periodBuffer_);
    for (uint32_t i = 0; i < length; ++i)
        ring_[(ringWrite + i) % kRingCapacity] = periodBuffer_[i];
    // The release store publishes the copied samples before the new write index.
    ringWrite_.store((ringWrite + length) % (2 * kRingCapacity), std::memory_order_release);

    // The entry is written before its index is released. Its samples were already published, so a
    // visible entry always has its samples.
    queue_[queueWrite % kQueueCapacity] = Entry{cell, length};
    queueWrite_.store((queueWrite + 1) % (2 * kQueueCapacity), std::memory_order_release);
}

uint32_t CochVoice::Fourier::queuedCells() const noexcept {
    return ringCount(queueWrite_.load(std::memory_order_acquire), queueRead_.load(std::memory_order_relaxed),
                     kQueueCapacity);
}

uint32_t CochVoice::Fourier::queuedSamples() const noexcept {
    return ringCount(ringWrite_.load(std::memory_order_acquire), ringRead_.load(std::memory_order_relaxed),
                     kRingCapacity);
}

// Every queued entry is popped and its samples consumed. Only the last entry whose cell still
// exists with the same period is copied, so the newest valid period wins.
void CochVoice::Fourier::analyze() {
    bool popped = false;
    uint32_t period = 0;
    uint32_t queueRead = queueRead_.load(std::memory_order_relaxed);
    while (queueRead != queueWrite_.load(std::memory_order_acquire)) {
        const Entry entry = queue_[queueRead % kQueueCapacity];
        queueRead = (queueRead + 1) % (2 * kQueueCapacity);
        // The slot is handed back to the audio side as soon as the entry is copied out.
        queueRead_.store(queueRead, std::memory_order_release);

        const uint32_t ringRead = ringRead_.load(std::memory_order_relaxed);
        if (ringCount(ringWrite_.load(std::memory_order_acquire), ringRead, kRingCapacity) < entry.length)
            continue;
        // Maps the audio side's cell to the main-thread cell, and null when that cell is gone.
        cochlite::Cell* const front = spectrum->findCell(entry.cell);
        if (front && front->period == entry.length) {
            for (uint32_t i = 0; i < entry.length; ++i)
                samples[i] = ring_[(ringRead + i) % kRingCapacity];
            analysedCell = front;
            period = entry.length;
            harmonicCount = period;
            popped = true;
        }
        // The entry's samples are released whether used or not, keeping ring and queue in step.
        ringRead_.store((ringRead + entry.length) % (2 * kRingCapacity), std::memory_order_release);
    }
    // A period of 1 is not transformed. HarmonicCount then stays 1, so findTones finds no partial.
    if (popped && period > 1)
        transform(period);
}

void CochVoice::Fourier::transform(uint32_t period) {
    for (uint32_t i = 0; i < period; ++i)
        transformInput_[i] = std::complex<float>(samples[i], 0.0f);
    // A plan is made and freed for each call, since the period can differ from one call to the
    // next.
    const kiss_fft_cfg plan = kiss_fft_alloc(static_cast<int>(period), 0, nullptr, nullptr);
    static_assert(sizeof(kiss_fft_cpx) == sizeof(std::complex<float>));
    kiss_fft(plan, reinterpret_cast<const kiss_fft_cpx*>(transformInput_),
             reinterpret_cast<kiss_fft_cpx*>(transformOutput_));
    kiss_fft_free(plan);

    // Bin 1 sets the reference phase. Multiplying each bin by u's conjugate rotates bin 1 onto the
    // positive real axis, and dividing by period scales the bins. Example: bin 1 = 3+4i with
    // period 10 gives u = (0.6+0.8i)/10, so harmonic 1 = 0.5 + 0i.
    std::complex<float> u = transformOutput_[1];
    const float length = std::abs(u);
    // A zero fundamental divides by 1 instead, so the bins are only scaled, not rotated.
    u /= length == 0 ? 1.0f : length;
    u /= static_cast<float>(period);
    for (uint32_t k = 0; k < period; ++k) {
        const std::complex<float> bin = transformOutput_[k];
        harmonics[k].x = u.real() * bin.real() + u.imag() * bin.imag();
        harmonics[k].y = u.real() * bin.imag() - u.imag() * bin.real();
    }
    // Only bins below half the period are reported. For real input the upper half mirrors them.
    harmonicCount = period / 2;
}

} // namespace vapor
