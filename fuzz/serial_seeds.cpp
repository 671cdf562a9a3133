/*
 * Writes the serial target's seed inputs, each one an Entry byte, a pick byte and then a serial
 * stream. It builds one object of each reflected kind: engine geometry and materials, a universe
 * entity with aspects, and the fuzz types filled in as values and pointer graphs. Each object is
 * written through the serializer in every entry's form: a plain buffer, sync mode, a file with
 * header, and a stream encrypted under seedKey. Records assembled by hand with le, text and record
 * add older leaf versions, an older file format and a few single-case inputs. At the end, universe
 * objects are left to the universe, other engine objects are deleted, and tracked ones are ended
 * through endObjects.
 */
#include "serial_seeds.h"

#include "serial_types.h"
#include "support/fuzz_support.h"

#include "brisk/cipher/symmetric.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/perspective.h"
#include "brisk/player/controls.h"

#include <functional>
#include <vector>

namespace fuzzing {

using brisk::Reflected;
using brisk::SerialBuffer;
using brisk::Serializer;

namespace {

// Output that appends every written byte to bytes and always reports good. header() returns the
// constructor flag; the file seeds pass true, since the File entry reads a header first.
class Collect : public brisk::Write::Output {
public:
    explicit Collect(bool header) : header_(header) {}
    std::string name() const override { return "seed"; }
    bool good() const override { return true; }
    bool header() const override { return header_; }
    void write(const uint8_t* in, uint32_t count) override { bytes.append(reinterpret_cast<const char*>(in), count); }
    std::string bytes;

private:
    bool header_;
};

std::string bytesOf(const SerialBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// For example, input(Entry::Values, 3, s) starts with byte 2, because Values is the third
// enumerator, then byte 3, then s.
std::string input(Entry entry, uint8_t pick, const std::string& stream) {
    return std::string(1, static_cast<char>(entry)) + static_cast<char>(pick) + stream;
}

// Little-endian fields for hand-made records.
std::string le(uint64_t value, int width) {
    std::string out;
    // Emits the lowest byte first and drops bits above width*8; for example, le(0x0102, 2) gives
    // 0x02 then 0x01.
    for (int i = 0; i < width; ++i)
        out += static_cast<char>(value >> (8 * i));
    return out;
}

std::string text(const std::string& s) {
    std::string out;
    for (char c : s)
        out += le(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(c))), 4);
    return out + le(0, 4);
}

std::string record(TypeID type, uint32_t version) {
    // A record head of 15 bytes: '+', a two-byte 1, the type's 8-byte hash and a 4-byte version.
    return "+" + le(1, 2) + le(type.hash(), 8) + le(version, 4);
}

// Sets every registered Leaf member, using values near type edges: 200 in a uint8_t, negatives in
// the signed fields, and a high char. It returns the leaf so calls can be chained.
Leaf* fullLeaf(Leaf* leaf) {
    leaf->small = 200;
    leaf->flag = true;
    leaf->shorter = -300;
    leaf->count = 12;
    leaf->real = 1.5f;
    leaf->wide = -2.25;
    leaf->big = -1234567890123;
    leaf->letter = '\xE9';
    leaf->text = "leaf";
    return leaf;
}

Twig* fullTwig() {
    auto* twig = Tracked::make<Twig>();
    fullLeaf(twig);
    twig->mark = 0x0102030405060708ull;
    twig->precise = -3.5L;
    twig->tag = 65535;
    twig->tiny = -8;
    // savedOnly is registered Saved and syncedOnly Synced, so normal and synchronising writes each
    // carry just one of the two.
    twig->savedOnly = 1;
    twig->syncedOnly = 2;
    return twig;
}

// Pointers forward, back and to itself, a leaf shared three times, values
// and containers of every kind. A graph written as a value cannot be
// pointed back to.
Node* fullGraph(bool backToRoot) {
    auto* root = Tracked::make<Node>();
    auto* second = Tracked::make<Node>();
    auto* third = Tracked::make<Node>();
    Ref<Leaf> shared = fullLeaf(Tracked::make<Leaf>());
    root->next = second;
    root->peer = third;
    root->children = {second, third, second};
    // With backToRoot, chain and second->next lead back to root; otherwise they point at second
    // and third, and no pointer returns to the root.
    root->chain = {third, backToRoot ? root : second};
    root->group = {second, third};
    root->named = {{"second", second}, {"none", nullptr}};
    root->tags = {{"a", 1}, {"a", 2}, {"b", 3}};
    root->codes = {{'x', 1}, {'\xFF', 2}};
    root->leaf = shared;
    // Holds the shared leaf twice more, a Twig behind a Ref<Leaf>, and a null.
    root->leaves = {shared, fullTwig(), shared, nullptr};
    fullLeaf(&root->value);
    root->values = {root->value, Leaf()};
    root->points = {brisk::Point(1, 2), brisk::Point(-3, 4)};
    root->where = brisk::Transform(brisk::Point(1, 1), brisk::Degrees(90), brisk::Scale(3));
    root->added = 5;
    second->next = backToRoot ? root : third;
    second->leaf = shared;
    third->next = third;
    return root;
}

} // namespace

