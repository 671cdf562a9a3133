#pragma once
// The network module: owns the platform's back-end and the table of open
// peer sessions, and drives both once per frame from the frame loop. Main
// thread only; the back-end's own threads are reached only through the
// NetworkImp operations, which the module calls from the main thread.

#include "brisk/core/module.h"
#include "brisk/net/session.h"
#include "brisk/net/web.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace brisk {

// The platform's network back-end, one per Network. It carries each session's
// messages: on a client, everything from the host goes to NetSession::receive;
// on the host, everything from any peer (its own session included) goes
// through NetSession::relay, and what the relay answers is delivered to the
// live peers it names. Peer ids start at 2; the host is 1.
class NetworkImp {
public:
    // The back-end's connection for one session, opaque to the engine.
    class Peer {
    public:
        virtual ~Peer() = default;
    };

    virtual ~NetworkImp() = default;

    // Receives for the session (network-in). A peer found dead is deleted
    // and its slot set to null.
    virtual void update(NetSession session, Peer*& peer) = 0;
    // Sends the session's updates and queued messages (network-out); a dead
    // peer is deleted and its slot set to null.
    virtual void send(NetSession session, Peer*& peer) = 0;
    // An empty host address listens as the host, "?" searches the local
    // network, any other joins that host. Null when the connection cannot be
    // set up.
    virtual Peer* open(NetSession session, const std::string& protocol, const std::string& hostAddress,
                       uint16_t port) = 0;
    // Closes and deletes the peer, if any, and sets the slot to null.
    virtual void close(Peer*& peer) = 0;
    // Moves what running downloads received into their requests.
    virtual void pollDownloads() = 0;
    // Starts moving the request's bytes. A back-end without downloads fails
    // the request at once.
    virtual void startDownload(HTTPRequest request);

    // The platform's back-end.
    static NetworkImp* create(Network* network);
};

class Network : public Module {
public:
    // The platform's back-end.
    explicit Network(const ModuleSet& modules);
    // A back-end of the caller's making; tests hand in an in-process one.
    Network(const ModuleSet& modules, std::unique_ptr<NetworkImp> imp);
    // Every session must have been released before.
    ~Network() override;
    Network(const Network&) = delete;
    Network& operator=(const Network&) = delete;

    // Once per frame in the "network-in" phase: each session replays its
    // delayed messages and the back-end receives for it; then downloads.
    void receive();
    // Once per frame in the "network-out" phase: the back-end sends each
    // session's messages, then the session's frame advances.
    void send();

    // Called by the request as it is made, when its URL is sound.
    void startDownload(const HTTPRequest& request);

    NetSession host(Networked* handler, const std::string& userName, uint16_t port);
    // The host address comes before the user name here, after it in
    // NetSession::join.
    NetSession join(Networked* handler, const std::string& hostAddress, const std::string& userName, uint16_t port);
    // Searches the local network for a host on the port.
    NetSession joinLAN(Networked* handler, const std::string& userName, uint16_t port);

    // Called by the session record as it is made and as it goes. The table
    // takes no reference on a record.
    void addSession(const NetSession& session);
    void removeSession(NetSession::Data* record);

    bool lists(const NetSession::Data* record) const;
    // The back-end's connection for a listed session; null when it has none.
    NetworkImp::Peer* peerOf(const NetSession::Data* record) const;

private:
    std::unique_ptr<NetworkImp> imp_;
    // Ordered by record address: the order every send and receive visits.
    std::map<NetSession::Data*, NetworkImp::Peer*, std::less<>> sessions_;
};

} // namespace brisk
