// The kind "Ripples" on the headless environment, with a shader program
// whose uniform table the test makes: ripples made and named by pages,
// their ports read into the slots the shader receives, and the square they
// are drawn on.

#include "brisk/graphics/shader.h"
#include "brisk/reflect/examine.h"
#include "vapor/ripples.h"

#include "fixtures.h"
#include "kind_rig.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using brisk::Ref;
using brisk::Shape;
using vapor::Rippler;
using vapor_test::KindTest;
using vapor_test::Stored;

namespace {

using Vec4 = std::array<float, 4>;

// The four uniform arrays, in the order program() declares each slot's elements and the tests walk
// them.
const char* const kArrays[] = {"cent", "axis", "rgba", "ripp"};

// A program as the renderer would report one: `slots` elements of each of
// the four arrays, element i of each one after another, behind a colour
// and a float of its own.
Ref<brisk::Shader::Program> program(int32_t slots) {
    // Each entry gets its position in the list as index and location. In program(2) the order is
    // time, cent[0], axis[0], rgba[0], ripp[0], cent[1] and so on, so cent[1] has index 5.
    // program(0) holds only time and has no array element at all.
    brisk::ShaderSource source;
    const auto add = [&source](int32_t type, const std::string& name) {
        const auto index = static_cast<int32_t>(source.uniforms.size());
        source.uniforms.push_back({type, index, index, name});
    };
    add(brisk::Shader_Float, "time");
    for (int32_t i = 0; i < slots; ++i) {
        for (const char* array : kArrays)
            add(brisk::Shader_Vec4, std::string(array) + "[" + std::to_string(i) + "]");
    }
    return Ref<brisk::Shader::Program>(new brisk::Shader::Program(source));
}

class Ripples : public KindTest {
protected:
    // The ten-slot program is cached under the path the kind reads before any Rippler is made, so
    // a default capacity of 10 is expected. WithoutTheArraysEveryColouredRippleIsSurplus replaces
    // it before calling make.
    void SetUp() override {
        KindTest::SetUp();
        useProgram(program(10));
    }

    void useProgram(const Ref<brisk::Shader::Program>& made) {
        environment->shaderCache["vapor/shaders/ripple"] = made;
    }

    // Downcasts the patch made for the kind "Ripples", so tests can reach Rippler's own members.
    Ref<Rippler> make() const { return Ref<Rippler>(dynamic_cast<Rippler*>(KindTest::make("Ripples").get())); }

    // Looks up the element's parameter index in the shader's program and reads four floats from
    // it; slot must be below capacity for the element to exist.
    static Vec4 uploaded(Rippler& ripples, const char* array, uint32_t slot) {
        const int32_t index = ripples.shader->program()->uniform(array, static_cast<int32_t>(slot)).index;
        const float* f = ripples.shader->parameter(static_cast<uint32_t>(index)).floats();
        return {f[0], f[1], f[2], f[3]};
    }

    // Every array of every slot from `from` on holds zeros.
    static void expectCleared(Rippler& ripples, uint32_t from) {
        for (uint32_t slot = from; slot < ripples.capacity(); ++slot) {
            for (const char* array : kArrays)
                EXPECT_EQ(uploaded(ripples, array, slot), (Vec4{0, 0, 0, 0})) << array << "[" << slot << "]";
        }
    }

    // Sets every element to 7 before an update, so expectCleared afterwards proves the update
    // wrote the zeros rather than finding them already there.
    static void fill(Rippler& ripples) {
        for (uint32_t slot = 0; slot < ripples.capacity(); ++slot) {
            for (const char* array : kArrays) {
                const int32_t index = ripples.shader->program()->uniform(array, static_cast<int32_t>(slot)).index;
                ripples.shader->parameter(static_cast<uint32_t>(index)).set(7.0f, 7.0f, 7.0f, 7.0f);
            }
        }
    }

    // The names of the ripples, in the order they take slots.
    static std::vector<std::string> names(const Rippler& ripples) {
        std::vector<std::string> all;
        for (const auto& [name, ripple] : ripples.ripples)
            all.push_back(name);
        return all;
    }

