// The harmonograph in the environment with the dummy renderer: the program
// it is handed has a uniform table the test builds, so the values uploaded
// to each slot read back; its line and view read from the scene, and its
// text mesh exports from the working directory.

#include "brisk/core/numbers.h"
#include "brisk/reflect/examine.h"
#include "brisk/reflect/reflect.h"
#include "vapor/harmonograph.h"

#include "kind_rig.h"
#include "support/fatal.h"
#include "support/fresh_process.h"
#include "support/heap_count.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using brisk::Point;
using brisk::Shape;
using vapor::Harmonogram;
using vapor_test::KindTest;

namespace {

// Key in the environment's shader cache that slotsOf overwrites, so a harmonograph made afterwards
// receives the table built by program() instead of the dummy renderer's.
const char* const kProgram = "vapor/shaders/harmonograph";

// A number the test sets; its jack reads as gone once it is destroyed.
class Number : public vapor::Scalar {
public:
    // value() returns v as it stands, so a test changes what a connected input reads by assigning
    // v between frames, as numberAt(2).v = 0.125f does.
    explicit Number(float v) : v(v) {}
    std::string describe() const override { return "Number"; }
    float value() const override { return v; }
    float bottom() const override { return 0; }
    float span() const override { return 1; }
    float v;
};

// A program whose table holds the four floats (perspective as the type
// given) and that many elements of each array.
brisk::Ref<brisk::Shader::Program> program(int32_t elements, int32_t perspectiveType = brisk::Shader_Float) {
    // The table is built uniform by uniform in a fixed order, and the names must match what the
    // patch looks up.
    brisk::ShaderSource source;
    const auto add = [&source](int32_t type, const std::string& name) {
        // Each uniform takes its position in the list for both index fields: perspective is 0, the
        // three floats are 1 to 3, and element i's axis, rgba and harm are 4+3i, 5+3i and 6+3i, so
        // program(2) holds ten uniforms.
        const auto at = static_cast<int32_t>(source.uniforms.size());
        source.uniforms.push_back({type, at, at, name});
    };
    // Perspective comes first with a caller-chosen type so that AFloatUniformOfAnotherTypeIsFatal
    // can hand it a Shader_Vec4 where a float is read.
    add(perspectiveType, "perspective");
    for (const char* name : {"spatialDecay", "colorDecay", "centerZ"})
        add(brisk::Shader_Float, name);
    // With zero elements only the four floats exist; array names are spelled "axis[0]" and so on,
    // the same way element() spells them.
    for (int32_t i = 0; i < elements; ++i) {
        for (const char* name : {"axis", "rgba", "harm"})
            add(brisk::Shader_Vec4, std::string(name) + "[" + std::to_string(i) + "]");
    }
    return new brisk::Shader::Program(source);
}

using Vec4 = std::array<float, 4>;

class Harmonograph : public KindTest {
protected:
    // The next harmonograph made gets a program of that many slots.
    void slotsOf(int32_t elements, int32_t perspectiveType = brisk::Shader_Float) {
        // Replaces any program an earlier call installed.
        environment->shaderCache[kProgram] = program(elements, perspectiveType);
    }

    Harmonogram& make() {
        // patch_ keeps the patch alive for the returned reference; a second make() in the same
        // test replaces it, so only the newest reference is used. The dynamic_cast to a reference
        // throws std::bad_cast if the kind is not a Harmonogram.
        patch_ = KindTest::make("Harmonograph");
        return dynamic_cast<Harmonogram&>(*patch_);
    }

    // A number kept by the test, its jack handed out.
    brisk::Ref<vapor::Jack> number(float v) {
        // Numbers are indexed by creation order across the whole test, counting the three that
        // each harmonic() call makes, so the indices passed to numberAt and drop follow that
        // count.
        numbers_.push_back(std::make_unique<Number>(v));
        return numbers_.back()->jack();
    }

    Number& numberAt(size_t i) { return *numbers_.at(i); }

    // Resets the pointer but keeps its entry, so later indices do not shift; destroying the Number
    // is what makes its jack read as gone to the patch.
    void drop(size_t i) { numbers_.at(i).reset(); }

