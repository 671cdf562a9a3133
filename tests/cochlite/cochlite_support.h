#pragma once
// Generated signals for the auditory model, and pulls of a rack the way a
// device callback makes them: chunks of a fixed length borrowed from a
// scratch stack, in the callback's float modes, on whichever thread plays
// the audio side.

#include "cochlite/cochlite.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/scratch.h"
#include "brisk/audio/util/sides.h"

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <thread>

namespace cochlite_testing {

inline constexpr double twoPi = 6.283185307179586;
inline constexpr double fullScale = 8388607.0;

// Sample of frame k at a rate, full scale 1.
using Waveform = std::function<double(uint64_t k, uint32_t rate)>;

inline Waveform sine(double frequency, double amplitude = 0.5) {
    return [=](uint64_t k, uint32_t rate) { return amplitude * std::sin(twoPi * frequency * double(k) / rate); };
}

inline double silence(uint64_t, uint32_t) {
    return 0.0;
}

// Plays a waveform on every channel, with the waveform changeable between
// pulls from the audio side's own thread.
class Generator : public brisk::AudioStream {
public:
    Generator(Waveform waveform, uint32_t rate, uint32_t channels = 1)
        : AudioStream({channels, rate}), waveform_(std::move(waveform)) {}

    void pull(brisk::AudioChunk& chunk) noexcept override {
        for (uint32_t i = 0; i < chunk.frames; ++i) {
            const double x = waveform_(frames_ + i, format_.rate);
            const double clamped = x > 1.0 ? 1.0 : x < -1.0 ? -1.0 : x;
            const int32_t sample = static_cast<int32_t>(std::lround(clamped * fullScale));
            for (uint32_t c = 0; c < chunk.channels; ++c)
                chunk.buffers[c][i] = sample;
        }
        frames_ += chunk.frames;
    }

    // Audio side, between pulls.
    void play(Waveform waveform) { waveform_ = std::move(waveform); }
    uint64_t frames() const { return frames_; }

private:
    Waveform waveform_;
    uint64_t frames_ = 0;
};

// The audio side of one stream: pulls it in chunks of a fixed length.
class Puller {
public:
    Puller(brisk::Ref<brisk::AudioStream> stream, uint32_t frames) : stream_(std::move(stream)), frames_(frames) {
        stack_.prepare();
    }

    void pull(uint32_t chunks = 1) {
        const brisk::AudioSide side;
        const brisk::NoDenormals noDenormals;
        for (uint32_t i = 0; i < chunks; ++i) {
            brisk::AudioChunk chunk(&stack_, stream_->format(), nullptr, frames_, {counter_, 0.0f, 1.0f, counter_});
            ++counter_;
            stream_->pull(chunk);
        }
    }

    // The chunks pulled on a thread of their own, as a device's callback
    // does; returns when they are done.
    void pullOnThread(uint32_t chunks) {
        std::thread audio([&] { pull(chunks); });
        audio.join();
    }

    // Seconds of input in n chunks, rounded up.
    uint32_t chunksFor(double seconds) const {
        return static_cast<uint32_t>(std::ceil(seconds * stream_->format().rate / frames_));
    }

private:
    brisk::Ref<brisk::AudioStream> stream_;
    uint32_t frames_;
    brisk::ScratchStack stack_;
    uint64_t counter_ = 0;
};

} // namespace cochlite_testing

namespace cochlite_testing {

// An analyser listening to one generated input, whose rack a test pulls as
// a device would, and whose fronts the test's main thread updates.
struct Bank {
    explicit Bank(Waveform waveform, uint32_t rate = 48000, uint32_t chunkFrames = 256)
        : analyser(new cochlite::Cochlite), input(new Generator(std::move(waveform), rate)),
          spectrum(analyser->addSpectrumInput(input)), audio(spectrum->rack(), chunkFrames) {}

    // Main thread, once per game frame: what the game's graph and the
    // analyser's owner do.
    void frame() {
        spectrum->rack()->tick(++frameNumber);
        analyser->update();
    }

    // Pulls the chunks on a thread of their own while this thread keeps
    // updating, then updates once more.
    void run(uint32_t chunks) {
        std::atomic<bool> done{false};
        std::thread thread([&] {
            audio.pull(chunks);
            done.store(true, std::memory_order_release);
        });
        while (!done.load(std::memory_order_acquire)) {
            frame();
            std::this_thread::yield();
        }
        thread.join();
        frame();
    }

    void runSeconds(double seconds) { run(audio.chunksFor(seconds)); }

    cochlite::Cell::Front* cellOf(int32_t note, float fraction = 0.0f) const {
        for (cochlite::Cell* cell : spectrum->cells()) {
            if (cell->note == note && cell->fraction == fraction)
                return static_cast<cochlite::Cell::Front*>(cell);
        }
        return nullptr;
    }

    brisk::Ref<cochlite::Cochlite> analyser;
    brisk::Ref<Generator> input;
    brisk::Ref<cochlite::Spectrum::Front> spectrum;
    Puller audio;
    uint64_t frameNumber = 0;
};

} // namespace cochlite_testing
