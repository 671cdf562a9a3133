// What the sound kinds register: their classes, members and kind names.

#include "sound_rig.h"

#include "brisk/reflect/reflect.h"
#include "support/fatal.h"
#include "vapor/bang.h"
#include "vapor/midi.h"
#include "vapor/registry.h"
#include "vapor/texture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One parameter row: the kind name looked up in the patch registry, the reflected class name and
// description, the member names in the order the type lists them, and the priority a newly created
// patch reports.
struct KindCase {
    const char* kind;
    const char* className;
    const char* description;
    std::vector<std::string> members;
    float priority;
};

// gtest finds this overload by argument-dependent lookup and prints it in place of a byte dump of
// the struct, so a failing case shows only its kind.
void PrintTo(const KindCase& c, std::ostream* os) {
    *os << c.kind;
}

class SoundKinds : public vapor_test::SoundRig, public testing::WithParamInterface<KindCase> {};

TEST_P(SoundKinds, RegisterTheirClassAndKindName) {
    const KindCase& c = GetParam();
    const brisk::TypeID type = brisk::TypeID::fromName(c.className);
    ASSERT_FALSE(type.isNull());
    EXPECT_EQ(type.description(), c.description);
    EXPECT_EQ(type.version(), 1u);
    std::vector<std::string> names;
    // Each reflected member must have an empty description, be saved and synced, and start at
    // version 1; streaming the member name tells which one failed.
    for (const brisk::Reflected::Member* member : type.members()) {
        names.push_back(member->name());
        EXPECT_EQ(member->description(), "") << member->name();
        EXPECT_TRUE(member->saved()) << member->name();
        EXPECT_TRUE(member->synced()) << member->name();
        EXPECT_EQ(member->initialVersion(), 1u) << member->name();
    }
    EXPECT_EQ(names, c.members);

    const auto registered = vapor::PatchRegistry::table().find(c.kind);
    ASSERT_NE(registered, vapor::PatchRegistry::table().end());
    // The registry entry builds the patch in the rig's environment; its type must equal the one
    // found by class name.
    const brisk::Ref<vapor::Patch> patch = registered->second->create(environment.get());
    EXPECT_EQ(patch->type(), type);
    EXPECT_EQ(patch->priority(), c.priority);

    // Creating the type through reflection alone, with no environment, must stop with this fatal
    // message.
    testing_support::expectFatal([&] { type.create(nullptr); }, "This type cannot be deserialized.");
}

// The name generator makes each case's suffix its kind, such as Bang or Midi, so kind strings must
// stay unique and valid in test names.
INSTANTIATE_TEST_SUITE_P(
    Kinds, SoundKinds,
    testing::Values(KindCase{"Bang",
                             "vapor::Bang",
                             "Produces one-shot sound effects.",
                             {"avoid", "trigger", "amp", "pitch", "rate"},
                             -1},
                    KindCase{"Texture",
                             "vapor::Texture",
                             "An audio texture consisting of a loop with possible intro/outro.",
                             {"stream", "fitScale", "fitNotes"},
                             -1},
                    KindCase{"Midi", "vapor::Midi", "Midi I/O.", {"prefer", "input", "output", "outputRate"}, 100}),
    [](const auto& info) { return std::string(info.param.kind); });

} // namespace
