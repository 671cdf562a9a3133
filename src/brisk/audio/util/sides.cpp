/*
 * Counts, per thread, the AudioSide scopes the caller is inside; both checks combine that depth
 * with whether the caller is the main thread.
 */
#include "brisk/audio/util/sides.h"

#include "brisk/core/errors.h"

namespace brisk {

namespace {

thread_local uint32_t renderDepth = 0;

} // namespace

AudioSide::AudioSide() noexcept {
    ++renderDepth;
}

AudioSide::~AudioSide() {
    --renderDepth;
}

bool onAudioSide() noexcept {
    return renderDepth > 0 || !onMainThread();
}

bool onGameSide() noexcept {
    return renderDepth == 0 && onMainThread();
}

} // namespace brisk
