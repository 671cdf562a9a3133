/*
 * Implements a bounded ring with many writers and one printer for audio-side messages. Writers
 * build a Record with Writer. Write then claims a position with a compare-and-swap on written_ and
 * publishes the record through the cell's turn. Print takes cells in position order, hands each
 * turn on to the next lap, and reports the drop count last.
 */
#include "brisk/audio/util/realtime_log.h"

#include "brisk/audio/util/sides.h"
#include "brisk/core/errors.h"

#include <iostream>

namespace brisk {

namespace {

static_assert((RealtimeLog::capacity & (RealtimeLog::capacity - 1)) == 0, "the ring's index is a mask");
constexpr uint64_t mask = RealtimeLog::capacity - 1;

constinit RealtimeLog theLog;

} // namespace

RealtimeLog& realtimeLog() noexcept {
    return theLog;
}

RealtimeLog::Writer& RealtimeLog::Writer::put(char c) noexcept {
    // Keeps the last byte for the terminator, so a record holds at most 126 characters; extra ones
    // are dropped.
    if (length_ + 1 < sizeof(record.text))
        record.text[length_++] = c;
    record.text[length_] = '\0';
    return *this;
}

RealtimeLog::Writer& RealtimeLog::Writer::text(const char* s) noexcept {
    while (*s)
        put(*s++);
    return *this;
}

RealtimeLog::Writer& RealtimeLog::Writer::number(uint64_t value, uint32_t width, char fill) noexcept {
    char digits[20];
    uint32_t count = 0;
    // A do-while, so that zero still yields the single digit 0; 20 digits fit the largest uint64.
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (uint32_t i = count; i < width; ++i)
        put(fill);
    while (count > 0)
        put(digits[--count]);
    return *this;
}

RealtimeLog::Writer& RealtimeLog::Writer::seconds(double value) noexcept {
    if (value < 0) {
        put('-');
        value = -value;
    }
    // Also catches NaN, since every comparison with it is false.
    if (!(value < 1e12))
        value = 1e12;
    // Rounded to microseconds: 0.005 s gives 5000, which is printed as 0 then 005000.
    const uint64_t micros = static_cast<uint64_t>(value * 1e6 + 0.5);
    number(micros / 1000000);
    put('.');
    return number(micros % 1000000, 6, '0');
}

bool RealtimeLog::write(const Record& record) noexcept {
    uint64_t position = written_.load(std::memory_order_relaxed);
    Cell* cell = nullptr;
    for (;;) {
        cell = &cells_[position & mask];
        // Turn plus index is the position the cell expects next. It is the cell's own index at
        // start, position + 1 once written, and position + capacity once printed.
        const uint64_t sequence = cell->turn.load(std::memory_order_acquire) + (position & mask);
        const int64_t ahead = static_cast<int64_t>(sequence - position);
        if (ahead == 0) {
            if (written_.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
                break;
        } else if (ahead < 0) {
            // The printer has not taken this cell's record of the last lap.
            dropped_.fetch_add(1, std::memory_order_relaxed);
            return false;
        } else {
            // Positive means another writer took this position, so the position is reloaded and
            // the claim retried.
            position = written_.load(std::memory_order_relaxed);
        }
    }
    cell->record = record;
    cell->turn.store(position + 1 - (position & mask), std::memory_order_release);
    return true;
}

bool RealtimeLog::line(const char* text) noexcept {
    Writer writer;
    writer.text(text);
    return write(writer.record);
}

bool RealtimeLog::warning(const char* text, const char* file, int line) noexcept {
    Writer writer;
    writer.text(text);
    writer.record.file = file;
    writer.record.line = line;
    return write(writer.record);
}

uint32_t RealtimeLog::print() {
    BRISK_GAME_SIDE();
    // At most one ring's worth, so writers that keep writing cannot hold
    // the game thread here.
    uint32_t count = 0;
    while (count < capacity) {
        Cell& cell = cells_[printed_ & mask];
        const uint64_t sequence = cell.turn.load(std::memory_order_acquire) + (printed_ & mask);
        if (sequence != printed_ + 1)
            break;
        // Copied before the turn moves on, since a writer may refill the cell right after.
        const Record record = cell.record;
        // Makes the sequence printed_ + capacity, the position that may fill this cell on the next
        // lap.
        cell.turn.store(printed_ + capacity - (printed_ & mask), std::memory_order_release);
        ++printed_;
        ++count;

        if (record.file)
            reportWarning(record.text, record.file, record.line);
        else
            std::cout << record.text << '\n';
    }

    const uint64_t dropped = dropped_.load(std::memory_order_relaxed);
    const bool anyDropped = dropped != droppedPrinted_;
    if (anyDropped) {
        std::cout << "AUDIO LOG FULL: " << dropped - droppedPrinted_ << " lines dropped\n";
        droppedPrinted_ = dropped;
    }
    if (count > 0 || anyDropped)
        std::cout.flush();
    return count;
}

} // namespace brisk
