#pragma once
// Real sound for tests: the PulseAudio server with the null sinks "speaker"
// and "mic" (the test command's, or else one of this process's own started
// by tools/pulse), recordings of what reaches the speaker, tones played into
// the microphone, a machine without sound devices, and what a recorded tone
// measures, alone or picked out of a mixture.

#include "support/scratch.h"
#include "support/slowdown.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace testing_support {

// The exit code of a shell command, or -1 when it did not exit.
inline int shell(const std::string& command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace detail {

// A server of this process's own, stopped when the process ends.
class OwnSoundServer {
public:
    OwnSoundServer() {
        const std::string tools = std::string(BRISK_SOURCE_DIR) + "/tools/pulse";
        const std::filesystem::path environment = dir_.path() / "environment";
        if (shell(tools + " start " + dir_.path().string() + " >" + environment.string()) != 0)
            return;
        const std::string exports = readFile(environment);
        // "export PULSE_SERVER='...' PULSE_COOKIE='...' JACK_NO_START_SERVER=1"
        for (const char* name : {"PULSE_SERVER", "PULSE_COOKIE"}) {
            const size_t at = exports.find(std::string(name) + "='");
            if (at == std::string::npos)
                return;
            const size_t from = at + std::string(name).size() + 2;
            setenv(name, exports.substr(from, exports.find('\'', from) - from).c_str(), 1);
        }
        started_ = true;
    }
    ~OwnSoundServer() {
        if (started_)
            shell(std::string(BRISK_SOURCE_DIR) + "/tools/pulse stop " + dir_.path().string());
    }
    OwnSoundServer(const OwnSoundServer&) = delete;
    OwnSoundServer& operator=(const OwnSoundServer&) = delete;

private:
    TempDir dir_;
    bool started_ = false;
};

} // namespace detail

// Points this process, and every program it starts, at the sound server:
// the test command's when it runs one, else a new one of this process's.
// False when no server answers.
inline bool useSoundServer() {
    setenv("JACK_NO_START_SERVER", "1", 1);
    if (!std::getenv("PULSE_SERVER")) {
        static detail::OwnSoundServer own;
    }
    return shell("pactl info >/dev/null 2>&1") == 0;
}

// The text without the lines that ALSA and JACK write into it while
// PortAudio and PortMidi probe them ("ALSA lib ..." and "JACK: ..."): how
// many come, and where, depends on the machine's sound configuration.
inline std::string withoutSoundLibraryLines(const std::string& text) {
    std::string kept;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        if (!line.starts_with("ALSA lib ") && !line.starts_with("JACK: "))
            kept += line;
        start = end;
    }
    return kept;
}

// What a program sees on a machine without sound devices: ALSA offers only
// a device that cannot open, and no sound server answers. (An ALSA
// configuration without any device at all stops PortAudio at an assertion.)
inline std::vector<std::pair<std::string, std::string>> withoutSoundDevices(const std::filesystem::path& dir) {
    std::ofstream(dir / "no-devices.conf") << "pcm.none {\n    type hw\n    card 99\n}\n";
    return {{"ALSA_CONFIG_PATH", (dir / "no-devices.conf").string()},
            {"PULSE_SERVER", "unix:" + (dir / "no-server").string()},
            {"JACK_NO_START_SERVER", "1"}};
}

// How long the samples have been quiet (none past the threshold) since
// their last sound; none while nothing has sounded.
inline double quietAtEnd(const std::vector<float>& samples, double rate, float threshold = 0.01f) {
    const auto loud =
        std::find_if(samples.rbegin(), samples.rend(), [threshold](float x) { return std::fabs(x) > threshold; });
    return loud == samples.rend() ? 0.0 : double(loud - samples.rbegin()) / rate;
}

// Records a source of the sound server into a file of 16-bit samples from
// construction until stop, as `parec` does.
class Recording {
public:
    Recording(const std::string& source, std::filesystem::path file, uint32_t channels, uint32_t rate)
        : file_(std::move(file)), channels_(channels), rate_(rate) {
        pid_ = fork();
        if (pid_ == 0) {
            if (!std::freopen(file_.c_str(), "wb", stdout))
                _exit(120);
            const std::string device = "--device=" + source;
            const std::string channelCount = "--channels=" + std::to_string(channels);
            const std::string sampleRate = "--rate=" + std::to_string(rate);
            execlp("parec", "parec", device.c_str(), "--raw", "--format=s16le", channelCount.c_str(),
                   sampleRate.c_str(), "--latency-msec=20", static_cast<char*>(nullptr));
            _exit(121);
        }
    }
    ~Recording() { stop(); }
    Recording(const Recording&) = delete;
    Recording& operator=(const Recording&) = delete;

