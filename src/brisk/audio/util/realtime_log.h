#pragma once
// The one way the audio side reports. Audio-side code writes fixed-size
// records into a bounded ring; the game thread prints them once per frame
// and at shutdown, in the order they were written. A full ring drops what
// comes and counts it; the count is printed after the records that made it.

#include <atomic>
#include <cstdint>

namespace brisk {

// Writers (any thread, any number at once): never allocate, lock or wait;
// a writer that finds the ring full drops its record. Printing belongs to
// the game thread.
class RealtimeLog {
public:
    static constexpr uint32_t capacity = 512;

    struct Record {
        // A warning names its source file and line and goes to the warning
        // sink when printed; a plain line has no file.
        const char* file = nullptr;
        int32_t line = 0;
        // Room for the scheduler's trace line of 119 characters behind its
        // prefix.
        char text[127] = {};
    };

    // Composes one record's text in place; text past the record's end is
    // cut.
    class Writer {
    public:
        Writer& put(char c) noexcept;
        Writer& text(const char* s) noexcept;
        // Right-aligned in `width` columns, padded with `fill`.
        Writer& number(uint64_t value, uint32_t width = 0, char fill = ' ') noexcept;
        // Seconds with six decimals.
        Writer& seconds(double value) noexcept;

        Record record;

    private:
        uint32_t length_ = 0;
    };

    constexpr RealtimeLog() noexcept = default;
    RealtimeLog(const RealtimeLog&) = delete;
    RealtimeLog& operator=(const RealtimeLog&) = delete;

    // False when the ring was full and the record was dropped.
    bool write(const Record& record) noexcept;
    bool line(const char* text) noexcept;
    bool warning(const char* text, const char* file, int line) noexcept;

    // Game thread: prints every record written so far on standard output,
    // warnings through the warning sink, then how many were dropped since
    // the last print, if any. Returns the number of records printed.
    uint32_t print();

    // Records dropped since the process started.
    uint64_t dropped() const noexcept { return dropped_.load(std::memory_order_relaxed); }

private:
    // A cell's turn tells whose it is: the writer of position p may fill it
    // when the turn equals p with the index bits cleared, and the printer
    // may take it once the turn is p + 1 - index. Zero is the start, so the
    // log is ready before any constructor runs.
    struct Cell {
        std::atomic<uint64_t> turn{0};
        Record record;
    };

    Cell cells_[capacity];
    std::atomic<uint64_t> written_{0};
    // Game thread only.
    uint64_t printed_ = 0;
    uint64_t droppedPrinted_ = 0;
    std::atomic<uint64_t> dropped_{0};
};

// The process's one log.
RealtimeLog& realtimeLog() noexcept;

} // namespace brisk

// An audio-side warning: printed through the warning sink on the game
// thread, with this source file and line.
#define BRISK_AUDIO_WARNING(message) ::brisk::realtimeLog().warning((message), __FILE__, __LINE__)
