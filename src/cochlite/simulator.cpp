/*
 * Runs an interactive view, each frame, of a resonator model fed by a source built from a list of
 * partials. Two resonators share one period: resonator gets the source plus optional noise, and
 * its step advances the source and the sweep clock; reference, with feedback 1, gets the clean
 * source. Tab switches between plots of cells, inputs and undertones over one period and a track
 * view that runs one Track per frequency and draws their histories on log axes. Number keys choose
 * partial presets, letter keys tune the rates and the period.
 */
#include "cochlite/simulator.h"

#include "brisk/audio/util/no_denormals.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"
#include "brisk/player/controls.h"
#include "brisk/random/random.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <sstream>

namespace cochlite {

using brisk::Color;
using brisk::Material;
using brisk::Point;
using brisk::Shape;
using brisk::Transform;

namespace {

// Used only for the phase step of the default preset.
constexpr float pi = 3.1415939f;

// Set after construction, so the undertones keep the rates of construction
// until the next setup.
void tune(SimulatorModel::Resonator& r) {
    // These give feedback of about 0.0952, smoothing about 0.00156 and trackGain about 0.0155; the
    // latter two equal what the s and x keys restore at period 64.
    r.feedback = 1.0f - std::exp(-0.1f);
    r.smoothing = 1.0f - std::exp(-0.1f / 64.0f);
    r.trackGain = 1.0f - std::exp(-1.0f / 64.0f);
}

// Fixed-point text with the given decimals: 9.5163 with 2 gives "9.52".
std::string fixed(float value, int decimals) {
    std::ostringstream out;
    out << std::fixed << std::setprecision(decimals) << value;
    return out.str();
}

// One line piece through the points.
Shape polyline(const Material& material, std::initializer_list<Point> points) {
    Shape shape(material);
    shape.temporary();
    Shape::Piece& piece = shape.add(Shape::LINE);
    for (const Point& p : points)
        piece.add(p);
    return shape;
}

} // namespace

// Both resonators are built with identical arguments so the reference stays comparable; the three
// rates are then overwritten by tune.
Simulator::Simulator(const brisk::ModuleSet& modules)
    : Module(modules), view(graphics->view(0.0f)), background(Material(brisk::BLACK)),
      resonator(64, 8, 8, 0.095f, 0.002f, 0.05f, 1.25f), reference(64, 8, 8, 0.095f, 0.002f, 0.05f, 1.25f),
      partialList(20), source{&partialList, 1.0f, 0.0f, 0.0f} {
    // Added to the view first on every frame, before either view's shapes.
    background.buildRectangle(-9.0f, -9.0f, 9.0f, 9.0f);
    tune(resonator);
    tune(reference);
    // Each of its cells simply holds the last input written to its slot.
    reference.feedback = 1.0f;
}

void Simulator::update() {
    // (mode - 1) & 1 toggles between 0 and 1.
    if (keyboard->tab.get_pressed())
        mode = (mode - 1) & 1;
    if (keyboard->t.get_pressed())
        showText = !showText;

    view.add(background, Transform());

    // Any other mode is set to 0, so the resonator view returns on the next frame.
    if (mode == 0)
        resonatorView();
    else if (mode == 1)
        trackView();
    else
        mode = 0;

    // Read after the view has stepped, so changes apply from the next frame; t both toggles the
    // text above and, while held, resets range there.
    parameterKeys();

    // f halves the period down to 16, h doubles it up to 1024, g returns to 64.
    if (keyboard->f.get_pressed())
        resonator.setup(std::max(16u, resonator.period() / 2), 8, 8);
    if (keyboard->g.get_pressed())
        resonator.setup(64, 8, 8);
    if (keyboard->h.get_pressed())
        resonator.setup(std::min(1024u, 2 * resonator.period()), 8, 8);

    // reference follows each period change so both plots cover the same number of slots.
    if (reference.period() != resonator.period())
        reference.setup(resonator.period(), 8, 8);

    if (showText)
        parameterText();
}

void Simulator::parameterKeys() {
    const brisk::Keyboard& k = *keyboard;
    // Shift makes each held frame step by 1% instead of 0.1%; control turns the w, s, x and t
    // resets into 0, or 1 for range.
    const float f = k.shift.get_held() ? 1.01f : 1.001f;
    const float g = k.control.get_held() ? 0.0f : 1.0f;
    const float p = static_cast<float>(resonator.period());

    if (k.q.get_held())
        resonator.feedback = resonator.feedback / f;
    if (k.e.get_held())
        resonator.feedback = resonator.feedback * f;
    if (k.w.get_held())
        resonator.feedback = g * (1.0f - std::exp(-0.1f));
    if (k.a.get_held())
        resonator.smoothing = resonator.smoothing / f;
    if (k.d.get_held())
        resonator.smoothing = resonator.smoothing * f;
    // Uses the current period: 64 gives about 0.00156, 128 about 0.00078.
    if (k.s.get_held())
        resonator.smoothing = g * (1.0f - std::exp(-0.1f / p));
    if (k.z.get_held())
        resonator.trackGain = resonator.trackGain / f;
    if (k.c.get_held())
        resonator.trackGain = resonator.trackGain * f;
    if (k.x.get_held())
        resonator.trackGain = g * (1.0f - std::exp(-1.0f / p));
    // Raising range to the power 1/f pulls it towards 1, power f pushes it away.
    if (k.r.get_held())
        resonator.range = std::pow(resonator.range, 1.0f / f);
    if (k.y.get_held())
        resonator.range = std::pow(resonator.range, f);
    if (k.t.get_held())
        resonator.range = 1.0f + 0.25f * g;

    // The three rates are capped at 1; range has no cap.
    resonator.feedback = std::min(resonator.feedback, 1.0f);
    resonator.smoothing = std::min(resonator.smoothing, 1.0f);
    resonator.trackGain = std::min(resonator.trackGain, 1.0f);
}

void Simulator::parameterText() {
    std::ostringstream text;
    // The three letters of each line are its keys: lower, reset, raise.
    text << "\n<-> T.Freq: " << fixed(source.frequency * 100.0f, 1) << "%"
         << "\nQwE C.Damp: " << fixed(resonator.feedback * 100.0f, 2) << "%"
         << "\nAsD E.Damp: " << fixed(resonator.smoothing * 100.0f, 2) << "%"
         << "\nZxC A.Rate: " << fixed(resonator.trackGain * 100.0f, 2) << "%"
         << "\nRtY A.Rang: " << fixed(resonator.range * 100.0f, 1) << "%"
         << "\nFgH Cycle : " << resonator.period() << "\nN/M Noise : " << fixed(noise, 2);
    graphics->text()->draw(view, text.str(), Transform(graphics->get_lowerLeft(), brisk::Scale(0.02f)), -10.0f, 1.0f,
                           1.0f);
}

void Simulator::resonatorView() {
    // Tracks are discarded here, so returning to the track view rebuilds them from the current
    // resonator.
    tracks.clear();

    const brisk::Keyboard& k = *keyboard;
    const float f2 = k.shift.get_held() ? 1.001f : 1.0001f;
    if (k.n.get_held())
        noise += 0.01f;
    if (k.m.get_held())
        noise = std::max(0.0f, noise - 0.01f);
    // Right lowers the source frequency, left raises it, by 0.01% per frame or 0.1% with shift; up
    // mirrors it around 1, so 0.9 becomes 1.1.
    if (k.right.get_held())
        source.frequency = source.frequency / f2;
    if (k.left.get_held())
        source.frequency = source.frequency * f2;
    if (k.down.get_pressed())
        source.frequency = 1.0f;
    if (k.up.get_pressed())
        source.frequency = 2.0f - source.frequency;
    // Only the resonator is reset; reference keeps its state.
    if (k.backspace.get_held())
        resonator.reset();

    choosePreset();
    stepTime();
    drawResonator();

    if (showText) {
        std::ostringstream text;
        text << "P/O/I for time control\n"
             << fixed(100.0f / resonator.multiplier, 1) << "% = Cell Freq\n"
             << fixed(100.0f / (resonator.multiplier * source.frequency), 1) << "% = Act.Ratio\n"
             << resonator.strongestInterval() << "/" << resonator.strongestUndertone() << " = Det.Ratio\n"
             << fixed(100.0f * resonator.ratio(), 1) << "% = O/I Ratio\n";
        graphics->text()->draw(view, text.str(), Transform(graphics->get_upperRight(), brisk::Scale(0.02f)), -10.0f,
                               -1.0f, -1.0f);
    }
}

// Space reapplies the current preset, re-rolling its random values; digits 1 to 9 select a new
// one, 0 silences the partials.
void Simulator::choosePreset() {
    const brisk::Keyboard& k = *keyboard;
    int32_t sel = -1;
    if (k.space.get_pressed())
        sel = preset;
    const brisk::ProxyButton brisk::Keyboard::*digits[10] = {
        &brisk::Keyboard::_0, &brisk::Keyboard::_1, &brisk::Keyboard::_2, &brisk::Keyboard::_3, &brisk::Keyboard::_4,
        &brisk::Keyboard::_5, &brisk::Keyboard::_6, &brisk::Keyboard::_7, &brisk::Keyboard::_8, &brisk::Keyboard::_9};
    for (int32_t d = 0; d < 10; ++d) {
        if ((k.*digits[d]).get_pressed())
            sel = d;
    }
    if (sel >= 1) {
        preset = sel;
        // Shift with a selected preset also draws a random source frequency, with a wider spread
        // when control is held.
        if (k.shift.get_held())
            source.frequency = randomizer->normalExp(1.0f, k.control.get_held() ? 2.0f : 1.02f);
    }
    if (sel < 0)
        return;
    // 0 also restores frequency 1 but leaves preset unchanged, so space afterwards brings back the
    // previous preset.
    if (sel == 0)
        source.frequency = 1.0f;

    brisk::Randomizer& random = *randomizer;
    // Only partials 1 to 19 are written; partialList[0] keeps its value.
    for (int32_t i = 1; i < 20; ++i) {
        const float n = static_cast<float>(i);
        Partial& partial = partialList[i];
        // 1 random amplitudes falling as 1/n, 2 random amplitudes, 3 only the first partial, 4 odd
        // partials at 0.5/n, 5 odd partials at 0.5/n² with alternating signs, 6 all at 0.5/n, 7
        // the same with a shifted phase, 8 0.5/n with random phases; other values give equal
        // amplitudes with a fixed phase step per partial.
        switch (sel) {
        case 0:
            partial = {0.0f, 0.0f};
            break;
        case 1:
            partial.amplitude = (random.get(0.3f) + 0.1f) / n;
            partial.phase = random.get(twoPi);
            break;
        case 2:
            partial.amplitude = random.get(0.2f);
            partial.phase = random.get(twoPi);
            break;
        case 3:
            partial.amplitude = i == 1 ? 0.5f : 0.0f;
            partial.phase = random.get(twoPi);
            break;
        case 4:
            partial = {i % 2 == 1 ? 0.5f / n : 0.0f, 0.0f};
            break;
        case 5:
            partial = {i % 2 == 0 ? 0.0f : (i % 4 == 1 ? 0.5f : -0.5f) / (n * n), 0.0f};
            break;
        case 6:
            partial = {0.5f / n, 0.0f};
            break;
        case 7:
            partial = {0.5f / n, 1.5707970f};
            break;
        case 8:
            partial.amplitude = 0.5f / n;
            partial.phase = random.get(twoPi);
            break;
        default:
            partial = {0.1f, n * pi * 0.618034f};
            break;
        }
    }
}

// p toggles running; o steps once and i steps one sample per frame while held.
void Simulator::stepTime() {
    const brisk::Keyboard& k = *keyboard;
    if (k.p.get_pressed())
        running = !running;

    const int32_t p = static_cast<int32_t>(resonator.period());
    const bool single = k.i.get_held();
    if (running || k.o.get_pressed() || single) {
        // The bank's modes, so that the model's states decay as the game's.
        const brisk::NoDenormals noDenormals;
        // A running or o step goes to the end of the current period: with period 64 and slot 10 it
        // processes 54 samples and slot wraps to 0.
        const int32_t samples = single ? 1 : p - slot;
        for (int32_t n = 0; n < samples; ++n) {
            const float x = source.sample();
            reference.process(x);
            // reference sees the clean sample, resonator the same sample with noise added.
            const float u = randomizer->get(2.0f * noise) - noise;
            resonator.process(x + u);
            // The resonator's step drives both the source's phase and the sweep clock.
            const float step = resonator.advance();
            source.advance(step);
            sweep += step;
        }
        slot = (slot + samples) % p;
    }
    // Keeps only the fraction, the position within one period that scrolls the ruler.
    sweep -= std::trunc(sweep);
}

void Simulator::drawResonator() {
    const float top = graphics->get_top();
    const uint32_t p = resonator.period();
    // Sweep as a slot offset: 0.25 with period 64 gives 16.
    const uint32_t s = static_cast<uint32_t>(sweep * static_cast<float>(p));
    const Material red(Color(1.0f, 0.0f, 0.0f, 1.0f));
    const Material green(Color(0.0f, 0.8f, 0.0f, 1.0f));
    const Material blue(Color(0.0f, 0.0f, 1.0f, 1.0f));
    const Material olive(Color(0.2f, 0.2f, 0.0f, 1.0f));
    const Material grey(Color(0.4f, 0.4f, 0.4f, 1.0f));

    // Red cells, blue resonator inputs, green reference inputs, grey points for each undertone's
    // buffer.
    view.add(plot(resonator, false, 0, red, top, false), Transform());
    view.add(plot(resonator, true, 0, blue, top, false), Transform());
    view.add(plot(reference, true, 0, green, top, false), Transform());
    view.add(plot(resonator, false, 0, grey, top, true), Transform());

    // Ticks at sixteenths of the period, longer at eighths, quarters,
    // halves and whole periods; they scroll with the clock.
    Shape ruler(olive);
    ruler.temporary();
    Shape::Piece& axis = ruler.add(Shape::LINE);
    axis.add(-1.0f, 0.0f);
    axis.add(1.0f, 0.0f);
    for (uint32_t k = 0; k <= p; ++k) {
        const uint32_t at = s + k;
        // Needs a period of at least 16 so that p / 16 is not zero.
        if (at % (p / 16) != 0)
            continue;
        const float x = 2.0f * static_cast<float>(k) / static_cast<float>(p) - 1.0f;
        // Heights relative to top: whole period 1, half 0.75, quarter 0.375, eighth 0.1875,
        // sixteenth 0.09375.
        float h = top;
        if (at % (p / 8) != 0)
            h *= 0.5f;
        if (at % (p / 4) != 0)
            h *= 0.5f;
        if (at % (p / 2) != 0)
            h *= 0.5f;
        if (at % p != 0)
            h *= 0.75f;
        Shape::Piece& tick = ruler.add(Shape::LINE);
        tick.add(x, -h);
        tick.add(x, h);
    }
    view.add(ruler, Transform());

    // Red arrow length 10 times (1 - frequency), so 0.98 points 0.2 to the right; green uses 10
    // times (multiplier - 1); each barb sits at 90% of the length.
    const float y = 0.8f * top;
    const float v = 10.0f * (1.0f - source.frequency);
    view.add(polyline(red, {Point(0.0f, y), Point(v, y), Point(0.9f * v, y - 0.1f * v)}), Transform());
    const float w = 10.0f * (resonator.multiplier - 1.0f);
    view.add(polyline(green, {Point(0.0f, y), Point(w, y), Point(0.9f * w, y + 0.1f * w)}), Transform());
}

// Maps one period onto x from -1 to 1. The line repeats the slot at start as its last vertex so it
// spans the full width; the point form stacks every value of an undertone's buffer at its slot's
// x, skipping slots without a buffer.
Shape Simulator::plot(const Resonator& r, bool useInputs, uint32_t start, const Material& material, float scale,
                      bool asPoints) const {
    const uint32_t p = r.period();
    const float dx = 2.0f / static_cast<float>(p);
    Shape shape(material);
    shape.temporary();
    if (asPoints) {
        Shape::Piece& points = shape.add(Shape::POINTS);
        for (uint32_t i = 0; i < p; ++i) {
            const Resonator::Undertone& u = r.undertones[(start + i) % p];
            if (!u.buffer)
                continue;
            for (uint32_t j = 0; j < u.length; ++j)
                points.add(static_cast<float>(i) * dx - 1.0f, u.buffer[j] * scale);
        }
        return shape;
    }
    const std::vector<float>& buffer = useInputs ? r.inputs : r.cells;
    Shape::Piece& line = shape.add(Shape::LINE);
    for (uint32_t k = 0; k <= p; ++k)
        line.add(static_cast<float>(k) * dx - 1.0f, buffer[(start + k) % p] * scale);
    return shape;
}

void Simulator::trackView() {
    const brisk::Keyboard& k = *keyboard;
    if (k.backspace.get_pressed())
        tracks.clear();

    if (tracks.empty()) {
        trackClock = 0.0f;
        // For an even trackCount this makes trackCount + 1 tracks with frequencies trackBase^(i /
        // (trackCount / 2)); trackCount 4 and base 2 give 0.5, 0.71, 1, 1.41 and 2.
        for (int32_t i = -trackCount / 2; i <= trackCount / 2; ++i) {
            const float frequency =
                std::pow(trackBase, static_cast<float>(i) / (static_cast<float>(trackCount) * 0.5f));
            tracks.emplace_back(&partialList, frequency, resonator);
            tracks.back().run(0);
        }
    }

    const int32_t c = k.control.get_held() ? 1 : 0;
    const int32_t s = k.shift.get_held() ? 1 : 0;
    // Step repeats: 1 plain, 3 with control, 5 with shift, 15 with both.
    const int32_t m = (2 * c + 1) * (4 * s + 1);
    // i runs each track one sample; the clock counts periods, so each step adds 1/period.
    if (k.i.get_held()) {
        for (int32_t n = 0; n < m; ++n) {
            for (Track& track : tracks)
                track.run(1);
            trackClock += 1.0f / static_cast<float>(resonator.period());
        }
    }
    // u runs the first track trackBase samples, steps every other track until its source.total
    // reaches the first's, and stores the clock as minus that total.
    if (k.u.get_held()) {
        for (int32_t n = 0; n < m; ++n) {
            Track& first = tracks.front();
            first.run(static_cast<uint32_t>(trackBase));
            const float r = first.source.total;
            for (size_t j = 1; j < tracks.size(); ++j) {
                while (tracks[j].source.total < r)
                    tracks[j].run(1);
            }
            trackClock = -r;
        }
    }
    // Runs each track one period of its own resonator; the clock adds one whole period.
    if (k.p.get_held() || k.o.get_pressed()) {
        for (int32_t n = 0; n < m; ++n) {
            for (Track& track : tracks)
                track.run(track.resonator.period());
            trackClock += 1.0f;
        }
    }

    // Offset -xs times ln(frequency) puts trackBase at -0.9 and 1/trackBase at 0.9.
    const float xs = 0.9f / std::log(trackBase);
    const float ys = 1.0f / std::log(80.0f);
    const float top = graphics->get_top();
    const Point cursor = mouse->get_pos();
    brisk::ShapeSet set;
    for (const Track& track : tracks) {
        const float x0 = -xs * std::log(track.source.frequency);
        Shape shape{Material(brisk::WHITE)};
        shape.temporary();
        Shape::Piece& line = shape.add(Shape::LINE);
        for (const Track::Sample& sample : track.history)
            line.add(sample.drift * xs + x0, sample.level * ys + top);

        const float newest = line.vertices.back().x;
        // Tracks whose newest x lies within 0.025 of the cursor lose saturation and brighten; hue
        // follows log2 of the frequency.
        const float t = std::min(1.0f, 40.0f * std::fabs(newest - cursor.x));
        Color color(0.0f, 0.0f, 0.0f, 1.0f);
        color.hsv(std::log(track.source.frequency) / std::log(2.0f), 0.8f * t, 0.3f + 0.2f * (1.0f - t));
        shape.set_color(color);
        set.add(shape);
    }

    // Magnified about the cursor, whose point stays in place.
    const float zoom = (mouse->left.get_held() ? 8.0f : 1.0f) * (mouse->right.get_held() ? 32.0f : 1.0f);
    // Zoom is 8 with the left button, 32 with the right, 256 with both.
    view.child(set, Transform(cursor * (1.0f - zoom), brisk::Scale(zoom)), -1.0f, 0.0f);

    if (showText)
        graphics->text()->draw(view, trackReadout(), Transform(Point(0.0f, top), brisk::Scale(0.02f)), -10.0f, 0.0f,
                               -1.0f);
}

std::string Simulator::trackReadout() const {
    const Point cursor = mouse->get_pos();
    // Inverse of the track x mapping: x = 0.9 reads trackBase, x = 0 reads 1.
    const float ratio = std::pow(trackBase, cursor.x / 0.9f);
    std::ostringstream text;
    text << std::fixed << std::setprecision(2) << "T=";
    // A non-negative clock, from i, p and o steps, is labelled (r); the negative one set by u
    // shows its magnitude with (t).
    if (trackClock >= 0.0f)
        text << trackClock << "wl (r)\n";
    else
        text << -trackClock << "wl (t)\n";
    // 12 times log2 gives semitones, so a ratio of 2 reads 12st; height below top reads at 80 dB
    // per unit.
    text << ratio << "x / " << 12.0f * std::log(ratio) / std::log(2.0f) << "st\n"
         << (cursor.y - graphics->get_top()) * 80.0f << "db";
    return text.str();
}

} // namespace cochlite
