#pragma once
// Peer sessions: running copies of the program joined in a star around one
// of them, the host. Every peer queues its messages for the host; the host
// checks and rewrites each in its relay and forwards the result to the peers
// it concerns, its own session included. A session carries user names and
// chat, a frame count that keeps every client within a few frames of the
// host, networked objects and transmissions. Main thread only.
//
// Everything a session reads came from a peer. A message that is malformed,
// out of range or not its sender's to send is dropped with a warning that
// names the sender, and the session goes on; fatal errors are kept for the
// program's own invariants.
//
// Ids: peers are numbered from 2, the host is 1 and 0 is invalid. Object ids
// 1 to 4095 are local to the peer that made the object; the host hands out
// the global ids, from 4096 up.

#include "brisk/core/refcount.h"
#include "brisk/net/peer_warnings.h"
#include "brisk/reflect/serialization.h"

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>

namespace brisk {

class Network;

// The messages a host's handler forwards for one transmission, each with the
// peers it goes to.
class Transmissions {
public:
    struct Entry {
        SerialBuffer message;
        // The entry reaches every live peer whose membership in peers
        // differs from exclude.
        bool exclude = false;
        std::set<uint32_t> peers;

        Serializer write() const { return message.write(); }
        bool reaches(uint32_t peer) const { return (peers.count(peer) != 0) != exclude; }
    };

    class Data : public RefCounted {
    public:
        explicit Data(Network* owner) : network(owner) {}
        Network* network;
        // A deque, so that an entry stays where it is while more are added.
        std::deque<Entry> entries;
    };

    Transmissions() = default;
    explicit Transmissions(Network* network);

    explicit operator bool() const { return static_cast<bool>(data_); }
    Data* data() const { return data_.get(); }
    const std::deque<Entry>& entries() const { return data_->entries; }

    // A new empty message for that one peer.
    Entry& add(uint32_t peer);

private:
    Ref<Data> data_;
};

} // namespace brisk

// What a game implements to take part in a session. The session keeps a
// plain pointer to it and never deletes it; the objects are the game's.
//
// The readers handed to a handler read a peer's bytes. A read that fails
// there (any reader failure during the call) ends the call by throwing
// brisk::ReadFailure, which the session catches: the message is dropped
// with a warning. A handler therefore keeps its own state sound when its
// read is unwound.
class Networked {
public:
    virtual ~Networked() = default;

    // The join handshake admits only peers whose handlers give the same name.
    virtual std::string protocol() = 0;
    // The local copy of an object another peer announced; the reader stands
    // at the creation payload. Null drops the creation.
    virtual brisk::Reflected* netCreate(brisk::TypeID type, brisk::Deserializer reader, uint32_t creator);
    // The object has left the session, which no longer refers to it.
    virtual void netDestroy(brisk::Reflected* object);
    // A state update was read into the object `frames` frames later than the
    // earliest frame it could have been; not called when that is 0.
    virtual void netUpdate(brisk::Reflected* object, uint32_t frames);
    // A transmission reached this peer; the reader stands at its payload.
    virtual void netReceive(brisk::Deserializer reader);
    // Host only: a transmission from any peer, the host included. What the
    // handler adds to out is forwarded; the transmission itself is not.
    virtual void netRelay(brisk::Deserializer reader, uint32_t sender, brisk::Transmissions out);
    // Host only: a client joined; each payload (a SerialSync buffer) reaches
    // that client alone as a transmission.
    virtual void netJoin(uint32_t peer, std::deque<brisk::SerialBuffer>& payloads);
    // Host only: a client left.
    virtual void netLeave(uint32_t peer);
};

namespace brisk {

// A handle to a peer session; copies share it, and the last one closes it.
// A null handle means no session.
class NetSession {
public:
    using Messages = std::deque<SerialBuffer>;

    // What the host's back-end passes through the relay and delivers.
    struct Relay {
        // When set, only its entries are sent, and the message is not.
        Transmissions transmissions;
        SerialBuffer message;
        // The peer it came from; 1 for the host's own messages.
        uint32_t sender = 0;
        // Also back to its sender.
        bool echo = false;
        // Not to the host's own session.
        bool skipHost = false;
        // On the datagram channel rather than the stream.
        bool fast = false;
    };

    // How the host made an object, replayed to every peer that joins later.
    struct CreationRecord {
        bool global = false;
        uint32_t creator = 0;
        uint32_t frame = 0;
        std::string typeName;
        // Exactly the creation payload, SerialSync.
        SerialBuffer payload;
    };

    // A received message held until this peer reaches its frame.
    struct Held {
        SerialBuffer message;
        uint32_t sender;
    };

    class Data : public RefCounted {
    public:
        Data(Network* network, Networked* handler, std::string hostAddress, std::string userName, uint16_t port);
        // Leaves the network module's table, which closes the connection.
        ~Data() override;
        Data(const Data&) = delete;
        Data& operator=(const Data&) = delete;

