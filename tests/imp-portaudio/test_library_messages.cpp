// What ALSA and JACK print when PortAudio or PortMidi probe them reaches the
// game's standard output (its log), never the terminal; from a thread other
// than the game's, through the real-time log.

#include "brisk/audio/util/realtime_log.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

namespace {

// The output of `run` as {standard output, standard error}.
template <typename Run> std::pair<std::string, std::string> captured(Run run) {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run();
    std::string error = testing::internal::GetCapturedStderr();
    return {testing::internal::GetCapturedStdout(), error};
}

void openMissingPcm() {
    snd_pcm_t* pcm = nullptr;
    ASSERT_LT(snd_pcm_open(&pcm, "veloria_no_such_pcm", SND_PCM_STREAM_PLAYBACK, 0), 0);
}

TEST(SoundLibraryMessages, AlsaSpeaksIntoTheLogInItsOwnWords) {
    const auto [out, error] = captured(openMissingPcm);
    EXPECT_EQ(error, "");
    EXPECT_NE(out.find("ALSA lib pcm.c:"), std::string::npos) << out;
    EXPECT_NE(out.find("Unknown PCM veloria_no_such_pcm\n"), std::string::npos) << out;
}

TEST(SoundLibraryMessages, OffTheGameThreadTheyWaitForTheRealtimeLog) {
    brisk::realtimeLog().print();
    const auto [during, error] = captured([] { std::thread(openMissingPcm).join(); });
    EXPECT_EQ(during, "");
    EXPECT_EQ(error, "");

    const auto [printed, printError] = captured([] { brisk::realtimeLog().print(); });
    EXPECT_NE(printed.find("Unknown PCM veloria_no_such_pcm"), std::string::npos) << printed;
    EXPECT_EQ(printError, "");
}

TEST(SoundLibraryMessages, JackSpeaksIntoTheLog) {
    jack_client_t* client = nullptr;
    const auto [out, error] = captured([&] {
        jack_status_t status{};
        client = jack_client_open("veloria-test", JackNoStartServer, &status);
    });
    if (client) {
        jack_client_close(client);
        GTEST_SKIP() << "a JACK server runs here, so JACK had nothing to complain of";
    }
    EXPECT_EQ(error, "");
    EXPECT_NE(out.find("JACK: jack server is not running"), std::string::npos) << out;
}

} // namespace
