/*
 * Tests the reflected serial format. Static initialisation registers the test classes with their
 * members and versions. The tests then write objects through SerialBuffer and Serializer and read
 * them back through Deserializer. They check exact byte layouts, back-references within one write,
 * shared and wrongly typed references, parent parts, version upgrades, file headers, sync-mode
 * updates, containers and buffer sharing. Expected bytes are built by hand from little-endian
 * helpers, so each expectation spells out the wire layout. A final death test maps malformed input
 * and invalid writes to their fatal messages.
 */
#include "brisk/cipher/hash.h"
#include "brisk/core/errors.h"
#include "brisk/geometry/2d.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "brisk/reflect/serialforms.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>

using brisk::Deserializer;
using brisk::Ref;
using brisk::Reflected;
using brisk::SerialBuffer;
using brisk::Serializer;
using brisk::TypeID;
using brisk::registered::Class;
using brisk::registered::MemberPast;
using brisk::registered::MemberPresent;
using brisk::registered::Saved;
using brisk::registered::Synced;

using Bytes = std::vector<uint8_t>;

namespace test {

// Registered at version 2 with both members added in version 1, so a current record carries
// version 2 and then count and label.
struct Item : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    uint32_t count = 0;
    std::string label;
};

struct Other : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    int32_t value = 0;
};

// Lets tests tell whether a read deleted a Holder that it also handed to the caller.
int holdersDestroyed = 0;

struct Holder : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    ~Holder() override { ++holdersDestroyed; }
    // Members are written in registration order (items, first, second, raw, points), and the
    // hand-built Holder records below follow that order.
    std::vector<Item*> items;
    Ref<Item> first;
    Ref<Item> second;
    Item* raw = nullptr;
    std::vector<brisk::Point> points;
};

int finishes = 0;

struct Base : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    // Derived inherits this override, so reading a Derived calls it once for the Derived part and
    // once for the Base part.
    void finishRead() override { ++finishes; }
    int32_t base = 0;
};

struct Derived : Base {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    int32_t own = 0;
};

struct Versioned : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    // Runs only when a stored record is older than the registered version. The bag carries the
    // stored version and the stored members that have no field, such as old.
    void upgrade(brisk::SerialData& bag) override {
        upgrades++;
        bagVersion = bag.version;
        if (bag.has("old"))
            old = bag.get<float>("old");
    }
    int32_t keep = 0;
    // Kept at 77 when a stored record predates this member.
    int32_t added = 77;
    int upgrades = 0;
    uint32_t bagVersion = 0;
    float old = 0;
};

// Shows that a Node handed out through a raw pointer is not deleted when the read ends.
int nodesDestroyed = 0;

struct Node : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    ~Node() override { ++nodesDestroyed; }
    Node* next = nullptr;
};

// A raw pointer and a shared reference of another class side by side.
struct Pair : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    Node* node = nullptr;
    Ref<Item> item;
};

struct Flags : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    bool on = false;
    bool off = true;
};

// A value member and a pointer to it, in both orders.
struct ValueThenPointer : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    brisk::Point p;
    brisk::Point* at = nullptr;
};

struct PointerThenValue : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    brisk::Point* at = nullptr;
    brisk::Point p;
};

TypeID ValueThenPointer::typeID, PointerThenValue::typeID, Pair::typeID, Flags::typeID;
TypeID Item::typeID, Other::typeID, Holder::typeID, Base::typeID, Derived::typeID, Versioned::typeID, Node::typeID;

