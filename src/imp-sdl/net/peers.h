#pragma once
// A session's peer on the sockets: the host, which every client joins and
// which relays every message, and the client. A client calls the host over
// UDP with the protocol name and a random id, connects over TCP and presents
// the same id; the host welcomes it with a peer id and the session's frame.
// Main thread only.

#include "brisk/net/network.h"
#include "imp-sdl/net/sockets.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>

namespace brisk::imp_sdl {

class Peer : public NetworkImp::Peer {
public:
    // Receives everything waiting and delivers it to the session.
    virtual void update(const NetSession& session) = 0;
    virtual void sendReliable(const SerialBuffer& message) = 0;
    virtual void sendFast(const SerialBuffer& message) = 0;
    virtual bool connected() = 0;
};

// The join message (a client's first frame), the host's welcome and its
// refusal.
SerialBuffer joinMessage(ModuleSet* context, const std::string& protocol, const UDPSocket::Id& id);
SerialBuffer welcomeMessage(ModuleSet* context, const std::string& protocol, const UDPSocket::Id& id, uint32_t peer,
                            uint32_t frame);
SerialBuffer refusalMessage(ModuleSet* context);

// A client's check of the host's first frame: true for a welcome to this
// protocol and id with a valid peer id.
bool readWelcome(const SerialBuffer& message, const std::string& protocol, const UDPSocket::Id& id, uint32_t& peer,
                 uint32_t& frame);

// The status codes a failed join leaves in the session.
enum JoinStatus : int32_t {
    kNoInternet = 103,
    kNoAnswer = 104,
    kRefused = 105,
    kBadReply = 106,
    kSocketFailed = 200,
    kNoConnection = 999,
};

class Client : public Peer {
public:
    // Joins at once (blocking); on failure the status is in the session and
    // the client is not connected.
    Client(Network* network, Datagrams& datagrams, const Settings& settings, const NetSession& session,
           const std::string& protocol, const std::string& hostAddress, uint16_t port);

    void update(const NetSession& session) override;
    void sendReliable(const SerialBuffer& message) override;
    void sendFast(const SerialBuffer& message) override;
    bool connected() override;

private:
    int32_t join(const NetSession& session, const std::string& protocol);
    void sleep(float seconds) const;
    bool probe(const Settings& settings) const;

    Network* network_;
    std::unique_ptr<TCPSocket> tcp_;
    std::unique_ptr<UDPSocket> udp_;
};

class Host : public Peer {
public:
    Host(Network* network, Datagrams& datagrams, const Settings& settings, const NetSession& session,
         const std::string& protocol, uint16_t port);
    // Nodes, pending connections and pending calls go before the sockets
    // whose handle their derivatives share.
    ~Host() override;

    void update(const NetSession& session) override;
    // The host's own messages are relayed like any client's.
    void sendReliable(const SerialBuffer& message) override;
    void sendFast(const SerialBuffer& message) override;
    bool connected() override;

    size_t nodeCount() const { return nodes_.size(); }
    size_t pendingCalls() const { return calls_.size(); }
    size_t pendingConnections() const { return connections_.size(); }

    // The host's answer to a datagram that stands in the datagram buffer,
    // as a call from the address; true when it made a pending call.
    bool answer(uint32_t length, const Address& from);
    enum class FirstFrame { Unreadable, Dropped, Refused, Welcomed };
    // The host's check of a pending connection's first frame; a welcome
    // makes the connection a node.
    FirstFrame admit(const NetSession& session, std::unique_ptr<TCPSocket>& connection, const SerialBuffer& frame);

private:
    using Clock = std::chrono::steady_clock;

    struct Node {
        uint32_t id = 0;
        // Both null for the host's own node.
        std::unique_ptr<TCPSocket> tcp;
        std::unique_ptr<UDPSocket> udp;
        std::deque<SerialBuffer> queue;

        bool own() const { return !tcp; }
    };
    struct PendingCall {
        std::unique_ptr<UDPSocket> derivative;
        Clock::time_point since;
    };
    struct PendingConnection {
        std::unique_ptr<TCPSocket> socket;
        Clock::time_point since;
    };
    struct Delivery {
        SerialBuffer message;
        uint32_t sender;
    };

    void receiveDatagrams(const NetSession& session);
    void acceptConnections();
    bool updatePending(const NetSession& session);
    void relay(const NetSession& session, const SerialBuffer& message, uint32_t sender);
    void deliver(const NetSession::Relay& relay);
    void sendTo(Node& node, const SerialBuffer& message, bool fast, uint32_t sender);
    bool nodeConnected(const Node& node) const;
    void keepCall(std::unique_ptr<UDPSocket> derivative);
    bool expired(Clock::time_point since) const;

    Network* network_;
    Settings settings_;
    std::string protocol_;
    std::unique_ptr<TCPSocket> listener_;
    std::unique_ptr<UDPSocket> udp_;
    std::map<Address, Node> nodes_;
    uint32_t nextPeer_ = 1;
    std::deque<Delivery> inbox_;
    std::map<UDPSocket::Id, PendingCall> calls_;
    std::list<PendingConnection> connections_;
};

} // namespace brisk::imp_sdl
