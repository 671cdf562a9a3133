/*
 * Tests the type registry against a small hierarchy that a static initializer registers before any
 * test runs. Each test struct returns its static handle from type(), and the registration lambda
 * fills each handle right after registering that class. The tests cover lookups by name, hash and
 * typeinfo, the null type, factories, isA, member lists at current and stored versions, describe
 * output, ordering and the registry dump. A death test then checks that bad registrations and
 * forbidden creations end with a start-up error.
 */
#include "brisk/cipher/hash.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "fake_member.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <functional>

using brisk::Reflected;
using brisk::TypeID;
using brisk::registered::Class;
using brisk::registered::Saved;
using brisk::registered::Synced;
using testing_support::FakeMember;

namespace test {

struct Base : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
};

struct Derived : Base {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
};

struct Grand : Derived {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
};

// Has no type() override and a pure method, so it cannot be instantiated; creating it through its
// handle is expected to be fatal.
struct Abstract : Reflected {
    static TypeID typeID;
    virtual void pure() = 0;
};

// Registered with Class<Refused>::cannotCreate as its factory, so create() on its handle is fatal
// even though the class is concrete.
struct Refused : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
};

// At version 2 with a member added at version 2, so V1Child's version-1 lists can show which
// parent members they include.
struct V2Parent : Reflected {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
};

struct V1Child : V2Parent {
    static TypeID typeID;
    TypeID type() const override { return typeID; }
};

// Never registered, so looking up its typeinfo gives a null handle.
struct Unregistered : Reflected {
    TypeID type() const override { return TypeID(); }
};

// These handles stay null until the registration lambda assigns them.
TypeID Base::typeID, Derived::typeID, Grand::typeID, Abstract::typeID, Refused::typeID, V2Parent::typeID,
    V1Child::typeID;

// The child registers before its parent: parents are followed through their
// static handles, which are all filled before anything follows them.
const bool registered = [] {
    Class<Grand> grand("test::Grand", "Third generation.", 1);
    grand.addParent(&Derived::typeID);
    Grand::typeID = grand.id();
    brisk::registered::finishClass(grand.id());

    // Derived is at version 3. The tests show that "z" is synced but not saved, "gone" is in saved
    // lists at versions 1 and 2 but not at 3 or in the current lists, and "late" appears only from
    // version 2.
    Class<Derived> derived("test::Derived", "A derived test type.", 3);
    derived.addParent(&Base::typeID)
        .addMember(new FakeMember("z", Synced, 1))
        .addMember(new FakeMember("gone", Saved | Synced, 1, 2))
        .addMember(new FakeMember("x", Saved | Synced, 1))
        .addMember(new FakeMember("late", Saved | Synced, 2));
    Derived::typeID = derived.id();
    brisk::registered::finishClass(derived.id());

    Class<Base> base("test::Base", "A base test type.", 1);
    base.addMember(new FakeMember("x", Saved | Synced, 1)).addMember(new FakeMember("y", Saved, 1));
    base.addMember(new FakeMember("x", Saved, 1)); // a second "x": lookup finds the first
    Base::typeID = base.id();
    brisk::registered::finishClass(base.id());

    Class<Abstract> abstract("test::Abstract", "Cannot be made.", 1);
    Abstract::typeID = abstract.id();
    brisk::registered::finishClass(abstract.id());

    // The last argument replaces the default factory.
    Class<Refused> refused("test::Refused", "Made only by its owner.", 1, &Class<Refused>::cannotCreate);
    Refused::typeID = refused.id();
    brisk::registered::finishClass(refused.id());

    Class<V2Parent> v2("test::V2Parent", "A parent at version 2.", 2);
    v2.addMember(new FakeMember("old", Saved | Synced, 1)).addMember(new FakeMember("new", Saved | Synced, 2));
    V2Parent::typeID = v2.id();
    brisk::registered::finishClass(v2.id());

    Class<V1Child> child("test::V1Child", "A child of it.", 1);
    child.addParent(&V2Parent::typeID).addMember(new FakeMember("c", Saved | Synced, 1));
    V1Child::typeID = child.id();
    brisk::registered::finishClass(child.id());
    return true;
}();

} // namespace test