    // A harmonic under that name with that frequency, colour and direction.
    void harmonic(Harmonogram& h, const std::string& name, float frequency, float colour, float x) {
        // Only the frequency connects with true, which creates or names the harmonic; colour and
        // direction attach to it with false. An ASSERT here returns only from this helper, which
        // is why callers in loops wrap it in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(h.connectInput(name, number(frequency), true));
        ASSERT_TRUE(h.connectInput(name + ".r", number(colour), false));
        ASSERT_TRUE(h.connectInput(name + ".x", number(x), false));
    }

    static Vec4 uploaded(Harmonogram& h, const std::string& uniform) {
        // Reads four floats, so the named uniform must be one of the vec4 arrays.
        const float* f = h.shader->parameter(uniform).floats();
        return {f[0], f[1], f[2], f[3]};
    }

    static float uploadedFloat(Harmonogram& h, const std::string& uniform) {
        return h.shader->parameter(uniform).floats()[0];
    }

    static std::string element(const char* array, int i) { return std::string(array) + "[" + std::to_string(i) + "]"; }

    // Clears the previous frame and updates the patch alone.
    void frame(Harmonogram& h) {
        // Clearing the graphics first means views() afterwards lists only what this update added.
        graphics->update();
        h.update();
    }

    // The names of the exports in the working directory.
    static std::vector<std::string> exports() {
        // Lists entries ending in .obj, directories included, sorted so that comparisons do not
        // depend on the directory iterator's order.
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator("."))
            if (entry.path().extension() == ".obj")
                names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // The only file one export of the patch writes.
    std::string exportOnce(Harmonogram& h) {
        // Earlier exports are removed so the one new file can be told apart; objExport is reset so
        // later frames write nothing more. If no file appears, an empty string is returned after
        // the failed expectation.
        for (const std::string& name : exports())
            std::filesystem::remove(name);
        h.objExport = 1;
        frame(h);
        h.objExport = 0;
        const std::vector<std::string> written = exports();
        EXPECT_EQ(written.size(), 1u);
        return written.empty() ? std::string() : get(written[0]);
    }

private:
    brisk::Ref<vapor::Patch> patch_;
    std::vector<std::unique_ptr<Number>> numbers_;
};

TEST_F(Harmonograph, DefaultsDrawAThousandVerticesWithEverySlotCleared) {
    // Every slot is first set to 9 so the checks below show that one update clears each of them to
    // zero.
    slotsOf(10);
    Harmonogram& h = make();
    ASSERT_EQ(h.slots.size(), 10u);
    for (int i = 0; i < 10; ++i) {
        for (const char* array : {"axis", "rgba", "harm"})
            h.shader->parameter(element(array, i)).set(9.0f, 9.0f, 9.0f, 9.0f);
    }

    EXPECT_EQ(h.length, brisk::TWO_PI);
    // The default step is TWO_PI / 999.999 taken in double and then rounded to float, about
    // 0.0062832; length over step is then about 999.999, which rounds to 1000 vertices.
    EXPECT_EQ(h.step, static_cast<float>(static_cast<double>(brisk::TWO_PI) / 999.999));
    EXPECT_NEAR(h.step, 0.0062832, 1e-7);
    EXPECT_EQ(h.drawOrder, 1);
    EXPECT_EQ(h.scale, 1);
    EXPECT_EQ(h.a, 1);
    frame(h);

    // The single view sits at depth 0 with an identity transform and shares the patch's shapes.
    const auto drawn = views();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, 0);
    const brisk::View& view = drawn[0].second;
    EXPECT_EQ(view.get_position().t, Point(0, 0));
    EXPECT_EQ(view.get_position().r.vec, Point(1, 0));
    EXPECT_EQ(view.get_position().s.scale, 1);
    EXPECT_EQ(view.data->shapes, h.shapes);

