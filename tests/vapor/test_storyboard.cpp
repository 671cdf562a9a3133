// The storyboard previewer on the headless modules: its list and timeline
// read from a "cantle/" folder the test writes, the entrainment keys, the
// preview time, and what a region's weight does to its picture and sound.

#include "player/test_backend.h"
#include "support/fake_clock.h"
#include "support/scratch.h"
#include "support/sound.h"
#include "support/xvfb.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/player/player.h"
#include "brisk/storage/storage.h"
#include "vapor/storyboard.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using brisk::Keyboard;
using brisk::Ref;
using vapor::Storyboard;
using vapor::Timeline;

namespace {

// The modules the previewer reaches, built as the program builds them but
// headless: the null renderer, the dummy audio device, a clock the test
// steps, keys the test holds.
class Rig {
public:
    // Each module is built on the shared ModuleSet and stored in it before the next one is made,
    // so each module can reach those made before it. The order is console, storage, graphics,
    // clock, audio, player. The closing clock update runs once before any frame.
    Rig() {
        brisk::ModuleSet& modules = input_.modules;
        console_ = std::make_unique<brisk::Console>(modules, 0, nullptr);
        modules.console = console_.get();
        storage_ = std::make_unique<brisk::Storage>(modules);
        modules.storage = storage_.get();
        graphics_ = std::make_unique<brisk::Graphics>(modules, false);
        modules.graphics = graphics_.get();
        clock_ = std::make_unique<brisk::Clock>(modules, std::make_unique<testing_support::FakeClockImp>());
        modules.clock = clock_.get();
        audio_ = std::make_unique<brisk::Audio>(modules, true);
        modules.audio = audio_.get();
        player_ = std::make_unique<brisk::Player>(modules, testing_support::TestBackEnd::factory(backEnd_));
        modules.player = player_.get();
        clock_->update();
    }

    // The task goes first, then the modules in reverse order of creation, so nothing is destroyed
    // before the objects built on it.
    ~Rig() {
        task.reset();
        player_.reset();
        audio_.reset();
        clock_.reset();
        graphics_.reset();
        storage_.reset();
        console_.reset();
    }

    // A second start builds the new Storyboard before the old one is released by the assignment;
    // the plot test depends on this.
    void start() { task = std::make_unique<Storyboard>(input_.modules); }

    // The clock steps, the keys move in, the task updates; what it drew
    // stays in its views until the next frame.
    void frame() {
        graphics_->update();
        clock_->update();
        player_->update();
        task->update();
    }
    // frames(n) runs n frames; n at or below zero runs none.
    void frames(int n) {
        for (int i = 0; i < n; ++i)
            frame();
    }

    testing_support::DrivenButton& key(brisk::ProxyButton Keyboard::*member) { return backEnd_->key(member); }

    brisk::Console& console() { return *console_; }
    brisk::Audio& audio() { return *audio_; }
    brisk::Clock& clock() { return *clock_; }

    std::unique_ptr<Storyboard> task;

private:
    testing_support::InputModules input_;
    std::unique_ptr<brisk::Console> console_;
    std::unique_ptr<brisk::Storage> storage_;
    std::unique_ptr<brisk::Graphics> graphics_;
    std::unique_ptr<brisk::Clock> clock_;
    std::unique_ptr<brisk::Audio> audio_;
    // key() reads this back end; the factory handed to the player in the constructor receives this
    // pointer, so key() is usable only once the Rig is built.
    testing_support::TestBackEnd* backEnd_ = nullptr;
    std::unique_ptr<brisk::Player> player_;
};

// Builds a region with one bounds range on the given axis, with its four edges given in order,
// such as -10, -5, 100 and 200.
Timeline::Region region(const std::string& label, uint32_t axis, float bot, float lo, float hi, float top) {
    Timeline::Region r(label);
    Timeline::Range range;
    range.axis = axis;
    range.bot = bot;
    range.lo = lo;
    range.hi = hi;
    range.top = top;
    r.bounds.push_back(range);
    return r;
}

class StoryboardTest : public testing_support::ScratchTest {
protected:
    void SetUp() override {
        ScratchTest::SetUp();
        // The folders are made under the scratch directory, where picture() and sound() write and
        // the previewer reads.
        std::filesystem::create_directories("cantle/visual");
        std::filesystem::create_directories("cantle/audio");
    }

