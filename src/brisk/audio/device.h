#pragma once
// An audio device: one input/output endpoint found through a driver. The
// platform opens the callback streams; everything that happens inside a
// callback (rendering the graph, the microphone) is the engine's own. The
// dummy device has no hardware: the game thread pumps it once per frame.

#include "brisk/audio/chunk.h"
#include "brisk/audio/signal.h"
#include "brisk/audio/util/scratch.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace brisk {

// Audio thread (render): never locks, waits or prints, and takes memory only
// from the rendering stream's scratch. Everything else is the game thread's.
class AudioDevice {
public:
    struct Info {
        std::string name = "No AudioDevice";
        // The driver's host interface.
        std::string api = "No AudioDriver";
        float rating = 0.0f;
        uint32_t outputs = 0;
        uint32_t inputs = 0;
        // The device's default sample rate.
        uint32_t rate = 0;
    };

    // One platform stream of the device. Chunks built in its callbacks
    // borrow its scratch. Opened and closed on the game thread while no
    // callback runs; the callback fields belong to the callback.
    class Stream : public ScratchStack {
    public:
        explicit Stream(AudioDevice& owner) noexcept : device(&owner) {}

        bool close();
        bool isOpen() const noexcept { return rate.load(std::memory_order_acquire) != 0; }
        AudioFormat inputFormat() const noexcept { return {inputs, rate.load(std::memory_order_acquire)}; }
        AudioFormat outputFormat() const noexcept { return {outputs, rate.load(std::memory_order_acquire)}; }
        double time() { return device->streamTime(*this); }
        double cpuLoad() { return device->cpuLoad(*this); }

        uint32_t outputs = 0;
        uint32_t inputs = 0;
        // 0 while closed.
        std::atomic<uint32_t> rate{0};
        AudioDevice* const device;
        // Completed render calls; the header frame of each callback's chunk.
        std::atomic<uint64_t> callbacks{0};
        Signal process;
        // During a render call: the device's input buffers and the frames
        // asked for; null and 0 otherwise.
        int32_t** inputBuffers = nullptr;
        uint32_t frames = 0;
        // The low word of `callbacks` when the running render call began.
        std::atomic<uint32_t> callbackStamp{0};

    private:
        friend class AudioDevice;
        void open(uint32_t outputs, uint32_t inputs, uint32_t rate, Signal process);
        void reset();
    };

    // Audio thread (pull): delivers each callback's input of its own stream
    // once, in order, across that callback's sub-chunks; never allocates,
    // locks or prints. Pulled from another stream's callback, it says so
    // through the real-time log.
    class Microphone : public AudioStream {
    public:
        explicit Microphone(Stream& stream) noexcept;
        void pull(AudioChunk& chunk) noexcept override;

    private:
        Stream* const stream_;
        uint32_t position_ = 0;
        uint32_t stamp_;
    };

    class Dummy;

    explicit AudioDevice(const Info& info);
    virtual ~AudioDevice();
    AudioDevice(const AudioDevice&) = delete;
    AudioDevice& operator=(const AudioDevice&) = delete;

    // Start or stop the platform stream described by the Stream's outputs,
    // inputs and rate; once open, the platform calls render for it.
    virtual bool open(Stream& stream) = 0;
    virtual bool close(Stream& stream) = 0;
    // Seconds; advances with the samples the device consumes.
    virtual double streamTime(Stream& stream) = 0;
    // The share of the callback's time budget in use, 0 to 1.
    virtual double cpuLoad(Stream& stream) = 0;

    const Info& info() const noexcept { return info_; }
    Stream& mainStream() noexcept { return main_; }
    Stream& inputStream() noexcept { return main_.inputs ? main_ : extra_; }
    Stream& outputStream() noexcept { return main_.outputs ? main_ : extra_; }

    // Game thread. Starts the main stream with `process` as the root of its
    // graph and `inputs` input channels; false, with the stream closed, when
    // the device cannot.
    bool play(Ref<AudioStream> process, uint32_t inputs);
    // Game thread. Starts the extra stream as an input-only stream whose
    // callbacks tick and pull `sink`.
    bool openInput(Ref<AudioStream> sink);
    // Game thread. A new Microphone on the stream that carries input; null
    // when neither does.
    Ref<AudioStream> microphone();

    // Audio thread: called by the platform from the stream's callback thread
    // (or by the dummy's pump on the game thread, which then plays the audio
    // side until it returns). Output buffers select the main stream, input
    // buffers alone the extra stream. The two times are the platform's and
    // are not used.
    void render(int32_t** outputs, int32_t** inputs, uint32_t frames, double streamTime, double outputTime) noexcept;

private:
    Info info_;
    Stream main_;
    Stream extra_;
};

// Without hardware: render runs on the game thread inside pump. Its input
// buffers hold zeros, so its microphone is silent.
class AudioDevice::Dummy : public AudioDevice {
public:
    // A buffer of 0 frames is fatal.
    Dummy(const Info& info, uint32_t bufferFrames);

    bool open(Stream&) override { return true; }
    bool close(Stream&) override { return true; }
    // The main stream's output clock, or the input clock for the other.
    double streamTime(Stream& stream) override;
    double cpuLoad(Stream&) override { return 0.0; }

    static constexpr uint32_t all = UINT32_MAX;
    // Game thread: renders one buffer of up to `frames` frames.
    void pump(uint32_t frames = all);

    uint32_t bufferFrames() const noexcept { return bufferFrames_; }
    // What the last pump left in an output buffer; null past the outputs.
    const int32_t* output(uint32_t channel) const noexcept;

private:
    uint32_t bufferFrames_;
    std::unique_ptr<int32_t[]> outputData_;
    std::unique_ptr<int32_t[]> inputData_;
    int32_t* outputs_[AudioChunk::maxChannels] = {};
    int32_t* inputs_[AudioChunk::maxChannels] = {};
    // Exact sample counts: seconds summed in floating point would drift
    // within an hour and stop advancing within days.
    uint64_t outputSamples_ = 0;
    uint64_t inputSamples_ = 0;
};

} // namespace brisk
