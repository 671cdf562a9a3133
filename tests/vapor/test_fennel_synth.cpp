// The Fennel synthesizer rendered offline: its settings file, the bit-exact
// rendering of its units, the block schedule of its pulls and the hand-over
// of keys and units from ticks to pulls.

#include "vapor/synth.h"

#include "brisk/audio/note.h"
#include "brisk/audio/util/no_denormals.h"
#include "brisk/audio/util/sides.h"
#include "brisk/core/module.h"
#include "brisk/player/midi.h"
#include "brisk/storage/storage.h"

#include "support/fatal.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

using testing_support::expectFatal;
using testing_support::readFile;
using vapor::Synth;
using vapor::truncWrap;

namespace {

constexpr int32_t kRate = 44100;
// 440 Hz at 44100 Hz, dt being 1/44100 rounded to float.
constexpr int32_t kInc440 = 42852280;

// The phase after n samples at 440 Hz, wrapped.
int32_t phaseAfter(uint32_t n) {
    // The multiply is done in uint32_t so that it wraps modulo 2^32 without signed overflow; one
    // full cycle is 2^32. For n = 64, 64 × 42852280 = 2742545920, which reads back as the int32_t
    // -1552421376.
    return static_cast<int32_t>(n * static_cast<uint32_t>(kInc440));
}

// The bytes of a ".fen" file, written here independently of the synth.
class FenBytes {
public:
    // Every multibyte value is written low byte first, so the expected bytes are the same on any
    // host.
    FenBytes& u8(uint8_t v) {
        bytes.push_back(static_cast<char>(v));
        return *this;
    }
    FenBytes& u16(uint16_t v) { return u8(v & 0xFF).u8(v >> 8); }
    FenBytes& u32(uint32_t v) { return u16(v & 0xFFFF).u16(v >> 16); }
    FenBytes& f32(float v) { return u32(std::bit_cast<uint32_t>(v)); }
    // Each char is sign-extended to a 32-bit value, and a 32-bit 0 ends the text, so "Fennel("
    // takes 7 × 4 + 4 = 32 bytes and ");" takes 12.
    FenBytes& text(const std::string& s) {
        for (char c : s)
            u32(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))));
        return u32(0);
    }
    // The magic goes out as raw bytes rather than through `text`, so the default header is 17 + 4
    // = 21 bytes long.
    FenBytes& header(const std::string& magic = "BriskEngineSerial", uint32_t serialVersion = 3) {
        bytes += magic;
        return u32(serialVersion);
    }
    // The rest of a good one-unit file after whatever header came first.
    FenBytes& goodBody() { return text("Fennel(").u32(1).u16(1).u16(1).unit(Synth::Sine).text(");"); }
    // Header, then "Fennel(", the file version, the width and the height: 21 + 32 + 4 + 2 + 2 = 61
    // bytes before the first unit.
    FenBytes& start(uint16_t w, uint16_t h, uint32_t version = 1) {
        return header().text("Fennel(").u32(version).u16(w).u16(h);
    }
    // 28 bytes per unit, in the order the save test pins. The type and the three dials (1, 1, 0)
    // come first. Then the am mode (0), power (0) and source x, y, and then the same four for fm.
    FenBytes& unit(uint16_t type, uint8_t amX = 0, uint8_t amY = 0, uint8_t fmX = 0, uint8_t fmY = 0) {
        u16(type).f32(1).f32(1).f32(0);
        u8(0).f32(0).u8(amX).u8(amY);
        return u8(0).f32(0).u8(fmX).u8(fmY);
    }
    // `count` units of `type`, each with modes, powers and sources at 0.
    FenBytes& units(int32_t count, uint16_t type = 1) {
        for (int32_t i = 0; i < count; ++i)
            unit(type);
        return *this;
    }
    void write(const std::string& path) const { std::ofstream(path, std::ios::binary) << bytes; }

    std::string bytes;
};

class SynthTest : public testing_support::ScratchTest {
protected:
    brisk::File file(const std::string& path) { return storage.file(path); }

    // One chunk of the given frame, as the graph's scheduler hands it, in
    // the float modes of the device's callback.
    std::vector<std::vector<int32_t>> pull(Synth& synth, uint32_t frames, uint64_t frame = 1, float start = 0.0f,
                                           uint32_t channels = 1) {
        std::vector<std::vector<int32_t>> samples(channels, std::vector<int32_t>(frames, 12345));
        int32_t* buffers[8] = {};
        for (uint32_t c = 0; c < channels; ++c)
            buffers[c] = samples[c].data();
        brisk::AudioChunk chunk(nullptr, {channels, static_cast<uint32_t>(kRate)}, buffers, frames,
                                {frame, start, 1.0f, 0});
        const brisk::AudioSide side;
        const brisk::NoDenormals noDenormals;
        synth.pull(chunk);
        return samples;
    }

    // Ticks frame f - 1, then pulls frame f.
    std::vector<int32_t> frame(Synth& synth, uint64_t f, uint32_t frames) {
        // Frame f's tick stamps the game side's keys and unit edits for frame f + 1, so ticking f
        // - 1 and then pulling from the start of frame f applies them.
        synth.tick(f - 1);
        return pull(synth, frames, f)[0];
    }

