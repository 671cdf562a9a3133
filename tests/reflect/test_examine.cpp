/*
 * Tests the Examine inspector on primitives, registered objects, containers and pointers, along
 * with its printer, the SerialData bag and the fatal guards on member descriptors. Pair, Record
 * and Sample are registered during static start-up; Sample has one member of each kind, plus
 * "weight", which ended in version 1 and must be hidden. Tests wrap a value (const or mutable) in
 * an Examine, move a cursor over members or elements, and write through fromString. Some container
 * names and item ids are settled by the first call in a process, so those tests run in a fresh
 * process.
 */
#include "brisk/reflect/examine.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "support/fatal.h"
#include "support/fresh_process.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>

using brisk::Examine;
using brisk::Reflected;
using brisk::TypeID;
using brisk::registered::Class;
using brisk::registered::MemberPast;
using brisk::registered::MemberPresent;
using brisk::registered::Saved;
using brisk::registered::Synced;

namespace test {

// Pairs are ordered by a alone, and std::set<Pair> uses that order; two Pairs with the same a
// count as one set element.
struct Pair : Reflected {
    // Filled in by the registration lambda below; until then type() returns a default id.
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    Pair() = default;
    Pair(float first, float second) : a(first), b(second) {}
    bool operator<(const Pair& o) const { return a < o.a; }
    float a = 0, b = 0;
};

struct Record : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    int32_t count = 3;
};

struct Sample : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
    int32_t count = 0;
    std::string label;
    Pair pair;
    std::vector<Pair> pairs;
    std::list<Pair> plist;
    std::set<Pair> pset;
    std::set<Sample*> links;
    std::map<std::string, std::vector<Pair>> groups;
    std::multimap<std::string, Pair> multi;
    Sample* self = nullptr;
    Record* record = nullptr;
    brisk::Ref<Record> data;
};

// Definitions of the three static ids, which the registration lambda assigns at start-up.
TypeID Pair::typeID, Record::typeID, Sample::typeID;

// Each class is built in order: members are added, its id is stored in the static, then
// finishClass closes it. Pair must be registered before Sample uses it. The last argument of Class
// is the class version.
const bool registered = [] {
    Class<Pair> pair("Pair", "Two floats.", 1);
    pair.addMember(MemberPresent<Pair, float>::create(&Pair::a, "a", "First.", Saved | Synced, 1))
        .addMember(MemberPresent<Pair, float>::create(&Pair::b, "b", "Second.", Saved | Synced, 1));
    Pair::typeID = pair.id();
    brisk::registered::finishClass(pair.id());

    Class<Record> record("Record", "Shared data.", 1);
    record.addMember(MemberPresent<Record, int32_t>::create(&Record::count, "count", "A count.", Saved | Synced, 1));
    Record::typeID = record.id();
    brisk::registered::finishClass(record.id());

    // Sample is at version 2. "weight" is a MemberPast that lived only in version 1, "multi"
    // starts at version 2, and every other member starts at version 1.
    Class<Sample> sample("Sample", "One member of every kind.", 2);
    sample.addMember(MemberPresent<Sample, int32_t>::create(&Sample::count, "count", "", Saved | Synced, 1))
        .addMember(MemberPast<Sample, float>::create("weight", "Dropped in version 2.", Saved | Synced, 1, 1))
        .addMember(MemberPresent<Sample, std::string>::create(&Sample::label, "label", "", Saved | Synced, 1))
        .addMember(MemberPresent<Sample, Pair>::create(&Sample::pair, "pair", "", Saved | Synced, 1))
        .addMember(MemberPresent<Sample, std::vector<Pair>>::create(&Sample::pairs, "pairs", "", Saved | Synced, 1))
        .addMember(MemberPresent<Sample, std::list<Pair>>::create(&Sample::plist, "plist", "", Saved | Synced, 1))
        .addMember(MemberPresent<Sample, std::set<Pair>>::create(&Sample::pset, "pset", "", Saved | Synced, 1))
        .addMember(MemberPresent<Sample, std::set<Sample*>>::create(&Sample::links, "links", "", Saved | Synced, 1))
        .addMember(MemberPresent<Sample, std::map<std::string, std::vector<Pair>>>::create(&Sample::groups, "groups",
                                                                                           "", Saved | Synced, 1))
        .addMember(MemberPresent<Sample, std::multimap<std::string, Pair>>::create(&Sample::multi, "multi", "",
                                                                                   Saved | Synced, 2))
        .addMember(MemberPresent<Sample, Sample*>::create(&Sample::self, "self", "", Saved | Synced, 1))
        .addMember(MemberPresent<Sample, Record*>::create(&Sample::record, "record", "", Saved | Synced, 1))
        .addMember(MemberPresent<Sample, brisk::Ref<Record>>::create(&Sample::data, "data", "", Saved | Synced, 1));
    Sample::typeID = sample.id();
    brisk::registered::finishClass(sample.id());
    return true;
}();

} // namespace test

