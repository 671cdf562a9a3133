// The game's ripple shader compiled and linked by Mesa in a window of the
// test's own X server, the capacity the kind "Ripples" reads back from it
// (every element of the four arrays the shader declares), and the pictures
// it draws over the area its rings reach against those of the whole square.

#include "brisk/graphics/image.h"
#include "brisk/graphics/shader.h"
#include "imp-sdl/gl_target.h"
#include "vapor/ripples.h"

#include "kind_rig.h"
#include "support/scratch.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

class RippleShader : public vapor_test::KindTest {
protected:
    void SetUp() override {
        testing_support::ScratchTest::SetUp();
        screen = std::make_unique<testing_support::Xvfb>();
        screen->useHere();
        std::filesystem::create_directory_symlink(BRISK_RESOURCE_DIR, "resource");
        std::filesystem::create_directory_symlink(std::string(BRISK_SOURCE_DIR) + "/vapor", "vapor");
        buildEnvironment(false);
    }

    void TearDown() override {
        KindTest::TearDown();
        screen.reset();
    }

    // The scene drawn into a square image, read back as 0xAABBGGRR.
    std::vector<uint32_t> picture(uint32_t size) {
        brisk::Image image(size, size);
        graphics->renderTo(image, environment->sceneView);
        const brisk::GL_Target* target = brisk::GL_Texture::targetOf(brisk::GL_Texture::of(image));
        std::vector<uint32_t> pixels(size_t{size} * size);
        glBindFramebuffer(GL_READ_FRAMEBUFFER, target->framebuffer);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, static_cast<GLsizei>(size), static_cast<GLsizei>(size), GL_RGBA, GL_UNSIGNED_BYTE,
                     pixels.data());
        return pixels;
    }

    std::unique_ptr<testing_support::Xvfb> screen;
};

// The largest difference of one colour channel between two pixels.
int difference(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 24; shift += 8)
        largest =
            std::max(largest, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return largest;
}

// The length the vertex stage declares for that array; -1 when it does not.
int declared(const std::string& source, const std::string& array) {
    std::smatch found;
    if (!std::regex_search(source, found, std::regex("uniform vec4 " + array + "\\[([0-9]+)\\];")))
        return -1;
    return std::stoi(found[1]);
}

TEST_F(RippleShader, MesaBuildsItAndTheKindGetsASlotPerDeclaredElement) {
    const std::string vertex = testing_support::readFile("vapor/shaders/ripple.vert");
    const int length = declared(vertex, "cent");
    ASSERT_GT(length, 0) << vertex;
    for (const char* array : {"axis", "rgba", "ripp"})
        EXPECT_EQ(declared(vertex, array), length) << array;

    const brisk::Ref<brisk::Shader::Program> program = environment->shader("vapor/shaders/ripple");
    ASSERT_TRUE(program);
    EXPECT_NE(program->data(), nullptr);
    for (const char* array : {"cent", "axis", "rgba", "ripp"}) {
        EXPECT_EQ(program->uniform(array, length - 1).type, brisk::Shader_Vec4) << array;
        EXPECT_GE(program->uniform(array, length - 1).location, 0) << array;
        EXPECT_EQ(program->uniform(array, length).type, brisk::Shader_None) << array;
    }

    const brisk::Ref<vapor::Patch> made = make("Ripples");
    EXPECT_EQ(dynamic_cast<vapor::Rippler&>(*made).capacity(), static_cast<uint32_t>(length));
}

