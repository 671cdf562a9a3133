#include "brisk/audio/mixer.h"

#include "brisk/audio/util/realtime_log.h"
#include "brisk/audio/util/sides.h"
#include "brisk/core/errors.h"

#include <algorithm>
#include <functional>
#include <optional>
#include <tuple>

namespace brisk {

namespace {

int32_t saturate(int64_t value) noexcept {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Gain in fixed point, 256 for 1.0, formed in float and truncated. Volumes
// are never negative; a NaN one is silence.
int64_t fixedGain(float entryVolume, float masterVolume) noexcept {
    const float gain = (entryVolume * masterVolume) * 256.0f;
    if (!(gain > 0.0f))
        return 0;
    return gain >= 2147483648.0f ? INT32_MAX : static_cast<int64_t>(gain);
}

// Products and sums are formed in 64 bits and saturate, so a gain above 1
// cannot wrap a sample around. At gains up to 1 and with 24-bit samples the
// results are those of plain 32-bit arithmetic.
void scaleInto(int32_t* out, const int32_t* in, uint32_t n, int64_t gain) noexcept {
    for (uint32_t i = 0; i < n; ++i)
        out[i] = saturate((gain * in[i]) >> 8);
}

void scaleAdd(int32_t* out, const int32_t* in, uint32_t n, int64_t gain) noexcept {
    for (uint32_t i = 0; i < n; ++i)
        out[i] = saturate(int64_t(out[i]) + saturate((gain * in[i]) >> 8));
}

void addInto(int32_t* out, const int32_t* in, uint32_t n) noexcept {
    for (uint32_t i = 0; i < n; ++i)
        out[i] = saturate(int64_t(out[i]) + in[i]);
}

} // namespace

Mixer::Mixer(uint32_t channels, uint32_t rate, bool autoFinish)
    : AudioStream({channels, rate}), autoFinish_(autoFinish), commands_(512), drops_(512) {}

// Whatever the audio side still links lives in the entries, which go with
// the map.
Mixer::~Mixer() = default;

// The game side acts on a command from its next tick on (it starts or stops
// ticking the entry there), and the scheduler plays the audio of tick k as
// frame k + 1. Stamped with the frame the next tick announces, a command
// switches both sides at the same frame, whether it reaches the audio side
// before or after the render of the frame the last tick announced.
void Mixer::queue(int32_t code, Entry* entry, float value) {
    BRISK_GAME_SIDE();
    commands_.push({gameFrame_ + 1, code, entry, value});
}

Mixer::Entry* Mixer::find(const Ref<AudioStream>& sound) const {
    const auto found = entries_.find(sound.get());
    return found == entries_.end() ? nullptr : const_cast<Entry*>(&found->second);
}

const Mixer::State* Mixer::stateOf(const Ref<AudioStream>& sound) const {
    Entry* const entry = find(sound);
    if (!entry)
        return nullptr;
    const auto found = states_.find(entry);
    return found == states_.end() ? nullptr : &found->second;
}

Mixer::Entry* Mixer::add(const Ref<AudioStream>& sound) {
    if (!sound)
        return nullptr;
    if (Entry* const held = find(sound))
        return held;

    Signal converted(sound, format_.channels, format_.rate, true);
    if (converted.empty())
        return nullptr;
    const auto placed = entries_.emplace(std::piecewise_construct, std::forward_as_tuple(sound.get()),
                                         std::forward_as_tuple(std::move(converted)));
    Entry* const entry = &placed.first->second;
    states_[entry] = State{};
    queue(Add, entry, 1.0f);
    return entry;
}

bool Mixer::insert(const Ref<AudioStream>& sound) {
    if (has(sound))
        return false;
    return add(sound) != nullptr;
}

void Mixer::play(const Ref<AudioStream>& sound) {
    Entry* const entry = add(sound);
    if (!entry)
        return;
    State& state = states_[entry];
    if (!state.playing) {
        queue(EntryPlaying, entry, 1.0f);
        state.playing = true;
    }
}

void Mixer::pause(const Ref<AudioStream>& sound) {
    Entry* const entry = add(sound);
    if (!entry)
        return;
    State& state = states_[entry];
    if (state.playing) {
        queue(EntryPlaying, entry, 0.0f);
        state.playing = false;
    }
}

void Mixer::stop(const Ref<AudioStream>& sound) {
    Entry* const entry = find(sound);
    if (!entry)
        return;
    State& state = states_[entry];
    if (!state.removed) {
        state.removed = true;
        queue(Remove, entry, 0.0f);
    }
}

void Mixer::volume(const Ref<AudioStream>& sound, float v) {
    if (v < 0.0f)
        v = 0.0f;
    Entry* const entry = add(sound);
    if (!entry)
        return;
    State& state = states_[entry];
    if (v != state.volume) {
        queue(EntryVolume, entry, v);
        state.volume = v;
    }
}

float Mixer::volume(const Ref<AudioStream>& sound) const {
    const State* const state = stateOf(sound);
    return state ? state->volume : 0.0f;
}

bool Mixer::playing(const Ref<AudioStream>& sound) const {
    const State* const state = stateOf(sound);
    return state && state->playing;
}

bool Mixer::has(const Ref<AudioStream>& sound) const {
    return find(sound) != nullptr;
}

void Mixer::setVolume(float v) {
    if (v < 0.0f)
        v = 0.0f;
    if (v == gameVolume_)
        return;
    queue(MasterVolume, nullptr, v);
    gameVolume_ = v;
}

void Mixer::playAll() {
    if (gamePlaying_ == 0.0f) {
        queue(MasterPlaying, nullptr, 1.0f);
        gamePlaying_ = 1.0f;
    }
}

void Mixer::pauseAll() {
    if (gamePlaying_ != 0.0f) {
        queue(MasterPlaying, nullptr, 0.0f);
        gamePlaying_ = 0.0f;
    }
}

void Mixer::tick(uint64_t frame) {
    BRISK_GAME_SIDE();
    gameFrame_ = frame + 1;

    Entry* dropped = nullptr;
    while (drops_.pop(dropped)) {
        if (states_.erase(dropped) == 0)
            BRISK_FATAL("Mixer drop fail A");
        if (entries_.erase(dropped->signal.stream()) == 0)
            BRISK_FATAL("Mixer drop fail B");
    }

    if (gamePlaying_ == 0.0f)
        return;
    // A stopped sound is no longer pulled from the frame this tick
    // announces, so it is no longer ticked either.
    for (auto& [stream, entry] : entries_) {
        const auto state = states_.find(&entry);
        if (state != states_.end() && state->second.playing && !state->second.removed)
            entry.signal.tick(frame);
    }
}

bool Mixer::nextDue(uint64_t frame, Command& out) noexcept {
    for (;;) {
        if (lookAhead_.stamp > frame)
            return false;
        if (lookAhead_.stamp != 0) {
            out = lookAhead_;
            lookAhead_.stamp = 0;
            return true;
        }
        if (!commands_.pop(lookAhead_))
            return false;
    }
}

// Only entries found in the list are touched: a command may name an entry
// that was dropped and freed since it was queued. An add names a live entry,
// since an entry is freed only after its drop, which follows its add.
bool Mixer::mixes(const Entry* entry) const noexcept {
    for (const Entry* e = mixing_; e; e = e->next) {
        if (e == entry)
            return true;
    }
    return false;
}

void Mixer::link(Entry* entry) noexcept {
    Entry** at = &mixing_;
    while (*at && std::less<Entry*>()(*at, entry))
        at = &(*at)->next;
    entry->next = *at;
    *at = entry;
}

void Mixer::unlink(Entry* entry) noexcept {
    for (Entry** at = &mixing_; *at; at = &(*at)->next) {
        if (*at == entry) {
            *at = entry->next;
            entry->next = nullptr;
            return;
        }
    }
}

// The game side releases an entry only once it has come back through the
// drop queue, so one that finds the queue full waits here; nothing is lost
// and nothing grows on the audio side.
void Mixer::drop(Entry* entry) noexcept {
    if (!waiting_ && drops_.tryPush(entry))
        return;
    entry->next = waiting_;
    waiting_ = entry;
    ++waitingCount_;
    newlyWaiting_ = true;
}

void Mixer::sendDrops() noexcept {
    while (waiting_ && drops_.tryPush(waiting_)) {
        Entry* const sent = waiting_;
        waiting_ = sent->next;
        sent->next = nullptr;
        --waitingCount_;
    }
}

void Mixer::apply(const Command& command) noexcept {
    Entry* const entry = command.entry;
    switch (command.command) {
    case MasterPlaying:
        audioPlaying_ = command.value != 0.0f;
        break;
    case MasterVolume:
        audioVolume_ = command.value;
        break;
    case Add:
        if (!mixes(entry)) {
            entry->playing = false;
            entry->volume = 1.0f;
            link(entry);
        }
        break;
    case Remove:
        if (mixes(entry)) {
            unlink(entry);
            drop(entry);
        }
        break;
    case EntryPlaying:
        if (mixes(entry))
            entry->playing = command.value != 0.0f;
        break;
    case EntryVolume:
        if (mixes(entry))
            entry->volume = command.value;
        break;
    default:
        break;
    }
}

void Mixer::pull(AudioChunk& chunk) noexcept {
    BRISK_AUDIO_SIDE();
    sendDrops();
    if (chunk.header.start == 0.0f) {
        const uint64_t frame = chunk.header.frame == 0 ? 1 : chunk.header.frame;
        Command command;
        while (nextDue(frame, command))
            apply(command);
    }

    const uint32_t n = chunk.frames;
    bool first = true;
    // Made at the first entry that needs it: at most one per pull.
    std::optional<AudioChunk> scratch;

    if (audioPlaying_) {
        Entry** at = &mixing_;
        while (Entry* const entry = *at) {
            if (!entry->playing) {
                at = &entry->next;
                continue;
            }

            const int64_t gain = fixedGain(entry->volume, audioVolume_);
            if (first && gain == 256) {
                entry->signal.pull(chunk);
                first = false;
            } else {
                if (!scratch)
                    scratch.emplace(chunk, n);
                if (scratch->empty()) {
                    at = &entry->next;
                    continue;
                }
                entry->signal.pull(*scratch);
                if (gain != 0) {
                    for (uint32_t c = 0; c < chunk.channels; ++c) {
                        int32_t* const out = chunk.buffers[c];
                        const int32_t* const in = scratch->buffers[c];
                        if (!out || !in)
                            continue;
                        if (first)
                            scaleInto(out, in, n, gain);
                        else if (gain == 256)
                            addInto(out, in, n);
                        else
                            scaleAdd(out, in, n, gain);
                    }
                    first = false;
                }
            }

            if (entry->signal.exhausted()) {
                *at = entry->next;
                entry->next = nullptr;
                drop(entry);
            } else {
                at = &entry->next;
            }
        }
    }

    if (first)
        chunk.silence();

    if (newlyWaiting_) {
        RealtimeLog::Writer line;
        line.text("MIXER DROP QUEUE FULL: ").number(waitingCount_).text(" dropped sounds wait for room");
        realtimeLog().write(line.record);
        newlyWaiting_ = false;
    }
}

} // namespace brisk
