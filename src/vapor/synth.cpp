/*
 * Renders the grid synthesizer. On the audio thread, pull applies queued voice and unit events at
 * the start of each frame. renderBlock then runs every non-empty unit once per sounding voice,
 * writing a 64-sample block into that voice's buffer for the cell and reading the buffers at the
 * unit's two source coordinates. pull sums the bottom row, scaled by each voice's amp, into
 * channel 0 and copies it to the other channels. The game thread edits its own copies, and tick
 * pushes them through the two queues; read and write carry the grid as a "Fennel(" record. Sizes
 * are checked before allocate sizes the per-voice buffers and states.
 */
#include "vapor/synth.h"

#include "brisk/audio/note.h"
#include "brisk/audio/util/sides.h"
#include "brisk/core/errors.h"
#include "brisk/player/midi.h"
#include "brisk/reflect/serialization.h"
#include "brisk/storage/storage.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <numbers>
#include <string>

namespace vapor {

namespace {

// 2^23 − 1, the top sample level: the square wave and the envelope peak here.
constexpr int32_t kFullScale = 8388607;
// read accepts only this version, and write stamps it.
constexpr uint32_t kVersion = 1;
// type, three dials, then per input a mode, a power and two coordinates.
constexpr uint32_t kUnitBytes = 28;

// Sums and products wrap at 32 bits, and right shifts of the results are
// arithmetic: the rendering is defined to the bit.
int32_t add(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t mul(int32_t a, int32_t b) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t shl(int32_t a, int32_t bits) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(a) << bits);
}

int32_t negate(int32_t a) noexcept {
    return static_cast<int32_t>(0u - static_cast<uint32_t>(a));
}

// Arithmetic shift gives the signed upper half, so a == high(a) × 65536 + low(a) holds for
// negative a too.
int32_t high(int32_t a) noexcept {
    return a >> 16;
}

// The unsigned lower half, 0..65535.
int32_t low(int32_t a) noexcept {
    return a & 0xFFFF;
}

// (a × b) / 2^16.
int32_t mul16(int32_t a, int32_t b) noexcept {
    // Splits a × b into high·high·2^32 + (high·low + low·high)·2^16 + low·low and divides each
    // term by 2^16, wrapping at 32 bits. Example: a = b = 3·65536 and 5·65536 have low halves 0,
    // so only (3·5) << 16 = 15·65536 remains.
    const int32_t ll = mul(low(a), low(b)) >> 16;
    return add(add(add(ll, mul(high(a), low(b))), mul(low(a), high(b))), shl(mul(high(a), high(b)), 16));
}

// About (a × b) / 2^24: the carries between the parts are dropped.
int32_t mul24(int32_t a, int32_t b) noexcept {
    // The cross terms lose their low 8 bits before they are summed, and the low product keeps only
    // its top 8 bits. Example: a = b = 2^20 has high 16 and low 0, giving 256 << 8 = 65536 = 2^40
    // / 2^24.
    const int32_t middle = add(mul(high(a), low(b)), mul(low(a), high(b))) >> 8;
    return add(add(middle, mul(low(a), low(b)) >> 24), shl(mul(high(a), high(b)), 8));
}

// -2^30..2^30 like a triangle in sine phase.
int32_t fold(int32_t p) noexcept {
    // Bits 31 and 30 agree exactly for p in [−2^30, 2^30), the quarters that pass unchanged.
    const bool same = ((p >> 31) & 1) == ((p >> 30) & 1);
    // The other half is mirrored as 2^31 − p, wrapped. Example: p = 0x60000000 (1.5·2^30) gives
    // 0x20000000 (0.5·2^30), so the output turns back at ±2^30.
    return same ? p : add(static_cast<int32_t>(0x80000000u), negate(p));
}

int32_t sineWave(int32_t p) noexcept {
    // t spans about ±8192, since 2^30 >> 17 = 2^13.
    const int32_t t = fold(p) >> 17;
    // With x = t / 8192 the result is 2^23 · (3x − x³) / 2, a cubic that reaches 2^23 at x = ±1.
    // Example: t = 4096 gives 4096² >> 11 = 8192, and (98304 − 8192) · 4096 >> 6 = 5767168, which
    // is 0.6875 · 2^23.
    return mul(98304 - (mul(t, t) >> 11), t) >> 6;
}

int32_t squareWave(int32_t p) noexcept {
    // High while the phase lies in [−2^30, 2^30), the same quarters fold passes unchanged, and low
    // elsewhere.
    return ((p >> 31) & 1) == ((p >> 30) & 1) ? kFullScale : -kFullScale;
}

int32_t triangleWave(int32_t p) noexcept {
    // Peaks at ±2^22, half the sawtooth's span.
    return fold(p) >> 8;
}

int32_t sawtoothWave(int32_t p) noexcept {
    // One 2^32 turn maps onto −2^23..2^23 − 1.
    return p >> 8;
}

// Writes one block of a periodic wave from a 32-bit phase accumulator, where one turn is 2^32. The
// phase is optionally modulated by the fm buffer, and the wave is scaled by dial1 and then either
// ring-modulated by the am buffer or gated. state carries the phase from block to block.
template <int32_t (*wave)(int32_t)>
void oscillate(const Synth::UnitState& unit, float freq, float dt, int32_t& state, uint8_t gate, int32_t* out,
               const int32_t* am, const int32_t* fm) noexcept {
    // Phase step per sample; dial0 multiplies the voice frequency. Example: 440 Hz at 48000 Hz
    // with dial0 1 gives 440 / 48000 · 2^32 ≈ 39370533.
    const int32_t inc = truncWrap(static_cast<double>(freq) * 4294967296.0 * unit.dial0 * dt);
    int32_t phase = state;
    int32_t samples[Synth::kBlock];

    if (unit.fmMode == Synth::PM) {
        // Phase modulation: fm >> 8 is at most about ±2^15, so at fmPower 1 a full-scale modulator
        // offsets the phase by ±2^31, half a turn. The offset is never added into phase, so it
        // does not accumulate.
        const int32_t k = truncWrap(unit.fmPower * 65536.0);
        for (int32_t i = 0; i < Synth::kBlock; ++i) {
            samples[i] = wave(add(phase, mul(fm[i] >> 8, k)));
            phase = add(phase, inc);
        }
    } else if (unit.fmMode == Synth::FM) {
        // Frequency modulation: inc is read as unsigned, and k is about fmPower · inc / 2^16. A
        // full-scale modulator (fm >> 8 ≈ 2^15) therefore moves the step by about fmPower · inc /
        // 2 either way, and the change accumulates in the phase.
        const float increment = static_cast<float>(static_cast<uint32_t>(inc));
        const int32_t k = truncWrap(unit.fmPower * increment) >> 16;
        for (int32_t i = 0; i < Synth::kBlock; ++i) {
            samples[i] = wave(phase);
            phase = add(phase, add(inc, mul(fm[i] >> 8, k)));
        }
    } else {
        for (int32_t i = 0; i < Synth::kBlock; ++i) {
            samples[i] = wave(phase);
            phase = add(phase, inc);
        }
    }

    // dial1 as a 2^24 fixed-point gain, so mul24(sample, a) is about sample · dial1.
    const int32_t a = truncWrap(unit.dial1 * 16777216.0);
    // Ring modulation ignores the gate. 2 · am at full scale 2^23 is 2^24, a gain of 1, and a
    // negative input inverts the wave.
    if (unit.amMode == Synth::RM) {
        for (int32_t i = 0; i < Synth::kBlock; ++i)
            out[i] = mul24(mul24(samples[i], a), mul(2, am[i]));
    } else {
        // The gate, 0 or 1, passes or silences the scaled wave.
        for (int32_t i = 0; i < Synth::kBlock; ++i)
            out[i] = mul(mul24(samples[i], a), gate);
    }
    state = phase;
}

// Crossfades the two inputs. dial2 at −1 keeps only am, at 1 only fm, and at 0 both at full. Each
// input's gain is its power times dial1 in 16.16 fixed point, and an input whose mode is 0 adds
// nothing. Example: dial2 0.5, amPower 1, dial1 1 give gA = 32768, half of am.
void mix(const Synth::UnitState& unit, int32_t* out, const int32_t* am, const int32_t* fm) noexcept {
    const float cA = std::clamp(1.0f - unit.dial2, 0.0f, 1.0f);
    const float cB = std::clamp(1.0f + unit.dial2, 0.0f, 1.0f);
    const int32_t gA = truncWrap(cA * 65536.0 * unit.amPower * unit.dial1);
    const int32_t gB = truncWrap(cB * 65536.0 * unit.fmPower * unit.dial1);
    const bool a = unit.amMode != 0;
    const bool b = unit.fmMode != 0;
    for (int32_t i = 0; i < Synth::kBlock; ++i) {
        const int32_t fromA = a ? mul16(am[i], gA) : 0;
        const int32_t fromB = b ? mul16(fm[i], gB) : 0;
        out[i] = add(fromA, fromB);
    }
}

void lowPass(const Synth::UnitState& unit, float freq, float dt, int32_t& state, int32_t* out,
             const int32_t* am) noexcept {
    // A filter with no am input outputs silence and forgets its level.
    if (unit.amMode == 0) {
        std::fill(out, out + Synth::kBlock, 0);
        state = 0;
        return;
    }
    // The cutoff is freq · dial0, so it follows the voice. Example: 440 Hz, dial0 1 at 48000 Hz
    // give rc ≈ 3.617e-4 s and alpha ≈ 0.0545.
    const float rc = static_cast<float>(0.5 / (static_cast<double>(freq) * std::numbers::pi * unit.dial0));
    const float alpha = static_cast<float>(static_cast<double>(dt) / (static_cast<double>(rc) + dt));
    // The level runs in float through the block, but between blocks the state keeps only its
    // truncated integer.
    float y = static_cast<float>(state);
    for (int32_t i = 0; i < Synth::kBlock; ++i) {
        y = y + (static_cast<float>(am[i]) - y) * alpha;
        out[i] = truncWrap(y);
    }
    state = truncWrap(y);
}

// The state is the level while attacking, its negation after the attack.
void envelope(const Synth::UnitState& unit, float dt, int32_t& state, uint8_t gate, int32_t* out) noexcept {
    // One full scale per second: a rate of 1 moves the level by 2^23 − 1 over one second of
    // samples.
    const float k = static_cast<float>(dt * 8388607.0);
    int32_t s = state;
    int32_t i = 0;

    // Release lowers the level at fmPower full scales per second from wherever it was, even
    // mid-attack, down to 0. A state of 0 makes the next gated block start a fresh attack.
    if (gate == 0) {
        if (s > 0)
            s = negate(s);
        const int32_t step = truncWrap(unit.fmPower * k);
        for (; i < Synth::kBlock; ++i) {
            s = std::min(add(s, step), 0);
            out[i] = negate(s);
        }
        state = s;
        return;
    }

    if (s >= 0) {
        // Attack at dial1 full scales per second. Passing full scale outputs it once and flips the
        // state to −full, so the rest of the block continues below. Example: 48000 Hz with dial1
        // 10 gives step 1747, about 4802 samples or 0.1 s.
        const int32_t step = truncWrap(unit.dial1 * k);
        for (; i < Synth::kBlock; ++i) {
            s = add(s, step);
            if (s > kFullScale) {
                out[i++] = kFullScale;
                s = -kFullScale;
                break;
            }
            out[i] = s;
        }
    }
    if (s < 0 && i < Synth::kBlock) {
        // The level dial2 · full scale, negated like the state.
        const int32_t threshold = truncWrap(-unit.dial2 * 8388607.0);
        // Chosen once per block: above that level amPower sets the fall, at or below it dial0.
        // Crossing it mid-block changes the slope only at the next block.
        const float slope = s < threshold ? unit.amPower : unit.dial0;
        const int32_t step = truncWrap(k * slope);
        for (; i < Synth::kBlock; ++i) {
            // Capped at −1, not 0, so a held note never re-enters the attack branch, which state ≥
            // 0 selects.
            s = std::min(add(s, step), -1);
            out[i] = negate(s);
        }
    }
    state = s;
}

void checkFormat(int32_t channels, int32_t rate, int32_t polyphony) {
    if (channels < 1 || rate < 1)
        BRISK_FATAL("Invalid audio format for Synth");
    if (polyphony < 0 || polyphony > Synth::kMaxPolyphony)
        BRISK_FATAL("Invalid polyphony for Synth");
}

void checkSize(int32_t width, int32_t height) {
    if (width < 1 || width > Synth::kMaxSide || height < 1 || height > Synth::kMaxSide)
        BRISK_FATAL("Invalid size for Synth");
}

// The types with a renderer of their own; read requires their source coordinates to lie inside the
// grid.
bool renders(uint16_t type) {
    return (type >= Synth::Sine && type <= Synth::Sawtooth) || type == Synth::Mix || type == Synth::Low ||
           type == Synth::Env;
}

} // namespace

