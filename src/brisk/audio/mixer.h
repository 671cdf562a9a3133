#pragma once
// Sums any number of sounds into one stream of a fixed format, with a volume
// and pause per sound and for the whole. The game side and the audio side
// share two queues and nothing else: commands stamped with game frames go
// to the audio side, and entries the audio side lets go of come back, to be
// released on the game thread.

#include "brisk/audio/chunk.h"
#include "brisk/audio/signal.h"
#include "brisk/audio/util/ring_queue.h"

#include <cstdint>
#include <map>

namespace brisk {

// Audio thread (pull, exhausted): never allocates, locks, waits or prints;
// the one scratch chunk of a pull comes from the chunk's process. Entries it
// lets go of while the drop queue is full wait on the audio side until there
// is room. Every other operation belongs to the game thread.
class Mixer : public AudioStream {
public:
    // One sound held by the mixer; its address is its identity on both
    // sides. The game side makes and frees it; between the add command and
    // the drop, its audio fields belong to the audio side.
    struct Entry {
        explicit Entry(Signal signal) : signal(std::move(signal)) {}

        // The sound in the mixer's format; never reassigned.
        Signal signal;
        // Audio side.
        bool playing = false;
        float volume = 1.0f;
        // The next entry being mixed, in identity order, or the next entry
        // waiting for room in the drop queue.
        Entry* next = nullptr;
    };

    enum Code : int32_t {
        MasterPlaying = 1,
        MasterVolume = 2,
        Add = 3,
        Remove = 4,
        EntryPlaying = 5,
        EntryVolume = 6,
    };

    struct Command {
        // The audio frame from which the command applies: the one the next
        // tick announces. Never 0, except in an empty look-ahead slot.
        uint64_t stamp = 0;
        int32_t command = 0;
        Entry* entry = nullptr;
        float value = 0.0f;
    };

    // When autoFinish is set, the mixer reports itself exhausted once it
    // mixes nothing.
    Mixer(uint32_t channels, uint32_t rate, bool autoFinish);
    ~Mixer() override;

    // The entry of the sound, made when the mixer does not hold it yet, the
    // sound converted to the mixer's format; null when it cannot be (a
    // stream already owned elsewhere, a null sound).
    Entry* add(const Ref<AudioStream>& sound);
    // False when the mixer already holds the sound.
    bool insert(const Ref<AudioStream>& sound);
    void play(const Ref<AudioStream>& sound);
    // Adds the sound, paused, when the mixer does not hold it.
    void pause(const Ref<AudioStream>& sound);
    // The mixer holds the sound until the audio side gives it back.
    void stop(const Ref<AudioStream>& sound);
    // Below 0 is 0.
    void volume(const Ref<AudioStream>& sound, float v);
    // 0 for a sound the mixer does not hold.
    float volume(const Ref<AudioStream>& sound) const;
    bool playing(const Ref<AudioStream>& sound) const;
    bool has(const Ref<AudioStream>& sound) const;
    // Below 0 is 0.
    void setVolume(float v);
    float getVolume() const { return gameVolume_; }
    void playAll();
    void pauseAll();

    // Game thread: takes back what the audio side dropped, then ticks the
    // playing sounds that are not stopped, while the mixer plays.
    void tick(uint64_t frame) override;
    bool exhausted() const noexcept override { return autoFinish_ && !mixing_; }
    void pull(AudioChunk& chunk) noexcept override;

private:
    struct State {
        bool playing = false;
        // Set once a stop was asked for.
        bool removed = false;
        float volume = 1.0f;
    };

    void queue(int32_t code, Entry* entry, float value);
    Entry* find(const Ref<AudioStream>& sound) const;
    const State* stateOf(const Ref<AudioStream>& sound) const;

    // Audio side.
    bool nextDue(uint64_t frame, Command& out) noexcept;
    void apply(const Command& command) noexcept;
    bool mixes(const Entry* entry) const noexcept;
    void link(Entry* entry) noexcept;
    void unlink(Entry* entry) noexcept;
    void drop(Entry* entry) noexcept;
    void sendDrops() noexcept;

    const bool autoFinish_;

    // Game side. Map nodes never move, so an entry keeps its address.
    std::map<AudioStream*, Entry> entries_;
    std::map<Entry*, State> states_;
    // The number the next tick carries.
    uint64_t gameFrame_ = 0;
    float gamePlaying_ = 1.0f;
    float gameVolume_ = 1.0f;

    RingQueue<Command> commands_;
    RingQueue<Entry*> drops_;

    // Audio side: the entries being mixed, linked through the entries
    // themselves, so taking one in or out never allocates.
    Command lookAhead_;
    bool audioPlaying_ = true;
    float audioVolume_ = 1.0f;
    Entry* mixing_ = nullptr;
    // Let go of while the drop queue was full, linked the same way.
    Entry* waiting_ = nullptr;
    uint32_t waitingCount_ = 0;
    bool newlyWaiting_ = false;
};

} // namespace brisk
