/*
 * The Vapor task: it owns the pages loaded by the "load" command, the audio chain they play
 * through, caches for clips and shaders, and the view tree pages draw into. Each update measures
 * the frame step, hides the pointer, applies the stereo mode, runs the escape fade and tab mode,
 * shows a marker when no page is loaded, then updates the pages in load order. The one scene view
 * sits under the mono view and, once stereo is built, under each eye view too.
 */
#include "vapor/environment.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/gui/gui.h"
#include "brisk/player/controls.h"
#include "brisk/program/program.h"
#include "brisk/storage/storage.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace vapor {

using brisk::Color;
using brisk::Material;
using brisk::Point;
using brisk::Ref;
using brisk::Scale;
using brisk::Shape;
using brisk::Transform;
using brisk::View;

namespace {

const brisk::RegisteredTask<Environment> vaporTask("Vapor", "Veloria's runtime environment.");

// Once fade has begun it rises 0.002 a frame, reaching 1 after about 500 frames, some 8 seconds at
// 60 frames a second; holding escape adds 0.001 more a frame.
constexpr float kFadePerFrame = 0.002f;
constexpr float kFadeWhileHeld = 0.001f;
constexpr float kTabVolume = 0.3f;
// Where the side-by-side quads sit in their half of the screen.
constexpr float kSideBySideOffset = 0.1484f;
// The scene is seen through a perspective whose camera sits at depth 0, so
// nothing drawn there shows: the marker stands this many times as deep as
// the flat picture, where it is a tenth as wide, a bar down the middle that
// the two eyes see apart.
constexpr float kMarkerDistance = 10;

Shape rectangle(const Color& color, float x0, float y0, float x1, float y1) {
    Shape shape{Material(color)};
    shape.buildRectangle(x0, y0, x1, y1);
    return shape;
}

} // namespace

Environment::Environment(const brisk::ModuleSet& modules) : Module(modules), PageHost(console->output) {
    baseView = graphics->view(0);
    overlayView = baseView.child(-2);
    monoView = baseView.child(-1);
    // With stereo graphics each eye draws to its own root; otherwise both eye views hang from the
    // base view and show the quads laid out by layOutEyes.
    if (graphics->stereo()) {
        leftView = graphics->get_root().child(0);
        rightView = graphics->rightRoot().child(0);
    } else {
        leftView = baseView.child(-1);
        rightView = baseView.child(-1);
    }
    // buildEyes adds this same scene view under each eye view, so one scene serves mono and
    // stereo.
    monoView.addChild(sceneView, 0);

    const brisk::AudioFormat format = audio->format();
    // Pages feed pageMixer; its output passes the limiter and then masterAmp, whose volume the
    // escape fade lowers.
    pageMixer = new brisk::Mixer(format.channels, format.rate, false);
    limiter = new brisk::Limiter(brisk::Signal(pageMixer), brisk::Limiter_Node{1.0f, 0.5f, 0.05f});
    masterAmp = new brisk::Amp(brisk::Signal(limiter), 1);
    masterAmp->rampExponential();
    audio->play(masterAmp);

    clock->set_framerate(60);

    emptyMarker = rectangle(Color(1, 1, 1, 1), -1, -10, 1, 10);
    emptyBackdrop = rectangle(Color(0, 0, 0, 1), -9, -9, 9, 9);
    fadeCover = rectangle(Color(0, 0, 0, 0), -9, -9, 9, 9);
    fieldOfView = brisk::Degrees(55);
}

Environment::~Environment() {
    audio->stop(masterAmp);
    sourceCache.clear();
    clipCache.clear();
    shaderCache.clear();
    for (Eye& eye : eyes)
        eye = Eye();
    stereoProgram = nullptr;
    fadeCover = Shape();
    emptyMarker = Shape();
    emptyBackdrop = Shape();
    masterAmp = nullptr;
    limiter = nullptr;
    pageMixer = nullptr;
    sceneView = View();
    monoView = View();
    overlayView = View();
    leftView = View();
    rightView = View();
    baseView = View();
    constants = nullptr;
    for (Ref<Page>& page : pages)
        page = nullptr;
    pages.clear();
}

void Environment::handle(brisk::Command& command) {
    if (!command.is("load"))
        return;
    if (command.count() != 2) {
        command.reply("Parameter-list should be <FNAME>");
        return;
    }
    const Ref<Page> page(new Page(this));
    page->host = this;
    // The page is kept only when it loads; otherwise it is released with its last Ref.
    if (page->load(storage->file(command.arg(1)))) {
        command.reply("Successfully built vapor page.");
        pages.push_back(page);
    } else {
        command.reply("Failed to load vapor page...");
    }
}

