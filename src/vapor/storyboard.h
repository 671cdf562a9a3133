#pragma once
// The task "Vapor.Storyboard": previews how the regions of
// "cantle/storyboard.tl" fade in and out along the elapsed preview time
// (axis 0) and an entrainment level the keys raise and lower (axis 1). Each
// region the list "cantle/storyboard.txt" names gets a picture, drawn as a
// white rectangle of its proportions with additive blending at the region's
// weight, and a looping sound at a quarter of the weight. A plot of the path
// through (time, entrainment) can be shown. Main thread only; the sounds are
// handed to the master mixer by play, pause, gain and stop requests.

#include "brisk/audio/effect/amp.h"
#include "brisk/core/module.h"
#include "brisk/graphics/image.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"
#include "vapor/timeline.h"

#include <map>
#include <string>

namespace brisk {
class Audio;
}

namespace vapor {

class Storyboard : public brisk::Module {
public:
    // The preview time in seconds: axis 0.
    class Ticker : public Scalar::Time {
    public:
        std::string describe() const override { return "Time"; }
        float value() const override { return time; }
        float span() const override { return 900; }
        float limit() const override { return 4; }

        // The clock time at which the preview time is 0.
        float start = 0;
        float time = 0;
    };

    // The smoothed entrainment: axis 1.
    class Ramper : public Scalar::Clamped {
    public:
        std::string describe() const override { return "Entrainment"; }
        float value() const override { return level; }

        // Where the keys move it; the level follows smoothly.
        float target = 0;
        float level = 0;
    };

    // One region's picture and sound.
    class Element : public brisk::RefCounted {
    public:
        // Registers the sound with the master mixer, paused.
        Element(brisk::Audio* audioModule, const brisk::Image& picture, const brisk::Ref<brisk::AudioStream>& sound);
        // Takes the sound out of the master mixer.
        ~Element() override;
        Element(const Element&) = delete;
        Element& operator=(const Element&) = delete;

        brisk::Audio* audio;
        brisk::Image image;
        brisk::Shape shape;
        brisk::Ref<brisk::Amp> amp;
    };

    // Survives the task: a second storyboard starts as the first left it.
    static bool showPlot;

    explicit Storyboard(const brisk::ModuleSet& modules);
    ~Storyboard() override;

    void update() override;

    // Weights up to 0.005 count as 0. A faded-out sound pauses once its gain
    // has reached 0, a frame after the gain was set.
    void fade(Element& element, brisk::View& view, float weight);

    // The steps of the entrainment keys and of the smoothing, once a frame.
    static float stepTarget(float target, bool shift, bool up, bool down);
    static float smooth(float value, float target) { return value + (target - value) * 0.01f; }

    brisk::View stage;
    brisk::View plotView;
    brisk::Shape backdrop;
    brisk::Ref<Timeline> timeline;
    brisk::Ref<Ticker> ticker;
    brisk::Ref<Ramper> ramper;
    std::map<std::string, brisk::Ref<Element>> elements;
    brisk::Shape plot;

private:
    void readTimeline();
    void readList();
    // The message to the console, which is then shown.
    void complain(const std::string& message);
};

} // namespace vapor
