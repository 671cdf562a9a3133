// Built into the testing variant of the game only: the kind "TestSeconds",
// whose output is the real time in seconds since the patch was made, so a
// page under test can do something once a second.

#include "brisk/clock/clock.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/patch.h"
#include "vapor/registry.h"

namespace {

class TestSeconds : public vapor::Patch {
public:
    static brisk::TypeID typeID;

    class Out : public vapor::Scalar::Time {
    public:
        std::string describe() const override { return "seconds"; }
        float value() const override { return seconds; }
        float seconds = 0;
    };

    explicit TestSeconds(vapor::Environment* environment)
        : environment_(environment), start_(environment->clock->get_realTime()) {
        outputs.emplace("default", &out_);
    }
    brisk::TypeID type() const override { return typeID; }
    void update() override { out_.seconds = environment_->clock->get_realTime() - start_; }

private:
    vapor::Environment* environment_;
    float start_;
    Out out_;
};

brisk::TypeID TestSeconds::typeID;

const bool registered = [] {
    brisk::registered::Class<TestSeconds> c("test::TestSeconds", "Real seconds since it was made.", 1);
    brisk::registered::enter(c);
    return true;
}();

const vapor::RegisteredPatch<TestSeconds> secondsKind("TestSeconds");

} // namespace
