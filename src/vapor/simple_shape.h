#pragma once
// The kinds "Circle", "Rectangle" and "Line": one shape each, rebuilt in
// place from the members every frame and drawn in a fresh view of the
// environment's scene at `depth`. Larger depth lies further back; at equal
// depth the patch updated later is drawn on top. Main thread only.

#include "brisk/graphics/figure.h"
#include "vapor/patch.h"

#include <cstdint>

namespace vapor {

class Environment;

class SimpleShape : public Patch {
public:
    static brisk::TypeID typeID;

    explicit SimpleShape(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    void update() override;
    float priority() const override { return -1; }
    // Rewrites the only piece of the only shape from the members.
    virtual void buildShape() = 0;

    Environment* environment;
    // Made by the subclass: one shape with one piece, kept for the patch's
    // life; only its vertices and material change.
    brisk::ShapeSet shapes;

    float depth = 0;
    uint32_t blendMode = 0;
    float x = 0;
    float y = 0;
    // 0 is the environment's flat depth.
    float z = 0;
    float ori = 0;
    float scale = 1;
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;

protected:
    // A temporary shape (its vertices change every frame) in white with one
    // piece of that draw type holding that many vertices at (0, 0).
    void makeShape(uint32_t drawType, uint32_t vertices);
    brisk::Shape::Piece& piece();
};

class Circle : public SimpleShape {
public:
    static brisk::TypeID typeID;

    explicit Circle(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    void buildShape() override;

    float radius = 1;
    bool fill = true;
    // Raised to 1 when below.
    int32_t sides = 36;
};

// width and height are half-extents.
class Rectangle : public SimpleShape {
public:
    static brisk::TypeID typeID;

    explicit Rectangle(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    void buildShape() override;

    float width = 0;
    float height = 0;
    bool fill = true;
};

// From (x, y) to (x2, y2) in the space the view sits in.
class Line : public SimpleShape {
public:
    static brisk::TypeID typeID;

    explicit Line(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    void buildShape() override;

    float x2 = 0;
    float y2 = 0;
};

} // namespace vapor
