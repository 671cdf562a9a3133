/*
 * Tests the Patch base and its neighbours: connecting and reading inputs with fallbacks, output
 * jacks, weak handles, members driven by controls, Group ports, splitting and joining port names,
 * the patch registry and type registration. Inputs reach a source through a shared Jack, so every
 * reader loses a source together when its wave goes and falls back to the default it passes. The
 * file replaces the global operator new and delete with counting versions so the last test can
 * show that reads made every frame allocate nothing. Parameterized suites use PrintTo and a label
 * field to name their cases.
 */
#include "brisk/storage/storage.h"
#include "vapor/group.h"
#include "vapor/math.h"
#include "vapor/page.h"
#include "vapor/patch.h"
#include "vapor/registry.h"

#include "fixtures.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

// Counts every allocation through operator new, so the reads that run every
// frame can show that they make none. Kept out of line, so the compiler does
// not pair malloc and operator delete at the call sites.
namespace {
// Relaxed ordering is enough because only the total is read, before and after the reads in one
// thread.
std::atomic<int64_t> allocations{0};
}

// A zero size is raised to 1 so operator new(0) still gets a distinct non-null block. A failed
// malloc throws bad_alloc, as the standard operator does.
[[gnu::noinline]] void* operator new(std::size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size ? size : 1))
        return memory;
    throw std::bad_alloc();
}

// Blocks come from malloc in the replaced operator new, so they go back through free.
[[gnu::noinline]] void operator delete(void* memory) noexcept {
    std::free(memory);
}

// The sized form is replaced too, so sized deallocation also reaches free rather than the library
// default.
[[gnu::noinline]] void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}

using brisk::Ref;
using vapor::Group;
using vapor::Jack;
using vapor::Patch;
using vapor::PatchRegistry;
using vapor::Scalar;
using vapor_test::Bare;
using vapor_test::Plain;
using vapor_test::Probe;
using vapor_test::Stored;

