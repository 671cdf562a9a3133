// The game's ripple shader compiled and linked by Mesa in a window of the
// test's own X server, and the capacity the kind "Ripples" reads back from
// it: every element of the four arrays the shader declares.

#include "brisk/graphics/shader.h"
#include "vapor/ripples.h"

#include "kind_rig.h"
#include "support/scratch.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>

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

    std::unique_ptr<testing_support::Xvfb> screen;
};

// The length the fragment stage declares for that array; -1 when it does not.
int declared(const std::string& source, const std::string& array) {
    std::smatch found;
    if (!std::regex_search(source, found, std::regex("uniform vec4 " + array + "\\[([0-9]+)\\];")))
        return -1;
    return std::stoi(found[1]);
}

TEST_F(RippleShader, MesaBuildsItAndTheKindGetsASlotPerDeclaredElement) {
    const std::string fragment = testing_support::readFile("vapor/shaders/ripple.frag");
    const int length = declared(fragment, "cent");
    ASSERT_GT(length, 0) << fragment;
    for (const char* array : {"axis", "rgba", "ripp"})
        EXPECT_EQ(declared(fragment, array), length) << array;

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

} // namespace
