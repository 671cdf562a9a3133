// The game listening as a player hums into it: the test sound server's
// "mic" is the default source, the voice picks the best-rated device with
// inputs through PortAudio, and a tone made with sox is played into it while
// the game runs. Tone pages print what they read with the test-only kind;
// the shipped tone page answers on screen and through the "speaker".

#include "game_window.h"
#include "support/in_order.h"
#include "support/scratch.h"
#include "support/sound.h"
#include "support/xvfb.h"
#include "vapor_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

using testing_support::GameResult;
using testing_support::inOrder;
using testing_support::Screenshot;
using testing_support::Xvfb;
using vapor_test::VaporRun;
using vapor_test::Window;

namespace {

// What is played into the microphone, made here: 16-bit mono WAV at 48 kHz.
constexpr double kVoiceRate = 48000;

class Sounds {
public:
    // A voice whose pitch goes from `from` to `to` Hz (evenly in pitch) over
    // the seconds, with these amplitudes of its first harmonics, and white
    // noise of that peak beside it.
    Sounds& voice(double seconds, double from, double to, std::vector<double> harmonics, double noise = 0) {
        const size_t count = size_t(seconds * kVoiceRate);
        for (size_t i = 0; i < count; ++i) {
            const double frequency = from * std::pow(to / from, double(i) / double(count));
            phase_ += 2 * M_PI * frequency / kVoiceRate;
            double x = 0;
            for (size_t h = 0; h < harmonics.size(); ++h)
                x += harmonics[h] * std::sin(double(h + 1) * phase_);
            samples_.push_back(x + noise * this->noise());
        }
        return *this;
    }
    Sounds& tone(double seconds, double frequency, std::vector<double> harmonics, double noise = 0) {
        return voice(seconds, frequency, frequency, std::move(harmonics), noise);
    }
    Sounds& silence(double seconds) { return voice(seconds, 1, 1, {}); }
    Sounds& whiteNoise(double seconds, double peak) { return voice(seconds, 1, 1, {}, peak); }

    double seconds() const { return double(samples_.size()) / kVoiceRate; }

    bool write(const std::filesystem::path& file) const {
        std::ofstream out(file, std::ios::binary);
        const auto put = [&out](uint32_t value, int bytes) {
            for (int i = 0; i < bytes; ++i)
                out.put(char((value >> (8 * i)) & 0xff));
        };
        const uint32_t data = uint32_t(samples_.size() * 2);
        out << "RIFF";
        put(36 + data, 4);
        out << "WAVEfmt ";
        put(16, 4);
        put(1, 2);
        put(1, 2);
        put(uint32_t(kVoiceRate), 4);
        put(uint32_t(kVoiceRate) * 2, 4);
        put(2, 2);
        put(16, 2);
        out << "data";
        put(data, 4);
        for (double x : samples_)
            put(uint32_t(int32_t(std::lround(std::clamp(x, -1.0, 1.0) * 32767))) & 0xffff, 2);
        return bool(out);
    }

private:
    // Uniform in -1 to 1, the same every run.
    double noise() {
        seed_ = seed_ * 6364136223846793005ull + 1442695040888963407ull;
        return double(seed_ >> 11) / double(1ull << 52) - 1.0;
    }

