/*
 * Implements the hub's back-end and the shared state its peers meet through. open either registers
 * a Listener on the port and starts a host session, or queues a new Link on an existing listener
 * with the same protocol. The host's update admits joining links, relays queued messages through
 * its session and feeds its inbox to it; a client's update starts its session once admitted and
 * reads what was carried to it. Closing one side only sets a flag (hostGone, clientGone), which
 * the other side notices at its next update or send. The back-end sends messages over a client's
 * connection through carry, which counts them and applies the datagram rule to fast ones.
 */
#include "support/net_hub.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>

namespace testing_support {

using brisk::NetSession;
using brisk::NetworkImp;
using brisk::SerialBuffer;

namespace {

// The host's own peer id, also the origin of everything the host sends; clients get ids from
// Listener::nextId, which starts at 2, so they never collide with it.
constexpr uint32_t kHost = 1;

// Shares its Listener with the hub's map, so the listener outlives stopListening for as long as
// this peer holds it.
class HostPeer : public NetworkImp::Peer {
public:
    HostPeer(NetHub& hub, uint16_t port, std::shared_ptr<NetHub::Listener> listener)
        : hub(hub), port(port), listener(std::move(listener)) {}
    // Every client finds its host gone at its next update or send.
    ~HostPeer() override {
        for (const auto& link : listener->joining)
            link->hostGone = true;
        for (const auto& [id, link] : listener->links)
            link->hostGone = true;
        hub.stopListening(port);
    }
    HostPeer(const HostPeer&) = delete;
    HostPeer& operator=(const HostPeer&) = delete;

    NetHub& hub;
    const uint16_t port;
    const std::shared_ptr<NetHub::Listener> listener;
};

// The link is shared with the listener's joining list or links map, so either side may outlive the
// other.
class ClientPeer : public NetworkImp::Peer {
public:
    explicit ClientPeer(std::shared_ptr<NetHub::Link> link) : link(std::move(link)) {}
    // The host drops the client at its next update.
    ~ClientPeer() override { link->clientGone = true; }
    ClientPeer(const ClientPeer&) = delete;
    ClientPeer& operator=(const ClientPeer&) = delete;

    const std::shared_ptr<NetHub::Link> link;
};

// Tracks every peer it opened in peers_, so the destructor can delete those the Network module
// never closed.
class HubBackEnd : public NetworkImp {
public:
    explicit HubBackEnd(NetHub& hub) : hub_(hub) {}
    // The network module forgets its peers without closing them.
    ~HubBackEnd() override {
        for (Peer* peer : peers_)
            delete peer;
    }
    HubBackEnd(const HubBackEnd&) = delete;
    HubBackEnd& operator=(const HubBackEnd&) = delete;

    Peer* open(NetSession session, const std::string& protocol, const std::string& hostAddress,
               uint16_t port) override {
        // An empty address means hosting; listen fails when another host already holds the port,
        // and then no session is started.
        if (hostAddress.empty()) {
            auto listener = std::make_shared<NetHub::Listener>();
            listener->protocol = protocol;
            if (!hub_.listen(port, listener))
                return nullptr;
            session.start(true, kHost, hub_.hostStartFrame());
            return keep(new HostPeer(hub_, port, listener));
        }
        // Every address, "?" included, reaches the host on the port.
        const std::shared_ptr<NetHub::Listener> listener = hub_.listener(port);
        // A client is refused when no host listens on the port or the host's protocol string
        // differs from its own.
        if (!listener || listener->protocol != protocol)
            return nullptr;
        auto link = std::make_shared<NetHub::Link>();
        // The link waits here with id 0 until the host's next update admits it; the client's
        // session is not started yet.
        listener->joining.push_back(link);
        return keep(new ClientPeer(link));
    }

    // Erasing from peers_ before deleting keeps the destructor from deleting the peer twice;
    // nulling the caller's pointer is how update and send tell the caller the peer is gone.
    void close(Peer*& peer) override {
        if (!peer)
            return;
        peers_.erase(peer);
        delete peer;
        peer = nullptr;
    }