// Ripples added to, and taken from, a background: one tight and bright, one
// wide, lifted off the plane and skewed along an axis, one faint; and one
// bright ripple alone, drawn in the octagon around the circle it reaches.
// Every pixel of the cut square's picture within a colour step of the
// whole square's, and the rings plainly there.
TEST_F(RippleShader, TheSquareCutToTheRingsReachDrawsTheWholeSquaresPicture) {
    const std::string three = "+tight = 0.8; tight.x = -0.3; tight.y = 0.1; tight.r = 1; tight.g = 0.5;\n"
                              "tight.b = 0.2; tight.a = 1; tight.rate = 40; tight.phase = 1; tight.decay = 4.5;\n"
                              "+wide = 1.5; wide.x = 0.6; wide.y = -0.4; wide.z = 0.1; wide.vx = 0.3;\n"
                              "wide.r = 0.3; wide.g = 1; wide.b = 0.6; wide.a = 0.7; wide.rate = 25;\n"
                              "wide.decay = 2;\n"
                              "+faint = 0.01; faint.x = 0.2; faint.r = 0.2; faint.a = 0.1; faint.rate = 9;\n"
                              "faint.decay = 0.5;\n";
    const std::string tone = "+tone = 4; tone.r = 0.2; tone.g = 0.9; tone.b = 1; tone.a = 1; tone.rate = 40;\n"
                             "tone.decay = 5; tone.phase = 2;\n";
    for (const std::string& inputs : {three, tone}) {
        for (const char* blendMode : {"1", "2"}) {
            SCOPED_TRACE(std::string("blendMode ") + blendMode + "\n" + inputs);
            vapor::Page* page = load(std::string("Background : sky { r = 0.5; g = 0.45; b = 0.4; }\n"
                                                 "Ripples : rings { r = 0; g = 0; b = 0; blendMode = ") +
                                     blendMode + "; Input {\n" + inputs + "} }\n");
            ASSERT_TRUE(page);
            auto& rings = child<vapor::Rippler>(*page, "rings");

            step();
            const vapor::Rippler::Box cut = rings.drawn;
            const std::vector<brisk::Point> corners = rings.shape[0].vertices;
            EXPECT_EQ(corners.size(), inputs == tone ? 8u : 4u);
            // Every side of the octagon keeps out of the circle the box bounds.
            const brisk::Point centre((cut.x0 + cut.x1) / 2, (cut.y0 + cut.y1) / 2);
            const float radius = (cut.x1 - cut.x0) / 2;
            for (size_t i = 0; inputs == tone && i < corners.size(); ++i) {
                const brisk::Point a = corners[i];
                const brisk::Point b = corners[(i + 1) % corners.size()];
                const float outward = ((b.y - a.y) * (a.x - centre.x) - (b.x - a.x) * (a.y - centre.y)) /
                                      std::hypot(b.x - a.x, b.y - a.y);
                EXPECT_GE(outward, radius * 0.99999f) << i;
            }
            const std::vector<uint32_t> bounded = picture(128);
            rings.bounded = false;
            step();
            EXPECT_EQ(rings.drawn, vapor::Rippler::kSquare);
            EXPECT_EQ(rings.shape[0].vertices.size(), 4u);
            const std::vector<uint32_t> whole = picture(128);

            EXPECT_LT(cut.x1 - cut.x0, 4.0f);
            EXPECT_LT(cut.y1 - cut.y0, 4.0f);
            int largest = 0;
            int changed = 0;
            const uint32_t background = whole.front();
            for (size_t i = 0; i < whole.size(); ++i) {
                largest = std::max(largest, difference(bounded[i], whole[i]));
                changed += difference(whole[i], background) > 8;
            }
            EXPECT_LE(largest, 1);
            EXPECT_GT(changed, 500);
            environment->pages.clear();
        }
    }
}

// Pages of no, one, two and three coloured ripples, on a colour of their
// own or added to the background: each drawn with the program built for
// the slots it uses, which knows no slot beyond them, and each picture
// within a colour step of that of the program of every slot.
TEST_F(RippleShader, TheProgramBuiltForTheSlotsInUseDrawsTheWholeProgramsPicture) {
    const std::vector<std::string> ripples = {
        "+tight = 0.8; tight.x = -0.3; tight.y = 0.1; tight.r = 1; tight.g = 0.5; tight.b = 0.2; tight.a = 1;\n"
        "tight.rate = 40; tight.phase = 1; tight.decay = 4.5;\n",
        "+wide = 1.5; wide.x = 0.6; wide.y = -0.4; wide.z = 0.1; wide.vx = 0.3; wide.r = 0.3; wide.g = 1;\n"
        "wide.b = 0.6; wide.a = 0.7; wide.rate = 25; wide.decay = 2;\n",
        "+faint = 0.4; faint.x = 0.2; faint.r = 0.2; faint.a = 1; faint.rate = 9; faint.decay = 0.5;\n"};
    for (const char* material : {"r = 0.2; g = 0.1; b = 0.3; blendMode = 0;", "r = 0; g = 0; b = 0; blendMode = 1;"}) {
        for (uint32_t used = 0; used <= ripples.size(); ++used) {
            SCOPED_TRACE(std::string(material) + " " + std::to_string(used) + " ripples");
            std::string inputs;
            for (uint32_t i = 0; i < used; ++i)
                inputs += ripples[i];
            if (!inputs.empty())
                inputs = " Input {\n" + inputs + "}";
            vapor::Page* page = load(std::string("Background : sky { r = 0.5; g = 0.45; b = 0.4; }\n"
                                                 "Ripples : rings { ") +
                                     material + inputs + " }\n");
            ASSERT_TRUE(page);
            auto& rings = child<vapor::Rippler>(*page, "rings");
            rings.bounded = false;

            step();
            const brisk::Ref<brisk::Shader> built = rings.shape.get_material().shader;
            ASSERT_TRUE(built);
            EXPECT_NE(built, rings.shader);
            const auto& program = *built->program();
            for (const char* array : {"cent", "axis", "rgba", "ripp"}) {
                if (used > 0) {
                    EXPECT_EQ(program.uniform(array, static_cast<int32_t>(used) - 1).type, brisk::Shader_Vec4) << array;
                }
                EXPECT_EQ(program.uniform(array, static_cast<int32_t>(used)).type, brisk::Shader_None) << array;
            }
            const std::vector<uint32_t> drawn = picture(128);

            rings.specialised = false;
            step();
            EXPECT_EQ(rings.shape.get_material().shader, rings.shader);
            const std::vector<uint32_t> whole = picture(128);

            int largest = 0;
            int changed = 0;
            for (size_t i = 0; i < whole.size(); ++i) {
                largest = std::max(largest, difference(drawn[i], whole[i]));
                changed += difference(whole[i], whole.front()) > 8;
            }
            // The compiler may round a sum of fewer terms otherwise.
            EXPECT_LE(largest, 1);
            if (used > 0) {
                EXPECT_GT(changed, 500);
            }
            environment->pages.clear();
        }
    }
}

