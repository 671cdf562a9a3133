#pragma once
// Member descriptors: one per data member of a reflected class, with its
// name, flags and the class versions that have it. A present member knows
// its place in the object; a removed member is kept so that data stored by
// older versions can still be read into the upgrade bag.

#include "brisk/reflect/examine.h"
#include "brisk/reflect/serialforms.h"

#include <cstdint>
#include <string>

namespace brisk {
namespace registered {

enum MemberFlags : uint32_t {
    Saved = 1,    // written and read in files and messages
    Synced = 2,   // written and read in network state updates
    Unowned = 16, // does not own what it points to
};

constexpr uint32_t kStillPresent = 0xFFFFFFFFu;

// Validates a descriptor's version range (fatal when final < initial).
void checkVersions(uint32_t initialVersion, uint32_t finalVersion);
[[noreturn]] void memberGone(const char* what);
[[noreturn]] void memberInBag();

template <class C, class V> class MemberBase : public Reflected::Member {
public:
    MemberBase(std::string name, std::string description, uint32_t flags, uint32_t initialVersion,
               uint32_t finalVersion)
        : name_(std::move(name)), description_(std::move(description)), flags_(flags), initial_(initialVersion),
          final_(finalVersion) {
        checkVersions(initialVersion, finalVersion);
    }

    std::string name() const override { return name_; }
    std::string description() const override { return description_; }
    uint32_t initialVersion() const override { return initial_; }
    uint32_t finalVersion() const override { return final_; }
    bool saved() const override { return flags_ & Saved; }
    bool synced() const override { return flags_ & Synced; }
    bool unowned() const override { return flags_ & Unowned; }

private:
    std::string name_;
    std::string description_;
    uint32_t flags_;
    uint32_t initial_;
    uint32_t final_;
};

// A member of the current version, reached through a pointer to member.
template <class C, class V> class MemberPresent : public MemberBase<C, V> {
public:
    static MemberPresent* create(V C::*field, std::string name, std::string description, uint32_t flags,
                                 uint32_t initialVersion) {
        return new MemberPresent(field, std::move(name), std::move(description), flags, initialVersion);
    }

    void examineConst(Examine& into, const Reflected& object) const override { into = Examine(owner(object).*field_); }
    void examine(Examine& into, Reflected& object) const override { into = Examine(owner(object).*field_); }
    void write(Serializer& out, const Reflected& object) const override { serialWrite(out, owner(object).*field_); }
    void readPast(Deserializer&, SerialData&) const override { memberInBag(); }
    void read(Deserializer& in, Reflected& object) const override { serialRead(in, owner(object).*field_); }
    bool present() const override { return true; }

    V C::*field() const { return field_; }

private:
    MemberPresent(V C::*field, std::string name, std::string description, uint32_t flags, uint32_t initialVersion)
        : MemberBase<C, V>(std::move(name), std::move(description), flags, initialVersion, kStillPresent),
          field_(field) {}

    // A failed conversion is a caller's error and is not caught.
    static const C& owner(const Reflected& object) { return dynamic_cast<const C&>(object); }
    static C& owner(Reflected& object) { return dynamic_cast<C&>(object); }

    V C::*field_;
};

// Most members are present from a class's first version and travel both in
// files and in network state; registrations spell out only what differs.
template <class C, class V>
Reflected::Member* member(V C::*field, std::string name, std::string description, uint32_t flags = Saved | Synced,
                          uint32_t initialVersion = 1) {
    return MemberPresent<C, V>::create(field, std::move(name), std::move(description), flags, initialVersion);
}

// A member that a later class version removed.
template <class C, class V> class MemberPast : public MemberBase<C, V> {
public:
    static MemberPast* create(std::string name, std::string description, uint32_t flags, uint32_t initialVersion,
                              uint32_t finalVersion) {
        return new MemberPast(std::move(name), std::move(description), flags, initialVersion, finalVersion);
    }

    void examineConst(Examine&, const Reflected&) const override { memberGone("examine"); }
    void examine(Examine&, Reflected&) const override { memberGone("examine"); }
    void write(Serializer&, const Reflected&) const override { memberGone("write"); }
    void readPast(Deserializer& in, SerialData& bag) const override { serialRead(in, *bag.add<V>(this->name())); }
    void read(Deserializer&, Reflected&) const override { memberGone("read"); }
    bool present() const override { return false; }

private:
    using MemberBase<C, V>::MemberBase;
};

} // namespace registered
} // namespace brisk
