#pragma once
// How many times slower the sanitizer builds run the same work: a test that
// bounds wall-clock time to catch runaway cost (quadratic nesting, say)
// keeps its bound in the plain build and scales it by this in those.

namespace testing_support {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr int kSanitizerSlowdown = 4;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
inline constexpr int kSanitizerSlowdown = 4;
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif
#else
inline constexpr int kSanitizerSlowdown = 1;
#endif

} // namespace testing_support
