// Built into the testing variant of the game only: the kind "TestClock",
// whose output "time" reads the game clock's time in seconds, so a page can
// follow time passing frame by frame.

#include "brisk/clock/clock.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/patch.h"
#include "vapor/registry.h"

#include <string>

namespace {

class TestClock : public vapor::Patch {
public:
    class Time : public vapor::Scalar::Time {
    public:
        explicit Time(const brisk::Clock* clock) : clock_(clock) {}
        std::string describe() const override { return "time"; }
        float value() const override { return clock_->time(); }

    private:
        const brisk::Clock* clock_;
    };

    static brisk::TypeID typeID;

    explicit TestClock(vapor::Environment* environment) : time_(environment->clock) { outputs.emplace("time", &time_); }
    ~TestClock() override { outputs.clear(); }

    brisk::TypeID type() const override { return typeID; }

private:
    Time time_;
};

brisk::TypeID TestClock::typeID;

const bool registered = [] {
    brisk::registered::Class<TestClock> c("test::TestClock", "Offers the game clock's time.", 1);
    brisk::registered::enter(c);
    return true;
}();

const vapor::RegisteredPatch<TestClock> clockKind("TestClock");

} // namespace
