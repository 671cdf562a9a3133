/*
 * Registers Font and its data with the reflection system, answers glyph and kerning lookups from
 * the shared data, and lays out and prints text. layout reads the string once. It gathers each
 * word's characters in a pending list and places them on the current line when a space, tab,
 * break, the end of the text or an overflow flushes them. It closes every line with a terminator
 * record, then applies justification, horizontal alignment and a vertical shift. print turns those
 * records into draw entries of a new View, draw chains layout and print, and the Layout queries
 * map points, carets, lines and text positions through the same records.
 */
#include "brisk/graphics/font.h"

#include "brisk/core/errors.h"
#include "brisk/core/profiler.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

#include <algorithm>

namespace brisk {

TypeID Font::typeID;
TypeID Font::Data::typeID;

namespace {

using registered::enter;
using registered::member;
using registered::MemberPast;
// Both members of each class below are stored with these same two flags.
constexpr uint32_t kFontSavedSynced = registered::Saved | registered::Synced;

// The immediately invoked lambda runs the registration once during static initialisation; the bool
// it yields exists only to make that happen.
const bool fontRegistered = [] {
    registered::Class<Font> font("Font", "A set of graphical characters used to draw text.", 2);
    font.addMember(MemberPast<Font, std::map<char, Figure>>::create(
                       "characters", "Fonts originally were a value-type object.", kFontSavedSynced, 1, 1))
        .addMember(member(&Font::data, "data", "The internal data of this Font", kFontSavedSynced, 2));
    enter(font);

    registered::Class<Font::Data> data("Font::Data", "The internal datamodel for a Font.", 3);
    // charactersLegacy is the key that Data::upgrade reads from an older bag.
    data.addMember(MemberPast<Font::Data, std::map<char, Figure>>::create(
                       "charactersLegacy", "A map from unicode characters to Figures used to represent them.",
                       kFontSavedSynced, 1, 1))
        .addMember(MemberPast<Font::Data, std::map<char, ShapeSet>>::create(
            "characters", "A map from unicode characters to glyphs used to represent them.", kFontSavedSynced, 2, 2));
    enter(data);
    return true;
}();

Profiler::Zone zonePrint("Font::print");

// Sign-extends the byte the same way layout reads text: byte 0x41 gives 65, while byte 0xE9, which
// is -23 as int8, gives 0xFFFFFFE9.
uint32_t codeOf(char c) {
    return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c)));
}

// A bell, a tab, a line break laid out as a glyph: each takes its place
// in a line and shows nothing.
bool isControl(int32_t code) {
    // NUL is left out because character 0 marks a line terminator, which print already skips.
    return (code >= 1 && code < 32) || code == 127;
}

// 0 for none; LF CR and CR LF are one break of two.
uint32_t breakLength(int32_t c, int32_t next) {
    // For example, "\r\n" or "\n\r" gives 2 and layout steps over both bytes, while "\n\n" gives 1
    // each and makes two breaks.
    switch (c) {
    case 10:
        return next == 13 ? 2 : 1;
    case 13:
        return next == 10 ? 2 : 1;
    case 11:
    case 12:
        return 1;
    default:
        return 0;
    }
}

} // namespace

// With no shapes, a code without its own glyph still moves the pen by 2 but draws nothing, because
// print skips glyphs without shape data.
Font::Data::Data() {
    defaultGlyph.advance = 2.0f;
}

// Only bags older than version 2 that hold the legacy key are converted. Each figure with data
// becomes a glyph from its defaults() with advance 1.625, and figures without data are dropped.
void Font::Data::upgrade(SerialData& bag) {
    if (bag.version >= 2 || !bag.has("charactersLegacy"))
        return;
    for (const auto& [c, figure] : bag.get<std::map<char, Figure>>("charactersLegacy")) {
        if (figure.data)
            glyphs[codeOf(c)] = Glyph{figure.defaults(), 1.625f};
    }
}

Font::Font() : data(new Data) {}

void Font::upgrade(SerialData&) {}

