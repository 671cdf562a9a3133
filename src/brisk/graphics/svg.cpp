// The SVG codec. libxml2 reads the XML, recovering what it can of broken
// text; this file reads the drawing out of the tree. Every outline becomes
// a start point and three points per cubic segment (straight segments keep
// their control points on their ends), in the document's pixels with y
// down, and is flattened into shape pieces at the end.

#include "brisk/graphics/svg.h"

#include "brisk/core/errors.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string_view>
#include <vector>

namespace brisk {

namespace {

// Turns SVG text into a set of filled and stroked shapes. decode hands the text to libxml2, and
// Parser::read then walks the tree three times: it gathers every gradient by id, visits the
// elements while carrying each ancestor's style and transform down, and finally maps the view box
// onto the picture's size. Each drawable element leaves a Drawn record whose paths hold, in
// doubles, a start point and three points per cubic, already passed through its transform. decode
// flattens each record into up to one fill Shape and one stroke Shape, with one piece per path. It
// drops any outline that no longer fits a float, then either keeps pixels or scales the picture to
// span -1 to 1 across.
constexpr double kPi = 3.14159265358979323846;
// The control-point distance of a quarter circle drawn as one cubic.
constexpr double kKappa = 0.5522847493;
// Gradient references followed for stops before giving up (cycles).
constexpr int kMaxGradientLinks = 32;

// Beyond the float range a value becomes infinite rather than undefined.
float narrow(double v) {
    // Values above this bound, or below its negative, become infinities of that sign; anything
    // between is cast, so NaN stays NaN.
    constexpr double kMax = 3.4028234663852886e38;
    if (v > kMax)
        return HUGE_VALF;
    if (v < -kMax)
        return -HUGE_VALF;
    return static_cast<float>(v);
}

// True when v survives narrow as a finite float; NaN and out-of-range values fail. commit uses it
// to reject whole outlines.
bool fitsFloat(double v) {
    return std::isfinite(narrow(v));
}

// An affine map: x' = a x + c y + e, y' = b x + d y + f.
struct Matrix {
    // Starts as the identity; transformOf fills the six fields in the order matrix(...) lists
    // them.
    double a = 1, b = 0, c = 0, d = 1, e = 0, f = 0;

