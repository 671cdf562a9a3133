/*
 * Registers the reflected classes that make up the stored figure format, checks a freshly read
 * bone tree, and implements the shape-set, outline-nesting, figure and bone operations. After a
 * figure is read, finishRead first checks that every bone's parent pointer agrees with the set
 * that lists it and re-sorts children by their read depths, then follows part figures to reject a
 * figure shown inside itself. Picking walks each bone's children from lowest to highest depth, so
 * bones in front of a part are tried before the part and bones behind it after. Bones own their
 * children through ordered sets, own their part figure through a raw pointer, and point back to
 * their parent without owning it.
 */
#include "brisk/graphics/figure.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace brisk {

TypeID ShapeSet::typeID;
TypeID ShapeSet::Data::typeID;
TypeID Figure::typeID;
TypeID Figure::Data::typeID;
TypeID Figure::Bone::typeID;
TypeID Figure::Bone::Data::typeID;

using Bone = Figure::Bone;

namespace {

using registered::enter;
using registered::member;
using registered::MemberPast;
constexpr uint32_t kSavedSynced = registered::Saved | registered::Synced;

// Runs once, during static initialisation of this file. The "shapes-old" and "root" entries are
// past members: they are read but have no field, and only "shapes-old" is used, by
// Figure::Data::upgrade.
const bool figureRegistered = [] {
    registered::Class<ShapeSet> set(
        "ShapeSet", "A set of Shapes in the same transform space.  Used to represent an organic frame in a Figure.", 1);
    set.addMember(member(&ShapeSet::data, "data", "The actual data of this ShapeSet (a reference object)."));
    enter(set);

    registered::Class<ShapeSet::Data> setData("ShapeSet::Data", "A ShapeSet's datamembers are stored here.", 2);
    setData.addMember(member(&ShapeSet::Data::shapes, "shapes", "The Shapes in this ShapeSet.", kSavedSynced, 2));
    enter(setData);

    registered::Class<Figure> figure("Figure", "A 2D discrete-colors graphic which supports skeletal animation.", 1);
    figure.addMember(member(&Figure::data, "data", "The actual data referred to by this Figure (a reference object)."));
    enter(figure);

    registered::Class<Figure::Data> figureData("Figure::Data", "A Figure's datamembers are stored here.", 3);
    figureData.addMember(member(&Figure::Data::root, "root", "The root Bone of this figure.  It is never visible."))
        .addMember(MemberPast<Figure::Data, std::vector<Shape>>::create(
            "shapes-old", "The old representation was an STL vector of shapes.", kSavedSynced, 1, 1))
        .addMember(member(&Figure::Data::organics, "organics",
                          "The tracks of organic animation available in this Figure.", kSavedSynced, 3))
        .addMember(member(&Figure::Data::defaults, "defaults", "The default set of Shapes representing this figure.",
                          kSavedSynced, 2));
    enter(figureData);

    registered::Class<Bone> bone("Figure::Part",
                                 "An independently moveable bone of a Figure.  If visible, it draws another Figure "
                                 "with its transform.    It can also act as a parent to other Parts.",
                                 1);
    bone.addMember(member(&Bone::data, "data", "The actual data referred to by this Bone (a reference object)."));
    enter(bone);

    registered::Class<Bone::Data> boneData("Figure::Part::Data", "A Figure::Part's datamembers are stored here.", 4);
    boneData.addMember(member(&Bone::Data::name, "name", "This Bone's name, useful for animation and other stuff."))
        .addMember(MemberPast<Bone::Data, Bone::Data*>::create("root", "Held a redundant reference to the root bone.",
                                                               kSavedSynced, 1, 3))
        .addMember(member(&Bone::Data::parent, "parent", "The Data object of the parent Bone of this one."))
        .addMember(member(&Bone::Data::part, "part", "The Figure, if any, corresponding to this part."))
        .addMember(member(&Bone::Data::position, "position", "This Bone's base positioning, before animation."))
        .addMember(member(&Bone::Data::z, "z", "The Z-offset of this bone, for parallax.", kSavedSynced, 3))
        .addMember(
            member(&Bone::Data::depth, "depth", "The depth of this Bone relative to its parent.", kSavedSynced, 3))
        .addMember(
            member(&Bone::Data::children, "children", "The sub-parts of this part, which inherit its transformation."))
        .addMember(
            member(&Bone::Data::width, "width", "The width of the bone representation of the Bone.", kSavedSynced, 2))
        .addMember(member(&Bone::Data::length, "length", "The length of the bone representation of the Bone.",
                          kSavedSynced, 2));
    enter(boneData);
    return true;
}();

// Every structural error in a stored bone tree or part graph ends here.
[[noreturn]] void badBoneTree() {
    BRISK_FATAL("Bad bone tree in figure file.");
}

// Every bone below the root is listed by exactly the parent its pointer
// names, once, with a depth that orders; children are then re-sorted, since
// a bone may have entered its parent's set before its depth was read.
void checkBoneTree(Bone::Data* root) {
    // The root must exist and have no parent.
    if (!root || root->parent)
        badBoneTree();
    std::unordered_set<const Bone::Data*> seen;
    std::vector<Bone::Data*> pending{root};
    while (!pending.empty()) {
        Bone::Data* bone = pending.back();
        pending.pop_back();
        // A bone popped twice is listed by two parents, or twice by one, or lies on a cycle.
        if (!seen.insert(bone).second)
            badBoneTree();
        for (const Bone& child : bone->children) {
            // A NaN depth is rejected here, so a checked tree holds only ordered depths.
            if (!child.data || child.data->parent != bone || std::isnan(child.data->depth))
                badBoneTree();
            pending.push_back(child.data.get());
        }
        bone->children = Bone::Children(bone->children.begin(), bone->children.end());
    }
}

// A figure shown, at any level, as a part of its own bones would be drawn
// without end.
void checkPartsAcyclic(const Figure::Data* top) {
    // A figure met again after it has finished is fine and is not walked twice. If A shows B
    // twice, B is walked once; if B also shows A, A is still false and the check fails.
    std::unordered_map<const Figure::Data*, bool> done; // false while on the path
    // A std::function lets the lambda call itself for nested part figures.
    std::function<void(const Figure::Data*)> visit = [&](const Figure::Data* figure) {
        auto [state, fresh] = done.emplace(figure, false);
        if (!fresh) {
            if (!state->second)
                badBoneTree();
            return;
        }
        // Bones are walked with an explicit stack, and recursion happens only across part figures.
        // A bone without data is skipped.
        std::vector<const Bone::Data*> bones{figure->root.data.get()};
        while (!bones.empty()) {
            const Bone::Data* bone = bones.back();
            bones.pop_back();
            if (!bone)
                continue;
            if (bone->part && bone->part->data)
                visit(bone->part->data.get());
            for (const Bone& child : bone->children)
                bones.push_back(child.data.get());
        }
        // Set only after all of the figure's bones and their parts have been walked.
        done[figure] = true;
    };
    visit(top);
}

} // namespace