    EXPECT_EQ(h.shape.get_material().ambient, brisk::Color(1, 1, 1, 1));
    EXPECT_EQ(h.shape.get_material().shader, h.shader);
    // The line lives in a temporary strip tessellation with one piece.
    EXPECT_TRUE(h.shape.renderCache()->temporary);
    EXPECT_EQ(h.shape.get_tessellation(), Shape::TESS_STRIP);
    ASSERT_EQ(h.shape.size(), 1u);
    const Shape::Piece& line = h.shape[0];
    EXPECT_EQ(line.drawType, Shape::LINE);
    ASSERT_EQ(line.size(), 1000u);
    // The line's vertices carry only the parameter along x, i times step with y 0; the 999th lands
    // at about 6.2769, just short of length.
    for (uint32_t i = 0; i < 1000; ++i)
        EXPECT_EQ(line[i], Point(static_cast<float>(i) * h.step, 0)) << i;
    EXPECT_NEAR(line[999].x, 6.2769, 1e-4);

    EXPECT_NEAR(uploadedFloat(h, "perspective"), 0.714, 1e-3);
    EXPECT_EQ(uploadedFloat(h, "spatialDecay"), 1);
    EXPECT_EQ(uploadedFloat(h, "colorDecay"), 1);
    EXPECT_EQ(uploadedFloat(h, "centerZ"), 0);
    // With no harmonics connected, every slot's axis, rgba and harm reads back as zeros.
    for (int i = 0; i < 10; ++i) {
        for (const char* array : {"axis", "rgba", "harm"})
            EXPECT_EQ(uploaded(h, element(array, i)), (Vec4{0, 0, 0, 0})) << element(array, i);
    }
}

TEST_F(Harmonograph, TheKindIsItsReflectedClassWithItsMembersInOrder) {
    const brisk::TypeID type = brisk::TypeID::fromName("vapor::Harmonogram");
    ASSERT_FALSE(type.isNull());
    EXPECT_EQ(type.description(), "Creates a dazzling graphic from simple interacting harmonics.");
    EXPECT_EQ(type.version(), 1u);
    Harmonogram& h = make();
    EXPECT_EQ(h.type(), type);
    EXPECT_EQ(h.priority(), -1);

    // Expected reflected members, in declaration order, with their defaults; the 1e-5 tolerance
    // covers the text form of step and length.
    const std::pair<const char*, double> members[] = {
        {"step", 0.0062832},
        {"length", 6.2831853},
        {"rate", 1},
        {"spatialDecay", 1},
        {"colorDecay", 1},
        {"x", 0},
        {"y", 0},
        {"z", 0},
        {"ori", 0},
        {"scale", 1},
        {"objExport", 0},
        {"depth", 0},
        {"r", 1},
        {"g", 1},
        {"b", 1},
        {"a", 1},
        {"blendMode", 0},
        {"drawOrder", 1},
    };
    const brisk::Examine examined(h);
    size_t i = 0;
    // i counts members as they are walked; the ASSERT_LT stops a member beyond the table from
    // indexing past it, and the final check catches a shorter list.
    for (std::string name = examined.firstMember(); examined.moreMembers(); name = examined.nextMember(), ++i) {
        ASSERT_LT(i, std::size(members)) << name;
        EXPECT_EQ(name, members[i].first);
        EXPECT_NEAR(std::stod(examined.member(name).toString()), members[i].second, 1e-5) << name;
        const brisk::Reflected::Member* member = type.member(name);
        ASSERT_TRUE(member) << name;
        EXPECT_EQ(member->description(), "") << name;
        EXPECT_TRUE(member->saved() && member->synced()) << name;
        EXPECT_EQ(member->initialVersion(), 1u) << name;
    }
    EXPECT_EQ(i, std::size(members));
    // Creating the type from nothing must end the process with that message.
    testing_support::expectFatal([type] { type.create(nullptr); }, "This type cannot be deserialized.");
}

