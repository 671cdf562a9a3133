// The game's harmonograph shader as Mesa's software renderer compiles it, in
// a window on an X server of the test's own: the uniforms the patch hands
// over, and the capacity the patch reads back from the arrays' length.

#include "vapor/harmonograph.h"
#include "vapor/registry.h"

#include "environment_rig.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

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

} // namespace