ShapeSet::ShapeSet() : data(new Data) {}

void ShapeSet::add(const Shape& shape) {
    if (!shape.data)
        BRISK_FATAL("Cannot add null shape to set.");
    data->shapes.push_back(shape);
}

Shape ShapeSet::add(const Material& material) {
    Shape shape(material);
    add(shape);
    return shape;
}

void ShapeSet::add(const ShapeSet& other) {
    // The shapes are copied first, so adding a set to itself does not append to the vector it is
    // iterating; a set of two shapes added to itself ends with four.
    const std::vector<Shape> shapes = other.data->shapes;
    for (const Shape& shape : shapes)
        add(shape);
}

void ShapeSet::drop(uint32_t i) {
    if (i >= data->shapes.size())
        BRISK_FATAL("ShapeSet::drop - index too high!");
    // Later shapes move down by one index.
    data->shapes.erase(data->shapes.begin() + i);
}

uint32_t ShapeSet::size() const {
    return static_cast<uint32_t>(data->shapes.size());
}

Shape& ShapeSet::operator[](uint32_t i) {
    // No bounds check here, unlike drop; i must be below size().
    return data->shapes[i];
}

const Shape& ShapeSet::operator[](uint32_t i) const {
    return data->shapes[i];
}

std::vector<Shape>::iterator ShapeSet::begin() {
    return data->shapes.begin();
}