TEST_F(Harmonograph, TheVertexCountIsLengthOverStepRoundedAndCapped) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        float length, step;
        uint32_t vertices;
    };
    // Vertex count is length / step rounded to nearest: 1 / 0.3 = 3.33 gives 3, 0.5 gives 1, 0.4
    // gives 0. A zero, negative or NaN step, a negative length and an infinite length all give 0;
    // a finite ratio past 1 << 20 (1048576) is capped there.
    const Case cases[] = {
        {1, 0.3f, 3}, {brisk::TWO_PI, 0, 0}, {-1, 0.1f, 0}, {1, nan, 0},         {inf, 1, 0},         {3, 1, 3},
        {0.4f, 1, 0}, {0.5f, 1, 1},          {-0.4f, 1, 0}, {1, 1e-9f, 1 << 20}, {1e30f, 1, 1 << 20},
    };
    Harmonogram& h = make();
    for (const Case& c : cases) {
        h.length = c.length;
        h.step = c.step;
        frame(h);
        // The piece is checked as well, so the line is rebuilt each frame to the new count.
        EXPECT_EQ(h.vertexCount(), c.vertices) << c.length << " / " << c.step;
        EXPECT_EQ(h.shape[0].size(), c.vertices) << c.length << " / " << c.step;
    }
}

TEST_F(Harmonograph, DrawOrderZeroRunsTheLineBackward) {
    Harmonogram& h = make();
    h.drawOrder = 0;
    frame(h);
    const Shape::Piece& line = h.shape[0];
    ASSERT_EQ(line.size(), 1000u);
    // Running backward, vertex i sits at (1000 - (i+1)) times step: line[0] is at 999 times step
    // and the last at 0, the forward points in reverse order.
    const float end = 1000.0f * h.step;
    for (uint32_t i = 0; i < 1000; ++i)
        EXPECT_EQ(line[i].x, end - static_cast<float>(i + 1) * h.step) << i;
    EXPECT_NEAR(line[0].x, 999 * h.step, 1e-5);
    EXPECT_NEAR(line[999].x, 0, 1e-5);
}

TEST_F(Harmonograph, NewNumbersHarmonicsAndNewDotReachesTheLatest) {
    Harmonogram& h = make();
    // A port of "new" is refused before any new harmonic exists, as are a jack with no Scalar
    // behind it and a null jack; none of the three counts as a new harmonic.
    EXPECT_FALSE(h.connectInput("new.x", number(1), false)) << "before any new harmonic";
    EXPECT_FALSE(h.connectInput("new", new vapor::Jack(), true)) << "a jack without a Scalar";
    EXPECT_FALSE(h.connectInput("new", nullptr, true));
    EXPECT_EQ(h.newCount, 0u);

    ASSERT_TRUE(h.connectInput("new", number(1), true));
    ASSERT_TRUE(h.connectInput("new", number(2), true));
    // Each "new" frequency makes the next D# name, here D#1 and then D#2; a harmonic connected
    // under its own name leaves newestName alone, so "new.x" still reaches D#2.
    EXPECT_EQ(h.newestName, "D#2");
    ASSERT_TRUE(h.connectInput("bass", number(3), true));
    EXPECT_EQ(h.newestName, "D#2") << "a named harmonic leaves new as it was";
    ASSERT_TRUE(h.connectInput("new.x", number(0.5f), false));
    ASSERT_TRUE(h.connectInput("D#1.phase", number(0.25f), false));
    ASSERT_TRUE(h.connectInput("bass.decay", number(0.9f), false));

    ASSERT_EQ(h.harmonics.size(), 3u);
    EXPECT_FALSE(h.harmonics.at("D#1").x.source);
    EXPECT_TRUE(h.harmonics.at("D#2").x.source);
    EXPECT_TRUE(h.harmonics.at("D#1").phase.source);
    EXPECT_TRUE(h.harmonics.at("bass").decay.source);

    // Refused: a harmonic name connected with false, unknown or wrongly cased ports, a harmonic
    // that does not exist, and an empty or missing harmonic name. The ten ports below are the ones
    // accepted.
    for (const char* refused : {"D#1", "D#1.freq", "D#1.X", "D#1.frequency", "D#3.x", "treble.x", ".x", "x"})
        EXPECT_FALSE(h.connectInput(refused, number(1), false)) << refused;
    for (const char* port : {"x", "y", "z", "r", "g", "b", "a", "phase", "width", "decay"})
        EXPECT_TRUE(h.connectInput(std::string("D#1.") + port, number(1), false)) << port;
}