    static void picture(const std::string& name, uint32_t width, uint32_t height) {
        testing_support::Screenshot image;
        image.width = width;
        image.height = height;
        // The pixel count is computed in size_t so that width times height cannot overflow the
        // 32-bit type. Every pixel holds the same gray value.
        image.pixels.assign(size_t{width} * height, 0x808080);
        ASSERT_TRUE(image.savePng("cantle/visual/" + name));
    }

    static void sound(const std::string& name) {
        // A half-second 440 Hz sine at 8000 Hz mono. It needs sox on the path, and any nonzero
        // exit status fails the test.
        ASSERT_EQ(testing_support::shell("sox -q -n -r 8000 -c 1 cantle/audio/" + name + " synth 0.5 sine 440"), 0);
    }

    void timeline(const std::vector<Timeline::Region>& regions) {
        const Ref<Timeline> t = new Timeline;
        for (const Timeline::Region& r : regions)
            t->add(r);
        // The timeline is serialized through this fixture's own Storage, separate from the one the
        // Rig builds.
        storage_.file("cantle/storyboard.tl").openWrite() << t.get();
    }

    // modules_ must stay declared before storage_, since storage_ is initialized from it.
    brisk::ModuleSet modules_;
    brisk::Storage storage_{modules_};
};

TEST(StoryboardKeys, ShiftRaisesTheTargetAndItDecaysWithout) {
    // One step from 0 with shift held gives 0.0004. Held 1000 times, the target settles between
    // 0.3 and 1. With no key, each step applies target * 0.9997 - 0.0001, and after 5000 such
    // steps the target stops at exactly 0.
    EXPECT_NEAR(Storyboard::stepTarget(0, true, false, false), 0.0004f, 1e-7f);
    float target = 0;
    for (int i = 0; i < 1000; ++i)
        target = Storyboard::stepTarget(target, true, false, false);
    const float raised = target;
    EXPECT_GT(raised, 0.3f);
    EXPECT_LT(raised, 1);
    target = Storyboard::stepTarget(target, false, false, false);
    EXPECT_NEAR(target, raised * 0.9997f - 0.0001f, 1e-6f);
    for (int i = 0; i < 5000; ++i)
        target = Storyboard::stepTarget(target, false, false, false);
    EXPECT_EQ(target, 0) << "stops at 0";
}

// With up alone the target stays below 1 for frames 1 to 102 and equals 1 exactly at frame 103, so
// it is capped there.
TEST(StoryboardKeys, UpAloneReachesOneIn103Frames) {
    float target = 0;
    for (int frame = 1; frame <= 103; ++frame) {
        target = Storyboard::stepTarget(target, false, true, false);
        if (frame < 103) {
            EXPECT_LT(target, 1) << "frame " << frame;
        }
    }
    EXPECT_EQ(target, 1);
    // Both together leave only the decay.
    EXPECT_FLOAT_EQ(Storyboard::stepTarget(0.5f, false, true, true), 0.5f * 0.9997f - 0.0001f);
}

// Each smooth call closes 1% of the gap to the target: 100 calls from 0 toward 1 give 1 -
// 0.99^100, about 0.634.
TEST(StoryboardKeys, TheLevelFollowsTheTargetSmoothly) {
    float level = 0;
    for (int i = 0; i < 100; ++i)
        level = Storyboard::smooth(level, 1);
    EXPECT_NEAR(level, 1 - std::pow(0.99, 100), 1e-4);
    EXPECT_NEAR(level, 0.634f, 1e-3f);
}

// One element, Tall, is built from a 32 by 64 picture and a tone. fade is then called directly
// with set weights, without running frames.
TEST_F(StoryboardTest, WeightSetsAlphaAndAQuarterOfItAsGain) {
    picture("tall.png", 32, 64);
    sound("tone.ogg");
    put("cantle/storyboard.txt", "Tall tall.png tone.ogg\n");
    timeline({region("Tall", 0, -10, -5, 100, 200)});
    Rig rig;
    rig.start();
    ASSERT_EQ(rig.task->elements.size(), 1u);
    Storyboard::Element& element = *rig.task->elements.at("Tall");
    // start registers the element's amp with the audio module but leaves it paused.
    EXPECT_TRUE(rig.audio().has(element.amp));
    EXPECT_FALSE(rig.audio().playing(element.amp)) << "registered paused";

    struct Case {
        float weight;
        float alpha;
        float gain;
    };
    // Alpha equals the weight and gain is a quarter of it, so 0.8 gives 0.2. Weight 0.004 draws
    // nothing and sets gain 0, while 0.006 still draws with gain 0.0015, so the cutoff lies
    // between the two.
    for (const Case c :
         {Case{0.8f, 0.8f, 0.2f}, Case{1, 1, 0.25f}, Case{0.004f, 0, 0}, Case{0.006f, 0.006f, 0.0015f}}) {
        brisk::View stage = rig.task->stage;
        // fade draws into this child of the stage; each case checks that view's children afresh.
        brisk::View view = stage.child(0);
        rig.task->fade(element, view, c.weight);
        EXPECT_FLOAT_EQ(element.amp->get_volume(), c.gain) << c.weight;
        if (c.alpha == 0) {
            EXPECT_TRUE(view.data->children.empty()) << c.weight;
            continue;
        }
        ASSERT_EQ(view.data->children.size(), 1u) << c.weight;
        const brisk::View drawn = view.data->children.begin()->second;
        EXPECT_FLOAT_EQ(drawn.get_alpha(), c.alpha);
        ASSERT_EQ(drawn.data->drawList.size(), 1u);
        // The picture is twice as high as wide: its rectangle reaches y 2
        // and is scaled to the stage's full height.
        EXPECT_FLOAT_EQ(drawn.data->drawList[0].where.s.scale, 0.5f);
        EXPECT_EQ(drawn.data->drawList[0].shape, element.shape);
    }
}

TEST_F(StoryboardTest, AFadedOutSoundPausesOnceItsGainIsZero) {
    picture("square.png", 16, 16);
    sound("tone.ogg");
    put("cantle/storyboard.txt", "Far square.png tone.ogg");
    // The region lies near 1000 on axis 0, far from the preview time. The first frame sets the
    // volume to 0 while the sound still plays, and the second frame pauses it.
    timeline({region("Far", 0, 1000, 1001, 1002, 1003)});
    Rig rig;
    rig.start();
    const Ref<brisk::Amp> amp = rig.task->elements.at("Far")->amp;
    rig.frame();
    EXPECT_TRUE(rig.audio().playing(amp)) << "its gain was still 1";
    EXPECT_EQ(amp->get_volume(), 0);
    rig.frame();
    EXPECT_FALSE(rig.audio().playing(amp));
}

TEST_F(StoryboardTest, TheListPairsRegionsWithPicturesAndSounds) {
    picture("wide.png", 64, 16);
    picture("tall.png", 16, 64);
    sound("a.ogg");
    sound("b.ogg");
    // Each entry is a label, a picture and a sound, and leading spaces and tabs are allowed. A
    // repeated label keeps its first entry, and a blank line is skipped. An entry whose sound or
    // picture fails to load is dropped and reported on the console, and a line with two fields is
    // no entry.
    put("cantle/storyboard.txt", "Dawn wide.png a.ogg\n  Dawn\ttall.png b.ogg\n\nNoon tall.png missing.ogg\n"
                                 "Dusk gone.png a.ogg   \nLate tall.png\n");
    timeline({region("Dawn", 0, -10, -5, 100, 200)});
    Rig rig;
    rig.start();

    // The first Dawn stays; the half triple at the end is no entry.
    ASSERT_EQ(rig.task->elements.count("Dawn"), 1u);
    // wide.png is 64 by 16, so its height-to-width ratio gives a bottom edge at 16/64 = 0.25.
    EXPECT_FLOAT_EQ(rig.task->elements.at("Dawn")->image.bounds().b.y, 0.25f);
    EXPECT_EQ(rig.task->elements.size(), 1u);
    EXPECT_EQ(rig.console().output.str(),
              "Failed to load audio: cantle/audio/missing.ogg\nFailed to load image: cantle/visual/gone.png\n");
    EXPECT_TRUE(rig.console().shown);
}

TEST_F(StoryboardTest, WithoutTimelineOrListThePreviewStillRuns) {
    // The timeline file holds only this header, with no timeline after it. The start must print a
    // notice and carry on with no elements, leaving the console hidden.
    put("cantle/storyboard.tl", "BriskEngineSerial");
    Rig rig;
    testing::internal::CaptureStdout();
    rig.start();
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("Vapor.Storyboard: no timeline in cantle/storyboard.tl"), std::string::npos) << printed;
    EXPECT_TRUE(rig.task->elements.empty());
    EXPECT_FALSE(rig.console().shown);
    rig.frames(20);
    EXPECT_EQ(rig.task->timeline->axisScalar(0), rig.task->ticker.get());
    EXPECT_EQ(rig.task->timeline->axisScalar(1), rig.task->ramper.get());
    // Twenty frames at one plot point every tenth frame give 2 points.
    EXPECT_EQ(rig.task->plot[0].size(), 2u) << "a point every tenth frame";
}

