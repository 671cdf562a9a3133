// The real game's audio module: console replies reach the log once the
// console updates, so each run lasts a frame.

#include "support/game_run.h"
#include "support/in_order.h"
#include "support/sound.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using testing_support::GameResult;
using testing_support::GameRun;
using testing_support::inOrder;

namespace {

// Without a sound device the game runs on the dummy device, exactly as when
// "audio.dummy" is set; only the driver's listing comes between.
TEST(AudioGame, VolumeAndHushReplyInTheLog) {
    for (const bool dummySet : {true, false}) {
        GameRun game;
        std::vector<std::string> lines = {"volume 2", "volume x", "volume", "audio volume .5", "hush", "testing.stop"};
        if (dummySet)
            lines.insert(lines.begin(), "#set audio.dummy 1");
        else
            game.environment = testing_support::withoutSoundDevices(game.dir());
        const GameResult run = game.run(lines);
        EXPECT_EQ(run.exitCode, 0) << run.log;
        const char* const started = dummySet ? "Initializing Audio...\nInitializing Player...\n"
                                             : "Initializing Audio...\nAVAILABLE AUDIO APIs: ";
        const char* const listed = dummySet ? "" : "\n-------------------------\nInitializing Player...\n";
        const std::string log = testing_support::withoutSoundLibraryLines(run.log);
        EXPECT_TRUE(inOrder(log, {started, listed, ": Master volume changed to 2\n",
                                  ": volume: ERROR: 'volume' expects a decimal number.\n",
                                  ": volume: ERROR: usage is 'volume <vol>'\n", ": Master volume changed to 0.5\n",
                                  ": hush: Mum's the word!\n", "Shutting down: Audio\nShutting down: Network\n"}))
            << run.log;
        EXPECT_EQ(run.log.find("audio: "), std::string::npos) << "the trace is off";
    }
}

// Every member of the script type AUDIO is called by the name its
// declaration gives, the master volume's get_volume and set_volume beside
// the per-sound volume(Sound) and volume(Sound, float). The game has no
// codec for the file yet, so the sounds are null and the mix keeps none.
TEST(AudioGame, AScriptCallsEveryAudioMemberByItsName) {
    GameRun game;
    game.write("audio.as", R"as(
void main() {
    Sound music = Audio.stream("theme.wav");
    Sound looped = Audio.stream("theme.wav", true);
    Sound microphone = Audio.microphone();
    Console << "[" << Audio.get_volume();
    Audio.set_volume(0.5);
    Console << " " << Audio.get_volume();
    Audio.play(music);
    Audio.play(looped, 0.5);
    Audio.volume(music, 0.5);
    Console << " " << Audio.volume(music);
    Audio.pause(music);
    Console << " " << Audio.playing(music) << Audio.has(looped);
    Audio.stop(looped);
    Console << " " << (music == null) << (looped == null) << (microphone == null) << "]\n";
}
)as");
    const GameResult run = game.run({"#set audio.dummy 1", "run audio.as", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(inOrder(run.log, {"Could not find codec for: theme.wav\n", "Could not find codec for: theme.wav\n",
                                  ": [1 0.5 0 00 111]\n"}))
        << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
}

// The effect sets as a new user meets them: a script builds an Amp, a Pan
// and a Pitch over a Sound, hands each on where a Sound is expected, and
// prints what they read. The dummy device has no input, so the Sound is
// null and the effects play silence.
TEST(AudioGame, AScriptBuildsEffectsOverASound) {
    GameRun game;
    game.write("fx.as", R"as(
void main() {
    Sound sound = Audio.microphone();
    Amp@ a = Amp(sound);
    Pan@ p = Pan(a);
    Pitch@ pitch = Pitch(p, 0.5f);
    Audio.play(pitch);
    Audio.play(a);
    p.set_pan(0.5);
    Console << "Pan " << p.get_pan() << ": left " << p.get_left() << ", right " << p.get_right() << "\n";
    a.set_volume(-0.5);
    Console << "Amp volume " << a.get_volume() << "\n";
    pitch.set_note(12);
    Console << "Pitch rate " << pitch.get_rate() << "\n";
}
)as");
    const GameResult run = game.run({"#set audio.dummy 1", "run fx.as", "testing.stop"});
    EXPECT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.errors, "");
    EXPECT_TRUE(inOrder(run.log, {": Registered: Audio\n", ": Registered: Audio_Amp\n", ": Registered: Audio_Pan\n",
                                  ": Registered: Audio_Pitch\n", ": Pan 0.5: left 0.5, right 1\n", ": Amp volume 0\n",
                                  ": Pitch rate 2\n", "Shutting down: Audio\n"}))
        << run.log;
    EXPECT_EQ(run.log.find("ERROR"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("STARVED"), std::string::npos) << run.log;
}

} // namespace
