// The Fennel editor's fourteen figures, each drawn in the square from (-1, -1)
// to (1, 1): the cells of the main board, its output row and the palette,
// whose second shape gives the board its background colour; the five module
// bodies, whose first shape covers the module so that picking finds it; the
// four wave symbols; and the dial and the jack.
#include "fennel_figures.h"

#include "brisk/graphics/color.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/material.h"

#include <cmath>
#include <iostream>
#include <numbers>
#include <vector>

namespace {

using Points = std::vector<brisk::Point>;

// Adds a shape of one colour whose single polygon piece runs through the points in order. The
// shape is returned, though no caller here uses it.
brisk::Shape polygon(brisk::Figure& figure, const brisk::Color& color, const Points& points) {
    brisk::Shape shape = figure.defaults().add(brisk::Material(color));
    brisk::Shape::Piece& piece = shape.add(brisk::Shape::POLYGON);
    for (const brisk::Point& p : points)
        piece.add(p);
    return shape;
}

// As polygon, but with a LINE piece, an open path; only the wave symbols use it.
void line(brisk::Figure& figure, const brisk::Color& color, const Points& points) {
    brisk::Shape shape = figure.defaults().add(brisk::Material(color));
    brisk::Shape::Piece& piece = shape.add(brisk::Shape::LINE);
    for (const brisk::Point& p : points)
        piece.add(p);
}

// The square of half side r about the origin, corners taken counter-clockwise from bottom left.
Points square(float r) {
    return {{-r, -r}, {r, -r}, {r, r}, {-r, r}};
}

// A regular polygon with the given number of corners on the circle of radius r, starting at (r, 0)
// and stepping 2π/sides. With 4 sides it gives about (r, 0), (0, r), (-r, 0), (0, -r).
Points disc(float r, int sides) {
    Points points;
    for (int i = 0; i < sides; ++i) {
        const float a = 2 * std::numbers::pi_v<float> * static_cast<float>(i) / static_cast<float>(sides);
        points.emplace_back(r * std::cos(a), r * std::sin(a));
    }
    return points;
}

// An outline square, then the inside whose colour fills the board.
brisk::Figure cell(const brisk::Color& edge, const brisk::Color& inside) {
    brisk::Figure figure;
    polygon(figure, edge, square(1));
    // The inside, at 0.94, leaves a rim 0.06 wide of the edge colour round it.
    polygon(figure, inside, square(0.94f));
    return figure;
}

brisk::Figure body(const brisk::Color& color, const brisk::Color& mark) {
    brisk::Figure figure;
    polygon(figure, color, square(0.9f));
    // A strip along the top of the body, from y = 0.8 to 0.9, in the mark colour.
    polygon(figure, mark, {{-0.9f, 0.8f}, {0.9f, 0.8f}, {0.9f, 0.9f}, {-0.9f, 0.9f}});
    return figure;
}

brisk::Figure wave(const Points& points) {
    brisk::Figure figure;
    line(figure, brisk::Color(1, 1, 0.6f, 1), points);
    return figure;
}

// One full period of a sine over x from -0.3 to 0.3 in 33 points, centred at y = -0.4 with
// amplitude 0.15. This is the same band, -0.55 to -0.25, that the other waves use. For example, i
// = 16 gives x = 0, phase π, y = -0.4.
Points sine() {
    Points points;
    for (int i = 0; i <= 32; ++i) {
        const float x = -0.3f + 0.6f * static_cast<float>(i) / 32;
        points.emplace_back(x, -0.4f + 0.15f * std::sin((x + 0.3f) / 0.6f * 2 * std::numbers::pi_v<float>));
    }
    return points;
}

brisk::Figure dial() {
    brisk::Figure figure;
    polygon(figure, brisk::Color(0.85f, 0.85f, 0.8f, 1), disc(1, 24));
    // The dial's pointer, a dark bar 0.24 wide from the centre up to 0.95.
    polygon(figure, brisk::Color(0.2f, 0.2f, 0.2f, 1), {{-0.12f, 0}, {0.12f, 0}, {0.12f, 0.95f}, {-0.12f, 0.95f}});
    return figure;
}

brisk::Figure jack() {
    brisk::Figure figure;
    polygon(figure, brisk::Color(0.7f, 0.7f, 0.7f, 1), disc(1, 16));
    // The hole of the jack, half the ring's radius.
    polygon(figure, brisk::Color(0.1f, 0.1f, 0.1f, 1), disc(0.5f, 16));
    return figure;
}

} // namespace

// Writes each figure to folder + "/" + name in the list's order, and answers false at the first
// file that cannot be written, leaving those written before it. It does not create the folder, and
// it reports errors under the console-figure name.
bool writeFennelFigures(brisk::Storage& storage, const std::string& folder) {
    const brisk::Color grey(0.35f, 0.35f, 0.35f, 1);
    const std::pair<const char*, brisk::Figure> figures[] = {
        {"square.fig", cell(grey, brisk::Color(0.12f, 0.1f, 0.1f, 1))},
        {"output.fig", cell(grey, brisk::Color(0.1f, 0.18f, 0.1f, 1))},
        {"template.fig", cell(grey, brisk::Color(0.1f, 0.1f, 0.18f, 1))},
        {"mix.fig", body(brisk::Color(0.3f, 0.45f, 0.6f, 1), brisk::Color(0.1f, 0.3f, 0.8f, 1))},
        {"osc.fig", body(brisk::Color(0.6f, 0.35f, 0.2f, 1), brisk::Color(0.8f, 0.3f, 0.1f, 1))},
        {"low.fig", body(brisk::Color(0.3f, 0.55f, 0.35f, 1), brisk::Color(0.1f, 0.6f, 0.2f, 1))},
        {"ext.fig", body(brisk::Color(0.5f, 0.5f, 0.5f, 1), brisk::Color(0.8f, 0.8f, 0.8f, 1))},
        {"env.fig", body(brisk::Color(0.45f, 0.3f, 0.55f, 1), brisk::Color(0.6f, 0.2f, 0.8f, 1))},
        {"wavesine.fig", wave(sine())},
        {"wavesquare.fig",
         wave({{-0.3f, -0.55f}, {-0.3f, -0.25f}, {0, -0.25f}, {0, -0.55f}, {0.3f, -0.55f}, {0.3f, -0.25f}})},
        {"wavetriangle.fig", wave({{-0.3f, -0.55f}, {-0.15f, -0.25f}, {0.15f, -0.55f}, {0.3f, -0.25f}})},
        {"wavesawtooth.fig", wave({{-0.3f, -0.55f}, {0, -0.25f}, {0, -0.55f}, {0.3f, -0.25f}, {0.3f, -0.55f}})},
        {"wheel.fig", dial()},
        {"contact.fig", jack()},
    };
    for (const auto& [name, figure] : figures) {
        const std::string path = folder + "/" + name;
        brisk::Serializer out = storage.file(path).write();
        out << static_cast<const brisk::Reflected&>(figure);
        if (!out.good()) {
            std::cerr << "console-figure: cannot write " << path << "\n";
            return false;
        }
    }
    return true;
}
