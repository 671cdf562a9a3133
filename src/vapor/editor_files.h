#pragma once
// What the Fennel and timeline editors share about their files and their
// words on screen: a name typed at a prompt stays inside the editor's
// folder; a save or an open that fails is reported, never fatal, and leaves
// the editor's work as it was; the outcome stays on screen for a few
// seconds; and text is drawn on a backing of its own so that it reads over
// anything. Main thread only.

#include "brisk/graphics/color.h"
#include "brisk/graphics/font.h"
#include "brisk/graphics/view.h"

#include <functional>
#include <string>

namespace brisk {
class File;
class Serializer;
} // namespace brisk

namespace vapor::editing {

// Empty when the name may be used inside the editor's folder; otherwise
// why not: an empty name, an absolute one, one that climbs with "..".
// Subfolders are allowed; a missing one fails when the file is written.
std::string nameRefusal(const std::string& name);

struct Outcome {
    bool done = false;
    // "Saved vapor/bass.fen", "Cannot open vapor/x.fen: ...".
    std::string text;
};

// Writes the file whole through a temporary one; the old file stays when
// any step fails. `shown` names the file in the outcome.
Outcome save(const brisk::File& file, const std::string& shown, const std::function<void(brisk::Serializer&)>& fill);

// `read` reads softly: a malformed file ends it with a read failure, or it
// returns why it refuses what it read; empty when the file was taken.
Outcome open(const brisk::File& file, const std::string& shown, const std::function<std::string()>& read);

// A line shown for a few seconds after a save or an open.
class Notice {
public:
    static constexpr float kSeconds = 4;

    void show(const Outcome& outcome, float now);
    bool shown(float now) const { return !text.empty() && now < until; }

    std::string text;
    bool failed = false;
    float until = 0;
};

// Text hung from `topLeft` on an opaque box a little larger than it, so it
// reads over whatever lies behind. `unit` is the size of one font unit in
// the target's space (the em box is 2 units tall). Returns the view that
// holds both.
brisk::View drawBacked(brisk::View target, const brisk::Font& font, const std::string& text,
                       const brisk::Point& topLeft, float unit, float depth, const brisk::Color& ink,
                       const brisk::Color& backing);

// The text laid out from its alignment point and printed in the colour.
brisk::View printed(const brisk::Font& font, const std::string& text, float alignX, float alignY,
                    const brisk::Color& ink);

// The size of the text in font units: its widest line and its height.
brisk::Point measure(const brisk::Font& font, const std::string& text);

} // namespace vapor::editing
