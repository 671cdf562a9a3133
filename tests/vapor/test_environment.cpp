/*
 * Tests vapor::Environment on the headless modules of EnvironmentRig, with a RecordingRenderer as
 * the graphics back end so that stereo output can be switched on or off. Each test calls build()
 * first. It then steps the loop through frame() or press(), which update the player, the
 * environment and the graphics in the frame loop's order, and sends console lines through
 * command(). The checks read the environment's views, mixers, fade and stereo mode, and the trees
 * the renderer was handed for each eye.
 */
#include "vapor/environment.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/gui/gui.h"
#include "brisk/player/controls.h"
#include "brisk/player/player.h"
#include "brisk/storage/storage.h"

#include "environment_rig.h"
#include "player/test_backend.h"
#include "support/fake_clock.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using brisk::Color;
using brisk::Command;
using brisk::Graphics;
using brisk::View;
using testing_support::TestBackEnd;
using vapor::Environment;

namespace {

// Draws nothing; reports stereo output when asked to, and notes which tree
// each eye was given.
class RecordingRenderer : public brisk::GraphicsImp_Dummy {
public:
    // Stereo output is fixed when the renderer is built, so a test picks it through build(stereo)
    // before the environment lays out its eye views.
    RecordingRenderer(Graphics* owner, bool stereo) : GraphicsImp_Dummy(owner), stereo_(stereo) {}

    bool stereo() override { return stereo_; }
    // The eye set here tags every later render call until the next eye() call, so each recorded
    // render pairs a root with the eye chosen just before it.
    void eye(int which) override { eye_ = which; }
    // Only the current eye and the root are kept; the rectangle and the flag are ignored.
    void render(const brisk::Rectangle&, View root, bool) override { rendered.push_back({eye_, root}); }

    struct Render {
        int eye;
        View root;
    };
    // Grows with each render call and is never cleared here, so a test clears it before the
    // graphics update it wants to count.
    std::vector<Render> rendered;

private:
    bool stereo_;
    int eye_ = 0;
};

// Looks only at direct children, comparing views with ==; a view nested one level deeper is not
// found.
bool holds(const View& parent, const View& child) {
    for (const auto& [depth, view] : parent.data->children) {
        if (view == child)
            return true;
    }
    return false;
}

// Returns the depth key of the first direct child equal to the view, or NAN when there is none;
// NAN equals nothing, so an EXPECT_EQ on a missing view fails instead of matching some depth.
float depthOf(const View& parent, const View& child) {
    for (const auto& [depth, view] : parent.data->children) {
        if (view == child)
            return depth;
    }
    return NAN;
}

// Reads point i of the shape's first piece, which must exist; in the checks below, points 0 and 2
// are opposite corners, e.g. (-1, -10) and (1, 10) for the marker.
brisk::Point corner(const brisk::Shape& rectangle, uint32_t i) {
    return rectangle.data->pieces.front()[i];
}

class EnvironmentTest : public vapor_test::EnvironmentRig {
protected:
    // The factory both makes the renderer and keeps a pointer to it in renderer, so tests can read
    // its renders after the environment is built.
    void build(bool stereo = false) {
        buildEnvironment(true,
                         [this, stereo](Graphics* owner) { return renderer = new RecordingRenderer(owner, stereo); });
    }

    // One frame in the order the frame loop runs the modules.
    void frame() {
        player->update();
        environment->update();
        console->output.str("");
        graphics->update();
    }

    // The key is down for exactly one environment update and up again before the next player
    // update, so a toggle such as tab or enter acts once per call rather than on every frame it is
    // held.
    void press(brisk::ProxyButton brisk::Keyboard::*key) {
        input->key(key).down = true;
        player->update();
        environment->update();
        graphics->update();
        input->key(key).down = false;
        player->update();
    }

    std::vector<std::string> command(const std::string& line) {
        Command c(line);
        environment->handle(c);
        // Ties handled to having replies: a command the environment takes must answer, and one it
        // ignores must give no reply, as "tasks" does here.
        EXPECT_EQ(c.handled, !c.replies.empty()) << line;
        return c.replies;
    }

