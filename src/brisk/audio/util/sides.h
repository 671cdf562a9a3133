#pragma once
// Which side of the audio hand-off the calling thread plays. The game side
// is the main thread. The audio side is a device's callback thread, and the
// main thread too while it renders inside the dummy device's pump. Debug
// builds check the entry points of the graph against this.

#include <cassert>
#include <cstdint>

namespace brisk {

// While one lives, the calling thread renders audio: it plays the audio
// side even when it is the main thread. Scopes nest.
class AudioSide {
public:
    AudioSide() noexcept;
    ~AudioSide();
    AudioSide(const AudioSide&) = delete;
    AudioSide& operator=(const AudioSide&) = delete;
};

// Inside an AudioSide scope, or on any thread but the main one.
bool onAudioSide() noexcept;
// On the main thread, outside every AudioSide scope.
bool onGameSide() noexcept;

} // namespace brisk

#ifdef NDEBUG
#define BRISK_AUDIO_SIDE() ((void)0)
#define BRISK_GAME_SIDE() ((void)0)
#else
#define BRISK_AUDIO_SIDE() assert(::brisk::onAudioSide() && "called on the game side")
#define BRISK_GAME_SIDE() assert(::brisk::onGameSide() && "called on the audio side")
#endif