const Synth::UnitState Synth::emptyUnit{};

// Format and size are checked before anything is sized from them. allocate needs width_, height_
// and polyphony_ set, and reset follows it.
Synth::Synth(int32_t channels, int32_t rate, int32_t width, int32_t height, int32_t polyphony)
    : AudioStream({static_cast<uint32_t>(channels), static_cast<uint32_t>(rate)}), channels_(channels), rate_(rate),
      polyphony_(polyphony), keys_(512), changes_(512) {
    checkFormat(channels, rate, polyphony);
    checkSize(width, height);
    width_ = width;
    height_ = height;
    // Both halves of every unit start blank.
    units_.assign(static_cast<size_t>(width) * height, Unit{emptyUnit, emptyUnit});
    allocate();
    reset();
}

// read sets the size and the units, so allocate must come after it.
Synth::Synth(const brisk::File& file, int32_t channels, int32_t rate, int32_t polyphony)
    : AudioStream({static_cast<uint32_t>(channels), static_cast<uint32_t>(rate)}), channels_(channels), rate_(rate),
      polyphony_(polyphony), keys_(512), changes_(512) {
    checkFormat(channels, rate, polyphony);
    read(file);
    allocate();
    reset();
}

Synth::~Synth() = default;

void Synth::allocate() {
    // Example: 16 voices on an 8×4 grid give 512 cells, 512 states and 32768 buffer samples.
    // bufferAt and stateAt index voice, then row, then column.
    const size_t cells = static_cast<size_t>(polyphony_) * height_ * width_;
    buffers_.assign(cells * kBlock, 0);
    states_.assign(cells, 0);
    audioVoices_.assign(polyphony_, Voice{});
    gameVoices_.assign(polyphony_, Voice{});
}