    std::vector<double> samples_;
    double phase_ = 0;
    uint64_t seed_ = 1;
};

// A hum: the note and its second and third harmonics.
const std::vector<double> kHum{0.3, 0.15, 0.07};
const std::vector<double> kSine{0.3};

double noteOf(double frequency) {
    return 69 + 12 * std::log2(frequency / 440);
}

bool waitFor(const std::filesystem::path& log, const std::string& text, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (testing_support::readFile(log).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

// Every frame ends with the line "TestPrint: tick = 1"; before it, each
// tone page prints its age in frames and its note.
struct Frame {
    std::vector<float> notes;
    int32_t births = 0;
};

std::vector<Frame> framesOf(const std::string& log) {
    std::vector<Frame> frames(1);
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) {
        if (line == "TestPrint: tick = 1")
            frames.emplace_back();
        else if (line == "TestPrint: age = 1")
            ++frames.back().births;
        else if (line.rfind("TestPrint: note = ", 0) == 0)
            frames.back().notes.push_back(std::stof(line.substr(18)));
    }
    return frames;
}

// The stretches of frames in which some tone page runs, split where none
// has run for half a second.
std::vector<std::vector<Frame>> heardStretches(const std::vector<Frame>& frames) {
    std::vector<std::vector<Frame>> stretches;
    size_t quiet = 30;
    for (const Frame& frame : frames) {
        if (frame.notes.empty()) {
            ++quiet;
            continue;
        }
        if (quiet >= 30)
            stretches.emplace_back();
        quiet = 0;
        stretches.back().push_back(frame);
    }
    return stretches;
}

// What a player sings, one sound after another with a second and a half of
// silence after each: a held note is one tone from start to end, however
// long the frames; a new note is a new tone; silence and noise are none.
TEST(VoiceGame, EachHeldNoteIsOneToneAndEachNewNoteAnother) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    VaporRun game;
    Sounds sounds;
    const double gap = 1.5;
    sounds.silence(0.5);
    struct Heard {
        const char* what;
        double from, to;
        int32_t births;
    };
    // A tone at 10 dB above white noise: the sine's power is ten times the
    // noise's (a uniform noise of peak p has a power of p^2 / 3).
    const double noisePeak = std::sqrt(3 * 0.3 * 0.3 / 2 / 10);
    sounds.tone(3, 220, kHum).silence(gap);
    sounds.tone(3, 80, kHum).silence(gap);
    sounds.tone(3, 1500, kSine).silence(gap);
    sounds.tone(3, 330, kSine, noisePeak).silence(gap);
    sounds.tone(1.5, 220, kHum).tone(1.5, 247, kHum).silence(gap);
    sounds.voice(3, 150, 600, kHum).silence(gap);
    sounds.silence(3);
    sounds.whiteNoise(3, 0.3).silence(gap);
    const std::vector<Heard> expected{
        {"a hum at 220 Hz", 220, 220, 1},
        {"a bass at 80 Hz", 80, 80, 1},
        {"a whistle at 1500 Hz", 1500, 1500, 1},
        {"a sine at 330 Hz in noise", 330, 330, 1},
        {"a step from 220 Hz to 247 Hz", 220, 247, 2},
        {"a glide from 150 Hz to 600 Hz", 150, 600, 0},
    };
    ASSERT_TRUE(sounds.write(game.dir() / "sounds.wav"));

    std::filesystem::create_directory(game.dir() / "pages");
    game.write("pages/hum.page", "Cochlite : voice { Load(\"heard.page\"); }\nTestPrint { Input tick = 1; }\n");
    game.write("pages/heard.page", "Import tone;\n"
                                   "TestFrames : age { }\n"
                                   "TestPrint { Input { note = tone.note; age = age; } }\n");

    bool played = false;
    const GameResult run =
        game.run({"#set testing.frames 1000000", "Vapor", "load pages/hum.page", "testing.beside"}, 120,
                 [&](const testing_support::Xvfb& screen) {
                     if (waitFor(game.dir() / "log", "TestPrint: tick = 1\n", std::chrono::seconds(20)))
                         played = testing_support::playInto("mic", game.dir() / "sounds.wav");
                     const std::string window = screen.findWindow("<brisk>");
                     screen.holdKey(
                         window, "F12",
                         [&game] { return game.log().find("Shutting down Briskengine..") != std::string::npos; }, 20);
                 });
    ASSERT_TRUE(played) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.errors;
    EXPECT_FALSE(run.timedOut);
    EXPECT_NE(run.log.find("Resonator rack destroyed\n"), std::string::npos);

    const std::vector<std::vector<Frame>> stretches = heardStretches(framesOf(run.log));
    ASSERT_EQ(stretches.size(), expected.size()) << "one stretch of tones for each sound, none for silence "
                                                    "and noise";
    for (size_t k = 0; k < expected.size(); ++k) {
        const Heard& sound = expected[k];
        const std::vector<Frame>& frames = stretches[k];
        int32_t births = 0;
        size_t notes = 0;
        size_t near = 0;
        std::string history;
        for (size_t i = 0; i < frames.size(); ++i) {
            const Frame& frame = frames[i];
            births += frame.births;
            if (frame.births > 0 || i + 1 == frames.size()) {
                history += "\n frame " + std::to_string(i) + ":";
                for (float note : frame.notes)
                    history += " " + std::to_string(note);
            }
            for (float note : frame.notes) {
                ++notes;
                near += std::fabs(note - noteOf(sound.from)) <= 0.5 || std::fabs(note - noteOf(sound.to)) <= 0.5;
            }
        }
        // However few frames a loaded machine runs, a 3 s sound spans many.
        EXPECT_GE(frames.size(), 20u) << sound.what << ": heard while it sounds";
        if (sound.births > 0) {
            EXPECT_EQ(births, sound.births) << sound.what << ": tone pages born, at" << history;
            EXPECT_GE(near, notes * 9 / 10) << sound.what << ": the tone pages read its note";
        } else {
            // The tones follow the glide up: its first frames hear the low
            // end, its last the high end.
            EXPECT_LT(frames.front().notes.at(0), noteOf(sound.from) + 3) << sound.what;
            EXPECT_GT(frames.back().notes.at(0), noteOf(sound.to) - 3) << sound.what;
            EXPECT_LE(births, 8) << sound.what << ": tones that follow, not one a frame, born at" << history;
        }
    }
}

// The shipped start-up file listens to the default microphone.
TEST(VoiceGame, TheShippedStartUpFileRunsTheFirstPage) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    VaporRun game;
    const std::string shipped = testing_support::readFile(std::filesystem::path(BRISK_SOURCE_DIR) / "bw.ini");
    ASSERT_FALSE(shipped.empty());
    game.write("bw.ini", "#set audio.dummy 1\n#set testing.frames 5\n" + shipped + "testing.beside\n");
    const GameResult run = game.run({});
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_TRUE(
        inOrder(run.log, {"Preprocessing page: vapor/pages/game.page\n", ": load: Successfully built vapor page.\n",
                          "AVAILABLE AUDIO APIs: ", "[Game terminated successfully]"}))
        << run.log;
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;
}