    // Maps through m first, then through this.
    Matrix operator*(const Matrix& m) const {
        // Example: for this = translate(10, 0) and m = scale(2, 2), the point (1, 1) goes to (2,
        // 2) under m and then to (12, 2), which is what the product maps it to directly.
        return {a * m.a + c * m.b, b * m.a + d * m.b,     a * m.c + c * m.d,
                b * m.c + d * m.d, a * m.e + c * m.f + e, b * m.e + d * m.f + f};
    }
    static Matrix translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
    static Matrix scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
    // Turns +x toward +y: rotate(90) maps (1, 0) to (0, 1), which is downward in the document's
    // y-down space.
    static Matrix rotate(double degrees) {
        const double r = degrees * kPi / 180;
        return {std::cos(r), std::sin(r), -std::sin(r), std::cos(r), 0, 0};
    }
    // The mean length of the rows (a, c) and (b, d), used to scale stroke widths: identity and
    // rotations give 1, scale(2, 4) gives 3.
    float averageScale() const {
        const double sx = std::sqrt(a * a + c * c);
        const double sy = std::sqrt(b * b + d * d);
        return narrow((sx + sy) * 0.5);
    }
};

// Coordinates stay in double through transforms and the view-box fit; only shapeOf narrows them to
// floats.
struct Vertex {
    double x = 0, y = 0;
};

// None means nothing is drawn for that paint; a gradient is drawn flat, in the colour of its first
// stop (see paintOf).
enum class PaintType { None, Flat, Gradient };

struct Paint {
    PaintType type = PaintType::None;
    // Red in the low byte, alpha in the high one.
    uint32_t color = 0;
};

// One outline: points[0] is the start, then each cubic adds its two control points and its end, so
// n segments take 3n + 1 points.
struct Path {
    std::vector<Vertex> points;
    // Set for polygon, rect, circle, ellipse and every Z; commit has then already appended the
    // line back to the start.
    bool closed = false;
};

// Everything one element contributes: its two paints, its stroke width in picture pixels, and its
// outlines. decode turns it into at most two shapes.
struct Drawn {
    Paint fill;
    Paint stroke;
    // Multiplied by the element's transform scale in readShape and by the view-box scale in
    // fitViewBox; decode only tests it against zero.
    float strokeWidth = 0;
    std::vector<Path> paths;
};

// What an element inherits from its ancestors.
struct Style {
    // Composed from the root down: an element's own transform applies first, then each ancestor's
    // in turn.
    Matrix transform;
    // 0 none, 1 a colour, 2 a gradient.
    int fillKind = 1;
    int strokeKind = 0;
    // 0 is black in the red-low layout, and fillKind starts at 1, so an element with no fill
    // setting fills opaque black while strokes stay off.
    uint32_t fillColor = 0;
    uint32_t strokeColor = 0;
    // The ids from url(#id); each is consulted only while the matching kind is 2.
    std::string fillGradient;
    std::string strokeGradient;
    // A child's opacity replaces the inherited one rather than multiplying with it; readShape
    // multiplies it into both fill and stroke alpha.
    float opacity = 1;
    float fillOpacity = 1;
    float strokeOpacity = 1;
    // In the element's user units until readShape scales it; extent() resolves its percentages
    // against the view diagonal.
    float strokeWidth = 1;
};

// Offset and opacity are both read through opacityOf, so each ends in 0 to 1 and may be given as a
// percentage.
struct Stop {
    float offset = 0;
    uint32_t color = 0;
    float opacity = 1;
};

struct Gradient {
    std::vector<Stop> stops;
    // The id from href, without its '#', whose stops are used when this gradient has none.
    std::string link;
};

// One entry of the colour-name table; the names are lower case and are matched after colorOf
// lowers its input.
struct NamedColor {
    const char* name;
    uint8_t r, g, b;
};

// Searched in order for an exact name; a name not found here makes colorOf return grey.
const NamedColor kNamedColors[] = {
    {"aliceblue", 240, 248, 255},
    {"antiquewhite", 250, 235, 215},
    {"aqua", 0, 255, 255},
    {"aquamarine", 127, 255, 212},
    {"azure", 240, 255, 255},
    {"beige", 245, 245, 220},
    {"bisque", 255, 228, 196},
    {"black", 0, 0, 0},
    {"blanchedalmond", 255, 235, 205},
    {"blue", 0, 0, 255},
    {"blueviolet", 138, 43, 226},
    {"brown", 165, 42, 42},
    {"burlywood", 222, 184, 135},
    {"cadetblue", 95, 158, 160},
    {"chartreuse", 127, 255, 0},
    {"chocolate", 210, 105, 30},
    {"coral", 255, 127, 80},
    {"cornflowerblue", 100, 149, 237},
    {"cornsilk", 255, 248, 220},
    {"crimson", 220, 20, 60},
    {"cyan", 0, 255, 255},
    {"darkblue", 0, 0, 139},
    {"darkcyan", 0, 139, 139},
    {"darkgoldenrod", 184, 134, 11},
    {"darkgray", 169, 169, 169},
    {"darkgreen", 0, 100, 0},
    {"darkgrey", 169, 169, 169},
    {"darkkhaki", 189, 183, 107},
    {"darkmagenta", 139, 0, 139},
    {"darkolivegreen", 85, 107, 47},
    {"darkorange", 255, 140, 0},
    {"darkorchid", 153, 50, 204},
    {"darkred", 139, 0, 0},
    {"darksalmon", 233, 150, 122},
    {"darkseagreen", 143, 188, 143},
    {"darkslateblue", 72, 61, 139},
    {"darkslategray", 47, 79, 79},
    {"darkslategrey", 47, 79, 79},
    {"darkturquoise", 0, 206, 209},
    {"darkviolet", 148, 0, 211},
    {"deeppink", 255, 20, 147},
    {"deepskyblue", 0, 191, 255},
    {"dimgray", 105, 105, 105},
    {"dimgrey", 105, 105, 105},
    {"dodgerblue", 30, 144, 255},
    {"firebrick", 178, 34, 34},
    {"floralwhite", 255, 250, 240},
    {"forestgreen", 34, 139, 34},
    {"fuchsia", 255, 0, 255},
    {"gainsboro", 220, 220, 220},
    {"ghostwhite", 248, 248, 255},
    {"gold", 255, 215, 0},
    {"goldenrod", 218, 165, 32},
    {"gray", 128, 128, 128},
    {"grey", 128, 128, 128},
    {"green", 0, 128, 0},
    {"greenyellow", 173, 255, 47},
    {"honeydew", 240, 255, 240},
    {"hotpink", 255, 105, 180},
    {"indianred", 205, 92, 92},
    {"indigo", 75, 0, 130},
    {"ivory", 255, 255, 240},
    {"khaki", 240, 230, 140},
    {"lavender", 230, 230, 250},
    {"lavenderblush", 255, 240, 245},
    {"lawngreen", 124, 252, 0},
    {"lemonchiffon", 255, 250, 205},
    {"lightblue", 173, 216, 230},
    {"lightcoral", 240, 128, 128},
    {"lightcyan", 224, 255, 255},
    {"lightgoldenrodyellow", 250, 250, 210},
    {"lightgray", 211, 211, 211},
    {"lightgreen", 144, 238, 144},
    {"lightgrey", 211, 211, 211},
    {"lightpink", 255, 182, 193},
    {"lightsalmon", 255, 160, 122},
    {"lightseagreen", 32, 178, 170},
    {"lightskyblue", 135, 206, 250},
    {"lightslategray", 119, 136, 153},
    {"lightslategrey", 119, 136, 153},
    {"lightsteelblue", 176, 196, 222},
    {"lightyellow", 255, 255, 224},
    {"lime", 0, 255, 0},
    {"limegreen", 50, 205, 50},
    {"linen", 250, 240, 230},
    {"magenta", 255, 0, 255},
    {"maroon", 128, 0, 0},
    {"mediumaquamarine", 102, 205, 170},
    {"mediumblue", 0, 0, 205},
    {"mediumorchid", 186, 85, 211},
    {"mediumpurple", 147, 112, 219},
    {"mediumseagreen", 60, 179, 113},
    {"mediumslateblue", 123, 104, 238},
    {"mediumspringgreen", 0, 250, 154},
    {"mediumturquoise", 72, 209, 204},
    {"mediumvioletred", 199, 21, 133},
    {"midnightblue", 25, 25, 112},
    {"mintcream", 245, 255, 250},
    {"mistyrose", 255, 228, 225},
    {"moccasin", 255, 228, 181},
    {"navajowhite", 255, 222, 173},
    {"navy", 0, 0, 128},
    {"oldlace", 253, 245, 230},
    {"olive", 128, 128, 0},
    {"olivedrab", 107, 142, 35},
    {"orange", 255, 165, 0},
    {"orangered", 255, 69, 0},
    {"orchid", 218, 112, 214},
    {"palegoldenrod", 238, 232, 170},
    {"palegreen", 152, 251, 152},
    {"paleturquoise", 175, 238, 238},
    {"palevioletred", 219, 112, 147},
    {"papayawhip", 255, 239, 213},
    {"peachpuff", 255, 218, 185},
    {"peru", 205, 133, 63},
    {"pink", 255, 192, 203},
    {"plum", 221, 160, 221},
    {"powderblue", 176, 224, 230},
    {"purple", 128, 0, 128},
    {"red", 255, 0, 0},
    {"rosybrown", 188, 143, 143},
    {"royalblue", 65, 105, 225},
    {"saddlebrown", 139, 69, 19},
    {"salmon", 250, 128, 114},
    {"sandybrown", 244, 164, 96},
    {"seagreen", 46, 139, 87},
    {"seashell", 255, 245, 238},
    {"sienna", 160, 82, 45},
    {"silver", 192, 192, 192},
    {"skyblue", 135, 206, 235},
    {"slateblue", 106, 90, 205},
    {"slategray", 112, 128, 144},
    {"slategrey", 112, 128, 144},
    {"snow", 255, 250, 250},
    {"springgreen", 0, 255, 127},
    {"steelblue", 70, 130, 180},
    {"tan", 210, 180, 140},
    {"teal", 0, 128, 128},
    {"thistle", 216, 191, 216},
    {"tomato", 255, 99, 71},
    {"turquoise", 64, 224, 208},
    {"violet", 238, 130, 238},
    {"wheat", 245, 222, 179},
    {"white", 255, 255, 255},
    {"whitesmoke", 245, 245, 245},
    {"yellow", 255, 255, 0},
    {"yellowgreen", 154, 205, 50},
};

uint32_t rgb(uint32_t r, uint32_t g, uint32_t b) {
    // Red goes in the low byte: rgb(0x12, 0x34, 0x56) is 0x563412, which leaves the high byte free
    // for alpha. Every caller passes values of 0 to 255.
    return r | g << 8 | b << 16;
}

bool isSpace(char c) {
    // ASCII space, tab, newline, carriage return and form feed only; no locale is consulted.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// ASCII lower-casing by adding 32 to A to Z; every other byte, non-ASCII included, is copied
// unchanged.
std::string lowerCase(std::string_view s) {
    std::string text(s);
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + 32);
    }
    return text;
}

// Reads numbers, flags and command letters from attribute text.
class Scanner {
public:
    // Holds a view, not a copy, so the text must outlive the scanner. Whitespace and commas
    // separate tokens and are skipped before each one except a unit.
    explicit Scanner(std::string_view text) : text_(text) {}

    // Skips separators first, so trailing spaces and commas count as the end.
    bool atEnd() {
        skipSeparators();
        return pos_ >= text_.size();
    }
    char peek() {
        skipSeparators();
        return pos_ < text_.size() ? text_[pos_] : '\0';
    }
    // Steps over one character unchecked; callers use it only right after peek returned that
    // character.
    void skip() { ++pos_; }

    // A decimal number: sign, digits with an optional point, exponent.
    // Too large a number reads as infinite.
    bool number(double& value) {
        // The token's extent is scanned here and only those characters are handed to strtod, so
        // strtod never reads past them. On failure pos_ is left at the token's start, past any
        // separators.
        skipSeparators();
        const size_t start = pos_;
        size_t at = pos_;
        if (at < text_.size() && (text_[at] == '+' || text_[at] == '-'))
            ++at;
        // Digits on either side of the point count together, so "5", "5." and ".5" are numbers,
        // while a lone "." or sign is not.
        size_t digits = 0;
        while (at < text_.size() && isDigit(text_[at])) {
            ++at;
            ++digits;
        }
        if (at < text_.size() && text_[at] == '.') {
            ++at;
            while (at < text_.size() && isDigit(text_[at])) {
                ++at;
                ++digits;
            }
        }
        if (digits == 0)
            return false;
        // An exponent is taken only when digits follow it: in "2e" or "2em" the number is 2 and
        // the letters stay behind for unit().
        if (at < text_.size() && (text_[at] == 'e' || text_[at] == 'E')) {
            size_t exponent = at + 1;
            if (exponent < text_.size() && (text_[exponent] == '+' || text_[exponent] == '-'))
                ++exponent;
            if (exponent < text_.size() && isDigit(text_[exponent])) {
                while (exponent < text_.size() && isDigit(text_[exponent]))
                    ++exponent;
                at = exponent;
            }
        }
        // The program never sets a locale, so strtod reads '.' as the point.
        const std::string token(text_.substr(start, at - start));
        value = std::strtod(token.c_str(), nullptr);
        pos_ = at;
        return true;
    }