std::vector<Shape>::iterator ShapeSet::end() {
    return data->shapes.end();
}

std::vector<Shape>::const_iterator ShapeSet::begin() const {
    return data->shapes.begin();
}

std::vector<Shape>::const_iterator ShapeSet::end() const {
    return data->shapes.end();
}

void ShapeSet::apply(const Transform& t) {
    for (Shape& shape : data->shapes)
        shape.apply(t);
}

Shape ShapeSet::pick(const Point& p) const {
    // Walking from the end makes the last matching shape win.
    for (auto it = data->shapes.rbegin(); it != data->shapes.rend(); ++it) {
        if (it->contains(p))
            return *it;
    }
    return Shape();
}

ShapeSet ShapeSet::copy() const {
    ShapeSet result;
    for (const Shape& shape : data->shapes)
        result.add(shape.copy());
    return result;
}

ShapeSet ShapeSet::shallowCopy() const {
    ShapeSet result;
    result.data->shapes = data->shapes;
    return result;
}

void ShapeSet::Data::finishRead() {
    for (const Shape& shape : shapes) {
        if (!shape.data)
            BRISK_FATAL("Cannot add null shape to set.");
    }
}

OutlineNode::OutlineNode(const Shape& shape) {
    // Each non-empty piece becomes its own one-piece shape with the same material, and the pieces
    // may arrive in any order. The root node holds no shape.
    for (const Shape::Piece& piece : shape.data->pieces) {
        if (piece.vertices.empty())
            continue;
        Shape outline(shape.data->desc);
        outline.add(piece);
        insert(leaf(outline));
    }
}

std::unique_ptr<OutlineNode> OutlineNode::leaf(const Shape& shape) {
    std::unique_ptr<OutlineNode> node(new OutlineNode);
    node->shape_ = shape;
    return node;
}

void OutlineNode::insert(std::unique_ptr<OutlineNode> node) {
    const Point& first = node->firstVertex();
    for (const auto& child : children_) {
        if (child->shape_.contains(first))
            return child->insert(std::move(node));
    }

    // Existing siblings that lie inside the new node move under it, and the rest stay.
    std::vector<std::unique_ptr<OutlineNode>> kept;
    for (auto& child : children_) {
        if (node->shape_.contains(child->firstVertex()))
            node->children_.push_back(std::move(child));
        else
            kept.push_back(std::move(child));
    }
    children_ = std::move(kept);
    children_.push_back(std::move(node));
}

ShapeSet OutlineNode::toShapeSet() const {
    ShapeSet out;
    // Only the root's children, the outermost outlines, start shapes here.
    for (const auto& child : children_)
        child->emit(out);
    return out;
}

void OutlineNode::emit(ShapeSet& out) const {
    // The copy goes into out before any island inside its holes is emitted, so outer shapes come
    // first. Each hole contributes its single piece, and islands in a hole start new shapes two
    // levels down.
    Shape shape = shape_.copy();
    out.add(shape);
    for (const auto& hole : children_) {
        shape.add(hole->shape_.data->pieces.front());
        for (const auto& inner : hole->children_)
            inner->emit(out);
    }
}

Figure::Figure() : data(new Data) {}

Figure::Data::Data() {
    // The root bone gets its own data and no parent.
    root.data = new Bone::Data;
}

void Figure::Data::upgrade(SerialData& bag) {
    // Only versions up to 1 stored shapes as a plain vector. Each such shape is appended to the
    // defaults and is fatal if it has no data.
    if (bag.version > 1)
        return;
    for (const Shape& shape : bag.get<std::vector<Shape>>("shapes-old"))
        defaults.add(shape);
}

