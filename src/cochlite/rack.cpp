/*
 * Runs resonators on the audio thread while the main thread owns them. add and remove queue
 * commands; pull applies them to active_, converts channel 0 to floats piece by piece, runs every
 * active resonator over each piece, leaves channel 0 zeroed and copies it to the other channels. A
 * removed resonator returns through released_, and tick drops the reference held in owned_ only
 * then, so it is freed on the main thread after the audio side lets go.
 */
#include "cochlite/resonator.h"

#include "brisk/audio/chunk.h"
#include "brisk/audio/util/sides.h"

#include <algorithm>
#include <cstring>
#include <iostream>

namespace cochlite {

// buffer_ starts as zeros, so the history before the first piece is silence; with lastCount_ at 0
// the first memmove moves those zeros onto themselves.
Resonator::Rack::Rack(brisk::Signal source, brisk::Ref<Delegate> delegate)
    : delegate_(std::move(delegate)), source_(std::move(source)), commands_(512), released_(512),
      buffer_(bufferLength, 0.0f) {}

Resonator::Rack::~Rack() {
    delegate_ = nullptr;
    owned_.clear();
    std::cout << "Resonator rack destroyed" << std::endl;
}

void Resonator::Rack::add(const brisk::Ref<Resonator>& resonator) {
    BRISK_GAME_SIDE();
    if (std::find(owned_.begin(), owned_.end(), resonator) != owned_.end())
        return;
    owned_.push_back(resonator);
    // Room for one more active entry is sent before the Add command, so it has arrived by the time
    // the audio side pushes the entry.
    activeRoom_.reserve(owned_.size());
    commands_.push({resonator.get(), Add});
}

void Resonator::Rack::remove(const brisk::Ref<Resonator>& resonator) {
    BRISK_GAME_SIDE();
    commands_.push({resonator.get(), Remove});
}

void Resonator::Rack::tick(uint64_t frame) {
    BRISK_GAME_SIDE();
    Resonator* resonator = nullptr;
    while (released_.pop(resonator)) {
        const auto found =
            std::find_if(owned_.begin(), owned_.end(), [&](const auto& held) { return held.get() == resonator; });
        if (found != owned_.end())
            owned_.erase(found);
    }
    activeRoom_.collect();
    source_.tick(frame);
}

void Resonator::Rack::pull(brisk::AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    activeRoom_.adopt(active_);
    // A resonator that the full queue refused in the last pull is sent first. While it stays
    // stuck, no command is taken, so at most one is ever held back.
    if (unreleased_ && released_.tryPush(unreleased_))
        unreleased_ = nullptr;
    Command command;
    while (!unreleased_ && commands_.pop(command)) {
        if (command.operation == Add) {
            activeRoom_.push(active_, command.resonator);
            continue;
        }
        const auto found = std::find(active_.begin(), active_.end(), command.resonator);
        if (found == active_.end())
            continue;
        active_.erase(found);
        if (!released_.tryPush(command.resonator))
            unreleased_ = command.resonator;
    }

    source_.pull(chunk);

    int32_t* const samples = chunk.buffers[0];
    if (samples) {
        const float scale = 1.0f / 8388607.0f;
        float* const pieceStart = buffer_.data() + historyLength;
        for (uint32_t done = 0; done < chunk.frames;) {
            // The last historyLength samples of the previous piece are moved in front of the new
            // one; lastCount_ is that piece's length, so after a piece of 4092 the samples at 4092
            // to 4095 move to 0 to 3.
            std::memmove(buffer_.data(), buffer_.data() + lastCount_, historyLength * sizeof(float));
            const uint32_t piece = std::min(chunk.frames - done, bufferLength - historyLength);
            for (uint32_t i = 0; i < piece; ++i) {
                pieceStart[i] = static_cast<float>(samples[done + i]) * scale;
                samples[done + i] = 0;
            }
            Resonator::processEach(active_.data(), static_cast<uint32_t>(active_.size()), pieceStart, piece,
                                   workspace_);
            lastCount_ = piece;
            done += piece;
        }
        for (uint32_t c = 1; c < chunk.channels && c < brisk::AudioChunk::maxChannels; ++c) {
            if (chunk.buffers[c])
                std::copy(samples, samples + chunk.frames, chunk.buffers[c]);
        }
    }

    if (delegate_)
        delegate_->rackPulled(*this, chunk.frames);
}

} // namespace cochlite
