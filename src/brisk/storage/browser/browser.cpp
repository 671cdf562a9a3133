/*
 * Shows one directory of storage as a scrolling list with icons and lets the keys navigate it and
 * delete entries. The constructor makes the backdrop and the selection bar, loads the fixed icons
 * and one icon per "file-<extension>" figure, then opens the root. refresh rebuilds the label, the
 * parent, the entries and their parallel icons, and resets selection and scroll. Each update
 * handles keys, moves scroll so the selection stays visible and draws the title, the bar, the rows
 * and a status line, with selection 0 standing for the ".." row.
 */
#include "brisk/storage/browser/browser.h"

#include "brisk/graphics/color.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/text.h"
#include "brisk/player/controls.h"
#include "brisk/program/program.h"
#include "brisk/reflect/serialization.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iostream>

namespace brisk {

namespace {

const RegisteredTask<Browser> task("browser", "A storage browser.");

std::string lowerCase(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Adds a rectangle with corners (x0, y0) and (x1, y1) in one colour to the figure.
void square(Figure& figure, const Color& color, float x0, float y0, float x1, float y1) {
    Shape shape = figure.defaults().add(Material(color));
    Shape::Piece& piece = shape.addPiece(x0, y0);
    piece.add(x1, y0);
    piece.add(x1, y1);
    piece.add(x0, y1);
}

} // namespace

Browser::Browser(const ModuleSet& modules) : Module(modules), view(graphics->view(0)) {
    square(backdrop, BLACK, -9, -9, 9, 9);
    // The bar runs (-1, -1), (-1, 1), (100, 1), (100, -1).
    Shape barShape = bar.defaults().add(Material(DARKGRAY));
    Shape::Piece& piece = barShape.addPiece(-1, -1);
    piece.add(-1, 1);
    piece.add(100, 1);
    piece.add(100, -1);

    const std::string folder = "resource/browser/";
    storage->file(folder + "folder-open.fig").load(folderOpenIcon);
    storage->file(folder + "folder.fig").load(folderIcon);
    storage->file(folder + "file.fig").load(fileIcon);
    storage->file(folder + "unknown.fig").load(unknownIcon);
    storage->file(folder + "up.fig").load(upIcon);

    for (File::Iterator it(storage->file("resource/browser")); it; ++it) {
        const File file = it.file();
        const std::string stem = file.stem();
        // A stem of "file-PNG" gives the extension "png"; a stem of exactly "file-" is skipped.
        if (!file.isFile() || stem.size() <= 5 || stem.compare(0, 5, "file-") != 0)
            continue;
        const std::string extension = lowerCase(stem.substr(5));
        std::cout << "TYPE: " << extension << std::endl;
        Figure icon;
        file.load(icon);
        // emplace keeps the first icon when two stems lower-case to the same extension.
        iconByExtension.emplace(extension, icon);
    }

    goTo(root());
}

File Browser::root() const {
    const File drive = storage->file("C:/");
    // "C:/" when that drive exists, otherwise "/".
    return drive.exists() ? drive : storage->file("/");
}

void Browser::goTo(const File& directory) {
    currentDir = directory;
    refresh();
}

void Browser::refresh() {
    label = currentDir.isNull() ? ":NULL:" : currentDir.path();
    // A 30-character path becomes "... " followed by its last 20 characters, 24 in all.
    if (label.size() > 24)
        label = "... " + label.substr(label.size() - 20);

    parentDir = currentDir.isNull() ? File() : currentDir.parent();
    // A parent that does not exist becomes null, so Enter on ".." then does nothing.
    if (!parentDir.isNull() && !parentDir.exists())
        parentDir = File();

    entries.clear();
    icons.clear();
    if (!currentDir.isNull()) {
        // entries and icons grow together, so icons[i] always belongs to entries[i].
        for (File::Iterator it(currentDir); it; ++it) {
            const File entry = it.file();
            entries.push_back(entry);
            if (entry.isDirectory()) {
                icons.push_back(folderIcon);
            } else if (entry.isFile()) {
                const std::string extension = lowerCase(entry.extension());
                std::cout << extension << std::endl;
                const auto found = iconByExtension.find(extension);
                icons.push_back(found == iconByExtension.end() ? fileIcon : found->second);
            } else {
                icons.push_back(unknownIcon);
            }
        }
    }
    selection = 0;
    scroll = 0;
}

void Browser::update() {
    const Keyboard& keys = *keyboard;

    if (keys.home.get_pressed())
        goTo(storage->file(".").absolute());
    if (keys.end.get_pressed())
        goTo(root());
    // The first Delete arms and turns the bar red, the second removes the entry without recursion;
    // the ".." row cannot arm, and a failed removal just disarms.
    if (keys.del.get_pressed()) {
        if (deleteArmed) {
            if (selection != 0 && selection <= entries.size() && entries[selection - 1].remove(false)) {
                const uint32_t old = selection;
                refresh();
                // Removing entry 5 of 5 leaves 4, so selection becomes min(4, 4) = 4; removing
                // entry 1 moves it to 0, the ".." row.
                selection = std::min(old - 1, static_cast<uint32_t>(entries.size()));
            }
            deleteArmed = false;
        } else if (selection != 0) {
            deleteArmed = true;
        }
    }
    if (keys.enter.get_pressed()) {
        if (selection == 0) {
            if (!parentDir.isNull())
                goTo(parentDir);
        } else if (selection <= entries.size() && entries[selection - 1].isDirectory()) {
            goTo(File(entries[selection - 1]));
        }
    }

    const uint32_t n = static_cast<uint32_t>(entries.size());
    const float top = graphics->get_top();
    // With top at 1.0, 2 * 0.9 / 0.07 = 25.7, giving 25 rows; never fewer than 2.
    const uint32_t rows = static_cast<uint32_t>(std::max(2.0f, 2.0f * (top - 0.1f) / 0.07f));

    view.drawFigure(backdrop, Transform(), 100, 0);

    const bool control = keys.control.get_held();
    if (keys.up.get_pressed()) {
        deleteArmed = false;
        // Up from the ".." row wraps to the last entry and down from the last wraps to 0; Control
        // jumps to either end.
        selection = control ? 0 : (selection == 0 ? n : selection - 1);
    }
    if (keys.down.get_pressed()) {
        deleteArmed = false;
        selection = control ? n : (selection >= n ? 0 : selection + 1);
    }
    if (keys.pageUp.get_pressed()) {
        deleteArmed = false;
        selection = control || selection < rows ? 0 : selection - rows;
    }
    if (keys.pageDown.get_pressed()) {
        deleteArmed = false;
        selection = control ? n : std::min(selection + rows, n);
    }

    // Keeps one row above the selection in view and one below it; with 25 rows and selection 30,
    // scroll becomes 7, showing rows 7 to 31.
    if (selection == 0)
        scroll = 0;
    else if (selection - 1 < scroll)
        scroll = selection - 1;
    else if (scroll + rows < selection + 2)
        scroll = selection - rows + 2;
    // Stops the last page past the end; with 30 entries and 25 rows, scroll is at most 6, showing
    // rows 6 to 30.
    if (n + 1 >= rows && scroll + rows > n + 1)
        scroll = n + 1 - rows;

    const Text& text = *graphics->text();
    const Point title(-0.9f, top - 0.075f);
    const Point textOffset(0.07f, 0.035f);
    view.drawFigure(folderOpenIcon, Transform(title, Scale(0.035f)), 0, 0);
    text.draw(view, label, Transform(title + textOffset, Scale(0.035f)), -0.5f, 1, -1);

    for (Shape& shape : bar.defaults())
        shape.set_color(deleteArmed ? RED : DARKGRAY);
    // Signed, so the bar's offset from the top row cannot wrap around.
    const float barY = top - 0.145f - 0.07f * static_cast<float>(static_cast<int64_t>(selection) - scroll);
    view.drawFigure(bar, Transform(Point(-0.83f, barY), Scale(0.035f)), 1, 0);

    const uint32_t end = std::min(n + 1, scroll + rows);
    Point at(-0.83f, top - 0.145f);
    float depth = -1;
    for (uint32_t row = scroll; row < end; ++row) {
        const Transform textWhere(at + textOffset, Scale(0.035f));
        const Transform iconWhere(at, Scale(0.035f));
        if (row == 0) {
            view.drawFigure(upIcon, iconWhere, depth, 0);
            text.draw(view, "..", textWhere, depth - 0.5f, 1, -1);
        } else if (row == scroll || (row == end - 1 && row != n)) {
            text.draw(view, "  (...)", textWhere, depth - 0.5f, 1, -1);
        } else {
            view.drawFigure(icons[row - 1], iconWhere, depth, 0);
            text.draw(view, entries[row - 1].name(), textWhere, depth - 0.5f, 1, -1);
        }
        at.y -= 0.07f;
        depth -= 1;
    }

    // Shows the position among the entries, or the parent's path when the ".." row is selected.
    const std::string status = selection != 0
                                   ? "File " + std::to_string(selection) + " of " + std::to_string(n)
                                   : "Up: " + (parentDir.isNull() ? std::string(":NOWHERE:") : parentDir.path());
    text.draw(view, status, Transform(graphics->get_lowerLeft(), Scale(0.035f)), 3, 1, 1);
}

} // namespace brisk