const Font::Glyph& Font::glyph(uint32_t code) const {
    const auto found = data->glyphs.find(code);
    return found == data->glyphs.end() ? data->defaultGlyph : found->second;
}

bool Font::hasGlyph(uint32_t code) const {
    return data->glyphs.contains(code);
}

// Assigning through operator[] overwrites any glyph already stored for the code.
void Font::setGlyph(uint32_t code, const Glyph& glyph) {
    data->glyphs[code] = glyph;
}

void Font::setDefaultGlyph(const Glyph& glyph) {
    data->defaultGlyph = glyph;
}

void Font::setRaster(const Ref<GlyphRaster>& raster) {
    data->raster = raster;
}

float Font::kerning(uint32_t left, uint32_t right) const {
    const auto found = data->kerning.find({left, right});
    return found == data->kerning.end() ? 0.0f : found->second;
}

void Font::setKerning(uint32_t left, uint32_t right, float adjustment) {
    data->kerning[{left, right}] = adjustment;
}

// The reference lets callers change the line height of every copy of this font through the shared
// data.
float& Font::lineHeight() const {
    return data->lineHeight;
}

void Font::layout(Layout& out, const std::string& text, float alignX, float alignY, float maxWidth, uint32_t lineMode,
                  uint32_t justify) const {
    using Char = Layout::Char;
    using Line = Layout::Line;
    // Clearing instead of replacing keeps the caller's vectors and their capacity across calls.
    out.chars.clear();
    out.lines.clear();

    const float lineHeight = data->lineHeight;
    const uint32_t length = static_cast<uint32_t>(text.size());
    float y = 0;
    float lineWidth = 0;
    float pendingWidth = 0;
    // The code read before this one, used for kerning; 0 means none, so the first character of the
    // text is never kerned. It is not reset at line starts, so kerning carries across a wrap.
    uint32_t previous = 0;
    uint32_t i = 0;
    bool newLine = true;
    // The word read but not yet placed; a wrap moves it whole.
    std::vector<Char> pending;

    for (;;) {
        if (newLine) {
            const uint32_t count = static_cast<uint32_t>(out.chars.size());
            out.lines.push_back(Line{Rectangle(Point(0, y), Point(0, y - 2)), count, count});
            y -= lineHeight;
            lineWidth = 0;
        }
        Line& line = out.lines.back();

        bool lineEnd = false;
        bool flush = false;
        uint32_t breakLen = 0;
        // At the end of the text the pending word is placed and the last line is closed.
        if (i == length) {
            previous = 0;
            lineEnd = flush = true;
        } else {
            int32_t c = static_cast<int8_t>(text[i]);
            const int32_t next = i + 1 < length ? static_cast<int8_t>(text[i + 1]) : 0;
            breakLen = breakLength(c, next);
            bool placed = true;
            // A break flushes the word and ends the line. In mode 2 it is placed as a space and
            // keeps the line open instead.
            if (breakLen != 0) {
                lineEnd = flush = true;
                if (lineMode == 2) {
                    lineEnd = false;
                    c = 32;
                } else {
                    placed = false;
                }
            }
            const uint32_t code = static_cast<uint32_t>(c);
            if (placed) {
                float advance = glyph(code).advance;
                if (previous != 0)
                    advance += kerning(previous, code);
                // halfWidth is half the advance with kerning included, so advance 2 with kerning
                // -0.5 gives 0.75; the position is set only at flush.
                pending.push_back(Char{Point(0, 0), advance * 0.5f, c, i, i + 1});
                pendingWidth += advance;
                // A space or tab is placed together with the word it ends.
                if (c == 32 || c == 9)
                    flush = true;
                // An overflowing word ends the line and stays pending for the next one. The
                // exception is an empty line, where the word is placed anyway, so a word wider
                // than maxWidth gets a line to itself and the loop keeps moving.
                if (maxWidth < pendingWidth + lineWidth) {
                    lineEnd = true;
                    if (line.end == line.first)
                        flush = true;
                }
            }
            previous = code;
        }

        // Records are placed left to right from the line's right edge, each centre being edge plus
        // halfWidth, one unit below the top. The edge then moves by the full advance: from edge 0,
        // halfWidth 1 gives centre 1 and edge 2.
        if (flush) {
            for (Char& ch : pending) {
                ch.position = Point(line.bounds.b.x + ch.halfWidth, line.bounds.b.y + 1);
                line.bounds.b.x += 2 * ch.halfWidth;
                out.chars.push_back(ch);
            }
            pending.clear();
            lineWidth += pendingWidth;
            pendingWidth = 0;
            line.end = static_cast<uint32_t>(out.chars.size());
        }

        if (lineEnd) {
            const float width = line.bounds.b.x;
            float spacing = 0;
            // The leftover space is spread over the gaps between records: width 8, maxWidth 10 and
            // 5 records give spacing 0.5, so the last record moves 2 right. A line with a single
            // record has no gap and is left as is.
            if ((justify == 2 || (justify == 1 && breakLen == 0)) && line.end > line.first + 1)
                spacing = (maxWidth - width) / static_cast<float>(line.end - line.first - 1);
            // alignX 1 gives offset 0, -1 gives -width and 0 gives -width/2; width 6 centred
            // starts at -3.
            const float offset = (alignX - 1) * 0.5f * width;
            for (uint32_t k = line.first; k < line.end; ++k)
                out.chars[k].position.x += offset + spacing * static_cast<float>(k - line.first);
            line.bounds.a.x += offset;
            line.bounds.b.x = offset + width;

            // The terminator's text range starts where the previous record ends and covers the
            // break bytes, so text positions stay continuous even across an empty line.
            const uint32_t begin = out.chars.empty() ? 0 : out.chars.back().textEnd;
            const Point right(line.bounds.b.x, (line.bounds.a.y + line.bounds.b.y) * 0.5f);
            out.chars.push_back(Char{right, 0, 0, begin, begin + breakLen});
            // Modes 1 and 2 both stop at the first closed line; mode 2 does not end lines at
            // breaks, so only a wrap or the end of the text closes it.
            if (lineMode != 0)
                break;
        }

        if (i == length)
            break;
        // Steps over both bytes of a two-byte break. After a wrap, the character that overflowed
        // is already pending, so a step of 1 is correct.
        i += breakLen != 0 ? breakLen : 1;
        newLine = lineEnd;
    }

    // Uses the last line's bottom, the lowest point of the block. Two lines with height 2.5 end at
    // -4.5: alignY -1 shifts by 0, 1 by 4.5 so the bottom sits at 0, and 0 by 2.25 so the block
    // spans 2.25 to -2.25.
    const float shift = (-1 - alignY) * 0.5f * out.lines.back().bounds.b.y;
    for (Line& line : out.lines) {
        line.bounds.a.y += shift;
        line.bounds.b.y += shift;
    }
    for (Char& ch : out.chars)
        ch.position.y += shift;
}