namespace {

// A made-up address that the registry tests pass to factories and then compare with what the
// created patch stores.
vapor::Environment* const someEnvironment = reinterpret_cast<vapor::Environment*>(0x1000);

// "x" exists, yet addNew refuses it, and "z" without addNew is refused and not added. x stays
// unconnected and reads the fallback.
TEST(PatchInputs, AddNewAndUnknownNamesAreRefused) {
    Probe probe;
    Stored source(3);
    EXPECT_FALSE(probe.connectInput("x", source, true));
    EXPECT_FALSE(probe.connectInput("z", source, false));
    EXPECT_FALSE(probe.inputs.at("x").jack);
    EXPECT_EQ(probe.inputs.count("z"), 0u);
    EXPECT_EQ(probe.inputValue("x", -2), -2);
}

TEST(PatchInputs, ASecondConnectionReplacesTheFirst) {
    Probe probe;
    Stored first(1), second(2);
    EXPECT_TRUE(probe.connectInput("x", first, false));
    EXPECT_TRUE(probe.connectInput("x", second, false));
    EXPECT_EQ(probe.inputValue("x", 0), 2);
    EXPECT_EQ(probe.inputs.at("x").scalar(), &second);
}

// Connecting the wrong wave type leaves the earlier scalar in place. A plain wave whose only jack
// is held elsewhere offers none, so that connection is refused as well.
TEST(PatchInputs, AWaveOfTheWrongTypeKeepsTheEarlierJack) {
    Probe probe;
    Stored scalar(4);
    Plain plain;
    ASSERT_TRUE(probe.connectInput("x", scalar, false));
    EXPECT_FALSE(probe.connectInput("x", plain, false));
    EXPECT_EQ(probe.inputValue("x", 0), 4);

    // With its one Jack held elsewhere, the plain Wave offers none.
    const Ref<Jack> held = plain.jack();
    ASSERT_TRUE(plain.jackless());
    EXPECT_FALSE(probe.connectInput("x", plain, false));
    EXPECT_EQ(probe.inputValue("x", 0), 4);
}

// Connecting a jack with no wave reports success but erases the input "x", so a later connection
// to "x" is refused because the name is gone.
TEST(PatchInputs, AJackWhoseWaveIsGoneRemovesTheInput) {
    Probe reader;
    Ref<Jack> orphan;
    {
        Ref<Probe> source(new Probe);
        orphan = source->output("out");
    }
    ASSERT_TRUE(orphan);
    EXPECT_EQ(orphan->wave(), nullptr);

    EXPECT_TRUE(reader.connectInput("x", orphan, false));
    EXPECT_EQ(reader.inputs.count("x"), 0u);
    EXPECT_EQ(reader.inputValue("x", 7), 7);

    Stored live(1);
    EXPECT_FALSE(reader.connectInput("x", live, false));
}

// The fallback is returned for an unknown name, an unconnected input, a source that is gone (whose
// scalar() then reads null), and an input whose wave is not a Scalar.
TEST(PatchInputs, ReadTheFallbackWithoutALiveScalar) {
    Probe probe;
    Plain plain;
    probe.inputs.emplace("wave", Patch::Input{vapor::Wave::typeID, plain.jack()});
    {
        Stored gone(5);
        ASSERT_TRUE(probe.connectInput("y", gone, false));
        EXPECT_EQ(probe.inputValue("y", 0), 5);
    }
    EXPECT_EQ(probe.inputValue("missing", 1), 1);
    EXPECT_EQ(probe.inputValue("x", 2), 2);
    EXPECT_EQ(probe.inputValue("y", 3), 3);
    EXPECT_EQ(probe.inputValue("wave", 4), 4);
    EXPECT_EQ(probe.inputs.at("y").scalar(), nullptr);
}

// Both readers hold the same Jack object from output("out"), so destroying the source empties it
// for both at once.
TEST(PatchInputs, ReadersOfOneOutputShareItsJackAndLoseItTogether) {
    Probe a, b;
    Ref<Probe> source(new Probe);
    source->out.number = 9;
    ASSERT_TRUE(a.connectInput("x", source->output("out"), false));
    ASSERT_TRUE(b.connectInput("x", source->output("out"), false));
    EXPECT_EQ(a.inputs.at("x").jack, b.inputs.at("x").jack);
    EXPECT_EQ(a.inputValue("x", 0), 9);

    source = nullptr;
    EXPECT_EQ(a.inputValue("x", -1), -1);
    EXPECT_EQ(b.inputValue("x", -2), -2);
}

// The base class has no symbols, fails to load an empty File and has priority 0.
TEST(PatchOutputs, AnswerTheWavesJackOrNothing) {
    Probe probe;
    const Ref<Jack> out = probe.output("out");
    ASSERT_TRUE(out);
    EXPECT_EQ(out->scalar(), &probe.out);
    EXPECT_FALSE(probe.output("missing"));
    EXPECT_FALSE(probe.load(brisk::File()));
    EXPECT_FALSE(probe.findSymbol("x"));
    EXPECT_FALSE(probe.acceptSymbol("x", &probe));
    EXPECT_EQ(probe.priority(), 0);
}

// weak() returns the same object on each call, and its patch is nulled when the patch is
// destroyed.
TEST(PatchWeak, IsOneObjectThatReadsNullOnceThePatchIsGone) {
    Ref<Probe> probe(new Probe);
    const Ref<Patch::Weak> first = probe->weak();
    const Ref<Patch::Weak> second = probe->weak();
    EXPECT_EQ(first, second);
    EXPECT_EQ(first->patch, probe.get());

    probe = nullptr;
    EXPECT_EQ(first->patch, nullptr);
    EXPECT_EQ(second->patch, nullptr);
}

// The member to drive, the source's value, and the count and gain expected after applyControls.
struct ControlCase {
    const char* label;
    const char* member;
    float value;
    int32_t count;
    float gain;
};

// gtest calls this to print a case, so failures show its label.
void PrintTo(const ControlCase& c, std::ostream* os) {
    *os << c.label;
}

// Integer members truncate toward zero (-3.5 becomes -3, 0.75 becomes 0), and float members keep
// six significant digits (1.2345678 becomes 1.23457), as when a value passes through text.
const ControlCase controlCases[] = {
    {"IntegerTruncates", "count", 2.9f, 2, 0},
    {"NegativeIntegerTruncates", "count", -3.5f, -3, 0},
    {"FractionStoresZero", "count", 0.75f, 0, 0},
    {"Float", "gain", 0.25f, 0, 0.25f},
    {"FloatThroughSixDigits", "gain", 1.2345678f, 0, 1.23457f},
};

class PatchControls : public testing::TestWithParam<ControlCase> {};

// Setting the source to 4 and applying again shows that the member follows later changes, not just
// the first.
TEST_P(PatchControls, AMemberFollowsItsScalarThroughText) {
    const ControlCase& c = GetParam();
    Probe probe;
    Stored source(c.value);
    ASSERT_TRUE(probe.control(c.member, source.jack()));
    probe.applyControls();
    EXPECT_EQ(probe.count, c.count);
    EXPECT_FLOAT_EQ(probe.gain, c.gain);

    source.number = 4;
    probe.applyControls();
    EXPECT_EQ(std::string(c.member) == "count" ? static_cast<float>(probe.count) : probe.gain, 4);
}

INSTANTIATE_TEST_SUITE_P(Cases, PatchControls, testing::ValuesIn(controlCases),
                         [](const auto& info) { return std::string(info.param.label); });

// An unknown, constant or string member is refused without adding an entry, and fixed keeps its 5.
TEST(PatchControlsRefused, MissingConstantAndStringMembersAddNoEntry) {
    Probe probe;
    Stored source(1);
    for (const char* member : {"missing", "fixed", "label"}) {
        EXPECT_FALSE(probe.control(member, source.jack())) << member;
    }
    EXPECT_TRUE(probe.controls.empty());
    EXPECT_EQ(probe.fixed, 5);
}

TEST(PatchControlsRefused, AWaveThatIsNoScalarIsRefused) {
    Probe probe;
    Plain plain;
    EXPECT_FALSE(probe.control("count", plain.jack()));
    probe.applyControls();
    EXPECT_EQ(probe.count, 0);
}

// With its source destroyed but the jack still held, applyControls skips the entry and count keeps
// 11. Calling control again with that dead jack removes the entry and returns true.
TEST(PatchControlsGone, AGoneSourceIsSkippedAndAGoneJackRemovesTheEntry) {
    Probe probe;
    probe.count = 11;
    Ref<Jack> jack;
    {
        Stored source(3);
        jack = source.jack();
        ASSERT_TRUE(probe.control("count", jack));
    }
    probe.applyControls();
    EXPECT_EQ(probe.count, 11);
    EXPECT_EQ(probe.controls.count("count"), 1u);

    EXPECT_TRUE(probe.control("count", jack));
    EXPECT_EQ(probe.controls.count("count"), 0u);
}

// default binds once without addNew, and any other name needs addNew and binds once. Each output
// is the source's own jack, so after the source goes the group still answers "x", but its wave is
// null and readers fall back.
TEST(GroupPorts, DefaultBindsOnceAndOtherNamesNeedAddNew) {
    Ref<Patch> group = new Group(nullptr);
    Ref<Probe> source(new Probe);
    const Ref<Jack> out = source->output("out");

    EXPECT_TRUE(group->connectInput("default", out, false));
    EXPECT_FALSE(group->connectInput("default", out, false));
    EXPECT_FALSE(group->connectInput("other", out, false));
    EXPECT_TRUE(group->connectInput("x", out, true));
    EXPECT_FALSE(group->connectInput("x", out, true));

    EXPECT_EQ(group->output("x"), out);
    EXPECT_EQ(group->output("default"), out);
    EXPECT_FALSE(group->output("other"));

    source->out.number = 6;
    Probe reader;
    ASSERT_TRUE(reader.connectInput("x", group->output("x"), false));
    EXPECT_EQ(reader.inputValue("x", 0), 6);

    source = nullptr;
    ASSERT_TRUE(group->output("x"));
    EXPECT_EQ(group->output("x")->wave(), nullptr);
    EXPECT_EQ(reader.inputValue("x", -1), -1);
}

// A null, gone or non-Scalar source is refused, and neither inputs nor outputs gain an entry.
TEST(GroupPorts, RefuseEmptyGoneAndNonScalarSources) {
    Group group(nullptr);
    Plain plain;
    Ref<Jack> gone;
    {
        Stored scalar;
        gone = scalar.jack();
    }
    EXPECT_FALSE(group.connectInput("a", Ref<Jack>(), true));
    EXPECT_FALSE(group.connectInput("b", gone, true));
    EXPECT_FALSE(group.connectInput("c", plain.jack(), true));
    EXPECT_TRUE(group.inputs.empty());
    EXPECT_TRUE(group.outputs.empty());
}

// n is the most pieces wanted, and parts are the pieces expected in order.
struct SplitCase {
    const char* label;
    std::string name;
    uint32_t n;
    std::vector<std::string> parts;
};

void PrintTo(const SplitCase& c, std::ostream* os) {
    *os << c.label;
}

// At most n pieces are written and the rest is dropped, not joined into the last one ("a.b.c" with
// 2 gives "a", "b"). An empty name still gives one empty piece, a trailing dot gives an empty last
// piece, and n of 0 writes nothing.
const SplitCase splitCases[] = {
    {"StopsAfterN", "a.b.c", 2, {"a", "b"}},
    {"AllPieces", "a.b.c", 3, {"a", "b", "c"}},
    {"FewerThanN", "a.b.c", 4, {"a", "b", "c"}},
    {"NoDot", "abc", 4, {"abc"}},
    {"Empty", "", 4, {""}},
    {"TrailingDot", "a.", 4, {"a", ""}},
    {"NoneWanted", "a.b", 0, {}},
};

class SplitPortName : public testing::TestWithParam<SplitCase> {};

TEST_P(SplitPortName, WritesThePiecesFromTheLeft) {
    const SplitCase& c = GetParam();
    // "-" marks slots the call never wrote. Five slots leave room to check the slot after the most
    // pieces any case writes.
    std::string parts[5] = {"-", "-", "-", "-", "-"};
    const uint32_t written = vapor::splitPortName(c.name, parts, c.n);
    ASSERT_EQ(written, c.parts.size());
    for (uint32_t i = 0; i < written; ++i)
        EXPECT_EQ(parts[i], c.parts[i]) << i;
    EXPECT_EQ(parts[written], "-");
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitPortName, testing::ValuesIn(splitCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST(PortName, JoinsEveryPartWithADot) {
    EXPECT_EQ(vapor::portName("key1", "freq"), "key1.freq");
    EXPECT_EQ(vapor::portName("a", "b", "c"), "a.b.c");
    EXPECT_EQ(vapor::portName("a", "b", "c", "d"), "a.b.c.d");
}

// Names match exactly, so "group" is not found. Group and Alias both make a Group whose only
// reference is the returned Ref, and Page keeps the environment it was made with.
TEST(PatchRegistry, MakesEachKindByItsExactName) {
    const PatchRegistry::Table& table = PatchRegistry::table();
    ASSERT_EQ(table.count("Group"), 1u);
    ASSERT_EQ(table.count("Alias"), 1u);
    ASSERT_EQ(table.count("Page"), 1u);
    EXPECT_EQ(table.count("circle"), 0u);
    EXPECT_EQ(table.count("group"), 0u);

    for (const char* name : {"Group", "Alias"}) {
        const Ref<Patch> patch = table.at(name)->create(someEnvironment);
        ASSERT_TRUE(dynamic_cast<Group*>(patch.get())) << name;
        EXPECT_EQ(patch->type(), Group::typeID);
        EXPECT_EQ(patch->refCount(), 1);
    }

    const Ref<Patch> page = table.at("Page")->create(someEnvironment);
    ASSERT_TRUE(dynamic_cast<vapor::Page*>(page.get()));
    EXPECT_EQ(static_cast<vapor::Page&>(*page).environment, someEnvironment);
}

// The factory that stays makes a Probe that keeps the environment it is given.
TEST(PatchRegistry, ADuplicateNameKeepsItsFirstFactory) {
    const Ref<Patch> patch = PatchRegistry::table().at("TestProbe")->create(someEnvironment);
    const auto* probe = dynamic_cast<Probe*>(patch.get());
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->environment, someEnvironment);
}

TEST(PatchRegistry, AKindRegisteredWithoutEnvironmentIsMadeWithoutArguments) {
    const Ref<Patch> patch = PatchRegistry::table().at("TestBare")->create(someEnvironment);
    EXPECT_TRUE(dynamic_cast<Bare*>(patch.get()));
}

// These four types are registered, but creating one from a stream is fatal with this message.
TEST(PatchTypes, GroupAndMathAreRegisteredButNeverReadFromAStream) {
    EXPECT_EQ(Group::typeID.name(), "vapor::Group");
    EXPECT_EQ(Group::typeID.description(), "Groups waves together in a single namespace.");
    EXPECT_EQ(vapor::Math::typeID.name(), "vapor::Math");
    EXPECT_EQ(vapor::Math::typeID.description(), "Defines math ops.");
    for (const brisk::TypeID type : {Group::typeID, vapor::Math::typeID, vapor::Page::typeID, Scalar::typeID}) {
        testing_support::expectFatal([type] { type.create(nullptr); }, "This type cannot be deserialized.");
    }
}

// The input names are longer than the short-string buffers of common standard libraries, so
// building a std::string key for either lookup would allocate. Math multiplies 2 by 5 to give 10,
// and no allocation may happen between the two counter loads.
TEST(EveryFrameReads, MakeNoAllocation) {
    Probe reader;
    // Adds the input as an unconnected Scalar, so the connection below works without addNew.
    reader.inputs.emplace("an input with a long name", Patch::Input{Scalar::typeID, nullptr});
    Stored left(2), right(5);
    ASSERT_TRUE(reader.connectInput("an input with a long name", left, false));
    const Ref<Patch> node = new vapor::Math(static_cast<int32_t>(vapor::Math::Op::Mul), left.jack(), right.jack(), 1);
    const Scalar& product = static_cast<vapor::Math&>(*node).result();

    const int64_t before = allocations.load();
    const float input = reader.inputValue("an input with a long name", 0);
    const float missing = reader.inputValue("no input with this long a name", -1);
    const float value = product.value();
    const int64_t after = allocations.load();

    EXPECT_EQ(input, 2);
    EXPECT_EQ(missing, -1);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(after, before);
}

} // namespace