    // Dials 1 and 1 as `unitOf` gives them, with `changed` set so that the next tick hands the
    // unit to the audio side.
    static void sine(Synth& synth, int32_t x, int32_t y) {
        Synth::UnitState& s = synth.unit(x, y).game;
        s.type = Synth::Sine;
        s.dial0 = 1;
        s.dial1 = 1;
        s.changed = 1;
    }

    const brisk::ModuleSet modules;
    brisk::Storage storage{modules};
};

// Renders exactly one 64-sample block through `renderUnit` with dt = 1/rate rounded to float. The
// default am and fm inputs are silent, and `state` carries the unit's memory from one call to the
// next.
std::vector<int32_t> render(const Synth::UnitState& unit, float freq, int32_t& state, uint8_t gate = 1,
                            const std::vector<int32_t>& am = std::vector<int32_t>(64),
                            const std::vector<int32_t>& fm = std::vector<int32_t>(64), int32_t rate = kRate) {
    std::vector<int32_t> out(64);
    Synth::renderUnit(unit, freq, 1.0f / static_cast<float>(rate), state, gate, out.data(), am.data(), fm.data());
    return out;
}

int32_t peak(const std::vector<int32_t>& samples) {
    int32_t most = 0;
    for (int32_t s : samples)
        most = std::max(most, std::abs(s));
    return most;
}

// Starts from `emptyUnit`, so modes, powers and sources keep its values and only the type and the
// dials change.
Synth::UnitState unitOf(uint16_t type, float dial0 = 1, float dial1 = 1, float dial2 = 0) {
    Synth::UnitState s = Synth::emptyUnit;
    s.type = type;
    s.dial0 = dial0;
    s.dial1 = dial1;
    s.dial2 = dial2;
    return s;
}