    std::string warnings() const { return console->output.str(); }
};

TEST_F(Ripples, TheClassItsKindNameAndMembers) {
    const brisk::TypeID type = brisk::TypeID::fromName("vapor::Ripples");
    ASSERT_FALSE(type.isNull());
    EXPECT_EQ(type.description(), "A visual generator that sums sines of distance formulae.");
    EXPECT_EQ(type.version(), 1u);

    const Ref<Rippler> ripples = make();
    EXPECT_EQ(ripples->type(), type);
    const brisk::Examine examined(*ripples);
    std::vector<std::pair<std::string, std::string>> members;
    // Collects members in reflection order with their values as text, so both the order and the
    // defaults are checked.
    for (std::string name = examined.firstMember(); examined.moreMembers(); name = examined.nextMember())
        members.emplace_back(name, examined.member(name).toString());
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"depth", "0"}, {"r", "0.5"}, {"g", "0.5"}, {"b", "0.5"}, {"a", "1"}, {"blendMode", "0"}};
    EXPECT_EQ(members, expected);
    for (const auto& [name, value] : expected) {
        const brisk::Reflected::Member* member = type.member(name);
        EXPECT_EQ(member->description(), "") << name;
        EXPECT_TRUE(member->saved() && member->synced()) << name;
        EXPECT_EQ(member->initialVersion(), 1u) << name;
    }
    // A null source passed to create must end the process with the report that the type cannot be
    // deserialized.
    testing_support::expectFatal([type] { type.create(nullptr); }, "This type cannot be deserialized.");
}

// With no ripples, the square spans ±9, is grey from the defaults r = g = b = 0.5, and every slot
// filled with 7s is zeroed by the step.
TEST_F(Ripples, ByDefaultAGreySquareAtDepth0WithEverySlotCleared) {
    vapor::Page* page = load("Ripples : waves { }\n");
    ASSERT_TRUE(page);
    Rippler& ripples = child<Rippler>(*page, "waves");
    EXPECT_EQ(ripples.capacity(), 10u);
    fill(ripples);
    step();

    const auto drawn = views();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].first, 0);
    const brisk::View& view = drawn[0].second;
    EXPECT_EQ(view.get_position().t, brisk::Point(0, 0));
    EXPECT_EQ(view.get_position().r.vec, brisk::Point(1, 0));
    EXPECT_EQ(view.get_position().s.scale, 1);
    ASSERT_EQ(view.data->shapes.size(), 1u);
    const Shape& square = view.data->shapes[0];
    EXPECT_EQ(square.get_material().ambient, brisk::Color(0.5f, 0.5f, 0.5f, 1));
    EXPECT_EQ(square.get_material().blend, brisk::Mat_Regular);
    EXPECT_EQ(square.get_material().shader, ripples.shader);
    EXPECT_TRUE(square.renderCache()->temporary);
    EXPECT_EQ(square.get_tessellation(), Shape::TESS_FAN);
    ASSERT_EQ(square.size(), 1u);
    EXPECT_EQ(square[0].drawType, Shape::POLYGON);
    const std::vector<brisk::Point> corners = {{-9, -9}, {9, -9}, {9, 9}, {-9, 9}};
    EXPECT_EQ(square[0].vertices, corners);
    expectCleared(ripples, 0);
}

