/*
 * Draws text glyphs as textured quads from one 1024×1024 alpha atlas. queue checks that a glyph
 * can be drawn this way, finds or makes its atlas slot, snaps its pen to whole pixels and appends
 * six corners to a vertex list. slot renders a glyph once, packs its coverage into the atlas in
 * shelves and caches the result by raster, code and size. flush uploads the list and draws all of
 * it in one call. When the atlas is full, what is queued is drawn first, every slot is forgotten
 * and packing starts again at the corner.
 */
#include "imp-sdl/gl_glyphs.h"

#include "imp-sdl/gl_material.h"
#include "imp-sdl/gl_target.h"

#include <algorithm>
#include <cmath>
#include <functional>

namespace brisk {

namespace {

constexpr int32_t kAtlasSize = 1024;
// Units that a material's images take, counting from 0.
constexpr GLint kMaterialUnits = 8;
// Each corner holds x and y in clip space, s and t in the atlas, and the tint's r, g, b and a: the
// layout that flush's three attribute pointers read.
constexpr size_t kFloatsPerCorner = 8;

const char* const kVertex = R"(#version 120
attribute vec2 vertex;
attribute vec2 texel;
attribute vec4 tint;
varying vec2 place;
varying vec4 shade;
void main() {
    gl_Position = vec4(vertex, 0.0, 1.0);
    place = texel;
    shade = tint;
}
)";

const char* const kFragment = R"(#version 120
uniform sampler2D atlas;
varying vec2 place;
varying vec4 shade;
void main() {
    gl_FragColor = vec4(shade.rgb, shade.a * texture2D(atlas, place).a);
}
)";

// The colour a glyph's quad is drawn in, its alpha to be multiplied by the
// coverage; false when the material blends otherwise.
bool blendedByAlpha(const Material& material, const Color& tint, Color& color) {
    // A material with a shader of its own is not drawn here.
    if (material.shader)
        return false;
    color = Color(material.ambient.r * tint.r, material.ambient.g * tint.g, material.ambient.b * tint.b,
                  material.ambient.a * tint.a);
    // A regular material picks its blend from the tinted colour's alpha.
    const uint32_t blend = material.blend == Mat_Regular ? material.resolvedBlend(color.a) : material.blend;
    // An opaque glyph keeps full alpha, so only the coverage shapes its edges.
    if (blend == Mat_Opaque)
        color.a = 1;
    return blend == Mat_Opaque || blend == Mat_Transparent;
}

} // namespace

size_t GL_Glyphs::KeyHash::operator()(const Key& key) const {
    // Raster id in the high 32 bits and code in the low ones; after the multiply, the size is
    // mixed in with xor.
    const uint64_t high = uint64_t{key.raster} << 32 | key.code;
    return std::hash<uint64_t>()(high * 0x9E3779B97F4A7C15ull ^ key.size);
}

GL_Glyphs::GL_Glyphs() {
    report_gl_errors();
    program_ = GL_Material::link(GL_Material::compileStage(kVertex, GL_VERTEX_SHADER),
                                 GL_Material::compileStage(kFragment, GL_FRAGMENT_SHADER), {"vertex", "texel", "tint"});
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &units);
    // A unit of its own, past the materials', where the context has one.
    unit_ = units > kMaterialUnits ? units - 1 : 0;
    if (program_) {
        GL_Material::selectOwn(program_);
        // The sampler is set once, right after linking, because unit_ never changes.
        glUniform1i(glGetUniformLocation(program_, "atlas"), unit_);
    }

    glGenTextures(1, &texture_);
    bindAtlas();
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Quads lie on whole pixels: each pixel takes its own texel.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    const std::vector<uint8_t> clear(size_t{kAtlasSize} * kAtlasSize, 0);
    // Rows of one-byte texels need not be multiples of 4 bytes; the alignment goes back to 4 after
    // the upload.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // The atlas starts out zeroed, so the padding texels between glyphs read as no coverage.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_ALPHA8, kAtlasSize, kAtlasSize, 0, GL_ALPHA, GL_UNSIGNED_BYTE, clear.data());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Unit 0 is left active, as after every other touch of the atlas.
    glActiveTexture(GL_TEXTURE0);

    glGenBuffers(1, &buffer_);
    report_gl_errors("glyph atlas setup");
}

GL_Glyphs::~GL_Glyphs() {
    if (buffer_)
        glDeleteBuffers(1, &buffer_);
    if (texture_)
        glDeleteTextures(1, &texture_);
    if (program_)
        glDeleteProgram(program_);
}

void GL_Glyphs::bindAtlas() const {
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit_));
    glBindTexture(GL_TEXTURE_2D, texture_);
    // Unit 0 is the materials' too: what they bound there is gone.
    if (unit_ == 0)
        GL_Texture::forgetBindings();
}

