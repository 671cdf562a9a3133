#pragma once
// Reflected types the serial reader is fuzzed over besides the engine's own:
// every primitive, containers of values and pointers, shared references,
// embedded values, a parent class, versioned and removed members, members
// saved or synced only, an unowned member, and an aspect class.
//
// A raw pointer here never owns what it points to and a shared reference
// only ever holds a Leaf, which holds nothing, so no input can make a cycle
// of references: every object an input makes is ended by endObjects.

#include "brisk/geometry/2d.h"
#include "brisk/reflect/serialization.h"
#include "brisk/universe/universe.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace fuzzing {

using brisk::Ref;
using brisk::Reflected;
using brisk::TypeID;

// Objects made on the heap, by a reader or by the target, are tracked until
// they end; embedded values and copies are not.
class Tracked : public Reflected {
public:
    Tracked() = default;
    Tracked(const Tracked& other) : Reflected(other) {}
    Tracked& operator=(const Tracked&) = default;
    ~Tracked() override;

    template <class T> static T* make() {
        T* object = new T;
        track(object);
        return object;
    }

private:
    static void track(Tracked* object);
};

// Deletes every tracked object no reference holds, over and over, until none
// is left; true when nothing is left at all. An object still held then is
// held by a cycle or by something outside the input's objects.
bool endObjects();
size_t trackedObjects();

struct Leaf : Tracked {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    void upgrade(brisk::SerialData& bag) override;
    void finishRead() override { ++finished; }

    uint8_t small = 0;
    bool flag = false;
    int16_t shorter = 0;
    int32_t count = 0;
    float real = 0;
    double wide = 0;
    int64_t big = 0;
    char letter = 'a';
    std::string text;
    uint32_t finished = 0;
};

struct Twig : Leaf {
    static TypeID typeID;
    TypeID type() const override { return typeID; }

    uint64_t mark = 0;
    long double precise = 0;
    uint16_t tag = 0;
    int8_t tiny = 0;
    uint32_t savedOnly = 0;
    uint32_t syncedOnly = 0;
};

struct Node : Tracked {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    void upgrade(brisk::SerialData& bag) override;

    Node* next = nullptr;
    Node* peer = nullptr; // unowned
    std::vector<Node*> children;
    std::list<Node*> chain;
    std::set<Node*> group;
    std::map<std::string, Node*> named;
    std::multimap<std::string, int32_t> tags;
    std::map<char, int32_t> codes;
    Ref<Leaf> leaf;
    std::vector<Ref<Leaf>> leaves;
    Leaf value;
    std::vector<Leaf> values;
    std::vector<brisk::Point> points;
    brisk::Transform where;
    int32_t added = 0;
    std::vector<int32_t> legacy;
};

// An aspect with members of its own; the universe owns it.
struct Part : brisk::Universe::Aspect {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    using Aspect::Aspect;

    int32_t power = 0;
    std::string label;
};

// True for the objects the universe owns.
bool inUniverse(const Reflected* object);

} // namespace fuzzing