// "+new" makes "Anon #n", counting from 1, and "new." ports reach the newest anonymous ripple,
// even after "+bass" in between. Each ripple holds 14 inputs (its primary plus 13 ports), hence 3
// × 14, and axis.w carries the primary value: 1, 2 and 3 for the three slots.
TEST_F(Ripples, NewNumbersRipplesAndNewPortsReachTheLatest) {
    vapor::Page* page = load("Ripples : waves {\n"
                             "    Input {\n"
                             "        +new = 1;\n"
                             "        new.r = 0.25;\n"
                             "        +new = 2;\n"
                             "        new.r = 0.75;\n"
                             "        +bass = 3;\n"
                             "        new.g = 0.5;\n"
                             "        bass.b = 1;\n"
                             "    }\n"
                             "}\n");
    ASSERT_TRUE(page);
    EXPECT_EQ(warnings().find("Warning"), std::string::npos) << warnings();
    Rippler& ripples = child<Rippler>(*page, "waves");
    EXPECT_EQ(names(ripples), (std::vector<std::string>{"Anon #1", "Anon #2", "bass"}));
    EXPECT_EQ(ripples.newestName, "Anon #2");
    EXPECT_EQ(ripples.inputs.size(), 3u * 14);
    step();

    EXPECT_EQ(uploaded(ripples, "rgba", 0), (Vec4{0.25f, 0, 0, 0}));
    EXPECT_EQ(uploaded(ripples, "rgba", 1), (Vec4{0.75f, 0.5f, 0, 0}));
    EXPECT_EQ(uploaded(ripples, "rgba", 2), (Vec4{0, 0, 1, 0}));
    for (uint32_t slot = 0; slot < 3; ++slot)
        EXPECT_EQ(uploaded(ripples, "axis", slot)[3], static_cast<float>(slot + 1)) << "primary of slot " << slot;
    expectCleared(ripples, 3);
}

// Refused: "new.x" before any "+new", a dotted "+x.y", a second "+bass", the unknown names "newt"
// and "bass.colour". Two "+new" lines are both accepted.
TEST_F(Ripples, RefusedConnectionsAreWarnedAndMakeNothing) {
    vapor::Page* page = load("Ripples : waves {\n"
                             "    Input {\n"
                             "        new.x = 1;\n"
                             "        +x.y = 1;\n"
                             "        +new = 1;\n"
                             "        +new = 1;\n"
                             "        +bass = 1;\n"
                             "        +bass = 2;\n"
                             "        newt = 1;\n"
                             "        bass.colour = 1;\n"
                             "    }\n"
                             "}\n");
    ASSERT_TRUE(page);
    Rippler& ripples = child<Rippler>(*page, "waves");
    EXPECT_EQ(names(ripples), (std::vector<std::string>{"Anon #1", "Anon #2", "bass"}));
    for (const char* refused : {"connect to input new.x", "add new input x.y", "add new input bass",
                                "connect to input newt", "connect to input bass.colour"})
        EXPECT_NE(warnings().find(std::string("Warning: failed to ") + refused + " in patch waves"), std::string::npos)
            << refused << "\n"
            << warnings();
}

// The two refused "+new" calls, from a Plain and from a null Jack, use up #1 and #2, so the
// accepted one is "Anon #3".
TEST_F(Ripples, ARefusedNewStillUsesUpItsNumber) {
    const Ref<Rippler> ripples = make();
    vapor_test::Plain plain;
    EXPECT_FALSE(ripples->connectInput("new", plain, true));
    EXPECT_FALSE(ripples->connectInput("new", Ref<vapor::Jack>(), true));
    Stored one(1);
    EXPECT_TRUE(ripples->connectInput("new", one, true));
    EXPECT_EQ(names(*ripples), std::vector<std::string>{"Anon #3"});

    // A name already an input of the table, or holding a point, would share
    // an entry with another ripple's port.
    EXPECT_FALSE(ripples->connectInput("Anon #3.x", one, true));
    EXPECT_FALSE(ripples->connectInput("Anon #3", one, true));
    EXPECT_FALSE(ripples->connectInput("x.y", one, true));
    EXPECT_EQ(names(*ripples), std::vector<std::string>{"Anon #3"});
}