// Every count is checked before the grid is made, and every source a unit
// renders from must lie inside the grid: the renderer reads both. A malformed
// file is a read failure: fatal, unless the caller reads softly.
void Synth::read(const brisk::File& file) {
    const auto malformed = [](const char* message, int line) { brisk::readFailure(message, __FILE__, line); };
    brisk::Deserializer in = file.read();
    if (in.refused())
        malformed("Invalid synth settings file!", __LINE__);
    std::string text;
    in.readString(text);
    if (text != "Fennel(")
        malformed("Invalid synth settings file!", __LINE__);
    uint32_t version = 0;
    in >> version;
    if (version != kVersion)
        malformed("Unsupported synth settings file version!", __LINE__);
    uint16_t width = 0;
    uint16_t height = 0;
    in >> width >> height;
    if (width < 1 || width > kMaxSide || height < 1 || height > kMaxSide)
        malformed("Invalid size for Synth", __LINE__);
    width_ = width;
    height_ = height;
    // Each record is 2 + 3·4 + 2·(1 + 4 + 1 + 1) = 28 bytes, read in the order write emits them.
    in.expectCount(static_cast<uint32_t>(width) * height, kUnitBytes);

    units_.reserve(static_cast<size_t>(width) * height);
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            UnitState s = emptyUnit;
            in >> s.type >> s.dial0 >> s.dial1 >> s.dial2;
            in >> s.amMode >> s.amPower >> s.amX >> s.amY;
            in >> s.fmMode >> s.fmPower >> s.fmX >> s.fmY;
            // A loaded unit has nothing to send, and both halves start equal.
            s.changed = 0;
            // Only the types renders lists are held to the grid; other types may carry any
            // coordinates.
            const bool inside = s.amX < width_ && s.amY < height_ && s.fmX < width_ && s.fmY < height_;
            if (renders(s.type) && !inside)
                malformed("Corrupt synth settings file!", __LINE__);
            units_.push_back(Unit{s, s});
        }
    }

    // The closing ");" must follow the last unit.
    in.readString(text);
    if (text != ");")
        malformed("Corrupt synth settings file!", __LINE__);
}