View Font::print(const Layout& layout, const Color& color) const {
    Profiler::Scope scope(zonePrint);
    View view;
    view.persistent(true);
    // Growing the list entry by entry copied every glyph's shape handle
    // again at each step.
    view.data->drawList.reserve(layout.chars.size());
    // Each glyph with several shapes goes into its own child one depth lower than the one before:
    // -1, then -2, and so on.
    float depth = -1.0f;
    for (const Layout::Char& ch : layout.chars) {
        // Terminators, whose character is 0, and control characters keep their place in the layout
        // but add no entry.
        if (ch.character == 0 || isControl(ch.character))
            continue;
        const uint32_t code = static_cast<uint32_t>(ch.character);
        const ShapeSet& shapes = glyph(code).shapes;
        if (!shapes.data || shapes.size() == 0)
            continue;
        const Transform where(ch.position);
        // A single-shape glyph goes through the raster when the font has one and is otherwise
        // added as a shape.
        if (shapes.size() == 1 && data->raster) {
            view.addGlyph(shapes[0], where, data->raster, code);
        } else if (shapes.size() == 1) {
            view.add(shapes[0], where);
        } else {
            view.child(shapes, where, depth, 0);
            depth -= 1.0f;
        }
    }
    // The tint is set once for the whole view rather than per glyph.
    view.tint() = color;
    return view;
}

