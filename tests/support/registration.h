#pragma once
// Checks a reflected type's registration against a table row: what files,
// scripts and messages know of the type, so that a change to any of it shows.

#include "brisk/reflect/examine.h"
#include "brisk/reflect/reflect.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

// A member as the type declares it. What is not given is not checked.
struct RegisteredMember {
    std::string name;
    std::optional<std::string> description = std::nullopt;
    // The inspector's name for the member of the made object.
    std::optional<std::string> typeName = std::nullopt;
};

struct Registration {
    brisk::TypeID id;
    std::string name;
    std::string description;
    // The members the type declares itself, in order; those it inherits come
    // before them.
    std::vector<RegisteredMember> members;
    // The first parent; the null type's name for a type with none.
    std::string parent = "NullType";
    // An object of the type made in code, when the row has one.
    brisk::Ref<brisk::Reflected> made = nullptr;
    // Whether a stream may make one: the factory gives an object of the type.
    bool readable = true;
    uint32_t version = 1;
};

// Every member is present since version 1, saved, synced and owned.
inline void expectRegistered(const Registration& r) {
    SCOPED_TRACE(r.name);
    ASSERT_FALSE(r.id.isNull());
    EXPECT_EQ(brisk::TypeID::fromName(r.name), r.id);
    EXPECT_EQ(r.id.name(), r.name);
    EXPECT_EQ(r.id.description(), r.description);
    EXPECT_EQ(r.id.version(), r.version);
    EXPECT_EQ(r.id.parent().name(), r.parent);
    if (r.parent == "NullType") {
        EXPECT_TRUE(r.id.parents().empty());
    }
    if (r.made) {
        EXPECT_EQ(r.made->type(), r.id);
    }
    if (r.readable) {
        const brisk::Ref<brisk::Reflected> created(r.id.create(nullptr));
        ASSERT_TRUE(created);
        EXPECT_EQ(created->type(), r.id);
    }

    const brisk::TypeID::MemberList& declared = r.id.data()->declared;
    ASSERT_EQ(declared.size(), r.members.size());
    for (size_t i = 0; i < declared.size(); ++i) {
        const brisk::Reflected::Member& m = *declared[i];
        const RegisteredMember& want = r.members[i];
        SCOPED_TRACE(want.name);
        EXPECT_EQ(m.name(), want.name);
        if (want.description) {
            EXPECT_EQ(m.description(), *want.description);
        }
        // A name finds the first member declared with it.
        const auto first = std::find_if(declared.begin(), declared.end(),
                                        [&](const brisk::Reflected::Member* d) { return d->name() == want.name; });
        EXPECT_EQ(r.id.member(want.name), *first);
        EXPECT_TRUE(m.present());
        EXPECT_EQ(m.initialVersion(), 1u);
        EXPECT_TRUE(m.saved());
        EXPECT_TRUE(m.synced());
        EXPECT_FALSE(m.unowned());
        if (want.typeName) {
            ASSERT_TRUE(r.made) << "a member's type name is read from a made object";
            EXPECT_EQ(brisk::Examine(*r.made).member(want.name).typeName(), *want.typeName);
        }
    }

    const brisk::TypeID::MemberList& all = r.id.members();
    ASSERT_GE(all.size(), declared.size());
    EXPECT_TRUE(std::equal(declared.begin(), declared.end(), all.end() - static_cast<std::ptrdiff_t>(declared.size())));
    // Without parents, the type's own members are all it has, every one of
    // them saved and synced.
    if (r.parent == "NullType") {
        EXPECT_EQ(all, declared);
        EXPECT_EQ(r.id.savedMembers(), all);
        EXPECT_EQ(r.id.syncedMembers(), all);
    }
}

} // namespace testing_support
