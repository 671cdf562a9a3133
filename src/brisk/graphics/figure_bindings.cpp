// Shapes and their pieces as script values, with the draw types and the
// tessellation modes. The set is named "Figure" but binds no figure type.
// A script Shape is a handle like the engine's: its copies share the data,
// and one made by the default constructor has none, so every method but
// comparing, assigning and copying first checks that there is data.

#include "brisk/graphics/shape.h"
#include "brisk/script/bindings.h"
#include "brisk/script/null_guard.h"

#include <string>

namespace brisk {

namespace {

using Piece = Shape::Piece;

// asOBJ_VALUE | asOBJ_APP_CLASS_CDAK, and asOBJ_ASHANDLE for Shape.
constexpr asDWORD kPieceFlags = 0x1F02;
// Used only to register Shape below; Piece registers with the other flag set.
constexpr asDWORD kShapeFlags = 0x1F82;

// A named array rather than a literal, so it can be a template argument of NullGuarded and also
// serve as the message of the hand-written checks below.
constexpr char kNullShape[] = "Null Shape";

// Expands to both trailing registration arguments. The member-pointer type given as signature
// picks one overload of an overloaded member, and the object is passed last, as the free functions
// here expect.
#define GUARDED(signature, name)                                                                                       \
    asFUNCTION((NullGuarded<kNullShape, signature, &Shape::name>::call)), asCALL_CDECL_OBJLAST

// Pieces are registered as plain values without a null state, so these helpers, unlike the Shape
// ones, call straight through.
Point pieceCentroid(const Piece* piece) {
    return piece->centroid();
}

// The script's out references are passed on as the output pointers of centroid, so the area lands
// directly in the caller's variable.
void pieceCentroidArea(Point& centroid, float& area, const Piece* piece) {
    centroid = piece->centroid(&area);
}

Point pieceNearest(Point q, const Piece* piece) {
    return piece->nearest(q);
}

// The index of the nearest segment and the parameter along it come back through the out
// references.
Point pieceNearestAt(Point q, uint32_t& segment, float& parameter, const Piece* piece) {
    return piece->nearest(q, &segment, &parameter);
}

bool pieceContains(Point p, const Piece* piece) {
    return piece->contains(p);
}

// Written by hand with the same check the guarded methods make: without data it returns whatever
// raiseNullHandle gives for Point and never touches the shape.
Point shapeCentroid(const Shape* shape) {
    if (!shape->data)
        return raiseNullHandle<Point>(kNullShape);
    return shape->centroid();
}

void shapeCentroidArea(Point& centroid, float& area, const Shape* shape) {
    if (!shape->data)
        return raiseNullHandle<void>(kNullShape);
    centroid = shape->centroid(&area);
}

Point shapeNearest(Point q, const Shape* shape) {
    if (!shape->data)
        return raiseNullHandle<Point>(kNullShape);
    return shape->nearest(q);
}

// Unlike the Piece form, this also reports which piece holds the nearest point.
Point shapeNearestAt(Point q, uint32_t& piece, uint32_t& segment, float& parameter, const Shape* shape) {
    if (!shape->data)
        return raiseNullHandle<Point>(kNullShape);
    return shape->nearest(q, &piece, &segment, &parameter);
}

// A null handle, another Shape, or anything else.
bool shapeEqualsAny(void* value, int typeId, const Shape* shape) {
    // A null literal arrives with type id 0, so a Shape equals null exactly when it has no data.
    if (typeId == 0)
        return !shape->data;
    // The type is looked up through the engine of the running context; with no context there is
    // nothing to look it up in, and the result is false.
    asIScriptContext* context = asGetActiveContext();
    asITypeInfo* info = context ? context->GetEngine()->GetTypeInfoById(typeId) : nullptr;
    // Any type not named Shape, or a missing value, compares unequal.
    if (!info || std::string(info->GetName()) != "Shape" || !value)
        return false;
    // For a handle the argument points at the handle, so one more dereference reaches the Shape. A
    // null Shape handle therefore compares unequal, even to a Shape without data.
    if (typeId & asTYPEID_OBJHANDLE)
        value = *static_cast<void**>(value);
    // Equality means sharing the same data, so two Shapes without data compare equal.
    return value && static_cast<const Shape*>(value)->data == shape->data;
}

// Returns the registrar's accumulated result for the whole set.
int32_t bindFigure(Scripts* scripts, asIScriptEngine* engine) {
    scripts->bind("Geometry");
    scripts->bind("Material");
    ScriptRegistrar as(engine);

    // Piece is registered before Shape because the Shape signatures below return Piece&.
    as.valueType<Piece>("Piece", kPieceFlags);
    as.constructor("Piece", "void f()", asFUNCTION((constructScriptValue<Piece>)));
    as.constructor("Piece", "void f(uint32)", asFUNCTION((constructScriptValue<Piece, uint32_t>)));
    as.constructor("Piece", "void f(const Piece &in)", asFUNCTION((constructScriptValue<Piece, const Piece&>)));
    as.destructor("Piece", asFUNCTION(destroyScriptValue<Piece>));
    // A plain field, so a script can store any uint32 in it, not just the Piece_ values.
    as.property("Piece", "uint32 drawType", &Piece::drawType);
    as.method("Piece", "Piece &opAssign(const Piece &in)", asMETHODPR(Piece, operator=, (const Piece&), Piece&));
    as.method("Piece", "void add(const Point &in)", asMETHODPR(Piece, add, (const Point&), void));
    as.method("Piece", "void add(float, float)", asMETHODPR(Piece, add, (float, float), void));
    as.method("Piece", "void drop(uint32)", asMETHOD(Piece, drop));
    as.method("Piece", "uint32 size() const", asMETHOD(Piece, size));
    // The const form returns a copy for reading, the other a reference a script can assign
    // through.
    as.method("Piece", "Point opIndex(uint32) const", asMETHODPR(Piece, operator[], (uint32_t) const, Point));
    as.method("Piece", "Point &opIndex(uint32)", asMETHODPR(Piece, operator[], (uint32_t), Point&));
    as.method("Piece", "void apply(const Transform &in)", asMETHOD(Piece, apply));
    as.method("Piece", "void stripShuffle()", asMETHOD(Piece, stripShuffle));
    as.method("Piece", "bool contains(Point) const", asFUNCTION(pieceContains), asCALL_CDECL_OBJLAST);
    as.method("Piece", "float signedArea() const", asMETHOD(Piece, signedArea));
    as.method("Piece", "float area() const", asMETHOD(Piece, area));
    as.method("Piece", "Point centroid() const", asFUNCTION(pieceCentroid), asCALL_CDECL_OBJLAST);
    as.method("Piece", "void centroid(Point &out, float &out) const", asFUNCTION(pieceCentroidArea),
              asCALL_CDECL_OBJLAST);
    as.method("Piece", "Point nearest(Point) const", asFUNCTION(pieceNearest), asCALL_CDECL_OBJLAST);
    as.method("Piece", "Point nearest(Point, uint32 &out, float &out) const", asFUNCTION(pieceNearestAt),
              asCALL_CDECL_OBJLAST);
    // Registered by address, so scripts read the engine's own statics.
    as.global("const uint32 Piece_Points", &Shape::POINTS);
    as.global("const uint32 Piece_Line", &Shape::LINE);
    as.global("const uint32 Piece_Loop", &Shape::LOOP);
    as.global("const uint32 Piece_Polygon", &Shape::POLYGON);

    as.valueType<Shape>("Shape", kShapeFlags);
    as.constructor("Shape", "void f()", asFUNCTION((constructScriptValue<Shape>)));
    as.constructor("Shape", "void f(const Material &in)", asFUNCTION((constructScriptValue<Shape, const Material&>)));
    as.constructor("Shape", "void f(const Shape &in)", asFUNCTION((constructScriptValue<Shape, const Shape&>)));
    as.destructor("Shape", asFUNCTION(destroyScriptValue<Shape>));
    // The ?& form handles null and foreign types, while the Shape form compares through
    // operator==.
    as.method("Shape", "bool opEquals(?&in) const", asFUNCTION(shapeEqualsAny), asCALL_CDECL_OBJLAST);
    as.method("Shape", "bool opEquals(const Shape &in)", asMETHODPR(Shape, operator==, (const Shape&) const, bool));
    as.method("Shape", "Shape &opAssign(const Shape &in)", asMETHODPR(Shape, operator=, (const Shape&), Shape&));
    // The property keyword turns these get_/set_ pairs into field syntax in scripts.
    as.method("Shape", "Material &get_material() property", GUARDED(Material & (Shape::*)() const, get_material));
    as.method("Shape", "void set_material(const Material &in) property",
              GUARDED(void(Shape::*)(const Material&), set_material));
    as.method("Shape", "Color &get_color() property", GUARDED(Color & (Shape::*)() const, get_color));
    as.method("Shape", "void set_color(const Color &in) property", GUARDED(void(Shape::*)(const Color&), set_color));
    as.method("Shape", "float &get_r() property", GUARDED(float& (Shape::*)() const, get_r));
    as.method("Shape", "void set_r(float) property", GUARDED(void(Shape::*)(float), set_r));
    as.method("Shape", "float &get_g() property", GUARDED(float& (Shape::*)() const, get_g));
    as.method("Shape", "void set_g(float) property", GUARDED(void(Shape::*)(float), set_g));
    as.method("Shape", "float &get_b() property", GUARDED(float& (Shape::*)() const, get_b));
    as.method("Shape", "void set_b(float) property", GUARDED(void(Shape::*)(float), set_b));
    as.method("Shape", "float &get_a() property", GUARDED(float& (Shape::*)() const, get_a));
    as.method("Shape", "void set_a(float) property", GUARDED(void(Shape::*)(float), set_a));
    as.method("Shape", "void alter()", GUARDED(void(Shape::*)(), alter));
    as.method("Shape", "void temporary()", GUARDED(void(Shape::*)(), temporary));
    as.method("Shape", "void temporary(bool)", GUARDED(void(Shape::*)(bool), temporary));
    as.method("Shape", "void apply(const Transform &in)", GUARDED(void(Shape::*)(const Transform&), apply));
    // copy is how a script gets separate data; assignment and the copy constructor share it.
    as.method("Shape", "Shape copy()", GUARDED(Shape(Shape::*)() const, copy));
    as.method("Shape", "void set_tessellation(uint8) property", GUARDED(void(Shape::*)(uint8_t), set_tessellation));
    as.method("Shape", "uint8 &get_tessellation() property", GUARDED(uint8_t & (Shape::*)() const, get_tessellation));
    // The builders return the new Piece by reference so a script can keep editing it in place.
    as.method("Shape", "Piece& buildRectangle(float, float, float, float)",
              GUARDED(Piece & (Shape::*)(float, float, float, float), buildRectangle));
    as.method("Shape", "Piece& buildRectangle(Point, Point)",
              GUARDED(Piece & (Shape::*)(const Point&, const Point&), buildRectangle));
    as.method("Shape", "Piece& buildCircle(float, float, float, int n=24)",
              GUARDED(Piece & (Shape::*)(float, float, float, int32_t), buildCircle));
    as.method("Shape", "Piece& buildCircle(Point, float, int n=24)",
              GUARDED(Piece & (Shape::*)(const Point&, float, int32_t), buildCircle));
    as.method("Shape", "Piece& buildCircle(float, int n=24)", GUARDED(Piece & (Shape::*)(float, int32_t), buildCircle));
    // The default argument names the Piece_Polygon global registered above.
    as.method("Shape", "Piece& add(uint32 type=Piece_Polygon)", GUARDED(Piece & (Shape::*)(uint32_t), add));
    as.method("Shape", "Piece& add(const Piece &in)", GUARDED(Piece & (Shape::*)(const Piece&), add));
    as.method("Shape", "void drop(uint32)", GUARDED(void(Shape::*)(uint32_t), drop));
    as.method("Shape", "void dropLast()", GUARDED(void(Shape::*)(), dropLast));
    as.method("Shape", "Piece& opIndex(uint32)", GUARDED(Piece & (Shape::*)(uint32_t) const, operator[]));
    as.method("Shape", "uint32 size()", GUARDED(uint32_t(Shape::*)() const, size));
    as.method("Shape", "bool contains(const Point &in)", GUARDED(bool(Shape::*)(const Point&) const, contains));
    as.method("Shape", "float area()", GUARDED(float(Shape::*)() const, area));
    // These four use the hand-written helpers above instead of GUARDED.
    as.method("Shape", "Point centroid()", asFUNCTION(shapeCentroid), asCALL_CDECL_OBJLAST);
    as.method("Shape", "void centroid(Point &out, float &out)", asFUNCTION(shapeCentroidArea), asCALL_CDECL_OBJLAST);
    as.method("Shape", "Point nearest(Point)", asFUNCTION(shapeNearest), asCALL_CDECL_OBJLAST);
    as.method("Shape", "Point nearest(Point p, uint32 &out, uint32 &out, float &out)", asFUNCTION(shapeNearestAt),
              asCALL_CDECL_OBJLAST);
    // Registered by address, like the Piece_ constants; uint8 matches the tessellation property.
    as.global("const uint8 Tess_Normal", &Shape::TESS_NORMAL);
    as.global("const uint8 Tess_Invert", &Shape::TESS_NORMAL);
    as.global("const uint8 Tess_Overlap", &Shape::TESS_OVERLAP);
    as.global("const uint8 Tess_Convex", &Shape::TESS_FAN);
    as.global("const uint8 Tess_Fan", &Shape::TESS_FAN);
    as.global("const uint8 Tess_Strip", &Shape::TESS_STRIP);
    return as.result();
}

#undef GUARDED

// A static object that records bindFigure under the set name "Figure", the same kind of name
// bindFigure passes to scripts->bind for its dependencies.
ScriptBindings figureBindings("Figure", bindFigure);

} // namespace

} // namespace brisk