const uint8_t* seedKey() {
    // The encrypted seeds are written under this key, which the header declares as the encrypted
    // entry's key.
    static const uint8_t key[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
    return key;
}

void writeSerialSeeds(const std::string& directory) {
    using namespace brisk;
    ModuleSet modules;
    Universe universe(modules);
    // Parts need a universe to be made in; makePart in serial_types aborts when the reader's
    // context has none.
    modules.universe = &universe;

    // One entity with a Part that has set values, a default Part and a plain Aspect. The universe
    // owns all three.
    Universe::Entity* entity = universe.createEntity("seed");
    auto* part = new Part(entity);
    part->power = 3;
    part->label = "first";
    new Part(entity);
    new Universe::Aspect(entity);

    // Positions in this list are used below by the values and sync-target lists: 0 to 10 are
    // engine types, 11 leaf, 12 twig, 13 graph and 14 tree. Reordering it changes those seeds.
    std::vector<std::pair<std::string, const Reflected*>> objects = {
        {"point", new Point(1, 2)},
        {"angle", new Angle(Degrees(30))},
        {"scale", new Scale(0.5f)},
        {"transform", new Transform(Point(1, 2), Degrees(45), Scale(2))},
        {"rectangle", new Rectangle(Point(0, 0), Point(2, 3))},
        {"line", new Line(Point(0, 0), Point(2, 3))},
        {"color", new Color(0.25f, 0.5f, 0.75f, 1)},
        {"normal", new Normal()},
        {"material", new Material(Color(1, 0, 0), Color(0, 1, 0), Color(0, 0, 1), Mat_Transparent)},
        {"perspective", new Perspective(Transform(Point(0, 0), Degrees(10), Scale(1)), Degrees(60))},
        {"proxybutton", new ProxyButton()},
        {"leaf", fullLeaf(Tracked::make<Leaf>())},
        {"twig", fullTwig()},
        {"graph", fullGraph(true)},
        {"tree", fullGraph(false)},
        {"entity", entity},
        {"aspect", part},
    };

    // Each seed gets a fresh SerialBuffer in the given mode; body writes through the buffer's
    // serializer, and the buffer's bytes are returned.
    auto write = [&](int32_t mode, const std::function<void(Serializer&)>& body) {
        SerialBuffer buffer(&modules, mode);
        Serializer out = buffer.write();
        body(out);
        return bytesOf(buffer);
    };

    for (const auto& [name, object] : objects) {
        const Reflected* one = object;
        writeSeed(directory, "objects-" + name, input(Entry::Objects, 0, write(SerialNormal, [&](Serializer& out) {
                                                          // The same object twice, then a null pointer.
                                                          out << one << one << static_cast<const Reflected*>(nullptr);
                                                      })));
        writeSeed(directory, "shared-" + name,
                  input(Entry::Shared, 0, write(SerialNormal, [&](Serializer& out) { out << one; })));
        writeSeed(directory, "sync-" + name,
                  input(Entry::SyncObjects, 0, write(SerialSync, [&](Serializer& out) { out << one; })));

        Ref<Collect> file(new Collect(true));
        {
            Serializer out(&modules, file, SerialNormal);
            out << one;
        }
        writeSeed(directory, "file-" + name, input(Entry::File, 0, file->bytes));

        const SymmetricKey key(seedKey());
        SerialBuffer cipher(&modules, SerialNormal);
        {
            Serializer out = key.encrypt(cipher.write());
            // Nine single-byte fillers come before the object in the encrypted stream.
            for (uint8_t filler : {7, 99, 200, 13, 1, 255, 42, 8, 0})
                out << filler;
            out << one;
        }
        writeSeed(directory, "encrypted-" + name, input(Entry::Encrypted, 0, bytesOf(cipher)));
    }

    // Values in place, one per kind of object the entry reads into.
    const std::vector<const Reflected*> values = {
        objects[11].second, objects[12].second, objects[14].second, objects[0].second, objects[1].second,
        objects[2].second,  objects[3].second,  objects[4].second,  objects[5].second, objects[6].second,
        objects[7].second,  objects[8].second,  objects[9].second,  objects[10].second};
    // pick is the index into values: 0 leaf, 1 twig, 2 tree, and 3 to 13 the engine types from
    // point to proxybutton.
    for (size_t pick = 0; pick < values.size(); ++pick) {
        const Reflected& value = *values[pick];
        writeSeed(directory, "values-" + std::to_string(pick),
                  input(Entry::Values, static_cast<uint8_t>(pick),
                        write(SerialNormal, [&](Serializer& out) { out.writeValue(value); })));
    }

    // Synchronising updates of the target's node, entity and leaf.
    const Reflected* syncTargets[] = {objects[14].second, entity, objects[11].second};
    // Picks 0 to 2 select the tree, the entity and the leaf. Each is written once as a value and
    // once as an object followed by null.
    for (uint8_t pick = 0; pick < 3; ++pick) {
        const Reflected& value = *syncTargets[pick];
        writeSeed(directory, "syncvalues-" + std::to_string(pick),
                  input(Entry::SyncValues, pick, write(SerialSync, [&](Serializer& out) { out.writeValue(value); })));
        writeSeed(directory, "syncobjects-" + std::to_string(pick),
                  input(Entry::SyncObjects, pick, write(SerialSync, [&](Serializer& out) {
                            out << &value << static_cast<const Reflected*>(nullptr);
                        })));
    }
    writeSeed(directory, "syncshared-leaf", input(Entry::SyncShared, 0, write(SerialSync, [&](Serializer& out) {
                                                      // The leaf and the twig, then null.
                                                      out << objects[11].second << objects[12].second
                                                          << static_cast<const Reflected*>(nullptr);
                                                  })));

    // Older versions of the leaf, with the values its removed members held.
    const TypeID leafType = Leaf::typeID;
    // A version-1 leaf laid out by hand with field widths 1, 1, 2, 4, 4, 8, 8 and 4, then two
    // texts. Leaf::upgrade moves the removed members' values into real and text.
    const std::string leafV1 = record(leafType, 1) + le(1, 1) + le(1, 1) + le(2, 2) + le(0x40200000, 4) +
                               le(0x3F800000, 4) + le(0, 8) + le(3, 8) + le('z', 4) + text("was") + text("is");
    // Same widths as version 1, but the fourth field here sits where version 2 registers count.
    const std::string leafV2 = record(leafType, 2) + le(1, 1) + le(0, 1) + le(2, 2) + le(7, 4) + le(0x3F800000, 4) +
                               le(0, 8) + le(3, 8) + le('z', 4) + text("was") + text("is");
    writeSeed(directory, "objects-leaf-version1", input(Entry::Objects, 0, leafV1));
    writeSeed(directory, "objects-leaf-version2", input(Entry::Objects, 0, leafV2));

    // A file of serial version 2, which names its types.
    const std::string compat = std::string("BriskEngineSerial") + le(2, 4) + "+" + le(1, 2) + text("Point") + le(1, 4) +
                               le(0x3F800000, 4) + le(0x40000000, 4);
    writeSeed(directory, "file-compat-version2", input(Entry::File, 0, compat));

    // The inputs that reproduced the reader's faults. First a node whose own
    // Ref<Leaf> names it: handed out raw, it must outlive its unit. Its
    // shared leaf comes after two pointers and six empty containers.
    fuzzing::Node plain;
    std::string selfNamed = write(SerialNormal, [&](Serializer& out) { out << static_cast<const Reflected*>(&plain); });
    // 15 bytes of record head, 2 for two null pointers of one byte each, and 24 for six empty
    // containers with four-byte counts: offset 41. The one byte there becomes '-' plus a four-byte
    // 1.
    const size_t leafAt = 1 + 2 + 8 + 4 + 2 + 6 * 4;
    selfNamed.replace(leafAt, 1, "-" + le(1, 4));
    writeSeed(directory, "repro-raw-object-named-by-wrong-reference", input(Entry::Objects, 0, selfNamed));
    // An entity whose aspect set holds a null record.
    writeSeed(directory, "repro-null-aspect",
              input(Entry::Objects, 0, record(Universe::Entity::typeID, 1) + text("") + le(1, 4) + "0"));
    // A synchronising read that replaces the target entity's aspects.
    writeSeed(directory, "repro-sync-entity-drops-aspects",
              input(Entry::SyncObjects, 1,
                    record(Universe::Entity::typeID, 1) + text("target") + le(1, 4) + "+" + le(2, 2) +
                        le(Universe::Aspect::typeID.hash(), 8) + le(1, 4)));
    // A bool stored as 7.
    writeSeed(directory, "repro-bool-byte",
              input(Entry::Objects, 0,
                    record(leafType, 3) + le(1, 1) + le(7, 1) + le(2, 2) + le(1, 4) + le(0, 4) + le(0, 8) + le(0, 8) +
                        le('a', 4) + text("")));

    // Universe objects are left to the universe and tracked objects to endObjects; only the
    // remaining engine objects made with new are deleted here.
    for (const auto& entry : objects) {
        const Reflected* object = entry.second;
        if (!inUniverse(object) && !dynamic_cast<const Tracked*>(object))
            delete object;
    }
    // Its result, whether every tracked object ended, is not checked here.
    endObjects();
}

} // namespace fuzzing
