// Draws the storage browser's icons into "<folder>/": the folder, open folder,
// file, unknown entry and up icons, and icons of their own for a few file
// extensions ("file-<extension>.fig"). Each icon fills about (-1, -1) to
// (1, 1).
//
//   browser-icons <folder>
#include "brisk/graphics/color.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/material.h"
#include "brisk/storage/storage.h"

#include <initializer_list>
#include <iostream>
#include <string>
#include <utility>

namespace {

using Outline = std::initializer_list<std::pair<float, float>>;

// Adds one shape with a material of the given colour and a single piece: the first point starts
// the piece and each later one is appended in order. The outline's first point is read without a
// check, so it must hold at least one point.
void add(brisk::Figure& figure, const brisk::Color& color, Outline points) {
    brisk::Shape shape = figure.defaults().add(brisk::Material(color));
    auto point = points.begin();
    brisk::Shape::Piece& piece = shape.addPiece(point->first, point->second);
    for (++point; point != points.end(); ++point)
        piece.add(point->first, point->second);
}

// The back outline carries the tab at its top left, rising from (0, 0.6) to (-1, 0.8). The open
// front is a slanted panel whose top right corner reaches x = 1.2, past the square. The closed
// front stops at y = 0.4, under the back's top at 0.6.
brisk::Figure folder(bool open) {
    brisk::Figure figure;
    const brisk::Color back(0.8f, 0.6f, 0.2f, 1);
    const brisk::Color front(1.0f, 0.8f, 0.3f, 1);
    add(figure, back, {{-1, -0.8f}, {1, -0.8f}, {1, 0.6f}, {0, 0.6f}, {-0.2f, 0.8f}, {-1, 0.8f}});
    if (open)
        add(figure, front, {{-1, -0.8f}, {0.8f, -0.8f}, {1.2f, 0.2f}, {-0.6f, 0.2f}});
    else
        add(figure, front, {{-1, -0.8f}, {1, -0.8f}, {1, 0.4f}, {-1, 0.4f}});
    return figure;
}

// A light sheet with its top right corner cut from (0.7, 0.5) to (0.2, 1), and an inner block
// whose colour alone tells the file kinds apart.
brisk::Figure page(const brisk::Color& color) {
    brisk::Figure figure;
    add(figure, brisk::Color(0.9f, 0.9f, 0.9f, 1), {{-0.7f, -1}, {0.7f, -1}, {0.7f, 0.5f}, {0.2f, 1}, {-0.7f, 1}});
    add(figure, color, {{-0.5f, -0.6f}, {0.5f, -0.6f}, {0.5f, 0.2f}, {-0.5f, 0.2f}});
    return figure;
}

brisk::Figure unknown() {
    brisk::Figure figure;
    add(figure, brisk::Color(0.5f, 0.5f, 0.5f, 1), {{0, -1}, {1, 0}, {0, 1}, {-1, 0}});
    return figure;
}

// An arrow pointing up: a shaft 0.6 wide from the bottom to y = 0, then a head from x = -0.8 to
// 0.8 meeting at (0, 1).
brisk::Figure up() {
    brisk::Figure figure;
    add(figure, brisk::Color(0.4f, 0.7f, 1.0f, 1),
        {{-0.3f, -1}, {0.3f, -1}, {0.3f, 0}, {0.8f, 0}, {0, 1}, {-0.8f, 0}, {-0.3f, 0}});
    return figure;
}

// Writes the figure through its Reflected base. Failure is read only from the stream's state
// afterwards; it is reported and returned as false.
bool save(brisk::Storage& storage, const std::string& path, const brisk::Figure& figure) {
    brisk::Serializer out = storage.file(path).write();
    out << static_cast<const brisk::Reflected&>(figure);
    if (!out.good()) {
        std::cerr << "browser-icons: cannot write " << path << "\n";
        return false;
    }
    return true;
}

} // namespace

// Exits 2 on a wrong argument count, and 1 at the first icon it cannot write, leaving those
// written before it; otherwise 0.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: browser-icons <folder>\n";
        return 2;
    }
    brisk::ModuleSet modules;
    brisk::Storage storage(modules);
    const std::string folderPath = std::string(argv[1]) + "/";
    storage.file(argv[1]).makeDirectory(true);

    const std::pair<std::string, brisk::Figure> icons[] = {
        {"folder-open.fig", folder(true)},
        {"folder.fig", folder(false)},
        {"file.fig", page(brisk::Color(0.6f, 0.6f, 0.6f, 1))},
        {"unknown.fig", unknown()},
        {"up.fig", up()},
        {"file-fig.fig", page(brisk::Color(0.3f, 0.8f, 0.3f, 1))},
        {"file-txt.fig", page(brisk::Color(0.3f, 0.4f, 0.9f, 1))},
        {"file-as.fig", page(brisk::Color(0.9f, 0.4f, 0.2f, 1))},
    };
    for (const auto& [name, figure] : icons) {
        if (!save(storage, folderPath + name, figure))
            return 1;
    }
    return 0;
}