bool GL_Glyphs::queue(const View::Entry& glyph, const Transform& top, const Color& tint, int32_t width,
                      int32_t height) {
    // False means the glyph is not drawn here.
    if (!program_ || !glyph.raster || !glyph.shape.data)
        return false;
    // Upright and unmirrored: the transform is a positive scale and a move.
    const float scale = top.s.scale * top.r.vec.x;
    // A rotation whose y part is not tiny next to its x part, any other matrix, or a scale that is
    // not positive is refused.
    if (!top.hasIdentityMatrix() || !(std::fabs(top.r.vec.y) <= 1e-6f * std::fabs(top.r.vec.x)) || !(scale > 0))
        return false;
    // Clip space spans 2 units across the width: a scale of 0.05 on an 800-pixel target gives 20
    // pixels per unit.
    const float unitPixels = scale * static_cast<float>(width) / 2;
    // Also refuses NaN, which fails every comparison.
    if (!(unitPixels <= kLargest))
        return false;
    const Material& material = glyph.shape.data->desc;
    // An invisible material counts as drawn while nothing is queued.
    if (material.blend == Mat_Invisible)
        return true;
    Color color;
    if (!blendedByAlpha(material, tint, color))
        return false;

    // The size is kept in 1/64 pixel: 20 pixels per unit gives 1280, and each size gets a slot of
    // its own.
    const uint32_t size = static_cast<uint32_t>(std::lround(unitPixels * 64));
    const Slot& placed = slot(*glyph.raster, glyph.code, size);
    if (!placed.rendered)
        return false;
    // A rendered glyph without ink, such as a space, is done without a quad.
    if (placed.inkRight < placed.inkLeft)
        return true;

    // The pen's origin on whole pixels, counted from the lower-left corner.
    const float centreX = (top.t.x + 1) * static_cast<float>(width) / 2;
    const float centreY = top.t.y * static_cast<float>(width) / 2 + static_cast<float>(height) / 2;
    // Adding 0.5 and then flooring rounds the pen to the nearest pixel.
    int32_t penX = static_cast<int32_t>(std::floor(centreX + placed.origin.x * unitPixels + 0.5f));
    int32_t penY = static_cast<int32_t>(std::floor(centreY + placed.origin.y * unitPixels + 0.5f));

    // Text set flush with an edge of the target stays whole and apart from
    // it: a glyph whose ink would reach the outermost pixels, or pass them
    // by one (a letter whose ink starts left of its pen), is moved in until
    // its ink is clear of them. Text placed further out is cut as placed.
    const int32_t inkLeft = penX + placed.left + placed.inkLeft;
    const int32_t inkRight = penX + placed.left + placed.inkRight;
    // Bitmap rows count downward from `top`, so the topmost row lies at penY + top - 1.
    const int32_t inkTop = penY + placed.top - 1 - placed.inkTop;
    const int32_t inkBottom = penY + placed.top - 1 - placed.inkBottom;
    // Ink starting at -1 moves the pen 2 to the right, so the ink starts at 1; ink ending at width
    // - 1 moves it left by 1, so the ink ends at width - 2.
    if (inkLeft >= -1 && inkLeft <= 0)
        penX += 1 - inkLeft;
    else if (inkRight >= width - 1 && inkRight <= width)
        penX -= inkRight - (width - 2);
    if (inkTop >= height - 1 && inkTop <= height)
        penY -= inkTop - (height - 2);
    else if (inkBottom >= -1 && inkBottom <= 0)
        penY += 1 - inkBottom;

    // The quad covers the whole bitmap, blank margins included, at whole-pixel edges turned into
    // clip space.
    const float left = static_cast<float>(penX + placed.left) * 2 / static_cast<float>(width) - 1;
    const float right = static_cast<float>(penX + placed.left + placed.width) * 2 / static_cast<float>(width) - 1;
    const float upper = static_cast<float>(penY + placed.top) * 2 / static_cast<float>(height) - 1;
    const float lower = static_cast<float>(penY + placed.top - placed.rows) * 2 / static_cast<float>(height) - 1;
    const float s0 = static_cast<float>(placed.x) / kAtlasSize;
    const float s1 = static_cast<float>(placed.x + placed.width) / kAtlasSize;
    const float t0 = static_cast<float>(placed.y) / kAtlasSize;
    // Bitmap rows go in top-first from placed.y, so t0 belongs with the upper edge.
    const float t1 = static_cast<float>(placed.y + placed.rows) / kAtlasSize;
    const auto corner = [&](float x, float y, float s, float t) {
        vertices_.insert(vertices_.end(), {x, y, s, t, color.r, color.g, color.b, color.a});
    };
    // Two triangles: lower-left, lower-right, upper-right, then lower-left, upper-right,
    // upper-left.
    corner(left, lower, s0, t1);
    corner(right, lower, s1, t1);
    corner(right, upper, s1, t0);
    corner(left, lower, s0, t1);
    corner(right, upper, s1, t0);
    corner(left, upper, s0, t0);
    return true;
}

