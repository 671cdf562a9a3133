#include "brisk/clock/clock.h"

#include <SDL.h>

#include <cmath>
#include <cstdint>

namespace brisk {

namespace {

class ClockImp_SDL : public ClockImp {
public:
    ClockImp_SDL() { SDL_InitSubSystem(SDL_INIT_TIMER); }
    ~ClockImp_SDL() override { SDL_QuitSubSystem(SDL_INIT_TIMER); }

    float now() override { return static_cast<float>(static_cast<double>(SDL_GetTicks()) * 0.001); }

    // Polls in 1 ms steps so the window's event queue stays serviced while
    // the frame waits; SDL wants it pumped on the thread that made the window.
    void sleepUntil(float t) override {
        const float ms = t * 1000.0f;
        // Negative and NaN times have passed already; without this guard
        // their low 32 bits would read as a wait of weeks.
        if (!(ms > 0.0f))
            return;
        // Rounded up: a target of 24.9999 ms is not reached at tick 24.
        const int64_t whole = ms < 9.0e18f ? static_cast<int64_t>(std::ceil(ms)) : INT64_MAX;
        const uint32_t target = static_cast<uint32_t>(whole);
        while (target > SDL_GetTicks()) {
            SDL_PumpEvents();
            SDL_Delay(1);
        }
    }
};

} // namespace

ClockImp* ClockImp::create(Clock*) {
    return new ClockImp_SDL;
}

} // namespace brisk
