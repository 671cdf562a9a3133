#pragma once
// The runtime environment as the sound kinds see it, on the dummy audio
// device, a clock whose real time the test moves, the test's input back-end
// and the fake MIDI devices; pages are loaded with the console's "load", and
// the page mixer is pulled offline, the test standing in for the audio
// thread. The test sounds are copied into the working directory.

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/player/player.h"
#include "brisk/random/random.h"
#include "brisk/storage/storage.h"
#include "environment_rig.h"
#include "vapor/environment.h"
#include "vapor/page.h"

#include "audio/audio_support.h"
#include "brisk/audio/util/scratch.h"
#include "fake_midi.h"
#include "player/test_backend.h"
#include "support/fake_clock.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vapor_test {

class SoundRig : public EnvironmentRig {
protected:
    void SetUp() override {
        EnvironmentRig::SetUp();
        for (const char* name : {"ping.ogg", "pad_C.ogg", "pad_CEG.ogg", "pad_CDEF.ogg"})
            std::filesystem::copy_file(std::filesystem::path(VAPOR_TEST_SOUNDS) / name, name,
                                       std::filesystem::copy_options::overwrite_existing);

        buildEnvironment();
    }

    void TearDown() override {
        EnvironmentRig::TearDown();
        fakeMidiDevices.clear();
    }

    // Loads the page and answers its patch of that name. Each page is a
    // file of its own: the environment reads a path once.
    template <class Kind> Kind* load(const std::string& text, const std::string& name) {
        const std::string file = "page" + std::to_string(++pages_) + ".vpr";
        put(file, text);
        brisk::Command command("load " + file);
        environment->handle(command);
        EXPECT_EQ(command.replies, std::vector<std::string>{"Successfully built vapor page."});
        if (environment->pages.empty())
            return nullptr;
        const vapor::Page& page = *environment->pages.back();
        const auto found = page.symbols.find(name);
        return found == page.symbols.end() ? nullptr : dynamic_cast<Kind*>(found->second);
    }

    // One game frame: the player, then the pages; the real time moves on by
    // a frame period first.
    void frame() {
        fakeClock->t += clock->get_delta();
        player->update();
        environment->update();
        graphics->update();
    }

    // The page mixer's next game frame, `frames` long, as the audio side
    // pulls it: channel 0, full scale 1.
    std::vector<float> listen(uint32_t frames) {
        brisk::Mixer& mixer = *environment->pageMixer;
        mixer.tick(mixerFrames_++);
        const auto pulled =
            audio_testing::pullFrom(mixer, process_, frames, audio_testing::progress(0, 1, mixerFrames_));
        std::vector<float> samples;
        for (const int32_t x : pulled[0])
            samples.push_back(static_cast<float>(x) / 8388607);
        return samples;
    }

    uint32_t rate() const { return environment->pageMixer->format().rate; }

    static float peak(const std::vector<float>& samples) {
        float most = 0;
        for (const float x : samples)
            most = std::max(most, std::fabs(x));
        return most;
    }

private:
    brisk::ScratchStack process_;
    int32_t pages_ = 0;
    uint64_t mixerFrames_ = 0;
};

} // namespace vapor_test