namespace {

// Reduces a member list to its names so that order and duplicates can be compared directly.
std::vector<std::string> names(const TypeID::MemberList& list) {
    std::vector<std::string> out;
    for (const Reflected::Member* m : list)
        out.push_back(m->name());
    return out;
}

using Names = std::vector<std::string>;

TEST(TypeRegistry, LookupsFindTheRegisteredHandle) {
    test::Derived object;
    EXPECT_EQ(TypeID::fromName("test::Derived"), object.type());
    EXPECT_EQ(TypeID::fromHash(object.type().hash()), object.type());
    EXPECT_EQ(TypeID::fromTypeInfo(typeid(test::Derived)), test::Derived::typeID);
    // The hash is hash64 of the registered name with an empty second argument.
    EXPECT_EQ(object.type().hash(), brisk::hash64("test::Derived", ""));

    // Name lookup is exact, so a difference in case gives null.
    EXPECT_TRUE(TypeID::fromName("test::derived").isNull());
    EXPECT_TRUE(TypeID::fromName("").isNull());
    EXPECT_TRUE(TypeID::fromHash(12345).isNull());
    EXPECT_TRUE(TypeID::fromTypeInfo(typeid(test::Unregistered)).isNull());
}

// A default TypeID answers every query with fixed placeholder values instead of failing.
TEST(TypeRegistry, NullType) {
    const TypeID null;
    EXPECT_EQ(null.name(), "NullType");
    EXPECT_EQ(null.description(), "The Type of the object is unknown or non-existent.");
    EXPECT_EQ(null.version(), 0u);
    EXPECT_EQ(null.hash(), 0u);
    EXPECT_TRUE(null.parents().empty());
    EXPECT_TRUE(null.parent().isNull());
    EXPECT_TRUE(null.members().empty());
    EXPECT_TRUE(null.savedMembers().empty());
    EXPECT_TRUE(null.syncedMembers().empty());
    EXPECT_TRUE(null.membersAt(1).empty());
    EXPECT_EQ(null.create(nullptr), nullptr);
    EXPECT_EQ(null.describe(), "----------------------------------------\n"
                               "This type value is null.  It represents no type.\n"
                               "----------------------------------------\n");
    EXPECT_TRUE(brisk::typeOf(nullptr).isNull());
}

// create(nullptr) returns a new object of the registered class, and Ref takes it.
TEST(TypeRegistry, FactoriesMakeObjectsOfTheirClass) {
    brisk::Ref<Reflected> made(test::Derived::typeID.create(nullptr));
    ASSERT_TRUE(made);
    EXPECT_EQ(made->type(), test::Derived::typeID);
    EXPECT_EQ(brisk::typeOf(made.get()), test::Derived::typeID);
    EXPECT_NE(dynamic_cast<test::Derived*>(made.get()), nullptr);
}

// isA walks from a type to its parents (Grand to Derived to Base) and never downwards or sideways.
TEST(TypeRegistry, IsAFollowsParentsOnlyUpwards) {
    test::Grand grand;
    EXPECT_TRUE(grand.isA(test::Grand::typeID));
    EXPECT_TRUE(grand.isA(test::Derived::typeID));
    EXPECT_TRUE(grand.isA(test::Base::typeID));
    EXPECT_FALSE(grand.isA(test::V2Parent::typeID));
    test::Base base;
    EXPECT_FALSE(base.isA(test::Derived::typeID));
    EXPECT_TRUE(test::Grand::typeID.isA(test::Base::typeID));
    EXPECT_FALSE(test::Base::typeID.isA(test::Grand::typeID));
    EXPECT_EQ(test::Grand::typeID.parent(), test::Derived::typeID);
}

TEST(TypeRegistry, MemberListsOfADerivedType) {
    const TypeID derived = test::Derived::typeID;
    // Parents' current members first; the removed member nowhere.
    EXPECT_EQ(names(derived.members()), (Names{"x", "y", "x", "z", "x", "late"}));
    // Unlike members(), the saved and synced lists hold only Derived's own current members, not
    // Base's.
    EXPECT_EQ(names(derived.savedMembers()), (Names{"x", "late"}));
    EXPECT_EQ(names(derived.syncedMembers()), (Names{"z", "x", "late"}));
    EXPECT_EQ(names(test::Base::typeID.savedMembers()), (Names{"x", "y", "x"}));
    EXPECT_EQ(names(test::Grand::typeID.members()), (Names{"x", "y", "x", "z", "x", "late"}));

    // The child's own "x" is found before the parent's; a parent's member is
    // found by name; a removed member is not.
    ASSERT_NE(derived.member("x"), nullptr);
    // Index 4 is Derived's own "x": 0 x, 1 y, 2 x (Base), 3 z, 4 x, 5 late.
    EXPECT_EQ(derived.member("x"), derived.members()[4]);
    EXPECT_EQ(derived.member("y"), test::Base::typeID.member("y"));
    // Of Base's two "x" members, the one at index 0 is returned.
    EXPECT_EQ(test::Base::typeID.member("x"), test::Base::typeID.members()[0]);
    EXPECT_EQ(derived.member("gone"), nullptr);
    EXPECT_EQ(derived.member("nothing"), nullptr);
}

TEST(TypeRegistry, MemberListsAtStoredVersions) {
    const TypeID derived = test::Derived::typeID;
    // "late" is missing because it was added at version 2, and "gone" is present because version 1
    // is before its removal.
    EXPECT_EQ(names(derived.savedMembersAt(1)), (Names{"gone", "x"}));
    EXPECT_EQ(names(derived.savedMembersAt(2)), (Names{"gone", "x", "late"}));
    // At version 3, "gone" has been removed.
    EXPECT_EQ(names(derived.savedMembersAt(3)), (Names{"x", "late"}));
    EXPECT_EQ(names(derived.syncedMembersAt(1)), (Names{"z", "gone", "x"}));
    // Base's three members come first, then Derived's own; "z", synced but not saved, is left out.
    EXPECT_EQ(names(derived.membersAt(1)), (Names{"x", "y", "x", "gone", "x"}));

    // A parent always contributes its version-1 members to a serial-version-1 list.
    EXPECT_EQ(names(test::V1Child::typeID.membersAt(1)), (Names{"old", "c"}));
    // The current list includes the parent's version-2 member "new".
    EXPECT_EQ(names(test::V1Child::typeID.members()), (Names{"old", "new", "c"}));
}

TEST(TypeRegistry, Describe) {
    // Every member, the parents' included, gets one "* name - description" line between the dashed
    // rules.
    EXPECT_EQ(test::Derived::typeID.describe(), "----------------------------------------\n"
                                                "test::Derived\n"
                                                "A derived test type.\n"
                                                "Parents: test::Base\n"
                                                "* x - The x member.\n"
                                                "* y - The y member.\n"
                                                "* x - The x member.\n"
                                                "* z - The z member.\n"
                                                "* x - The x member.\n"
                                                "* late - The late member.\n"
                                                "----------------------------------------\n");
}

TEST(TypeRegistry, OrdersByNameAndByHash) {
    // Ordered by name: "test::Base" comes before "test::Derived" because 'B' < 'D'.
    EXPECT_TRUE(test::Base::typeID < test::Derived::typeID);
    EXPECT_FALSE(test::Derived::typeID < test::Base::typeID);
    EXPECT_FALSE(test::Base::typeID < test::Base::typeID);
    // lessByHash compares only the two hash values.
    EXPECT_EQ(test::Base::typeID.lessByHash(test::Derived::typeID),
              test::Base::typeID.hash() < test::Derived::typeID.hash());
}

TEST(TypeRegistry, DumpListsNamesInByteOrder) {
    testing::internal::CaptureStdout();
    brisk::dumpTypeRegistry();
    // SIZE is the seven classes the lambda registers. Names are in byte order, so "test::V1Child"
    // comes before "test::V2Parent" because '1' < '2'.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "[TYPE REGISTRY]\n  SIZE: 7\n\n"
                                                      "test::Abstract\ntest::Base\ntest::Derived\ntest::Grand\n"
                                                      "test::Refused\ntest::V1Child\ntest::V2Parent\n\n");
}