void Synth::save(const brisk::File& file) const {
    brisk::Serializer out = file.write();
    write(out);
}

void Synth::write(brisk::Serializer& out) const {
    out.writeString("Fennel(");
    out << kVersion << static_cast<uint16_t>(width_) << static_cast<uint16_t>(height_);
    for (const Unit& unit : units_) {
        // Only the game half is written, so edits not yet sent by tick are saved too.
        const UnitState& s = unit.game;
        out << s.type << s.dial0 << s.dial1 << s.dial2;
        out << s.amMode << s.amPower << s.amX << s.amY;
        out << s.fmMode << s.fmPower << s.fmX << s.fmY;
    }
    out.writeString(");");
}

// Clears what the audio side has rendered and any half-taken event; unit settings stay.
void Synth::reset() {
    std::fill(buffers_.begin(), buffers_.end(), 0);
    std::fill(states_.begin(), states_.end(), 0);
    std::fill(audioVoices_.begin(), audioVoices_.end(), Voice{});
    std::fill(gameVoices_.begin(), gameVoices_.end(), Voice{});
    // changed 0 means no change is held. Frame 0 is at or below any frame, so the next applyEvents
    // pops at once.
    heldChange_ = UnitChange{0, 0, 0, emptyUnit};
    heldKey_ = KeyEvent{0, 0, 0.0f, 0.0f, 0};
    blockPosition_ = 0;
}

