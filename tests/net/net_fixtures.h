#pragma once
// What the network tests share: messages written byte for byte, a session
// started by hand on a back-end that connects nothing, and a host with its
// clients on the in-process hub.

#include "support/net_hub.h"
#include "support/net_peer.h"

#include "brisk/net/network.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace net_test {

using brisk::NetSession;
using brisk::Network;
using brisk::SerialBuffer;
using brisk::Serializer;
using testing_support::NetHub;
using testing_support::NetThing;
using testing_support::TestPeer;

// Codes and kinds are chars, ids and frames uint32_t, texts std::string;
// anything else is written as the serial stream writes it.
template <class... Parts> SerialBuffer message(const Parts&... parts) {
    SerialBuffer buffer(nullptr, brisk::SerialSync);
    Serializer out = buffer.write();
    (out << ... << parts);
    return buffer;
}

inline std::vector<uint8_t> bytes(const SerialBuffer& buffer) {
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

// A thing's state as a peer sends it.
inline SerialBuffer update(char code, uint32_t id, uint32_t frame, const NetThing& state) {
    SerialBuffer buffer = message(code, id, frame);
    buffer.write().writeValue(state);
    return buffer;
}

// A back-end that connects nothing and counts what the module asks of it.
class CountingBackEnd : public brisk::NetworkImp {
public:
    struct Counts {
        int updates = 0, sends = 0, opens = 0, closes = 0, polls = 0, downloads = 0;
        std::vector<std::string> hostAddresses;
        // Called in each update, before it is counted.
        std::function<void(NetSession)> onUpdate;
    };

    explicit CountingBackEnd(Counts& counts) : counts_(counts) {}

    void update(NetSession session, Peer*&) override {
        if (counts_.onUpdate)
            counts_.onUpdate(session);
        ++counts_.updates;
    }
    void send(NetSession, Peer*&) override { ++counts_.sends; }
    Peer* open(NetSession, const std::string&, const std::string& hostAddress, uint16_t) override {
        ++counts_.opens;
        counts_.hostAddresses.push_back(hostAddress);
        return nullptr;
    }
    void close(Peer*& peer) override {
        ++counts_.closes;
        peer = nullptr;
    }
    void pollDownloads() override { ++counts_.polls; }
    void startDownload(brisk::HTTPRequest) override { ++counts_.downloads; }

private:
    Counts& counts_;
};

// One session started by hand, to which a test hands messages itself.
struct Alone {
    Alone(bool hosting, uint32_t id, uint32_t frame)
        : network(brisk::ModuleSet(), std::make_unique<CountingBackEnd>(counts)) {
        testing::internal::CaptureStdout();
        session = hosting ? network.host(&handler, "host", 7000) : network.join(&handler, "hub", "guest", 7000);
        testing::internal::GetCapturedStdout();
        session.start(hosting, id, frame);
        NetSession::Messages sent;
        session.takeReliable(sent);
    }

    NetSession::Relay relay(const SerialBuffer& message, uint32_t sender) const {
        NetSession::Relay in;
        in.message = message;
        in.sender = sender;
        return session.relay(in);
    }

    CountingBackEnd::Counts counts;
    TestPeer handler;
    Network network;
    NetSession session;
};

// A host and its clients on one hub, each with a network module and a
// handler of its own.
class HubWorld {
public:
    static constexpr uint16_t kPort = 7100;

    struct Node {
        Node(NetHub& hub, const std::string& protocol)
            : handler(protocol), network(brisk::ModuleSet(), hub.backEnd()) {}
        TestPeer handler;
        Network network;
        NetSession session;
    };

    HubWorld() = default;
    HubWorld(const HubWorld&) = delete;
    HubWorld& operator=(const HubWorld&) = delete;

    Node& host(const std::string& name = "host") {
        Node& node = add();
        testing::internal::CaptureStdout();
        node.session = node.network.host(&node.handler, name, kPort);
        testing::internal::GetCapturedStdout();
        return node;
    }

    Node& join(const std::string& name) {
        Node& node = add();
        node.session = node.network.join(&node.handler, "localhost", name, kPort);
        return node;
    }

    // A peer whose session the test opens itself.
    Node& add(const std::string& protocol = "veloria-test") {
        nodes_.push_back(std::make_unique<Node>(hub, protocol));
        return *nodes_.back();
    }

    // One frame of every peer: each sends, then each receives, in the order
    // they were made.
    void frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            for (const auto& node : nodes_)
                node->network.send();
            for (const auto& node : nodes_)
                node->network.receive();
        }
    }

    // Frames with standard output kept; returns it.
    std::string quietFrames(int count = 1) {
        testing::internal::CaptureStdout();
        frame(count);
        return testing::internal::GetCapturedStdout();
    }

    // The client's session goes; the host drops it at its next update.
    void leave(Node& node) { node.session = NetSession(); }

    const std::vector<std::unique_ptr<Node>>& nodes() const { return nodes_; }

    NetHub hub;

private:
    std::vector<std::unique_ptr<Node>> nodes_;
};

class HubTest : public testing::Test, public HubWorld {};

} // namespace net_test