// Pixels of that colour in a line a few pixels thin, across or up, around
// the figure's place above the disc at x: a filled disc has no such pixels,
// since beside each of its pixels lies another across and another up.
int thinLinePixels(const Window& window, const Screenshot& shot, float x, const int rgb[3]) {
    const auto is = [&](float px, float py) { return window.near(shot, px, py, rgb[0], rgb[1], rgb[2], 20); };
    const float gap = 6.0f / 480;
    int found = 0;
    for (float py = -0.25f; py < 0.1f; py += 1.0f / 480) {
        for (float px = x - 0.2f; px < x + 0.2f; px += 1.0f / 480) {
            if (!is(px, py))
                continue;
            const bool across = !is(px - gap, py) && !is(px + gap, py);
            const bool up = !is(px, py - gap) && !is(px, py + gap);
            found += across || up;
        }
    }
    return found;
}

// The colour of a note's disc: its place in the octave once round the
// colour wheel, at saturation 0.8 and value 1.
std::array<int, 3> shadeOf(double note) {
    const double hue = note / 12 - std::floor(note / 12);
    const double sector = hue * 6;
    const int high = 255;
    const int low = int(std::lround(255 * 0.2));
    const int rising = int(std::lround(255 * (1 - 0.8 * (1 - (sector - std::floor(sector))))));
    const int falling = int(std::lround(255 * (1 - 0.8 * (sector - std::floor(sector)))));
    switch (int(sector) % 6) {
    case 0:
        return {high, rising, low};
    case 1:
        return {falling, high, low};
    case 2:
        return {low, high, rising};
    case 3:
        return {low, falling, high};
    case 4:
        return {rising, low, high};
    default:
        return {high, low, falling};
    }
}

