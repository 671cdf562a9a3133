// The "Audio" set among every other set of the real program, built
// in-process: scripts reach the program's own audio module.

#include "script/script_fixture.h"

#include "brisk/audio/audio.h"

namespace {

using AudioInTheProgram = ScriptFixture;

TEST_F(AudioInTheProgram, ScriptsAndTheConsoleShareTheMasterVolume) {
    EXPECT_NE(output().find("Registered: Audio\n"), std::string::npos);
    EXPECT_EQ(startupText.find("***WARNING***"), std::string::npos) << startupText;

    console->execute("hush");
    EXPECT_EQ(output(), "hush: Mum's the word!\n");
    expectScriptPasses("hushed.as", R"as(
void main() {
    expect(Audio.get_volume() == 0.0f, "hushed from the console");
    Audio.set_volume(0.5f);
    Console.handle("volume 2");
    expect(Audio.get_volume() == 2.0f, "set from the console");
    Audio.set_volume(0.5f);
    Console << "done";
}
)as");
    EXPECT_NE(printed.find("Master volume changed to 2\n"), std::string::npos) << printed;
    EXPECT_EQ(program->audio->get_volume(), 0.5f);
    EXPECT_EQ(program->audio->master()->getVolume(), 0.5f);
}

} // namespace