// Runs once during static initialisation, so every test sees the classes registered. Each block
// creates the class with its current version, adds members with their flags and first version,
// stores the id in the static typeID and then finishes the class.
const bool registered = [] {
    Class<Item> item("test::Item", "", 2);
    item.addMember(MemberPresent<Item, uint32_t>::create(&Item::count, "count", "", Saved | Synced, 1))
        .addMember(MemberPresent<Item, std::string>::create(&Item::label, "label", "", Saved | Synced, 1));
    Item::typeID = item.id();
    brisk::registered::finishClass(item.id());

    Class<Other> other("test::Other", "", 1);
    other.addMember(MemberPresent<Other, int32_t>::create(&Other::value, "value", "", Saved | Synced, 1));
    Other::typeID = other.id();
    brisk::registered::finishClass(other.id());

    Class<Holder> holder("test::Holder", "", 1);
    holder.addMember(MemberPresent<Holder, std::vector<Item*>>::create(&Holder::items, "items", "", Saved | Synced, 1))
        .addMember(MemberPresent<Holder, Ref<Item>>::create(&Holder::first, "first", "", Saved | Synced, 1))
        .addMember(MemberPresent<Holder, Ref<Item>>::create(&Holder::second, "second", "", Saved | Synced, 1))
        .addMember(MemberPresent<Holder, Item*>::create(&Holder::raw, "raw", "", Saved | Synced, 1))
        .addMember(
            MemberPresent<Holder, std::vector<brisk::Point>>::create(&Holder::points, "points", "", Saved | Synced, 1));
    Holder::typeID = holder.id();
    brisk::registered::finishClass(holder.id());

    Class<Base> base("test::Base", "", 1);
    base.addMember(MemberPresent<Base, int32_t>::create(&Base::base, "base", "", Saved | Synced, 1));
    Base::typeID = base.id();
    brisk::registered::finishClass(base.id());

    Class<Derived> derived("test::Derived", "", 1);
    // Takes Base::typeID by address; Base registered first, so the id is already set.
    derived.addParent(&Base::typeID)
        .addMember(MemberPresent<Derived, int32_t>::create(&Derived::own, "own", "", Saved | Synced, 1));
    Derived::typeID = derived.id();
    brisk::registered::finishClass(derived.id());

    Class<Versioned> versioned("test::Versioned", "", 2);
    // Current version 2. keep dates from 1; old is stored data only, with no field, and reaches
    // upgrade through the bag; added arrives in version 2.
    versioned.addMember(MemberPresent<Versioned, int32_t>::create(&Versioned::keep, "keep", "", Saved | Synced, 1))
        .addMember(MemberPast<Versioned, float>::create("old", "", Saved | Synced, 1, 1))
        .addMember(MemberPresent<Versioned, int32_t>::create(&Versioned::added, "added", "", Saved | Synced, 2));
    Versioned::typeID = versioned.id();
    brisk::registered::finishClass(versioned.id());

    Class<Node> node("test::Node", "", 1);
    node.addMember(MemberPresent<Node, Node*>::create(&Node::next, "next", "", Saved | Synced, 1));
    Node::typeID = node.id();
    brisk::registered::finishClass(node.id());

    Class<ValueThenPointer> vp("test::ValueThenPointer", "", 1);
    vp.addMember(
          MemberPresent<ValueThenPointer, brisk::Point>::create(&ValueThenPointer::p, "p", "", Saved | Synced, 1))
        .addMember(
            MemberPresent<ValueThenPointer, brisk::Point*>::create(&ValueThenPointer::at, "at", "", Saved | Synced, 1));
    ValueThenPointer::typeID = vp.id();
    brisk::registered::finishClass(vp.id());

    Class<PointerThenValue> pv("test::PointerThenValue", "", 1);
    pv.addMember(
          MemberPresent<PointerThenValue, brisk::Point*>::create(&PointerThenValue::at, "at", "", Saved | Synced, 1))
        .addMember(
            MemberPresent<PointerThenValue, brisk::Point>::create(&PointerThenValue::p, "p", "", Saved | Synced, 1));
    PointerThenValue::typeID = pv.id();
    brisk::registered::finishClass(pv.id());

    Class<Pair> pair("test::Pair", "", 1);
    pair.addMember(MemberPresent<Pair, Node*>::create(&Pair::node, "node", "", Saved | Synced, 1))
        .addMember(MemberPresent<Pair, Ref<Item>>::create(&Pair::item, "item", "", Saved | Synced, 1));
    Pair::typeID = pair.id();
    brisk::registered::finishClass(pair.id());

    Class<Flags> flags("test::Flags", "", 1);
    flags.addMember(MemberPresent<Flags, bool>::create(&Flags::on, "on", "", Saved | Synced, 1))
        .addMember(MemberPresent<Flags, bool>::create(&Flags::off, "off", "", Saved | Synced, 1));
    Flags::typeID = flags.id();
    brisk::registered::finishClass(flags.id());
    return true;
}();

} // namespace test

