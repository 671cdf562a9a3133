#pragma once
// The resonator simulator: a tool for tuning the auditory model's
// resonator. It synthesises a test tone of up to 19 harmonics, feeds it with
// optional noise to a resonator under test and without noise to a
// reference, and shows what the resonator holds over one period (the
// resonator view) or how 257 detuned copies of it track (the track view,
// switched with Tab). The keyboard edits the four constants, the tone and
// the running of time. No task is registered for it. Main thread only.

#include "cochlite/simulator_model.h"

#include "brisk/core/module.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"

#include <deque>
#include <string>
#include <vector>

namespace cochlite {

class Simulator : public brisk::Module, public SimulatorModel {
public:
    explicit Simulator(const brisk::ModuleSet& modules);

    void update() override;

    // One period of the resonator's cells or inputs as a line from x = -1
    // to 1, or its undertone rings as points.
    brisk::Shape plot(const Resonator& resonator, bool useInputs, uint32_t start, const brisk::Material& material,
                      float scale, bool asPoints) const;
    // The track view's read-out: its clock, and the wavelength ratio and
    // level under the cursor.
    std::string trackReadout() const;

    // 0 the resonator view, 1 the track view.
    int32_t mode = 0;
    bool showText = true;
    brisk::View view;
    brisk::Shape background;
    bool running = false;
    int32_t preset = 1;
    // Half-width of the uniform noise added to the input under test.
    float noise = 0.0f;
    // The clock's place within the current period.
    int32_t slot = 0;
    // The clock's fraction of a period, which scrolls the ruler.
    float sweep = 0.0f;
    Resonator resonator;
    Resonator reference;
    // Entry 0 is never changed.
    std::vector<Partial> partialList;
    Source source;

    std::deque<Track> tracks;
    float trackBase = 8.0f;
    int32_t trackCount = 256;
    // In resonator periods; negative in periods of the first track's tone.
    float trackClock = 0.0f;

private:
    void parameterKeys();
    void parameterText();
    void resonatorView();
    void choosePreset();
    void stepTime();
    void drawResonator();
    void trackView();
};

} // namespace cochlite
