/*
 * Runs the "cochlite.chart" task. Every reduced fraction with terms up to limit goes into a set
 * ordered by value. Each is drawn as a point: its semitone size sets x and its larger term sets y,
 * over an optional grid and optional lines that join the heights of its two terms. Each frame
 * handles the keys and rebuilds the shapes only when a key, the limit or the view's top changed.
 * It then picks the interval nearest the cursor, sounds it while the left button is held, and
 * prints it with its harmonics drawn as markers. Two sawtooth oscillators, each through a 4000 Hz
 * lowpass, play from construction to destruction and stay silent until an interval is held.
 */
#include "cochlite/chart.h"

#include "brisk/audio/audio.h"
#include "brisk/audio/signal.h"
#include "brisk/audio/stream.h"
#include "brisk/core/errors.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"
#include "brisk/player/controls.h"
#include "brisk/program/program.h"

#include <algorithm>
#include <iomanip>
#include <sstream>

namespace cochlite {

using brisk::Color;
using brisk::Material;
using brisk::Point;
using brisk::Shape;
using brisk::Transform;

namespace {

brisk::RegisteredTask<Chart> registration("cochlite.chart", "A chart of the consonant intervals.");

brisk::Ref<brisk::Oscillator> sawtooth(const brisk::AudioFormat& format) {
    // A 440 Hz sawtooth; play() sets its amplitude and frequency each frame.
    return brisk::Ref<brisk::Oscillator>(
        new brisk::Oscillator(format.channels, format.rate, 440.0f, brisk::Oscillator::Sawtooth, 0.0f, 0.0f));
}

brisk::Ref<brisk::Filter> lowpass(const brisk::Ref<brisk::Oscillator>& tone) {
    return brisk::Ref<brisk::Filter>(new brisk::Filter(brisk::Signal(tone), brisk::Filter_Node{4000.0f, 0.0f}));
}

// A disc with a stem above (up) or below it.
Shape marker(const Color& color, bool stemUp) {
    Shape shape(Material(color, brisk::Mat_Add));
    shape.buildCircle(1.0f, 24);
    shape.set_tessellation(Shape::TESS_FAN);
    // A's stem hangs down and B's stands up, so a harmonic that both tones share shows as one disc
    // with two stems.
    if (stemUp)
        shape.buildRectangle(-0.3f, 1.1f, 0.3f, 1.7f);
    else
        shape.buildRectangle(-0.3f, -1.1f, 0.3f, -1.7f);
    return shape;
}

void segment(Shape& shape, float x0, float y0, float x1, float y1) {
    Shape::Piece& piece = shape.add(Shape::LINE);
    piece.add(x0, y0);
    piece.add(x1, y1);
}

} // namespace

Interval::Interval(uint32_t n, uint32_t d) : num(n), den(d) {
    // Trial division by every i up to the shrinking denominator removes each common factor as
    // often as it divides both terms: 12/8 becomes 6/4, then 3/2, and the loop ends.
    if (num == 0 || den == 0)
        BRISK_FATAL("Invalid interval fraction!");
    for (uint32_t i = 2; i <= den; ++i) {
        while (num % i == 0 && den % i == 0) {
            num /= i;
            den /= i;
        }
    }
}

Chart::Chart(const brisk::ModuleSet& modules)
    : Module(modules), view(graphics->view(0.0f)), background(Material(Color(0.0f, 0.0f, 0.0f, 1.0f))),
      toneA(sawtooth(audio->format())), toneB(sawtooth(audio->format())), filterA(lowpass(toneA)),
      filterB(lowpass(toneB)), markerA(marker(Color(0.8f, 0.4f, 0.1f), false)),
      markerB(marker(Color(0.1f, 0.5f, 0.8f), true)) {
    // Covers well past the view, so any window shape is painted black.
    background.buildRectangle(-9.0f, -9.0f, 9.0f, 9.0f);
    audio->play(filterA);
    audio->play(filterB);
}

Chart::~Chart() {
    audio->stop(filterA);
    audio->stop(filterB);
}

void Chart::update() {
    view.add(background, Transform());
    const float top = graphics->get_top();
    // Rebuilds on the first frame and whenever the view's top (its aspect) changed.
    bool dirty = shapes.size() == 0 || top != lastTop;

    const brisk::Keyboard& k = *keyboard;
    if (k.space.get_pressed()) {
        logScale = !logScale;
        dirty = true;
    }
    if (k.up.get_pressed()) {
        // Grows by a quarter plus one: 29 becomes 37.
        const uint32_t next = limit + limit / 4 + 1;
        if (next <= maxLimit) {
            limit = next;
            dirty = true;
        }
    }
    // Shrinks by a quarter: 37 becomes 28. Below 4 a quarter is 0, so the limit stops at 3.
    if (k.down.get_pressed() && limit / 4 != 0) {
        limit -= limit / 4;
        dirty = true;
    }
    if (k.l.get_pressed()) {
        showLines = !showLines;
        dirty = true;
    }
    if (k.g.get_pressed()) {
        showGrid = !showGrid;
        dirty = true;
    }
    if (dirty)
        rebuild(top);

    view.child(shapes, Transform(), -1.0f, 0.0f);

    const Interval* picked = pick();
    play(picked);
    describe(picked, top);
}

void Chart::rebuild(float top) {
    lastTop = top;
    // Keeps n at least 1, so the semitone scale s stays nonzero.
    if (limit == 0)
        limit = 1;
    const uint32_t n = limit;
    intervals.clear();
    // n squared fractions go in; reduced fractions of equal value collapse to one element, so 2/4
    // and 1/2 give a single point.
    for (uint32_t den = 1; den <= n; ++den) {
        for (uint32_t num = 1; num <= n; ++num)
            intervals.insert(Interval(num, den));
    }
    // s is the semitone size of n/1, the widest interval, so x = semitones / s puts n/1 at 1 and
    // 1/n at -1. For n = 29, s is about 58.3 and m rounds up to 59.
    const float s = brisk::ToSemitones(static_cast<float>(n));
    const int32_t m = static_cast<int32_t>(s + 0.95f);
    // The chart area ends at 0.8 of the top, leaving a band above for the harmonic markers.
    const float d = 0.8f * top;

    shapes = brisk::ShapeSet();
    if (showGrid) {
        Shape minor = shapes.add(Material(Color(0.1f, 0.1f, 0.1f)));
        Shape major = shapes.add(Material(Color(0.2f, 0.2f, 0.2f)));
        for (int32_t k = -m; k <= m; ++k) {
            const float x = static_cast<float>(k) / s;
            // Every twelfth semitone, an octave, uses the brighter colour.
            segment(k % 12 == 0 ? major : minor, x, -top, x, top);
        }
        // With the log scale there is one line per semitone below d until the bottom; otherwise
        // one line per semitone of ratio until the ratio falls under 1/n. The 1000 only bounds the
        // loop.
        for (int32_t r = 0; r < 1000; ++r) {
            float y = 0.0f;
            if (logScale) {
                y = d - static_cast<float>(r) / s;
                if (y < -top)
                    break;
            } else {
                const float v = brisk::Semitones(static_cast<float>(-r));
                if (v < 0.999999f / static_cast<float>(n))
                    break;
                y = v * 2.0f * d - d;
            }
            segment(r % 12 == 0 ? major : minor, -1.0f, y, 1.0f, y);
        }
    }

    Shape lines = shapes.add(Material(Color(0.25f, 0.25f, 0.25f, 1.0f)));
    Shape dots = shapes.add(Material(Color(1.0f, 1.0f, 1.0f, 1.0f)));
    Shape::Piece& points = dots.add(Shape::POINTS);
    // Term 1 sits at d. On the log scale term n sits one unit lower; on the linear scale a term t
    // sits at 2d/t - d, so term 2 lands at 0.
    const auto height = [&](uint32_t term) {
        const float t = static_cast<float>(term);
        return logScale ? d - brisk::ToSemitones(t) / s : 2.0f * d / t - d;
    };
    for (const Interval& interval : intervals) {
        const float x = brisk::ToSemitones(interval.value()) / s;
        if (showLines)
            segment(lines, x, height(interval.den), x, height(interval.num));
        // The point sits at the lower height, that of the larger term. pos is mutable, so it can
        // be set on a set element.
        interval.pos = Point(x, std::min(height(interval.num), height(interval.den)));
        points.add(interval.pos);
    }
}

const Interval* Chart::pick() const {
    const Point cursor = mouse->get_pos();
    // Starts at 8 pixels and shrinks to each closer distance, so the nearest interval within reach
    // wins.
    float threshold = 8.0f * graphics->get_pixel();
    const Interval* picked = nullptr;
    for (const Interval& interval : intervals) {
        const float distance = (interval.pos - cursor).magnitude();
        if (distance < threshold) {
            picked = &interval;
            threshold = distance;
        }
    }
    return picked;
}

void Chart::play(const Interval* picked) {
    // Silences both tones first, so letting go of the button or moving off every point stops the
    // sound.
    toneA->state().amplitude = 0.0f;
    toneB->state().amplitude = 0.0f;
    if (!picked || !mouse->left.get_held())
        return;
    toneA->state().amplitude = 0.25f;
    toneB->state().amplitude = 0.25f;
    toneA->state().frequency = 440.0f;
    // For example, 3/2 plays 440 Hz against 660 Hz.
    toneB->state().frequency = 440.0f * picked->value();
}

void Chart::describe(const Interval* picked, float top) {
    const brisk::Text& text = *graphics->text();
    std::ostringstream out;
    if (picked) {
        out << "Interval: " << picked->num << "/" << picked->den << " -- " << std::fixed << std::setprecision(3)
            << brisk::ToSemitones(picked->value()) << " Semitones"
            << "\nConsonance 1/" << std::max(picked->num, picked->den);

        // The harmonics of both tones on one axis: coinciding harmonics
        // stand one above the other.
        brisk::View markers = view.child(-3.0f);
        // Position i * term maps to 2 * i * term / h - 1. With 3/2 and limit 29, h = 60, and
        // markerA at i = 2 and markerB at i = 3 both reach 6 and stand at the same x.
        const float h = static_cast<float>((limit + 1) * std::min(picked->num, picked->den));
        const float r = std::min(1.0f / h, 0.07f * top);
        // Midway between the chart's top edge at 0.8 top and the view's top.
        const float y = (0.8f * top + top) / 2.0f;
        for (uint32_t i = 1; i <= limit; ++i) {
            const float a = 2.0f * static_cast<float>(i * picked->num) / h - 1.0f;
            const float b = 2.0f * static_cast<float>(i * picked->den) / h - 1.0f;
            markers.add(markerA, Transform(Point(a, y), brisk::Scale(r)));
            markers.add(markerB, Transform(Point(b, y), brisk::Scale(r)));
        }
    } else {
        out << "SPACE - mode :: ARROWS - zoom :: L/G - visibility"
            << "\nCURSOR - examine and test intervals";
        text.draw(view, "CONSONANCES", Transform(Point(0.0f, top), brisk::Scale(0.025f * top)), -1.0f, 0.0f, -1.0f);
    }
    // Holding alt hides the text.
    if (!keyboard->alt.get_held())
        text.draw(view, out.str(), Transform(graphics->get_lowerLeft(), brisk::Scale(0.025f * top)), -1.0f, 1.0f, 1.0f);
}

} // namespace cochlite
