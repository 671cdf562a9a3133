#pragma once
// A networked object of the tests and a Networked handler that makes it and
// writes down every call the session makes.
//
// Transmission payloads of the tests are a u32 addressee and a text: the
// host's handler forwards the text to that peer, to every peer for
// kEveryone, and to nobody for 0.

#include "brisk/net/session.h"
#include "brisk/reflect/reflect.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

// What a shared reference of NetThing holds; holds nothing itself.
struct NetLeaf : brisk::Reflected {
    static brisk::TypeID typeID;
    brisk::TypeID type() const override { return typeID; }

    float value = 0;
};

// Synced floats, a container and a shared reference; the label travels in
// the creation payload only.
struct NetThing : brisk::Reflected {
    static brisk::TypeID typeID;
    brisk::TypeID type() const override { return typeID; }

    float x = 0;
    float y = 0;
    float z = 0;
    std::vector<int32_t> marks;
    brisk::Ref<NetLeaf> leaf;
    std::string label;
};

constexpr uint32_t kEveryone = 0xFFFFFFFF;

class TestPeer : public Networked {
public:
    explicit TestPeer(std::string protocol = "veloria-test") : protocol_(std::move(protocol)) {}
    // Ends every object it still holds.
    ~TestPeer() override;
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    std::string protocol() override { return protocol_; }
    brisk::Reflected* netCreate(brisk::TypeID type, brisk::Deserializer reader, uint32_t creator) override;
    void netDestroy(brisk::Reflected* object) override;
    void netUpdate(brisk::Reflected* object, uint32_t frames) override;
    void netReceive(brisk::Deserializer reader) override;
    void netRelay(brisk::Deserializer reader, uint32_t sender, brisk::Transmissions out) override;
    void netJoin(uint32_t peer, std::deque<brisk::SerialBuffer>& payloads) override;
    void netLeave(uint32_t peer) override;

    // An object of this peer's own, announced as a user or a global object
    // with its label as the creation payload.
    NetThing* createUser(const brisk::NetSession& session, const std::string& label);
    NetThing* createGlobal(const brisk::NetSession& session, const std::string& label);
    // Sends a text for the host's handler to forward to the addressee.
    static void transmit(const brisk::NetSession& session, uint32_t addressee, const std::string& text,
                         bool fast = false);

    // The object this peer holds under the label; null when none.
    NetThing* find(const std::string& label) const;

    // Every call, in order: "create <label> by <creator>", "destroy <label>",
    // "update <label> <frames>", "receive <text>", "relay <text> from
    // <sender>", "join <peer>", "leave <peer>".
    std::vector<std::string> calls;
    // netCreate answers null.
    bool refuse = false;
    // When not empty, netJoin hands the joining peer this text.
    std::string greeting;

private:
    std::string protocol_;
    std::vector<std::unique_ptr<NetThing>> objects_;
};

} // namespace testing_support
