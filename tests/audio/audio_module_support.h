#pragma once
// The audio module among the modules it works with, built as the program
// builds them: the console routes to the audio module, so the module's
// storage is reserved before the console exists; the keyboard comes from a
// back-end whose keys the test holds down.

#include "player/test_backend.h"

#include "brisk/audio/audio.h"
#include "brisk/console/console.h"
#include "brisk/player/player.h"
#include "brisk/storage/storage.h"

#include <gtest/gtest.h>

#include <memory>
#include <new>
#include <string>
#include <vector>

namespace audio_testing {

class AudioModules {
public:
    // Console lines run before the audio module is built, as "#" start-up
    // lines do.
    explicit AudioModules(const std::vector<std::string>& setup = {}, bool useDummy = false)
        : audioStorage_(::operator new(sizeof(brisk::Audio))) {
        brisk::ModuleSet& modules = rig.modules;
        modules.audio = static_cast<brisk::Audio*>(audioStorage_);
        console = std::make_unique<brisk::Console>(modules, 0, nullptr);
        modules.console = console.get();
        storage = std::make_unique<brisk::Storage>(modules);
        modules.storage = storage.get();
        player = std::make_unique<brisk::Player>(modules, testing_support::TestBackEnd::factory(input));
        modules.player = player.get();

        for (const std::string& line : setup)
            console->execute(line);
        testing::internal::CaptureStdout();
        audio = ::new (audioStorage_) brisk::Audio(modules, useDummy);
        built = testing::internal::GetCapturedStdout();
        console->setRoutes(nullptr, {{"audio", audio}});
        console->start();
        console->output.str("");
    }

    ~AudioModules() {
        audio->~Audio();
        ::operator delete(audioStorage_);
        player.reset();
        storage.reset();
        console.reset();
    }

    AudioModules(const AudioModules&) = delete;
    AudioModules& operator=(const AudioModules&) = delete;

    // Takes what was written to the console so far.
    std::string output() {
        std::string text = console->output.str();
        console->output.str("");
        return text;
    }

    testing_support::InputModules rig;
    std::unique_ptr<brisk::Console> console;
    std::unique_ptr<brisk::Storage> storage;
    testing_support::TestBackEnd* input = nullptr;
    std::unique_ptr<brisk::Player> player;
    brisk::Audio* audio = nullptr;
    // What building the audio module printed.
    std::string built;

private:
    void* audioStorage_;
};

} // namespace audio_testing
