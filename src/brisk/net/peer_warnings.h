#pragma once
// Warnings about what a peer sent, kept from flooding the log: the first from
// a peer is printed, those that follow within a second are only counted, and
// the count is printed once the second is over ("... 19,998 more from user
// 6"), so a peer gets at most one warning a second and the count of the rest
// however much it sends. Text that came from a peer is quoted cut short. One
// owner, one thread.

#include <chrono>
#include <cstdint>
#include <map>
#include <string>

namespace brisk {

class PeerWarnings {
public:
    using Clock = std::chrono::steady_clock;

    // The most of a peer's text a warning quotes, in bytes.
    static constexpr size_t kQuoteLength = 64;
    // The longest warning line, in bytes, however it was made.
    static constexpr size_t kLineLength = 512;

    // A warning about what the peer (named as in "user 6") sent; the place
    // is the caller's.
    void warn(const std::string& peer, const std::string& text, Clock::time_point now = Clock::now(),
              const char* file = __builtin_FILE(), int line = __builtin_LINE());
    // Prints the counts whose second is over; called once a frame or so.
    void flush(Clock::time_point now = Clock::now());
    // Prints every count at once, as the owner goes.
    void flushAll();

    // The peer's text as a warning quotes it: whole when short, otherwise
    // its start and its length.
    static std::string quote(const std::string& text);
    // The count with a comma between each group of three digits.
    static std::string grouped(uint64_t count);

private:
    struct Peer {
        Clock::time_point since;
        uint64_t held = 0;
        const char* file = "";
        int line = 0;
    };
    void summarise(const std::string& peer, Peer& state);

    std::map<std::string, Peer> peers_;
};

} // namespace brisk
