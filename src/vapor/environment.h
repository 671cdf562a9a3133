#pragma once
// The task "Vapor", which runs the game: it owns the running pages and
// updates them once per frame, serves the patches (views to draw in, the
// page mixer, cached clips, shaders and page sources, the number literals),
// keeps the pages' audio chain, shows the scene in five display modes
// stepped through with Enter, and fades picture and sound out and quits once
// the player has held Escape. It also answers the console command "load".
// Main thread only; the audio chain it builds is pulled on the audio side
// and touched here only through the game-side calls of mixer and amp.

#include "brisk/audio/clip.h"
#include "brisk/audio/effect/amp.h"
#include "brisk/audio/effect/limiter.h"
#include "brisk/audio/mixer.h"
#include "brisk/core/module.h"
#include "brisk/graphics/graphics.h"
#include "vapor/host.h"
#include "vapor/page.h"

#include <map>
#include <string>
#include <vector>

namespace vapor {

class Environment : public brisk::Module, public PageHost {
public:
    struct Eye {
        brisk::Image capture;
        brisk::Ref<brisk::Shader> shader;
        brisk::View view;
    };

    static constexpr int32_t kStereoModes = 5;

    explicit Environment(const brisk::ModuleSet& modules);
    ~Environment() override;
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;

    void update() override;
    void handle(brisk::Command& command) override;

    // A new child of the scene at that depth, at the depth the field of view
    // gives a flat picture; it lives until the graphics module clears the
    // tree after the frame.
    brisk::View view(float depth);
    brisk::View viewAt(float depth, float z);
    // The same for a view held from frame to frame: the held view placed
    // among this frame's views as a new one would be, without allocating;
    // a new one when it has none or the scene no longer holds it.
    void redraw(brisk::View& held, float depth);
    brisk::Angle fov() const { return fieldOfView; }
    brisk::Ref<brisk::Mixer> mixer() const { return pageMixer; }
    // Cached by path; a file that did not load is an empty clip, and is not
    // tried again.
    brisk::AudioClip loadAudio(const brisk::File& file);
    // Cached by name; a program that did not load is asked for again.
    brisk::Ref<brisk::Shader::Program> shader(const std::string& name);
    // The same program built with "#define <define>" after the first line
    // of both its texts (their #version), for texts that choose between
    // variants of themselves with #if; cached under the name, a space and
    // the definition.
    brisk::Ref<brisk::Shader::Program> shader(const std::string& name, const std::string& define);

    std::vector<brisk::Ref<Page>> pages;
    brisk::View baseView;
    brisk::View leftView;
    brisk::View rightView;
    brisk::View monoView;
    brisk::View sceneView;
    brisk::View overlayView;
    brisk::Angle fieldOfView;
    brisk::Ref<brisk::Mixer> pageMixer;
    brisk::Ref<brisk::Limiter> limiter;
    brisk::Ref<brisk::Amp> masterAmp;
    float fade = 0;
    brisk::Shape fadeCover;
    brisk::Shape emptyMarker;
    // Under the marker: the window is not cleared between frames, and with no
    // page drawing a background the loading text and a stereo mode's colours
    // would stay beside the bar.
    brisk::Shape emptyBackdrop;
    int32_t stereoMode = 0;
    brisk::Ref<brisk::Shader::Program> stereoProgram;
    Eye eyes[2];
    std::map<std::string, brisk::Ref<brisk::Shader::Program>> shaderCache;
    std::map<std::string, brisk::AudioClip> clipCache;

    // Real time since the previous update over the frame period: about 1 at
    // the normal frame rate; 1 for the first kSteadyUpdates updates.
    float frameStep = 1;
    // Tab toggles it while the developer keys are on; the page mixer then
    // plays at 0.3.
    bool tabMode = false;
    bool developerKeys = false;

private:
    static constexpr int32_t kSteadyUpdates = 6;

    // The depth at which the scene's perspective scales by 1.
    float flatZ() const;
    void measureFrameStep();
    // The game shows no pointer over its pages.
    void hidePointer();
    void stereoStep();
    void buildEyes();
    void layOutEyes();

    int32_t updates_ = 0;
    float lastUpdate_ = 0;
};

} // namespace vapor
