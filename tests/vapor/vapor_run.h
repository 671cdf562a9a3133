#pragma once
// The game as a player starts it with pages: a run folder with the game's
// "vapor/" data beside it, as in run/, the start-up lines "Vapor" and the
// test's own, ended by "testing.beside" after "testing.frames" frames.

#include "support/game_run.h"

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
};

} // namespace vapor_test