        Networked* handler;
        Network* network;
        // Empty for a host, "?" for a search of the local network.
        std::string hostAddress;
        std::string userName;
        uint16_t port;
        bool hosting = false;
        uint32_t peerId = 0;
        // 0, or the code the back-end left when the join failed.
        int32_t status = 0;
        uint32_t frame = 0;
        // The newest host frame a sync brought.
        uint32_t lastSync = 0;
        // The frame a client may run to.
        uint32_t frameLimit = 0;
        // Frames the next advance adds.
        uint32_t frameStep = 1;
        Messages reliableQueue;
        Messages fastQueue;
        // By the frame the message waits for, in 64 bits: a stamp near the
        // end of the 32-bit range must not wrap to an early frame. Equal
        // frames keep their arrival order.
        std::multimap<uint64_t, Held> delayed;
        std::map<uint32_t, std::string> users;
        std::deque<uint32_t> joinedIds;
        std::deque<uint32_t> renamedIds;
        std::deque<std::string> leftNames;
        // Parallel to renamedIds.
        std::deque<std::string> oldNames;
        std::deque<std::string> chatTexts;
        // Parallel to chatTexts.
        std::deque<uint32_t> chatSenders;

        // Every object this peer knows, by id.
        std::map<uint32_t, Reflected*> objects;
        // The frame of the newest state applied to each object.
        std::map<Reflected*, uint32_t> lastUpdates;
        // A client's global objects waiting for the host's id, oldest first.
        std::deque<Reflected*> pendingGlobals;
        uint32_t nextUserId = 1;
        // This peer's own user objects, by local id.
        std::set<uint32_t> userIds;
        // Host: how every object it relayed was made.
        std::map<uint32_t, CreationRecord> registrations;
        uint32_t nextGlobalId = 4096;
        // Host: the global objects it sends the state of.
        std::set<uint32_t> globalIds;
        // Host: each peer's local ids of user objects and their global ids.
        std::map<uint32_t, std::map<uint32_t, uint32_t>> peerIds;
        // Warnings about what peers sent, at most a line a second from each.
        PeerWarnings warnings;
    };

    // The longest user name and chat line a session keeps, in bytes: what a
    // person types. Longer ones from a peer are cut, at the host's relay and
    // again as they arrive.
    static constexpr uint32_t kNameLength = 32;
    static constexpr uint32_t kChatLength = 300;

    NetSession() = default;
    NetSession(Data* data) : data_(data) {}

    // The host listening on the port, or a client of the host at the address.
    static NetSession host(Network* network, Networked* handler, const std::string& userName, uint16_t port);
    static NetSession join(Network* network, Networked* handler, const std::string& userName,
                           const std::string& hostAddress, uint16_t port);

    explicit operator bool() const { return static_cast<bool>(data_); }
    Data* data() const { return data_.get(); }

    // Called by the back-end once the connection is up: the host with
    // (true, 1, 0), a client with the id and the frame the host gave it.
    void start(bool hosting, uint32_t peerId, uint32_t frame) const;

    uint32_t id() const { return data_->peerId; }
    int32_t status() const { return data_->status; }
    uint32_t frame() const { return data_->frame; }
    uint32_t frameStep() const { return data_->frameStep; }
    bool isHost() const { return data_->hosting; }
    std::string name() const { return data_->userName; }
    std::string protocol() const;
    bool connected() const;

    // Both take effect here when the host relays them back.
    void setName(const std::string& name) const;
    void chat(const std::string& text) const;

    bool hasJoined() const { return !data_->joinedIds.empty(); }
    bool hasLeft() const { return !data_->leftNames.empty(); }
    bool hasRenamed() const { return !data_->renamedIds.empty(); }
    bool hasChat() const { return !data_->chatTexts.empty(); }
    // Each is fatal when there is nothing to get. A name that is no longer
    // in the user table comes out empty.
    std::string getJoined() const;
    std::string getLeft() const;
    std::string getRenamed(std::string& oldName) const;
    std::string getRenamed() const;
    std::string getChat(std::string& senderName) const;
    std::string getChat() const;

    // After the back-end sent (network-out): a client that ran ahead of the
    // host's frame stands still, one behind jumps to its limit.
    void advanceFrame() const;
    // Before the back-end receives (network-in): replays the delayed
    // messages whose frame has come; the host queues its sync.
    void update() const;
    // Move every queued message, oldest first, to the end of out.
    void takeReliable(Messages& out) const;
    void takeFast(Messages& out) const;

    // A message that reached this peer: on a client from the host, on the
    // host from its own inbox, where sender is the peer it was relayed for.
    void receive(const SerialBuffer& message, uint32_t sender = 1) const;
    // Host: every message that reaches it, from any peer including itself.
    Relay relay(Relay relay) const;

    // Announce an object; the creation payload is written with the returned
    // writer (SerialNormal) before the next Network::send, since the message
    // is queued already and shares its bytes.
    Serializer createUser(Reflected* object) const;
    Serializer createGlobal(Reflected* object) const;
    // Queues a transmission and returns its writer (SerialSync) for the
    // payload, with the same timing rule.
    Serializer transmit(bool fast) const;

    // Called by the back-end's send before it takes the queues: the state of
    // this peer's user objects, and on the host of the global objects.
    void sendUserUpdates() const;
    void sendGlobalUpdates() const;

    // Host: the messages that bring a new peer up to date, for it alone on
    // the stream; and those that tell every peer, the host included, that a
    // peer left.
    void welcome(Messages& out, uint32_t peer) const;
    void dropPeer(Messages& out, uint32_t peer) const;

private:
    Ref<Data> data_;
};

} // namespace brisk