TEST_F(Harmonograph, HarmonicsUploadInNameOrderAndDropWhenTheirFrequencyGoes) {
    slotsOf(10);
    Harmonogram& h = make();
    // "a" is connected second but uploads to slot 0 because slots follow name order.
    harmonic(h, "b", 2, 0.5f, 0.25f); // numbers 0, 1, 2
    harmonic(h, "a", 1, 1, 1);        // numbers 3, 4, 5
    ASSERT_TRUE(h.connectInput("a.phase", number(0.75f), false));
    ASSERT_TRUE(h.connectInput("a.width", number(3), false));
    ASSERT_TRUE(h.connectInput("a.a", number(0.5f), false));
    ASSERT_TRUE(h.connectInput("a.y", number(-2), false));
    frame(h);
    // harm holds frequency, phase, a third component that reads 1 with nothing connected, and
    // width; rgba holds r, g, b, a with unconnected channels 0; axis holds x, y, z, then 0.
    EXPECT_EQ(uploaded(h, "harm[0]"), (Vec4{1, 0.75f, 1, 3}));
    EXPECT_EQ(uploaded(h, "rgba[0]"), (Vec4{1, 0, 0, 0.5f}));
    EXPECT_EQ(uploaded(h, "axis[0]"), (Vec4{1, -2, 0, 0}));
    EXPECT_EQ(uploaded(h, "harm[1]"), (Vec4{2, 0, 1, 0}));
    EXPECT_EQ(uploaded(h, "rgba[1]"), (Vec4{0.5f, 0, 0, 0}));
    EXPECT_EQ(uploaded(h, "axis[1]"), (Vec4{0.25f, 0, 0, 0}));

    // Number 2 is b's x, so the next upload shows the new value; number 3 is a's frequency, whose
    // loss removes harmonic a, moving b to slot 0 and zeroing slot 1.
    numberAt(2).v = 0.125f;
    drop(3);
    frame(h);
    EXPECT_EQ(h.harmonics.count("a"), 0u);
    EXPECT_EQ(uploaded(h, "harm[0]"), (Vec4{2, 0, 1, 0}));
    EXPECT_EQ(uploaded(h, "axis[0]"), (Vec4{0.125f, 0, 0, 0}));
    for (const char* array : {"axis", "rgba", "harm"})
        EXPECT_EQ(uploaded(h, element(array, 1)), (Vec4{0, 0, 0, 0})) << array;
}

TEST_F(Harmonograph, AnInputWhoseProducerGoesKeepsItsLastValueUntilConnectedAgain) {
    slotsOf(4);
    Harmonogram& h = make();
    harmonic(h, "D", 1, 1, 0.5f);
    frame(h);
    // Number 2 is D's x; losing it clears the source but keeps 0.5 until "D.x" is connected again.
    drop(2);
    frame(h);
    EXPECT_FALSE(h.harmonics.at("D").x.source);
    EXPECT_EQ(h.harmonics.at("D").x.value, 0.5f);
    EXPECT_EQ(uploaded(h, "axis[0]"), (Vec4{0.5f, 0, 0, 0}));
    ASSERT_TRUE(h.connectInput("D.x", number(0.75f), false));
    frame(h);
    EXPECT_EQ(uploaded(h, "axis[0]"), (Vec4{0.75f, 0, 0, 0}));
}

TEST_F(Harmonograph, AnInvisibleHarmonicTakesNoSlot) {
    slotsOf(3);
    Harmonogram& h = make();
    // "a" has a frequency but no colour, so it takes no slot; b fills slot 0, and r staying 1
    // shows no blink.
    ASSERT_TRUE(h.connectInput("a", number(5), true));
    harmonic(h, "b", 7, 1, 1);
    frame(h);
    EXPECT_EQ(uploaded(h, "harm[0]"), (Vec4{7, 0, 1, 0}));
    EXPECT_EQ(uploaded(h, "harm[1]"), (Vec4{0, 0, 0, 0}));
    EXPECT_EQ(h.r, 1);
}

