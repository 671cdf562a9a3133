/*
 * Picks an output device at startup, builds the master mixer behind a Sync scheduler and has the
 * device play that scheduler, falling back to a dummy device that the game pumps each frame. Sound
 * calls forward to the master mixer. Master volume is kept both in masterVolume_ and on the mixer,
 * so the F6 cycle follows the console commands.
 */
#include "brisk/audio/audio.h"

#include "brisk/audio/codec.h"
#include "brisk/audio/util/realtime_log.h"
#include "brisk/console/console.h"
#include "brisk/core/hot_keys.h"
#include "brisk/storage/storage.h"

#include <algorithm>
#include <cstdint>
#include <iostream>

namespace brisk {

namespace {

// What the game runs on without a sound card: every game frame renders one
// buffer, so the dummy's clock advances 0.032 s a frame.
std::unique_ptr<AudioDevice::Dummy> makeDummy() {
    AudioDevice::Info info;
    info.name = "Dummy Audio";
    info.api = "VIRTUAL";
    info.rate = 8000;
    info.inputs = 2;
    info.outputs = 2;
    return std::make_unique<AudioDevice::Dummy>(info, 256);
}

} // namespace

Audio::Audio(const ModuleSet& modules, bool useDummy) : Module(modules) {
    const bool dummyAsked = useDummy || (console && console->variable<int32_t>("audio.dummy", 0) != 0);
    if (!dummyAsked) {
        driver_ = AudioDriver::best();
        if (driver_) {
            driver_->init();
            float bestRating = -1.0f;
            // Keeps the highest-rated device with outputs. Starting below zero lets a rating of 0
            // win, and ties keep the earlier device.
            for (int32_t i = 0; i < driver_->deviceCount(); ++i) {
                AudioDevice* const candidate = driver_->device(i);
                std::cout << candidate->info().name << std::endl;
                if (candidate->info().outputs != 0 && candidate->info().rating > bestRating) {
                    device_ = candidate;
                    bestRating = candidate->info().rating;
                }
            }
        }
    }
    if (!device_) {
        dummy_ = makeDummy();
        device_ = dummy_.get();
    }

    const AudioDevice::Info& info = device_->info();
    // At most stereo: six outputs give a 2-channel mixer, and a mono device gives 1.
    master_ = new Mixer(std::min(info.outputs, 2u), info.rate, false);
    masterVolume_ = 1.0f;
    master_->setVolume(1.0f);
    // The device pulls the scheduler, which drives the master mixer; update calls frame on it once
    // per game frame.
    scheduler_ = new AudioScheduler::Sync(master_);

    // A device that refuses leaves the game silent but running.
    device_->play(scheduler_, 0);

    // Registered under this, so the destructor's drop removes it before the object goes away.
    HotKeys::add(this, "f6", [this] { cycleVolume(); });
}

// The hot key goes first so F6 cannot reach a half-destroyed module, and the main stream is closed
// before the driver shuts down.
Audio::~Audio() {
    HotKeys::drop(this);
    if (device_)
        device_->mainStream().close();
    if (driver_)
        driver_->shutdown();
    device_ = nullptr;
    dummy_.reset();
    master_ = nullptr;
    scheduler_ = nullptr;
    // What the audio side said since the last frame.
    realtimeLog().print();
}

void Audio::update() {
    // Adding 0.9 before truncation rounds most fractional percentages up: a load of 0.123 gives
    // 13.2 and shows 13, while 0.120 gives 12.9 and shows 12.
    if (console)
        console->monitorText << "audio: " << static_cast<int32_t>(cpuLoad() * 100.0 + 0.9) << "\n";

    // The scheduler advances before the dummy renders, and the log is printed after the pump so
    // lines from its rendering show in the same frame.
    scheduler_->frame();
    if (dummy_)
        dummy_->pump();
    realtimeLog().print();
}

void Audio::cycleVolume() {
    if (!console)
        return;
    // Thresholds rather than exact values, so a volume set by command also lands on a step: 0.005
    // goes to 0.1, 0.15 goes to 1, and 0.5 or 2.0 goes to silence.
    if (masterVolume_ < 0.01f)
        console->execute("audio volume .1");
    else if (masterVolume_ < 0.2f)
        console->execute("audio volume 1");
    else
        console->execute("audio volume 0");
}

void Audio::handle(Command& command) {
    if (command.is("hush")) {
        if (command.help) {
            console->output << "\n'hush' or 'audio hush' silences all audio.\n\n";
            command.setHandled();
            return;
        }
        // Goes through set_volume, so masterVolume_ follows and the next F6 goes from silence to a
        // tenth.
        set_volume(0.0f);
        command.reply("Mum's the word!");
        return;
    }

    if (command.is("volume")) {
        if (command.help) {
            console->output
                << "\n'volume <vol>' sets the volume.\n    0.0 is silence, 1.0 is normal.  2.0 is double!\n\n";
            command.setHandled();
            return;
        }
        if (command.count() != 2) {
            command.reply("ERROR: usage is 'volume <vol>'");
            return;
        }
        float v = 0.0f;
        if (!parse(command.arg(1), v)) {
            command.reply("ERROR: 'volume' expects a decimal number.");
            return;
        }
        set_volume(v);
        command.setHandled();
        console->output << "Master volume changed to " << v << "\n";
    }
}

void Audio::play(const Ref<AudioStream>& sound) {
    master_->play(sound);
}

void Audio::play(const Ref<AudioStream>& sound, float volume) {
    master_->play(sound);
    master_->volume(sound, volume);
}

void Audio::pause(const Ref<AudioStream>& sound) {
    master_->pause(sound);
}

void Audio::stop(const Ref<AudioStream>& sound) {
    master_->stop(sound);
}

void Audio::volume(const Ref<AudioStream>& sound, float v) {
    master_->volume(sound, v);
}

float Audio::volume(const Ref<AudioStream>& sound) const {
    return master_->volume(sound);
}

bool Audio::playing(const Ref<AudioStream>& sound) const {
    return master_->playing(sound);
}

bool Audio::has(const Ref<AudioStream>& sound) const {
    return master_->has(sound);
}

void Audio::set_volume(float v) {
    masterVolume_ = v;
    master_->setVolume(v);
}

AudioFormat Audio::format() const {
    return device_ ? device_->mainStream().outputFormat() : AudioFormat{};
}

double Audio::cpuLoad() const {
    return device_ ? device_->mainStream().cpuLoad() : 0.0;
}

Ref<AudioStream> Audio::microphone() {
    return device_ ? device_->microphone() : Ref<AudioStream>();
}

// Static, so it needs no module instance. The codec, not the mixer, produces the stream, which
// still has to be played.
Ref<AudioStream> Audio::stream(const std::string& path, bool loop) {
    AudioCodec* const codec = AudioCodec::find(path);
    if (!codec) {
        std::cout << "Could not find codec for: " << path << std::endl;
        return {};
    }
    return codec->open(path, loop);
}

Ref<AudioStream> Audio::streamFile(const File& file, bool loop) {
    return stream(file.path(), loop);
}

} // namespace brisk
