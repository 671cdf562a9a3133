/*
 * Registers the two test types with reflection and implements TestPeer, the handler whose every
 * session callback appends a line to calls. netCreate builds a NetThing from the label that leads
 * its creation payload, and netRelay reads an addressee and a text and forwards the text as a
 * transmission. Objects made by netCreate, createUser or createGlobal are owned in objects_ until
 * netDestroy removes them or the peer is destroyed.
 */
#include "support/net_peer.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

#include <algorithm>

namespace testing_support {

brisk::TypeID NetLeaf::typeID, NetThing::typeID;

namespace {

// Runs during static initialisation of this file, so the types are registered before any test body
// runs.
const bool registered = [] {
    using brisk::registered::member;
    brisk::registered::Class<NetLeaf> leaf("test::NetLeaf", "What a networked thing refers to.", 1);
    leaf.addMember(member(&NetLeaf::value, "value", ""));
    brisk::registered::enter(leaf);

    brisk::registered::Class<NetThing> thing("test::NetThing", "A networked object of the tests.", 1);
    thing.addMember(member(&NetThing::x, "x", ""))
        .addMember(member(&NetThing::y, "y", ""))
        .addMember(member(&NetThing::z, "z", ""))
        .addMember(member(&NetThing::marks, "marks", ""))
        .addMember(member(&NetThing::leaf, "leaf", ""))
        .addMember(member(&NetThing::label, "label", "", brisk::registered::Saved));
    brisk::registered::enter(thing);
    return true;
}();

} // namespace

TestPeer::~TestPeer() = default;

brisk::Reflected* TestPeer::netCreate(brisk::TypeID type, brisk::Deserializer reader, uint32_t creator) {
    // A refused creation or a type other than NetThing yields null and leaves no entry in calls.
    if (refuse || type != NetThing::typeID)
        return nullptr;
    // The payload begins with the label that createUser or createGlobal wrote after announcing the
    // object.
    std::string label;
    reader >> label;
    auto object = std::make_unique<NetThing>();
    object->label = label;
    calls.push_back("create " + label + " by " + std::to_string(creator));
    objects_.push_back(std::move(object));
    return objects_.back().get();
}

// An object this peer does not hold is logged as "destroy ?" and nothing is freed.
void TestPeer::netDestroy(brisk::Reflected* object) {
    const auto held = std::find_if(objects_.begin(), objects_.end(), [&](const auto& o) { return o.get() == object; });
    calls.push_back("destroy " + (held != objects_.end() ? (*held)->label : std::string("?")));
    if (held != objects_.end())
        objects_.erase(held);
}

void TestPeer::netUpdate(brisk::Reflected* object, uint32_t frames) {
    const auto* thing = dynamic_cast<const NetThing*>(object);
    calls.push_back("update " + (thing ? thing->label : std::string("?")) + " " + std::to_string(frames));
}

void TestPeer::netReceive(brisk::Deserializer reader) {
    std::string text;
    reader >> text;
    calls.push_back("receive " + text);
}

// An addressee of 0 leaves the relay in calls but adds no transmission, so nothing is forwarded.
void TestPeer::netRelay(brisk::Deserializer reader, uint32_t sender, brisk::Transmissions out) {
    uint32_t addressee = 0;
    std::string text;
    reader >> addressee >> text;
    calls.push_back("relay " + text + " from " + std::to_string(sender));
    if (addressee == 0)
        return;
    brisk::Transmissions::Entry& entry = out.add(addressee);
    // kEveryone becomes an exclusion list with no peers in it, so the entry reaches every peer.
    if (addressee == kEveryone) {
        entry.exclude = true;
        entry.peers.clear();
    }
    entry.write() << text;
}

void TestPeer::netJoin(uint32_t peer, std::deque<brisk::SerialBuffer>& payloads) {
    calls.push_back("join " + std::to_string(peer));
    // Without a greeting, the joining peer gets no payload.
    if (greeting.empty())
        return;
    brisk::SerialBuffer payload(nullptr, brisk::SerialSync);
    payload.write() << greeting;
    payloads.push_back(payload);
}

void TestPeer::netLeave(uint32_t peer) {
    calls.push_back("leave " + std::to_string(peer));
}

NetThing* TestPeer::createUser(const brisk::NetSession& session, const std::string& label) {
    // The object is owned before it is announced, and its label becomes the creation payload that
    // other peers' netCreate reads.
    objects_.push_back(std::make_unique<NetThing>());
    NetThing* object = objects_.back().get();
    object->label = label;
    session.createUser(object) << label;
    return object;
}

NetThing* TestPeer::createGlobal(const brisk::NetSession& session, const std::string& label) {
    objects_.push_back(std::make_unique<NetThing>());
    NetThing* object = objects_.back().get();
    object->label = label;
    session.createGlobal(object) << label;
    return object;
}

// Writes the addressee then the text, the order netRelay reads them in.
void TestPeer::transmit(const brisk::NetSession& session, uint32_t addressee, const std::string& text, bool fast) {
    session.transmit(fast) << addressee << text;
}

NetThing* TestPeer::find(const std::string& label) const {
    for (const auto& object : objects_) {
        if (object->label == label)
            return object.get();
    }
    return nullptr;
}

} // namespace testing_support