// D#1 to D#11 in name order: D#1, D#10, D#11, D#2, ..., D#9; ten slots.
TEST_F(Harmonograph, TheSurplusHarmonicIsD9AndTheFigureBlinks) {
    slotsOf(10);
    Harmonogram& h = make();
    // Eleven harmonics named through "new" become D#1 to D#11 and sort as strings; with ten slots,
    // D#9 is left over.
    for (int i = 1; i <= 11; ++i)
        ASSERT_NO_FATAL_FAILURE(harmonic(h, "new", static_cast<float>(i), 1, 1));
    h.g = 0.5f;
    h.a = 0.25f;

    bool on = false;
    bool off = false;
    for (int frames = 0; frames < 40; ++frames) {
        clock->update();
        frame(h);
        // With a harmonic left over, r, g and b follow the clock's half-second interval,
        // overriding the 0.5 set on g, while a is forced to 1; forty frames let the clock show
        // both states.
        const float blink = clock->interval(0.5f) ? 1.0f : 0.0f;
        on = on || blink == 1;
        off = off || blink == 0;
        EXPECT_EQ(h.r, blink) << frames;
        EXPECT_EQ(h.g, blink) << frames;
        EXPECT_EQ(h.b, blink) << frames;
        EXPECT_EQ(h.a, 1) << frames;
        EXPECT_EQ(h.shape.get_material().ambient, brisk::Color(blink, blink, blink, 1));
    }
    EXPECT_TRUE(on && off) << "the clock spent time on both sides of the blink";

    // Frequencies equal the D# numbers, so this order confirms the string sort.
    const float order[] = {1, 10, 11, 2, 3, 4, 5, 6, 7, 8};
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(uploaded(h, element("harm", k))[0], order[k]) << k;
}

TEST_F(Harmonograph, WithoutTheArraysEveryHarmonicIsSurplus) {
    Harmonogram& h = make();
    EXPECT_TRUE(h.slots.empty()) << "the dummy renderer's program has no uniforms";
    frame(h);
    EXPECT_EQ(h.r, 1) << "no harmonic, no blink";
    h.g = 0.5f;
    harmonic(h, "new", 1, 1, 1);
    frame(h);
    // Even with no slots, a surplus harmonic makes the figure blink, and it is still drawn.
    const float blink = clock->interval(0.5f) ? 1.0f : 0.0f;
    EXPECT_EQ(h.g, blink);
    EXPECT_EQ(views().size(), 1u);
}

TEST_F(Harmonograph, BelowAlphaFiveThousandthsNothingIsDrawnOrExported) {
    Harmonogram& h = make();
    h.objExport = 1;
    // Below an alpha of 0.005, neither a view nor an export is produced even with objExport set;
    // at exactly 0.005 the figure is drawn.
    h.a = 0.004f;
    frame(h);
    EXPECT_TRUE(views().empty());
    EXPECT_TRUE(exports().empty());
    h.a = 0.005f;
    h.objExport = 0;
    frame(h);
    EXPECT_EQ(views().size(), 1u);
    EXPECT_EQ(h.shape.get_material().ambient.a, 0.005f);
}

TEST_F(Harmonograph, ColoursClampForDrawingAndTheViewTakesTheTransform) {
    Harmonogram& h = make();
    h.r = 2;
    h.b = -1;
    h.blendMode = 1;
    h.x = 0.5f;
    h.y = -0.25f;
    h.ori = 1;
    h.scale = 3;
    h.depth = 4;
    h.z = 7;
    // Colours clamp only in the material (r 2 becomes 1, b -1 becomes 0) while the member keeps 2;
    // blendMode 1 selects additive blending, depth 4 becomes the view's depth, and z goes to the
    // shader rather than the view.
    frame(h);
    const auto drawn = views();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, 4);
    const brisk::Transform& place = drawn[0].second.get_position();
    EXPECT_EQ(place.t, Point(0.5f, -0.25f));
    EXPECT_EQ(place.r.vec, brisk::Angle(1.0f).vec);
    EXPECT_EQ(place.s.scale, 3);
    EXPECT_NE(drawn[0].second.get_z(), 7) << "z is the shader's alone";
    EXPECT_EQ(h.shape.get_material().ambient, brisk::Color(1, 1, 0, 1));
    EXPECT_EQ(h.shape.get_material().blend, brisk::Mat_Add);
    EXPECT_EQ(h.r, 2);
}

