#pragma once
// The draw tree. A View is a handle to counted data: the view's own shapes
// (a shape set, or shapes added one by one with their own transforms), its
// children ordered by a depth key, and what applies to its whole subtree:
// placement, visibility, tint, clipping, a render target, a parallax camera
// and fog. Everything visible is hung under the graphics module's roots
// each frame; the renderer walks them (ViewRenderer) and they are cleared.
// Main thread only.

#include "brisk/graphics/figure.h"
#include "brisk/graphics/glyph_raster.h"
#include "brisk/graphics/image.h"
#include "brisk/graphics/shape.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

namespace brisk {

class View {
public:
    class Data;
    struct Entry {
        Shape shape;
        Transform where;
        // A glyph's shape: the raster that draws it as pixels when small,
        // and its character.
        Ref<GlyphRaster> raster;
        uint32_t code = 0;
    };
    // Greatest depth first; equal depths in the order they were added.
    using Children = std::multimap<float, View, std::greater<float>>;

    // Fresh default data.
    View();
    // Without data: only copying, assigning, comparing and destroying such a
    // handle are defined.
    explicit View(std::nullptr_t) {}
    View(const View&) = default;
    View& operator=(const View&) = default;
    virtual ~View() = default;

    // Both share the same data; two handles without data are equal.
    bool operator==(const View& other) const { return data == other.data; }

    // Fatal for a shape without data.
    void add(const Shape& shape, const Transform& where);
    // The glyph's outline, which the raster may draw instead.
    void addGlyph(const Shape& shape, const Transform& where, const Ref<GlyphRaster>& raster, uint32_t code);
    void addChild(const View& child, float depth);
    View child(float depth = 0);
    // A new child at that depth placed by where, at z, holding the shapes.
    View child(const ShapeSet& shapes, const Transform& where, float depth, float z);
    // A new child at that depth placed by where, at z, with the content under
    // it at depth 0; returns the placed child, not the content.
    View child(const View& content, const Transform& where, float depth, float z);
    // The first child sharing that view's data; nothing when none does.
    void removeChild(const View& child);
    // Moves the first child sharing that view's data to that depth, after
    // the children already there, where addChild would put it, without
    // allocating; false, and nothing moved, when none does.
    bool moveChild(const View& child, float depth);
    void setShapes(const ShapeSet& shapes);
    // Empties the shapes, the draw list and the children, except children
    // held elsewhere, which are kept (and emptied unless persistent).
    void clear();

    // The figure's defaults in a new child, its bones' parts below that:
    // bones of positive depth behind their parent's shapes, the others in
    // front, each keeping its order.
    View drawFigure(const Figure& figure, const Transform& where, float depth, float z);
    // The same for a drawn instance, with its animations at parameter 0.
    View drawFigureState(const Figure::State& state, const Transform& where, float depth, float z);

    Transform& get_position() const;
    void set_position(const Transform& t);
    // The inverse of the position.
    Transform get_camera() const;
    void set_camera(const Transform& t);
    bool get_visible() const;
    void set_visible(bool visible);
    float& get_alpha() const;
    void set_alpha(float alpha);
    Color& tint() const;
    float& get_clip() const;
    void set_clip(float clip);
    void noClip();
    Shape& clipShape() const;
    bool persistent() const;
    void persistent(bool on);
    void setTarget(const Image& image, bool flag);

    // Angle 0 is orthographic; the view's children are projected, not its
    // own shapes.
    void parallax(const Angle& field, float z, const Point& vanish);
    void parallax(const Angle& field, float z);
    void orthographic();
    Angle& get_field() const;
    void set_field(const Angle& field);
    float& get_z() const;
    void set_z(float z);
    Point& get_vanish() const;
    void set_vanish(const Point& vanish);

    // P is the fog amount reached at endZ: fatal unless 0 < P < 1 and
    // startZ < endZ.
    void fog(const Color& color, float startZ, float endZ, float P = 0.995f);
    void noFog();
    // The fog amount at depth z, and its colour when there is fog; the
    // colour is left alone without fog.
    float fogAt(float z, Color& color) const;

    Ref<Data> data;
};

class View::Data : public RefCounted {
public:
    Children children;
    Transform position;
    Image target;
    // With a target: the subtree starts from the identity transform.
    uint8_t resetTransform = 0;
    // Stored with the target; nothing reads it.
    uint8_t targetFlag = 0;
    // 0 for none; else the rectangle (-1, -clip) to (1, clip) of this space.
    float clip = 0;
    // With data, a mask: the view shows only inside it.
    Shape clipShape;
    // With data, drawn instead of the draw list.
    ShapeSet shapes{nullptr};
    std::vector<Entry> drawList;
    // Clearing an ancestor leaves the contents alone.
    uint8_t persistent = 0;
    uint8_t visible = 1;
    Color tint{1, 1, 1, 1};
    float z = 0;
    Angle field;
    Point vanish;
    Color fogColor;
    float fogStart = 0;
    // Transmission per unit of depth; 0 is no fog.
    float fogDensity = 0;
};

// The walk every renderer makes over a tree: which views are skipped, the
// order of drawing, the transforms, colours, clips, masks, targets, parallax
// projection and fog each shape is drawn with. A renderer derives from it
// and supplies the drawing; render() walks one tree.
class ViewRenderer {
public:
    virtual ~ViewRenderer() = default;

    // From the identity transform, in white, without parallax or fog.
    void walk(const View& root);

protected:
    // top is the composed transform now in force; the clip is the view's (0
    // for none) and the mask its clip shape (without data for none). Every
    // push is matched by a pop.
    virtual void pushTransform(const Transform& top, float clip, const Shape& mask) = 0;
    virtual void popTransform() = 0;
    // The colour is the tints multiplied down the tree, to be multiplied
    // into the material's; fogAmount 0 means no fog.
    virtual void drawShape(const Shape& shape, const Transform& top, const Color& color, const Color& fogColor,
                           float fogAmount) = 0;
    // An entry with a raster: its outline unless the renderer draws glyphs
    // from their rasters.
    virtual void drawGlyph(const View::Entry& glyph, const Transform& top, const Color& color, const Color& fogColor,
                           float fogAmount) {
        drawShape(glyph.shape, top, color, fogColor, fogAmount);
    }
    // Output goes to the image until the matching pop.
    virtual void pushTarget(const Image& image) = 0;
    virtual void popTarget() = 0;

private:
    void visit(const View& view, const Angle& field, const Point& vanish, float z, const View::Data* fogSource);
    void push(const Transform& given, float clip, const Shape& mask);
    void pop();
    void drawOwn(const View::Data& data, const Color& fogColor, float fog);

    std::vector<Transform> stack_;
    Color color_{1, 1, 1, 1};
};

} // namespace brisk
