/*
 * Runs the fixed-step frame clock over a ClockImp that supplies real time and sleeping. Once per
 * frame, update smooths the load figure, publishes the monitor lines and advances game time by one
 * delta. It then lets the profiler analyze the frame, sleeps until the due time, and counts frames
 * per real second. The fps and framerate commands and set_framerate change period and delta
 * together. The benchmark stack must be empty at every update.
 */
#include "brisk/clock/clock.h"

#include "brisk/console/console.h"
#include "brisk/core/errors.h"
#include "brisk/core/profiler.h"

#include <algorithm>
#include <cmath>
#include <sstream>

namespace brisk {

namespace {

const char* const fpsUsage = "Parameter-list should be <FPS:int>";

int64_t wholeSeconds(float t) {
    return static_cast<int64_t>(t);
}

} // namespace

// Delegates, so the imp created for this clock is owned before the other constructor reads
// frameStart_ and due_ from it.
Clock::Clock(const ModuleSet& modules) : Clock(modules, std::unique_ptr<ClockImp>(ClockImp::create(this))) {}

Clock::Clock(const ModuleSet& modules, std::unique_ptr<ClockImp> imp) : Module(modules), imp_(std::move(imp)) {
    frameStart_ = imp_->now();
    due_ = frameStart_;
}

Clock::~Clock() = default;

void Clock::update() {
    if (!benchStack_.empty())
        BRISK_FATAL("Benchmark stack not empty!");

    const float used = imp_->now() - frameStart_;
    // Exponential smoothing. A steady fraction f of the period settles where L = 3f + 0.97L, which
    // gives L = 100f; for example, half a period used settles at 50%.
    load_ = used / period_ * 3.0f + load_ * 0.97f;

    std::ostringstream lines;
    lines << std::ceil(load_) << "% Time\n(";
    // Pads single-digit rates, so 7 shows as "07 FPS".
    if (fps_ < 10)
        lines << "0";
    lines << fps_ << " FPS)\n";
    monitorLines_ = lines.str();
    if (console)
        console->monitorText << monitorLines_;

    // The real second the frame started in, compared below with the second after the wait.
    const int64_t startSecond = wholeSeconds(frameStart_);

    time_ += delta_;
    frames_ += 1;
    due_ += delta_;

    Profiler::instance().analyze(used / period_);
    // The profiler sees the work fraction before the wait and is reset after it.
    imp_->sleepUntil(due_);
    Profiler::instance().reset();

    // Catch-up after a late frame is limited to one frame, and the due time
    // never runs more than one period ahead of real time.
    const float now = imp_->now();
    frameStart_ = now;
    // For example, with due at 1.000, a frame ending at 1.100 and a period of 0.025, due becomes
    // 1.075. The next sleep, to 1.100, returns at once, so only one frame is caught up.
    due_ = std::clamp(due_, now - period_, now + period_);

    // When real time crosses a whole second, the count for the previous second becomes fps_.
    if (wholeSeconds(now) != startSecond) {
        fps_ = frameCount_;
        frameCount_ = 0;
    }
    frameCount_ += 1;
}

void Clock::handle(Command& command) {
    if (!command.is("fps") && !command.is("framerate"))
        return;

    uint32_t rate = 0;
    // The command must have exactly one argument that parses as a rate of at least 1. Anything
    // else gets the usage reply and is left unhandled.
    if (command.count() != 2 || !parse(command.arg(1), rate) || rate < 1) {
        command.reply(fpsUsage);
        return;
    }
    command.setHandled();
    set_framerate(rate);
}

uint32_t Clock::get_framerate() const {
    // The small addition keeps a reciprocal just below a whole rate from
    // reading one less; the cap keeps rates near 2^32 from overflowing.
    const float rate = 1.0f / period_ + 0.0001f;
    // For example, a period of 1/60 may read as 59.99...; adding 0.0001 lifts it to 60 before
    // truncation.
    return rate < 4294967296.0f ? static_cast<uint32_t>(rate) : UINT32_MAX;
}

void Clock::set_framerate(uint32_t n) {
    if (n < 1)
        return;
    period_ = 1.0f / static_cast<float>(n);
    delta_ = period_;
}

float Clock::get_realTime() const {
    return imp_->now();
}

float Clock::get_frameTaken() const {
    return (imp_->now() - frameStart_) / period_;
}

bool Clock::overBudget() const {
    return imp_->now() - frameStart_ > period_;
}

void Clock::sleep(float seconds) {
    imp_->sleepUntil(imp_->now() + seconds);
}

bool Clock::interval(float p) const {
    // With p = 2, this is true for game times in [0, 1) of each 2 seconds and false for [1, 2).
    return p * 0.5f > std::fmod(time_, p);
}

bool Clock::interval(float on, float off) const {
    // With on = 1 and off = 3, this is true for the first second of every four.
    return on > std::fmod(time_, on + off);
}

void Clock::benchStart() {
    benchStack_.push_back(imp_->now());
}

float Clock::benchStop() {
    // A benchStop without a matching benchStart is fatal.
    if (benchStack_.empty())
        BRISK_FATAL("Benchmark stack exhausted (benchStop)");
    const float start = benchStack_.back();
    benchStack_.pop_back();
    // Returns the real seconds since the matching benchStart.
    return imp_->now() - start;
}

void Clock::clearBench() {
    benchStack_.clear();
}

} // namespace brisk