Synth::Unit& Synth::unit(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        BRISK_FATAL("Index out of bounds in Synth::unit(x, y)");
    return at(x, y);
}

void Synth::key(int32_t i, float amp, float freq, bool gate) {
    if (i < 0 || i >= polyphony_)
        BRISK_FATAL("Synth::key: index exceeds polyphony limit...");
    Voice& voice = gameVoices_[i];
    voice.amp = amp;
    if (freq != 0.0f)
        voice.freq = freq;
    voice.gate = gate ? 1 : 0;
}

void Synth::readMidi(brisk::MidiDevice& device) {
    // Drains every pending message, printing each one's status and data bytes to standard output.
    for (brisk::MidiMessage message = device.read(); message.valid(); message = device.read()) {
        char bytes[16];
        std::snprintf(bytes, sizeof bytes, " %02X %02X %02X", message.status, message.data1, message.data2);
        std::cout << device.name() << bytes << std::endl;

        const float f = brisk::Note(message.note()).frequency();
        // Note off releases every game voice at that note's frequency. Its amp is kept, so the
        // voice goes on rendering its release.
        if (message.type() == 0x80) {
            for (Voice& voice : gameVoices_) {
                if (voice.freq == f)
                    voice.gate = 0;
            }
        } else if (message.type() == 0x90) {
            // Note on takes the first voice whose gate is 0; with every voice gated, the note is
            // dropped. Velocity 0..127 becomes amp 0..1.
            const auto free = std::find_if(gameVoices_.begin(), gameVoices_.end(),
                                           [](const Voice& voice) { return voice.gate == 0; });
            if (free != gameVoices_.end()) {
                free->gate = 1;
                free->amp = static_cast<float>(message.velocity() / 127.0);
                free->freq = f;
            }
        }
    }
}