const GL_Glyphs::Slot& GL_Glyphs::slot(GlyphRaster& raster, uint32_t code, uint32_t size) {
    const Key key{raster.id(), code, size};
    const auto found = slots_.find(key);
    if (found != slots_.end())
        return found->second;

    Slot made;
    // bitmap_ is reused for each render; a bitmap larger than the atlas counts as not rendered.
    if (raster.render(code, static_cast<float>(size) / 64, bitmap_) && bitmap_.width <= kAtlasSize &&
        bitmap_.rows <= kAtlasSize) {
        made.rendered = true;
        made.origin = bitmap_.origin;
        made.left = bitmap_.left;
        made.top = bitmap_.top;
        made.width = static_cast<int32_t>(bitmap_.width);
        made.rows = static_cast<int32_t>(bitmap_.rows);
        // Ink bounds start past the last column and row, so that any inked texel lowers them.
        made.inkLeft = made.width;
        made.inkTop = made.rows;
        for (int32_t row = 0; row < made.rows; ++row) {
            for (int32_t column = 0; column < made.width; ++column) {
                if (bitmap_.coverage[static_cast<size_t>(row * made.width + column)] == 0)
                    continue;
                made.inkLeft = std::min(made.inkLeft, column);
                made.inkRight = std::max(made.inkRight, column);
                made.inkTop = std::min(made.inkTop, row);
                made.inkBottom = std::max(made.inkBottom, row);
            }
        }
    }

    // Only glyphs with ink take atlas space.
    if (made.rendered && made.inkRight >= made.inkLeft) {
        if (!reserve(made.width, made.rows, made.x, made.y)) {
            // What is queued reads the atlas as it is; then it starts over.
            flush();
            emptyAtlas();
            reserve(made.width, made.rows, made.x, made.y);
        }
        bindAtlas();
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, made.x, made.y, made.width, made.rows, GL_ALPHA, GL_UNSIGNED_BYTE,
                        bitmap_.coverage.data());
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glActiveTexture(GL_TEXTURE0);
    }
    // After emptyAtlas the map holds only this slot.
    return slots_.emplace(key, made).first->second;
}

bool GL_Glyphs::reserve(int32_t width, int32_t rows, int32_t& x, int32_t& y) {
    // A texel of nothing between glyphs.
    const int32_t w = width + 1;
    const int32_t h = rows + 1;
    // Shelf packing: when a row is full, the next shelf starts below the tallest glyph of this
    // one; a 30-wide glyph at x 1000 needs 31 texels and opens a new shelf.
    if (shelfX_ + w > kAtlasSize) {
        shelfY_ += shelfHeight_;
        shelfX_ = 0;
        shelfHeight_ = 0;
    }
    if (shelfY_ + h > kAtlasSize || w > kAtlasSize)
        return false;
    x = shelfX_;
    y = shelfY_;
    shelfX_ += w;
    shelfHeight_ = std::max(shelfHeight_, h);
    return true;
}

void GL_Glyphs::emptyAtlas() {
    // The texels stay as they are and are overwritten as new glyphs are placed.
    slots_.clear();
    shelfX_ = 0;
    shelfY_ = 0;
    shelfHeight_ = 0;
}

void GL_Glyphs::flush() {
    if (vertices_.empty())
        return;
    GL_Material::selectOwn(program_);
    bindAtlas();
    glActiveTexture(GL_TEXTURE0);

    glBindBuffer(GL_ARRAY_BUFFER, buffer_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices_.size() * sizeof(float)), vertices_.data(),
                 GL_STREAM_DRAW);
    const GLsizei stride = static_cast<GLsizei>(kFloatsPerCorner * sizeof(float));
    // Attributes 0, 1 and 2 are vertex, texel and tint as bound at link, at offsets of 0, 2 and 4
    // floats.
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, nullptr);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(2 * sizeof(float)));
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(4 * sizeof(float)));
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    // One vertex per corner: the float count divided by 8.
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(vertices_.size() / kFloatsPerCorner));
    glDisableVertexAttribArray(1);
    glDisableVertexAttribArray(2);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    // The list empties after each draw, so every flush draws only what was queued since the one
    // before it.
    vertices_.clear();
    report_gl_errors("glyph drawing");
}

} // namespace brisk
