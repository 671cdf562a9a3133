/*
 * Keeps one entry per peer name holding when its last line was printed, how many warnings have
 * been held since, and where the first came from. warn prints or counts against that entry, flush
 * and flushAll print the held counts as summary lines, and quote and grouped shape the text those
 * lines carry.
 */
#include "brisk/net/peer_warnings.h"

#include "brisk/core/errors.h"

namespace brisk {

namespace {

constexpr std::chrono::seconds kWindow{1};

} // namespace

void PeerWarnings::warn(const std::string& peer, const std::string& text, Clock::time_point now, const char* file,
                        int line) {
    const auto found = peers_.find(peer);
    // The window runs from the last printed line for this peer, and flush moves it too. So a
    // warning 0.4 s after a summary is still only counted.
    if (found != peers_.end() && now - found->second.since < kWindow) {
        ++found->second.held;
        return;
    }
    // The window is over or this is the peer's first warning. A count held from the old window is
    // printed first, so the summary comes before the new line in the log.
    Peer& state = peers_[peer];
    if (state.held > 0)
        summarise(peer, state);
    state.since = now;
    state.file = file;
    state.line = line;
    if (text.size() <= kLineLength)
        reportWarning(text, file, line);
    else
        reportWarning(text.substr(0, kLineLength) + "...", file, line);
}

void PeerWarnings::flush(Clock::time_point now) {
    for (auto& [peer, state] : peers_) {
        if (state.held > 0 && now - state.since >= kWindow) {
            summarise(peer, state);
            state.since = now;
        }
    }
}

void PeerWarnings::flushAll() {
    for (auto& [peer, state] : peers_) {
        if (state.held > 0)
            summarise(peer, state);
    }
}

void PeerWarnings::summarise(const std::string& peer, Peer& state) {
    reportWarning("... " + grouped(state.held) + " more from " + peer, state.file, state.line);
    state.held = 0;
}

std::string PeerWarnings::quote(const std::string& text) {
    if (text.size() <= kQuoteLength)
        return text;
    return text.substr(0, kQuoteLength) + "... (" + grouped(text.size()) + " bytes)";
}

std::string PeerWarnings::grouped(uint64_t count) {
    std::string digits = std::to_string(count);
    // Commas are inserted from the right, so earlier positions stay valid. For example, "1234567"
    // becomes "1234,567" and then "1,234,567", while three digits or fewer get none.
    for (size_t at = digits.size(); at > 3; at -= 3)
        digits.insert(at - 3, ",");
    return digits;
}

} // namespace brisk
