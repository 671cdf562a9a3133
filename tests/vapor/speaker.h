#pragma once
// What the game plays, as the test sound server's speaker records it. A
// sound reaches the recording some way behind the game, further on a
// loaded machine: a test reads the recording once it holds what the test
// judges, never after a fixed pause.

#include "support/slowdown.h"
#include "support/sound.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

namespace vapor_test {

// Seconds from the first sample past 0.01 to the end of the recording; none
// while nothing has sounded.
inline double sinceFirstSound(const std::vector<float>& samples, double rate) {
    const auto loud = std::find_if(samples.begin(), samples.end(), [](float x) { return std::fabs(x) > 0.01f; });
    return double(samples.end() - loud) / rate;
}

// How long the recording has been quiet (no sample past 0.01) since its
// last sound; none while nothing has sounded.
inline double quietAtEnd(const std::vector<float>& samples, double rate) {
    const auto loud = std::find_if(samples.rbegin(), samples.rend(), [](float x) { return std::fabs(x) > 0.01f; });
    return loud == samples.rend() ? 0.0 : double(loud - samples.rbegin()) / rate;
}

namespace detail {

// Until `done` holds or 20 s have passed (longer under a sanitizer);
// whether it held.
template <typename Done> bool within20Seconds(const Done& done) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(20 * testing_support::kSanitizerSlowdown);
    for (;;) {
        if (done())
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

} // namespace detail

// Until the recording's first channel holds `seconds` since its first
// sound.
inline bool waitForSound(const testing_support::Recording& speaker, double rate, double seconds) {
    return detail::within20Seconds([&] { return sinceFirstSound(speaker.channel(0), rate) >= seconds; });
}

// Until every one of the recording's channels has sounded and been quiet
// for `seconds` since.
inline bool waitForQuiet(const testing_support::Recording& speaker, uint32_t channels, double rate, double seconds) {
    return detail::within20Seconds([&] {
        for (uint32_t channel = 0; channel < channels; ++channel) {
            if (quietAtEnd(speaker.channel(channel), rate) < seconds)
                return false;
        }
        return true;
    });
}

} // namespace vapor_test