TEST_F(Harmonograph, AFloatUniformOfAnotherTypeIsFatal) {
    slotsOf(2, brisk::Shader_Vec4);
    Harmonogram& h = make();
    // A perspective uniform stored as a vec4 ends the process on the first update.
    testing_support::expectFatal([&h] { h.update(); }, "Shader: parameter is not a float!");
}

// Without a slot the harmonic is never refreshed: it exports with its
// initial values, x 0 among them.
TEST_F(Harmonograph, OneHarmonicExportsItsSineAlongX) {
    // Both one and zero slots are run; with zero slots the harmonic's x keeps its initial 0.
    for (const int32_t slots : {1, 0}) {
        slotsOf(slots);
        Harmonogram& h = make();
        ASSERT_TRUE(h.connectInput("new", number(1), true));
        ASSERT_TRUE(h.connectInput("new.x", number(1), false));
        // Length 3 and step 1 give three vertices, sampled at t = 1, 2, 3, so x reads sin 1 =
        // 0.84147, sin 2 = 0.90930 and sin 3 = 0.14112; each "l" joins consecutive vertices using
        // 1-based indices.
        h.length = 3;
        h.step = 1;
        EXPECT_EQ(exportOnce(h), slots == 0 ? "# Veloria exported harmonograph\n"
                                              "o Harmonograph\n"
                                              "v 0.00000 0.00000 0.00000\n"
                                              "v 0.00000 0.00000 0.00000\n"
                                              "v 0.00000 0.00000 0.00000\n"
                                              "l 1 2\n"
                                              "l 2 3\n"
                                            : "# Veloria exported harmonograph\n"
                                              "o Harmonograph\n"
                                              "v 0.84147 0.00000 0.00000\n"
                                              "v 0.90930 0.00000 0.00000\n"
                                              "v 0.14112 0.00000 0.00000\n"
                                              "l 1 2\n"
                                              "l 2 3\n");
    }
}

TEST_F(Harmonograph, ExportsSumEveryHarmonicWithTheirDecays) {
    slotsOf(2);
    Harmonogram& h = make();
    // Length 1 and step 0.5 give two vertices at t = 0.5 and t = 1, both zero while no harmonic is
    // connected.
    h.length = 1;
    h.step = 0.5f;
    h.spatialDecay = 0.5f;
    EXPECT_EQ(exportOnce(h), "# Veloria exported harmonograph\no Harmonograph\n"
                             "v 0.00000 0.00000 0.00000\n"
                             "v 0.00000 0.00000 0.00000\n"
                             "l 1 2\n");

    // D#1 has no colour; it counts all the same, and before a.
    harmonic(h, "a", 2, 1, 1);
    ASSERT_TRUE(h.connectInput("new", number(3), true));
    ASSERT_TRUE(h.connectInput("new.y", number(2), false));
    ASSERT_TRUE(h.connectInput("new.z", number(-1), false));
    ASSERT_TRUE(h.connectInput("new.decay", number(0.25f), false));
    ASSERT_TRUE(h.connectInput("new.phase", number(0.5f), false));
    frame(h);
    const std::string mesh = exportOnce(h);
    std::string expected = "# Veloria exported harmonograph\no Harmonograph\n";
    // The expected position is rebuilt from the same terms: the spatial decay to the power t
    // scales every harmonic; a contributes sin(2t) along x; D#1 contributes sin(3t + 0.5) times
    // its decay to the power t along y (times 2) and z (times -1). At t = 0.5, x is sin 1 times
    // 0.7071, about 0.59501.
    float t = 0;
    for (int j = 1; j <= 2; ++j) {
        t = t + 0.5f;
        const float s = powf(0.5f, t);
        const float a = sinf(2 * t) * 1.0f * s;
        const float d = sinf(3 * t + 0.5f) * powf(0.25f, t) * s;
        char line[100];
        std::snprintf(line, sizeof line, "v %.5f %.5f %.5f\n", a, 2 * d, -d);
        expected += line;
    }
    EXPECT_EQ(mesh, expected + "l 1 2\n");

    h.length = 1;
    h.step = 1;
    // One vertex gives two header lines and one "v" line with no "l" lines, hence three newlines;
    // a zero step gives the header alone.
    const std::string one = exportOnce(h);
    EXPECT_EQ(std::count(one.begin(), one.end(), '\n'), 3) << one;
    h.step = 0;
    EXPECT_EQ(exportOnce(h), "# Veloria exported harmonograph\no Harmonograph\n");
}

