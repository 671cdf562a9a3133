// The game's harmonograph shader as Mesa's software renderer compiles it, in
// a window on an X server of the test's own: the uniforms the patch hands
// over, the capacity the patch reads back from the arrays' length, and the
// pictures of the program built for the slots in use against those of the
// program of every slot.

#include "brisk/graphics/image.h"
#include "imp-sdl/gl_target.h"
#include "vapor/harmonograph.h"
#include "vapor/registry.h"

#include "environment_rig.h"
#include "kind_rig.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

class HarmonographUnderMesa : public vapor_test::EnvironmentRig {
protected:
    void SetUp() override {
        EnvironmentRig::SetUp();
        screen_ = std::make_unique<testing_support::Xvfb>();
        screen_->useHere();
        std::filesystem::create_directory_symlink(BRISK_RESOURCE_DIR, "resource");
        std::filesystem::create_directory_symlink(VAPOR_DATA_DIR, "vapor");
        buildEnvironment(false);
    }

    void TearDown() override {
        EnvironmentRig::TearDown();
        screen_.reset();
    }

private:
    std::unique_ptr<testing_support::Xvfb> screen_;
};

TEST_F(HarmonographUnderMesa, TheShaderBuildsAndThePatchTakesEverySlotItsArraysDeclare) {
    const brisk::Ref<brisk::Shader::Program> program = environment->shader("vapor/shaders/harmonograph");
    ASSERT_TRUE(program);
    ASSERT_GT(program->uniformCount(), 0u) << "the program failed to build";
    for (const char* name : {"perspective", "spatialDecay", "colorDecay", "centerZ"})
        EXPECT_EQ(program->uniform(name).type, brisk::Shader_Float) << name;
    for (const char* name : {"axis", "rgba", "harm"}) {
        EXPECT_EQ(program->uniform(name, 15).type, brisk::Shader_Vec4) << name;
        EXPECT_EQ(program->uniform(name, 16).type, brisk::Shader_None) << name;
    }

    const brisk::Ref<vapor::Patch> patch = vapor::PatchRegistry::table().at("Harmonograph")->create(environment.get());
    const auto& harmonograph = dynamic_cast<vapor::Harmonogram&>(*patch);
    EXPECT_EQ(harmonograph.slots.size(), 16u);
}

class HarmonographPictures : public vapor_test::KindTest {
protected:
    void SetUp() override {
        testing_support::ScratchTest::SetUp();
        screen_ = std::make_unique<testing_support::Xvfb>();
        screen_->useHere();
        std::filesystem::create_directory_symlink(BRISK_RESOURCE_DIR, "resource");
        std::filesystem::create_directory_symlink(VAPOR_DATA_DIR, "vapor");
        buildEnvironment(false);
    }

    void TearDown() override {
        KindTest::TearDown();
        screen_.reset();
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

private:
    std::unique_ptr<testing_support::Xvfb> screen_;
};

// The largest difference of one colour channel between two pixels.
int difference(uint32_t a, uint32_t b) {
    int largest = 0;
    for (int shift = 0; shift < 24; shift += 8)
        largest =
            std::max(largest, std::abs(static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF)));
    return largest;
}

// Figures of no, one, two and three harmonics, one of them unseen (it takes
// no slot), swinging in all three directions with their own decays,
// colours, widths and phases, seen in perspective and fading along the
// line: each drawn with the program built for the slots it uses, which
// knows no slot beyond them, and each picture within a colour step of that
// of the program of every slot.
TEST_F(HarmonographPictures, TheProgramBuiltForTheSlotsInUseDrawsTheWholeProgramsPicture) {
    const std::vector<std::string> harmonics = {
        "+new = 1; new.x = 1; new.z = 0.3; new.r = 1; new.g = 0.4; new.b = 0.2; new.a = 1; new.decay = 0.9;\n",
        "+unseen = 5; unseen.decay = 0.5;\n",
        "+new = 2.5; new.y = 0.8; new.phase = 0.7; new.r = 0.2; new.g = 1; new.b = 0.5; new.a = 0.8;\n"
        "new.width = 2; new.decay = 0.95;\n",
        "+new = 0.5; new.x = 0.3; new.y = -0.4; new.z = 0.5; new.g = 0.6; new.b = 1; new.a = 1;\n"};
    for (uint32_t count = 0; count <= harmonics.size(); ++count) {
        std::string inputs;
        for (uint32_t i = 0; i < count; ++i)
            inputs += harmonics[i];
        const uint32_t used = count - (count >= 2);
        SCOPED_TRACE(std::to_string(used) + " slots in use\n" + inputs);
        if (!inputs.empty())
            inputs = " Input {\n" + inputs + "}";
        vapor::Page* page = load("Background : sky { r = 0.1; g = 0.1; b = 0.2; }\n"
                                 "Harmonograph : figure { scale = 0.6; z = 0.2; spatialDecay = 0.97;\n"
                                 "colorDecay = 0.9; length = 25; step = 0.02; r = 1; g = 0.9; b = 0.8;" +
                                 inputs + " }\n");
        ASSERT_TRUE(page);
        auto& figure = child<vapor::Harmonogram>(*page, "figure");

        step();
        const brisk::Ref<brisk::Shader> built = figure.shape.get_material().shader;
        ASSERT_TRUE(built);
        EXPECT_NE(built, figure.shader);
        const brisk::Shader::Program& program = *built->program();
        for (const char* array : {"axis", "rgba", "harm"}) {
            if (used > 0) {
                EXPECT_EQ(program.uniform(array, static_cast<int32_t>(used) - 1).type, brisk::Shader_Vec4) << array;
            }
            EXPECT_EQ(program.uniform(array, static_cast<int32_t>(used)).type, brisk::Shader_None) << array;
        }
        const std::vector<uint32_t> drawn = picture(128);

        figure.specialised = false;
        step();
        EXPECT_EQ(figure.shape.get_material().shader, figure.shader);
        const std::vector<uint32_t> whole = picture(128);

        int largest = 0;
        int changed = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            largest = std::max(largest, difference(drawn[i], whole[i]));
            changed += difference(whole[i], whole.front()) > 8;
        }
        EXPECT_LE(largest, 1);
        // Without a harmonic the line is a point.
        if (used > 0) {
            EXPECT_GT(changed, 100);
        }
        environment->pages.clear();
    }
}

} // namespace