    // An arc flag: a single 0 or 1, which need not be followed by a
    // separator.
    bool flag(bool& value) {
        // Reads exactly one character, so the packed arc form "110" reads as flags 1 and 1 and
        // leaves "0" for the next number.
        skipSeparators();
        if (pos_ >= text_.size() || (text_[pos_] != '0' && text_[pos_] != '1'))
            return false;
        value = text_[pos_++] == '1';
        return true;
    }

    // The letters right after the number just read.
    std::string_view unit() {
        // Skips no separators, so "5 px" has no unit; letters and '%' are taken, so "50%" yields
        // "%".
        const size_t start = pos_;
        while (pos_ < text_.size() && (isLetter(text_[pos_]) || text_[pos_] == '%'))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

    // Letters and hyphens, enough for names such as skewX; yields an empty view when no letter
    // starts here.
    std::string_view word() {
        skipSeparators();
        const size_t start = pos_;
        while (pos_ < text_.size() && (isLetter(text_[pos_]) || text_[pos_] == '-'))
            ++pos_;
        return text_.substr(start, pos_ - start);
    }

private:
    void skipSeparators() {
        while (pos_ < text_.size() && (isSpace(text_[pos_]) || text_[pos_] == ','))
            ++pos_;
    }

    std::string_view text_;
    size_t pos_ = 0;
};

float clamp01(double v) {
    // !(v > 0) also catches NaN, so NaN, zero and negatives all give 0; 1 and above give 1.
    if (!(v > 0))
        return 0;
    return v < 1 ? static_cast<float>(v) : 1.0f;
}

// Truncated, as the stored colours always were.
uint32_t alphaByte(float opacity) {
    // Example: 0.5 gives 127.5, truncated to 127, then shifted into the top byte.
    return static_cast<uint32_t>(clamp01(opacity) * 255.0f) << 24;
}

float opacityOf(std::string_view text) {
    // "0.4" and "40%" both give 0.4; unreadable text gives 0, and the result is clamped to 0..1.
    // Stop offsets are read this way too.
    Scanner in(text);
    double value = 0;
    if (!in.number(value))
        return 0;
    if (in.unit() == "%")
        value /= 100;
    return clamp01(value);
}

// A character that is not hex reads as 0 rather than failing.
uint32_t hexDigit(char c) {
    if (isDigit(c))
        return static_cast<uint32_t>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<uint32_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<uint32_t>(c - 'A' + 10);
    return 0;
}

uint32_t channel(double value, bool percent) {
    // A percentage scales to 255 first: 50% becomes 127.5, truncated to 127. Results are clamped
    // to 0..255, and NaN gives 0.
    if (percent)
        value = value * 255 / 100;
    if (!(value > 0))
        return 0;
    return value < 255 ? static_cast<uint32_t>(value) : 255;
}

// Red in the low byte; a name it does not know is grey.
uint32_t colorOf(std::string_view text) {
    text = trim(text);
    // "#abc" widens each digit by 17, so a (10) gives 170; with six or more digits the first six
    // are used, and any other length gives black.
    if (!text.empty() && text[0] == '#') {
        const std::string_view hex = text.substr(1);
        if (hex.size() == 3) {
            const uint32_t r = hexDigit(hex[0]), g = hexDigit(hex[1]), b = hexDigit(hex[2]);
            return rgb(r * 17, g * 17, b * 17);
        }
        if (hex.size() >= 6) {
            return rgb(hexDigit(hex[0]) * 16 + hexDigit(hex[1]), hexDigit(hex[2]) * 16 + hexDigit(hex[3]),
                       hexDigit(hex[4]) * 16 + hexDigit(hex[5]));
        }
        return 0;
    }
    // Names match lower-cased, so "Red" works. "RGB(" is detected on the lowered copy but scanned
    // from the trimmed text, which has the same length; missing components stay 0.
    const std::string name = lowerCase(text);
    if (name.starts_with("rgb(")) {
        Scanner in(std::string_view(text).substr(4));
        uint32_t parts[3] = {0, 0, 0};
        for (uint32_t& part : parts) {
            double value = 0;
            if (!in.number(value))
                break;
            part = channel(value, in.unit() == "%");
        }
        return rgb(parts[0], parts[1], parts[2]);
    }
    for (const NamedColor& named : kNamedColors) {
        if (name == named.name)
            return rgb(named.r, named.g, named.b);
    }
    return rgb(128, 128, 128);
}

// "url(#id)" gives the id.
bool urlOf(std::string_view text, std::string& id) {
    // The id runs to the first ')', or to the end, is trimmed and loses one leading '#', and may
    // come out empty. Text not starting with url( leaves id unchanged.
    text = trim(text);
    if (!text.starts_with("url("))
        return false;
    text.remove_prefix(4);
    const size_t close = text.find(')');
    text = trim(text.substr(0, close));
    if (!text.empty() && text[0] == '#')
        text.remove_prefix(1);
    id = std::string(text);
    return true;
}

// A transform list: "A B" maps through B first.
Matrix transformOf(std::string_view text) {
    // Each function is multiplied on the right, so in "translate(10) scale(2)" a point is scaled
    // first and then moved. Parsing stops at the first malformed or unknown function, keeping what
    // was built so far.
    Matrix result;
    Scanner in(text);
    while (!in.atEnd()) {
        const std::string_view name = in.word();
        if (name.empty() || in.peek() != '(')
            break;
        in.skip();
        double v[6] = {0, 0, 0, 0, 0, 0};
        int count = 0;
        // Reads up to six numbers; a seventh makes the ')' check below fail, which ends parsing.
        while (count < 6 && in.number(v[count]))
            ++count;
        if (in.peek() != ')')
            break;
        in.skip();

        Matrix step;
        // An argument count the function does not accept is treated like an unknown name and ends
        // parsing.
        if (name == "matrix" && count == 6) {
            step = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && count >= 1) {
            step = Matrix::translate(v[0], count > 1 ? v[1] : 0);
        } else if (name == "scale" && count >= 1) {
            step = Matrix::scale(v[0], count > 1 ? v[1] : v[0]);
        } else if (name == "rotate" && count >= 1) {
            step = Matrix::rotate(v[0]);
            // rotate(a, cx, cy) turns about (cx, cy): it moves that point to the origin, rotates,
            // then moves it back.
            if (count >= 3)
                step = Matrix::translate(v[1], v[2]) * step * Matrix::translate(-v[1], -v[2]);
        } else if (name == "skewX" && count >= 1) {
            // skewX sets c, so x' = x + tan(angle) * y; skewY sets b in the same way for y.
            step.c = std::tan(v[0] * kPi / 180);
        } else if (name == "skewY" && count >= 1) {
            step.b = std::tan(v[0] * kPi / 180);
        } else {
            break;
        }
        result = result * step;
    }
    return result;
}

std::string_view localName(const xmlNode* node) {
    // A null name reads as empty, and an empty name matches no element.
    return node->name ? reinterpret_cast<const char*>(node->name) : "";
}

// The attributes of an element by local name, namespaces ignored.
std::vector<std::pair<std::string, std::string>> attributesOf(const xmlNode* node) {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (const xmlAttr* attribute = node->properties; attribute; attribute = attribute->next) {
        // With inLine set to 1, entity references in the value come back substituted.
        xmlChar* value = xmlNodeListGetString(node->doc, attribute->children, 1);
        attributes.emplace_back(reinterpret_cast<const char*>(attribute->name),
                                value ? reinterpret_cast<const char*>(value) : "");
        xmlFree(value);
    }
    return attributes;
}

// "name: value; ..." declarations.
template <class Apply> void eachDeclaration(std::string_view style, Apply&& apply) {
    // Splits at every ';' without regard to quotes. A piece with no colon is skipped; only the
    // first colon splits, so a value may hold more colons.
    while (!style.empty()) {
        const size_t end = style.find(';');
        const std::string_view declaration = style.substr(0, end);
        const size_t colon = declaration.find(':');
        if (colon != std::string_view::npos)
            apply(trim(declaration.substr(0, colon)), trim(declaration.substr(colon + 1)));
        if (end == std::string_view::npos)
            break;
        style.remove_prefix(end + 1);
    }
}

bool elementIs(const xmlNode* node, std::string_view name) {
    return node->type == XML_ELEMENT_NODE && localName(node) == name;
}

// Holds the state of one read: the gradients by id, the outline of the element being read, and the
// view box from the first svg element. After one call to read, width, height, drawn and dropped
// hold the results.
class Parser {
public:
    // dpi turns the absolute units in, cm, mm, pt and pc into pixels.
    explicit Parser(float dpi) : dpi_(dpi) {}