namespace {

// Sets a variable of type T from text through its mutable inspector.
template <class T> struct SetCase {
    T initial;
    const char* text;
    bool accepted;
    T after;
};

// For each case a copy of initial is parsed from text. Both the accept flag and the resulting
// value are checked, so a rejected text must leave the value as it was.
template <class T> void runSetCases(const char* name, std::initializer_list<SetCase<T>> cases) {
    for (const SetCase<T>& c : cases) {
        T value = c.initial;
        EXPECT_EQ(Examine(value).fromString(c.text), c.accepted) << name << " \"" << c.text << "\"";
        EXPECT_EQ(value, c.after) << name << " \"" << c.text << "\"";
    }
}

TEST(PrimitiveInspector, TextIntoIntegers) {
    const uint64_t u64max = std::numeric_limits<uint64_t>::max();
    // Text outside the range wraps modulo 256: "300" gives 44 (300 - 256), "-56" gives 200 and
    // "256" gives 0. Leading spaces and a plus sign are accepted; empty text or text without
    // digits is rejected.
    runSetCases<uint8_t>("Uint8", {{0, "300", true, 44},
                                   {7, "-56", true, 200},
                                   {7, "256", true, 0},
                                   {7, "  +12", true, 12},
                                   {7, "abc", false, 7},
                                   {7, "", false, 7}});
    // "-1" wraps to the largest 32-bit value. "0x10" stops reading at the x and still counts as
    // accepted, giving 0.
    runSetCases<uint32_t>("Uint32", {{0, "-1", true, 4294967295u}, {5, "0x10", true, 0}});
    // Trailing text after the digits is ignored (" 42abc" gives 42), while a lone minus sign is
    // rejected.
    runSetCases<int32_t>("Sint32", {{0, " 42abc", true, 42}, {1, "abc", false, 1}, {1, "-", false, 1}});
    runSetCases<int8_t>("Sint8", {{0, "200", true, -56}});
    // The 64-bit maximum written as digits is rejected, yet "-1" reaches it; 2^63 - 1 is accepted
    // as written.
    runSetCases<uint64_t>("Uint64", {{0, "-1", true, u64max},
                                     {1, "18446744073709551615", false, 1},
                                     {1, "9223372036854775807", true, 9223372036854775807ull}});
    // 65535 wraps to -1 in 16 bits, just as 200 becomes -56 in 8 bits.
    runSetCases<int16_t>("Sint16", {{0, "65535", true, -1}});
}

TEST(PrimitiveInspector, TextIntoOtherKinds) {
    // bool accepts only the digits 0 and 1 (a leading space is fine); "true" and "2" leave the
    // value unchanged.
    runSetCases<bool>("bool", {{false, "1", true, true},
                               {true, "0", true, false},
                               {false, " 1", true, true},
                               {false, "true", false, false},
                               {false, "2", false, false}});
    // Char keeps the first character that is not a space and ignores the rest; text with only
    // spaces, or no text, is rejected.
    runSetCases<char>(
        "Char", {{'a', " x", true, 'x'}, {'a', "xyz", true, 'x'}, {'a', "  ", false, 'a'}, {'a', "", false, 'a'}});
    // Strings are stored exactly as given, spaces and empty text included, and are always
    // accepted.
    runSetCases<std::string>("String", {{"old", "  a b  ", true, "  a b  "}, {"old", "", true, ""}});
    // Trailing letters after a float are ignored, but an exponent that overflows float ("1e999")
    // is rejected.
    runSetCases<float>(
        "float", {{0, "2.5", true, 2.5f}, {0, " -1e3x", true, -1000.0f}, {9, "abc", false, 9}, {9, "1e999", false, 9}});
    runSetCases<double>("double", {{0, "0.1", true, 0.1}, {1, ".", false, 1}});
}

// Uint64's maximum is printed as "-1". Floating values are printed with six significant digits, so
// 1234567 becomes "1.23457e+06" and 1/3 becomes "0.333333". A default Examine prints "[VOID]".
TEST(PrimitiveInspector, TextOut) {
    struct Case {
        Examine inspector;
        const char* text;
    };
    const uint8_t u8 = 200;
    const uint64_t u64 = std::numeric_limits<uint64_t>::max();
    const int32_t negative = -17;
    const float one = 1, half = 0.5f, tenth = 0.1f, big = 1234567;
    const double third = 1.0 / 3.0;
    const bool yes = true;
    const char c = 'q';
    const std::string text = " kept as is ";
    const Case cases[] = {
        {Examine(u8), "200"},   {Examine(u64), "-1"},    {Examine(negative), "-17"},      {Examine(one), "1"},
        {Examine(half), "0.5"}, {Examine(tenth), "0.1"}, {Examine(big), "1.23457e+06"},   {Examine(third), "0.333333"},
        {Examine(yes), "1"},    {Examine(c), "q"},       {Examine(text), " kept as is "}, {Examine(), "[VOID]"}};
    for (const Case& k : cases)
        EXPECT_EQ(k.inspector.toString(), k.text) << k.inspector.typeName();
    EXPECT_EQ(brisk::toString(int32_t(-5)), "-5");
    EXPECT_EQ(brisk::toString(0.25f), "0.25");
    EXPECT_EQ(brisk::toString(uint32_t(4000000000u)), "4000000000");
}

// Each of the fourteen primitive types gives its own name, counts as primitive and mutable, and
// matches no other kind.
TEST(PrimitiveInspector, NamesAndKinds) {
    uint64_t a = 0;
    int64_t b = 0;
    uint32_t c = 0;
    int32_t d = 0;
    uint16_t e = 0;
    int16_t f = 0;
    uint8_t g = 0;
    int8_t h = 0;
    float i = 0;
    double j = 0;
    long double k = 0;
    bool l = false;
    char m = 0;
    std::string n;
    const std::pair<Examine, const char*> names[] = {
        {Examine(a), "Uint64"}, {Examine(b), "Sint64"}, {Examine(c), "Uint32"},      {Examine(d), "Sint32"},
        {Examine(e), "Uint16"}, {Examine(f), "Sint16"}, {Examine(g), "Uint8"},       {Examine(h), "Sint8"},
        {Examine(i), "float"},  {Examine(j), "double"}, {Examine(k), "long double"}, {Examine(l), "bool"},
        {Examine(m), "Char"},   {Examine(n), "String"},
    };
    for (const auto& [inspector, name] : names) {
        EXPECT_EQ(inspector.typeName(), name);
        EXPECT_TRUE(inspector.isPrimitive()) << name;
        EXPECT_FALSE(inspector.isConst()) << name;
        EXPECT_FALSE(inspector.isObject() || inspector.isContainer() || inspector.isPointer() || inspector.isVoid());
    }
    EXPECT_TRUE(Examine(d).isNumber() && Examine(i).isNumber() && !Examine(l).isNumber());
    EXPECT_TRUE(Examine(l).isBool() && Examine(n).isString() && !Examine(m).isString());

    // Wrapping a const value adds "const " to the name and refuses fromString; the value stays 12.
    const int32_t fixed = 12;
    const Examine readOnly(fixed);
    EXPECT_EQ(readOnly.typeName(), "const Sint32");
    EXPECT_TRUE(readOnly.isConst());
    EXPECT_FALSE(readOnly.fromString("99"));
    EXPECT_EQ(fixed, 12);
    EXPECT_EQ(Examine(static_cast<const bool&>(l)).typeName(), "const bool");
    EXPECT_EQ(Examine(static_cast<const std::string&>(n)).typeName(), "const String");
    EXPECT_EQ(Examine(static_cast<const char&>(m)).typeName(), "const Char");

    // A default Examine is void: it has no members, refuses text, gives a void first element and a
    // null type.
    const Examine none;
    EXPECT_EQ(none.typeName(), "void");
    EXPECT_TRUE(none.isVoid());
    EXPECT_FALSE(none.isPrimitive());
    EXPECT_EQ(none.firstMember(), "[No members]");
    EXPECT_EQ(none.nextMember(), "[No members]");
    EXPECT_FALSE(none.fromString("1"));
    EXPECT_TRUE(none.first().isVoid());
    EXPECT_TRUE(none.type().isNull());
}

// Collects member names through the inspector's cursor: firstMember starts it, moreMembers says
// whether the current name is valid, and nextMember moves on. The cursor works through a const
// Examine, so its state is not part of the object's constness.
std::vector<std::string> walk(const Examine& object) {
    std::vector<std::string> names;
    for (std::string name = object.firstMember(); object.moreMembers(); name = object.nextMember())
        names.push_back(name);
    return names;
}

// The walk lists current members in registration order and leaves out "weight", which ended in
// version 1. Once the walk is over, nextMember answers "[Not found]".
TEST(ObjectInspector, WalksCurrentMembersAndReachesThem) {
    test::Sample sample;
    const Examine object(sample);
    EXPECT_EQ(object.typeName(), "Sample");
    EXPECT_TRUE(object.isObject());
    EXPECT_EQ(object.type(), test::Sample::typeID);
    EXPECT_EQ(object.address(), &sample);
    EXPECT_EQ(walk(object), (std::vector<std::string>{"count", "label", "pair", "pairs", "plist", "pset", "links",
                                                      "groups", "multi", "self", "record", "data"}));
    EXPECT_EQ(object.nextMember(), "[Not found]");

    // member returns an inspector on the live field, so fromString writes straight into sample,
    // even through nested objects.
    EXPECT_TRUE(object.member("count").fromString("41"));
    EXPECT_EQ(sample.count, 41);
    EXPECT_TRUE(object.member("pair").member("b").fromString("2.5"));
    EXPECT_EQ(sample.pair.b, 2.5f);
    EXPECT_EQ(object.member("pair").typeName(), "Pair");
    // A member that no longer exists and an unknown name both give a void inspector.
    EXPECT_TRUE(object.member("weight").isVoid());
    EXPECT_TRUE(object.member("nothing").isVoid());
    EXPECT_FALSE(object.fromString("x"));

    // Through a const reference, every member becomes const and refuses writes, so count stays 41.
    const test::Sample& fixed = sample;
    const Examine readOnly(fixed);
    EXPECT_EQ(readOnly.typeName(), "const Sample");
    EXPECT_EQ(readOnly.member("pair").typeName(), "const Pair");
    EXPECT_EQ(readOnly.member("count").typeName(), "const Sint32");
    EXPECT_FALSE(readOnly.member("count").fromString("1"));
    EXPECT_EQ(sample.count, 41);

    test::Pair empty;
    EXPECT_EQ(Examine(empty).firstMember(), "a");
    // An object spec built on nullptr is named NullType, has no members and gives void for any
    // member name.
    const Examine nothing(new brisk::Spec_Object(nullptr));
    EXPECT_EQ(nothing.typeName(), "NullType");
    EXPECT_EQ(nothing.firstMember(), "[Not found]");
    EXPECT_FALSE(nothing.moreMembers());
    EXPECT_TRUE(nothing.member("a").isVoid());
}

// Each empty container has size 0, a void first element and at(0), no more elements, prints
// "[UNKNOWN]" and refuses text.
TEST(ContainerInspector, EmptyContainer) {
    test::Sample sample;
    for (const char* name : {"pairs", "plist", "pset", "links", "groups", "multi"}) {
        Examine c = Examine(sample).member(name);
        EXPECT_TRUE(c.isContainer()) << name;
        EXPECT_EQ(c.size(), 0u);
        EXPECT_TRUE(c.first().isVoid());
        EXPECT_FALSE(c.more());
        EXPECT_TRUE(c.at(0).isVoid());
        EXPECT_EQ(c.toString(), "[UNKNOWN]");
        EXPECT_FALSE(c.fromString("1"));
    }
}

// first starts the element cursor, more says whether the current element is valid, and next moves
// on; past the end, next gives void and more stays false.
TEST(ContainerInspector, WalksInOrderAndAtMovesTheCursor) {
    test::Sample sample;
    sample.plist = {test::Pair(1, 0), test::Pair(2, 0), test::Pair(3, 0)};
    Examine list = Examine(sample).member("plist");
    std::vector<std::string> seen;
    for (Examine e = list.first(); list.more(); e = list.next())
        seen.push_back(e.member("a").toString());
    EXPECT_EQ(seen, (std::vector<std::string>{"1", "2", "3"}));
    EXPECT_TRUE(list.next().isVoid());
    EXPECT_FALSE(list.more());

    sample.pairs = {test::Pair(10, 0), test::Pair(20, 0), test::Pair(30, 0)};
    Examine vec = Examine(sample).member("pairs");
    // An index past the end gives void. at(1) also moves the cursor to index 1, so the next call
    // to next gives index 2, "30".
    EXPECT_TRUE(vec.at(5).isVoid());
    Examine second = vec.at(1);
    EXPECT_EQ(second.member("a").toString(), "20");
    EXPECT_EQ(vec.next().member("a").toString(), "30");
    // Elements of a vector change in place through a mutable element inspector.
    EXPECT_TRUE(second.member("b").fromString("7"));
    EXPECT_EQ(sample.pairs[1].b, 7.0f);
    EXPECT_FALSE(second.isConst());
}

// Elements of a set come back const because a set cannot change its keys in place. Ordered by a,
// the first element is Pair(0, 5), so b reads "5", and writing to it is refused.
TEST(ContainerInspector, SetElementsAreReadOnly) {
    test::Sample sample, other;
    sample.pset = {test::Pair(1, 1), test::Pair(0, 5)};
    sample.links = {&other};
    Examine set = Examine(sample).member("pset");
    Examine smallest = set.first();
    EXPECT_TRUE(smallest.isConst());
    EXPECT_EQ(smallest.typeName(), "const Pair");
    EXPECT_EQ(smallest.member("b").toString(), "5");
    EXPECT_FALSE(smallest.member("b").fromString("9"));

    // Elements of a set of pointers are const pointers ("Sample * const"); pointee reaches the
    // object they point to.
    Examine link = Examine(sample).member("links").first();
    EXPECT_TRUE(link.isPointer());
    EXPECT_EQ(link.typeName(), "Sample * const");
    EXPECT_EQ(link.pointee().address(), &other);
}

// The cursor yields keys as const values in sorted order, so "a" comes first. value gives the
// mapped value at the cursor, and both become void past the end. at(1) moves to key "b".
TEST(ContainerInspector, MapsGiveKeysThenValues) {
    test::Sample sample;
    sample.groups["b"] = {test::Pair(2, 0)};
    sample.groups["a"] = {test::Pair(1, 0), test::Pair(1, 1)};
    Examine map = Examine(sample).member("groups");
    EXPECT_TRUE(map.isMap());
    EXPECT_EQ(map.size(), 2u);
    Examine key = map.first();
    EXPECT_EQ(key.typeName(), "const String");
    EXPECT_EQ(key.toString(), "a");
    EXPECT_EQ(map.value().size(), 2u);
    EXPECT_EQ(map.value().typeName(), "vector<const Pair>");
    EXPECT_EQ(map.next().toString(), "b");
    EXPECT_TRUE(map.next().isVoid());
    EXPECT_TRUE(map.value().isVoid());
    EXPECT_EQ(map.at(1).toString(), "b");

    // In a multimap, the value at the cursor is mutable: writing a for the first "k" entry changes
    // the stored element.
    sample.multi = {{"k", test::Pair(1, 0)}, {"k", test::Pair(2, 0)}};
    Examine multi = Examine(sample).member("multi");
    EXPECT_EQ(multi.first().toString(), "k");
    EXPECT_TRUE(multi.value().member("a").fromString("5"));
    EXPECT_EQ(sample.multi.begin()->second.a, 5.0f);
}

// A container's name is settled by the first call in the run, so each of the
// next two must make that call: they run where nothing has named one yet.
// The other tests name only containers with elements, which settles the same
// names whichever of them comes first.
TEST(ContainerInspector, MutableNameIsDecidedByTheFirstCallFromAnElement) {
    // Once the first call in the process has settled the mutable name, it does not change when the
    // vector is emptied. The const names are still built from the element type.
    testing_support::expectInFreshProcess([] {
        test::Sample sample;
        sample.pairs = {test::Pair()};
        EXPECT_EQ(Examine(sample).member("pairs").typeName(), "vector<const Pair>");
        sample.pairs.clear();
        EXPECT_EQ(Examine(sample).member("pairs").typeName(), "vector<const Pair>");
        const test::Sample& fixed = sample;
        EXPECT_EQ(Examine(fixed).member("pairs").typeName(), "const vector<const Pair>");
        EXPECT_EQ(Examine(fixed).member("groups").typeName(), "const map<const String, const vector<const Pair>>");
    });
}

// If the container is empty at the first call, the mutable name settles on NullType and keeps it
// after an element is added. The const names are settled separately: "pairs" shows Pair, while the
// still-empty "multi" shows NullType.
TEST(ContainerInspector, EmptyAtTheFirstCallNamesNullType) {
    testing_support::expectInFreshProcess([] {
        test::Sample sample;
        EXPECT_EQ(Examine(sample).member("pairs").typeName(), "vector<const NullType>");
        sample.pairs = {test::Pair()};
        EXPECT_EQ(Examine(sample).member("pairs").typeName(), "vector<const NullType>");
        EXPECT_EQ(Examine(sample).member("multi").typeName(), "multimap<const String, NullType>");
        const test::Sample& fixed = sample;
        EXPECT_EQ(Examine(fixed).member("pairs").typeName(), "const vector<const Pair>");
        EXPECT_EQ(Examine(fixed).member("multi").typeName(), "const multimap<const String, const NullType>");
    });
}

// A null pointer names its target NullType; const adds " const" after the "*".
TEST(PointerInspector, NullAndSetPointersAndRefs) {
    test::Sample sample;
    Examine self = Examine(sample).member("self");
    EXPECT_TRUE(self.isPointer());
    EXPECT_EQ(self.typeName(), "NullType *");
    EXPECT_EQ(self.pointee().typeName(), "NullType");
    const test::Sample& fixed = sample;
    EXPECT_EQ(Examine(fixed).member("self").typeName(), "NullType * const");

    test::Record record;
    sample.record = &record;
    // pointee gives a mutable Record inspector, so the write reaches record.count.
    Examine target = Examine(sample).member("record").pointee();
    EXPECT_EQ(target.typeName(), "Record");
    EXPECT_TRUE(target.member("count").fromString("8"));
    EXPECT_EQ(record.count, 8);
    // The read-only pointer still gives a mutable pointee.
    EXPECT_EQ(Examine(fixed).member("record").pointee().typeName(), "Record");

    // The Ref's name follows its current target: the same inspector, made while data was empty,
    // reports Ref<Record> after the assignment, so the name is worked out at each call.
    Examine data = Examine(sample).member("data");
    EXPECT_TRUE(data.isPointer());
    EXPECT_EQ(data.typeName(), "Ref<NullType>");
    EXPECT_EQ(Examine(fixed).member("data").typeName(), "const Ref<NullType>");
    sample.data = new test::Record;
    EXPECT_EQ(data.typeName(), "Ref<Record>");
    EXPECT_EQ(Examine(fixed).member("data").pointee().typeName(), "Record");
    // Pointers and Refs take no text, print "[UNKNOWN]" and have no elements.
    for (const Examine& e : {self, data}) {
        EXPECT_FALSE(e.fromString("0"));
        EXPECT_EQ(e.toString(), "[UNKNOWN]");
        EXPECT_EQ(e.size(), 0u);
        EXPECT_TRUE(e.first().isVoid());
    }
}

// Formats a pointer the way a stream prints it, so the expected lines match the printer's
// addresses.
std::string address(const void* p) {
    std::ostringstream out;
    out << p;
    return out.str();
}

// The printer writes "Type @ address", then one "name : type = value" line per member, with nested
// members indented two spaces. Pointers show "-> target". A pointer back to an object already
// being printed ends with "[Reference loop]", a null pointer shows "@ 0", and the text ends in a
// blank line.
TEST(Printer, IndentsMembersAndStopsAtLoops) {
    test::Pair pair(1, 2);
    EXPECT_EQ(Examine(pair).print(), "Pair @ " + address(&pair) + "\na : float = 1\nb : float = 2\n\n");

    test::Sample sample;
    sample.self = &sample;
    sample.pairs = {test::Pair(3, 4)};
    const std::string text = Examine(sample).print();
    EXPECT_NE(text.find("pair : Pair @ " + address(&sample.pair) + "\n  a : float = 0\n  b : float = 0\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("pairs : vector<const Pair> size 1\n  [0] Pair @ " + address(&sample.pairs[0]) +
                        "\n    a : float = 3\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("self : Sample *\n  -> Sample @ " + address(&sample) + "\n[Reference loop]\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("record : NullType *\n  -> NullType @ 0\n"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 2), "\n\n");
    // The printer's state is back at rest: a second print is identical.
    EXPECT_EQ(Examine(sample).print(), text);
}

// Item type ids are numbered in the order of first use in the run, so the
// bag is the first user, where no item type has an id yet.
TEST(SerialData, AddGetAndTypeIds) {
    // add returns a pointer to the new item, which the caller fills in. Adding again under the
    // same name with another type replaces the item, so two names still give two items, and get
    // must then use the new type. Ids count up from 1 in the order types are first used.
    testing_support::expectInFreshProcess([] {
        brisk::SerialData bag(1, nullptr);
        *bag.add<float>("weight") = 2.5f;
        bag.add<std::vector<test::Pair>>("old")->push_back(test::Pair(1, 2));
        EXPECT_EQ(bag.get<float>("weight"), 2.5f);
        EXPECT_EQ(bag.get<std::vector<test::Pair>>("old").at(0).b, 2.0f);
        *bag.add<int>("weight") = 4;
        EXPECT_EQ(bag.items.size(), 2u);
        EXPECT_EQ(bag.get<int>("weight"), 4);
        // Ids follow the order of first use in the run.
        EXPECT_EQ(brisk::SerialData::Item_Spec<float>::id(), 1u);
        EXPECT_EQ(brisk::SerialData::Item_Spec<std::vector<test::Pair>>::id(), 2u);
        EXPECT_EQ(brisk::SerialData::Item_Spec<int>::id(), 3u);
    });
}

// Each case must end the process with its message, checked through expectFatal. They cover: a get
// with the wrong type (even int32 read as uint32), a missing name, an initial version later than
// the final one, a removed member whose range covers the class version (class 2, member 1 to 2),
// and examining a removed member in its const and mutable forms.
TEST(MemberDeathTest, GuardsOfTheDescriptorRules) {
    struct Case {
        std::function<void()> run;
        std::string message;
    } cases[] = {
        {[] {
             brisk::SerialData bag;
             bag.add<std::vector<test::Pair>>("v");
             bag.get<std::map<std::string, test::Pair>>("v");
         },
         "Wrong-typed get() from SerialData object."},
        {[] {
             brisk::SerialData bag;
             bag.add<int32_t>("v");
             bag.get<uint32_t>("v");
         },
         "Wrong-typed get() from SerialData object."},
        {[] { brisk::SerialData().get<int>("none"); }, "Member not available in SerialData..."},
        {[] { MemberPast<test::Pair, float>::create("x", "", Saved | Synced, 2, 1); },
         "Member initial version is later than final version!"},
        {[] {
             Class<test::Pair>("P2", "", 2)
                 .addMember(MemberPast<test::Pair, float>::create("x", "", Saved | Synced, 1, 2));
         },
         "Removed member's version range includes class version!"},
        {[] {
             test::Pair p;
             Examine e;
             MemberPast<test::Pair, float>::create("x", "", Saved | Synced, 1, 1)->examine(e, p);
         },
         "Can't examine: member no longer exists!"},
        {[] {
             const test::Pair p;
             Examine e;
             MemberPast<test::Pair, float>::create("x", "", Saved | Synced, 1, 1)->examineConst(e, p);
         },
         "Can't examine: member no longer exists!"},
    };
    for (const Case& c : cases)
        testing_support::expectFatal(c.run, c.message);
}

} // namespace