// Each value is truncated toward zero into a 64-bit integer, and the low 32 bits are kept. For
// example, 4294967295.5 truncates to 0xFFFFFFFF and reads as -1, and 2^63 - 1024 keeps -1024.
// Values of 2^63 and above, infinities and NaN give 0.
TEST(SynthConversion, TruncatesIntoSixtyFourBitsAndKeepsTheLowThirtyTwo) {
    const double inf = std::numeric_limits<double>::infinity();
    const struct {
        double value;
        int32_t expected;
    } cases[] = {
        {0.0, 0},
        {1.99, 1},
        {-1.99, -1},
        {2147483648.0, INT32_MIN},
        {4294967295.5, -1},
        {4294967296.0 + 5.0, 5},
        {-4294967296.0 - 7.0, -7},
        {9223372036854774784.0, -1024},
        {9223372036854775808.0, 0},
        {-9223372036854775808.0, 0},
        {1e300, 0},
        {inf, 0},
        {-inf, 0},
        {std::nan(""), 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(truncWrap(c.value), c.expected) << c.value;
}

TEST_F(SynthTest, AnEightByEightGridSavesAsTheFileLayoutAndReadsBackToTheSameBytes) {
    Synth synth(1, kRate, 8, 8, 5);
    Synth::UnitState& s = synth.unit(3, 7).game;
    // Aggregate order: type, amMode 10, fmMode 10, amPower 0.25, fmPower 0.75, amX 1, amY 2, fmX
    // 3, fmY 4, dials 1.5, 2.5 and -0.5, changed 1. The expected unit bytes below follow the same
    // fields in file order.
    s = {Synth::Mix, 10, 10, 0.25f, 0.75f, 1, 2, 3, 4, 1.5f, 2.5f, -0.5f, 1};
    synth.unit(7, 0).game.type = 0x7000;
    synth.save(file("grid.fen"));

    const std::string bytes = readFile("grid.fen");
    // 61 bytes of header and sizes, plus 64 units × 28 bytes, plus 12 bytes for the ");" trailer:
    // 61 + 1792 + 12 = 1865.
    ASSERT_EQ(bytes.size(), 1865u);
    EXPECT_EQ(bytes.substr(0, 17), "BriskEngineSerial");
    FenBytes expected;
    expected.text("Fennel(").u32(1).u16(8).u16(8);
    EXPECT_EQ(bytes.substr(21, 40), expected.bytes);
    FenBytes unit;
    unit.u16(Synth::Mix).f32(1.5f).f32(2.5f).f32(-0.5f).u8(10).f32(0.25f).u8(1).u8(2).u8(10).f32(0.75f).u8(3).u8(4);
    // Units are stored row by row, so (3, 7) is unit 3 + 7 × 8 = 59 and starts at byte 61 + 28 ×
    // 59.
    EXPECT_EQ(bytes.substr(61 + 28 * (3 + 7 * 8), 28), unit.bytes);
    EXPECT_EQ(bytes.substr(1853), FenBytes().text(");").bytes);

    // Channels, rate and polyphony come from the constructor, not from the file, which was saved
    // by a mono 44100 Hz synth of 5 voices.
    Synth loaded(file("grid.fen"), 2, 22050, 3);
    EXPECT_EQ(loaded.width(), 8);
    EXPECT_EQ(loaded.polyphony(), 3);
    EXPECT_EQ(loaded.format(), (brisk::AudioFormat{2, 22050}));
    const Synth::Unit& back = loaded.unit(3, 7);
    EXPECT_EQ(back.game.type, Synth::Mix);
    EXPECT_EQ(back.game.fmY, 4);
    EXPECT_EQ(back.game.dial2, -0.5f);
    EXPECT_EQ(back.game.changed, 0);
    // A load fills the game and audio copies of each unit with the same bytes, and `changed` is 0
    // in both.
    EXPECT_EQ(std::memcmp(&back.game, &back.audio, sizeof back.game), 0);
    loaded.save(file("again.fen"));
    EXPECT_EQ(readFile("again.fen"), bytes);
}

TEST_F(SynthTest, BytesAfterTheTrailerAreIgnoredAndTheLargestGridLoads) {
    // The trailer ends the read, so the "more" text after it is never looked at.
    FenBytes().start(2, 1).units(2).text(");").text("more").write("tail.fen");
    EXPECT_EQ(Synth(file("tail.fen"), 1, kRate, 1).width(), 2);

    FenBytes big;
    // 256 × 256 is the largest grid. Every source is 255, still inside it, and only the last unit,
    // (255, 255), is a sine.
    big.start(256, 256);
    for (int32_t i = 0; i < 256 * 256; ++i)
        big.unit(i == 256 * 256 - 1 ? Synth::Sine : 0, 255, 255, 255, 255);
    big.text(");").write("big.fen");
    Synth synth(file("big.fen"), 1, kRate, 1);
    EXPECT_EQ(synth.unit(255, 255).game.amX, 255);
    // The unit is marked as changed, and then one 64-sample pull advances its phase on voice 0 by
    // exactly one block.
    synth.unit(255, 255).game.changed = 1;
    synth.key(0, 1, 440, true);
    const std::vector<int32_t> out = frame(synth, 1, 64);
    EXPECT_EQ(synth.stateAt(255, 255, 0), phaseAfter(64));
    EXPECT_GT(peak(out), 0);
}

// The control for the refused headers below: the same body loads behind
// the header every file carries.
TEST_F(SynthTest, TheBodyOfTheRefusedHeaderCasesLoadsBehindAGoodHeader) {
    FenBytes().header().goodBody().write("good.fen");
    const Synth synth(file("good.fen"), 1, kRate, 1);
    EXPECT_EQ(synth.width(), 1);
}

struct BadFile {
    const char* label;
    std::string bytes;
    const char* message;
};

void PrintTo(const BadFile& c, std::ostream* os) {
    *os << c.label;
}

class SynthBadFile : public SynthTest, public testing::WithParamInterface<BadFile> {};

// Each file is written to an absolute path, and constructing a synth from it must reach the fatal
// sink.
TEST_P(SynthBadFile, EndsAtTheFatalSinkBeforeAnythingRenders) {
    const BadFile& c = GetParam();
    const std::string path = (std::filesystem::current_path() / "bad.fen").string();
    std::ofstream(path, std::ios::binary) << c.bytes;
    // A file that ends too early fails in the reader, whose message is followed by the path and
    // names no source file. Every other case names src/vapor/synth.cpp.
    const bool short_ = std::string(c.message) == "Cannot read - ";
    expectFatal([&] { Synth synth(file(path), 1, kRate, 2); }, short_ ? c.message + path : c.message,
                short_ ? "" : "src/vapor/synth.cpp");
}

// The last unit of AmSourceOutside takes its am source at x = 2 in a 2-wide grid. The first unit
// of FmSourceOutside takes its fm source at y = 2 in a 2-high grid.
const BadFile badFiles[] = {
    {"OtherMagic", FenBytes().header().text("Fennel").u32(1).bytes, "Invalid synth settings file!"},
    {"OtherSerialMagic", FenBytes().header("BriskEngineSeriaX").goodBody().bytes, "Invalid synth settings file!"},
    {"ShortSerialMagic", FenBytes().header("Brisk").goodBody().bytes, "Invalid synth settings file!"},
    {"SerialVersion99", FenBytes().header("BriskEngineSerial", 99).goodBody().bytes, "Invalid synth settings file!"},
    {"SerialVersionZero", FenBytes().header("BriskEngineSerial", 0).goodBody().bytes, "Invalid synth settings file!"},
    {"VersionZero", FenBytes().start(1, 1, 0).units(1).text(");").bytes, "Unsupported synth settings file version!"},
    {"VersionTwo", FenBytes().start(1, 1, 2).units(1).text(");").bytes, "Unsupported synth settings file version!"},
    {"TooWide", FenBytes().start(257, 1).units(257).text(");").bytes, "Invalid size for Synth"},
    {"NoRows", FenBytes().start(4, 0).text(");").bytes, "Invalid size for Synth"},
    {"ShortTrailer", FenBytes().start(1, 1).units(1).text(")").bytes, "Corrupt synth settings file!"},
    {"LongTrailer", FenBytes().start(1, 1).units(1).text(");;").bytes, "Corrupt synth settings file!"},
    {"AmSourceOutside", FenBytes().start(2, 2).units(3).unit(Synth::Low, 2, 0).text(");").bytes,
     "Corrupt synth settings file!"},
    {"FmSourceOutside", FenBytes().start(2, 2).unit(Synth::Env, 0, 0, 0, 2).units(3).text(");").bytes,
     "Corrupt synth settings file!"},
    {"FewerUnitsThanTheSizes", FenBytes().start(200, 200).units(3).text(");").bytes, "Cannot read - "},
};

// Each instance is named by its label.
INSTANTIATE_TEST_SUITE_P(Synth, SynthBadFile, testing::ValuesIn(badFiles),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(SynthTest, SourcesOutsideTheGridAreAcceptedInUnitsThatDoNotRender) {
    // Type 0 and type 0x7000 keep sources at 9 and 200 in a 2 × 1 grid without the file being
    // refused.
    FenBytes().start(2, 1).unit(0, 9, 9, 9, 9).unit(0x7000, 200, 0, 0, 200).text(");").write("quiet.fen");
    Synth synth(file("quiet.fen"), 1, kRate, 1);
    EXPECT_EQ(synth.unit(1, 0).game.amX, 200);
}

TEST_F(SynthTest, OutOfRangeSizesIndicesAndFormatsAreFatal) {
    const std::string source = "src/vapor/synth.cpp";
    // The bounds checked: width 257, height 0, 0 channels, rate 0, and polyphony -1 or
    // `kMaxPolyphony` + 1. Unit indices 256 and -1 are out of a 256 × 256 grid, and key indices 2
    // and -1 are out of 2 voices.
    expectFatal([] { Synth(1, kRate, 257, 1, 1); }, "Invalid size for Synth", source);
    expectFatal([] { Synth(1, kRate, 1, 0, 1); }, "Invalid size for Synth", source);
    expectFatal([] { Synth(0, kRate, 1, 1, 1); }, "Invalid audio format for Synth", source);
    expectFatal([] { Synth(1, 0, 1, 1, 1); }, "Invalid audio format for Synth", source);
    expectFatal([] { Synth(1, kRate, 1, 1, -1); }, "Invalid polyphony for Synth", source);
    expectFatal([] { Synth(1, kRate, 1, 1, Synth::kMaxPolyphony + 1); }, "Invalid polyphony for Synth", source);
    EXPECT_EQ(Synth(1, kRate, 1, 1, Synth::kMaxPolyphony).polyphony(), Synth::kMaxPolyphony);
    Synth synth(1, kRate, 256, 256, 2);
    expectFatal([&] { synth.unit(256, 0); }, "Index out of bounds in Synth::unit(x, y)", source);
    expectFatal([&] { synth.unit(0, -1); }, "Index out of bounds in Synth::unit(x, y)", source);
    expectFatal([&] { synth.key(2, 1, 440, true); }, "Synth::key: index exceeds polyphony limit...", source);
    expectFatal([&] { synth.key(-1, 1, 440, true); }, "Synth::key: index exceeds polyphony limit...", source);
}

// The phase starts at 0, so the first sample is 0. Sample 25 is 440 × 25 / 44100 ≈ 0.249 of a
// cycle, close to the peak of 8388608.
TEST(SynthRender, ASineAtFourFortyAdvancesByTheDefinedIncrementAndPeaksAtFullScale) {
    int32_t state = 0;
    const std::vector<int32_t> first = render(unitOf(Synth::Sine), 440, state);
    EXPECT_EQ(state, phaseAfter(64));
    EXPECT_EQ(first[0], 0);
    EXPECT_GT(first[25], 8388000);

    // At a quarter cycle per sample the phase lands on the peaks exactly.
    state = 0;
    // At 16384 Hz with a rate of 65536, each sample advances the phase by 2^30, a quarter of the
    // 2^32 cycle.
    const std::vector<int32_t> quarters =
        render(unitOf(Synth::Sine), 16384, state, 1, std::vector<int32_t>(64), std::vector<int32_t>(64), 65536);
    EXPECT_EQ(std::vector<int32_t>(quarters.begin(), quarters.begin() + 4),
              (std::vector<int32_t>{0, 8388608, 0, -8388608}));
    state = 0;
    const std::vector<int32_t> triangle =
        render(unitOf(Synth::Triangle), 16384, state, 1, std::vector<int32_t>(64), std::vector<int32_t>(64), 65536);
    EXPECT_EQ(std::vector<int32_t>(triangle.begin(), triangle.begin() + 4),
              (std::vector<int32_t>{0, 4194304, 0, -4194304}));
    state = 0;
    const std::vector<int32_t> square =
        render(unitOf(Synth::Square), 16384, state, 1, std::vector<int32_t>(64), std::vector<int32_t>(64), 65536);
    EXPECT_EQ(std::vector<int32_t>(square.begin(), square.begin() + 4),
              (std::vector<int32_t>{8388607, -8388607, -8388607, 8388607}));
    state = 0;
    const std::vector<int32_t> saw =
        render(unitOf(Synth::Sawtooth), 16384, state, 1, std::vector<int32_t>(64), std::vector<int32_t>(64), 65536);
    EXPECT_EQ(std::vector<int32_t>(saw.begin(), saw.begin() + 4),
              (std::vector<int32_t>{0, 4194304, -8388608, -4194304}));
}

TEST(SynthRender, GateRingModulationMixAndLowPassFollowTheirInputs) {
    int32_t state = 0;
    EXPECT_EQ(peak(render(unitOf(Synth::Sine), 440, state, 0)), 0) << "a closed gate silences";
    Synth::UnitState ringed = unitOf(Synth::Sine);
    ringed.amMode = Synth::RM;
    EXPECT_EQ(peak(render(ringed, 440, state, 0)), 0) << "RM by silence";
    std::vector<int32_t> half(64, 4194304);
    state = 0;
    const std::vector<int32_t> plain = render(unitOf(Synth::Sine), 440, state, 1);
    state = 0;
    // Ring modulation by a constant half of full scale (4194304) halves the plain sine, within 2,
    // even with the gate closed.
    const std::vector<int32_t> rm = render(ringed, 440, state, 0, half);
    for (int32_t i = 0; i < 64; ++i)
        EXPECT_NEAR(rm[i], plain[i] / 2, 2) << i;

    Synth::UnitState mixer = unitOf(Synth::Mix, 1, 1, 0.5f);
    mixer.amPower = 1;
    mixer.fmPower = 1;
    // In modes 0 the mixer takes no input and stays silent, whatever the input buffers hold.
    EXPECT_EQ(peak(render(mixer, 440, state, 1, half, half)), 0) << "no input connected";
    mixer.amMode = 10;
    mixer.fmMode = 10;
    const std::vector<int32_t> inputA(64, 1000000);
    const std::vector<int32_t> inputB(64, 10000);
    // With both modes at 10, the first sample is half of input A (1000000) plus all of input B
    // (10000): 510000.
    EXPECT_EQ(render(mixer, 440, state, 1, inputA, inputB)[0], 500000 + 10000);

    Synth::UnitState filter = unitOf(Synth::Low, 2);
    // The 777 checks that the low-pass clears its memory when it has no input connected.
    state = 777;
    EXPECT_EQ(peak(render(filter, 440, state, 1, inputA)), 0);
    EXPECT_EQ(state, 0) << "without input the memory goes";
    filter.amMode = 10;
    std::vector<int32_t> impulse(64);
    impulse[0] = 8000000;
    state = 0;
    const std::vector<int32_t> at440 = render(filter, 440, state, 1, impulse);
    state = 0;
    const std::vector<int32_t> at880 = render(filter, 880, state, 1, impulse);
    // The same impulse gives a larger first sample at 880 Hz than at 440 Hz, and at 440 Hz the
    // response is still positive 10 samples later but smaller than at the start.
    EXPECT_GT(at880[0], at440[0]) << "the cutoff follows the voice";
    EXPECT_GT(at440[10], 0);
    EXPECT_GT(at440[0], at440[10]);
}

TEST(SynthRender, TheEnvelopeAttacksDecaysToTheSustainLevelAndReleases) {
    // Attack 20 full scales per second reaches full scale in 2205 samples.
    Synth::UnitState env = unitOf(Synth::Env, 0, 20, 0.5f);
    env.amPower = 20;
    env.fmPower = 10;
    int32_t state = 0;
    std::vector<int32_t> all;
    for (int32_t b = 0; b < 80; ++b) {
        const std::vector<int32_t> block = render(env, 440, state, 1);
        all.insert(all.end(), block.begin(), block.end());
    }
    const auto top = std::max_element(all.begin(), all.end());
    EXPECT_EQ(*top, 8388607);
    // 44100 / 20 = 2205 samples to reach full scale.
    EXPECT_NEAR(top - all.begin(), 2205, 2);
    // The decay runs to the first block boundary past the sustain level.
    EXPECT_LE(std::abs(all.back() - 4194303), 20 * 8388607 / kRate * 64);
    EXPECT_EQ(all[all.size() - 1], all[all.size() - 64]) << "sustain slope 0 holds";

    const int32_t held = all.back();
    // With the gate closed, the level falls from where it was held, and 41 blocks of release bring
    // it to 0.
    const std::vector<int32_t> release = render(env, 440, state, 0);
    EXPECT_LT(release[63], held);
    for (int32_t b = 0; b < 40; ++b)
        render(env, 440, state, 0);
    EXPECT_EQ(state, 0);

    // With an attack slope of 0 the level never leaves 0.
    Synth::UnitState stuck = unitOf(Synth::Env, 0, 0, 0.5f);
    state = 0;
    EXPECT_EQ(peak(render(stuck, 440, state, 1)), 0) << "attack slope 0 never leaves the attack";
    EXPECT_EQ(state, 0);
}

TEST_F(SynthTest, APullRendersBlocksAsTheyAreNeededAndContinuesThem) {
    Synth synth(1, kRate, 1, 1, 1);
    sine(synth, 0, 0);
    synth.key(0, 1, 440, true);
    // 100 samples need two 64-sample blocks. 36 samples of the second block are used, and the
    // block position stays at 36.
    const std::vector<int32_t> first = frame(synth, 1, 100);
    EXPECT_EQ(synth.blockPosition(), 36);
    EXPECT_EQ(synth.stateAt(0, 0, 0), phaseAfter(128)) << "two blocks";

    // 36 + 28 = 64 finishes the second block without rendering another, so the phase still stands
    // at 128 samples.
    const std::vector<int32_t> rest = pull(synth, 28, 1, 0.5f)[0];
    EXPECT_EQ(synth.blockPosition(), 0);
    EXPECT_EQ(synth.stateAt(0, 0, 0), phaseAfter(128));

    int32_t state = 0;
    std::vector<int32_t> expected = render(unitOf(Synth::Sine), 440, state);
    const std::vector<int32_t> second = render(unitOf(Synth::Sine), 440, state);
    expected.insert(expected.end(), second.begin(), second.end());
    std::vector<int32_t> got = first;
    got.insert(got.end(), rest.begin(), rest.end());
    EXPECT_EQ(got, expected);
}

TEST_F(SynthTest, ChannelsCarryTheSameSamplesAndTheVoicesSumWithTheirAmplitudes) {
    Synth synth(2, kRate, 2, 1, 2);
    sine(synth, 0, 0);
    sine(synth, 1, 0);
    synth.key(0, 0.5f, 440, true);
    synth.key(1, 0.25f, 440, true);
    synth.tick(0);
    const std::vector<std::vector<int32_t>> out = pull(synth, 64, 1, 0.0f, 2);
    EXPECT_EQ(out[0], out[1]);
    int32_t state = 0;
    const std::vector<int32_t> one = render(unitOf(Synth::Sine), 440, state);
    for (int32_t i = 0; i < 64; ++i) {
        // Each voice sums both sine units of the 2 × 1 grid. Each unit's sample is scaled by the
        // voice's amplitude and truncated to an integer, hence the factor 2.
        const int32_t expected = 2 * static_cast<int32_t>(0.5f * static_cast<float>(one[i])) +
                                 2 * static_cast<int32_t>(0.25f * static_cast<float>(one[i]));
        EXPECT_EQ(out[0][i], expected) << i;
    }
}

TEST_F(SynthTest, ASilentVoiceRendersNothingAndItsPhasesStandStill) {
    Synth synth(1, kRate, 1, 1, 2);
    sine(synth, 0, 0);
    synth.key(0, 1, 440, true);
    synth.key(1, 0, 440, true);
    // Voice 1 has amplitude 0, so its phase stays at 0 while voice 0's advances.
    frame(synth, 1, 64);
    EXPECT_EQ(synth.stateAt(0, 0, 0), phaseAfter(64));
    EXPECT_EQ(synth.stateAt(0, 0, 1), 0);
    // Once voice 0's amplitude is also 0, it renders nothing and its phase stays where the
    // previous block left it.
    synth.key(0, 0, 440, true);
    const std::vector<int32_t> quiet = frame(synth, 2, 64);
    EXPECT_EQ(peak(quiet), 0);
    EXPECT_EQ(synth.stateAt(0, 0, 0), phaseAfter(64));
}

// Each tick stamps the pending key events for the frame after its own, and a pull applies them
// only when it starts that frame.
TEST_F(SynthTest, KeyEventsApplyOnlyInTheFrameTheyAreStampedFor) {
    Synth synth(1, kRate, 1, 1, 1);
    synth.key(0, 0.5f, 220, true);
    synth.tick(0);
    // The tick announced frame 1; a chunk that continues a frame applies
    // nothing.
    pull(synth, 10, 1, 0.25f);
    EXPECT_EQ(synth.audioVoice(0).amp, 0);
    pull(synth, 10, 1, 0.0f);
    EXPECT_EQ(synth.audioVoice(0).amp, 0.5f);
    EXPECT_EQ(synth.audioVoice(0).freq, 220);
    EXPECT_EQ(synth.audioVoice(0).gate, 1);
    // `retrigger` is 1 because the gate rose.
    EXPECT_EQ(synth.audioVoice(0).retrigger, 1);

    // Late: stamped for frame 2, it reaches the audio side at frame 3.
    synth.key(0, 0.75f, 330, true);
    synth.tick(1);
    pull(synth, 10, 3);
    EXPECT_EQ(synth.audioVoice(0).amp, 0.5f);
    // Early: stamped for frame 6, it waits through frames 4 and 5.
    synth.key(0, 0.25f, 0, false);
    synth.tick(5);
    pull(synth, 10, 4);
    pull(synth, 10, 5);
    EXPECT_EQ(synth.audioVoice(0).amp, 0.5f);
    pull(synth, 10, 6);
    EXPECT_EQ(synth.audioVoice(0).amp, 0.25f);
    // The 330 Hz comes from the late event, since this event's frequency of 0 does not replace it.
    EXPECT_EQ(synth.audioVoice(0).freq, 330) << "a frequency of 0 keeps the previous one";
    EXPECT_EQ(synth.audioVoice(0).gate, 0);
}

TEST_F(SynthTest, ASynthWithoutVoicesPlaysSilenceFromItsFirstFrame) {
    Synth synth(2, kRate, 2, 2, 0);
    sine(synth, 0, 1);
    synth.tick(0);
    // Frame 0 comes before the first announced frame, and with no voices frame 1 is silent too.
    EXPECT_EQ(peak(pull(synth, 100, 0)[0]), 0);
    EXPECT_EQ(peak(pull(synth, 100, 1)[0]), 0);
}

TEST_F(SynthTest, AUnitEditKeepsPhasesUnlessItsTypeChanges) {
    Synth synth(1, kRate, 1, 1, 1);
    sine(synth, 0, 0);
    synth.key(0, 1, 440, true);
    frame(synth, 1, 64);
    const int32_t phase = synth.stateAt(0, 0, 0);
    ASSERT_NE(phase, 0);

    // Only a dial changes, so the audio copy takes the new value and the phase goes on from where
    // it was.
    synth.unit(0, 0).game.dial1 = 0.5f;
    synth.unit(0, 0).game.changed = 1;
    synth.tick(1);
    EXPECT_EQ(synth.unit(0, 0).game.changed, 0);
    pull(synth, 1, 2);
    EXPECT_EQ(synth.unit(0, 0).audio.dial1, 0.5f);
    EXPECT_EQ(synth.unit(0, 0).audio.changed, 0);
    EXPECT_EQ(synth.stateAt(0, 0, 0),
              static_cast<int32_t>(static_cast<uint32_t>(phase) + static_cast<uint32_t>(phaseAfter(64))))
        << "kept, and one more block";

    // A change of type sets the phase to 0 and leaves the unit's block buffer silent.
    synth.unit(0, 0).game.type = Synth::Triangle;
    synth.unit(0, 0).game.changed = 1;
    synth.tick(2);
    pull(synth, 63, 3, 0.0f);
    EXPECT_EQ(synth.stateAt(0, 0, 0), 0);
    EXPECT_EQ(peak(std::vector<int32_t>(synth.bufferAt(0, 0, 0), synth.bufferAt(0, 0, 0) + 64)), 0);
}

TEST_F(SynthTest, ARisingGateRestartsEveryPhase) {
    Synth synth(1, kRate, 1, 1, 1);
    sine(synth, 0, 0);
    synth.key(0, 1, 440, true);
    frame(synth, 1, 64);
    // While the gate is closed the phase keeps running, so after two blocks it stands at 128
    // samples.
    synth.key(0, 1, 440, false);
    frame(synth, 2, 64);
    EXPECT_EQ(synth.stateAt(0, 0, 0), phaseAfter(128));
    // The rising gate sets the phase back to 0, so one block later it stands at 64 samples.
    synth.key(0, 1, 440, true);
    frame(synth, 3, 64);
    EXPECT_EQ(synth.stateAt(0, 0, 0), phaseAfter(64));
}

// A MIDI device that is always open and returns its queued messages in order, then an empty
// message once the queue runs out.
class Keys : public brisk::MidiDevice {
public:
    std::string name() override { return "Keys"; }
    void open(int32_t) override {}
    void close(int32_t) override {}
    bool supports(int32_t) override { return true; }
    bool isOpen(int32_t) override { return true; }
    brisk::MidiMessage read() override {
        if (pending.empty())
            return {};
        const brisk::MidiMessage m = pending.front();
        pending.pop_front();
        return m;
    }
    bool write(brisk::MidiMessage) override { return false; }

    std::deque<brisk::MidiMessage> pending;
};

TEST_F(SynthTest, MidiNotesTakeFreeVoicesAndReleaseThemByFrequency) {
    Synth synth(1, kRate, 1, 1, 5);
    Keys keys;
    for (uint8_t note = 60; note < 66; ++note)
        keys.pending.push_back(brisk::MidiMessage::NoteOn(note, 127));
    // The off for note 62 frees voice 2 (gate 0, frequency kept), and the off for note 70 matches
    // no voice.
    keys.pending.push_back(brisk::MidiMessage::NoteOff(62, 0));
    keys.pending.push_back(brisk::MidiMessage::NoteOff(70, 0));
    keys.pending.push_back(brisk::MidiMessage::ControlChange(7, 100));

    std::ostringstream printed;
    std::streambuf* const previous = std::cout.rdbuf(printed.rdbuf());
    synth.readMidi(keys);
    std::cout.rdbuf(previous);

    for (int32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(synth.gameVoice(i).gate, i == 2 ? 0 : 1) << i;
        EXPECT_EQ(synth.gameVoice(i).amp, 1.0f) << i;
        EXPECT_EQ(synth.gameVoice(i).freq, brisk::Note(60 + i).frequency()) << i;
    }
    // The unplaced note 65 is printed as its three bytes, note-on 90, note 41 and velocity 7F. The
    // control change is printed the same way.
    EXPECT_NE(printed.str().find("Keys 90 41 7F\n"), std::string::npos) << printed.str();
    EXPECT_NE(printed.str().find("Keys B0 07 64\n"), std::string::npos) << printed.str();

    // The new note takes the free voice 2. A velocity of 0 gives an amplitude of 0 but still opens
    // the gate.
    keys.pending.push_back(brisk::MidiMessage::NoteOn(69, 0));
    std::cout.rdbuf(printed.rdbuf());
    synth.readMidi(keys);
    std::cout.rdbuf(previous);
    EXPECT_EQ(synth.gameVoice(2).gate, 1);
    EXPECT_EQ(synth.gameVoice(2).amp, 0.0f) << "velocity 0 plays at amplitude 0";
    EXPECT_EQ(synth.gameVoice(2).freq, 440.0f);
}

struct Fingerprint {
    uint64_t hash = 1469598103934665603ull;
    int32_t peak = 0;
};

// A hash of every sample a grid renders in a second of 8 voices; pinned
// once, so any change to the arithmetic shows.
Fingerprint fingerprint(Synth& synth, int32_t seconds = 1) {
    Fingerprint print;
    std::vector<int32_t> out(441);
    int32_t* buffers[1] = {out.data()};
    for (uint64_t f = 1; f <= uint64_t(seconds) * 100; ++f) {
        synth.tick(f - 1);
        brisk::AudioChunk chunk(nullptr, {1, static_cast<uint32_t>(kRate)}, buffers, 441, {f, 0.0f, 1.0f, 0});
        {
            const brisk::AudioSide side;
            const brisk::NoDenormals noDenormals;
            synth.pull(chunk);
        }
        for (int32_t s : out) {
            print.hash ^= static_cast<uint32_t>(s);
            print.hash *= 1099511628211ull;
        }
        print.peak = std::max(print.peak, peak(out));
    }
    return print;
}

// `changed` is set so that the first tick in `fingerprint` hands the unit to the audio side.
void set(Synth& synth, int32_t x, int32_t y, Synth::UnitState s) {
    s.changed = 1;
    synth.unit(x, y).game = s;
}

Synth::UnitState with(Synth::UnitState s, uint8_t amMode, float amPower, uint8_t amX, uint8_t amY, uint8_t fmMode,
                      float fmPower, uint8_t fmX, uint8_t fmY) {
    s.amMode = amMode;
    s.amPower = amPower;
    s.amX = amX;
    s.amY = amY;
    s.fmMode = fmMode;
    s.fmPower = fmPower;
    s.fmX = fmX;
    s.fmY = fmY;
    return s;
}

TEST_F(SynthTest, ReferenceGridsRenderTheirPinnedSamples) {
    // Phase and frequency modulation into a ring-modulating envelope.
    Synth fm(1, kRate, 2, 2, 8);
    set(fm, 0, 0, unitOf(Synth::Sine, 2, 1));
    set(fm, 1, 0, with(unitOf(Synth::Env, 0, 8, 0.6f), 0, 3, 0, 0, 0, 2, 0, 0));
    set(fm, 0, 1, with(unitOf(Synth::Triangle, 1, 0.8f), 0, 0, 0, 0, Synth::PM, 0.7f, 0, 0));
    set(fm, 1, 1, with(unitOf(Synth::Sawtooth, 1, 1), Synth::RM, 0, 1, 0, Synth::FM, 0.5f, 0, 1));
    // Feedback through a mixer and a low-pass.
    Synth loop(1, kRate, 2, 2, 8);
    set(loop, 0, 0, with(unitOf(Synth::Square, 0.5f, 0.9f), 0, 0, 0, 0, Synth::PM, 0.3f, 1, 1));
    set(loop, 1, 0, with(unitOf(Synth::Low, 3), 10, 0, 0, 0, 0, 0, 0, 0));
    set(loop, 0, 1, with(unitOf(Synth::Mix, 1, 0.7f, 0.25f), 10, 1, 0, 0, 10, 0.5f, 1, 0));
    set(loop, 1, 1, with(unitOf(Synth::Sine, 1.5f, 1), 0, 0, 0, 0, Synth::FM, 0.8f, 0, 1));
    // Voices 0 to 7 play at amplitudes 0.1 to 0.8 and at 110 to 880 Hz, and voice 3 alone has its
    // gate closed.
    for (Synth* synth : {&fm, &loop}) {
        for (int32_t v = 0; v < 8; ++v)
            synth->key(v, 0.1f + 0.1f * v, 110.0f * (v + 1), v != 3);
    }
    const Fingerprint first = fingerprint(fm);
    // Any change to the rendering arithmetic changes these pinned values. The peak check makes
    // sure the grids are not simply silent.
    EXPECT_EQ(first.hash, 5955531196358260258u);
    EXPECT_GT(first.peak, 1000000);
    const Fingerprint second = fingerprint(loop);
    EXPECT_EQ(second.hash, 3898447737004049401u);
    EXPECT_GT(second.peak, 1000000);
}

} // namespace
