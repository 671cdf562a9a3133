#pragma once
// The player's MIDI back-end for the sound kinds' tests: the devices a test
// puts in `fakeMidiDevices`, each queueing what the test sends it and noting
// what it is given to send.

#include "brisk/player/midi.h"

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace vapor_test {

class FakeMidiDevice : public brisk::MidiDevice {
public:
    FakeMidiDevice(std::string name, int32_t directions) : name_(std::move(name)), directions_(directions) {}

    std::string name() override { return name_; }
    void open(int32_t flags) override {
        opens.push_back(flags);
        if (open_ == 0)
            open_ = flags & directions_;
    }
    void close(int32_t flags) override {
        closes.push_back(flags);
        open_ &= ~flags;
    }
    bool supports(int32_t flags) override { return (directions_ & flags) == flags; }
    bool isOpen(int32_t flags) override { return (open_ & flags) != 0; }
    brisk::MidiMessage read() override {
        if (incoming.empty())
            return {};
        const brisk::MidiMessage next = incoming.front();
        incoming.pop_front();
        return next;
    }
    bool write(brisk::MidiMessage message) override {
        if (!(open_ & Output) || !message.valid())
            return false;
        written.push_back(message);
        return true;
    }

    std::deque<brisk::MidiMessage> incoming;
    std::vector<brisk::MidiMessage> written;
    std::vector<int32_t> opens;
    std::vector<int32_t> closes;

private:
    std::string name_;
    int32_t directions_;
    int32_t open_ = 0;
};

// What the next Player's back-end lists, in order.
extern std::vector<brisk::Ref<FakeMidiDevice>> fakeMidiDevices;

} // namespace vapor_test