void Figure::Data::finishRead() {
    // The tree is checked and re-sorted before the part walk, which follows children. Missing
    // defaults get fresh empty data so later calls can use them.
    checkBoneTree(root.data.get());
    checkPartsAcyclic(this);
    if (!defaults.data)
        defaults = ShapeSet();
}

Bone Figure::root() const {
    return data->root;
}

ShapeSet Figure::defaults() const {
    return data->defaults;
}

void Figure::addFrame(const std::string& track, const ShapeSet& frame) {
    data->organics[track].push_back(frame);
}

Figure Figure::clone(bool share) const {
    // A set used twice in the source is one set in the clone.
    std::unordered_map<const ShapeSet::Data*, ShapeSet> copies;
    auto copyOf = [&](const ShapeSet& set) {
        // A set without data stays without data rather than gaining empty data.
        if (!set.data)
            return ShapeSet(nullptr);
        auto found = copies.find(set.data.get());
        if (found != copies.end())
            return found->second;
        ShapeSet copied = share ? set.shallowCopy() : set.copy();
        copies.emplace(set.data.get(), copied);
        return copied;
    };

    Figure result;
    result.data->defaults = copyOf(data->defaults);
    for (const auto& [track, frames] : data->organics) {
        for (const ShapeSet& frame : frames)
            result.addFrame(track, copyOf(frame));
    }
    // The result's root is fresh, so only the source root's children are cloned, each at its own
    // depth. Bones always clone with share false, so their parts are deep copies.
    for (const Bone& child : data->root.data->children) {
        Bone copied = child.clone(false);
        copied.setParent(result.data->root, child.data->depth);
    }
    return result;
}

void Figure::apply(const Transform& t) {
    for (auto& [track, frames] : data->organics) {
        for (ShapeSet& frame : frames) {
            // Frames without data are skipped.
            if (frame.data)
                frame.apply(t);
        }
    }
    // Only the top bones' positions and the root's part follow t; deeper bones move with their
    // parents.
    data->root.apply(t);
}

Shape Figure::pick(const Point& p, const Perspective& perspective, Bone* bone) const {
    const Bone::Children& children = data->root.data->children;
    auto it = children.rbegin();
    Bone found;
    // Children are sorted greatest depth first, so reverse order is front to back. With depths {2,
    // 0, -1}, the bones at -1 and 0 are tried, then the defaults, then the bone at 2. The iterator
    // carries over to the last loop.
    for (; it != children.rend() && it->data->depth <= 0; ++it) {
        Shape shape = it->pick(p, found, perspective);
        if (shape.data) {
            if (bone)
                *bone = found;
            return shape;
        }
    }

    if (perspective.visible()) {
        // Defaults are hit-tested in the perspective's local coordinates, and only when it is
        // visible.
        Shape shape = data->defaults.pick(perspective.transform().pointIn(p));
        if (shape.data) {
            if (bone)
                *bone = Bone();
            return shape;
        }
    }

    for (; it != children.rend(); ++it) {
        Shape shape = it->pick(p, found, perspective);
        if (shape.data) {
            if (bone)
                *bone = found;
            return shape;
        }
    }

    if (bone)
        *bone = Bone();
    return Shape();
}

Bone Figure::pickBone(const Point& p, const Perspective& perspective) const {
    Bone bone;
    pick(p, perspective, &bone);
    return bone;
}

bool Figure::hit(const Point& p, const Perspective& perspective) const {
    return static_cast<bool>(pick(p, perspective).data);
}

bool Bone::Order::operator()(const Bone& a, const Bone& b) const {
    // A bone without data counts as depth 0.
    const float da = a.data ? a.data->depth : 0;
    const float db = b.data ? b.data->depth : 0;
    // A depth that is not a number sorts first rather than matching every
    // depth, so such a bone is never lost from its parent's set.
    const bool aNan = std::isnan(da);
    const bool bNan = std::isnan(db);
    if (aNan != bNan)
        return aNan;
    if (!aNan && da != db)
        return da > db;
    // The tie-break by data address keeps distinct bones at equal depth apart in the set, while
    // two handles to the same data compare equal.
    return std::less<const Bone::Data*>()(a.data.get(), b.data.get());
}

