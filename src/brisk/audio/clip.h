#pragma once
// A sound decoded once into memory and played any number of times. Each
// channel is a chain of 1024-sample blocks; players read the blocks while
// nothing writes them, since a clip is loaded before any player exists.

#include "brisk/audio/stream.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace brisk {

class AudioClip {
public:
    static constexpr uint32_t blockSamples = 1024;

    struct Block {
        int32_t samples[blockSamples] = {};
        Block* next = nullptr;
    };

    struct Data : RefCounted {
        Data(uint32_t channels, uint32_t rate, uint16_t bytesPerSample);
        ~Data() override;
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        uint32_t channels;
        uint32_t rate;
        // 1, 2 or 3; samples are held as 32-bit values whatever it says.
        uint16_t bytesPerSample;
        Block* first[8] = {};
        Block* last[8] = {};
        uint32_t frames = 0;
        // 1 once loaded, and one per live player; a player may be released
        // on the audio side.
        std::atomic<uint32_t> users{0};
    };

    // Audio thread (pull, exhausted): never allocates, locks or prints.
    class Player : public AudioStream {
    public:
        // Fatal without data.
        Player(const Ref<Data>& clip, bool loop);
        ~Player() override;

        AudioFormat format() const noexcept override;
        // After a player that does not loop has reached the end.
        bool exhausted() const noexcept override;
        void pull(AudioChunk& chunk) noexcept override;

    private:
        Ref<Data> clip_;
        bool loop_;
        const Block* current_[8] = {};
        uint32_t position_ = 0;
    };

    // Without data.
    AudioClip() = default;
    // Fatal for a sample size other than 1, 2 or 3 bytes.
    AudioClip(uint32_t channels, uint32_t rate, uint16_t bytesPerSample);
    virtual ~AudioClip() = default;

    // Game thread: decodes up to `seconds` of the source (all of it for 0 or
    // less) into the clip, converted to its format. Answers the seconds
    // loaded; -1 when the clip was loaded already or is being played, -2
    // without data.
    float load(const Ref<AudioStream>& source, float seconds);
    // Null without data.
    Ref<AudioStream> player(bool loop) const;

    const Ref<Data>& data() const { return data_; }

private:
    Ref<Data> data_;
};

} // namespace brisk
