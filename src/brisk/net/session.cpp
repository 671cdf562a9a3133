// The session protocol: its messages, the client's dispatch and the host's
// relay. Every message starts with its code, a character in a 32-bit unit.

#include "brisk/net/session.h"

#include "brisk/core/errors.h"
#include "brisk/net/network.h"
#include "brisk/net/peer_reader.h"

#include <iostream>
#include <utility>
#include <vector>

// Default hooks. A null from netCreate is what receiveCreation and relayCreation treat as a failed
// creation and drop. The other hooks do nothing.
brisk::Reflected* Networked::netCreate(brisk::TypeID, brisk::Deserializer, uint32_t) {
    return nullptr;
}
void Networked::netDestroy(brisk::Reflected*) {}
void Networked::netUpdate(brisk::Reflected*, uint32_t) {}
void Networked::netReceive(brisk::Deserializer) {}
void Networked::netRelay(brisk::Deserializer, uint32_t, brisk::Transmissions) {}
void Networked::netJoin(uint32_t, std::deque<brisk::SerialBuffer>&) {}
void Networked::netLeave(uint32_t) {}

namespace brisk {

namespace {

// The host's peer id. Relay checks it before accepting sync and destroy messages from a sender.
constexpr uint32_t kHost = 1;
// Ids from here up are the ones welcome replays to a joining peer. receiveCreation logs ids below
// it as "Local".
constexpr uint32_t kFirstGlobalId = 4096;
// The highest id createUser may hand out, and the highest local id relayCreation accepts from a
// client.
constexpr uint32_t kLastLocalId = 4095;
// How far a frame stamp may lie ahead of this peer's frame, and how late an
// update may be applied; clients keep within a few frames of the host.
constexpr uint64_t kFrameReach = 10000;

using Data = NetSession::Data;

// Every protocol message is a SerialSync buffer. welcome depends on this when it dumps the
// handler's join payloads.
SerialBuffer newMessage(Network* network) {
    return SerialBuffer(network, SerialSync);
}

// The bytes of `from` after position, as they are.
void appendRest(SerialBuffer& to, const SerialBuffer& from, uint32_t position) {
    // A position at or past the end appends nothing, as when a message is only its header.
    if (position < from.size())
        to.append(from.data() + position, from.size() - position);
}

// For example, sent('R', 6) gives "'R' from user 6".
std::string sent(char code, uint32_t sender) {
    return "'" + std::string(1, code) + "' from user " + std::to_string(sender);
}

// This is the key PeerWarnings groups by, so every warning about one sender shares a single
// one-second window.
std::string user(uint32_t sender) {
    return "user " + std::to_string(sender);
}

// Every warning about what a peer sent goes through the session's limiter.
void warn(Data& s, uint32_t sender, const std::string& text, const char* file = __builtin_FILE(),
          int line = __builtin_LINE()) {
    // The caller's file and line are passed through, so the log points at the check that failed
    // and not at this helper.
    s.warnings.warn(user(sender), text, PeerWarnings::Clock::now(), file, line);
}

void dropped(Data& s, char code, uint32_t sender, const std::string& reason, const char* file = __builtin_FILE(),
             int line = __builtin_LINE()) {
    warn(s, sender, "Dropped " + sent(code, sender) + ": " + reason, file, line);
}

// The text cut to at most length bytes, never inside a character of UTF-8.
std::string typed(std::string text, uint32_t length) {
    // text[length] exists below this line because size is greater than length.
    if (text.size() <= length)
        return text;
    size_t end = length;
    // UTF-8 continuation bytes have the form 10xxxxxx. Stepping back over them puts the cut before
    // a lead byte. For example, "aé" is 61 C3 A9; with length 2, text[2] is A9, so end becomes 1
    // and the result is "a".
    while (end > 0 && (static_cast<uint8_t>(text[end]) & 0xC0) == 0x80)
        --end;
    text.resize(end);
    return text;
}

bool farAhead(uint64_t stamp, uint32_t frame) {
    // Testing stamp > frame first keeps the unsigned subtraction from wrapping. At frame 100, a
    // stamp of 10101 is far ahead (10001 > 10000), but 10100 is not.
    return stamp > frame && stamp - frame > kFrameReach;
}

// Holds the message until this peer reaches the frame, unless the frame is
// further ahead than any honest peer runs.
void hold(Data& s, uint64_t due, const SerialBuffer& message, uint32_t sender, char code) {
    if (farAhead(due, s.frame))
        return dropped(s, code, sender,
                       "its frame " + std::to_string(due) + " is too far ahead of " + std::to_string(s.frame));
    // The whole message is kept with its sender, keyed by the frame it falls due. update replays
    // it through receive from its first byte once this peer's frame reaches that key.
    s.delayed.emplace(due, NetSession::Held{message, sender});
}

// On the host, creations are handled by relay instead. One arriving here while hosting ends the
// program.
void receiveCreation(Data& s, const SerialBuffer& message, PeerReader& in, uint32_t sender) {
    if (s.hosting)
        BRISK_FATAL("Host can't relay CREATE signals to itself!");

    char kind = 0;
    uint32_t creator = 0, id = 0, f = 0;
    std::string typeName;
    in >> kind >> creator >> id >> f;
    if (!in.good())
        return dropped(s, 'R', sender, in.failure());
    if (kind != 'U' && kind != 'G')
        return dropped(s, 'R', sender, "Bad owner-type.");
    // A creation waits until its frame comes. Then the whole message is read again from the start.
    if (f > s.frame)
        return hold(s, f, message, sender, 'R');
    // A second creation under an id would leave an object nothing refers to.
    if (s.objects.count(id))
        return dropped(s, 'R', sender, "Object " + std::to_string(id) + " exists already.");

    // Our own creation, echoed back. Only global ones are echoed: relayCreation sets echo for 'G'
    // alone. The host's id is paired with the oldest object createGlobal queued, so this relies on
    // echoes arriving in the order the creations were made.
    if (creator == s.peerId) {
        if (kind != 'G')
            return dropped(s, 'R', sender, "Only GLOBAL CREATEs should be echoed by host!");
        if (s.pendingGlobals.empty())
            return dropped(s, 'R', sender, "An echoed global creation with none pending.");
        Reflected* object = s.pendingGlobals.front();
        s.pendingGlobals.pop_front();
        s.objects.emplace(id, object);
        return;
    }

    in >> typeName;
    if (!in.good())
        return dropped(s, 'R', sender, in.failure());
    const TypeID type = TypeID::fromName(typeName);
    if (type.isNull())
        return dropped(s, 'R', sender, "Unknown type in creation: " + PeerWarnings::quote(typeName));

    std::cout << (id < kFirstGlobalId ? "Local" : "Remote") << " object created: " << id << std::endl;
    Reflected* object = nullptr;
    std::string failure;
    // netCreate reads the object's state from just after the type name. A ReadFailure it throws is
    // caught by readSoftly and becomes a drop, not a crash.
    if (!readSoftly([&] { object = s.handler->netCreate(type, message.readFrom(in.position()), creator); }, failure))
        return dropped(s, 'R', sender, failure);
    if (!object)
        return dropped(s, 'R', sender, "Networked's netCreate returned NULL or was not implemented!");
    s.objects.emplace(id, object);
}

void receiveUpdate(Data& s, const SerialBuffer& message, PeerReader& in, char code, uint32_t sender) {
    uint32_t id = 0, f = 0;
    in >> id >> f;
    if (!in.good())
        return dropped(s, code, sender, in.failure());
    // An update is applied at the earliest in the frame after its own.
    const uint64_t due = static_cast<uint64_t>(f) + 1;
    if (due > s.frame)
        return hold(s, due, message, sender, code);

    const auto found = s.objects.find(id);
    // An update for an id not filed here, such as one destroyed already, is ignored without a
    // warning.
    if (found == s.objects.end())
        return;
    Reflected* object = found->second;
    const auto last = s.lastUpdates.find(object);
    // Fast messages may arrive out of order. An update no newer than the last one applied to this
    // object is skipped, so state never moves backwards.
    if (last != s.lastUpdates.end() && last->second >= f)
        return;
    // due is at most s.frame here, so this cannot wrap.
    const uint64_t delta = s.frame - due;
    if (delta > kFrameReach)
        return dropped(s, code, sender, "Unreasonable netUpdate delta...");

    in.readState(*object);
    if (!in.good())
        return dropped(s, code, sender, in.failure());
    s.lastUpdates[object] = f;
    // With a delta of zero the state is applied in the frame right after its own, so the handler
    // gets no catch-up call.
    if (delta != 0)
        s.handler->netUpdate(object, static_cast<uint32_t>(delta));
}

void receiveDestruction(Data& s, const SerialBuffer& message, PeerReader& in, uint32_t sender) {
    uint32_t id = 0, f = 0;
    in >> id >> f;
    if (!in.good())
        return dropped(s, 'D', sender, in.failure());
    // A destruction waits for its frame, just like a creation.
    if (f > s.frame)
        return hold(s, f, message, sender, 'D');

    const auto found = s.objects.find(id);
    if (found == s.objects.end()) {
        warn(s, sender, "Received DESTROY signal for unregistered state!");
        return;
    }
    Reflected* object = found->second;
    s.objects.erase(found);
    // Keyed by the object's address, which its owner may hand to a new one.
    s.lastUpdates.erase(object);
    // The object is out of both tables before the handler sees it, so the handler may free it.
    s.handler->netDestroy(object);
}

void receiveSync(Data& s, PeerReader& in, uint32_t sender) {
    uint32_t hostFrame = 0;
    in >> hostFrame;
    if (!in.good())
        return dropped(s, 'S', sender, in.failure());
    // Older or repeated syncs change nothing.
    if (hostFrame <= s.lastSync)
        return;
    if (farAhead(hostFrame, s.frame))
        return dropped(s, 'S', sender,
                       "its frame " + std::to_string(hostFrame) + " is too far ahead of " + std::to_string(s.frame));

    // A sync that skips a number (a lost datagram) moves lastSync only.
    if (hostFrame == s.lastSync + 1)
        s.frameLimit = hostFrame + 2;
    s.lastSync = hostFrame;
    // For example, at frame 10 with lastSync 10, sync 11 sets frameLimit to 13 and frameStep to 3.
    // The next advanceFrame then jumps straight to 13. A client already past the limit gets a step
    // of 0 and waits.
    s.frameStep = s.frameLimit > s.frame ? s.frameLimit - s.frame : 0;
}

} // namespace

Transmissions::Transmissions(Network* network) : data_(new Data(network)) {}

Transmissions::Entry& Transmissions::add(uint32_t peer) {
    // A new entry goes to this one peer, with exclude false and a fresh message the caller fills.
    return data_->entries.emplace_back(Entry{newMessage(data_->network), false, {peer}});
}

NetSession::Data::Data(Network* owner, Networked* peerHandler, std::string address, std::string user,
                       uint16_t listenPort)
    : handler(peerHandler), network(owner), hostAddress(std::move(address)), userName(std::move(user)),
      port(listenPort) {}

NetSession::Data::~Data() {
    // Held warning counts are printed before the record goes. The record then removes itself from
    // the network's table, so the Network must outlive every session record.
    warnings.flushAll();
    network->removeSession(this);
}

NetSession NetSession::host(Network* network, Networked* handler, const std::string& userName, uint16_t port) {
    NetSession session(new Data(network, handler, "", userName, port));
    std::cout << "This should be 1: " << session.data_->refCount() << std::endl;
    network->addSession(session);
    // The network module's table takes no reference.
    std::cout << "This should be 1: " << session.data_->refCount() << std::endl;
    // This queues an 'N' on the reliable queue, so the session's first message announces the
    // user's name.
    session.setName(userName);
    return session;
}

NetSession NetSession::join(Network* network, Networked* handler, const std::string& userName,
                            const std::string& hostAddress, uint16_t port) {
    NetSession session(new Data(network, handler, hostAddress, userName, port));
    network->addSession(session);
    // A client likewise announces its name before anything else it sends.
    session.setName(userName);
    return session;
}

void NetSession::start(bool hosting, uint32_t peerId, uint32_t frame) const {
    // A peer id of 0 is what connected() reads as not started, so it cannot be set here.
    if (peerId == 0)
        BRISK_FATAL("Peer ID 0 is invalid!");
    Data& s = *data_;
    s.hosting = hosting;
    s.peerId = peerId;
    // All three counters are set equal. No sync is owed yet, and a step of 1 lets the frame move
    // one per send until syncs arrive.
    s.frame = s.lastSync = s.frameLimit = frame;
    s.frameStep = 1;
}

std::string NetSession::protocol() const {
    return data_->handler->protocol();
}

bool NetSession::connected() const {
    // The session needs a record, a started peer id and a back-end peer. A session whose open
    // failed sits in the table with a null peer and so never counts as connected.
    return data_ && data_->peerId != 0 && data_->network->peerOf(data_.get()) != nullptr;
}

void NetSession::setName(const std::string& name) const {
    data_->userName = name;
    SerialBuffer message = newMessage(data_->network);
    // A client sends only the code and the name. The host's relay adds the sender's id, which
    // receive reads before the name.
    message.write() << 'N' << name;
    data_->reliableQueue.push_back(message);
}

void NetSession::chat(const std::string& text) const {
    SerialBuffer message = newMessage(data_->network);
    // Built the same way as setName; relay inserts the sender id here too.
    message.write() << 'C' << text;
    data_->reliableQueue.push_back(message);
}

std::string NetSession::getJoined() const {
    Data& s = *data_;
    if (s.joinedIds.empty())
        BRISK_FATAL("getJoined: No users have joined...");
    // The name is looked up when read, not when queued. A user who has left since yields "", and
    // one renamed since yields the new name.
    const uint32_t id = s.joinedIds.front();
    s.joinedIds.pop_front();
    const auto user = s.users.find(id);
    return user != s.users.end() ? user->second : "";
}

std::string NetSession::getLeft() const {
    Data& s = *data_;
    if (s.leftNames.empty())
        BRISK_FATAL("getJoined: No users have left...");
    std::string name = std::move(s.leftNames.front());
    s.leftNames.pop_front();
    return name;
}

std::string NetSession::getRenamed(std::string& oldName) const {
    Data& s = *data_;
    if (s.renamedIds.empty())
        BRISK_FATAL("getRenamed: No users are renamed...");
    // renamedIds and oldNames are pushed together in receive, so popping both keeps them paired.
    const auto user = s.users.find(s.renamedIds.front());
    s.renamedIds.pop_front();
    oldName = std::move(s.oldNames.front());
    s.oldNames.pop_front();
    return user != s.users.end() ? user->second : "";
}

std::string NetSession::getRenamed() const {
    std::string oldName;
    return getRenamed(oldName);
}

std::string NetSession::getChat(std::string& senderName) const {
    Data& s = *data_;
    if (s.chatTexts.empty())
        BRISK_FATAL("No chat messages available!");
    // chatSenders and chatTexts are pushed in pairs. The sender's name is the current one, or ""
    // if that user has left.
    const auto user = s.users.find(s.chatSenders.front());
    senderName = user != s.users.end() ? user->second : "";
    s.chatSenders.pop_front();
    std::string text = std::move(s.chatTexts.front());
    s.chatTexts.pop_front();
    return text;
}

std::string NetSession::getChat() const {
    std::string senderName;
    return getChat(senderName);
}

void NetSession::advanceFrame() const {
    Data& s = *data_;
    // The frame moves by the step sync set, the limit grows by one, and the step returns to 1
    // while the frame is within the limit. From frame 13 and limit 13, for example, the frame goes
    // to 14 and the limit to 14.
    s.frame += s.frameStep;
    s.frameLimit += 1;
    s.frameStep = s.frameLimit >= s.frame ? 1 : 0;
}

void NetSession::update() const {
    Data& s = *data_;
    s.warnings.flush();
    // Taken out first: replaying a message never files it again, since its
    // frame has come.
    std::vector<Held> due;
    // upper_bound takes messages due exactly at this frame as well as earlier ones.
    const auto end = s.delayed.upper_bound(s.frame);
    for (auto held = s.delayed.begin(); held != end; ++held)
        due.push_back(std::move(held->second));
    s.delayed.erase(s.delayed.begin(), end);
    for (const Held& held : due)
        receive(held.message, held.sender);

    if (s.hosting) {
        // Each update, the host stamps a sync with its frame on the fast queue. Clients pace their
        // frames to it in receiveSync.
        SerialBuffer sync = newMessage(s.network);
        sync.write() << 'S' << s.frame;
        s.fastQueue.push_back(sync);
    }
}

void NetSession::takeReliable(Messages& out) const {
    // Messages are moved out and the queue is left empty, so each one is sent once.
    for (SerialBuffer& message : data_->reliableQueue)
        out.push_back(std::move(message));
    data_->reliableQueue.clear();
}

void NetSession::takeFast(Messages& out) const {
    for (SerialBuffer& message : data_->fastQueue)
        out.push_back(std::move(message));
    data_->fastQueue.clear();
}

void NetSession::receive(const SerialBuffer& message, uint32_t sender) const {
    Data& s = *data_;
    // From its start, so that a delayed message is read again in full.
    PeerReader in(message);
    char code = 0;
    in >> code;
    if (!in.good()) {
        warn(s, sender, "Dropped a message from user " + std::to_string(sender) + ": " + in.failure());
        return;
    }

    switch (code) {
    // On a client, the sender id comes from the host's relay, not from the transport. The text is
    // cut again in case a host sends more than the limit.
    case 'C': {
        uint32_t chatSender = 0;
        std::string text;
        in >> chatSender >> text;
        if (!in.good())
            return dropped(s, code, sender, in.failure());
        s.chatSenders.push_back(chatSender);
        s.chatTexts.push_back(typed(std::move(text), NetSession::kChatLength));
        break;
    }
    case 'L': {
        uint32_t id = 0;
        in >> id;
        if (!in.good())
            return dropped(s, code, sender, in.failure());
        const auto user = s.users.find(id);
        // Leaving for an unknown id does nothing. For a known user, the name is queued for getLeft
        // and the user is forgotten.
        if (user != s.users.end()) {
            s.leftNames.push_back(user->second);
            s.users.erase(user);
        }
        break;
    }
    case 'N': {
        uint32_t id = 0;
        std::string name;
        in >> id >> name;
        if (!in.good())
            return dropped(s, code, sender, in.failure());
        name = typed(std::move(name), NetSession::kNameLength);
        const auto user = s.users.find(id);
        // The first name for an id counts as a join, and any later one as a rename with the old
        // name kept.
        if (user == s.users.end()) {
            s.joinedIds.push_back(id);
            s.users.emplace(id, std::move(name));
        } else {
            s.renamedIds.push_back(id);
            s.oldNames.push_back(std::exchange(user->second, std::move(name)));
        }
        break;
    }
    case 'S':
        receiveSync(s, in, sender);
        break;
    case 'R':
        receiveCreation(s, message, in, sender);
        break;
    case 'G':
    case 'U':
        receiveUpdate(s, message, in, code, sender);
        break;
    case 'D':
        receiveDestruction(s, message, in, sender);
        break;
    case 'T':
    case 'F': {
        std::string failure;
        // The handler reads its payload from just after the code.
        if (!readSoftly([&] { s.handler->netReceive(message.readFrom(in.position())); }, failure))
            dropped(s, code, sender, failure);
        break;
    }
    default:
        warn(s, sender, "Bad transmission code, ignoring transmission.");
        break;
    }
}

namespace {

// The answer that delivers nothing.
NetSession::Relay refused(Data& s, NetSession::Relay relay, char code, const std::string& reason,
                          const char* file = __builtin_FILE(), int line = __builtin_LINE()) {
    dropped(s, code, relay.sender, reason, file, line);
    // The rest of the relay is kept, but its transmissions are replaced by an empty set.
    relay.transmissions = Transmissions(s.network);
    return relay;
}

NetSession::Relay relayCreation(Data& s, NetSession::Relay relay, PeerReader& in) {
    char kind = 0;
    uint32_t id = 0, f = 0;
    std::string typeName;
    in >> kind >> id >> f >> typeName;
    if (!in.good())
        return refused(s, relay, 'R', in.failure());
    if (kind != 'U' && kind != 'G')
        return refused(s, relay, 'R', "Bad owner-type from client.");
    // Only frames too far ahead are refused; a creation stamped in the past is accepted.
    if (farAhead(f, s.frame))
        return refused(s, relay, 'R',
                       "its frame " + std::to_string(f) + " is too far ahead of " + std::to_string(s.frame));

    const uint32_t sender = relay.sender;
    SerialBuffer payload = newMessage(s.network);
    // The payload is the object's state, the bytes after the type name.
    appendRest(payload, relay.message, in.position());

    Reflected* object = nullptr;
    // The host's createUser and createGlobal filed the object already: a user object under its
    // local id, a global one under the id the host assigned.
    if (sender == kHost) {
        // The host's own creation: the object is filed already.
        const auto found = s.objects.find(id);
        if (found == s.objects.end())
            return refused(s, relay, 'R', "Creation of an unknown object " + std::to_string(id) + ".");
        object = found->second;
    } else {
        // A client sends id 0 for a global creation because the host assigns the id. A user id
        // must be 1 to 4095 and new for that sender.
        if (kind == 'G' && id != 0)
            return refused(s, relay, 'R', "ID in CREATE GLOBAL should be 0!");
        if (kind == 'U') {
            // Local ids are fresh, 1 to 4095: every one is aliased once.
            const auto aliases = s.peerIds.find(sender);
            const bool aliased = aliases != s.peerIds.end() && aliases->second.count(id);
            if (id == 0 || id > kLastLocalId || aliased)
                return refused(s, relay, 'R', "Client not following object enumeration rules!");
        }
        const TypeID type = TypeID::fromName(typeName);
        if (type.isNull())
            return refused(s, relay, 'R', "Unknown type in creation: " + PeerWarnings::quote(typeName));
        std::string failure;
        // The host builds its own copy of the object from the payload, read from its first byte.
        if (!readSoftly([&] { object = s.handler->netCreate(type, payload.read(), sender); }, failure))
            return refused(s, relay, 'R', failure);
        if (!object)
            return refused(s, relay, 'R', "Networked's netCreate returned NULL or was not implemented!");
        if (kind == 'G') {
            id = s.nextGlobalId++;
            s.objects.emplace(id, object);
            s.globalIds.insert(id);
        }
    }

    // A user object gets a global alias in the sender's map, which relayUpdate and dropPeer use.
    // Its creator already has the object, so it is not echoed. A global creation is echoed so the
    // creator can pair it in receiveCreation.
    if (kind == 'U') {
        const uint32_t global = s.nextGlobalId++;
        s.peerIds[sender][id] = global;
        s.objects.emplace(global, object);
        id = global;
        relay.echo = false;
    } else {
        relay.echo = true;
    }
    // The creation is recorded so welcome can replay it to a peer that joins later.
    s.registrations.emplace(id, NetSession::CreationRecord{kind == 'G', sender, f, typeName, payload});

    SerialBuffer message = newMessage(s.network);
    // The fields are written in the order receiveCreation reads them: kind, creator, id, frame,
    // then type name and payload.
    message.write() << 'R' << kind << sender << id << f << typeName;
    appendRest(message, payload, 0);
    relay.message = message;
    // The host has filed the object already, so the creation is not delivered back to it.
    relay.skipHost = true;
    return relay;
}

NetSession::Relay relayUpdate(Data& s, NetSession::Relay relay, PeerReader& in) {
    uint32_t local = 0, f = 0;
    in >> local >> f;
    if (!in.good())
        return refused(s, relay, 'U', in.failure());
    const uint64_t due = static_cast<uint64_t>(f) + 1;
    if (farAhead(due, s.frame))
        return refused(s, relay, 'U',
                       "its frame " + std::to_string(f) + " is too far ahead of " + std::to_string(s.frame));
    // Updates more than kFrameReach frames late are refused, just as receiveUpdate refuses them.
    if (s.frame > due && s.frame - due > kFrameReach)
        return refused(s, relay, 'U', "Unreasonable netUpdate delta...");

    // An update may overtake its object's creation on the stream: without
    // an alias it has no object yet, and goes nowhere.
    const auto aliases = s.peerIds.find(relay.sender);
    if (aliases == s.peerIds.end() || !aliases->second.count(local)) {
        relay.transmissions = Transmissions(s.network);
        return relay;
    }

    SerialBuffer message = newMessage(s.network);
    // The sender's local id is swapped for its global alias, the id every other peer files the
    // object under. Not echoing it spares the sender its own update.
    message.write() << 'U' << aliases->second.at(local) << f;
    appendRest(message, relay.message, in.position());
    relay.message = message;
    relay.echo = false;
    relay.fast = true;
    return relay;
}

NetSession::Relay relayTransmission(Data& s, NetSession::Relay relay, PeerReader& in, char code) {
    Transmissions routed(s.network);
    std::string failure;
    // The handler fills routed with the messages and the peers to send them to. Each is then
    // prefixed with the original code so receivers pass it back to netReceive.
    if (!readSoftly([&] { s.handler->netRelay(relay.message.readFrom(in.position()), relay.sender, routed); }, failure))
        return refused(s, relay, code, failure);

    Transmissions out(s.network);
    for (const Transmissions::Entry& entry : routed.entries()) {
        SerialBuffer message = newMessage(s.network);
        message.write() << code;
        appendRest(message, entry.message, 0);
        // exclude and the peer list are kept as the handler set them.
        out.data()->entries.push_back(Transmissions::Entry{message, entry.exclude, entry.peers});
    }
    relay.transmissions = out;
    relay.fast = code == 'F';
    return relay;
}

} // namespace

NetSession::Relay NetSession::relay(Relay relay) const {
    Data& s = *data_;
    PeerReader in(relay.message);
    char code = 0;
    in >> code;
    if (!in.good()) {
        warn(s, relay.sender, "Dropped a message from user " + std::to_string(relay.sender) + ": " + in.failure());
        relay.transmissions = Transmissions(s.network);
        return relay;
    }

    switch (code) {
    case 'N':
    case 'C': {
        std::string text;
        in >> text;
        if (!in.good())
            return refused(s, relay, code, in.failure());
        SerialBuffer message = newMessage(s.network);
        // The sender id goes between the code and the text, which is the order receive reads for
        // 'C' and 'N'. Overlong text is cut here, so clients get at most the limit.
        message.write() << code << relay.sender
                        << typed(std::move(text), code == 'N' ? NetSession::kNameLength : NetSession::kChatLength);
        relay.message = message;
        // A new name comes back to its sender too; chat does not.
        relay.echo = code == 'N';
        return relay;
    }
    case 'S':
        // Syncs are accepted only from the host and go on the fast queue.
        if (relay.sender != kHost)
            return refused(s, relay, code, "Only host can send sync messages!");
        relay.fast = true;
        return relay;
    case 'R':
        return relayCreation(s, relay, in);
    case 'U':
        return relayUpdate(s, relay, in);
    case 'G':
        // Global state may come only from this host's own session. The sender already has the
        // state, so it is not echoed.
        if (relay.sender != s.peerId)
            return refused(s, relay, code, "Global state does not originate at host!");
        relay.echo = false;
        relay.fast = true;
        return relay;
    case 'D':
        // Otherwise any client could destroy any object on every peer.
        if (relay.sender != kHost)
            return refused(s, relay, code, "Only host can send DESTROY signals!");
        return relay;
    case 'T':
    case 'F':
        return relayTransmission(s, relay, in, code);
    default: {
        // Back to its sender alone.
        Transmissions back(s.network);
        // The unknown message goes back to its sender unchanged, with a warning.
        back.add(relay.sender).message.append(relay.message.data(), relay.message.size());
        relay.transmissions = back;
        warn(s, relay.sender, "Unknown code in host relay: " + sent(code, relay.sender));
        return relay;
    }
    }
}

Serializer NetSession::createUser(Reflected* object) const {
    Data& s = *data_;
    const uint32_t id = s.nextUserId++;
    // Local ids run from nextUserId up to 4095; one more ends the program.
    if (id > kLastLocalId)
        BRISK_FATAL("Too many owned objects!");
    s.userIds.insert(id);
    s.objects.emplace(id, object);

    SerialBuffer message = newMessage(s.network);
    Serializer out = message.write();
    // The header is 'R', 'U', id, frame and type name, matching what relayCreation reads from a
    // client.
    out << 'R' << 'U' << id << s.frame << object->type().name();
    s.reliableQueue.push_back(message);
    // The returned Serializer writes to the output the header went to, in SerialNormal mode. The
    // caller's object state follows the header and becomes the payload relayCreation takes.
    return Serializer(out.context(), &out.output(), SerialNormal);
}

Serializer NetSession::createGlobal(Reflected* object) const {
    Data& s = *data_;
    uint32_t id = 0;
    // The host files a global object at once under a new id. A client sends id 0 and waits for the
    // echo that pairs the object with the host's id.
    if (s.hosting) {
        id = s.nextGlobalId++;
        s.globalIds.insert(id);
        s.objects.emplace(id, object);
    } else {
        s.pendingGlobals.push_back(object);
    }

    SerialBuffer message = newMessage(s.network);
    Serializer out = message.write();
    out << 'R' << 'G' << id << s.frame << object->type().name();
    s.reliableQueue.push_back(message);
    return Serializer(out.context(), &out.output(), SerialNormal);
}

Serializer NetSession::transmit(bool fast) const {
    Data& s = *data_;
    SerialBuffer message = newMessage(s.network);
    Serializer out = message.write();
    // The caller writes the body after this code. 'F' goes on the fast queue and 'T' on the
    // reliable one.
    out << (fast ? 'F' : 'T');
    (fast ? s.fastQueue : s.reliableQueue).push_back(message);
    return out;
}

namespace {

void sendStates(Data& s, const std::set<uint32_t>& ids, char code) {
    for (const uint32_t id : ids) {
        const auto object = s.objects.find(id);
        // Ids whose objects are gone are skipped.
        if (object == s.objects.end())
            continue;
        SerialBuffer message = newMessage(s.network);
        Serializer out = message.write();
        // Each state is stamped with the current frame, which receiveUpdate uses to order updates
        // and measure delays.
        out << code << id << s.frame;
        out.writeValue(*object->second);
        s.fastQueue.push_back(message);
    }
}

} // namespace

void NetSession::sendUserUpdates() const {
    sendStates(*data_, data_->userIds, 'U');
}

void NetSession::sendGlobalUpdates() const {
    sendStates(*data_, data_->globalIds, 'G');
}

void NetSession::welcome(Messages& out, uint32_t peer) const {
    Data& s = *data_;
    // The new peer gets an empty alias map, ready for relayCreation and dropPeer.
    s.peerIds.emplace(peer, std::map<uint32_t, uint32_t>());

    for (const auto& [id, name] : s.users) {
        SerialBuffer message = newMessage(s.network);
        message.write() << 'N' << id << name;
        out.push_back(message);
    }

    // Only ids from kFirstGlobalId up are replayed. A host user object still goes out under the
    // global alias relayCreation filed it under.
    for (auto object = s.objects.lower_bound(kFirstGlobalId); object != s.objects.end(); ++object) {
        const uint32_t id = object->first;
        // The host's own creation not relayed yet: the relay still brings it
        // to every live peer, this one included.
        const auto record = s.registrations.find(id);
        if (record == s.registrations.end())
            continue;
        const CreationRecord& r = record->second;
        SerialBuffer message = newMessage(s.network);
        // The replayed creation has the same layout as the one relayCreation builds, so the
        // joining client reads both alike.
        message.write() << 'R' << (r.global ? 'G' : 'U') << r.creator << id << r.frame << r.typeName;
        appendRest(message, r.payload, 0);
        out.push_back(message);
    }

    Messages payloads;
    s.handler->netJoin(peer, payloads);
    for (const SerialBuffer& payload : payloads) {
        SerialBuffer message = newMessage(s.network);
        Serializer writer = message.write();
        writer << 'T';
        // Fatal for a payload that is not SerialSync.
        payload.read().dump(writer);
        out.push_back(message);
    }
}

void NetSession::dropPeer(Messages& out, uint32_t peer) const {
    Data& s = *data_;
    SerialBuffer left = newMessage(s.network);
    // The leave notice goes first, then a destroy for each alias of the peer's objects that is
    // still filed.
    left.write() << 'L' << peer;
    out.push_back(left);

    const auto aliases = s.peerIds.find(peer);
    if (aliases != s.peerIds.end()) {
        for (const auto& [local, global] : aliases->second) {
            if (!s.objects.count(global))
                continue;
            SerialBuffer destroy = newMessage(s.network);
            destroy.write() << 'D' << global << s.frame;
            out.push_back(destroy);
        }
        // The peer's alias map is removed, so later updates from that id find no alias and go
        // nowhere.
        s.peerIds.erase(aliases);
    }
    s.handler->netLeave(peer);
}

} // namespace brisk
