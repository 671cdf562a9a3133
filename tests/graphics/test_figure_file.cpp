// Figures stored as ".fig" files through the storage module and read back:
// the registered format, round trips, files of older versions, and what
// malformed or foreign files get.

#include "brisk/graphics/figure.h"
#include "brisk/reflect/serialization.h"
#include "brisk/storage/storage.h"
#include "support/fatal.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

using namespace brisk;
using Bone = Figure::Bone;
using ShapeBase = GenericShape<Material, Nothing>;

namespace {

// Expected registration of one member: its name, its description, and the first and last type
// versions that store it.
struct MemberRecord {
    const char* name;
    const char* description;
    uint32_t first;
    uint32_t last;
};

// Expected registration of one type. members lists every declared member, removed ones included,
// in declaration order, because the test compares them by position.
struct TypeRecord {
    const char* name;
    uint32_t version;
    const char* description;
    std::vector<MemberRecord> members;
};

// Last version given to members still stored in the current layout; the records use it for every
// member with no end. A member with a smaller last version, such as "oldVerts" ending at 1,
// belongs to older streams only.
constexpr uint32_t kNow = 0xFFFFFFFFu;

// Looks each record up by name in the type registry and compares its version, its description and
// every declared member. The table also shows which members a stream of a given version carries,
// and the hand-written old files below follow that order.
TEST(FigureFormat, TypesAndMembersAreRegisteredAsStored) {
    const TypeRecord records[] = {
        {"GenericShape<Material, Normal>::Vertex",
         2,
         "A vertex of a GenericShape.",
         {{"desc", "The descriptor value for this vertex.", 1, 1}, {"pos", "The position of this vertex.", 1, kNow}}},
        {"GenericShape<Material, Normal>::Piece",
         2,
         "A distinct piece of a GenericShape.",
         {{"drawType", "The draw type for this shape piece.", 1, kNow},
          {"vertices", "The vertices of the piece.", 2, kNow},
          {"oldVerts", "Leftover from when vertices were more than coordinates.", 1, 1}}},
        {"GenericShape<Material, Normal>::Data",
         1,
         "A GenericShape's actual datamembers are stored here.",
         {{"pieces", "The pieces of this shape.", 1, kNow}, {"desc", "The descriptor of this shape.", 1, kNow}}},
        {"GenericShape<Material, Normal>",
         1,
         "A templated shape class.",
         {{"data", "The actual data referred to by this Shape (a reference object).", 1, kNow}}},
        {"Shape", 1, "A 2D discrete-colors shape with lighting information.", {}},
        {"ShapeSet",
         1,
         "A set of Shapes in the same transform space.  Used to represent an organic frame in a Figure.",
         {{"data", "The actual data of this ShapeSet (a reference object).", 1, kNow}}},
        {"ShapeSet::Data",
         2,
         "A ShapeSet's datamembers are stored here.",
         {{"shapes", "The Shapes in this ShapeSet.", 2, kNow}}},
        {"Figure",
         1,
         "A 2D discrete-colors graphic which supports skeletal animation.",
         {{"data", "The actual data referred to by this Figure (a reference object).", 1, kNow}}},
        {"Figure::Data",
         3,
         "A Figure's datamembers are stored here.",
         {{"root", "The root Bone of this figure.  It is never visible.", 1, kNow},
          {"shapes-old", "The old representation was an STL vector of shapes.", 1, 1},
          {"organics", "The tracks of organic animation available in this Figure.", 3, kNow},
          {"defaults", "The default set of Shapes representing this figure.", 2, kNow}}},
        {"Figure::Part",
         1,
         "An independently moveable bone of a Figure.  If visible, it draws another Figure with its transform.    It "
         "can also act as a parent to other Parts.",
         {{"data", "The actual data referred to by this Bone (a reference object).", 1, kNow}}},
        {"Figure::Part::Data",
         4,
         "A Figure::Part's datamembers are stored here.",
         {{"name", "This Bone's name, useful for animation and other stuff.", 1, kNow},
          {"root", "Held a redundant reference to the root bone.", 1, 3},
          {"parent", "The Data object of the parent Bone of this one.", 1, kNow},
          {"part", "The Figure, if any, corresponding to this part.", 1, kNow},
          {"position", "This Bone's base positioning, before animation.", 1, kNow},
          {"z", "The Z-offset of this bone, for parallax.", 3, kNow},
          {"depth", "The depth of this Bone relative to its parent.", 3, kNow},
          {"children", "The sub-parts of this part, which inherit its transformation.", 1, kNow},
          {"width", "The width of the bone representation of the Bone.", 2, kNow},
          {"length", "The length of the bone representation of the Bone.", 2, kNow}}},
    };
    for (const TypeRecord& record : records) {
        SCOPED_TRACE(record.name);
        // A name with no registration gives a null TypeID, and ASSERT_FALSE then ends this record
        // before its data is touched.
        const TypeID type = TypeID::fromName(record.name);
        ASSERT_FALSE(type.isNull());
        EXPECT_EQ(type.version(), record.version);
        EXPECT_EQ(type.description(), record.description);
        // Removed members too, in the order they were declared.
        const TypeID::MemberList& members = type.data()->declared;
        // Sizes are asserted before the loop, so indexing record.members never runs past its end.
        ASSERT_EQ(members.size(), record.members.size());
        for (size_t i = 0; i < members.size(); ++i) {
            EXPECT_EQ(members[i]->name(), record.members[i].name);
            EXPECT_EQ(members[i]->description(), record.members[i].description);
            EXPECT_EQ(members[i]->initialVersion(), record.members[i].first);
            EXPECT_EQ(members[i]->finalVersion(), record.members[i].last);
            // Every member, removed ones too, must be both saved and synced.
            EXPECT_TRUE(members[i]->saved());
            EXPECT_TRUE(members[i]->synced());
        }
    }
    // Shape is registered with GenericShape<Material, Nothing> as its parent type.
    EXPECT_EQ(Shape::typeID.parent(), ShapeBase::typeID);
}

// Types are created with a null argument, the way a reader makes them before filling them. A Shape
// gets data with fuchsia colour, no pieces and a cache, while the plain GenericShape and the Bone
// get no data at all. A ShapeSet gets data, and a Figure gets a root bone that already has data.
TEST(FigureFormat, FactoriesMakeTheDocumentedDefaults) {
    Ref<Reflected> shape = Shape::typeID.create(nullptr);
    const Shape& made = dynamic_cast<const Shape&>(*shape);
    ASSERT_TRUE(made.data);
    EXPECT_EQ(made.get_color(), FUCHSIA);
    EXPECT_EQ(made.size(), 0u);
    EXPECT_NE(made.data->cache, nullptr);

    Ref<Reflected> generic = ShapeBase::typeID.create(nullptr);
    EXPECT_FALSE(dynamic_cast<const ShapeBase&>(*generic).data);
    Ref<Reflected> piece = Shape::Piece::typeID.create(nullptr);
    EXPECT_EQ(dynamic_cast<const Shape::Piece&>(*piece).drawType, Shape::POLYGON);
    Ref<Reflected> set = ShapeSet::typeID.create(nullptr);
    EXPECT_TRUE(dynamic_cast<const ShapeSet&>(*set).data);
    Ref<Reflected> bone = Bone::typeID.create(nullptr);
    EXPECT_FALSE(dynamic_cast<const Bone&>(*bone).data);
    Ref<Reflected> boneData = Bone::Data::typeID.create(nullptr);
    // The reader's default bone width. Files stored before width existed keep this value, as the
    // version one test checks.
    EXPECT_EQ(dynamic_cast<const Bone::Data&>(*boneData).width, 0.1f);
    Ref<Reflected> figure = Figure::typeID.create(nullptr);
    EXPECT_TRUE(dynamic_cast<const Figure&>(*figure).data->root.data);
}

// Builds a figure with one default shape, a rectangle built from (0, 0) and (side, side), used as
// the part figure of bones.
Figure squareFigure(float side, const Color& color) {
    Figure figure;
    figure.data->defaults.add(Material(color)).buildRectangle(0, 0, side, side);
    return figure;
}

// Makes a named bone carrying part, hangs it under parent at the given depth and returns it, so
// callers can hang more bones under it or set its fields.
Bone boneUnder(const Bone& parent, const std::string& name, float depth, const Figure& part,
               const Transform& position) {
    Bone bone(name, part, position);
    bone.setParent(parent, depth);
    return bone;
}

// Every kind of content a figure file holds, with siblings at distinct depths.
Figure richFigure() {
    Figure figure;
    // The first default shape sets all four material fields, a circle, a line piece with a single
    // vertex and a points piece with none, so the round trip covers unusual piece sizes.
    Shape body = figure.data->defaults.add(Material(Color(0.1f, 0.2f, 0.3f, 0.4f), WHITE, BLUE, Mat_Multiply));
    body.buildCircle(Point(1, 2), 3, 7);
    body.add(Shape::LINE).add(-1, -2);
    body.add(Shape::POINTS);
    figure.data->defaults.add(Material(RED)).buildRectangle(0, 0, 1, 1);
    // The defaults set itself becomes the first "walk" frame, so the file holds one set reached
    // from two places. The round-trip test checks that it comes back shared.
    figure.addFrame("walk", figure.defaults());
    ShapeSet frame;
    frame.add(Material(GREEN)).buildRectangle(5, 5, 6, 7);
    figure.addFrame("walk", frame);
    // An empty frame, to check that a set with no shapes survives the round trip.
    figure.addFrame("idle", ShapeSet());

    // The hand figure has its own bone, so parts nest figure within bone within figure.
    Figure hand = squareFigure(0.5f, BLUE);
    boneUnder(hand.root(), "finger", -0.5f, squareFigure(0.1f, RED), Transform(Point(0.5f, 0)));
    Bone arm =
        boneUnder(figure.root(), "arm", 2, squareFigure(2, GREEN), Transform(Point(1, 0), Degrees(30), Scale(1.5f)));
    // Non-default z, width and length make the round trip prove that these members are written.
    arm.data->z = -1.5f;
    arm.data->width = 0.25f;
    arm.data->length = 3;
    boneUnder(arm, "hand", -1, hand, Transform(Point(0, 2)));
    boneUnder(figure.root(), "head", -3, squareFigure(1, WHITE), Transform(Point(0, 4)));
    boneUnder(figure.root(), "tail", 0.5f, squareFigure(1, BLACK), Transform(Point(0, -4)));
    return figure;
}

// Compares the material fields and then, piece by piece, the draw type and vertex positions. The
// asserts on data stop a null shape before it is dereferenced.
void expectSameShape(const Shape& a, const Shape& b) {
    ASSERT_TRUE(a.data);
    ASSERT_TRUE(b.data);
    EXPECT_EQ(a.get_material().ambient, b.get_material().ambient);
    EXPECT_EQ(a.get_material().specular, b.get_material().specular);
    EXPECT_EQ(a.get_material().emissive, b.get_material().emissive);
    EXPECT_EQ(a.get_material().blend, b.get_material().blend);
    // Piece counts are asserted first, so b[i] is always in range.
    ASSERT_EQ(a.size(), b.size());
    for (uint32_t i = 0; i < a.size(); ++i) {
        EXPECT_EQ(a[i].drawType, b[i].drawType);
        EXPECT_EQ(a[i].vertices, b[i].vertices);
    }
}

void expectSameSet(const ShapeSet& a, const ShapeSet& b) {
    ASSERT_EQ(a.size(), b.size());
    for (uint32_t i = 0; i < a.size(); ++i)
        expectSameShape(a[i], b[i]);
}

// Declared ahead because comparing a bone recurses into its part's figure, which in turn compares
// that figure's root bone.
void expectSameFigure(const Figure& a, const Figure& b);

// Walks both bone trees together: first the fields, then the part figure if there is one, then the
// children pairwise in iteration order. It also checks that each child of b points back to b's
// data as its parent.
void expectSameBone(const Bone& a, const Bone& b) {
    SCOPED_TRACE(a.data->name);
    EXPECT_EQ(a.data->name, b.data->name);
    EXPECT_EQ(a.data->depth, b.data->depth);
    EXPECT_EQ(a.data->z, b.data->z);
    EXPECT_EQ(a.data->width, b.data->width);
    EXPECT_EQ(a.data->length, b.data->length);
    EXPECT_EQ(a.data->position, b.data->position);
    // Either both bones carry a part or neither does; only then is *part dereferenced.
    ASSERT_EQ(a.data->part == nullptr, b.data->part == nullptr);
    if (a.data->part)
        expectSameFigure(*a.data->part, *b.data->part);
    ASSERT_EQ(a.data->children.size(), b.data->children.size());
    // Advances through b's children alongside a's. The size assert above keeps it in range, and
    // the pairing relies on both sets iterating in the same order.
    auto other = b.data->children.begin();
    for (const Bone& child : a.data->children) {
        EXPECT_EQ(other->data->parent, b.data.get());
        expectSameBone(child, *other++);
    }
}

// Compares the defaults, then every organic track by name and frame by frame, then the whole bone
// tree from the root.
void expectSameFigure(const Figure& a, const Figure& b) {
    expectSameSet(a.defaults(), b.defaults());
    ASSERT_EQ(a.data->organics.size(), b.data->organics.size());
    for (const auto& [track, frames] : a.data->organics) {
        // at() throws if b lacks a track that a has; the size check above means neither side has
        // extra tracks.
        const std::vector<ShapeSet>& others = b.data->organics.at(track);
        ASSERT_EQ(frames.size(), others.size());
        for (size_t i = 0; i < frames.size(); ++i)
            expectSameSet(frames[i], others[i]);
    }
    expectSameBone(a.root(), b.root());
}

// Each test gets a scratch directory from ScratchTest, with get and present reading and probing
// its files. save and load go through one Storage built over the fixture's module set.
class FigureFile : public testing_support::ScratchTest {
protected:
    // storage is built from modules, so modules must stay declared before storage, because members
    // are constructed in declaration order.
    FigureFile() : storage(modules) {}

