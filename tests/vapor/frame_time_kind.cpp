// Built into the testing variant of the game only: the kind "TestFrameTime",
// which measures the real time between its updates, one per frame. Run with
// a frame rate the game cannot reach ("fps 1000"), the clock never sleeps,
// so that time is the frame's work. After `skip` frames it gathers `frames`
// of them and prints their mean and worst in milliseconds, once.

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/patch.h"
#include "vapor/registry.h"

#include <algorithm>
#include <chrono>
#include <iostream>
#include <vector>

namespace {

class TestFrameTime : public vapor::Patch {
public:
    static brisk::TypeID typeID;

    explicit TestFrameTime(vapor::Environment*) {}
    brisk::TypeID type() const override { return typeID; }

    void update() override {
        const auto now = std::chrono::steady_clock::now();
        if (static_cast<float>(seen_++) > skip && taken_.size() < static_cast<size_t>(frames)) {
            taken_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
            if (taken_.size() == static_cast<size_t>(frames))
                report();
        }
        last_ = now;
    }

    float skip = 60;
    float frames = 300;

private:
    void report() const {
        double sum = 0;
        for (const double ms : taken_)
            sum += ms;
        std::cout << "TestFrameTime: " << taken_.size() << " frames, mean " << sum / static_cast<double>(taken_.size())
                  << " ms, worst " << *std::max_element(taken_.begin(), taken_.end()) << " ms" << std::endl;
    }

    int seen_ = 0;
    std::chrono::steady_clock::time_point last_;
    std::vector<double> taken_;
};

brisk::TypeID TestFrameTime::typeID;

const bool registered = [] {
    brisk::registered::Class<TestFrameTime> c("vapor::TestFrameTime", "Measures the frames of a test run.", 1,
                                              &brisk::registered::Class<TestFrameTime>::cannotCreate);
    c.addMember(brisk::registered::member(&TestFrameTime::skip, "skip", ""))
        .addMember(brisk::registered::member(&TestFrameTime::frames, "frames", ""));
    brisk::registered::enter(c);
    return true;
}();

const vapor::RegisteredPatch<TestFrameTime> kind("TestFrameTime");

} // namespace