namespace {

// Copies the buffer's current bytes so they can be compared with expected byte lists.
Bytes bytesOf(const SerialBuffer& buffer) {
    return Bytes(buffer.data(), buffer.data() + buffer.size());
}

// Little-endian encoding of the low width bytes, for example le(0x0102, 2) gives {0x02, 0x01}.
Bytes le(uint64_t value, int width) {
    Bytes out;
    for (int i = 0; i < width; ++i)
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

Bytes operator+(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Wraps hand-built bytes as a readable buffer, used to feed crafted or malformed records.
SerialBuffer bufferOf(const Bytes& bytes) {
    SerialBuffer buffer;
    buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

// A header-carrying source over bytes in memory, as a file is.
class HeaderInput : public brisk::Read::Input {
public:
    explicit HeaderInput(Bytes bytes) : bytes_(std::move(bytes)) {}
    std::string name() const override { return "memory.fig"; }
    // Reports data left until every byte has been consumed.
    bool good() const override { return position_ < bytes_.size(); }
    bool header() const override { return true; }
    void read(uint8_t* out, uint32_t count) override {
        // Asking for more than remains raises the library's read failure instead of copying past
        // the end.
        if (position_ + count > bytes_.size())
            brisk::readFailure("Cannot read - " + name());
        std::copy_n(bytes_.begin() + position_, count, out);
        position_ += count;
    }
    uint64_t remaining() const override { return bytes_.size() - position_; }
    // Public so tests can check how many header bytes a Deserializer consumed.
    size_t position_ = 0;

private:
    Bytes bytes_;
};

// Collects everything written, including the header that a Serializer writes at construction.
class HeaderOutput : public brisk::Write::Output {
public:
    std::string name() const override { return "memory.out"; }
    bool good() const override { return true; }
    bool header() const override { return true; }
    void write(const uint8_t* in, uint32_t count) override { bytes.insert(bytes.end(), in, in + count); }
    Bytes bytes;
};

// 17 bytes; a file header is this followed by a four-byte version.
const Bytes magic = {'B', 'r', 'i', 's', 'k', 'E', 'n', 'g', 'i', 'n', 'e', 'S', 'e', 'r', 'i', 'a', 'l'};

TEST(SerialStream, WorkedLayoutByteForByte) {
    test::Item item;
    item.count = 5;
    item.label = "ab";
    SerialBuffer buffer;
    buffer.write() << static_cast<const Reflected*>(&item);

    // Layout: code 0x2B, type index 1 as two bytes, the 8-byte type hash, version 2, count 5, then
    // the label, with each char as four bytes and a four-byte zero terminator. That is 3+8+4+4+12
    // = 31 bytes.
    const Bytes expected = Bytes{0x2B, 0x01, 0x00} + le(brisk::hash64("test::Item", ""), 8) +
                           Bytes{2, 0, 0, 0, 5, 0, 0, 0, 0x61, 0, 0, 0, 0x62, 0, 0, 0, 0, 0, 0, 0};
    ASSERT_EQ(expected.size(), 31u);
    EXPECT_EQ(bytesOf(buffer), expected);

    // A null pointer is the single byte 0x30, bringing the size to 32.
    buffer.write() << static_cast<const Reflected*>(nullptr);
    EXPECT_EQ(buffer.size(), 32u);
    EXPECT_EQ(bytesOf(buffer).back(), 0x30);

    Deserializer in = buffer.read();
    Reflected* read = nullptr;
    in >> read;
    // A read object arrives with count 0; the Ref takes ownership and deletes it at scope end.
    Ref<Reflected> owned(read);
    auto* copy = dynamic_cast<test::Item*>(read);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->count, 5u);
    EXPECT_EQ(copy->label, "ab");
    // Starts non-null so the check shows the null record overwrites the slot.
    Reflected* null = &item;
    in >> null;
    EXPECT_EQ(null, nullptr);
    // All 32 bytes are consumed, so nothing remains.
    EXPECT_FALSE(in.good());
}

TEST(SerialStream, BackReferencesWithinAUnitOnly) {
    test::Item item;
    test::Holder holder;
    // The same pointer twice makes the second element a back-reference to the first.
    holder.items = {&item, &item};
    SerialBuffer buffer;
    Serializer out = buffer.write();
    out.writeValue(holder);
    const Bytes bytes = bytesOf(buffer);
    // Holder in value form has no object index; the item is object 1.
    const Bytes tail = Bytes{0x2D, 1, 0, 0, 0};
    // Within one write the repeated pointer becomes 0x2D plus a four-byte object index instead of
    // a second full record.
    EXPECT_TRUE(std::search(bytes.begin(), bytes.end(), tail.begin(), tail.end()) != bytes.end());

    test::Holder back;
    buffer.read() >> static_cast<Reflected&>(back);
    ASSERT_EQ(back.items.size(), 2u);
    EXPECT_EQ(back.items[0], back.items[1]);
    // Reading builds a new Item, so the elements match each other but not the original.
    EXPECT_NE(back.items[0], &item);
    // Both elements are one object, so a single Ref owns and deletes it.
    Ref<Reflected> cleanup(back.items[0]);

    // Two top-level writes are two units: two complete records, two objects.
    SerialBuffer twice;
    Serializer w = twice.write();
    w << static_cast<const Reflected*>(&item);
    const uint32_t first = twice.size();
    w << static_cast<const Reflected*>(&item);
    // Equal sizes show the second top-level write repeats the type header and full record; indices
    // do not reach across writes.
    EXPECT_EQ(twice.size(), 2 * first);
    Deserializer r = twice.read();
    Reflected *a = nullptr, *b = nullptr;
    r >> a >> b;
    Ref<Reflected> ra(a), rb(b);
    EXPECT_NE(a, b);
}

TEST(SerialStream, PrimitivesAndStrings) {
    SerialBuffer buffer;
    Serializer out = buffer.write();
    // Chars and strings use four bytes per char, bool one byte, int16 two, float four, double and
    // uint64 eight.
    out << '\xE9' << std::string("a") << std::string() << true << static_cast<int16_t>(-2) << 1.5f << 0.25;
    out << static_cast<uint64_t>(0x0102030405060708ull) << static_cast<long double>(-3.5L);
    // '\xE9' is sign-extended to E9 FF FF FF; "a" is 0x61 plus a zero terminator; the empty string
    // is only its terminator; 0x3FC00000 and 0x3FD0000000000000 are the IEEE bit patterns of 1.5f
    // and 0.25.
    const Bytes expected = Bytes{0xE9, 0xFF, 0xFF, 0xFF} + Bytes{0x61, 0, 0, 0, 0, 0, 0, 0} + Bytes{0, 0, 0, 0} +
                           Bytes{1} + Bytes{0xFE, 0xFF} + le(0x3FC00000u, 4) + le(0x3FD0000000000000ull, 8) +
                           le(0x0102030405060708ull, 8);
    const Bytes got = bytesOf(buffer);
    // The long double takes the remaining 10 bytes, so only the prefix before it is compared byte
    // by byte.
    ASSERT_EQ(got.size(), expected.size() + 10);
    EXPECT_EQ(Bytes(got.begin(), got.begin() + expected.size()), expected);

    Deserializer in = buffer.read();
    char c;
    std::string a, empty = "x";
    bool flag;
    int16_t s;
    float f;
    double d;
    uint64_t u;
    long double ld;
    in >> c >> a >> empty >> flag >> s >> f >> d >> u >> ld;
    EXPECT_EQ(c, '\xE9');
    EXPECT_EQ(a, "a");
    // The read replaces the prior "x", so empty strings round-trip instead of leaving old
    // contents.
    EXPECT_EQ(empty, "");
    EXPECT_TRUE(flag);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(f, 1.5f);
    EXPECT_EQ(d, 0.25);
    EXPECT_EQ(u, 0x0102030405060708ull);
    EXPECT_EQ(ld, -3.5L);
    // Every written byte has been read back.
    EXPECT_FALSE(in.good());
}

TEST(SerialStream, ValuesCarryTheirTypeOnlyAtFirstUse) {
    test::Holder holder;
    holder.points = {brisk::Point(1, 2), brisk::Point(3, 4), brisk::Point(5, 6)};
    SerialBuffer buffer;
    buffer.write().writeValue(holder);
    // Three points: the count 3, then type index 2 (Holder took 1) with the Point hash and version
    // 1 once, then six floats 1 to 6 with no per-element header.
    const Bytes points = Bytes{3, 0, 0, 0} + le(2, 2) + le(brisk::hash64("Point", ""), 8) + le(1, 4) +
                         le(0x3F800000u, 4) + le(0x40000000u, 4) + le(0x40400000u, 4) + le(0x40800000u, 4) +
                         le(0x40A00000u, 4) + le(0x40C00000u, 4);
    const Bytes got = bytesOf(buffer);
    ASSERT_GE(got.size(), points.size());
    EXPECT_EQ(Bytes(got.end() - points.size(), got.end()), points);

    test::Holder back;
    buffer.read().readValue(back);
    EXPECT_EQ(back.points, holder.points);
}

TEST(SerialStream, TransformRoundTripIsStable) {
    const brisk::Transform t(brisk::Point(1.5f, -2), brisk::Degrees(30), brisk::Scale(0.75f));
    SerialBuffer first;
    // Writing, reading and writing again must give identical bytes, so the read recreates exactly
    // what was written.
    first.write() << static_cast<const Reflected&>(t);
    brisk::Transform back;
    first.read() >> static_cast<Reflected&>(back);
    EXPECT_EQ(back, t);
    SerialBuffer second;
    second.write() << static_cast<const Reflected&>(back);
    EXPECT_EQ(bytesOf(second), bytesOf(first));
}

TEST(SerialStream, SharedReferencesStayShared) {
    test::Holder holder;
    holder.first = new test::Item;
    // Both Ref members name one Item, which must come back as one shared object.
    holder.second = holder.first;
    holder.first->label = "shared";
    SerialBuffer buffer;
    buffer.write() << static_cast<const Reflected*>(&holder);

    Reflected* read = nullptr;
    buffer.read() >> read;
    Ref<Reflected> owner(read);
    auto* back = dynamic_cast<test::Holder*>(read);
    ASSERT_TRUE(back && back->first);
    EXPECT_EQ(back->first, back->second);
    EXPECT_EQ(back->first->label, "shared");
    // The two Ref members are the only holders after the reader lets go, giving count 2.
    EXPECT_EQ(back->first->refCount(), 2);
    // raw was null when written and reads back null.
    EXPECT_EQ(back->raw, nullptr);

    // An empty reference reads back empty.
    test::Holder empty;
    SerialBuffer e;
    e.write().writeValue(empty);
    test::Holder target;
    // Starts non-empty so the check shows reading an empty reference clears it.
    target.first = new test::Item;
    e.read().readValue(target);
    EXPECT_FALSE(target.first);
}

TEST(SerialStream, ParentPartsAndFinishReadPerPart) {
    test::Derived d;
    d.base = 4;
    d.own = 9;
    SerialBuffer buffer;
    buffer.write() << static_cast<const Reflected*>(&d);
    // The Derived type index 1 with hash and version, then the Base part as type index 2 with its
    // hash and version, then base 4 before own 9.
    const Bytes expected = Bytes{0x2B, 1, 0} + le(brisk::hash64("test::Derived", ""), 8) + le(1, 4) + Bytes{2, 0} +
                           le(brisk::hash64("test::Base", ""), 8) + le(1, 4) + le(4, 4) + le(9, 4);
    EXPECT_EQ(bytesOf(buffer), expected);

    test::finishes = 0;
    Reflected* read = nullptr;
    buffer.read() >> read;
    Ref<Reflected> owner(read);
    auto* back = dynamic_cast<test::Derived*>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->base, 4);
    EXPECT_EQ(back->own, 9);
    // One call for each of the two parts.
    EXPECT_EQ(test::finishes, 2);
}

// Builds a Versioned record at any stored version, with the member bytes given raw after the
// header.
Bytes versionedRecord(uint32_t storedVersion, const Bytes& members) {
    return Bytes{0x2B, 1, 0} + le(brisk::hash64("test::Versioned", ""), 8) + le(storedVersion, 4) + members;
}

TEST(SerialStream, OlderVersionsTakeTheVersionedPath) {
    // Version 1 stored "keep" and the since-removed "old".
    SerialBuffer old = bufferOf(versionedRecord(1, le(12, 4) + le(0x40200000u, 4)));
    Reflected* read = nullptr;
    old.read() >> read;
    Ref<Reflected> owner(read);
    auto* v = dynamic_cast<test::Versioned*>(read);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->keep, 12);
    // Exactly one upgrade call, with the bag reporting stored version 1.
    EXPECT_EQ(v->upgrades, 1);
    EXPECT_EQ(v->bagVersion, 1u);
    EXPECT_EQ(v->old, 2.5f);
    EXPECT_EQ(v->added, 77); // added later: keeps the factory's value

    // The current version takes the fast path: no upgrade.
    SerialBuffer current = bufferOf(versionedRecord(2, le(3, 4) + le(4, 4)));
    Reflected* fresh = nullptr;
    current.read() >> fresh;
    Ref<Reflected> owner2(fresh);
    auto* c = dynamic_cast<test::Versioned*>(fresh);
    EXPECT_EQ(c->upgrades, 0);
    EXPECT_EQ(c->added, 4);
}

TEST(SerialStream, FileHeaderAndItsRejections) {
    Ref<HeaderOutput> file(new HeaderOutput);
    // Constructing a Serializer on a header output writes magic plus version 3 at once.
    Serializer out(nullptr, file, brisk::SerialNormal);
    EXPECT_EQ(file->bytes, magic + le(3, 4));

    struct Case {
        Bytes bytes;
        bool good;
        uint32_t version;
        std::string printed;
        size_t consumed;
    };
    Bytes badMagic = magic;
    badMagic[4] = 'x';
    // Each case gives input bytes, expected stream state and version, printed text, and bytes
    // consumed.
    const Case cases[] = {
        {magic + le(3, 4) + Bytes{0x30}, true, 3, "", 21},
        {badMagic + le(3, 4), false, 0, "memory.fig: Not a BriskEngineSerial file!\n", 9},
        {magic + le(4, 4), false, 0, "memory.fig: Unsupported file version.\n    Currently using V.3 but file is V.4\n",
         21},
        {magic + le(0, 4) + Bytes{1}, false, 0,
         "memory.fig: Unsupported file version.\n    Currently using V.3 but file is V.0\n", 21},
        {magic + le(2, 4) + Bytes{0x30}, true, 2, "Compat-mode from serial version 2: memory.fig\n", 21},
        {Bytes{'B', 'r'}, false, 0, "memory.fig: Not a BriskEngineSerial file!\n", 2},
    };
    for (const Case& c : cases) {
        Ref<HeaderInput> input(new HeaderInput(c.bytes));
        testing::internal::CaptureStdout();
        Deserializer in(nullptr, input, brisk::SerialNormal);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(in.good(), c.good);
        EXPECT_EQ(in.version(), c.version);
        EXPECT_EQ(input->position_, c.consumed);
    }
}

TEST(SerialStream, CompatVersionReadsTypeNames) {
    // A compat-version record names its type as a string, with each char as four bytes and a zero
    // terminator, followed by version 1 and value 42.
    Bytes record = Bytes{0x2B, 1, 0};
    for (char ch : std::string("test::Other"))
        record = record + le(static_cast<uint8_t>(ch), 4);
    record = record + le(0, 4) + le(1, 4) + le(42, 4);
    Ref<HeaderInput> input(new HeaderInput(magic + le(2, 4) + record));
    testing::internal::CaptureStdout();
    Deserializer in(nullptr, input, brisk::SerialNormal);
    testing::internal::GetCapturedStdout();
    Reflected* read = nullptr;
    in >> read;
    Ref<Reflected> owner(read);
    ASSERT_NE(dynamic_cast<test::Other*>(read), nullptr);
    EXPECT_EQ(static_cast<test::Other*>(read)->value, 42);
}

TEST(SerialStream, SyncModeUpdatesInPlace) {
    test::Item item;
    item.count = 8;
    SerialBuffer sent(nullptr, brisk::SerialSync);
    sent.write() << static_cast<const Reflected*>(&item);

    test::Item existing;
    Reflected* slot = &existing;
    // In sync mode a slot already holding the same type is updated in place, with no new object.
    sent.read() >> slot;
    EXPECT_EQ(slot, &existing);
    EXPECT_EQ(existing.count, 8u);

    // Another type replaces what the slot held; the old object is let go.
    test::Other other;
    SerialBuffer replacement(nullptr, brisk::SerialSync);
    replacement.write() << static_cast<const Reflected*>(&other);
    slot = &existing;
    // A record of another type replaces the slot's object with a new one, which the Ref below then
    // owns.
    replacement.read() >> slot;
    Ref<Reflected> owner(slot);
    EXPECT_NE(slot, &existing);
    EXPECT_NE(dynamic_cast<test::Other*>(slot), nullptr);

    SerialBuffer null(nullptr, brisk::SerialSync);
    null.write() << static_cast<const Reflected*>(nullptr);
    Reflected* held = &existing;
    null.read() >> held;
    // A null record clears the slot.
    EXPECT_EQ(held, nullptr);
}

// An object handed out through a raw pointer belongs to whoever holds that
// pointer, even when a shared reference of another class names it as well:
// the unit's end must not delete it, and the reference stays empty.
TEST(SerialStream, ObjectsHandedOutRawOutliveTheUnit) {
    // Node record: type index 2 with its hash and version, and next null.
    const Bytes nodeRecord = Bytes{0x2B, 2, 0} + le(brisk::hash64("test::Node", ""), 8) + le(1, 4) + Bytes{0x30};
    // The holder names itself through its Ref<Item>.
    const Bytes selfNamed = Bytes{0x2B, 1, 0} + le(brisk::hash64("test::Holder", ""), 8) + le(1, 4) + le(0, 4) +
                            Bytes{0x2D, 1, 0, 0, 0} + Bytes{0x30, 0x30} + le(0, 4);
    // The pair's node member reads a node that its Ref<Item> names again.
    const Bytes memberNamed =
        Bytes{0x2B, 1, 0} + le(brisk::hash64("test::Pair", ""), 8) + le(1, 4) + nodeRecord + Bytes{0x2D, 2, 0, 0, 0};

    {
        test::holdersDestroyed = 0;
        SerialBuffer buffer = bufferOf(selfNamed);
        Reflected* read = nullptr;
        buffer.read() >> read;
        // The reference of the wrong type stays empty, and the holder is not deleted.
        ASSERT_EQ(test::holdersDestroyed, 0);
        auto* holder = dynamic_cast<test::Holder*>(read);
        ASSERT_NE(holder, nullptr);
        EXPECT_FALSE(holder->first);
        // Nothing counts the holder, so the caller deletes it.
        EXPECT_EQ(holder->refCount(), 0);
        delete holder;
    }
    {
        // A read stopped part way by a fatal hook that throws leaves the
        // object in the caller's slot, alive.
        struct Thrown {};
        test::holdersDestroyed = 0;
        // Drops the last byte so the read fails partway through the points count.
        SerialBuffer buffer = bufferOf(Bytes(selfNamed.begin(), selfNamed.end() - 1));
        Reflected* read = nullptr;
        brisk::setFatalHook([](const std::string&, const char*, int) { throw Thrown{}; });
        EXPECT_THROW(buffer.read() >> read, Thrown);
        // Restores the default hook so later tests are not affected.
        brisk::setFatalHook(nullptr);
        ASSERT_EQ(test::holdersDestroyed, 0);
        ASSERT_NE(dynamic_cast<test::Holder*>(read), nullptr);
        delete read;
    }
    {
        // The holder's item is also held by the Ref<Item> of an orphan that
        // only a wrong-typed reference names: the orphan goes, the item stays.
        const Bytes holderType = le(brisk::hash64("test::Holder", ""), 8) + le(1, 4);
        const Bytes itemRecord =
            Bytes{0x2B, 2, 0} + le(brisk::hash64("test::Item", ""), 8) + le(2, 4) + le(9, 4) + le(0, 4);
        // Orphan: a second Holder (type index 1 already defined, so no hash), with first naming
        // the Item, object 2, correctly. It sits where the outer holder's first expects an Item,
        // so nothing keeps it.
        const Bytes orphan = Bytes{0x2B, 1, 0} + le(0, 4) + Bytes{0x2D, 2, 0, 0, 0} + Bytes{0x30, 0x30} + le(0, 4);
        const Bytes bytes =
            Bytes{0x2B, 1, 0} + holderType + le(1, 4) + itemRecord + orphan + Bytes{0x30, 0x30} + le(0, 4);
        test::holdersDestroyed = 0;
        SerialBuffer buffer = bufferOf(bytes);
        Reflected* read = nullptr;
        buffer.read() >> read;
        // The orphan is deleted, exactly once.
        EXPECT_EQ(test::holdersDestroyed, 1);
        auto* holder = dynamic_cast<test::Holder*>(read);
        ASSERT_NE(holder, nullptr);
        EXPECT_FALSE(holder->first);
        ASSERT_EQ(holder->items.size(), 1u);
        EXPECT_EQ(holder->items[0]->count, 9u);
        // The orphan's Ref let go of the item, and because the item was also handed out raw
        // through items, it survives with count 0.
        EXPECT_EQ(holder->items[0]->refCount(), 0);
        delete holder->items[0];
        delete holder;
    }
    {
        test::nodesDestroyed = 0;
        SerialBuffer buffer = bufferOf(memberNamed);
        Reflected* read = nullptr;
        buffer.read() >> read;
        auto* pair = dynamic_cast<test::Pair*>(read);
        ASSERT_NE(pair, nullptr);
        ASSERT_EQ(test::nodesDestroyed, 0);
        ASSERT_NE(pair->node, nullptr);
        EXPECT_EQ(pair->node->next, nullptr);
        EXPECT_EQ(pair->node->refCount(), 0);
        EXPECT_FALSE(pair->item);
        // The Node was handed out raw through node, so the caller owns it.
        delete pair->node;
        delete pair;
    }
}

// A bool is stored as 0 or 1; any other byte reads as true, so no bool ever
// holds a value outside the two.
TEST(SerialStream, AnyNonZeroByteReadsAsTrue) {
    const Bytes stored = {0, 1, 2, 0x80, 0xFF};
    SerialBuffer buffer = bufferOf(stored);
    Deserializer in = buffer.read();
    for (uint8_t byte : stored) {
        bool value;
        in >> value;
        // Bytes 0, 1, 2, 0x80, 0xFF must give stored bool bytes 0, 1, 1, 1, 1.
        EXPECT_EQ(std::bit_cast<uint8_t>(value), byte ? 1 : 0) << int(byte);
    }

    // Member bytes 7 and 0 set on and off through reflection, with the same rule applied.
    const Bytes member = Bytes{0x2B, 1, 0} + le(brisk::hash64("test::Flags", ""), 8) + le(1, 4) + Bytes{7, 0};
    SerialBuffer flagged = bufferOf(member);
    Reflected* read = nullptr;
    flagged.read() >> read;
    Ref<Reflected> owner(read);
    auto* flags = dynamic_cast<test::Flags*>(read);
    ASSERT_NE(flags, nullptr);
    EXPECT_EQ(std::bit_cast<uint8_t>(flags->on), 1);
    EXPECT_EQ(std::bit_cast<uint8_t>(flags->off), 0);

    // Writing is unchanged: 0 and 1.
    SerialBuffer written;
    written.write() << true << false;
    EXPECT_EQ(bytesOf(written), (Bytes{1, 0}));
}

TEST(SerialStream, ContainersKeepTheirInsertionRules) {
    SerialBuffer buffer;
    Serializer out = buffer.write();
    // A vector is written as a four-byte count and its elements; the map is written by hand in the
    // same form, with the key "k" twice.
    brisk::serialWrite(out, std::vector<int32_t>{3, 1, 3});
    out << static_cast<uint32_t>(2) << std::string("k") << static_cast<int32_t>(1) << std::string("k")
        << static_cast<int32_t>(2);
    brisk::serialWrite(out, std::vector<int32_t>{});

    const Bytes empty = Bytes{0, 0, 0, 0};
    const Bytes all = bytesOf(buffer);
    EXPECT_EQ(Bytes(all.end() - 4, all.end()), empty);

    std::set<int32_t> set;
    std::vector<int32_t> list = {9};
    Deserializer in = buffer.read();
    brisk::serialRead(in, set);
    EXPECT_EQ(set, (std::set<int32_t>{1, 3}));
    // The vector takes 4 + 3*4 = 16 bytes, so the map record starts here.
    const uint32_t mapStart = 16;
    std::map<std::string, int32_t> map;
    brisk::serialRead(in, map);
    // A std::map keeps the first value for a repeated key, and a std::set drops the duplicate 3.
    EXPECT_EQ(map, (std::map<std::string, int32_t>{{"k", 1}}));
    brisk::serialRead(in, list);
    // Reading a count of 0 clears the prior {9}.
    EXPECT_TRUE(list.empty());

    std::multimap<std::string, int32_t> multi;
    Deserializer again = buffer.readFrom(mapStart);
    brisk::serialRead(again, multi);
    // Rereading the same map bytes into a multimap keeps both entries.
    EXPECT_EQ(multi.size(), 2u);
}

TEST(SerialBufferTest, SharingExtendingAndLateBytes) {
    SerialBuffer a;
    // Copies share one storage, so writes through a show in b and the reverse.
    SerialBuffer b = a;
    const uint8_t ten[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    a.append(ten, 10);
    EXPECT_EQ(b.size(), 10u);
    // extend returns a pointer to the four new bytes at the end; the zero last byte shows they are
    // zero-filled.
    uint8_t* more = b.extend(4);
    EXPECT_EQ(more, b.data() + 10);
    EXPECT_EQ(a.size(), 14u);
    EXPECT_EQ(bytesOf(a).back(), 0);

    // Starting at the very end is allowed; only a position past the end is fatal.
    Deserializer end = a.readFrom(14);
    EXPECT_FALSE(end.good());
    uint8_t nothing[1];
    // A zero-byte read at the end does not fail.
    end.input().read(nothing, 0);
    const uint8_t late = 42;
    a.append(&late, 1);
    // A reader sees bytes appended after it was created.
    EXPECT_TRUE(end.good());
    uint8_t got = 0;
    end >> got;
    EXPECT_EQ(got, 42);

    EXPECT_FALSE(SerialBuffer().read().good());
    SerialBuffer four;
    four.write() << static_cast<uint32_t>(7);
    EXPECT_EQ(four.size(), 4u);
}

TEST(SerialStream, DumpCopiesWhatRemains) {
    SerialBuffer source;
    source.write() << static_cast<uint32_t>(0xAABBCCDD) << static_cast<uint8_t>(5);
    Deserializer in = source.read();
    uint8_t skip;
    in >> skip;
    SerialBuffer target;
    in.dump(target.write());
    // Four bytes remain after skipping the low byte 0xDD of the little-endian 0xAABBCCDD.
    EXPECT_EQ(bytesOf(target), (Bytes{0xCC, 0xBB, 0xAA, 5}));
    SerialBuffer none;
    // With nothing left, dump writes nothing.
    in.dump(none.write());
    EXPECT_EQ(none.size(), 0u);
}

Bytes nodeChain(int length) {
    // Only the first node carries the type hash and version; each later node reuses type index 1.
    // The final null byte ends the last next.
    Bytes bytes = Bytes{0x2B, 1, 0} + le(brisk::hash64("test::Node", ""), 8) + le(1, 4);
    for (int i = 1; i < length; ++i)
        bytes = bytes + Bytes{0x2B, 1, 0};
    return bytes + Bytes{0x30};
}

TEST(SerialStream, ModestNestingReads) {
    // 100 nested nodes read without error, while nodeChain(300) below is fatal, so the nesting
    // limit lies between the two.
    SerialBuffer chain = bufferOf(nodeChain(100));
    Reflected* read = nullptr;
    chain.read() >> read;
    int length = 0;
    for (auto* node = dynamic_cast<test::Node*>(read); node;) {
        ++length;
        test::Node* next = node->next;
        delete node;
        node = next;
    }
    EXPECT_EQ(length, 100);
}

TEST(SerialStreamDeathTest, MalformedInputStopsWithItsMessage) {
    test::Item item;
    SerialBuffer valid;
    valid.write() << static_cast<const Reflected*>(&item);
    const Bytes good = bytesOf(valid);
    auto readPointer = [](Bytes bytes) {
        return [bytes] {
            SerialBuffer buffer = bufferOf(bytes);
            Reflected* slot = nullptr;
            buffer.read() >> slot;
        };
    };
    // Each case pairs a run that must end in a fatal call with the exact message, from truncation,
    // null or out-of-range references, unknown code bytes and types, a newer version, and an
    // oversized item count.
    struct Case {
        std::function<void()> run;
        std::string message;
    } cases[] = {
        {readPointer(Bytes(good.begin(), good.end() - 3)), "SerialBuffer exhausted.  Formatting error..?"},
        {readPointer(Bytes{0x2D, 0, 0, 0, 0}), "Null reference in serial file!"},
        {readPointer(Bytes{0x2D, 5, 0, 0, 0}), "Bad reference in serial file!"},
        {readPointer(Bytes{0x41}), "Bad code-byte in file.  Versioning error..?"},
        {readPointer(Bytes{0x2B, 0, 0}), "Null TypeID in serial file!"},
        {readPointer(Bytes{0x2B, 1, 0} + le(12345, 8) + le(1, 4)), "Could not find type specified in file!"},
        {readPointer(versionedRecord(3, {})), "File uses objects of newer format than this build's!"},
        {readPointer(nodeChain(300)), "Serial objects nested too deeply: BUFFER"},
        {readPointer(Bytes{0x2B, 1, 0} + le(brisk::hash64("test::Holder", ""), 8) + le(1, 4) + le(0xFFFFFFFF, 4)),
         "Cannot read - BUFFER"},
        {[] {
             SerialBuffer buffer(nullptr, brisk::SerialSync);
             test::Versioned v;
             // A sync-mode stream holding an older version is fatal instead of going through
             // upgrade.
             SerialBuffer old = bufferOf(versionedRecord(1, le(1, 4) + le(0, 4)));
             SerialBuffer sync(nullptr, brisk::SerialSync);
             sync.append(old.data(), old.size());
             Reflected* slot = &v;
             sync.read() >> slot;
         },
         "SerialSync reads don't support backwards compatibility!"},
        {[] {
             test::Holder h;
             // A raw Item* member given an Other object is fatal, whereas a Ref of the wrong type
             // above stays empty.
             SerialBuffer other = bufferOf(Bytes{0x2B, 1, 0} + le(brisk::hash64("test::Holder", ""), 8) + le(1, 4) +
                                           le(0, 4) + Bytes{0x30, 0x30, 0x2B, 2, 0} +
                                           le(brisk::hash64("test::Other", ""), 8) + le(1, 4) + le(1, 4));
             Reflected* slot = nullptr;
             other.read() >> slot;
         },
         "Deserialized pointer is of incorrect type!"},
        {[] { SerialBuffer().readFrom(1); }, "SerialBuffer::readFrom() from position after end!"},
        {[] {
             // Dumping a sync-mode stream into a normal-mode writer is fatal.
             SerialBuffer a(nullptr, brisk::SerialSync);
             a.append(reinterpret_cast<const uint8_t*>("x"), 1);
             a.read().dump(SerialBuffer().write());
         },
         "Stream dump: serial mode mismatch!\n(Sounds cryptic...)"},
        {[] { SerialBuffer().write().writeObject(nullptr, brisk::Point::typeID, true); }, "Null value-type object?!"},
        {[] {
             // Value first, then a pointer to it: the value was written inline, so a later
             // reference is fatal.
             test::ValueThenPointer v;
             v.at = &v.p;
             SerialBuffer().write() << static_cast<const Reflected*>(&v);
         },
         "Value type object referenced later in file!"},
        {[] {
             // Pointer first to a value-type member: fatal before the value itself is written.
             test::PointerThenValue v;
             v.at = &v.p;
             SerialBuffer().write() << static_cast<const Reflected*>(&v);
         },
         "Value type objects cannot be referenced!"},
        {[] {
             // A type() of TypeID() counts as a null type when writing.
             struct Unregistered : Reflected {
                 TypeID type() const override { return TypeID(); }
             } u;
             SerialBuffer().write() << static_cast<const Reflected*>(&u);
         },
         "Cannot write null type!"},
    };
    for (const Case& c : cases)
        testing_support::expectFatal(c.run, c.message);
}

} // namespace
