#pragma once
// The audio module owns the output: a device (or the dummy, which the game
// pumps once per frame), the master mixer, and the Sync scheduler in front of
// it that the device's main stream plays. Game code plays sounds on the
// master mixer through it. Game thread only.

#include "brisk/audio/device.h"
#include "brisk/audio/driver.h"
#include "brisk/audio/mixer.h"
#include "brisk/audio/scheduler.h"
#include "brisk/core/module.h"

#include <memory>
#include <string>

namespace brisk {

class File;

class Audio : public Module {
public:
    // The dummy device when useDummy or "audio.dummy" is set, when no driver
    // is registered, or when the driver has no device with outputs.
    Audio(const ModuleSet& modules, bool useDummy);
    ~Audio() override;
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    // Writes the load line, drives the scheduler, pumps the dummy and prints
    // what the audio side wrote into the real-time log. The frame loop
    // presses the module's hot key F6 just before.
    void update() override;
    // hush and volume.
    void handle(Command& command) override;

    void play(const Ref<AudioStream>& sound);
    void play(const Ref<AudioStream>& sound, float volume);
    void pause(const Ref<AudioStream>& sound);
    void stop(const Ref<AudioStream>& sound);
    void volume(const Ref<AudioStream>& sound, float v);
    float volume(const Ref<AudioStream>& sound) const;
    bool playing(const Ref<AudioStream>& sound) const;
    bool has(const Ref<AudioStream>& sound) const;
    float get_volume() const { return masterVolume_; }
    void set_volume(float v);

    // The main stream's output format, which other subsystems build their
    // streams in; {0, 0} without a device.
    AudioFormat format() const;
    double cpuLoad() const;
    // Null without a device or without input.
    Ref<AudioStream> microphone();

    // A decoding stream from the codec for the path's extension; null, with
    // a line on standard output, when there is no such codec.
    static Ref<AudioStream> stream(const std::string& path, bool loop = false);
    static Ref<AudioStream> streamFile(const File& file, bool loop);

    AudioDriver* driver() const { return driver_; }
    AudioDevice* device() const { return device_; }
    AudioDevice::Dummy* dummy() const { return dummy_.get(); }
    Mixer* master() const { return master_.get(); }
    AudioScheduler::Sync* scheduler() const { return scheduler_.get(); }

private:
    // Silent, a tenth, full, silent again.
    void cycleVolume();

    AudioDriver* driver_ = nullptr;
    AudioDevice* device_ = nullptr;
    // When set, it is also the device.
    std::unique_ptr<AudioDevice::Dummy> dummy_;
    Ref<AudioScheduler::Sync> scheduler_;
    Ref<Mixer> master_;
    float masterVolume_ = 1.0f;
};

} // namespace brisk