// The generator starts with the program, so only a fresh process sees the
// first names. Held set (NaN counts as set), every frame exports; a name
// that cannot be written is given up, and the next frame writes under the
// next name.
TEST_F(Harmonograph, ExportsAreNamedByTheirOwnGeneratorFromTheProgramsStart) {
    // A fresh process is needed because the name generator starts with the program. Sorting
    // compares strings, which is why "harmonograph41.obj" lands between 18467 and 6334.
    testing_support::expectInFreshProcess([this] {
        Harmonogram& h = make();
        h.length = 2;
        h.step = 1;
        h.objExport = 1;
        for (int i = 0; i < 3; ++i)
            frame(h);
        EXPECT_EQ(exports(),
                  (std::vector<std::string>{"harmonograph18467.obj", "harmonograph41.obj", "harmonograph6334.obj"}));

        // The generator's next values are 26500, 19169 and 15724.
        for (const std::string& name : exports())
            std::filesystem::remove(name);
        // A directory under the second upcoming name blocks that write; the frame gives it up, and
        // the next frame writes under the following name. A NaN objExport still counts as set.
        std::filesystem::create_directory("harmonograph19169.obj");
        h.objExport = std::numeric_limits<float>::quiet_NaN();
        for (int i = 0; i < 3; ++i)
            frame(h);
        EXPECT_EQ(exports(), (std::vector<std::string>{"harmonograph15724.obj", "harmonograph19169.obj",
                                                       "harmonograph26500.obj"}));
        EXPECT_TRUE(std::filesystem::is_directory("harmonograph19169.obj"));
        // With no harmonics, length 2 and step 1 give two zero vertices.
        for (const char* name : {"harmonograph26500.obj", "harmonograph15724.obj"})
            EXPECT_EQ(get(name), "# Veloria exported harmonograph\no Harmonograph\n"
                                 "v 0.00000 0.00000 0.00000\nv 0.00000 0.00000 0.00000\nl 1 2\n")
                << name;
    });
}

TEST_F(Harmonograph, AWarmUpdateAllocatesNothingAndDrawsInItsPlaceAmongTheFramesViews) {
    slotsOf(16);
    Harmonogram& h = make();
    for (int i = 0; i < 16; ++i)
        ASSERT_NO_FATAL_FAILURE(harmonic(h, "new", static_cast<float>(i + 1), 1, 1));
    // Two frames first, so that anything created on first use already exists before allocations
    // are counted.
    frame(h);
    frame(h);

    for (int i = 0; i < 3; ++i) {
        // graphics->update() runs outside the counted span, so only the patch's own update is
        // measured.
        graphics->update();
        const uint64_t before = testing_support::heapAllocations();
        h.update();
        EXPECT_EQ(testing_support::heapAllocations() - before, 0u) << "frame " << i;
    }

    // Its view held across frames still comes after a view made earlier in
    // the frame at its depth, as one made in its update would.
    graphics->update();
    // Views made just before and just after the update at the same depth bracket it; the
    // multimap's equal_range keeps insertion order, so the held view must sit between them.
    const brisk::View earlier = environment->view(h.depth);
    h.update();
    const brisk::View later = environment->view(h.depth);
    const auto [first, last] = environment->sceneView.data->children.equal_range(h.depth);
    std::vector<brisk::View> atDepth;
    for (auto it = first; it != last; ++it)
        atDepth.push_back(it->second);
    ASSERT_EQ(atDepth.size(), 3u);
    EXPECT_TRUE(atDepth[0] == earlier);
    EXPECT_TRUE(atDepth[1].data->shapes.data) << "the harmonograph's view, holding its line";
    EXPECT_TRUE(atDepth[2] == later);
}

} // namespace