void Environment::update() {
    measureFrameStep();
    hidePointer();
    stereoStep();

    // fade leaves 0 only through the escape hold below; after that it keeps rising each frame even
    // once the key is released, and a fresh press of escape ends the program at once.
    if (fade != 0) {
        if (keyboard->escape.get_pressed())
            program->terminate();
        fade += kFadePerFrame;
        overlayView.add(fadeCover, Transform());
        fadeCover.get_a() = fade;
        // Volume is 1 - fade, held at 0 or above.
        masterAmp->set_volume(std::max(0.0f, 1 - fade));
        if (fade > 1)
            program->terminate();
    }
    if (keyboard->escape.get_held())
        fade += kFadeWhileHeld;

    if (developerKeys && keyboard->tab.get_pressed())
        tabMode = !tabMode;
    // Tab mode lowers all page sound to 0.3; the master volume is left to the fade.
    pageMixer->setVolume(tabMode ? kTabVolume : 1);

    // With no pages loaded the screen shows only the black backdrop and the marker.
    if (pages.empty()) {
        baseView.add(emptyBackdrop, Transform());
        viewAt(0, kMarkerDistance * flatZ()).add(emptyMarker, Transform());
    }
    for (const Ref<Page>& page : pages)
        page->update();
}

void Environment::measureFrameStep() {
    const float now = clock->get_realTime();
    // For the first kSteadyUpdates frames the step is held at 1; after that it is the real time
    // since the last update over the clock's frame delta, so 2/60 s elapsed at a delta of 1/60
    // gives 2. lastUpdate_ is recorded during the held frames too.
    if (updates_ < kSteadyUpdates) {
        ++updates_;
        frameStep = 1;
    } else {
        frameStep = (now - lastUpdate_) / clock->get_delta();
    }
    lastUpdate_ = now;
}

void Environment::hidePointer() {
    gui->cursor.clearFigure();
}

float Environment::flatZ() const {
    // -2 / tan(fov): at 55 degrees about -1.40, the depth at which view() and redraw() place their
    // views.
    return -2 * std::cos(fieldOfView.get_radians()) / std::sin(fieldOfView.get_radians());
}

View Environment::view(float depth) {
    return viewAt(depth, flatZ());
}

void Environment::redraw(View& held, float depth) {
    // An existing view is moved to the new depth; a null or unmovable one is replaced by a new
    // child, and either way z is reset to the flat depth.
    if (!held.data || !sceneView.moveChild(held, depth))
        held = sceneView.child(depth);
    held.set_z(flatZ());
}

View Environment::viewAt(float depth, float z) {
    View child = sceneView.child(depth);
    child.set_z(z);
    return child;
}

brisk::AudioClip Environment::loadAudio(const brisk::File& file) {
    // Failures are cached too, as an empty clip, so a missing file is reported once and later
    // calls get the empty clip without a retry.
    const std::string key = file.path();
    const auto cached = clipCache.find(key);
    if (cached != clipCache.end())
        return cached->second;

    std::cout << "Loading audio: `" << key << "'... " << std::flush;
    brisk::AudioClip clip;
    const Ref<brisk::AudioStream> stream = brisk::Audio::streamFile(file, false);
    if (stream) {
        const brisk::AudioFormat format = stream->format();
        brisk::AudioClip loaded(format.channels, format.rate, 2);
        const float seconds = loaded.load(stream, 0);
        if (seconds <= 0) {
            std::cout << "buffering failed.";
        } else {
            std::cout << seconds << "s buffered.";
            clip = loaded;
        }
    } else {
        std::cout << "file not found.";
    }
    std::cout << std::endl;
    clipCache.emplace(key, clip);
    return clip;
}

Ref<brisk::Shader::Program> Environment::shader(const std::string& name) {
    Ref<brisk::Shader::Program>& program = shaderCache[name];
    // A null program is not kept, so a failed load is tried again on the next call.
    if (!program)
        program = graphics->loadShader(name);
    return program;
}

Ref<brisk::Shader::Program> Environment::shader(const std::string& name, const std::string& define) {
    // Keyed by name and define, so each define gets its own program.
    Ref<brisk::Shader::Program>& program = shaderCache[name + " " + define];
    if (program)
        return program;
    const auto defined = [&define](std::string text) {
        // The define goes just after a leading #version line, which GLSL requires first; otherwise
        // at the very top.
        const size_t firstLine = text.compare(0, 8, "#version") == 0 ? text.find('\n') : std::string::npos;
        const size_t at = firstLine == std::string::npos ? 0 : firstLine + 1;
        text.insert(at, "#define " + define + "\n");
        return text;
    };
    program = graphics->compileShader(defined(brisk::readTextFile(name + ".vert")),
                                      defined(brisk::readTextFile(name + ".frag")));
    return program;
}

