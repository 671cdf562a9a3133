/*
 * Implements the editors' shared helpers: a name check, save and open wrappers that turn each
 * result into an Outcome with a one-line text, a timed Notice, and text helpers in which measure
 * sizes the box that drawBacked puts behind the printed words.
 */
#include "vapor/editor_files.h"

#include "brisk/graphics/material.h"
#include "brisk/graphics/shape.h"
#include "brisk/reflect/serialbuffer.h"
#include "brisk/storage/storage.h"

#include <algorithm>
#include <iostream>

namespace vapor::editing {

std::string nameRefusal(const std::string& name) {
    // Caught here because the loop below would report an empty name or a trailing slash as a
    // nameless folder.
    if (name.empty() || name.back() == '/')
        return "a file needs a name";
    if (name.front() == '/')
        return "names stay inside the folder: no leading \"/\"";
    size_t start = 0;
    // Walks the parts between slashes: "a/b" gives "a" then "b" and ends with start 4; "a//b"
    // meets an empty part and is refused.
    while (start <= name.size()) {
        const size_t end = std::min(name.find('/', start), name.size());
        const std::string part = name.substr(start, end - start);
        if (part == "..")
            return "names stay inside the folder: no \"..\"";
        if (part.empty())
            return "a folder in the name has no name";
        start = end + 1;
    }
    return {};
}

Outcome save(const brisk::File& file, const std::string& shown, const std::function<void(brisk::Serializer&)>& fill) {
    Outcome outcome;
    std::string failure;
    // A folder is refused before a save is tried.
    if (file.isDirectory())
        failure = "it is a folder";
    else if (file.save(fill, failure))
        outcome.done = true;
    outcome.text = outcome.done ? "Saved " + shown : "Cannot save " + shown + ": " + failure;
    return outcome;
}

Outcome open(const brisk::File& file, const std::string& shown, const std::function<std::string()>& read) {
    Outcome outcome;
    std::string failure;
    if (file.isDirectory()) {
        failure = "it is a folder";
    } else if (!file.isFile()) {
        failure = "no such file";
    } else {
        try {
            // The guard lives only for the call to read.
            const brisk::SoftReads soft;
            failure = read();
        } catch (const brisk::ReadFailure& read) {
            failure = read.message;
        }
        // Taken only when read returns an empty refusal.
        outcome.done = failure.empty();
    }
    outcome.text = outcome.done ? "Opened " + shown : "Cannot open " + shown + ": " + failure;
    return outcome;
}

void Notice::show(const Outcome& outcome, float now) {
    text = outcome.text;
    failed = !outcome.done;
    until = now + kSeconds;
}

brisk::View printed(const brisk::Font& font, const std::string& text, float alignX, float alignY,
                    const brisk::Color& ink) {
    brisk::Font::Layout layout;
    font.layout(layout, text, alignX, alignY, 1e24f, 0, 0);
    return font.print(layout, ink);
}

brisk::Point measure(const brisk::Font& font, const std::string& text) {
    brisk::Font::Layout layout;
    // Same alignment as drawBacked's layout, so the size matches what it prints.
    font.layout(layout, text, 1, -1, 1e24f, 0, 0);
    float width = 0;
    float height = 0;
    for (const brisk::Font::Layout::Line& line : layout.lines) {
        width = std::max(width, line.bounds.b.x - line.bounds.a.x);
        // Lines hang below the top edge at y 0, so -b.y is how far down a line reaches: bottoms at
        // -2 and -4 give a height of 4.
        height = std::max(height, -line.bounds.b.y);
    }
    return brisk::Point(width, height);
}

brisk::View drawBacked(brisk::View target, const brisk::Font& font, const std::string& text,
                       const brisk::Point& topLeft, float unit, float depth, const brisk::Color& ink,
                       const brisk::Color& backing) {
    brisk::Font::Layout layout;
    font.layout(layout, text, 1, -1, 1e24f, 0, 0);
    const brisk::Point size = measure(font, text);
    const float pad = 0.5f;

    brisk::View panel = target.child(depth);
    panel.set_position(brisk::Transform(topLeft, brisk::Angle(), brisk::Scale(unit)));
    brisk::Shape box{brisk::Material(backing)};
    // With pad 0.5, text 10 by 4 units gives a box from x 0 to 11 and from y -5 to 0.
    box.buildRectangle(0, -size.y - 2 * pad, size.x + 2 * pad, 0);
    panel.child(1).add(box, brisk::Transform());
    brisk::View words = font.print(layout, ink);
    // The words sit pad in from the box's left and top edges.
    panel.child(words, brisk::Transform(brisk::Point(pad, -pad)), 0, 0);
    return panel;
}

} // namespace vapor::editing