    // Gradients are gathered first, so a fill may refer to one defined anywhere, even later in the
    // document. The fit comes last because it needs every outline.
    void read(xmlNode* root) {
        collectGradients(root);
        visit(root, Style());
        fitViewBox();
    }

    // Picture size in pixels: 0 unless the first svg element sets it, and filled by fitViewBox
    // from the view box or the drawing's extent.
    float width = 0;
    float height = 0;
    std::vector<Drawn> drawn;
    // Outlines left out for coordinates no float holds.
    int32_t dropped = 0;

private:
    // Lengths in pixels; a percentage is of the extent, from orig.
    float length(std::string_view text, float orig, float extent) const {
        // Unknown or absent units, px included, take the number as pixels. At 96 dpi "1in" and
        // "72pt" are 96, and "2em" is 24 with the fixed 12-pixel font. "50%" of extent 200 from
        // orig 10 is 110; unreadable text gives 0.
        Scanner in(text);
        double value = 0;
        if (!in.number(value))
            return 0;
        const std::string_view unit = in.unit();
        double px = value;
        if (unit == "pt")
            px = value / 72 * dpi_;
        else if (unit == "pc")
            px = value / 6 * dpi_;
        else if (unit == "mm")
            px = value / 25.4 * dpi_;
        else if (unit == "cm")
            px = value / 2.54 * dpi_;
        else if (unit == "in")
            px = value * dpi_;
        else if (unit == "em")
            px = value * kFontSize;
        else if (unit == "ex")
            px = value * kFontSize * 0.52;
        else if (unit == "%")
            px = orig + value / 100 * extent;
        return narrow(px);
    }

    // Percentages resolve against the view box once one is read, else against the picture size.
    // With neither set the extent is 0 and every percentage gives just its origin.
    float viewWidth() const { return viewWidth_ > 0 ? viewWidth_ : width; }
    float viewHeight() const { return viewHeight_ > 0 ? viewHeight_ : height; }
    // x percentages start at the view box's min-x: "50%" is 100 in a 0 0 200 100 box and 200 in a
    // 100 0 200 100 box.
    float x(std::string_view text) const { return length(text, viewMinX_, viewWidth()); }
    float y(std::string_view text) const { return length(text, viewMinY_, viewHeight()); }
    // For radii and stroke widths, percentages resolve against the diagonal divided by the square
    // root of 2: in a 300 by 400 view, 100% is about 353.6.
    float extent(std::string_view text) const {
        const float w = viewWidth(), h = viewHeight();
        return length(text, 0, std::sqrt(w * w + h * h) / std::sqrt(2.0f));
    }

    void collectGradients(const xmlNode* node) {
        // Descends through every element except gradients themselves, so gradients inside defs or
        // groups are found as well.
        for (; node; node = node->next) {
            if (elementIs(node, "linearGradient") || elementIs(node, "radialGradient"))
                readGradient(node);
            else if (node->type == XML_ELEMENT_NODE)
                collectGradients(node->children);
        }
    }

    void readGradient(const xmlNode* node) {
        // Only id and href are read from the gradient itself, since only its first stop's colour
        // is ever used. A gradient with no id is not kept, and for a repeated id emplace keeps the
        // first.
        Gradient gradient;
        std::string id;
        for (const auto& [name, value] : attributesOf(node)) {
            if (name == "id")
                id = value;
            else if (name == "href")
                gradient.link = std::string(trim(value).substr(trim(value).starts_with("#") ? 1 : 0));
        }
        for (const xmlNode* child = node->children; child; child = child->next) {
            if (!elementIs(child, "stop"))
                continue;
            Stop stop;
            // Stop properties come from plain attributes and from the style attribute alike,
            // applied in attribute order, so a later one wins.
            auto apply = [&stop](std::string_view name, std::string_view value) {
                if (name == "offset")
                    stop.offset = opacityOf(value);
                else if (name == "stop-color")
                    stop.color = colorOf(value);
                else if (name == "stop-opacity")
                    stop.opacity = opacityOf(value);
            };
            for (const auto& [name, value] : attributesOf(child)) {
                if (name == "style")
                    eachDeclaration(value, apply);
                else
                    apply(name, value);
            }
            // Every stop element is kept in document order, even one with no properties (offset 0,
            // black, opacity 1).
            gradient.stops.push_back(stop);
        }
        if (!id.empty())
            gradients_.emplace(id, std::move(gradient));
    }

    // The stop of least offset, the first of equals, of the gradient or of
    // the gradients it refers to for its stops.
    const Stop* firstStop(const std::string& id) const {
        // Follows href links until some gradient has stops. A missing id, an empty link or
        // kMaxGradientLinks hops end in null, so a cycle a, b, a gives up after 32 lookups.
        std::string current = id;
        for (int link = 0; link < kMaxGradientLinks; ++link) {
            const auto found = gradients_.find(current);
            if (found == gradients_.end())
                return nullptr;
            const std::vector<Stop>& stops = found->second.stops;
            // min_element keeps the first of equal offsets: for offsets 0.5, 0, 0 the second stop
            // wins. The pointer refers into gradients_, which does not change after
            // collectGradients.
            if (!stops.empty()) {
                return &*std::min_element(stops.begin(), stops.end(),
                                          [](const Stop& a, const Stop& b) { return a.offset < b.offset; });
            }
            current = found->second.link;
        }
        return nullptr;
    }

    Paint paintOf(int kind, uint32_t color, const std::string& gradient, float opacity) const {
        Paint paint;
        // Kind 1 ORs the colour with the alpha byte. Kind 2 uses the first stop's colour, with its
        // opacity times this one; a gradient that cannot be resolved leaves the paint None, so
        // nothing is drawn.
        if (kind == 1) {
            paint.type = PaintType::Flat;
            paint.color = color | alphaByte(opacity);
        } else if (kind == 2) {
            if (const Stop* stop = firstStop(gradient)) {
                paint.type = PaintType::Gradient;
                paint.color = stop->color | alphaByte(stop->opacity * opacity);
            }
        }
        return paint;
    }

    void paintAttribute(std::string_view value, int& kind, uint32_t& color, std::string& gradient) {
        value = trim(value);
        // "none" turns the paint off, and url(...) selects a gradient while keeping the stored
        // colour. Anything else is parsed as a colour and leaves the gradient id unchanged.
        if (value == "none") {
            kind = 0;
        } else if (urlOf(value, gradient)) {
            kind = 2;
        } else {
            kind = 1;
            color = colorOf(value);
        }
    }

