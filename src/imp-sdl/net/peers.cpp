/*
 * Sets up and runs a session's connections over TCP and UDP. A client draws a random id and calls
 * the host over UDP, finding the host first when the address is a broadcast. It then connects over
 * TCP, sends a join frame with its protocol and id, and waits for the welcome that gives its peer
 * number and frame. The host pairs each UDP call with the TCP connection whose join frame carries
 * the same id, and keeps one node per address, with its own node under the empty Address. Every
 * message is passed through the session's relay; what reaches the host's own node collects in an
 * inbox handed to the session after pending joins are handled. Waiting calls and connections are
 * bounded by the pending limit and expire after the pending seconds.
 */
#include "imp-sdl/net/peers.h"

#include "brisk/clock/clock.h"
#include "brisk/core/errors.h"
#include "brisk/net/peer_reader.h"
#include "brisk/random/random.h"
#include "brisk/reflect/serialization.h"

#include <cstring>
#include <random>
#include <thread>

namespace brisk::imp_sdl {

namespace {

// The first string of a join or welcome frame; kSorry is the first string of a refusal.
constexpr char kFinalize[] = "@Finalize";
constexpr char kSorry[] = "@Sorry";
// The sender number the host uses for the session's notes about a dropped peer.
constexpr uint32_t kHostPeer = 1;

// Reads the two strings a first frame starts with and the id after them;
// false when the frame ends before the id does.
bool readJoinStart(const SerialBuffer& message, std::string& first, std::string& protocol, UDPSocket::Id& id,
                   bool& readable, uint32_t& after) {
    PeerReader in(message);
    in >> first >> protocol;
    // readable tells an unreadable frame apart from one cut short before the id: admit warns about
    // the first kind and refuses the second.
    readable = in.good();
    if (!readable)
        return false;
    const uint32_t at = in.position();
    // The id is raw bytes after the two strings, so the whole width must lie inside the frame. The
    // test is split so that a position past the end cannot wrap the subtraction.
    if (message.size() < at || message.size() - at < id.size())
        return false;
    std::memcpy(id.data(), message.data() + at, id.size());
    after = at + static_cast<uint32_t>(id.size());
    return true;
}

} // namespace

// Layout of a join frame: the string kFinalize, the protocol, then the id's raw bytes.
SerialBuffer joinMessage(ModuleSet* context, const std::string& protocol, const UDPSocket::Id& id) {
    SerialBuffer message(context, SerialSync);
    message.write() << std::string(kFinalize) << protocol;
    message.append(id.data(), static_cast<uint32_t>(id.size()));
    return message;
}

SerialBuffer welcomeMessage(ModuleSet* context, const std::string& protocol, const UDPSocket::Id& id, uint32_t peer,
                            uint32_t frame) {
    // A welcome starts exactly like the join, so the client can check that it answers its own id.
    // The peer number and the frame follow.
    SerialBuffer message = joinMessage(context, protocol, id);
    message.write() << peer << frame;
    return message;
}

SerialBuffer refusalMessage(ModuleSet* context) {
    SerialBuffer message(context, SerialSync);
    message.write() << std::string(kSorry);
    return message;
}

bool readWelcome(const SerialBuffer& message, const std::string& protocol, const UDPSocket::Id& id, uint32_t& peer,
                 uint32_t& frame) {
    std::string first, name;
    UDPSocket::Id sent{};
    bool readable = false;
    uint32_t after = 0;
    if (!readJoinStart(message, first, name, sent, readable, after))
        return false;
    // A reply for another protocol or another id is not this client's welcome.
    if (first != kFinalize || name != protocol || sent != id)
        return false;
    PeerReader in(message, after);
    in >> peer >> frame;
    // A peer number of 0 is refused as well.
    return in.good() && peer != 0;
}

Client::Client(Network* network, Datagrams& datagrams, const Settings& settings, const NetSession& session,
               const std::string& protocol, const std::string& hostAddress, uint16_t port)
    : network_(network) {
    const Address host(settings, hostAddress, port);
    // Sessions of modules made without a randomizer (tests) draw from a
    // generator of their own.
    Random own = Random::fromSeed(std::random_device()());
    // The network's randomizer is used when there is one, and the local generator otherwise.
    Random& random = network->randomizer ? *network->randomizer : own;
    UDPSocket::Id id;
    for (uint8_t& byte : id)
        byte = static_cast<uint8_t>(32 + random.get(uint32_t(95)));
    udp_ = std::make_unique<UDPSocket>(datagrams, host, id, protocol);

    const auto sleeper = [this](float seconds) { sleep(seconds); };
    // A broadcast host is only known once the UDP call finds it. So TCP connects to the address
    // the call answered from, and only when the call succeeded. For a direct address, TCP connects
    // first and the call follows.
    if (host.broadcast()) {
        if (udp_->call(sleeper))
            tcp_ = std::make_unique<TCPSocket>(udp_->address(), network);
    } else {
        tcp_ = std::make_unique<TCPSocket>(host, network);
        udp_->call(sleeper);
    }
    if (tcp_)
        tcp_->limit(settings.sendBound, settings.behindSeconds);

    // If both sockets are up, the status is the join's result. If UDP is open but TCP failed, it
    // is kNoConnection. Otherwise it is the UDP call's own status, turned into kNoInternet when
    // the call got no answer and the probe also fails.
    int32_t status = 0;
    if (tcp_ && tcp_->connected() && udp_->open()) {
        status = join(session, protocol);
    } else if (udp_->open()) {
        status = kNoConnection;
    } else {
        status = udp_->status;
        if (status == kNoAnswer && !probe(settings))
            status = kNoInternet;
    }
    // Any nonzero status goes into the session and both sockets are dropped, so connected() is
    // false and open deletes this client.
    if (status != 0) {
        session.data()->status = status;
        tcp_.reset();
        udp_.reset();
    }
}

// 0 once the session has started.
int32_t Client::join(const NetSession& session, const std::string& protocol) {
    if (!tcp_->send(joinMessage(network_, protocol, udp_->id())))
        return kSocketFailed;

    // Waits up to 5000 ms for a reply, checking each millisecond, and fails at once if TCP drops.
    const auto start = std::chrono::steady_clock::now();
    while (!tcp_->hasMessages()) {
        if (!tcp_->connected())
            return kSocketFailed;
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(5000))
            return kBadReply;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    SerialBuffer reply;
    if (!tcp_->receive(reply))
        return kSocketFailed;
    uint32_t peer = 0, frame = 0;
    if (!readWelcome(reply, protocol, udp_->id(), peer, frame))
        return kBadReply;
    // Checked again after the reply, so the session never starts on a connection that has just
    // dropped.
    if (!tcp_->connected())
        return kSocketFailed;
    session.start(false, peer, frame);
    return 0;
}

void Client::sleep(float seconds) const {
    // The network's clock does the sleeping when there is one; otherwise the thread sleeps.
    if (network_->clock)
        network_->clock->sleep(seconds);
    else
        std::this_thread::sleep_for(std::chrono::duration<float>(seconds));
}

// Whether the machine reaches the internet at all. Without a probe host
// nothing is contacted and nothing is concluded.
bool Client::probe(const Settings& settings) const {
    // Without a probe host the answer is true, so a call that got no answer stays kNoAnswer rather
    // than kNoInternet.
    if (settings.probeHost.empty())
        return true;
    Address address(settings, settings.probeHost, settings.probePort);
    if (address.resolveFailed())
        return false;
    TCPsocket socket = SDLNet_TCP_Open(&address.ip());
    if (!socket)
        return false;
    SDLNet_TCP_Close(socket);
    return true;
}

void Client::update(const NetSession& session) {
    // A heartbeat resets the stall count; each update without one adds one.
    if (tcp_->takeHeartbeat())
        tcp_->stallCount = 0;
    else
        ++tcp_->stallCount;

    // Datagrams are read before TCP messages. Each datagram gets a fresh buffer set up with the
    // network and SerialSync.
    while (udp_->open()) {
        SerialBuffer message(network_, SerialSync);
        if (!udp_->receive(message))
            break;
        session.receive(message);
    }

    SerialBuffer message;
    while (tcp_->open() && tcp_->receive(message))
        session.receive(message);
}

void Client::sendReliable(const SerialBuffer& message) {
    if (tcp_ && tcp_->open())
        tcp_->send(message);
}

void Client::sendFast(const SerialBuffer& message) {
    if (udp_)
        udp_->send(message);
}

bool Client::connected() {
    return tcp_ && tcp_->connected() && udp_ && udp_->open();
}

Host::Host(Network* network, Datagrams& datagrams, const Settings& settings, const NetSession& session,
           const std::string& protocol, uint16_t port)
    : network_(network), settings_(settings), protocol_(protocol) {
    // The host listens on one port for both TCP and UDP. If either socket fails, both are dropped,
    // so connected() is false and open deletes the host.
    listener_ = std::make_unique<TCPSocket>(port, network);
    udp_ = std::make_unique<UDPSocket>(datagrams, port, protocol);
    if (!listener_->open() || !udp_->open()) {
        udp_.reset();
        listener_.reset();
        return;
    }
    // The host's own node has no sockets; what its session sends is queued on it and relayed in
    // the next update like a remote peer's messages.
    Node& own = nodes_[Address()];
    own.id = nextPeer_++;
    // The session starts as host under the first peer number, at frame 0.
    session.start(true, own.id, 0);
}

Host::~Host() {
    // Every TCP socket, in nodes and in waiting connections, is stopped before any is destroyed.
    for (auto& [address, node] : nodes_) {
        if (node.tcp)
            node.tcp->stop();
    }
    for (PendingConnection& pending : connections_)
        pending.socket->stop();
    nodes_.clear();
    connections_.clear();
    calls_.clear();
    udp_.reset();
    listener_.reset();
}

bool Host::connected() {
    return listener_ && listener_->open() && udp_ && udp_->open();
}

void Host::sendReliable(const SerialBuffer& message) {
    // Fast and reliable messages from the host's own session take the same path: the own node's
    // queue.
    nodes_[Address()].queue.push_back(message);
}

void Host::sendFast(const SerialBuffer& message) {
    nodes_[Address()].queue.push_back(message);
}

void Host::update(const NetSession& session) {
    receiveDatagrams(session);
    acceptConnections();

    for (auto entry = nodes_.begin(); entry != nodes_.end();) {
        Node& node = entry->second;
        SerialBuffer message;
        if (node.own()) {
            std::deque<SerialBuffer> queue;
            // The queue is swapped out before relaying, so the node starts the next frame empty.
            queue.swap(node.queue);
            for (const SerialBuffer& own : queue)
                relay(session, own, node.id);
        } else {
            // What arrived before the connection died is still relayed.
            while (node.tcp->open() && node.tcp->receive(message))
                relay(session, message, node.id);
        }
        if (nodeConnected(node)) {
            ++entry;
            continue;
        }

        // A node that lost a socket is erased before dropPeer, so the session's notes about it go
        // only to the nodes that remain, sent as kHostPeer.
        const uint32_t gone = node.id;
        entry = nodes_.erase(entry);
        NetSession::Messages left;
        session.dropPeer(left, gone);
        for (const SerialBuffer& note : left) {
            for (auto& [address, other] : nodes_) {
                if (nodeConnected(other))
                    sendTo(other, note, false, kHostPeer);
            }
        }
    }

    // The inbox reaches the session only after pending joins are handled; an unreadable first
    // frame holds the inbox until the next update.
    if (!updatePending(session))
        return;

    std::deque<Delivery> inbox;
    inbox.swap(inbox_);
    for (const Delivery& delivery : inbox)
        session.receive(delivery.message, delivery.sender);
}

void Host::receiveDatagrams(const NetSession& session) {
    while (udp_ && udp_->open()) {
        SerialBuffer message(network_, SerialSync);
        Address from;
        std::unique_ptr<UDPSocket> derivative;
        // A datagram from a known remote node is relayed as that node's, and one from any other
        // address is dropped. A failed receive that still yields a derivative socket is a new call
        // and is kept; neither result ends the loop.
        if (udp_->receive(message, &from, &derivative)) {
            const auto node = nodes_.find(from);
            if (node != nodes_.end() && !node->second.own())
                relay(session, message, node->second.id);
            continue;
        }
        if (!derivative)
            break;
        keepCall(std::move(derivative));
    }
}

bool Host::answer(uint32_t length, const Address& from) {
    // Same as a call found in receiveDatagrams, for a call handed in with its length and sender.
    // It is false when the socket makes nothing of it.
    std::unique_ptr<UDPSocket> derivative = udp_->answerCall(length, from);
    if (!derivative)
        return false;
    keepCall(std::move(derivative));
    return true;
}

// A second call under one id (every attempt calls twice) replaces the first.
void Host::keepCall(std::unique_ptr<UDPSocket> derivative) {
    const UDPSocket::Id id = derivative->id();
    // The same id is erased first so that a repeat call does not count toward the limit. At the
    // limit the oldest call goes: with a limit of 2 and calls from t=1 and t=3, a third call
    // evicts the one from t=1.
    calls_.erase(id);
    if (calls_.size() >= settings_.pendingLimit) {
        auto oldest = calls_.begin();
        for (auto call = calls_.begin(); call != calls_.end(); ++call) {
            if (call->second.since < oldest->second.since)
                oldest = call;
        }
        calls_.erase(oldest);
    }
    calls_[id] = PendingCall{std::move(derivative), Clock::now()};
}

void Host::acceptConnections() {
    while (listener_ && listener_->open()) {
        std::unique_ptr<TCPSocket> accepted = listener_->accept();
        if (!accepted)
            break;
        // Past the limit, the accepted socket is released at the continue, and the loop goes on
        // accepting and refusing any others in the queue.
        if (connections_.size() >= settings_.pendingLimit) {
            BRISK_WARNING("Too many connections waiting to join; " + accepted->address().text() + " closed.");
            continue;
        }
        accepted->limit(settings_.sendBound, settings_.behindSeconds);
        connections_.push_back({std::move(accepted), Clock::now()});
    }
}

bool Host::expired(Clock::time_point since) const {
    return Clock::now() - since > std::chrono::duration<double>(settings_.pendingSeconds);
}

// False when a first frame could not be read at all: the inbox then waits
// for the next update.
bool Host::updatePending(const NetSession& session) {
    for (auto call = calls_.begin(); call != calls_.end();) {
        if (expired(call->second.since))
            call = calls_.erase(call);
        else
            ++call;
    }

    for (auto pending = connections_.begin(); pending != connections_.end();) {
        TCPSocket& socket = *pending->socket;
        // A connection that has sent nothing is dropped when it disconnects or passes the pending
        // seconds; otherwise it keeps waiting.
        if (!socket.hasMessages()) {
            if (!socket.connected() || expired(pending->since))
                pending = connections_.erase(pending);
            else
                ++pending;
            continue;
        }

        SerialBuffer first;
        if (!socket.receive(first)) {
            pending = connections_.erase(pending);
            continue;
        }
        // Every connection that delivered a first frame leaves the list whatever the outcome. A
        // welcomed one has already moved its socket into its node, so the erase destroys an empty
        // pointer.
        const FirstFrame outcome = admit(session, pending->socket, first);
        pending = connections_.erase(pending);
        // An unreadable frame also leaves the later connections waiting until the next update.
        if (outcome == FirstFrame::Unreadable)
            return false;
    }
    return true;
}

Host::FirstFrame Host::admit(const NetSession& session, std::unique_ptr<TCPSocket>& connection,
                             const SerialBuffer& frame) {
    std::string first, name;
    UDPSocket::Id id{};
    bool readable = false;
    uint32_t after = 0;
    const bool whole = readJoinStart(frame, first, name, id, readable, after);
    if (!readable) {
        BRISK_WARNING("Unreadable join from " + connection->address().text() + "; connection closed.");
        connection.reset();
        return FirstFrame::Unreadable;
    }
    // A frame that is not a join is dropped without an answer.
    if (first != kFinalize) {
        connection.reset();
        return FirstFrame::Dropped;
    }

    // The id is looked up only when the frame is whole and names this host's protocol. Anything
    // else is refused with kSorry.
    const auto call = whole && name == protocol_ ? calls_.find(id) : calls_.end();
    // An address that is a node already would lose that node.
    if (call == calls_.end() || nodes_.count(call->second.derivative->address()) != 0) {
        if (connection->connected())
            connection->send(refusalMessage(network_));
        connection.reset();
        return FirstFrame::Refused;
    }

    std::unique_ptr<UDPSocket> derivative = std::move(call->second.derivative);
    // The call is used up whether or not the welcome goes through.
    calls_.erase(call);
    // The welcome carries nextPeer_, which becomes the node's id only after the send succeeds, so
    // a failed send uses up no number.
    if (!connection->connected() ||
        !connection->send(welcomeMessage(network_, protocol_, id, nextPeer_, session.frame()))) {
        connection.reset();
        return FirstFrame::Dropped;
    }

    const Address address = derivative->address();
    // The node is keyed by the address the UDP call came from, which is how receiveDatagrams
    // recognises its datagrams later.
    Node& node = nodes_[address];
    node.id = nextPeer_++;
    node.tcp = std::move(connection);
    node.udp = std::move(derivative);
    NetSession::Messages welcome;
    // The session's welcome messages follow over TCP, after the welcome frame itself.
    session.welcome(welcome, node.id);
    for (const SerialBuffer& message : welcome)
        node.tcp->send(message);
    return FirstFrame::Welcomed;
}

bool Host::nodeConnected(const Node& node) const {
    // The own node is always connected; a remote node needs both its TCP connection and its UDP
    // socket.
    if (node.own())
        return true;
    return node.tcp->connected() && node.udp && node.udp->open();
}

void Host::relay(const NetSession& session, const SerialBuffer& message, uint32_t sender) {
    NetSession::Relay in;
    in.message = message;
    in.sender = sender;
    deliver(session.relay(in));
}

void Host::deliver(const NetSession::Relay& relay) {
    for (auto& [address, node] : nodes_) {
        if (!nodeConnected(node))
            continue;
        // With transmissions, each node gets only the entries that reach it, and echo and skipHost
        // do not apply. Without them, the message goes to every node except the sender (unless
        // echo is set) and the host's own node (when skipHost is set).
        if (relay.transmissions) {
            for (const auto& entry : relay.transmissions.entries()) {
                if (entry.reaches(node.id))
                    sendTo(node, entry.message, relay.fast, relay.sender);
            }
            continue;
        }
        if (node.id == relay.sender && !relay.echo)
            continue;
        if (node.own() && relay.skipHost)
            continue;
        sendTo(node, relay.message, relay.fast, relay.sender);
    }
}

void Host::sendTo(Node& node, const SerialBuffer& message, bool fast, uint32_t sender) {
    // What reaches the own node waits in the inbox with its sender, and is handed to the session
    // at the end of update.
    if (node.own()) {
        inbox_.push_back({message, sender});
        return;
    }
    // Fast messages go over the node's UDP socket and reliable ones over its TCP connection.
    if (fast) {
        if (!node.udp)
            BRISK_FATAL("UDP no longer available to this client.");
        node.udp->send(message);
    } else {
        if (!node.tcp)
            BRISK_FATAL("TCP no longer available to this client.");
        node.tcp->send(message);
    }
}

} // namespace brisk::imp_sdl
