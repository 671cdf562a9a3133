#pragma once
// A clock back-end whose real time only the test moves; sleeping jumps
// straight to the target.

#include "brisk/clock/clock.h"

namespace testing_support {

class FakeClockImp : public brisk::ClockImp {
public:
    explicit FakeClockImp(float start = 0.0f) : t(start) {}

    float now() override { return t; }
    void sleepUntil(float until) override {
        if (until > t) {
            ++waits;
            t = until;
        }
    }

    float t;
    int waits = 0;
};

} // namespace testing_support