// Not registered itself; the death cases register it under a name that is already taken.
struct Duplicate : Reflected {
    TypeID type() const override { return TypeID(); }
};

// Each case must end fatally with its message: a name already used, a C++ class already registered
// under another name, creation of an uncreatable type, a member added after the class version (3 >
// 2), and a removed member whose range covers the class version 2.
TEST(TypeRegistryDeathTest, RegistrationAndCreationFailures) {
    struct Case {
        std::function<void()> run;
        std::string message;
    } cases[] = {
        {[] { brisk::registerType(Class<Duplicate>("test::Base", "Same name, other class.", 1).id()); },
         "Two registered types have same name: test::Base"},
        {[] { brisk::registerType(Class<test::Base>("test::Other", "Same class, other name.", 1).id()); },
         "Two registered types have same typeinfo: test::Base and test::Other"},
        {[] { test::Abstract::typeID.create(nullptr); }, "This type cannot be deserialized."},
        {[] { test::Refused::typeID.create(nullptr); }, "This type cannot be deserialized."},
        {[] { Class<Duplicate>("test::Dup", "", 2).addMember(new FakeMember("m", Saved | Synced, 3)); },
         "Member initial version higher than class..?"},
        {[] { Class<Duplicate>("test::Dup", "", 2).addMember(new FakeMember("m", Saved | Synced, 1, 2)); },
         "Removed member's version range includes class version!"},
    };
    for (const Case& c : cases) {
        // The report must also carry the "Start-up Error:" heading right before the message.
        const std::string report = testing_support::expectFatal(c.run, c.message).report;
        EXPECT_NE(report.find("Start-up Error:\n" + c.message + "\n"), std::string::npos) << c.message;
    }
}

} // namespace
