// Built into the testing variant of the game only: the kind "TestFrameTime",
// which measures the real time between its updates, one per frame. Run with
// a frame rate the game cannot reach ("fps 1000"), the clock never sleeps,
// so that time is the frame's work. Beside it, the main thread's processor
// time, which other programs on a busy machine do not stretch (with
// LP_NUM_THREADS=0 llvmpipe renders on the main thread too). After `skip`
// frames it gathers `frames` of them and prints the means and the worsts in
// milliseconds, once.

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/patch.h"
#include "vapor/registry.h"

#include <algorithm>
#include <chrono>
#include <ctime>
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
        const double cpu = threadMilliseconds();
        if (static_cast<float>(seen_++) > skip && taken_.size() < static_cast<size_t>(frames)) {
            taken_.push_back(std::chrono::duration<double, std::milli>(now - last_).count());
            worked_.push_back(cpu - lastCpu_);
            if (taken_.size() == static_cast<size_t>(frames))
                report();
        }
        last_ = now;
        lastCpu_ = cpu;
    }

    float skip = 60;
    float frames = 300;

private:
    static double threadMilliseconds() {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
    }

    static double mean(const std::vector<double>& ms) {
        double sum = 0;
        for (const double m : ms)
            sum += m;
        return sum / static_cast<double>(ms.size());
    }

    void report() const {
        std::cout << "TestFrameTime: " << taken_.size() << " frames, mean " << mean(taken_) << " ms, worst "
                  << *std::max_element(taken_.begin(), taken_.end()) << " ms; main thread mean " << mean(worked_)
                  << " ms, worst " << *std::max_element(worked_.begin(), worked_.end()) << " ms" << std::endl;
    }

    int seen_ = 0;
    std::chrono::steady_clock::time_point last_;
    double lastCpu_ = 0;
    std::vector<double> taken_;
    std::vector<double> worked_;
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