Bone::Bone(const std::string& name, const Figure& part, const Transform& position) : data(new Data) {
    data->name = name;
    // The heap copy shares part's data, and ~Data deletes it.
    data->part = new Figure(part);
    data->position = position;
}

void Bone::setParent(const Bone& parent, float depth) const {
    if (!parent.data)
        BRISK_FATAL("Parent part not found!");
    // This handle may be the very element of the old parent's set.
    const Bone self = *this;
    // Erasing must use the old depth, because the set is ordered by depth; changing depth first
    // could leave the bone unfound and still listed.
    if (self.data->parent)
        self.data->parent->children.erase(self);
    self.data->depth = depth;
    // This is a plain back-pointer; the parent's child set is what keeps the bone alive.
    self.data->parent = parent.data.get();
    parent.data->children.insert(self);
}

Bone Bone::clone(bool share) const {
    Bone result;
    // The clone has no parent until its caller calls setParent.
    result.data = new Data;
    result.data->name = data->name;
    if (data->part && data->part->data)
        result.data->part = new Figure(data->part->clone(share));
    result.data->position = data->position;
    result.data->depth = data->depth;
    result.data->z = data->z;
    result.data->width = data->width;
    result.data->length = data->length;
    for (const Bone& child : data->children) {
        Bone copied = child.clone(false);
        copied.setParent(result, child.data->depth);
    }
    return result;
}

void Bone::apply(const Transform& t) const {
    if (data->part && data->part->data)
        data->part->apply(t);
    for (const Bone& child : data->children)
        child.data->position = t[child.data->position];
}

Shape Bone::pick(const Point& p, Bone& bone, const Perspective& perspective) const {
    // Children pick within this bone's placement and parallax.
    const Perspective nested = perspective.nested(data->position, data->z);
    auto it = data->children.rbegin();
    for (; it != data->children.rend() && it->data->depth <= 0; ++it) {
        Shape shape = it->pick(p, bone, nested);
        if (shape.data)
            return shape;
    }

    if (data->part && data->part->data) {
        Shape shape = data->part->pick(p, nested);
        if (shape.data) {
            // bone is set to this bone only for a hit in its own part; hits in children are
            // recorded by the child that owns the part.
            bone = *this;
            return shape;
        }
    }

    for (; it != data->children.rend(); ++it) {
        Shape shape = it->pick(p, bone, nested);
        if (shape.data)
            return shape;
    }
    return Shape();
}

Bone::Data::~Data() {
    delete part;
    for (const Bone& child : children) {
        // Clearing the back-pointer stops a child kept alive elsewhere from pointing at freed
        // data.
        if (child.data)
            child.data->parent = nullptr;
    }
    children.clear();
}

Transform Bone::Data::absolute() const {
    // The parent's absolute transform is applied to this position, recursively up to the root.
    return parent ? parent->absolute()[position] : position;
}

void Bone::Data::setAbsolute(const Transform& t) {
    // The inverse of the parent's absolute transform is used so that absolute() returns t
    // afterwards.
    position = parent ? (~parent->absolute())[t] : t;
}

float Bone::Data::absoluteZ() const {
    // If the root's z is 0, a parent's z is 0.5 and a child's is 0.25, the child's absoluteZ is
    // 0.75; setAbsoluteZ(1) then sets the child's z to 0.5.
    return parent ? z + parent->absoluteZ() : z;
}

void Bone::Data::setAbsoluteZ(float a) {
    z = parent ? a - parent->absoluteZ() : a;
}

Bone Bone::Data::find(const std::string& boneName) const {
    // The search is pre-order: each child's name, then its subtree, before the next sibling, in
    // depth order. This bone's own name is not checked, and a bone without data is returned when
    // nothing matches.
    for (const Bone& child : children) {
        if (child.data->name == boneName)
            return child;
        Bone below = child.data->find(boneName);
        if (below.data)
            return below;
    }
    return Bone();
}

} // namespace brisk