    void pollDownloads() override {}

    // The peer's dynamic type picks the host or the client path; any other peer is left alone.
    void update(NetSession session, Peer*& peer) override {
        if (auto* host = dynamic_cast<HostPeer*>(peer))
            updateHost(session, *host->listener);
        else if (auto* client = dynamic_cast<ClientPeer*>(peer))
            updateClient(session, peer, *client->link);
    }

    void send(NetSession session, Peer*& peer) override {
        NetSession::Messages fast, reliable;
        // The host puts its own messages, fast ones first, into its outbox, to be relayed at its
        // next update like a client's; unlike a client, it also sends global updates.
        if (auto* host = dynamic_cast<HostPeer*>(peer)) {
            session.sendUserUpdates();
            session.sendGlobalUpdates();
            session.takeFast(fast);
            session.takeReliable(reliable);
            for (SerialBuffer& message : fast)
                host->listener->own.push_back({std::move(message), true, kHost});
            for (SerialBuffer& message : reliable)
                host->listener->own.push_back({std::move(message), false, kHost});
        } else if (auto* client = dynamic_cast<ClientPeer*>(peer)) {
            const std::shared_ptr<NetHub::Link> link = client->link;
            // Once the host is gone, a send closes the client instead of sending anything.
            if (link->hostGone) {
                close(peer);
                return;
            }
            // Queued until the host has admitted the client.
            if (!link->started)
                return;
            session.sendUserUpdates();
            session.takeFast(fast);
            session.takeReliable(reliable);
            // Client messages go through carry, so fast ones meet the test's datagram rule; the
            // origin is the client's id.
            for (SerialBuffer& message : fast)
                hub_.carry(link, true, {std::move(message), true, link->id});
            for (SerialBuffer& message : reliable)
                hub_.carry(link, true, {std::move(message), false, link->id});
        }
    }

private:
    Peer* keep(Peer* peer) {
        peers_.insert(peer);
        return peer;
    }

    void updateHost(const NetSession& session, NetHub::Listener& host) {
        std::vector<std::shared_ptr<NetHub::Link>> joining;
        joining.swap(host.joining);
        for (const auto& link : joining) {
            // A client that closed before admission gets no id and no welcome, and its link is
            // released with the swapped-out list.
            if (link->clientGone)
                continue;
            // Ids are never reused within a listener: after clients 2 and 3 are admitted and 2
            // leaves, the next one gets 4.
            link->id = host.nextId++;
            // The client's session starts at this frame on its next update, once it sees its
            // nonzero id.
            link->startFrame = session.frame();
            host.links[link->id] = link;
            NetSession::Messages welcome;
            session.welcome(welcome, link->id);
            for (SerialBuffer& message : welcome)
                hub_.carry(link, false, {std::move(message), false, kHost});
        }

        relayAll(session, host, host.own, kHost);
        for (const auto& [id, link] : host.links)
            relayAll(session, host, link->toHost, id);

        // The leaving client is erased before dropPeer runs, so its leave messages go to the
        // host's inbox and the remaining live clients but not back to it; what it sent earlier in
        // this update was already relayed above.
        for (auto entry = host.links.begin(); entry != host.links.end();) {
            if (!entry->second->clientGone) {
                ++entry;
                continue;
            }
            const uint32_t id = entry->first;
            entry = host.links.erase(entry);
            NetSession::Messages left;
            session.dropPeer(left, id);
            for (const SerialBuffer& message : left) {
                host.inbox.push_back({message, false, kHost});
                for (const auto& [other, link] : host.links) {
                    if (!link->clientGone)
                        hub_.carry(link, false, {message, false, kHost});
                }
            }
        }

        // Each inbox item is fed with its origin, the peer the relay took it from, rather than the
        // immediate sender.
        std::deque<NetHub::Item> inbox;
        inbox.swap(host.inbox);
        for (const NetHub::Item& item : inbox) {
            NetHub::record(false, kHost, item.message);
            session.receive(item.message, item.origin);
        }
    }

