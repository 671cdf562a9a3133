/*
 * A test double for a reflected member that carries only a name, flags and a version range. It can
 * fill a type record's member list, but every method that would touch a member's value aborts, so
 * a test that reaches a value stops at once. saved, synced and unowned each test one bit of the
 * flags. The member counts as present only while its final version is still kPresent.
 */
#pragma once
// A member descriptor that only carries its name, flags and versions: enough
// for the type records' member lists, which never reach a member's value.

#include "brisk/reflect/member.h"
#include "brisk/reflect/reflect.h"

#include <cstdlib>

namespace testing_support {

class FakeMember : public brisk::Reflected::Member {
public:
    // All-ones final version marking a member that still exists; it is also the default for the
    // constructor's last argument.
    static constexpr uint32_t kPresent = 0xFFFFFFFFu;

    FakeMember(std::string name, uint32_t flags, uint32_t initial, uint32_t final = kPresent)
        : name_(std::move(name)), flags_(flags), initial_(initial), final_(final) {}

    std::string name() const override { return name_; }
    // Built from the name on every call.
    std::string description() const override { return "The " + name_ + " member."; }
    // Every value access aborts the process, in both the const and the mutable form.
    void examineConst(brisk::Examine&, const brisk::Reflected&) const override { std::abort(); }
    void examine(brisk::Examine&, brisk::Reflected&) const override { std::abort(); }
    void write(brisk::Serializer&, const brisk::Reflected&) const override { std::abort(); }
    void readPast(brisk::Deserializer&, brisk::SerialData&) const override { std::abort(); }
    void read(brisk::Deserializer&, brisk::Reflected&) const override { std::abort(); }
    uint32_t initialVersion() const override { return initial_; }
    uint32_t finalVersion() const override { return final_; }
    bool saved() const override { return flags_ & brisk::registered::Saved; }
    bool synced() const override { return flags_ & brisk::registered::Synced; }
    bool unowned() const override { return flags_ & brisk::registered::Unowned; }
    // Any explicit final version other than kPresent marks the member as removed.
    bool present() const override { return final_ == kPresent; }

private:
    std::string name_;
    uint32_t flags_, initial_, final_;
};

} // namespace testing_support
