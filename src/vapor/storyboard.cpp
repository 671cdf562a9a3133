/*
 * Registers the preview task and runs it. Construction reads the timeline, falling back to an
 * empty one, then ties a Ticker and a Ramper to its two axes, then loads the region, picture and
 * sound triples. Each update moves the ticker from the clock and keys, steps and smooths the
 * ramper, updates the timeline, and fades every element by the scalar the timeline outputs under
 * its region name. A point is added to the plot every tenth frame.
 */
#include "vapor/storyboard.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/material.h"
#include "brisk/player/controls.h"
#include "brisk/program/program.h"
#include "brisk/reflect/serialforms.h"
#include "brisk/storage/storage.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iostream>

namespace vapor {

namespace {

const brisk::RegisteredTask<Storyboard> task("Vapor.Storyboard",
                                             "A simple audiovisual storyboard previewer for Cantle.");

const char* const kTimelinePath = "cantle/storyboard.tl";
const char* const kListPath = "cantle/storyboard.txt";

} // namespace

bool Storyboard::showPlot = true;

Storyboard::Element::Element(brisk::Audio* audioModule, const brisk::Image& picture,
                             const brisk::Ref<brisk::AudioStream>& sound)
    : audio(audioModule), image(picture), shape(brisk::Material(brisk::Color(1, 1, 1, 1), brisk::Mat_Add)),
      amp(new brisk::Amp(sound, 1)) {
    audio->pause(amp);
    const brisk::Rectangle bounds = image.bounds();
    shape.buildRectangle(bounds.a, bounds.b);
}

Storyboard::Element::~Element() {
    audio->stop(amp);
}

Storyboard::Storyboard(const brisk::ModuleSet& modules)
    : Module(modules), stage(graphics->view(0)), plotView(graphics->view(-1)),
      backdrop(brisk::Material(brisk::Color(0, 0, 0, 1))), plot(brisk::Material(brisk::Color(1, 1, 1, 0.25f))) {
    // Drawn opaque black beneath the pictures, so their additive blending adds onto black.
    backdrop.buildRectangle(-9, -9, 9, 9);
    plot.temporary();
    plot.add(brisk::Shape::LINE);

    // Must come before setAxis: readTimeline leaves timeline non-null in every case.
    readTimeline();

    // Starting at the current clock time makes the preview time begin at 0.
    ticker = new Ticker;
    ticker->start = clock->time();
    ramper = new Ramper;
    timeline->setAxis(0, ticker->jack());
    timeline->setAxis(1, ramper->jack());

    readList();
}

Storyboard::~Storyboard() = default;

// Without a timeline to read, the preview runs on an empty one, so that the
// keys, the backdrop and the plot still work.
void Storyboard::readTimeline() {
    const brisk::File file = storage->file(kTimelinePath);
    if (file.isFile()) {
        try {
            const brisk::SoftReads soft;
            brisk::Deserializer in = file.openRead();
            brisk::serialRead(in, timeline);
        } catch (const brisk::ReadFailure& failure) {
            // A read failure prints its message and discards any partly read timeline, so the
            // fallback below takes over.
            std::cout << "Vapor.Storyboard: " << failure.message << std::endl;
            timeline = nullptr;
        }
    }
    if (!timeline) {
        std::cout << "Vapor.Storyboard: no timeline in " << kTimelinePath << "; previewing without regions."
                  << std::endl;
        timeline = new Timeline;
    }
}

void Storyboard::readList() {
    std::ifstream list(storage->file(kListPath).path());
    std::string region, picture, sound;
    // Reading stops at the first entry lacking three whitespace-separated words, so names cannot
    // contain spaces; a list that cannot be opened yields no elements.
    while (list >> region >> picture >> sound) {
        const std::string picturePath = "cantle/visual/" + picture;
        const std::string soundPath = "cantle/audio/" + sound;
        const brisk::Image image = graphics->loadImage(picturePath);
        const brisk::Ref<brisk::AudioStream> stream = brisk::Audio::stream(soundPath, true);
        if (!image.data) {
            complain("Failed to load image: " + picturePath + "\n");
            continue;
        }
        if (!stream) {
            complain("Failed to load audio: " + soundPath + "\n");
            continue;
        }
        // A region listed again keeps its first element; the new one goes.
        const brisk::Ref<Element> element(new Element(audio, image, stream));
        // When the region is already present, emplace leaves the map as it was; the new element's
        // last Ref goes at the end of this pass, and its destructor stops the sound it had just
        // paused in the mixer.
        elements.emplace(region, element);
    }
}

void Storyboard::complain(const std::string& message) {
    *console << message;
    console->execute("show");
}

float Storyboard::stepTarget(float target, bool shift, bool up, bool down) {
    // With shift held, a target of 0.5 rises by 0.5·0.0003 + 0.0001 = 0.00025 per frame; without
    // it, 0.5 falls to 0.49975. Up and down add or subtract 0.01 on top, and each step stays
    // within 0 to 1.
    if (shift)
        target = std::min(1.0f, target + (1 - target) * 0.0003f + 0.0001f);
    else
        target = std::max(0.0f, target * 0.9997f - 0.0001f);
    if (up)
        target = std::min(1.0f, target + 0.01f);
    if (down)
        target = std::max(0.0f, target - 0.01f);
    return target;
}

void Storyboard::update() {
    const float now = clock->time();
    // Home resets the preview time to 0; holding left moves the start later, so time runs back
    // 0.25 s per frame, and right runs it forward.
    if (keyboard->home.get_pressed())
        ticker->start = now;
    if (keyboard->left.get_held())
        ticker->start += 0.25f;
    if (keyboard->right.get_held())
        ticker->start -= 0.25f;

    const float elapsed = now - ticker->start;
    // The preview time wraps each hour: an elapsed 3700 gives 100. trunc rounds toward zero, so an
    // elapsed −10 stays −10.
    ticker->time = elapsed - std::trunc(elapsed / 3600) * 3600;

    ramper->target =
        stepTarget(ramper->target, keyboard->shift.get_held(), keyboard->up.get_held(), keyboard->down.get_held());
    // The level closes 1% of the gap to the target each frame.
    ramper->level = smooth(ramper->level, ramper->target);

    // Updated after both axes have this frame's values, so the region weights follow them.
    timeline->update();

    stage.set_position(brisk::Transform(brisk::Point(0, 0), brisk::Angle(), brisk::Scale(graphics->get_top())));
    stage.add(backdrop, brisk::Transform());

    for (auto& [name, element] : elements) {
        const auto output = timeline->outputs.find(name);
        // A region missing from the timeline, or whose output is not a Scalar, fades its element
        // to 0.
        const Scalar* const weight =
            output == timeline->outputs.end() ? nullptr : dynamic_cast<Scalar*>(output->second);
        fade(*element, stage, weight ? weight->value() : 0);
    }

    if (keyboard->v.get_pressed())
        showPlot = !showPlot;
    if (showPlot)
        plotView.add(plot, brisk::Transform(graphics->get_lowerLeft(), brisk::Angle(), brisk::Scale(1)));

    // The x value is preview time over 300, so the ticker's 900 s span reaches 3; the y value is
    // the entrainment level.
    if (clock->get_frames() % 10 == 0) {
        plot.alter();
        plot[0].add(ticker->time / 300, ramper->level);
    }
}

void Storyboard::fade(Element& element, brisk::View& view, float weight) {
    if (weight <= 0.005f)
        weight = 0;

    if (weight != 0 || element.amp->get_volume() != 0)
        audio->play(element.amp);
    else
        audio->pause(element.amp);
    // The gain is a quarter of the weight, never below 0: a weight of 0.8 gives 0.2.
    element.amp->set_volume(std::max(0.0f, weight * 0.25f));

    if (weight == 0)
        return;
    // Each picture goes in its own child view, so its alpha is set without touching the stage.
    brisk::View picture = view.child(-1);
    picture.set_alpha(weight);
    const float height = element.image.bounds().b.y;
    // Scaling by 1/height puts a picture's upper bound at 1 in stage units, which the stage scale
    // maps to the screen's top.
    picture.add(element.shape, brisk::Transform(brisk::Point(0, 0), brisk::Angle(), brisk::Scale(1 / height)));
}

} // namespace vapor