    // Each item is recorded with its sender's id, relayed by the host's session, and the relay's
    // answer delivered at once.
    void relayAll(const NetSession& session, NetHub::Listener& host, std::deque<NetHub::Item>& from, uint32_t sender) {
        std::deque<NetHub::Item> items;
        items.swap(from);
        for (const NetHub::Item& item : items) {
            NetHub::record(true, sender, item.message);
            NetSession::Relay relay;
            relay.message = item.message;
            relay.sender = sender;
            deliver(host, session.relay(relay));
        }
    }

    // Peers are addressed in order: the host (1) first, then live clients by id. Messages for the
    // host keep the relay's sender as origin; those for clients are carried with origin 1.
    void deliver(NetHub::Listener& host, const NetSession::Relay& relay) {
        auto to = [&](uint32_t peer, const SerialBuffer& message) {
            if (peer == kHost)
                host.inbox.push_back({message, relay.fast, relay.sender});
            else
                hub_.carry(host.links.at(peer), false, {message, relay.fast, kHost});
        };
        std::vector<uint32_t> live = {kHost};
        for (const auto& [id, link] : host.links) {
            if (!link->clientGone)
                live.push_back(id);
        }

        // With transmissions, each entry goes to every live peer it reaches, and the echo and
        // skip-host flags are not consulted.
        if (relay.transmissions) {
            for (const auto& entry : relay.transmissions.entries()) {
                for (const uint32_t peer : live) {
                    if (entry.reaches(peer))
                        to(peer, entry.message);
                }
            }
            return;
        }
        // Otherwise the relayed message goes to every live peer: with sender 3, no echo and no
        // skip-host, over live peers {1, 2, 3}, it reaches the host's inbox and client 2.
        for (const uint32_t peer : live) {
            if (peer == relay.sender && !relay.echo)
                continue;
            if (peer == kHost && relay.skipHost)
                continue;
            to(peer, relay.message);
        }
    }

    // What reached the client before its host went is still read.
    void updateClient(const NetSession& session, Peer*& peer, NetHub::Link& link) {
        // The started flag makes the session start only once, and only after the host has assigned
        // an id.
        if (link.id != 0 && !link.started) {
            session.start(false, link.id, link.startFrame);
            link.started = true;
        }
        std::deque<NetHub::Item> items;
        items.swap(link.toClient);
        for (const NetHub::Item& item : items) {
            NetHub::record(false, link.id, item.message);
            session.receive(item.message);
        }
        // Closing comes after the read, so messages already carried are still received.
        if (link.hostGone)
            close(peer);
    }

    NetHub& hub_;
    std::set<Peer*> peers_;
};

// Every message the hubs of a test run carried, written as inputs of the
// network fuzz target when BRISK_NET_SEEDS names a directory: a byte that is
// 1 for the host's relay and 0 for a peer's receive, the peer (the sender for
// the relay, the receiver otherwise), then the message.
class SeedRecorder {
public:
    // The variable is read once, when the recorder is first used.
    SeedRecorder() {
        if (const char* directory = std::getenv("BRISK_NET_SEEDS"))
            directory_ = directory;
    }
    // The recorder is a function-local static, so this runs at program exit and writes each
    // distinct input as one file.
    ~SeedRecorder() {
        if (directory_.empty())
            return;
        std::filesystem::create_directories(directory_);
        for (const std::string& input : inputs_) {
            // A 64-bit hash of the input's bytes, printed as 16 hex digits after "net-", names the
            // file, so the same input always lands in the same file.
            uint64_t hash = 14695981039346656037ull;
            for (const char c : input)
                hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
            char name[32];
            std::snprintf(name, sizeof name, "net-%016llx", static_cast<unsigned long long>(hash));
            std::ofstream(std::filesystem::path(directory_) / name, std::ios::binary) << input;
        }
    }
    SeedRecorder(const SeedRecorder&) = delete;
    SeedRecorder& operator=(const SeedRecorder&) = delete;

