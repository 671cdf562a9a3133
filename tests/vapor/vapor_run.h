#pragma once
// The game as a player starts it with pages: a run folder with the game's
// "vapor/" data beside it, as in run/, the start-up lines "Vapor" and the
// test's own, ended by "testing.beside" after "testing.frames" frames, or
// by F12 once the test has seen what it waits for.

#include "support/game_run.h"
#include "support/xvfb.h"

#include <filesystem>
#include <string>
#include <vector>

namespace vapor_test {

class VaporRun : public testing_support::GameRun {
public:
    VaporRun() { std::filesystem::create_directory_symlink(VAPOR_DATA_DIR, dir() / "vapor"); }

    // The lines that start a run of that many frames.
    static std::vector<std::string> lines(const std::vector<std::string>& own, int frames = 1) {
        std::vector<std::string> all = {"#set audio.dummy 1", "#set testing.frames " + std::to_string(frames), "Vapor"};
        all.insert(all.end(), own.begin(), own.end());
        all.push_back("testing.beside");
        return all;
    }

    testing_support::GameResult vapor(const std::vector<std::string>& own, int frames = 1) const {
        return run(lines(own, frames));
    }

    // F12 held on the game's window until the game shuts down, as a player
    // ends it. A run that waits for a picture or a sound ends so, rather
    // than after a count of frames, which a machine under load may spend
    // before the page is up.
    void end(const testing_support::Xvfb& screen) const {
        screen.holdKey(screen.findWindow("<brisk>"), "F12",
                       [this] { return log().find("Shutting down Briskengine..") != std::string::npos; });
    }
};

} // namespace vapor_test
