// The "Player" script set: scripts read keys and the mouse through the gate,
// with the keys a test back-end drives.

#include "player/test_backend.h"

#include "brisk/console/console.h"
#include "brisk/script/scripts.h"
#include "brisk/storage/storage.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

using brisk::Keyboard;
using brisk::Mouse;
using brisk::Player;
using testing_support::InputModules;
using testing_support::TestBackEnd;

namespace {

// run() puts this before every script body; expect prints FAILED and its message to the Console
// rather than stopping, so the tests search the printed text for FAILED.
const char* const kPrelude = R"as(
void expect(bool ok, const string &in what) {
    if (!ok) Console << "FAILED: " << what << "\n";
}
)as";

class PlayerScripts : public testing::Test {
protected:
    // Console, storage and player must be in the module set before Scripts is built from it;
    // stdout is captured and dropped during construction, and the binding messages are kept from
    // the console's output in bound.
    PlayerScripts() {
        rig.modules.console = &console;
        rig.modules.storage = &storage;
        rig.modules.player = &player;
        testing::internal::CaptureStdout();
        scripts = std::make_unique<brisk::Scripts>(rig.modules);
        testing::internal::GetCapturedStdout();
        bound = console.output.str();
    }

    // Runs a self-checking script and answers what it printed.
    std::string run(const std::string& body) {
        // Clears the console so the answer holds only this script's output.
        console.output.str("");
        // Overwrites input.as in the working directory on every run; storage.file then finds it by
        // that name.
        std::ofstream("input.as", std::ios::binary) << kPrelude << body;
        // On failure the console output is reported, and the output is still returned to the
        // caller.
        EXPECT_TRUE(scripts->runTestScript(storage.file("input.as"))) << console.output.str();
        return console.output.str();
    }

    InputModules rig;
    brisk::Console console{rig.modules, 0, nullptr};
    brisk::Storage storage{rig.modules};
    TestBackEnd* input = nullptr;
    Player player{rig.modules, TestBackEnd::factory(input)};
    std::unique_ptr<brisk::Scripts> scripts;
    // What binding the sets printed.
    std::string bound;
};

TEST_F(PlayerScripts, ReadKeysAndTheMouseThroughTheGate) {
    ASSERT_NE(bound.find("Registered: Player\n"), std::string::npos) << bound;
    const asITypeInfo* keyboard = scripts->engine()->GetTypeInfoByName("KEYBOARD");
    ASSERT_NE(keyboard, nullptr);
    // The script's KEYBOARD type has one property per entry in keys(), so no key is missing or
    // extra.
    EXPECT_EQ(keyboard->GetPropertyCount(), Keyboard::keys().size());

    // The back-end readings set here reach scripts only after the update below.
    input->key(&Keyboard::f6).down = true;
    input->mouseButton(&Mouse::left).down = true;
    input->pointer = brisk::Point(0.25f, -0.5f);
    player.update();

    std::string printed = run(R"as(
void main() {
    expect(Keyboard.f6.held && Keyboard.f6.pressed && !Keyboard.f6.released, "f6 went down");
    expect(Keyboard.f6.mask, "mask reads like held");
    expect(!Keyboard.f6.isNull() && Keyboard.escape.isNull() && !Keyboard.escape.held, "only f6 is bound");
    expect(Keyboard._0.isNull() && Keyboard.delete.isNull() && Keyboard.tilde.isNull(), "every key is there");
    Button key = Keyboard.f6;
    expect(key == Keyboard.f6 && key.held, "a copy is the same key");
    Button none;
    expect(none.isNull() && !(none == key), "a new Button is null");
    none = key;
    expect(none == Keyboard.f6, "assigned");
    expect(Mouse.left.held && Mouse.right.isNull(), "mouse buttons");
    Point at = Mouse;
    expect(at.x == 0.25f && at.y == -0.5f, "the mouse converts to its position");
    expect(Mouse.pos == at && Mouse.delta == at, "position and delta");
    Console << "done";
}
)as");
    // No FAILED and a printed done together mean every expect passed and the script ran to its
    // end.
    EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;

    // Still down, and the gate closes on it.
    player.update();
    // Set after the update, the closed gate hides the still-down f6 and left button from scripts:
    // f6 reads as released and the mouse button as not held.
    player.inputGate[0] = false;
    printed = run(R"as(
void main() {
    expect(!Keyboard.f6.held && !Keyboard.f6.pressed && Keyboard.f6.released, "closed gate");
    expect(!Mouse.left.held, "closed gate on the mouse");
    Console << "done";
}
)as");
    EXPECT_EQ(printed.find("FAILED"), std::string::npos) << printed;
    EXPECT_NE(printed.find("done"), std::string::npos) << printed;
}

} // namespace
