#pragma once
// The clock module: a fixed time step. Game time advances by exactly one
// frame period per frame; the clock then waits for the frame's due time in
// real time, so a slow machine slows the game down instead of skipping
// frames. It also keeps the benchmark stack, counts frames per second and
// drives the profiler's per-frame analysis. Main thread only.

#include "brisk/core/module.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

namespace brisk {

// The platform's real-time source, made by the platform layer.
class ClockImp {
public:
    virtual ~ClockImp() = default;

    // Real seconds on a monotonic scale.
    virtual float now() = 0;
    // Returns once now() reaches t; at once when it already has.
    virtual void sleepUntil(float t) = 0;

    // Starts the platform timer; deleting the result stops it.
    static ClockImp* create(Clock* clock);
};

class Clock : public Module {
public:
    explicit Clock(const ModuleSet& modules);
    // Takes ownership of imp; tests hand in a back-end whose time they drive.
    Clock(const ModuleSet& modules, std::unique_ptr<ClockImp> imp);
    ~Clock() override;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    // The frame step: called by the frame loop outside every profiler zone.
    void update() override;
    // fps <n> and framerate <n>.
    void handle(Command& command) override;

    uint32_t get_framerate() const;
    // From the next frame step on. A rate of 0 is ignored: it would make the
    // period infinite and hang the frame loop.
    void set_framerate(uint32_t n);
    uint32_t get_FPS() const { return fps_; }
    float get_time() const { return time_; }
    float time() const { return time_; }
    float get_delta() const { return delta_; }
    float get_realTime() const;
    uint64_t get_frames() const { return frames_; }
    // The part of this frame's budget used so far; 1.0 is exactly on time.
    float get_frameTaken() const;
    bool overBudget() const;

    void sleep(float seconds);

    // The first half of every p seconds of game time.
    bool interval(float p) const;
    // The first `on` seconds of every on + off seconds of game time.
    bool interval(float on, float off) const;

    // Nested real-time stopwatches; all must be stopped before the frame step.
    void benchStart();
    float benchStop();
    void clearBench();

    // The monitor lines of the last frame step, exactly as the console's
    // monitor received them.
    const std::string& monitorLines() const { return monitorLines_; }

private:
    std::unique_ptr<ClockImp> imp_;
    // Real-time stamps of the open benchmarks, newest at the back.
    std::deque<float> benchStack_;
    uint64_t frames_ = 0;
    float frameStart_;
    float period_ = 0.025f;
    float time_ = 0.0f;
    float delta_ = 0.025f;
    float due_;
    // Smoothed percentage of the frame period used by work.
    float load_ = 0.0f;
    // Frames begun in the current whole second of real time.
    uint32_t frameCount_ = 0;
    // Frames counted in the last completed second.
    uint32_t fps_ = 0;
    std::string monitorLines_;
};

} // namespace brisk
