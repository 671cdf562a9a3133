// Built into the testing variant of the game only: the kind "TestFrames",
// whose output counts its updates, so a page can change a value after a
// number of frames.

#include "brisk/reflect/register.h"
#include "vapor/patch.h"
#include "vapor/registry.h"

#include <string>

namespace {

class Count : public vapor::Scalar {
public:
    std::string describe() const override { return "TestFrames"; }
    float value() const override { return static_cast<float>(updates); }
    float bottom() const override { return 0; }
    float span() const override { return 1; }
    int32_t updates = 0;
};

class TestFrames : public vapor::Patch {
public:
    static brisk::TypeID typeID;

    explicit TestFrames(vapor::Environment*) { outputs.emplace("default", &count_); }
    brisk::TypeID type() const override { return typeID; }
    void update() override { ++count_.updates; }

private:
    Count count_;
};

brisk::TypeID TestFrames::typeID;

const bool registered = [] {
    brisk::registered::Class<TestFrames> c("test::TestFrames", "Counts its updates.", 1);
    brisk::registered::enter(c);
    return true;
}();

const vapor::RegisteredPatch<TestFrames> framesKind("TestFrames");

} // namespace