    void save(const Figure& figure, const std::string& path) {
        // The cast selects the Reflected overload of operator<< on the serializer that write()
        // returns.
        storage.file(path).write() << static_cast<const Reflected&>(figure);
    }

    Figure load(const std::string& path) {
        Figure figure;
        // Loads into a fresh figure. A failed read ends the process with a fatal error rather than
        // returning, as the truncated-file test shows.
        storage.file(path).load(figure);
        return figure;
    }

    ModuleSet modules;
    Storage storage;
};

// Saves the rich figure, reads it back and compares the two deeply, then saves the copy. The two
// files must match byte for byte, start with "BriskEngineSerial" (17 characters), and leave no
// first.fig.tmp behind.
TEST_F(FigureFile, AFigureSurvivesTheRoundTripByteForByte) {
    const Figure figure = richFigure();
    save(figure, "first.fig");
    const Figure back = load("first.fig");
    expectSameFigure(figure, back);
    // A set stored twice is read back as one.
    EXPECT_TRUE(back.data->organics.at("walk")[0] == back.defaults());
    // The loaded shape has a cache, as a freshly created one does.
    EXPECT_NE(back.defaults()[0].data->cache, nullptr);

    save(back, "second.fig");
    const std::string first = get("first.fig");
    EXPECT_EQ(first.substr(0, 17), "BriskEngineSerial");
    EXPECT_EQ(first, get("second.fig"));
    EXPECT_FALSE(present("first.fig.tmp"));
}

// Builds sixty bones. Every third one (i = 0, 3, 6, ...) hangs from the root, and the next two
// each hang from the bone before, giving chains of three. The 0.001·i term keeps depths apart: i =
// 3 and i = 10 share i % 7 = 3 but get 0.003 and 0.01.
TEST_F(FigureFile, ABigFigureWithManyBonesRoundTrips) {
    Figure figure;
    Bone parent = figure.root();
    for (int i = 0; i < 60; ++i) {
        Bone bone = boneUnder(i % 3 == 0 ? figure.root() : parent, "bone" + std::to_string(i),
                              static_cast<float>(i % 7) - 3 + 0.001f * static_cast<float>(i),
                              squareFigure(static_cast<float>(i + 1), RED), Transform(Point(0, 1)));
        // parent always holds the newest bone; the next bone ignores it only when i % 3 == 0.
        parent = bone;
    }
    save(figure, "big.fig");
    const Figure back = load("big.fig");
    expectSameFigure(figure, back);
    save(back, "again.fig");
    // Re-saving the loaded copy must give identical bytes.
    EXPECT_EQ(get("big.fig"), get("again.fig"));
}

// Writes a stream by hand, the way older builds laid figures out.
class Writer {
public:
    // Every method writes one value through the serializer and returns the Writer for chaining.
    // The fixed parameter types pick the operator<< overload, and so the width stored.
    explicit Writer(Serializer& out) : out_(out) {}
    Writer& u8(uint8_t v) {
        out_ << v;
        return *this;
    }
    Writer& u16(uint16_t v) {
        out_ << v;
        return *this;
    }
    Writer& u32(uint32_t v) {
        out_ << v;
        return *this;
    }
    Writer& f(float v) {
        out_ << v;
        return *this;
    }
    // Strings go through the serializer's own string form, not operator<<.
    Writer& text(const std::string& s) {
        out_.writeString(s);
        return *this;
    }
    // A type met for the first time: its index, name hash and version.
    Writer& type(uint16_t index, const char* name, uint32_t version) {
        out_ << index << TypeID::fromName(name).hash() << version;
        return *this;
    }
    // x is written first, then y.
    Writer& point(float x, float y) { return f(x).f(y); }

private:
    Serializer& out_;
};

// Transform, Point, Angle and Scale take indices 5 to 8 in both files.
void writeTransform(Writer& w, bool first, float x, float y) {
    // Each type is introduced just before its first value, so the first call interleaves
    // declarations with data. A later call reuses indices 5 to 8 and writes only values.
    if (first)
        w.type(5, "Transform", 1).type(6, "Point", 1);
    w.point(x, y);
    if (first)
        w.type(7, "Angle", 1);
    // The angle is written as the pair (1, 0) and the scale as the single float 1.
    w.point(1, 0);
    if (first)
        w.type(8, "Scale", 1);
    w.f(1);
}

// A root named "root" with one child "arm" at (3, 4), both as stored before
// bones had depths.
void writeOldBones(Writer& w) {
    // The fields follow the version 1 member order of Figure::Part::Data in the registry table:
    // name, root, parent, part, position, children. Width, length, z and depth did not exist yet,
    // so the reader leaves its defaults for them.
    w.type(3, "Figure::Part", 1).u8('+').type(4, "Figure::Part::Data", 1);
    // The root's root, parent and part members are each written as the single byte '0'.
    w.text("root").u8('0').u8('0').u8('0');
    writeTransform(w, true, 0, 0);
    // The root has one child.
    w.u32(1);
    // The child reuses type index 4 as a number only. Its root and parent members are each '-'
    // followed by 2, and the version one test then finds that arm's parent is the root bone's
    // data.
    w.u8('+').u16(4).text("arm").u8('-').u32(2).u8('-').u32(2).u8('0');
    writeTransform(w, false, 3, 4);
    // arm has no children.
    w.u32(0);
}

// Writes a version 1 figure by hand: the root bone, then shapes-old holding one shape. Its version
// 1 piece stores drawType and then oldVerts, each vertex a three-float normal before its point,
// followed by the shape's material. Loading must move the shape into the defaults, keep only
// vertex positions, leave no tracks and give the arm the reader's defaults.
TEST_F(FigureFile, AVersionOneFigureMovesItsShapesIntoTheDefaults) {
    {
        // The braces end the serializer's lifetime before the file is loaded.
        Serializer out = storage.file("old.fig").write();
        Writer w(out);
        w.type(1, "Figure", 1).u8('+').type(2, "Figure::Data", 1);
        writeOldBones(w);
        // shapes-old: one shape with one piece of three vertices, each once
        // carrying a normal.
        w.u32(1).type(9, "Shape", 1).type(10, "GenericShape<Material, Normal>", 1);
        w.u8('+').type(11, "GenericShape<Material, Normal>::Data", 1);
        w.u32(1).type(12, "GenericShape<Material, Normal>::Piece", 1).u32(Shape::POLYGON).u32(3);
        w.type(13, "GenericShape<Material, Normal>::Vertex", 1).type(14, "Normal", 1).f(0).f(0).f(1).point(0, 0);
        w.f(0).f(0).f(1).point(2, 0);
        w.f(0).f(0).f(1).point(0, 2);
        // The material is three colours of four floats each, the first carrying the Color type
        // declaration, then the blend mode.
        w.type(15, "Material", 1).type(16, "Color", 1).f(1).f(0.5f).f(0).f(1);
        w.f(0).f(0).f(0).f(1).f(0).f(0).f(0).f(1).u32(Mat_Opaque);
    }
    // Whatever loading prints to standard output is captured and dropped.
    testing::internal::CaptureStdout();
    const Figure figure = load("old.fig");
    testing::internal::GetCapturedStdout();

    ASSERT_EQ(figure.defaults().size(), 1u);
    const Shape& shape = figure.defaults()[0];
    ASSERT_EQ(shape.size(), 1u);
    EXPECT_EQ(shape[0].vertices, (std::vector<Point>{{0, 0}, {2, 0}, {0, 2}}));
    EXPECT_EQ(shape.get_color(), Color(1, 0.5f, 0, 1));
    EXPECT_EQ(shape.get_material().blend, Mat_Opaque);
    EXPECT_NE(shape.data->cache, nullptr);
    EXPECT_TRUE(figure.data->organics.empty());

    EXPECT_EQ(figure.root().data->name, "root");
    ASSERT_EQ(figure.root().data->children.size(), 1u);
    const Bone& arm = *figure.root().data->children.begin();
    EXPECT_EQ(arm.data->name, "arm");
    EXPECT_EQ(arm.data->parent, figure.root().data.get());
    EXPECT_EQ(arm.data->position.t, Point(3, 4));
    // None of depth, z, width or length was stored, so each keeps the reader's default.
    EXPECT_EQ(arm.data->depth, 0);
    EXPECT_EQ(arm.data->z, 0);
    EXPECT_EQ(arm.data->width, 0.1f);
    EXPECT_EQ(arm.data->length, 1.0f);
}

// Version 2 Figure::Data stores root and then defaults, since shapes-old ended at 1 and organics
// starts at 3. The defaults set's data is version 1, from before ShapeSet::Data held shapes, so
// nothing follows its header. The set loads with data but no shapes.
TEST_F(FigureFile, AVersionTwoFigureHasDefaultsAndNoTracks) {
    {
        Serializer out = storage.file("two.fig").write();
        Writer w(out);
        w.type(1, "Figure", 1).u8('+').type(2, "Figure::Data", 2);
        writeOldBones(w);
        // defaults: a set whose data was stored before it held shapes.
        w.type(9, "ShapeSet", 1).u8('+').type(10, "ShapeSet::Data", 1);
    }
    testing::internal::CaptureStdout();
    const Figure figure = load("two.fig");
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(figure.defaults().data);
    EXPECT_EQ(figure.defaults().size(), 0u);
    EXPECT_TRUE(figure.data->organics.empty());
    EXPECT_EQ(figure.root().data->children.size(), 1u);
}

// Runs in a death-test child: builds a figure, breaks it, saves and loads it.
void loadBroken(const std::function<void(Figure&)>& breakIt) {
    // Builds its own module set and storage, since it runs outside any fixture.
    ModuleSet modules;
    Storage storage(modules);
    {
        Figure figure;
        // Two children of the root, a and b, give each broken case something to rewire.
        boneUnder(figure.root(), "a", 1, squareFigure(1, RED), Transform());
        boneUnder(figure.root(), "b", 0, squareFigure(1, RED), Transform());
        breakIt(figure);
        storage.file("broken.fig").write() << static_cast<const Reflected&>(figure);
    }
    Figure loaded;
    storage.file("broken.fig").load(loaded);
    // Reaching here means load returned; exiting with 0 ends the child normally instead of letting
    // it run on through the rest of the test.
    std::exit(0);
}

// Finds a direct child of the root by name, through the root data's find.
Bone child(const Figure& figure, const std::string& name) {
    return figure.root().data->find(name);
}

// Each case corrupts the tree after building it, and the save writes it as it is. Loading must
// then end with the single fatal message instead of looping. In the parent mismatch case, a stays
// listed under the root while its parent names b. In the root case, the root's own parent pointer
// names a.
TEST(FigureFileDeath, BrokenBoneTreesAreFatalNotEndless) {
    const struct {
        const char* name;
        std::function<void(Figure&)> breakIt;
    } cases[] = {
        {"cycle",
         [](Figure& f) {
             // b is moved under a, and a is also listed under b, so walking children goes a, b, a,
             // and so on.
             const Bone a = child(f, "a");
             const Bone b = child(f, "b");
             f.root().data->children.erase(b);
             a.data->children.insert(b);
             b.data->parent = a.data.get();
             b.data->children.insert(a);
         }},
        {"parent mismatch", [](Figure& f) { child(f, "a").data->parent = child(f, "b").data.get(); }},
        {"listed twice",
         [](Figure& f) {
             // c hangs under a and is also inserted into b's children, so one bone appears in two
             // lists.
             const Bone a = child(f, "a");
             Bone c("c", squareFigure(1, RED), Transform());
             c.setParent(a, 0);
             child(f, "b").data->children.insert(c);
         }},
        {"root with a parent", [](Figure& f) { f.root().data->parent = child(f, "a").data.get(); }},
        {"depth not a number",
         [](Figure& f) {
             // Re-hangs a under the root with a NaN depth.
             const Bone a = child(f, "a");
             a.setParent(f.root(), std::numeric_limits<float>::quiet_NaN());
         }},
        {"figure inside itself",
         [](Figure& f) {
             // A bone whose part is the figure itself, hung under a, so the figure contains
             // itself.
             Bone self("self", f, Transform());
             self.setParent(child(f, "a"), 0);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testing_support::expectFatal([&] { loadBroken(c.breakIt); }, "Bad bone tree in figure file.");
    }
}

// A default Shape is pushed straight into the stored vector, skipping the set's add. The null
// shape therefore reaches the file and fails on load.
TEST(FigureFileDeath, NullShapesInAStoredSetAreFatal) {
    testing_support::expectFatal(
        [] { loadBroken([](Figure& f) { f.data->defaults.data->shapes.push_back(Shape()); }); },
        "Cannot add null shape to set.");
}

// Cuts a saved file at points within its first bytes and across its body. Each prefix is loaded in
// a child with a fresh Storage and must end in the reader's "Cannot read" fatal error.
TEST_F(FigureFile, TruncatedFilesEndInTheReadersFatalError) {
    save(richFigure(), "whole.fig");
    const std::string whole = get("whole.fig");
    ASSERT_GT(whole.size(), 200u);
    for (size_t cut :
         {size_t{21}, size_t{22}, size_t{40}, whole.size() / 3, whole.size() / 2, whole.size() - 5, whole.size() - 1}) {
        SCOPED_TRACE(cut);
        testing_support::expectFatal(
            [&] {
                // The temporary ofstream closes at the end of the statement, so the whole prefix
                // is on disk before loading.
                std::ofstream("cut.fig", std::ios::binary) << whole.substr(0, cut);
                ModuleSet modules;
                Storage storage(modules);
                Figure figure;
                storage.file("cut.fig").load(figure);
                std::exit(0);
            },
            "Cannot read - cut.fig");
    }
}

// A child writes a file that is not a serial file, prints whether read() reports good, then loads
// it and exits with code 1. out.txt and error.txt in the child's directory are then searched for
// the header complaint, "good: 0" and the read error.
TEST(FigureFileDeath, AForeignFileIsNotASerialFile) {
    testing_support::ChildDir dir;
    EXPECT_EXIT(
        {
            dir.enter();
            std::ofstream("foreign.fig", std::ios::binary) << "<svg>not a figure at all</svg>";
            ModuleSet modules;
            Storage storage(modules);
            const bool good = storage.file("foreign.fig").read().good();
            std::cout << "good: " << good << std::endl;
            Figure figure;
            storage.file("foreign.fig").load(figure);
            std::exit(0);
        },
        testing::ExitedWithCode(1), "");
    const std::string out = dir.read("out.txt");
    EXPECT_NE(out.find("foreign.fig: Not a BriskEngineSerial file!"), std::string::npos) << out;
    EXPECT_NE(out.find("good: 0"), std::string::npos) << out;
    EXPECT_NE(dir.read("error.txt").find("\nCannot read - foreign.fig\n"), std::string::npos);
}

} // namespace