    RecordingRenderer* renderer = nullptr;
};

// Asserts the layout made at construction: the base view at depth 0 under the graphics root; the
// overlay at -2 and the mono and both eye views at -1 under the base; and the scene at 0 under the
// mono view.
TEST_F(EnvironmentTest, ConstructionBuildsTheViewsTheAudioChainAndTheFrameRate) {
    build();
    EXPECT_EQ(clock->get_framerate(), 60u);
    EXPECT_TRUE(audio->playing(environment->masterAmp));
    EXPECT_EQ(depthOf(graphics->get_root(), environment->baseView), 0);
    EXPECT_EQ(depthOf(environment->baseView, environment->overlayView), -2);
    EXPECT_EQ(depthOf(environment->baseView, environment->monoView), -1);
    EXPECT_EQ(depthOf(environment->baseView, environment->leftView), -1);
    EXPECT_EQ(depthOf(environment->baseView, environment->rightView), -1);
    EXPECT_EQ(depthOf(environment->monoView, environment->sceneView), 0);
    // The starting field of view is 55 degrees, checked to within 1e-4.
    EXPECT_NEAR(environment->fov().get_degrees(), 55, 1e-4);
    EXPECT_EQ(environment->mixer(), environment->pageMixer);
    EXPECT_FALSE(environment->tabMode);
    EXPECT_EQ(environment->stereoMode, 0);
}

// load takes exactly one file name: none or two both get the usage reply, and a missing file gets
// the failure reply and adds no page.
TEST_F(EnvironmentTest, TheLoadCommand) {
    build();
    put("good.vpr", "Group : g { Input = 2; }\n");
    put("broken.vpr", "Group g { }\n");
    EXPECT_EQ(command("tasks"), std::vector<std::string>{});
    EXPECT_EQ(command("load"), std::vector<std::string>{"Parameter-list should be <FNAME>"});
    EXPECT_EQ(command("load a b"), std::vector<std::string>{"Parameter-list should be <FNAME>"});
    EXPECT_EQ(command("load absent.vpr"), std::vector<std::string>{"Failed to load vapor page..."});
    EXPECT_TRUE(environment->pages.empty());
    testing::internal::CaptureStdout();
    // The command name matches in any case. The preprocessing line is printed for the first load
    // of good.vpr only, yet each load still builds its own page.
    EXPECT_EQ(command("LOAD good.vpr"), std::vector<std::string>{"Successfully built vapor page."});
    EXPECT_EQ(command("load good.vpr"), std::vector<std::string>{"Successfully built vapor page."});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Preprocessing page: good.vpr\n");
    ASSERT_EQ(environment->pages.size(), 2u);
    // The two pages share no first child: the second load builds new objects instead of reusing
    // the first page's.
    EXPECT_NE(environment->pages[0]->children[0], environment->pages[1]->children[0]);
    EXPECT_EQ(environment->pages[0]->environment, environment.get());
}

// With no page loaded, one environment update clears any figure on the cursor. It also puts a
// single marker view under the scene and a black backdrop on the base view, all of which go away
// after the first update with a page loaded.
TEST_F(EnvironmentTest, WithoutPagesTheSceneShowsOnlyTheMarkerAndNoPointer) {
    build();
    gui->cursor.setFigure(gui->defaultPointer, brisk::Transform());
    ASSERT_TRUE(gui->cursor.figure().data);
    player->update();
    environment->update();
    EXPECT_FALSE(gui->cursor.figure().data);
    // The marker stands in front of the scene's camera, deeper than the
    // flat picture, over a black backdrop under the scene.
    const View& scene = environment->sceneView;
    EXPECT_TRUE(scene.data->drawList.empty());
    ASSERT_EQ(scene.data->children.size(), 1u);
    const View& markerView = scene.data->children.begin()->second;
    const float flat = environment->view(0).get_z();
    EXPECT_LT(flat, 0);
    // Both z values are negative, so being below five times the flat view's z puts the marker at
    // least five times as far along that axis.
    EXPECT_LT(markerView.get_z(), 5 * flat);
    ASSERT_EQ(markerView.data->drawList.size(), 1u);
    const brisk::Shape& marker = markerView.data->drawList[0].shape;
    EXPECT_EQ(marker.get_color(), Color(1, 1, 1, 1));
    EXPECT_EQ(corner(marker, 0), brisk::Point(-1, -10));
    EXPECT_EQ(corner(marker, 2), brisk::Point(1, 10));
    const auto& base = environment->baseView.data->drawList;
    ASSERT_EQ(base.size(), 1u);
    EXPECT_EQ(base[0].shape.get_color(), Color(0, 0, 0, 1));
    // The backdrop's first corner is (-9, -9), well past the marker's extent of (-1, -10) to (1,
    // 10).
    EXPECT_EQ(corner(base[0].shape, 0), brisk::Point(-9, -9));
    EXPECT_TRUE(environment->monoView.get_visible());
    EXPECT_FALSE(environment->leftView.get_visible());
    graphics->update();

    put("page.vpr", "Group : g { }\n");
    command("load page.vpr");
    player->update();
    environment->update();
    EXPECT_TRUE(scene.data->drawList.empty());
    EXPECT_TRUE(scene.data->children.empty());
    EXPECT_TRUE(environment->baseView.data->drawList.empty());
}

// Even though the fake clock jumps five periods per frame, frameStep stays at 1 for the first six
// frames. The seventh frame, 1.5 periods later, gives 1.5, and one more period gives 1 again.
TEST_F(EnvironmentTest, FrameStepIsOneForSixUpdatesThenTheRealStep) {
    build();
    const float period = clock->get_delta();
    for (int i = 0; i < 6; ++i) {
        fakeClock->t += 5 * period;
        frame();
        EXPECT_EQ(environment->frameStep, 1) << i;
    }
    fakeClock->t += 1.5f * period;
    frame();
    EXPECT_NEAR(environment->frameStep, 1.5f, 1e-3);
    fakeClock->t += period;
    frame();
    EXPECT_NEAR(environment->frameStep, 1, 1e-3);
}

// Tab is ignored until developerKeys is set; after that one press turns tab mode on and lowers the
// page mixer from 1 to 0.3.
TEST_F(EnvironmentTest, TabModeWaitsForTheDeveloperKeys) {
    build();
    press(&brisk::Keyboard::tab);
    EXPECT_FALSE(environment->tabMode);
    EXPECT_EQ(environment->pageMixer->getVolume(), 1);
    environment->developerKeys = true;
    press(&brisk::Keyboard::tab);
    EXPECT_TRUE(environment->tabMode);
    EXPECT_NEAR(environment->pageMixer->getVolume(), 0.3f, 1e-6);
}

// The press starts the fade at 0.001 and each of the 100 frames adds 0.002, so fade ends near
// 0.201. The master volume follows as 1 - fade, about 0.799, and the cover's alpha equals fade.
TEST_F(EnvironmentTest, EscapeHeldOnceFadesPictureAndSound) {
    build();
    press(&brisk::Keyboard::escape);
    EXPECT_NEAR(environment->fade, 0.001f, 1e-6);
    for (int i = 1; i <= 100; ++i)
        frame();
    EXPECT_NEAR(environment->fade, 0.001f + 100 * 0.002f, 1e-4);
    EXPECT_NEAR(environment->masterAmp->get_volume(), 1 - environment->fade, 1e-4);
    EXPECT_NEAR(environment->fadeCover.get_a(), environment->fade, 1e-6);
    player->update();
    environment->update();
    // After one more update the overlay holds a single shape with no red in its colour.
    ASSERT_EQ(environment->overlayView.data->drawList.size(), 1u);
    EXPECT_EQ(environment->overlayView.data->drawList[0].shape.get_color().r, 0);
}

// The first load prints a line that starts with the loading message and ends with the 16
// characters of "file not found.\n". The second load of the same name prints nothing, and both
// give an empty clip, so the failure is cached.
TEST_F(EnvironmentTest, AMissingClipIsReportedOnceAndCachedEmpty) {
    build();
    // The codec may add a line of its own.
    testing::internal::CaptureStdout();
    const brisk::AudioClip first = environment->loadAudio(storage->file("absent.ogg"));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said.rfind("Loading audio: `absent.ogg'... ", 0), 0u) << said;
    EXPECT_EQ(said.substr(said.size() - 16), "file not found.\n");
    testing::internal::CaptureStdout();
    const brisk::AudioClip again = environment->loadAudio(storage->file("absent.ogg"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(first.data());
    EXPECT_FALSE(again.data());
}

// The first load of the page adds three constants; loading the same file again leaves the count
// unchanged.
TEST_F(EnvironmentTest, APageLoadedAgainAddsNoConstants) {
    build();
    put("page.vpr", "Group : g { Input { +a = 101; +b = (102 + 103); } }\n");
    const size_t before = environment->constants->constants.size();
    command("load page.vpr");
    EXPECT_EQ(environment->constants->constants.size(), before + 3);
    command("load page.vpr");
    EXPECT_EQ(environment->constants->constants.size(), before + 3);
}

TEST_F(EnvironmentTest, EnterStepsThroughTheModes) {
    build();
    // Each press advances stereoMode by one, so the five presses give 1, 2, 3, 4 and then wrap to
    // 0.
    for (int mode = 1; mode <= 5; ++mode) {
        press(&brisk::Keyboard::enter);
        EXPECT_EQ(environment->stereoMode, mode % 5);
        // The step runs first in the frame: look at what it laid out.
        player->update();
        environment->update();
        const bool stereo = mode % 5 != 0;
        EXPECT_EQ(environment->monoView.get_visible(), !stereo) << mode;
        EXPECT_EQ(environment->leftView.get_visible(), stereo) << mode;
        for (const Environment::Eye& eye : environment->eyes) {
            EXPECT_EQ(eye.view.get_visible(), stereo) << mode;
            EXPECT_EQ(depthOf(environment->baseView, eye.view), 1);
            EXPECT_TRUE(holds(eye.view, environment->sceneView));
            // Each eye view draws into its own capture target, and that capture is what the eye's
            // quad shows through the eye's shader.
            EXPECT_EQ(eye.view.data->target.data, eye.capture.data);
            EXPECT_TRUE(eye.shader);
        }
        const auto& left = environment->leftView.data->drawList;
        const auto& right = environment->rightView.data->drawList;
        if (!stereo) {
            EXPECT_TRUE(left.empty());
            graphics->update();
            continue;
        }
        ASSERT_EQ(left.size(), 1u) << mode;
        ASSERT_EQ(right.size(), 1u) << mode;
        EXPECT_EQ(left[0].shape.get_material().shader, environment->eyes[0].shader);
        EXPECT_EQ(right[0].shape.get_material().shader, environment->eyes[1].shader);
        // In every stereo mode the first eye's view sits at x = 0.5.
        EXPECT_EQ(environment->eyes[0].view.get_position().t.x, 0.5f);
        const float top = graphics->get_top();
        switch (mode) {
        // Mode 1 puts the two pictures side by side: the left view is moved to x = -0.5 with clip
        // 100, and the quads are offset by +0.1484 on the left and -0.1484 on the right.
        case 1:
            EXPECT_EQ(environment->leftView.get_clip(), 100);
            EXPECT_EQ(environment->leftView.get_position().t.x, -0.5f);
            EXPECT_EQ(left[0].where.t.x, 0.1484f);
            EXPECT_EQ(right[0].where.t.x, -0.1484f);
            break;
        // Mode 2 stacks them: the left view clips at half the top, the right view drops by half
        // the top, and the left quad reaches from its corner to (right edge, top / 2).
        case 2:
            EXPECT_EQ(environment->leftView.get_clip(), top / 2);
            EXPECT_EQ(environment->rightView.get_position().t.y, -top / 2);
            EXPECT_EQ(corner(left[0].shape, 2), brisk::Point(graphics->get_right(), top / 2));
            break;
        // Modes 3 and 4 overlay the eyes with additive blending: red (mode 3) or magenta (mode 4)
        // on the left, cyan on the right, and no clip.
        default:
            EXPECT_EQ(environment->leftView.get_clip(), 0);
            EXPECT_EQ(left[0].shape.get_color(), mode == 3 ? Color(1, 0, 0, 1) : Color(1, 0, 1, 1));
            EXPECT_EQ(right[0].shape.get_color(), Color(0, 1, 1, 1));
            EXPECT_EQ(left[0].shape.get_material().blend, brisk::Mat_Add);
            // The black ground of the anaglyph, then the backdrop of the
            // marker, as no page runs.
            ASSERT_EQ(environment->baseView.data->drawList.size(), 2u);
            EXPECT_EQ(environment->baseView.data->drawList[0].shape.get_color(), Color(0, 0, 0, 1));
            EXPECT_EQ(corner(environment->baseView.data->drawList[0].shape, 0), graphics->get_upperLeft());
            break;
        }
        graphics->update();
    }
}

// With a stereo output, the left view hangs at depth 0 under the main root and the right view
// under rightRoot. In each of modes 1 to 4, the eye views stay unshifted and unscaled, draw no
// quads, and one graphics update renders twice: eye -1 for the root that holds the left view, then
// eye 1 for the root that holds the right view.
TEST_F(EnvironmentTest, AStereoOutputGetsTheEyeViewsWholeAndNoQuads) {
    build(true);
    EXPECT_EQ(depthOf(graphics->get_root(), environment->leftView), 0);
    EXPECT_EQ(depthOf(graphics->rightRoot(), environment->rightView), 0);
    for (int mode = 1; mode < 5; ++mode) {
        press(&brisk::Keyboard::enter);
        player->update();
        environment->update();
        EXPECT_FALSE(environment->monoView.get_visible());
        EXPECT_TRUE(environment->leftView.get_visible());
        EXPECT_EQ(environment->leftView.get_position().t.x, 0);
        EXPECT_EQ(environment->rightView.get_position().s.scale, 1);
        EXPECT_TRUE(environment->leftView.data->drawList.empty());
        EXPECT_TRUE(environment->rightView.data->drawList.empty());
        // Cleared so that only this frame's renders are counted.
        renderer->rendered.clear();
        graphics->update();
        ASSERT_EQ(renderer->rendered.size(), 2u);
        EXPECT_EQ(renderer->rendered[0].eye, -1);
        EXPECT_TRUE(holds(renderer->rendered[0].root, environment->leftView));
        EXPECT_EQ(renderer->rendered[1].eye, 1);
        EXPECT_TRUE(holds(renderer->rendered[1].root, environment->rightView));
    }
}

} // namespace