// Ports 1–13 land as ripp = (rate, phase, decay, 0), cent = (x, y, z, 0), axis = (vx, vy, vz,
// primary) and rgba = (r, g, b, a).
TEST_F(Ripples, EveryPortGoesToItsPlaceAndUnconnectedOnesReadTheirDefaults) {
    const Ref<Rippler> ripples = make();
    Stored primary(0.5f);
    ASSERT_TRUE(ripples->connectInput("new", primary, true));
    const char* const ports[] = {"rate", "phase", "decay", "x", "y", "z", "vx", "vy", "vz", "r", "g", "b", "a"};
    std::vector<std::unique_ptr<Stored>> values;
    for (size_t i = 0; i < std::size(ports); ++i) {
        values.push_back(std::make_unique<Stored>(static_cast<float>(i + 1)));
        ASSERT_TRUE(ripples->connectInput(std::string("new.") + ports[i], *values.back(), false)) << ports[i];
    }
    ripples->update();
    EXPECT_EQ(uploaded(*ripples, "ripp", 0), (Vec4{1, 2, 3, 0}));
    EXPECT_EQ(uploaded(*ripples, "cent", 0), (Vec4{4, 5, 6, 0}));
    EXPECT_EQ(uploaded(*ripples, "axis", 0), (Vec4{7, 8, 9, 0.5f}));
    EXPECT_EQ(uploaded(*ripples, "rgba", 0), (Vec4{10, 11, 12, 13}));

    // Sources gone: rate reads 1, everything else 0, and the ports stay.
    values.clear();
    Stored red(1);
    ASSERT_TRUE(ripples->connectInput("Anon #1.r", red, false));
    ripples->update();
    EXPECT_EQ(uploaded(*ripples, "ripp", 0), (Vec4{1, 0, 0, 0}));
    EXPECT_EQ(uploaded(*ripples, "cent", 0), (Vec4{0, 0, 0, 0}));
    EXPECT_EQ(uploaded(*ripples, "axis", 0), (Vec4{0, 0, 0, 0.5f}));
    EXPECT_EQ(uploaded(*ripples, "rgba", 0), (Vec4{1, 0, 0, 0}));
    EXPECT_EQ(ripples->inputs.size(), 14u);
}

// "a" has no colour port and takes no slot, so b (g = 1) takes slot 0 and c (a = NaN) slot 1, and
// slots from 2 on are cleared.
TEST_F(Ripples, ARippleWithoutColourTakesNoSlot) {
    const Ref<Rippler> ripples = make();
    Stored one(1);
    Stored nan(NAN);
    ASSERT_TRUE(ripples->connectInput("a", one, true));
    ASSERT_TRUE(ripples->connectInput("b", one, true));
    ASSERT_TRUE(ripples->connectInput("c", one, true));
    ASSERT_TRUE(ripples->connectInput("b.g", one, false));
    ASSERT_TRUE(ripples->connectInput("c.a", nan, false));
    fill(*ripples);
    ripples->update();
    EXPECT_EQ(uploaded(*ripples, "rgba", 0), (Vec4{0, 1, 0, 0}));
    EXPECT_TRUE(std::isnan(uploaded(*ripples, "rgba", 1)[3])) << "a NaN counts as a colour";
    expectCleared(*ripples, 2);
}

// Connecting "bass" again without the plus replaces the primary's source, so axis.w reads 2 rather
// than 1.
TEST_F(Ripples, OwnInputReconnectedWithoutThePlusFeedsPrimary) {
    const Ref<Rippler> ripples = make();
    Stored first(1);
    Stored second(2);
    Stored red(1);
    ASSERT_TRUE(ripples->connectInput("bass", first, true));
    ASSERT_TRUE(ripples->connectInput("bass.r", red, false));
    ASSERT_TRUE(ripples->connectInput("bass", second, false));
    ripples->update();
    EXPECT_EQ(uploaded(*ripples, "axis", 0)[3], 2);
}

// Once a's primary producer is destroyed, the update removes a together with its 14 inputs, and b
// moves down to slot 0.
TEST_F(Ripples, ARippleWhoseProducerIsGoneLeavesWithItsInputsAndItsSlot) {
    const Ref<Rippler> ripples = make();
    auto first = std::make_unique<Stored>(1);
    Stored second(2);
    Stored red(1);
    ASSERT_TRUE(ripples->connectInput("a", *first, true));
    ASSERT_TRUE(ripples->connectInput("b", second, true));
    ASSERT_TRUE(ripples->connectInput("a.r", red, false));
    ASSERT_TRUE(ripples->connectInput("b.r", red, false));
    ripples->update();
    EXPECT_EQ(uploaded(*ripples, "axis", 0)[3], 1);
    EXPECT_EQ(uploaded(*ripples, "axis", 1)[3], 2);

    first.reset();
    ripples->update();
    EXPECT_EQ(names(*ripples), std::vector<std::string>{"b"});
    EXPECT_EQ(ripples->inputs.size(), 14u);
    EXPECT_EQ(ripples->inputs.count("a.r"), 0u);
    EXPECT_EQ(uploaded(*ripples, "axis", 0)[3], 2);
    expectCleared(*ripples, 1);
}