// The chunks of the frame this tick announces carry the next number, as the
// graph's scheduler counts them; events are stamped with that number.
void Synth::tick(uint64_t frame) {
    BRISK_GAME_SIDE();
    const uint64_t stamp = frame + 1;
    // Every voice is sent each tick, changed or not.
    for (int32_t i = 0; i < polyphony_; ++i) {
        const Voice& voice = gameVoices_[i];
        keys_.push(KeyEvent{i, stamp, voice.amp, voice.freq, voice.gate});
    }
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            UnitState& state = at(x, y).game;
            if (state.changed == 0)
                continue;
            // Coordinates fit a byte because sides are at most 256. The copy's changed = 1 marks
            // it pending for applyEvents.
            UnitChange change{static_cast<uint8_t>(x), static_cast<uint8_t>(y), stamp, state};
            change.state.changed = 1;
            changes_.push(change);
            // Cleared after pushing, so a later edit is sent at a later tick.
            state.changed = 0;
        }
    }
}

void Synth::applyUnit(const UnitChange& change) noexcept {
    UnitState& target = at(change.x, change.y).audio;
    // A new type must not inherit another type's phase or level, so every voice's state and buffer
    // at this cell restart from 0.
    if (change.state.type != target.type) {
        for (int32_t v = 0; v < polyphony_; ++v) {
            stateAt(change.x, change.y, v) = 0;
            std::fill(bufferAt(change.x, change.y, v), bufferAt(change.x, change.y, v) + kBlock, 0);
        }
    }
    // The audio half keeps its own changed field; the carried 1 only marked the change as pending.
    const int32_t changed = target.changed;
    target = change.state;
    target.changed = changed;
}

// Unit changes apply whatever their stamps; key events only in the frame
// they were stamped for: a late one is dropped, an early one waits.
void Synth::applyEvents(uint64_t frame) noexcept {
    // Apply, then pop: the change popped in one round is applied at the top of the next, and
    // clearing changed marks the holder consumed.
    for (;;) {
        if (heldChange_.state.changed != 0) {
            applyUnit(heldChange_);
            heldChange_.state.changed = 0;
        }
        if (!changes_.pop(heldChange_))
            break;
    }

    while (heldKey_.frame <= frame) {
        // The held record a reset leaves names voice 0, which a synth
        // without voices lacks.
        if (heldKey_.frame == frame && heldKey_.voice < polyphony_) {
            Voice& voice = audioVoices_[heldKey_.voice];
            voice.amp = heldKey_.amp;
            voice.freq = heldKey_.freq;
            // A gate rising from 0 sets retrigger, and the next renderBlock restarts every unit of
            // this voice from state 0.
            if (heldKey_.gate != 0 && voice.gate == 0)
                voice.retrigger = 1;
            voice.gate = heldKey_.gate;
        }
        if (!keys_.pop(heldKey_)) {
            // With the queue empty, the holder is restamped with this frame, which ends the loop;
            // a later frame then passes over it as late.
            heldKey_.frame = frame;
            break;
        }
    }
}

void Synth::renderUnit(const UnitState& unit, float freq, float dt, int32_t& state, uint8_t gate, int32_t* out,
                       const int32_t* am, const int32_t* fm) noexcept {
    switch (unit.type) {
    case Sine:
        oscillate<sineWave>(unit, freq, dt, state, gate, out, am, fm);
        break;
    case Square:
        oscillate<squareWave>(unit, freq, dt, state, gate, out, am, fm);
        break;
    case Triangle:
        oscillate<triangleWave>(unit, freq, dt, state, gate, out, am, fm);
        break;
    case Sawtooth:
        oscillate<sawtoothWave>(unit, freq, dt, state, gate, out, am, fm);
        break;
    case Mix:
        mix(unit, out, am, fm);
        break;
    case Low:
        lowPass(unit, freq, dt, state, out, am);
        break;
    case Env:
        envelope(unit, dt, state, gate, out);
        break;
    default:
        std::fill(out, out + kBlock, 0);
        break;
    }
}

