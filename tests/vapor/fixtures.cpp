/*
 * Registers Probe and Bare with reflection and as patch kinds, and gives Probe its ports and its
 * update. Probe's members are registered in the order count, gain, label, fixed and on. The member
 * fixed goes through ConstMember, which reads the field but never writes, reads back or skips
 * stored data. The registration runs during static initialization, through the lambda that sets
 * registered.
 */
#include "fixtures.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/registry.h"

namespace vapor_test {

brisk::TypeID Probe::typeID;
brisk::TypeID Bare::typeID;

namespace {

using brisk::registered::member;

// A member that inspectors see as read-only.
class ConstMember : public brisk::registered::MemberBase<Probe, int32_t> {
public:
    // It is marked Saved and kStillPresent, yet write, read and readPast do nothing, so a loaded
    // Probe keeps the default of 5.
    ConstMember() : MemberBase("fixed", "", brisk::registered::Saved, 1, brisk::registered::kStillPresent) {}
    void examineConst(brisk::Examine& into, const brisk::Reflected& object) const override {
        into = brisk::Examine(static_cast<const Probe&>(object).fixed);
    }
    // The mutable path defers to the const one, so inspectors get the same copy either way.
    void examine(brisk::Examine& into, brisk::Reflected& object) const override { examineConst(into, object); }
    void write(brisk::Serializer&, const brisk::Reflected&) const override {}
    void readPast(brisk::Deserializer&, brisk::SerialData&) const override {}
    void read(brisk::Deserializer&, brisk::Reflected&) const override {}
    bool present() const override { return true; }
};

const bool registered = [] {
    brisk::registered::Class<Probe> probe("test::Probe", "A patch for tests.", 1);
    probe.addMember(member(&Probe::count, "count", ""))
        .addMember(member(&Probe::gain, "gain", ""))
        .addMember(member(&Probe::label, "label", ""))
        .addMember(new ConstMember)
        .addMember(member(&Probe::on, "on", ""));
    brisk::registered::enter(probe);

    brisk::registered::Class<Bare> bare("test::Bare", "A patch made without arguments.", 1);
    brisk::registered::enter(bare);
    return true;
}();

const vapor::RegisteredPatch<Probe> probeKind("TestProbe");
// Registered second under a name already taken: the first stays in force.
const vapor::RegisteredPatch<Bare, 0> duplicateKind("TestProbe");
const vapor::RegisteredPatch<Bare, 0> bareKind("TestBare");

} // namespace

// The inputs are declared with the Scalar type and no jack yet. Output out is offered by address,
// so readers see each later change to out.number.
Probe::Probe(vapor::Environment* environment) : environment(environment) {
    inputs.emplace("x", Input{vapor::Scalar::typeID, nullptr});
    inputs.emplace("y", Input{vapor::Scalar::typeID, nullptr});
    outputs.emplace("out", &out);
}

void Probe::update() {
    ++updates;
    out.number = static_cast<float>(updates);
    // An input "x" that is not connected gives -1. After the third update, out reads 3.
    seen = inputValue("x", -1);
    countAtUpdate = count;
}

} // namespace vapor_test