    bool recording() const { return !directory_.empty(); }
    // The set collapses inputs that repeat across the run.
    void add(std::string input) { inputs_.insert(std::move(input)); }

private:
    std::string directory_;
    std::set<std::string> inputs_;
};

SeedRecorder& seedRecorder() {
    static SeedRecorder recorder;
    return recorder;
}

} // namespace

NetHub::NetHub() = default;
NetHub::~NetHub() = default;

std::unique_ptr<NetworkImp> NetHub::backEnd() {
    return std::make_unique<HubBackEnd>(*this);
}

// Released datagrams go straight onto the link's queues without meeting the rule again. Those
// whose link no longer exists are dropped. Held A, B, C are delivered C, B, A when reversed.
void NetHub::releaseHeld(bool reversed) {
    std::vector<Held> held;
    held.swap(held_);
    if (reversed)
        std::reverse(held.begin(), held.end());
    for (Held& datagram : held) {
        if (const std::shared_ptr<Link> link = datagram.link.lock())
            (datagram.toHost ? link->toHost : link->toClient).push_back(std::move(datagram.item));
    }
}

// The port must have a listener and the ids must be admitted links, or at() throws. Injected
// messages skip carry, so they are neither counted nor put through the datagram rule.
void NetHub::inject(uint16_t port, uint32_t from, uint32_t to, const SerialBuffer& message, bool fast) {
    Listener& host = *listeners_.at(port);
    if (to == kHost && from == kHost)
        host.own.push_back({message, fast, kHost});
    else if (to == kHost)
        host.links.at(from)->toHost.push_back({message, fast, from});
    else
        host.links.at(to)->toClient.push_back({message, fast, kHost});
}

std::shared_ptr<NetHub::Listener> NetHub::listener(uint16_t port) const {
    const auto found = listeners_.find(port);
    return found != listeners_.end() ? found->second : nullptr;
}

bool NetHub::listen(uint16_t port, const std::shared_ptr<Listener>& listener) {
    // An occupied port keeps its existing listener and reports false.
    return listeners_.emplace(port, listener).second;
}

void NetHub::stopListening(uint16_t port) {
    listeners_.erase(port);
}

// Every message counts toward bytesCarried. Only fast ones are checked against the size limit and
// the rule, and stream messages are always delivered. A 5000-byte datagram raises
// datagramsOverLimit yet is still decided by the rule like any other.
void NetHub::carry(const std::shared_ptr<Link>& link, bool toHost, Item item) {
    bytesCarried_ += item.message.size();
    if (item.fast) {
        largestDatagram_ = std::max(largestDatagram_, item.message.size());
        if (item.message.size() > kDatagramLimit)
            ++datagramsOverLimit_;
        // Toward the host a datagram goes from the link's id to 1; the other way it goes from 1 to
        // the link's id.
        const Datagram datagram{toHost ? link->id : kHost, toHost ? kHost : link->id, item.message};
        const Fate fate = rule_ ? rule_(datagram) : Fate::Deliver;
        if (fate == Fate::Lose)
            return;
        if (fate == Fate::Hold) {
            held_.push_back({link, toHost, std::move(item)});
            return;
        }
    }
    (toHost ? link->toHost : link->toClient).push_back(std::move(item));
}

void NetHub::record(bool relayed, uint32_t peer, const SerialBuffer& message) {
    SeedRecorder& recorder = seedRecorder();
    if (!recorder.recording())
        return;
    std::string input;
    input += static_cast<char>(relayed ? 1 : 0);
    // Only the low eight bits of the peer id fit in the byte, so peers 2 and 258 are recorded
    // alike.
    input += static_cast<char>(peer);
    // An empty message yields a two-byte input, and its data pointer is never read.
    if (message.size())
        input.append(reinterpret_cast<const char*>(message.data()), message.size());
    recorder.add(std::move(input));
}

} // namespace testing_support