View Font::draw(const std::string& text, float alignX, float alignY) const {
    if (!data)
        BRISK_FATAL("Attempted to use null font!");
    Layout laidOut;
    // A maxWidth of 1e24 keeps any practical line from wrapping, so only line breaks end lines;
    // there is no justification.
    layout(laidOut, text, alignX, alignY, 1e24f, 0, 0);
    return print(laidOut, Color(1, 1, 1, 1));
}

void Font::draw(View target, const std::string& text, const Transform& where, float depth, float alignX,
                float alignY) const {
    target.child(draw(text, alignX, alignY), where, depth, 0);
}

View draw(const Font& font, const std::string& text, float alignX, float alignY) {
    return font.draw(text, alignX, alignY);
}

void draw(const Font& font, View target, const std::string& text, const Transform& where, float depth, float alignX,
          float alignY) {
    font.draw(std::move(target), text, where, depth, alignX, alignY);
}

// Takes the first line, from the top, whose bottom lies below p, or the last line if p is below
// them all. Within it, returns the first record whose centre is at or right of p.x, else the
// terminator: with centres 1, 3 and 5, p.x 2.5 gives 1.
uint32_t Font::Layout::glyphAt(const Point& p) const {
    const uint32_t count = static_cast<uint32_t>(chars.size());
    if (lines.empty() || count == 0)
        return 0;
    const Line* line = &lines.back();
    for (const Line& candidate : lines) {
        if (candidate.bounds.b.y < p.y) {
            line = &candidate;
            break;
        }
    }
    // Returns count when the line's indices do not fit the records.
    if (line->first > line->end || line->end > count)
        return count;
    for (uint32_t k = line->first; k < line->end; ++k) {
        if (chars[k].position.x >= p.x)
            return k;
    }
    return line->end;
}

uint32_t Font::Layout::lineOf(uint32_t i) const {
    for (uint32_t l = 0; l < lines.size(); ++l) {
        // An index equal to a line's end, its terminator, belongs to that line; an index past
        // every line gives lines.size().
        if (lines[l].end >= i)
            return l;
    }
    return static_cast<uint32_t>(lines.size());
}

Point Font::Layout::caret(uint32_t i) const {
    const uint32_t count = static_cast<uint32_t>(chars.size());
    if (lines.empty() || count == 0)
        return Point(0, 0);
    // Indices past the records are clamped to count, and the line index to the last line.
    i = std::min(i, count);
    const Line& line = lines[std::min(lineOf(i), static_cast<uint32_t>(lines.size() - 1))];
    if (line.first > line.end || line.end >= count)
        return Point(0, 0);
    // Past the line's end, or at the very end, the caret stands at the line's right edge at the y
    // of the record before.
    if (i > line.end || i == count)
        return Point(line.bounds.b.x, chars[i - 1].position.y);
    const float y = chars[i].position.y;
    if (i < line.first)
        return Point(line.bounds.a.x, y);
    // This is the left side of the record: centre 3 with halfWidth 1 gives 2. At a terminator,
    // whose halfWidth is 0, it is the line's right end.
    return Point(chars[i].position.x - chars[i].halfWidth, y);
}

uint32_t Font::Layout::textIndex(uint32_t i) const {
    if (chars.empty())
        return 0;
    // Any index past the records maps to the end of the text as the layout saw it.
    if (i >= chars.size())
        return chars.back().textEnd;
    return chars[i].textBegin;
}

uint32_t Font::Layout::glyphOfText(uint32_t position) const {
    // A linear scan; a position inside a two-byte break, such as 6 in a terminator covering 5 to
    // 7, maps to that terminator.
    for (uint32_t k = 0; k < chars.size(); ++k) {
        if (chars[k].textEnd > position)
            return k;
    }
    return static_cast<uint32_t>(chars.size());
}

} // namespace brisk