void Synth::renderBlock() noexcept {
    // Seconds per sample.
    const float dt = 1.0f / static_cast<float>(rate_);
    for (int32_t v = 0; v < polyphony_; ++v) {
        if (audioVoices_[v].retrigger == 0)
            continue;
        // A voice's states are contiguous: width·height ints from cell (0, 0).
        std::fill(&stateAt(0, 0, v), &stateAt(0, 0, v) + static_cast<size_t>(width_) * height_, 0);
    }

    // Row by row, left to right. A source earlier in this order already holds this block's
    // samples, while one at the same or a later place still holds the previous block, 64 samples
    // behind.
    for (int32_t y = 0; y < height_; ++y) {
        for (int32_t x = 0; x < width_; ++x) {
            const UnitState& unit = at(x, y).audio;
            if (unit.type == Empty || (unit.type & Ext) != 0)
                continue;
            for (int32_t v = 0; v < polyphony_; ++v) {
                const Voice& voice = audioVoices_[v];
                // A voice at amp 0 is skipped entirely, and its buffers and states stay as last
                // rendered.
                if (voice.amp == 0.0f)
                    continue;
                renderUnit(unit, voice.freq, dt, stateAt(x, y, v), voice.gate, bufferAt(x, y, v),
                           bufferAt(unit.amX, unit.amY, v), bufferAt(unit.fmX, unit.fmY, v));
            }
        }
    }

    // A retrigger lasts one block.
    for (Voice& voice : audioVoices_)
        voice.retrigger = 0;
}

void Synth::pull(brisk::AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    // Events apply only at a chunk that opens a frame (start 0), and before the buffer check.
    if (chunk.header.start == 0.0f)
        applyEvents(chunk.header.frame);

    int32_t* const first = chunk.start(0);
    // Without a first buffer nothing is rendered and blockPosition_ stays put.
    if (!first)
        return;
    chunk.silence();

    uint32_t done = 0;
    uint32_t n = chunk.frames;
    while (n > 0) {
        if (blockPosition_ == 0)
            renderBlock();
        // The smaller of what is left in the block and in the chunk. Example: 100 frames from
        // position 40 take 24, then a fresh block of 64, then 12 from a third block, leaving
        // position 12.
        const uint32_t m = std::min(static_cast<uint32_t>(kBlock - blockPosition_), n);
        for (int32_t v = 0; v < polyphony_; ++v) {
            const float amp = audioVoices_[v].amp;
            if (amp == 0.0f)
                continue;
            for (int32_t x = 0; x < width_; ++x) {
                // Only the bottom row is heard, and an empty unit there adds nothing.
                if (at(x, height_ - 1).audio.type == Empty)
                    continue;
                const int32_t* block = bufferAt(x, height_ - 1, v) + blockPosition_;
                // Each voice's amp scales its samples, and the sums wrap at 32 bits.
                for (uint32_t i = 0; i < m; ++i)
                    first[done + i] = add(first[done + i], truncWrap(amp * static_cast<float>(block[i])));
            }
        }
        blockPosition_ = (blockPosition_ + static_cast<int32_t>(m)) % kBlock;
        done += m;
        n -= m;
    }

    // Channel 0 holds the mix. Channels present in both the stream's and the chunk's format get
    // copies, and channels without a buffer are skipped.
    const uint32_t copies = std::min(static_cast<uint32_t>(channels_), chunk.channels);
    for (uint32_t c = 1; c < copies; ++c) {
        if (chunk.buffers[c])
            std::copy(first, first + chunk.frames, chunk.buffers[c]);
    }
}

} // namespace vapor