// An unbound Jack is refused as a replacement for a ripple's own input, so the ripple keeps its
// existing source.
TEST_F(Ripples, ALetGoOfOwnInputIsRefusedSoTheRippleKeepsIt) {
    const Ref<Rippler> ripples = make();
    Stored one(1);
    ASSERT_TRUE(ripples->connectInput("a", one, true));
    const Ref<vapor::Jack> unbound(new vapor::Jack());
    EXPECT_FALSE(ripples->connectInput("a", unbound, false));
    ripples->update();
    EXPECT_EQ(names(*ripples), std::vector<std::string>{"a"});
}

class RippleSurplus : public Ripples {
protected:
    // Eleven coloured ripples on ten slots, the game clock at that time.
    void expectBlink(float seconds, float expected) {
        while (clock->time() < seconds)
            clock->update();
        ripples->update();
        EXPECT_EQ(ripples->r, expected) << clock->time();
        EXPECT_EQ(ripples->g, expected) << clock->time();
        EXPECT_EQ(ripples->b, expected) << clock->time();
        EXPECT_EQ(ripples->a, 1) << clock->time();
        EXPECT_EQ(ripples->shape.get_material().ambient, brisk::Color(expected, expected, expected, 1));
    }

    Ref<Rippler> ripples;
    Stored one{1};
};

// The alpha of 0.5 must be overridden to 1 while blinking; the colour reads 1 at 0 s, 0 at 0.3 s
// and 1 again at 0.55 s.
TEST_F(RippleSurplus, TheSquareBlinksWhileMoreRipplesHaveColourThanSlots) {
    ripples = make();
    ripples->a = 0.5f;
    for (int i = 0; i < 11; ++i) {
        ASSERT_TRUE(ripples->connectInput("new", one, true));
        ASSERT_TRUE(ripples->connectInput("new.b", one, false));
    }
    expectBlink(0, 1);
    expectBlink(0.3f, 0);
    expectBlink(0.55f, 1);
    // "Anon #9" sorts after "Anon #11": it is the one left out.
    EXPECT_EQ(names(*ripples).back(), "Anon #9");
    // The ten slots hold the first ten ripples in name order, each uploaded as blue only.
    for (uint32_t slot = 0; slot < 10; ++slot)
        EXPECT_EQ(uploaded(*ripples, "rgba", slot), (Vec4{0, 0, 1, 0})) << slot;
}

TEST_F(RippleSurplus, WithoutTheArraysEveryColouredRippleIsSurplus) {
    // Both an empty program and a null one leave no slot, so a ripple counts as surplus as soon as
    // it has any colour.
    for (const Ref<brisk::Shader::Program>& none : {program(0), Ref<brisk::Shader::Program>()}) {
        environment->shaderCache.clear();
        useProgram(none);
        ripples = make();
        EXPECT_EQ(ripples->capacity(), 0u);
        ASSERT_TRUE(ripples->connectInput("new", one, true));
        ripples->update();
        EXPECT_EQ(ripples->r, 0.5f) << "no colour, no blink";
        ASSERT_TRUE(ripples->connectInput("new.a", one, false));
        ripples->update();
        // The expected value follows the clock's half-second interval at the time of the update,
        // and the clock is advanced before the next program is tried.
        const float on = clock->interval(0.5f) ? 1.0f : 0.0f;
        EXPECT_EQ(ripples->r, on);
        EXPECT_EQ(ripples->a, 1);
        clock->update();
    }
}

} // namespace
