#pragma once
// What the game plays, as the test sound server's speaker records it. A
// sound reaches the recording some way behind the game, further on a
// loaded machine: a test reads the recording once it holds what the test
// judges, never after a fixed pause (Recording::waitForQuiet for the quiet
// after a sound, waitForSound below for a length of it).

#include "support/slowdown.h"
#include "support/sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace vapor_test {

// Seconds from the first sample past 0.01 to the end of the recording; none
// while nothing has sounded.
inline double sinceFirstSound(const std::vector<float>& samples, double rate) {
    const auto loud = std::find_if(samples.begin(), samples.end(), [](float x) { return std::fabs(x) > 0.01f; });
    return double(samples.end() - loud) / rate;
}

// Until the recording's first channel holds `seconds` since its first
// sound, or 20 s have passed (longer under a sanitizer); whether it did.
inline bool waitForSound(const testing_support::Recording& speaker, double rate, double seconds) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20 * testing_support::kSanitizerSlowdown);
    for (;;) {
        if (sinceFirstSound(speaker.channel(0), rate) >= seconds)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace vapor_test