// The ripples' terms computed with GLSL's own sine and exponential, every
// slot summed, the picture the game's program is held to.
const char* const kExactFragment = R"(#version 120
uniform vec4 color;
uniform vec4 cent[4];
uniform vec4 axis[4];
uniform vec4 rgba[4];
uniform vec4 ripp[4];
varying vec2 place;
void main() {
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 4; ++i) {
        vec3 offset = vec3(place, 0.0) - cent[i].xyz;
        float r = length(offset);
        float d = r + dot(offset, axis[i].xyz);
        float rings = 0.5 + 0.5 * sin(ripp[i].x * d - ripp[i].y);
        float fade = ripp[i].z * r;
        sum += rgba[i].rgb * (rgba[i].a * axis[i].w * rings * exp(-fade * fade));
    }
    gl_FragColor = vec4(color.rgb + sum, color.a);
}
)";

// A tone's ripple early and after 100 s of a held tone (a phase of 600),
// and three ripples of every kind, added to a background and drawn on a
// colour of their own: the game's pictures within a colour step of those
// of the exact terms, and the rings plainly there.
TEST_F(RippleShader, ItsPictureIsThatOfTheExactSineAndExponential) {
    const std::string tone = "+tone = 0.8; tone.x = 0.1; tone.y = -0.35; tone.r = 0.2; tone.g = 0.9; tone.b = 1;\n"
                             "tone.a = 1; tone.rate = 40; tone.decay = 4.5; tone.phase = ";
    const std::vector<std::string> pages = {
        tone + "0.3;\n", tone + "600.2;\n",
        "+tight = 0.8; tight.x = -0.3; tight.y = 0.1; tight.r = 1; tight.g = 0.5; tight.b = 0.2; tight.a = 1;\n"
        "tight.rate = 40; tight.phase = 1; tight.decay = 4.5;\n"
        "+wide = 1.5; wide.x = 0.6; wide.y = -0.4; wide.z = 0.1; wide.vx = 0.3; wide.vy = -0.2; wide.r = 0.3;\n"
        "wide.g = 1; wide.b = 0.6; wide.a = 0.7; wide.rate = 25; wide.phase = -3; wide.decay = 2;\n"
        "+faint = 0.4; faint.x = 0.2; faint.r = 0.2; faint.a = 1; faint.rate = 9; faint.decay = 0.5;\n"};
    const std::string vertex = testing_support::readFile("vapor/shaders/ripple.vert");
    const brisk::Ref<brisk::Shader::Program> exact = graphics->compileShader(vertex, kExactFragment);
    ASSERT_TRUE(exact->data());

    for (const std::string& inputs : pages) {
        for (const char* material :
             {"r = 0; g = 0; b = 0; blendMode = 1;", "r = 0.1; g = 0.2; b = 0.1; blendMode = 0;"}) {
            SCOPED_TRACE(std::string(material) + "\n" + inputs);
            const std::string text = std::string("Background : sky { r = 0.3; g = 0.25; b = 0.2; }\n"
                                                 "Ripples : rings { ") +
                                     material + " Input {\n" + inputs + "} }\n";
            std::vector<uint32_t> pictures[2];
            for (const bool game : {true, false}) {
                if (!game)
                    environment->shaderCache["vapor/shaders/ripple"] = exact;
                vapor::Page* page = load(text);
                ASSERT_TRUE(page);
                auto& rings = child<vapor::Rippler>(*page, "rings");
                rings.specialised = game;
                step();
                pictures[game] = picture(128);
                environment->pages.clear();
                environment->shaderCache.erase("vapor/shaders/ripple");
            }

            int largest = 0;
            int changed = 0;
            const std::vector<uint32_t>& game = pictures[1];
            const std::vector<uint32_t>& reference = pictures[0];
            for (size_t i = 0; i < game.size(); ++i) {
                largest = std::max(largest, difference(game[i], reference[i]));
                changed += difference(reference[i], reference.front()) > 8;
            }
            EXPECT_LE(largest, 1);
            EXPECT_GT(changed, 500);
        }
    }
}

} // namespace