    // Names it does not know, such as d or width, are ignored. The element's transform is composed
    // on the right, so it acts before the inherited one.
    void attribute(Style& style, std::string_view name, std::string_view value) {
        if (name == "style") {
            // A declaration named "style" is no property; reading it as one
            // would recurse once per repetition.
            eachDeclaration(value, [this, &style](std::string_view n, std::string_view v) {
                if (n != "style")
                    attribute(style, n, v);
            });
        } else if (name == "fill")
            paintAttribute(value, style.fillKind, style.fillColor, style.fillGradient);
        else if (name == "stroke")
            paintAttribute(value, style.strokeKind, style.strokeColor, style.strokeGradient);
        else if (name == "opacity")
            style.opacity = opacityOf(value);
        else if (name == "fill-opacity")
            style.fillOpacity = opacityOf(value);
        else if (name == "stroke-opacity")
            style.strokeOpacity = opacityOf(value);
        else if (name == "stroke-width")
            style.strokeWidth = extent(value);
        else if (name == "transform")
            style.transform = style.transform * transformOf(value);
    }

    // width and height take no percentages, since their extent is 0 ("100%" gives 0). A viewBox
    // without four readable numbers is ignored.
    void readSize(const std::vector<std::pair<std::string, std::string>>& attributes) {
        for (const auto& [name, value] : attributes) {
            if (name == "width") {
                width = length(value, 0, 0);
            } else if (name == "height") {
                height = length(value, 0, 0);
            } else if (name == "viewBox") {
                Scanner in(value);
                double box[4];
                if (in.number(box[0]) && in.number(box[1]) && in.number(box[2]) && in.number(box[3])) {
                    viewMinX_ = narrow(box[0]);
                    viewMinY_ = narrow(box[1]);
                    viewWidth_ = narrow(box[2]);
                    viewHeight_ = narrow(box[3]);
                }
            } else if (name == "preserveAspectRatio") {
                // A plain substring search: "xMinYMax slice" gives alignX 0, alignY 2 and slice,
                // and an axis that is named in neither form stays centred.
                if (value.find("none") != std::string::npos) {
                    fit_ = Fit::None;
                } else {
                    alignX_ = value.find("xMin") != std::string::npos   ? 0
                              : value.find("xMax") != std::string::npos ? 2
                                                                        : 1;
                    alignY_ = value.find("YMin") != std::string::npos   ? 0
                              : value.find("YMax") != std::string::npos ? 2
                                                                        : 1;
                    fit_ = value.find("slice") != std::string::npos ? Fit::Slice : Fit::Meet;
                }
            }
        }
    }

    // Non-drawing elements are skipped together with their whole subtree, text included. Each
    // element works on a copy of the inherited style, so siblings never see each other's settings.
    void visit(const xmlNode* node, const Style& inherited) {
        for (; node; node = node->next) {
            if (node->type != XML_ELEMENT_NODE)
                continue;
            const std::string_view name = localName(node);
            if (name == "defs" || name == "linearGradient" || name == "radialGradient" || name == "clipPath" ||
                name == "mask" || name == "pattern" || name == "marker" || name == "symbol" || name == "style" ||
                name == "title" || name == "desc" || name == "metadata" || name == "text")
                continue;

            const bool group = name == "svg" || name == "g";
            const bool shape = name == "path" || name == "rect" || name == "circle" || name == "ellipse" ||
                               name == "line" || name == "polyline" || name == "polygon";
            if (!group && !shape) {
                // Unknown containers are see-through.
                visit(node->children, inherited);
                continue;
            }

            const auto attributes = attributesOf(node);
            // Only the first svg element sets the size. Nested svg elements act as groups whose
            // width, height and viewBox are not applied.
            if (name == "svg" && !sized_) {
                sized_ = true;
                readSize(attributes);
            }
            Style style = inherited;
            for (const auto& [attributeName, value] : attributes)
                attribute(style, attributeName, value);

            if (group)
                visit(node->children, style);
            else
                readShape(name, attributes, style);
        }
    }

    void readShape(std::string_view name, const std::vector<std::pair<std::string, std::string>>& attributes,
                   const Style& style) {
        // An absent attribute yields "", which every length reader turns into 0.
        auto get = [&attributes](std::string_view key) -> std::string_view {
            for (const auto& [attributeName, value] : attributes) {
                if (attributeName == key)
                    return value;
            }
            return "";
        };
        // paths_ and points_ start empty for each element, and transform_ is what commit maps
        // every point through.
        paths_.clear();
        points_.clear();
        transform_ = style.transform;

        if (name == "path") {
            pathData(get("d"));
        } else if (name == "rect") {
            // An absent rx or ry is passed as -1 so that rect can borrow the other radius; a
            // present one is read like x or y, percentages included.
            rect(x(get("x")), y(get("y")), x(get("width")), y(get("height")), get("rx").empty() ? -1.0f : x(get("rx")),
                 get("ry").empty() ? -1.0f : y(get("ry")));
        } else if (name == "circle") {
            // A circle's radius resolves percentages against the view diagonal, an ellipse's radii
            // against the width and the height.
            const float r = extent(get("r"));
            ellipse(x(get("cx")), y(get("cy")), r, r);
        } else if (name == "ellipse") {
            ellipse(x(get("cx")), y(get("cy")), x(get("rx")), y(get("ry")));
        } else if (name == "line") {
            moveTo(x(get("x1")), y(get("y1")));
            lineTo(x(get("x2")), y(get("y2")));
            commit(false);
        } else {
            // Numbers are read in pairs, and a trailing odd number is dropped; polygon closes its
            // outline, polyline does not.
            Scanner in(get("points"));
            double px = 0, py = 0;
            bool first = true;
            while (in.number(px) && in.number(py)) {
                if (first)
                    moveTo(px, py);
                else
                    lineTo(px, py);
                first = false;
            }
            commit(name == "polygon");
        }

        // An element that produced no outline adds no record, so drawn holds only elements with
        // geometry, in document order.
        if (paths_.empty())
            return;
        Drawn shape;
        shape.fill = paintOf(style.fillKind, style.fillColor, style.fillGradient, style.fillOpacity * style.opacity);
        shape.stroke =
            paintOf(style.strokeKind, style.strokeColor, style.strokeGradient, style.strokeOpacity * style.opacity);
        // The width in user units times the element's transform scale; fitViewBox applies the
        // view-box scale later.
        shape.strokeWidth = style.strokeWidth * style.transform.averageScale();
        shape.paths = std::move(paths_);
        drawn.push_back(std::move(shape));
        paths_.clear();
    }

    void rect(float rx0, float ry0, float w, float h, float rx, float ry) {
        // Example: width 10, height 4, rx 3 and no ry gives ry 3, clamped to 2. With both radii
        // absent both become 0, giving a plain rectangle; a zero or negative side draws nothing.
        if (rx < 0 && ry > 0)
            rx = ry;
        if (ry < 0 && rx > 0)
            ry = rx;
        rx = std::clamp(rx, 0.0f, std::max(w / 2, 0.0f));
        ry = std::clamp(ry, 0.0f, std::max(h / 2, 0.0f));
        if (!(w > 0 && h > 0))
            return;
        const double x0 = rx0, y0 = ry0, x1 = rx0 + w, y1 = ry0 + h;
        // Below 0.00001 in either radius the corners are sharp; otherwise each corner is one
        // quarter-ellipse cubic.
        if (rx < 0.00001f || ry < 0.00001f) {
            moveTo(x0, y0);
            lineTo(x1, y0);
            lineTo(x1, y1);
            lineTo(x0, y1);
        } else {
            // kx and ky are offsets from the corner itself: x1 - kx equals (x1 - rx) + rx *
            // kKappa.
            const double kx = rx * (1 - kKappa), ky = ry * (1 - kKappa);
            moveTo(x0 + rx, y0);
            lineTo(x1 - rx, y0);
            cubicTo(x1 - kx, y0, x1, y0 + ky, x1, y0 + ry);
            lineTo(x1, y1 - ry);
            cubicTo(x1, y1 - ky, x1 - kx, y1, x1 - rx, y1);
            lineTo(x0 + rx, y1);
            cubicTo(x0 + kx, y1, x0, y1 - ky, x0, y1 - ry);
            lineTo(x0, y0 + ry);
            cubicTo(x0, y0 + ky, x0 + kx, y0, x0 + rx, y0);
        }
        commit(true);
    }