TEST_F(StoryboardTest, ArrowsMoveThePreviewTimeAndHomeRestartsIt) {
    Rig rig;
    rig.start();
    rig.frames(4);
    // With no key, the time grows by one clock delta per frame. Holding right for four frames adds
    // 1 in total on top of the eight deltas.
    EXPECT_NEAR(rig.task->ticker->time, 4 * rig.clock().get_delta(), 1e-5f);
    rig.key(&Keyboard::right).down = true;
    rig.frames(4);
    rig.key(&Keyboard::right).down = false;
    EXPECT_NEAR(rig.task->ticker->time, 8 * rig.clock().get_delta() + 1, 1e-4f);
    rig.key(&Keyboard::home).down = true;
    rig.frame();
    rig.key(&Keyboard::home).down = false;
    EXPECT_EQ(rig.task->ticker->time, 0);
    rig.key(&Keyboard::left).down = true;
    rig.frames(3);
    rig.key(&Keyboard::left).down = false;
    // Home resets the time to 0 at once. Left then drives it below 0, and axis 0 of the timeline
    // reads the same time.
    EXPECT_LT(rig.task->ticker->time, 0) << "the start lies in the future";
    EXPECT_FLOAT_EQ(rig.task->timeline->axisValue(0), rig.task->ticker->time);
}

TEST_F(StoryboardTest, ThePlotToggleOutlivesTheTask) {
    Rig rig;
    // showPlot is static, so it outlives each task and is left set to true when the test ends.
    Storyboard::showPlot = true;
    rig.start();
    rig.key(&Keyboard::v).down = true;
    rig.frame();
    rig.key(&Keyboard::v).down = false;
    EXPECT_FALSE(Storyboard::showPlot);
    // The second task starts with the value that v switched off, and draws no plot until the flag
    // is set again.
    rig.start();
    rig.frame();
    EXPECT_FALSE(Storyboard::showPlot);
    EXPECT_TRUE(rig.task->plotView.data->drawList.empty());
    Storyboard::showPlot = true;
    rig.frame();
    EXPECT_EQ(rig.task->plotView.data->drawList.size(), 1u);
}

} // namespace
