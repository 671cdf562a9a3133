#pragma once
// Fennel, the grid FM synthesizer. A grid of units (oscillators, mixers,
// low-passes, envelopes) is played by a fixed number of voices; each voice
// runs the whole grid, and the bottom row summed over the voices is the
// stream's output. The game thread edits its own copy of every unit and
// voice; each tick sends the voices and the changed units to the audio side
// through two queues, stamped with the frame they apply to. Rendering is
// bit-exact 32-bit fixed point in blocks of 64 samples.

#include "brisk/audio/chunk.h"
#include "brisk/audio/stream.h"
#include "brisk/audio/util/ring_queue.h"

#include <cstdint>
#include <vector>

namespace brisk {
class File;
class MidiDevice;
class Serializer;
} // namespace brisk

namespace vapor {

// Audio thread (pull, renderBlock, renderUnit): never allocates, locks,
// waits or prints. Everything else belongs to the game thread.
class Synth : public brisk::AudioStream {
public:
    static constexpr int32_t kBlock = 64;
    static constexpr int32_t kMaxSide = 256;
    // One voice per MIDI note: no keyboard sounds more at once, and every
    // voice costs a whole grid of blocks.
    static constexpr int32_t kMaxPolyphony = 128;

    enum Type : uint16_t {
        Empty = 0,
        Sine = 1,
        Square = 2,
        Triangle = 3,
        Sawtooth = 4,
        Mix = 10,
        Low = 11,
        Env = 12,
        // Any type with one of these bits set is an external input.
        Ext = 0x7000,
    };
    enum AmMode : uint8_t { RM = 1 };
    enum FmMode : uint8_t { PM = 1, FM = 2 };

    struct UnitState {
        uint16_t type = Empty;
        uint8_t amMode = 0;
        uint8_t fmMode = 0;
        float amPower = 0.0f;
        float fmPower = 0.0f;
        uint8_t amX = 0;
        uint8_t amY = 0;
        uint8_t fmX = 0;
        uint8_t fmY = 0;
        float dial0 = 1.0f;
        float dial1 = 1.0f;
        float dial2 = 0.0f;
        // Game side: send at the next tick. Held change: one is pending.
        int32_t changed = 0;
    };

    struct Unit {
        // Edited on the game thread and saved.
        UnitState game;
        // What the renderer reads; audio thread only.
        UnitState audio;
    };

    struct Voice {
        // 0 silences the voice and stops its rendering.
        float amp = 0.0f;
        float freq = 440.0f;
        uint8_t retrigger = 0;
        uint8_t gate = 0;
    };

    struct KeyEvent {
        int32_t voice = 0;
        // The audio frame it applies to.
        uint64_t frame = 0;
        float amp = 0.0f;
        float freq = 0.0f;
        uint8_t gate = 0;
    };

    struct UnitChange {
        uint8_t x = 0;
        uint8_t y = 0;
        uint64_t frame = 0;
        UnitState state;
    };

    // Every unit of a blank grid.
    static const UnitState emptyUnit;

    // A blank grid; width and height 1 to 256, polyphony 0 to kMaxPolyphony.
    Synth(int32_t channels, int32_t rate, int32_t width, int32_t height, int32_t polyphony);
    // The grid of a ".fen" settings file.
    Synth(const brisk::File& file, int32_t channels, int32_t rate, int32_t polyphony);
    ~Synth() override;
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // Game thread. Edit the game half and set its `changed` to send it.
    Unit& unit(int32_t x, int32_t y);
    // Game thread. A frequency of exactly 0 keeps the voice's frequency.
    void key(int32_t i, float amp, float freq, bool gate);
    void save(const brisk::File& file) const;
    // The file's bytes after the serial header, as save writes them.
    void write(brisk::Serializer& out) const;
    // Game thread: plays the game voices from the device's pending notes.
    void readMidi(brisk::MidiDevice& device);
    // Silence: blocks, states, voices and the hand-off's held records.
    void reset();

    // Game thread: sends every voice and every changed unit, stamped with the
    // frame this tick announces.
    void tick(uint64_t frame) override;
    // Audio thread.
    bool exhausted() const noexcept override { return false; }
    // Audio thread: applies the events at a chunk that opens a frame, then
    // delivers samples, rendering blocks as they are needed.
    void pull(brisk::AudioChunk& chunk) noexcept override;

    // Audio thread: the next block of every unit for every sounding voice.
    void renderBlock() noexcept;
    // Audio thread: one unit's block for one voice.
    static void renderUnit(const UnitState& unit, float freq, float dt, int32_t& state, uint8_t gate, int32_t* out,
                           const int32_t* am, const int32_t* fm) noexcept;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    int32_t polyphony() const { return polyphony_; }
    int32_t blockPosition() const { return blockPosition_; }
    const Voice& gameVoice(int32_t i) const { return gameVoices_[i]; }
    // Audio side; read by tests between pulls.
    const Voice& audioVoice(int32_t i) const { return audioVoices_[i]; }
    int32_t* bufferAt(int32_t x, int32_t y, int32_t v) noexcept {
        return &buffers_[((static_cast<size_t>(v) * height_ + y) * width_ + x) * kBlock];
    }
    int32_t& stateAt(int32_t x, int32_t y, int32_t v) noexcept {
        return states_[(static_cast<size_t>(v) * height_ + y) * width_ + x];
    }

private:
    Unit& at(int32_t x, int32_t y) noexcept { return units_[static_cast<size_t>(y) * width_ + x]; }
    void allocate();
    void read(const brisk::File& file);
    void applyEvents(uint64_t frame) noexcept;
    void applyUnit(const UnitChange& change) noexcept;

    int32_t channels_;
    int32_t rate_;
    int32_t width_ = 0;
    int32_t height_ = 0;
    int32_t polyphony_;
    std::vector<Unit> units_;
    std::vector<int32_t> buffers_;
    std::vector<int32_t> states_;
    std::vector<Voice> audioVoices_;
    std::vector<Voice> gameVoices_;
    brisk::RingQueue<KeyEvent> keys_;
    KeyEvent heldKey_;
    brisk::RingQueue<UnitChange> changes_;
    UnitChange heldChange_;
    int32_t blockPosition_ = 0;
};

// Truncates toward zero into 64 bits and keeps the low 32; NaN, the
// infinities and values beyond the 64-bit range give 0. Every conversion of
// a float to an integer in the synthesizer goes through it.
inline int32_t truncWrap(double value) noexcept {
    // Inside the 32-bit range truncation alone gives the low 32 bits.
    if (value > -2147483649.0 && value < 2147483648.0)
        return static_cast<int32_t>(value);
    // 2^63: the first value past the 64-bit range; NaN fails both tests.
    constexpr double limit = 9223372036854775808.0;
    if (!(value >= -limit && value < limit))
        return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(value))));
}

} // namespace vapor