// Where the tone page sets a note across the window.
float acrossOf(double note) {
    return float(std::clamp((note - 65) / 34, -0.75, 0.75));
}

// The sky beside the hum's disc, and below it.
const std::pair<float, float> kBesideTheDisc[] = {{-0.75f, -0.35f}, {0.4f, -0.35f}, {-0.8f, -0.6f}};

// The README's run command as a player tries it: the shipped start-up file,
// the window and the sound device, and a player holding notes into the
// microphone. For as long as a note lasts its tone page draws its disc over
// the sky, with the harmonograph figure above, and plays a sine at the
// note's pitch; a second after the note stops all are gone. The lowest and
// the highest notes a voice sings are drawn wholly inside the window.
TEST(VoiceGame, TheShippedGameAnswersEveryHeldNoteWithADiscAFigureAndASine) {
    ASSERT_TRUE(testing_support::useSoundServer()) << "no sound server answers";
    constexpr uint32_t kRate = 44100;
    VaporRun game;

    struct Note {
        Note(const char* what, double frequency) : what(what), frequency(frequency) {}
        const char* what;
        double frequency;
        double start = 0, end = 0;
        int shown = 0, captured = 0, gone = 0, afterwards = 0;
        // The last capture that showed all the test reads of the note, else
        // the last that showed its disc.
        Screenshot during, withDisc;
    };
    std::vector<Note> notes{{"an 8 s hum at 220 Hz", 220},
                            {"an 8 s sine at 330 Hz", 330},
                            {"a bass at 80 Hz", 80},
                            {"a whistle at 1500 Hz", 1500}};
    Sounds sounds;
    sounds.silence(0.3);
    for (Note& note : notes) {
        note.start = sounds.seconds();
        const double seconds = note.frequency == 80 || note.frequency == 1500 ? 3 : 8;
        sounds.tone(seconds, note.frequency, note.frequency == 220 || note.frequency == 80 ? kHum : kSine);
        note.end = sounds.seconds();
        sounds.silence(1.5);
    }
    ASSERT_TRUE(sounds.write(game.dir() / "notes.wav"));

    const std::string shipped = testing_support::readFile(std::filesystem::path(BRISK_SOURCE_DIR) / "bw.ini");
    ASSERT_FALSE(shipped.empty());
    game.write("bw.ini", "#set testing.frames 1000000\n" + shipped + "testing.beside\n");
    const std::filesystem::path recorded = game.dir() / "speaker.raw";
    testing_support::Recording speaker("speaker.monitor", recorded, 2, kRate);
    ASSERT_TRUE(speaker.waitForBytes(4 * kRate / 10)) << "the recorder runs";

    const float discY = -0.35f;
    const int sky[3] = {5, 8, 31};
    Window window;
    // Its disc wholly inside the window: its colour at neither edge.
    const auto inside = [&](const Note& note, const Screenshot& shot) {
        const std::array<int, 3> shade = shadeOf(noteOf(note.frequency));
        for (float y = discY - 0.3f; y < discY + 0.3f; y += 1.0f / 480) {
            for (float edge : {-1.0f + 1.0f / 480, 1.0f - 1.0f / 480}) {
                if (window.near(shot, edge, y, shade[0], shade[1], shade[2], 25))
                    return false;
            }
        }
        return true;
    };
    // The hum's disc, filled, over the sky, and its figure above it.
    const auto humShown = [&](const Screenshot& shot) {
        const Note& hum = notes[0];
        const float x = acrossOf(noteOf(hum.frequency));
        const std::array<int, 3> violet = shadeOf(noteOf(hum.frequency));
        return window.near(shot, x, discY + 0.05f, violet[0], violet[1], violet[2], 25) &&
               std::all_of(
                   std::begin(kBesideTheDisc), std::end(kBesideTheDisc),
                   [&](const auto& at) { return window.near(shot, at.first, at.second, sky[0], sky[1], sky[2]); }) &&
               thinLinePixels(window, shot, x, violet.data()) > 60;
    };
    Screenshot after;
    std::atomic<bool> playing{false};
    bool played = false;
    uintmax_t recordedAtStart = 0;
    const GameResult run = game.run({}, 120, [&](const Xvfb& screen) {
        window.find(screen);
        if (!game.waitForLog(": load: Successfully built vapor page.\n"))
            return;
        std::error_code ignored;
        recordedAtStart = std::filesystem::file_size(recorded, ignored);
        const auto started = std::chrono::steady_clock::now();
        playing = true;
        std::thread player([&] {
            played = testing_support::playInto("mic", game.dir() / "notes.wav");
            playing = false;
        });
        // The window as the player sees it, every moment the screen can be
        // read, each capture checked where it falls: while a note sounds
        // (from 0.75 s in, for the sound's way to the game), or from a second
        // after it ends until the next.
        while (playing) {
            Screenshot shot = screen.screenshot();
            const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
            for (Note& note : notes) {
                const float x = acrossOf(noteOf(note.frequency));
                const std::array<int, 3> shade = shadeOf(noteOf(note.frequency));
                const bool disc = window.near(shot, x, discY, shade[0], shade[1], shade[2], 25);
                if (at > note.start + 0.75 && at < note.end) {
                    ++note.captured;
                    note.shown += disc;
                    if (disc && inside(note, shot) && (&note != &notes[0] || humShown(shot)))
                        note.during = shot;
                    else if (disc)
                        note.withDisc = shot;
                    else
                        shot.savePng(testing_support::artifact("tone-page-missing"));
                } else if (at > note.end + 1.0 && at < note.end + 1.5) {
                    ++note.afterwards;
                    note.gone += !disc;
                }
            }
        }
        player.join();
        for (Note& note : notes) {
            if (note.during.width == 0)
                note.during = note.withDisc;
        }
        after = screen.screenshot();
        const std::string id = screen.findWindow("<brisk>");
        screen.holdKey(
            id, "F12", [&game] { return game.log().find("Shutting down Briskengine..") != std::string::npos; }, 20);
    });
    speaker.stop();
    ASSERT_TRUE(played) << run.log;
    EXPECT_EQ(run.exitCode, 0) << run.log << run.errors;
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.log.find("Warning: "), std::string::npos) << run.log;

    for (const Note& note : notes) {
        EXPECT_GE(note.captured, 3) << note.what << ": the screen was read while it sounded";
        EXPECT_GE(note.shown, note.captured - 1)
            << note.what << ": its disc in " << note.shown << " of " << note.captured << " captures";
        EXPECT_EQ(note.gone, note.afterwards) << note.what << ": its disc a second after it ended";
        if (note.during.width == 0)
            continue;
        const std::array<int, 3> shade = shadeOf(noteOf(note.frequency));
        EXPECT_TRUE(
            note.during.savePng(testing_support::artifact("tone-page-" + std::to_string(int(note.frequency)) + "-hz")));
        // Wholly inside the window: its colour at neither edge.
        for (float y = discY - 0.3f; y < discY + 0.3f; y += 1.0f / 480) {
            for (float edge : {-1.0f + 1.0f / 480, 1.0f - 1.0f / 480})
                ASSERT_FALSE(window.near(note.during, edge, y, shade[0], shade[1], shade[2], 25))
                    << note.what << ": the disc reaches the window's edge at y " << y;
        }
    }

    // The hum's capture: its disc, filled, over the sky, and its figure.
    const Note& hum = notes[0];
    ASSERT_EQ(hum.during.width, 1280u);
    const float humX = acrossOf(noteOf(hum.frequency));
    const std::array<int, 3> violet = shadeOf(noteOf(hum.frequency));
    EXPECT_TRUE(window.near(hum.during, humX, discY + 0.05f, violet[0], violet[1], violet[2], 25)) << "inside the disc";
    for (const auto& [x, y] : kBesideTheDisc)
        EXPECT_TRUE(window.near(hum.during, x, y, sky[0], sky[1], sky[2]))
            << "the sky beside the disc at " << x << ", " << y;
    const int figureDuring = thinLinePixels(window, hum.during, humX, violet.data());
    EXPECT_GT(figureDuring, 60) << "the tone's harmonograph figure above its disc";
    ASSERT_EQ(after.width, 1280u);
    EXPECT_TRUE(after.savePng(testing_support::artifact("tone-page-after")));
    EXPECT_LT(thinLinePixels(window, after, humX, violet.data()), figureDuring / 10) << "the figure gone with the tone";
    for (const Note& note : notes)
        EXPECT_TRUE(window.near(after, acrossOf(noteOf(note.frequency)), discY, sky[0], sky[1], sky[2]))
            << "the sky where the disc of " << note.what << " was";

    // The answer to each long note, on both channels, from a second into the
    // note to its end: at the note's pitch (within half a semitone), and
    // sounding all along.
    const size_t offset = recordedAtStart / 4;
    for (const Note& note : {notes[0], notes[1]}) {
        for (uint32_t channel = 0; channel < 2; ++channel) {
            const std::vector<float> samples = speaker.channel(channel);
            const size_t begin = offset + size_t((note.start + 1.0) * kRate);
            const size_t end = offset + size_t(note.end * kRate);
            ASSERT_GT(samples.size(), end) << note.what;
            const std::vector<float> held(samples.begin() + ptrdiff_t(begin), samples.begin() + ptrdiff_t(end));
            const testing_support::ToneReading tone = testing_support::measureTone(held, kRate, 0.0);
            EXPECT_NEAR(tone.frequency, note.frequency, note.frequency * (std::pow(2.0, 1.0 / 24) - 1))
                << note.what << ", channel " << channel;
            EXPECT_GT(tone.unbroken, testing_support::kSanitizerSlowdown == 1 ? 0.8 : 0.5)
                << note.what << ", channel " << channel << ": most cycles arrive whole";
            size_t sounding = 0;
            const size_t window20ms = kRate / 50;
            for (size_t i = 0; i + window20ms <= held.size(); i += window20ms) {
                float loudest = 0;
                for (size_t j = i; j < i + window20ms; ++j)
                    loudest = std::max(loudest, std::fabs(held[j]));
                sounding += loudest > 0.01f;
            }
            EXPECT_GE(sounding, held.size() / window20ms * 9 / 10)
                << note.what << ", channel " << channel << ": it sounds for the whole note";
        }
    }
    // From a second after the last note to the end of the run: silence.
    for (uint32_t channel = 0; channel < 2; ++channel) {
        const std::vector<float> samples = speaker.channel(channel);
        const size_t quiet = offset + size_t((notes.back().end + 1.0) * kRate);
        ASSERT_GT(samples.size(), quiet + kRate / 4) << "channel " << channel;
        float loudest = 0;
        for (size_t i = quiet; i < samples.size(); ++i)
            loudest = std::max(loudest, std::fabs(samples[i]));
        EXPECT_LT(loudest, 0.01f) << "channel " << channel << ": silence a second after the last note";
    }
}

TEST(VoiceGame, WithoutAnInputDeviceTheGameStops) {
    VaporRun game;
    game.environment = testing_support::withoutSoundDevices(game.dir());
    const GameResult run = game.vapor({"load vapor/pages/game.page"}, 5);
    EXPECT_EQ(run.exitCode, 1) << run.log;
    EXPECT_NE(run.errors.find("No audio input found on system!"), std::string::npos) << run.errors;
}

} // namespace