    void ellipse(double cx, double cy, double rx, double ry) {
        // Radii that are not both positive, NaN included, draw nothing. The outline starts at the
        // rightmost point and reaches the bottom (y down) first.
        if (!(rx > 0 && ry > 0))
            return;
        const double kx = rx * kKappa, ky = ry * kKappa;
        moveTo(cx + rx, cy);
        cubicTo(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
        cubicTo(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
        cubicTo(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
        cubicTo(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
        commit(true);
    }

    void pathData(std::string_view d) {
        // cx, cy is the current point, added to the numbers of relative commands. Numbers with no
        // letter before them repeat the last command. A malformed number or an unknown letter ends
        // the data and keeps the outline so far as an open path.
        Scanner in(d);
        char command = 0;
        // The previous segment's last control point, for S and T.
        double controlX = 0, controlY = 0;
        char previous = 0;
        double cx = 0, cy = 0;

        while (!in.atEnd()) {
            const char next = in.peek();
            if (isLetter(next)) {
                command = next;
                in.skip();
                // Z commits a closed outline and restarts at its start point, so a following
                // command without an M continues from there. With no outline open it only updates
                // previous.
                if (command == 'Z' || command == 'z') {
                    if (!points_.empty()) {
                        cx = points_.front().x;
                        cy = points_.front().y;
                        commit(true);
                        moveTo(cx, cy);
                    }
                    previous = command;
                    continue;
                }
            } else if (command == 0 || command == 'Z' || command == 'z') {
                return;
            }

            // Lower-case commands are relative, and every lower-case letter sorts after every
            // upper-case one in ASCII.
            const bool relative = command >= 'a';
            const double ox = relative ? cx : 0, oy = relative ? cy : 0;
            double v[6] = {};
            bool large = false, sweep = false;
            switch (command) {
            case 'M':
            case 'm':
                if (!in.number(v[0]) || !in.number(v[1]))
                    return commit(false);
                // Each M ends the outline before it, as an open path, and starts a new one.
                commit(false);
                cx = ox + v[0];
                cy = oy + v[1];
                moveTo(cx, cy);
                // Further pairs draw lines.
                command = relative ? 'l' : 'L';
                break;
            case 'L':
            case 'l':
                if (!in.number(v[0]) || !in.number(v[1]))
                    return commit(false);
                cx = ox + v[0];
                cy = oy + v[1];
                lineTo(cx, cy);
                break;
            case 'H':
            case 'h':
                if (!in.number(v[0]))
                    return commit(false);
                cx = ox + v[0];
                lineTo(cx, cy);
                break;
            case 'V':
            case 'v':
                if (!in.number(v[0]))
                    return commit(false);
                cy = oy + v[0];
                lineTo(cx, cy);
                break;
            case 'C':
            case 'c':
                for (int i = 0; i < 6; ++i) {
                    if (!in.number(v[i]))
                        return commit(false);
                }
                cubicTo(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
                controlX = ox + v[2];
                controlY = oy + v[3];
                cx = ox + v[4];
                cy = oy + v[5];
                break;
            case 'S':
            case 's': {
                for (int i = 0; i < 4; ++i) {
                    if (!in.number(v[i]))
                        return commit(false);
                }
                // Reflection applies only after C or S: with the last control at (8, 0) and the
                // current point at (10, 0), the first control becomes (12, 0). Otherwise it is the
                // current point.
                const bool smooth = previous == 'C' || previous == 'c' || previous == 'S' || previous == 's';
                const double x1 = smooth ? 2 * cx - controlX : cx, y1 = smooth ? 2 * cy - controlY : cy;
                cubicTo(x1, y1, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
                controlX = ox + v[0];
                controlY = oy + v[1];
                cx = ox + v[2];
                cy = oy + v[3];
                break;
            }
            case 'Q':
            case 'q':
                for (int i = 0; i < 4; ++i) {
                    if (!in.number(v[i]))
                        return commit(false);
                }
                quadTo(cx, cy, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
                controlX = ox + v[0];
                controlY = oy + v[1];
                cx = ox + v[2];
                cy = oy + v[3];
                break;
            case 'T':
            case 't': {
                if (!in.number(v[0]) || !in.number(v[1]))
                    return commit(false);
                // After anything but Q or T the control is the current point, which makes the
                // curve straight; the control used is stored back for a following T.
                const bool smooth = previous == 'Q' || previous == 'q' || previous == 'T' || previous == 't';
                const double qx = smooth ? 2 * cx - controlX : cx, qy = smooth ? 2 * cy - controlY : cy;
                quadTo(cx, cy, qx, qy, ox + v[0], oy + v[1]);
                controlX = qx;
                controlY = qy;
                cx = ox + v[0];
                cy = oy + v[1];
                break;
            }
            case 'A':
            case 'a':
                // Radii and rotation are taken as given even for 'a'; only the end point is
                // offset.
                if (!in.number(v[0]) || !in.number(v[1]) || !in.number(v[2]) || !in.flag(large) || !in.flag(sweep) ||
                    !in.number(v[3]) || !in.number(v[4]))
                    return commit(false);
                arcTo(cx, cy, v[0], v[1], v[2], large, sweep, ox + v[3], oy + v[4]);
                cx = ox + v[3];
                cy = oy + v[4];
                break;
            default:
                return commit(false);
            }
            previous = command;
        }
        // The outline still open at the end is kept, as an open path.
        commit(false);
    }

    // Starts a fresh outline and discards any uncommitted points.
    void moveTo(double px, double py) { points_.assign(1, Vertex{px, py}); }

    // Straight: the control points sit on the ends.
    void lineTo(double px, double py) {
        // Does nothing before a moveTo. A line from A to B appends A, B, B, which is the form
        // shapeOf treats as straight and does not subdivide.
        if (points_.empty())
            return;
        const Vertex from = points_.back();
        points_.push_back(from);
        points_.push_back(Vertex{px, py});
        points_.push_back(Vertex{px, py});
    }

    void cubicTo(double x1, double y1, double x2, double y2, double px, double py) {
        // Ignored before a moveTo, as lineTo is.
        if (points_.empty())
            return;
        points_.push_back(Vertex{x1, y1});
        points_.push_back(Vertex{x2, y2});
        points_.push_back(Vertex{px, py});
    }

    void quadTo(double x0, double y0, double qx, double qy, double px, double py) {
        // Exact degree elevation: each cubic control lies two thirds of the way from its end point
        // to the quadratic control.
        cubicTo(x0 + 2.0 / 3.0 * (qx - x0), y0 + 2.0 / 3.0 * (qy - y0), px + 2.0 / 3.0 * (qx - px),
                py + 2.0 / 3.0 * (qy - py), px, py);
    }

    static double angleBetween(double ux, double uy, double vx, double vy) {
        // The signed angle from u to v, in -pi..pi, with the sign from the cross product. A
        // zero-length vector gives 0, and the clamp keeps rounding from pushing acos out of its
        // domain.
        const double lengths = std::sqrt(ux * ux + uy * uy) * std::sqrt(vx * vx + vy * vy);
        const double ratio = lengths > 0 ? std::clamp((ux * vx + uy * vy) / lengths, -1.0, 1.0) : 1.0;
        return (ux * vy < uy * vx ? -1 : 1) * std::acos(ratio);
    }

    // The arc as at most five cubics, one per quarter turn or less.
    void arcTo(double x1, double y1, double rx, double ry, double rotation, bool large, bool sweep, double x2,
               double y2) {
        // Follows the SVG endpoint-to-centre conversion: the chord's half is expressed in a frame
        // turned by -rotation, the centre is found from the radii and flags, and then the start
        // angle and signed turn. Coincident ends, a near-zero radius or non-finite input become a
        // straight line.
        rx = std::fabs(rx);
        ry = std::fabs(ry);
        const double dx = x1 - x2, dy = y1 - y2;
        const double distance = std::sqrt(dx * dx + dy * dy);
        if (!std::isfinite(distance + rx + ry + rotation) || distance < 1e-6 || rx < 1e-6 || ry < 1e-6) {
            lineTo(x2, y2);
            return;
        }
        const double angle = rotation * kPi / 180;
        const double sinA = std::sin(angle), cosA = std::cos(angle);
        const double x1p = cosA * dx / 2 + sinA * dy / 2;
        const double y1p = -sinA * dx / 2 + cosA * dy / 2;
        const double grow = x1p * x1p / (rx * rx) + y1p * y1p / (ry * ry);
        // Radii too small to span the chord grow by a common factor until they just do: for a
        // chord of 10 and radii 2, grow is 6.25 and both radii become 5.
        if (grow > 1) {
            rx *= std::sqrt(grow);
            ry *= std::sqrt(grow);
        }
        // Floored at 0 because, after growing, rounding can leave it slightly negative.
        const double sa = std::max(rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p, 0.0);
        const double sb = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
        double s = sb > 0 ? std::sqrt(sa / sb) : 0;
        // Of the two possible centres, the sign picks the one that matches the requested large-arc
        // and sweep pair.
        if (large == sweep)
            s = -s;
        const double cxp = s * rx * y1p / ry, cyp = -s * ry * x1p / rx;
        const double centreX = (x1 + x2) / 2 + cosA * cxp - sinA * cyp;
        const double centreY = (y1 + y2) / 2 + sinA * cxp + cosA * cyp;
        const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
        const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
        const double start = angleBetween(1, 0, ux, uy);
        double turn = angleBetween(ux, uy, vx, vy);
        // sweep 1 needs a positive turn and sweep 0 a negative one, so a full turn is added or
        // taken away when the sign disagrees.
        if (!sweep && turn > 0)
            turn -= 2 * kPi;
        else if (sweep && turn < 0)
            turn += 2 * kPi;
        if (!std::isfinite(start + turn)) {
            lineTo(x2, y2);
            return;
        }

        // Example: a turn of pi gives 3 divisions and a full turn gives 5, so no piece spans more
        // than a quarter turn.
        const int divisions = static_cast<int>(std::fabs(turn) / (kPi / 2) + 1);
        double half = turn / divisions / 2;
        // half becomes tan of a quarter of each piece's angle, as (1 - cos h) / sin h, with the
        // small-angle value h / 2 to avoid dividing by a near-zero sine. Times 4/3 it is the
        // control-arm length for a circular arc.
        half = (half < 1e-3 && half > -1e-3) ? half * 0.5 : (1 - std::cos(half)) / std::sin(half);
        double kappa = std::fabs(4.0 / 3.0 * half);
        if (turn < 0)
            kappa = -kappa;

        double px = 0, py = 0, tx = 0, ty = 0;
        // Each division end is placed on the rotated ellipse together with its scaled tangent;
        // consecutive ends are joined by a cubic whose controls step out along those tangents.
        for (int i = 0; i <= divisions; ++i) {
            const double a = start + turn * i / divisions;
            const double ex = std::cos(a) * rx, ey = std::sin(a) * ry;
            const double ax = cosA * ex - sinA * ey + centreX, ay = sinA * ex + cosA * ey + centreY;
            const double tex = -std::sin(a) * rx * kappa, tey = std::cos(a) * ry * kappa;
            const double atx = cosA * tex - sinA * tey, aty = sinA * tex + cosA * tey;
            if (i > 0) {
                // The last point lands exactly on the arc's end.
                const bool last = i == divisions;
                cubicTo(px + tx, py + ty, ax - atx, ay - aty, last ? x2 : ax, last ? y2 : ay);
            }
            px = ax;
            py = ay;
            tx = atx;
            ty = aty;
        }
    }

    // A path needs a segment; a closed one ends on a line back to its start.
    void commit(bool closed) {
        // Fewer than 4 points means no segment, and the outline is discarded. Every point is
        // mapped through transform_ here, in double; points_ is cleared either way.
        if (points_.size() >= 4) {
            // The closing line is appended even when the outline already ends at its start;
            // shapeOf then only repeats that end point.
            if (closed)
                lineTo(points_.front().x, points_.front().y);
            Path path;
            path.closed = closed;
            path.points.reserve(points_.size());
            bool held = true;
            for (const Vertex& p : points_) {
                const Vertex mapped{transform_.a * p.x + transform_.c * p.y + transform_.e,
                                    transform_.b * p.x + transform_.d * p.y + transform_.f};
                held = held && fitsFloat(mapped.x) && fitsFloat(mapped.y);
                path.points.push_back(mapped);
            }
            // Left in, it would also stretch the picture's own extent.
            if (held)
                paths_.push_back(std::move(path));
            else
                ++dropped;
        }
        points_.clear();
    }

    // Maps the view box onto the picture's size; without a size, the
    // view box or else the drawing's own extent gives it.
    void fitViewBox() {
        // The extent comes from points already through their transforms; with no outlines at all
        // it stays at zero.
        double minX = 0, minY = 0, maxX = 0, maxY = 0;
        bool any = false;
        for (const Drawn& shape : drawn) {
            for (const Path& path : shape.paths) {
                for (const Vertex& p : path.points) {
                    minX = any ? std::min(minX, p.x) : p.x;
                    minY = any ? std::min(minY, p.y) : p.y;
                    maxX = any ? std::max(maxX, p.x) : p.x;
                    maxY = any ? std::max(maxY, p.y) : p.y;
                    any = true;
                }
            }
        }
        // Each axis fills in on its own: a missing view width takes the picture width, else the
        // drawing's extent, and a missing picture width then takes the view width.
        if (viewWidth_ == 0) {
            if (width > 0) {
                viewWidth_ = width;
            } else {
                viewMinX_ = narrow(minX);
                viewWidth_ = narrow(maxX - minX);
            }
        }
        if (viewHeight_ == 0) {
            if (height > 0) {
                viewHeight_ = height;
            } else {
                viewMinY_ = narrow(minY);
                viewHeight_ = narrow(maxY - minY);
            }
        }
        if (width == 0)
            width = viewWidth_;
        if (height == 0)
            height = viewHeight_;

        // Without a fit the axes scale independently; meet takes the smaller scale so that
        // everything shows, slice the larger so that the box is covered. Example: a 0 0 100 50
        // view box on 200 by 200 meets at 2, and centring adds 25 view units, so y maps to (y +
        // 25) * 2.
        double tx = -viewMinX_, ty = -viewMinY_;
        double sx = viewWidth_ > 0 ? width / viewWidth_ : 0;
        double sy = viewHeight_ > 0 ? height / viewHeight_ : 0;
        if (fit_ != Fit::None) {
            sx = sy = fit_ == Fit::Meet ? std::min(sx, sy) : std::max(sx, sy);
            if (sx > 0) {
                tx += aligned(viewWidth_ * sx, width, alignX_) / sx;
                ty += aligned(viewHeight_ * sy, height, alignY_) / sy;
            }
        }
        // Strokes scale by the mean of the two axis scales.
        const float averageScale = narrow((sx + sy) / 2);
        for (Drawn& shape : drawn) {
            for (Path& path : shape.paths) {
                for (Vertex& p : path.points) {
                    p.x = (p.x + tx) * sx;
                    p.y = (p.y + ty) * sy;
                }
            }
            shape.strokeWidth *= averageScale;
        }
    }

    static double aligned(double content, double container, int align) {
        // align 0 places content at the start, 1 centres it and 2 puts it at the end; the offset
        // is in picture pixels.
        return align == 0 ? 0 : align == 1 ? (container - content) * 0.5 : container - content;
    }

    enum class Fit { None, Meet, Slice };
    static constexpr double kFontSize = 12;

    float dpi_;
    // Set by the first svg element, so that later ones leave the size alone.
    bool sized_ = false;
    // A zero view width or height means none was read; fitViewBox fills it in.
    float viewMinX_ = 0, viewMinY_ = 0, viewWidth_ = 0, viewHeight_ = 0;
    int alignX_ = 1, alignY_ = 1;
    // Meet with centring unless preserveAspectRatio says otherwise.
    Fit fit_ = Fit::Meet;
    std::map<std::string, Gradient> gradients_;
    // The element being read: the transform commit applies, the outline in progress, and the
    // outlines committed so far. readShape resets all three.
    Matrix transform_;
    std::vector<Vertex> points_;
    std::vector<Path> paths_;
};

// Unpacks the red-low colour into 0..1 channels for one Material, and adds one piece per path,
// even for an empty path, so piece i always matches path i. Fills make POLYGON pieces, strokes
// make LOOP or LINE pieces. y is negated to turn y-down into y-up.
Shape shapeOf(const std::vector<Path>& paths, const Paint& paint, bool stroke) {
    const uint32_t c = paint.color;
    Shape shape(Material(Color(static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>(c >> 8 & 0xFF) / 255.0f,
                               static_cast<float>(c >> 16 & 0xFF) / 255.0f, static_cast<float>(c >> 24) / 255.0f)));
    for (const Path& path : paths) {
        const uint32_t drawType = !stroke ? Shape::POLYGON : path.closed ? Shape::LOOP : Shape::LINE;
        Shape::Piece& piece = shape.add(drawType);
        const std::vector<Vertex>& pts = path.points;
        auto at = [&pts](size_t i) { return Point(narrow(pts[i].x), -narrow(pts[i].y)); };
        if (pts.empty())
            continue;
        piece.add(at(0));
        // Segment k uses points 3k to 3k + 3; a trailing partial segment is ignored.
        for (size_t k = 0; 3 * k + 3 < pts.size(); ++k) {
            const Point p0 = at(3 * k), p1 = at(3 * k + 1), p2 = at(3 * k + 2), p3 = at(3 * k + 3);
            // A segment whose control points sit on its ends is straight and adds only its end. A
            // curve adds samples at t = i/30 for i from 1 to 29, then its end.
            if (!(p0 == p1 && p2 == p3)) {
                for (int i = 1; i < 30; ++i)
                    piece.add(bezier(p0, p1, p2, p3, static_cast<float>(i) / 30.0f));
            }
            piece.add(p3);
        }
    }
    return shape;
}

class VectorCodec_SVG : public Codec<VectorImage> {
public:
    VectorCodec_SVG() : Codec("svg") {}

    // Reads the whole file in binary and leaves the parsing to decode; a file that cannot be
    // opened, or a read error, gives false.
    bool load(File file, VectorImage& out) override {
        std::ifstream in(file.path(), std::ios::binary);
        if (!in)
            return false;
        const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (in.bad())
            return false;
        return svg::decode(text, out);
    }
};

VectorCodec_SVG svgCodec;

} // namespace

namespace svg {

// A dpi of 0 in out asks for a normalised picture, while any other dpi keeps pixels at that
// resolution. The shapes replace out.view. Only a normalised read can fail, when no positive
// finite width came out.
bool decode(const std::string& text, VectorImage& out) {
    const float dpi = out.dpi != 0 ? static_cast<float>(out.dpi) : 96.0f;
    Parser parser(dpi);
    // xmlReadMemory takes an int length, so longer text is not parsed. As with XML that cannot be
    // read at all, the picture comes out empty and without size.
    if (text.size() <= INT_MAX) {
        // Recovers what it can of malformed XML, never fetches anything over the network, and
        // reports no errors or warnings.
        const int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
        if (xmlDoc* document = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, options)) {
            parser.read(xmlDocGetRootElement(document));
            xmlFreeDoc(document);
        }
    }

    const float width = parser.width;
    const float height = parser.height;
    // Without a width there is nothing to normalise by; with a fixed dpi even an empty picture
    // succeeds.
    if (out.dpi == 0 && !(width > 0 && std::isfinite(width)))
        return false;

    // Normalising scales by 2 / width and shifts, so x runs from -1 to 1 and y from -aspect to
    // aspect. Example: 200 by 100 gives aspect 0.5, and the corner (200, -100) after the y flip
    // goes to (2, -1), then to (1, -0.5).
    const float aspect = out.dpi == 0 ? height / width : 0.0f;
    auto place = [&](Shape shape) {
        if (out.dpi == 0) {
            shape.apply(Transform(Scale(2 / width)));
            shape.apply(Transform(Point(-1, aspect)));
        }
        return shape;
    };
    ShapeSet set;
    int32_t dropped = parser.dropped;
    for (const Drawn& drawn : parser.drawn) {
        std::vector<Shape> shapes;
        if (drawn.fill.type != PaintType::None)
            shapes.push_back(place(shapeOf(drawn.paths, drawn.fill, false)));
        // A stroke is made only for a non-zero width; the width goes into no shape, and the
        // outline is drawn as lines.
        if (drawn.stroke.type != PaintType::None && drawn.strokeWidth != 0)
            shapes.push_back(place(shapeOf(drawn.paths, drawn.stroke, true)));
        // Flattening and placing can still overflow an outline that fit:
        // it goes from the fill and the stroke alike.
        for (uint32_t i = static_cast<uint32_t>(drawn.paths.size()); i-- > 0;) {
            // Walking from the last path down keeps the indices still to be checked valid after a
            // drop. Index i names the same path in both shapes because shapeOf adds a piece for
            // every path.
            const bool held = std::all_of(shapes.begin(), shapes.end(), [i](const Shape& shape) {
                return std::all_of(shape[i].vertices.begin(), shape[i].vertices.end(),
                                   [](const Point& p) { return std::isfinite(p.x) && std::isfinite(p.y); });
            });
            if (held)
                continue;
            for (Shape& shape : shapes)
                shape.drop(i);
            ++dropped;
        }
        for (const Shape& shape : shapes) {
            // A shape left without pieces is not added to the set.
            if (shape.size() != 0)
                set.add(shape);
        }
    }
    // One warning covers the outlines dropped by the parser and by this step together.
    if (dropped != 0)
        BRISK_WARNING("SVG: left out " + std::to_string(dropped) + " outline(s) with coordinates beyond float range");

    // Pixel bounds run from (0, -height) to (width, 0), which matches the y flip; normalised
    // bounds are symmetric about the origin.
    if (out.dpi != 0)
        out.bounds = Rectangle(Point(0, -height), Point(width, 0));
    else
        out.bounds = Rectangle(Point(-1, -aspect), Point(1, aspect));
    // A fresh View first, then the set of shapes.
    out.view = View();
    out.view.setShapes(set);
    return true;
}

} // namespace svg

} // namespace brisk