    // Once the recorder has written `bytes` bytes, it is known to run.
    bool waitForBytes(uintmax_t bytes, std::chrono::seconds limit = std::chrono::seconds(10)) const {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            std::error_code ignored;
            if (std::filesystem::file_size(file_, ignored) >= bytes)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // Once every channel has sounded and then been quiet for `seconds`: what
    // was played before has come all the way through the server and the
    // recorder, however late a loaded machine brings it. False when that
    // does not happen within the time.
    bool waitForQuiet(double seconds, double limit = 20) const {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(limit * kSanitizerSlowdown);
        for (;;) {
            bool quiet = true;
            for (uint32_t c = 0; c < channels_ && quiet; ++c)
                quiet = quietAtEnd(channel(c), rate_) >= seconds;
            if (quiet)
                return true;
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }

    // The bytes written so far.
    uintmax_t bytes() const {
        std::error_code ignored;
        const uintmax_t size = std::filesystem::file_size(file_, ignored);
        return ignored ? 0 : size;
    }

    void stop() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
    }

    // Channel `channel` of what was recorded, full scale 1.
    std::vector<float> channel(uint32_t channel) const {
        const std::string bytes = readFile(file_);
        std::vector<float> samples;
        for (size_t at = 2 * channel; at + 1 < bytes.size(); at += 2 * size_t(channels_)) {
            const auto low = static_cast<uint8_t>(bytes[at]);
            const auto high = static_cast<uint8_t>(bytes[at + 1]);
            samples.push_back(static_cast<int16_t>(low | high << 8) / 32768.0f);
        }
        return samples;
    }

private:
    std::filesystem::path file_;
    uint32_t channels_;
    uint32_t rate_;
    pid_t pid_ = -1;
};

// A sine made by sox: 16-bit mono WAV at the rate, its peak at `amplitude`
// of full scale.
inline bool makeTone(const std::filesystem::path& file, double frequency, double seconds, uint32_t rate,
                     double amplitude = 0.5) {
    return shell("sox -q -n -r " + std::to_string(rate) + " -c 1 -b 16 " + file.string() + " synth " +
                 std::to_string(seconds) + " sine " + std::to_string(frequency) + " vol " +
                 std::to_string(amplitude)) == 0;
}

// Plays a sound file into a sink of the sound server and returns once it
// has been played.
inline bool playInto(const std::string& sink, const std::filesystem::path& file) {
    return shell("paplay --device=" + sink + " " + file.string()) == 0;
}

// What a steady tone in a recording measures over the span where it
// sounds, less `margin` seconds at each end. A machine under load may drop
// some of the sound on its way (the server plays silence for what comes
// late): pitch and level are read from the whole cycles that arrived
// unbroken, and the share of those is reported.
struct ToneReading {
    // Seconds that sounded, margins included.
    double seconds = 0;
    double frequency = 0;
    // RMS level in dB below full scale.
    double level = -INFINITY;
    // Cycles between the first and the last rising zero crossing, and the
    // share of them within 2 % of the median period.
    size_t cycles = 0;
    double unbroken = 0;
};

inline ToneReading measureTone(const std::vector<float>& samples, double rate, double margin = 0.1,
                               float threshold = 0.01f) {
    ToneReading reading;
    auto loud = [threshold](float x) { return std::fabs(x) > threshold; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    if (first == samples.end())
        return reading;
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    reading.seconds = double(last - first) / rate;

    const auto skip = static_cast<ptrdiff_t>(margin * rate);
    if (last - first <= 2 * skip)
        return reading;
    const size_t begin = size_t(first - samples.begin() + skip);
    const size_t end = size_t(last - samples.begin() - skip);

    // Rising zero crossings, placed between samples by linear interpolation.
    std::vector<double> crossings;
    for (size_t i = begin + 1; i < end; ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0)
            crossings.push_back(double(i - 1) + samples[i - 1] / double(samples[i - 1] - samples[i]));
    }
    if (crossings.size() < 3)
        return reading;
    std::vector<double> periods;
    for (size_t k = 1; k < crossings.size(); ++k)
        periods.push_back(crossings[k] - crossings[k - 1]);
    std::vector<double> sorted = periods;
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];

    double periodSum = 0;
    double squares = 0;
    size_t squared = 0;
    size_t unbroken = 0;
    for (size_t k = 0; k < periods.size(); ++k) {
        if (std::fabs(periods[k] - median) > 0.02 * median)
            continue;
        ++unbroken;
        periodSum += periods[k];
        for (size_t i = size_t(std::ceil(crossings[k])); i < size_t(std::ceil(crossings[k + 1])); ++i, ++squared)
            squares += double(samples[i]) * samples[i];
    }
    reading.cycles = periods.size();
    reading.unbroken = double(unbroken) / double(periods.size());
    reading.frequency = rate * double(unbroken) / periodSum;
    reading.level = 10.0 * std::log10(squares / double(squared));
    return reading;
}

// One component of a mixture, for measureTone: the samples through a
// band-pass of the given centre and Q (a two-pole resonator with unity gain
// at its centre). A component away from the centre keeps its own frequency,
// only weakened.
inline std::vector<float> bandPass(const std::vector<float>& samples, double rate, double centre, double q) {
    const double w = 2 * M_PI * centre / rate;
    const double alpha = std::sin(w) / (2 * q);
    const double a0 = 1 + alpha;
    const double b0 = alpha / a0;
    const double b2 = -alpha / a0;
    const double a1 = -2 * std::cos(w) / a0;
    const double a2 = (1 - alpha) / a0;
    std::vector<float> out(samples.size());
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        const double x = samples[i];
        const double y = b0 * x + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        out[i] = static_cast<float>(y);
    }
    return out;
}

} // namespace testing_support
