/*
 * Registers the fuzz types with brisk reflection during static initialisation through the
 * registered initializer, and keeps a set of live Tracked objects. Tracked::make inserts each new
 * heap object and the destructor erases it. endObjects repeatedly deletes tracked objects that no
 * reference holds, and trackedObjects reports how many remain. The upgrade hooks copy values of
 * removed members into current ones.
 */
#include "serial_types.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

#include <cstdlib>

namespace fuzzing {

// Before the registration below, which fills them.
TypeID Leaf::typeID, Twig::typeID, Node::typeID, Part::typeID;

using brisk::registered::enter;
using brisk::registered::member;
using brisk::registered::MemberPast;
using brisk::registered::Saved;
using brisk::registered::Synced;
using brisk::registered::Unowned;

namespace {

// A function-local static, so the set exists before any tracked object is made or destroyed,
// whatever the order of static initialisation.
std::set<Tracked*>& live() {
    static std::set<Tracked*> objects;
    return objects;
}

template <class T> Reflected* makeTracked(brisk::Deserializer*) {
    return Tracked::make<T>();
}

// A Part is built inside the reader context's universe; when the reader, its context or the
// universe is missing, it aborts instead of returning null.
Reflected* makePart(brisk::Deserializer* reader) {
    if (!reader || !reader->context() || !reader->context()->universe)
        std::abort();
    return new Part(reader->context()->universe);
}

const bool registered = [] {
    // addMember order is the order of members in a record. The hand-made leaf seeds carry old only
    // at version 1, count from version 2 on, and legacy up to version 2.
    brisk::registered::Class<Leaf> leaf("fuzz::Leaf", "Every primitive.", 3, &makeTracked<Leaf>);
    leaf.addMember(member(&Leaf::small, "small", ""))
        .addMember(member(&Leaf::flag, "flag", ""))
        .addMember(member(&Leaf::shorter, "shorter", ""))
        .addMember(MemberPast<Leaf, float>::create("old", "", Saved | Synced, 1, 1))
        .addMember(member(&Leaf::count, "count", "", Saved | Synced, 2))
        .addMember(member(&Leaf::real, "real", ""))
        .addMember(member(&Leaf::wide, "wide", ""))
        .addMember(member(&Leaf::big, "big", ""))
        .addMember(member(&Leaf::letter, "letter", ""))
        .addMember(MemberPast<Leaf, std::string>::create("legacy", "", Saved | Synced, 1, 2))
        .addMember(member(&Leaf::text, "text", ""));
    enter(leaf);

    brisk::registered::Class<Twig> twig("fuzz::Twig", "A Leaf with more.", 1, &makeTracked<Twig>);
    twig.addParent(&Leaf::typeID)
        .addMember(member(&Twig::mark, "mark", ""))
        .addMember(member(&Twig::precise, "precise", ""))
        .addMember(member(&Twig::tag, "tag", ""))
        .addMember(member(&Twig::tiny, "tiny", ""))
        .addMember(member(&Twig::savedOnly, "savedOnly", "", Saved))
        .addMember(member(&Twig::syncedOnly, "syncedOnly", "", Synced));
    enter(twig);

    brisk::registered::Class<Node> node("fuzz::Node", "Pointers, references and containers.", 2, &makeTracked<Node>);
    node.addMember(member(&Node::next, "next", ""))
        .addMember(member(&Node::peer, "peer", "", Saved | Synced | Unowned))
        .addMember(member(&Node::children, "children", ""))
        .addMember(member(&Node::chain, "chain", ""))
        .addMember(member(&Node::group, "group", ""))
        .addMember(member(&Node::named, "named", ""))
        .addMember(member(&Node::tags, "tags", ""))
        .addMember(member(&Node::codes, "codes", ""))
        .addMember(member(&Node::leaf, "leaf", ""))
        .addMember(member(&Node::leaves, "leaves", ""))
        .addMember(member(&Node::value, "value", ""))
        .addMember(member(&Node::values, "values", ""))
        .addMember(member(&Node::points, "points", ""))
        .addMember(member(&Node::where, "where", ""))
        .addMember(MemberPast<Node, std::vector<int32_t>>::create("legacy", "", Saved | Synced, 1, 1))
        .addMember(member(&Node::added, "added", "", Saved | Synced, 2));
    enter(node);

    brisk::registered::Class<Part> part("fuzz::Part", "An aspect with members.", 1, &makePart);
    part.addParent(&brisk::Universe::Aspect::typeID)
        .addMember(member(&Part::power, "power", ""))
        .addMember(member(&Part::label, "label", ""));
    enter(part);
    return true;
}();

} // namespace

Tracked::~Tracked() {
    live().erase(this);
}

void Tracked::track(Tracked* object) {
    live().insert(object);
}

bool endObjects() {
    // Each delete can drop other objects' counts to zero and erases from the set being scanned, so
    // the scan restarts after every deletion.
    for (;;) {
        Tracked* unheld = nullptr;
        for (Tracked* object : live()) {
            if (object->refCount() == 0) {
                unheld = object;
                break;
            }
        }
        if (!unheld)
            break;
        delete unheld;
    }
    // True only when no tracked object survived.
    return live().empty();
}

size_t trackedObjects() {
    return live().size();
}

// Missing keys leave the current values untouched.
void Leaf::upgrade(brisk::SerialData& bag) {
    if (bag.has("old"))
        real = bag.get<float>("old");
    if (bag.has("legacy"))
        text = bag.get<std::string>("legacy");
}

void Node::upgrade(brisk::SerialData& bag) {
    if (bag.has("legacy"))
        added = static_cast<int32_t>(bag.get<std::vector<int32_t>>("legacy").size());
}

bool inUniverse(const Reflected* object) {
    // Part counts here too, since it is registered with Aspect as its parent.
    return object->isA(brisk::Universe::Entity::typeID) || object->isA(brisk::Universe::Aspect::typeID);
}

} // namespace fuzzing