void Environment::stereoStep() {
    if (keyboard->enter.get_pressed()) {
        // Enter steps through the modes, wrapping to 0; the eyes are built the first time a stereo
        // mode is picked while no stereo program exists.
        stereoMode = (stereoMode + 1) % kStereoModes;
        if (stereoMode != 0 && !stereoProgram)
            buildEyes();
    }

    const bool stereo = stereoMode != 0;
    leftView.set_visible(stereo);
    rightView.set_visible(stereo);
    if (stereoProgram) {
        for (Eye& eye : eyes)
            eye.view.set_visible(stereo);
    }
    monoView.set_visible(!stereo);
    monoView.parallax(fieldOfView, 0);

    if (graphics->stereo()) {
        leftView.set_position(Transform());
        rightView.set_position(Transform());
        return;
    }
    if (stereo)
        layOutEyes();
}

void Environment::buildEyes() {
    for (Eye& eye : eyes) {
        // Each eye renders the scene into its own capture target, which its shader later samples
        // as "texture".
        graphics->capture(eye.capture);
        eye.view = baseView.child(1);
        eye.view.addChild(sceneView, 0);
        eye.view.setTarget(eye.capture, false);
    }
    stereoProgram = graphics->loadShader("vapor/shaders/stereoblit");
    if (!stereoProgram)
        return;
    for (Eye& eye : eyes) {
        eye.shader = new brisk::Shader(stereoProgram);
        eye.shader->parameter("texture").set(eye.capture);
    }
}

void Environment::layOutEyes() {
    // The two eye views are offset half a unit in opposite directions.
    eyes[0].view.set_position(Transform(Point(0.5f, 0)));
    eyes[1].view.set_position(Transform(Point(-0.5f, 0)));
    for (Eye& eye : eyes)
        eye.view.parallax(fieldOfView, 0);

    const float top = graphics->get_top();
    const float right = graphics->get_right();
    Shape quad{Material(Color(1, 1, 1, 1))};
    if (stereoMode == 2)
        quad.buildRectangle(-right, -top / 2, right, top / 2);
    else
        quad.buildRectangle(graphics->get_upperLeft(), graphics->get_lowerRight());
    quad.set_tessellation(Shape::TESS_FAN);
    // Modes 3 and up blend the eye pictures additively.
    if (stereoMode >= 3)
        quad.get_material().blend = brisk::Mat_Add;

    Shape leftQuad = quad.copy();
    Shape rightQuad = quad.copy();
    leftQuad.temporary();
    rightQuad.temporary();
    leftQuad.get_material().shader = eyes[0].shader;
    rightQuad.get_material().shader = eyes[1].shader;

    switch (stereoMode) {
    // Side by side: each eye in its half of the screen at half scale.
    case 1:
        leftView.set_position(Transform(Point(-0.5f, 0), Scale(0.5f)));
        rightView.set_position(Transform(Point(0.5f, 0), Scale(0.5f)));
        leftView.set_clip(100);
        rightView.set_clip(100);
        leftView.add(leftQuad, Transform(Point(kSideBySideOffset, 0), Scale(2)));
        rightView.add(rightQuad, Transform(Point(-kSideBySideOffset, 0), Scale(2)));
        break;
    // Over and under: the left eye in the top half, the right in the bottom, each clipped to half
    // the height.
    case 2:
        leftView.set_position(Transform(Point(0, top / 2)));
        rightView.set_position(Transform(Point(0, -top / 2)));
        leftView.set_clip(top / 2);
        rightView.set_clip(top / 2);
        leftView.add(leftQuad, Transform());
        rightView.add(rightQuad, Transform());
        break;
    default: {
        leftView.set_position(Transform());
        rightView.set_position(Transform());
        leftView.set_clip(0);
        rightView.set_clip(0);
        // Mode 3 pairs red with cyan, any later mode magenta with cyan; a black quad the size of
        // the screen goes into the base view.
        leftQuad.set_color(stereoMode == 3 ? Color(1, 0, 0, 1) : Color(1, 0, 1, 1));
        rightQuad.set_color(Color(0, 1, 1, 1));
        Shape black = quad.copy();
        black.temporary();
        black.get_material() = Material(Color(0, 0, 0, 1));
        leftView.add(leftQuad, Transform());
        rightView.add(rightQuad, Transform());
        baseView.add(black, Transform());
        break;
    }
    }
}

} // namespace vapor
