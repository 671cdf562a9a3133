// Input from peers is untrusted: a message that is malformed, out of range or
// not its sender's to send is dropped with a warning that names the sender;
// it has no effect and the session goes on. Each case runs on the in-process
// hub twice, with and without the bad message, and the two runs must end
// alike.

#include "net/net_fixtures.h"
#include "support/fatal.h"

#include "brisk/net/peer_reader.h"
#include "brisk/net/peer_warnings.h"
#include "brisk/reflect/register.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <sstream>
#include <thread>

namespace net_test {
namespace {

using namespace std::string_literals;

const std::string kThing = "test::NetThing";

// A class no stream may make.
struct Refused : brisk::Reflected {
    static brisk::TypeID typeID;
    brisk::TypeID type() const override { return typeID; }
};
brisk::TypeID Refused::typeID;

const bool refusedRegistered = [] {
    brisk::registered::Class<Refused> refused("test::NetRefused", "Never read from a stream.", 1,
                                              &brisk::registered::Class<Refused>::cannotCreate);
    brisk::registered::enter(refused);
    return true;
}();

// The message with the name hash of one type replaced by another hash.
SerialBuffer retyped(const SerialBuffer& message, brisk::TypeID type, uint64_t hash) {
    std::vector<uint8_t> bytes(message.data(), message.data() + message.size());
    uint8_t from[8], to[8];
    for (int i = 0; i < 8; ++i) {
        from[i] = static_cast<uint8_t>(type.hash() >> (8 * i));
        to[i] = static_cast<uint8_t>(hash >> (8 * i));
    }
    const auto at = std::search(bytes.begin(), bytes.end(), from, from + 8);
    EXPECT_NE(at, bytes.end());
    if (at != bytes.end())
        std::copy(to, to + 8, at);
    SerialBuffer out(nullptr, brisk::SerialSync);
    out.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return out;
}

// Every field of every session and every call of every handler, with objects
// by label: two runs that end alike give the same text.
std::string snapshot(const HubWorld& world) {
    std::ostringstream out;
    auto label = [](const brisk::Reflected* object) { return static_cast<const NetThing*>(object)->label; };
    for (const auto& node : world.nodes()) {
        const NetSession::Data& s = *node->session.data();
        out << "peer " << s.peerId << " frame " << s.frame << " sync " << s.lastSync << " limit " << s.frameLimit
            << " step " << s.frameStep << " queued " << s.reliableQueue.size() << "/" << s.fastQueue.size() << "\n";
        for (const auto& [id, name] : s.users)
            out << " user " << id << " " << name << "\n";
        out << " joined " << s.joinedIds.size() << " renamed " << s.renamedIds.size() << " left " << s.leftNames.size()
            << " chat " << s.chatTexts.size() << "\n";
        for (const auto& [frame, held] : s.delayed)
            out << " delayed " << frame << " from " << held.sender << " size " << held.message.size() << "\n";
        for (const auto& [id, object] : s.objects) {
            const auto* thing = static_cast<const NetThing*>(object);
            out << " object " << id << " " << thing->label << " " << thing->x << " " << thing->marks.size() << "\n";
        }
        // By label: the objects' addresses differ from run to run.
        std::vector<std::string> last;
        for (const auto& [object, frame] : s.lastUpdates)
            last.push_back(" last " + label(object) + " " + std::to_string(frame) + "\n");
        std::sort(last.begin(), last.end());
        for (const std::string& line : last)
            out << line;
        for (const brisk::Reflected* object : s.pendingGlobals)
            out << " pending " << label(object) << "\n";
        for (const auto& [id, record] : s.registrations)
            out << " registered " << id << " by " << record.creator << " at " << record.frame << "\n";
        for (const auto& [peer, aliases] : s.peerIds) {
            for (const auto& [local, global] : aliases)
                out << " alias " << peer << ":" << local << " " << global << "\n";
        }
        out << " next " << s.nextUserId << " " << s.nextGlobalId << " globals " << s.globalIds.size() << "\n";
        for (const std::string& call : node->handler.calls)
            out << " call " << call << "\n";
    }
    return out.str();
}

// A host with two clients; bob (2) owns a user object (4096) and a global
// object (4097), and the host a global object (4098).
struct Session3 : HubWorld {
    explicit Session3(uint32_t hostStart = 0) {
        hub.setHostStartFrame(hostStart);
        host("ann");
        join("bob");
        join("cy");
        frame();
        bobsThing = bob().handler.createUser(bob().session, "bob's");
        bob().handler.createGlobal(bob().session, "bob's global");
        quietFrames(1);
        ann().handler.createGlobal(ann().session, "ann's global");
        quietFrames(3);
    }
    Node& ann() { return *nodes()[0]; }
    Node& bob() { return *nodes()[1]; }
    Node& cy() { return *nodes()[2]; }

    NetThing* bobsThing;
};

struct BadInput {
    std::string name;
    // From bob (2) to the host's relay, or from the host (1) to cy (3).
    uint32_t from;
    SerialBuffer message;
    std::string warning;
    bool fast = false;
    // A state for 4096 stamped with cy's frame, newer than any it applied,
    // in place of the message.
    SerialBuffer (*state)(uint32_t frame) = nullptr;
    // The host's first frame, later for stamps that are too old.
    uint32_t hostStart = 0;
};

SerialBuffer withPayload(SerialBuffer message, const std::string& label) {
    SerialBuffer payload(nullptr, brisk::SerialNormal);
    payload.write() << label;
    message.append(payload.data(), payload.size());
    return message;
}

SerialBuffer truncated(const SerialBuffer& message, uint32_t drop) {
    SerialBuffer cut(nullptr, brisk::SerialSync);
    cut.append(message.data(), message.size() - drop);
    return cut;
}

NetThing stateWithLeaf() {
    NetThing value;
    value.x = 9;
    value.leaf = new testing_support::NetLeaf;
    return value;
}

SerialBuffer leafState(uint32_t frame) {
    return update('U', 4096, frame, stateWithLeaf());
}

std::vector<BadInput> badInputs() {
    const SerialBuffer none(nullptr, brisk::SerialSync);
    return {
        // What only the host may send, from a client.
        {"sync", 2, message('S', 1000u), "Dropped 'S' from user 2: Only host can send sync messages!", true},
        {"global state", 2, update('G', 4097, 3, NetThing()),
         "Dropped 'G' from user 2: Global state does not originate at host!", true},
        {"destruction", 2, message('D', 4098u, 3u), "Dropped 'D' from user 2: Only host can send DESTROY signals!"},
        // Creations the relay cannot accept.
        {"bad kind", 2, withPayload(message('R', 'X', 5u, 3u, kThing), "x"),
         "Dropped 'R' from user 2: Bad owner-type from client."},
        {"local id 4096", 2, withPayload(message('R', 'U', 4096u, 3u, kThing), "x"),
         "Dropped 'R' from user 2: Client not following object enumeration rules!"},
        {"local id 0", 2, withPayload(message('R', 'U', 0u, 3u, kThing), "x"),
         "Dropped 'R' from user 2: Client not following object enumeration rules!"},
        {"local id again", 2, withPayload(message('R', 'U', 1u, 3u, kThing), "x"),
         "Dropped 'R' from user 2: Client not following object enumeration rules!"},
        {"global id", 2, withPayload(message('R', 'G', 5u, 3u, kThing), "x"),
         "Dropped 'R' from user 2: ID in CREATE GLOBAL should be 0!"},
        {"unknown type", 2, withPayload(message('R', 'G', 0u, 3u, "test::Nothing"s), "x"),
         "Dropped 'R' from user 2: Unknown type in creation: test::Nothing"},
        {"null creation", 2, withPayload(message('R', 'G', 0u, 3u, "test::NetLeaf"s), "x"),
         "Dropped 'R' from user 2: Networked's netCreate returned NULL or was not implemented!"},
        {"creation without payload", 2, message('R', 'U', 2u, 3u, kThing),
         "Dropped 'R' from user 2: SerialBuffer exhausted."},
        {"creation cut short", 2, truncated(message('R', 'U', 2u, 3u, kThing), 2),
         "Dropped 'R' from user 2: SerialBuffer exhausted."},
        {"creation far ahead", 2, withPayload(message('R', 'U', 2u, 20000u, kThing), "x"),
         "Dropped 'R' from user 2: its frame 20000 is too far ahead of "},
        {"update too late", 2, update('U', 1, 5000, NetThing()),
         "Dropped 'U' from user 2: Unreasonable netUpdate delta...", true, nullptr, 20000},
        {"update far ahead", 2, update('U', 1, 20000, NetThing()),
         "Dropped 'U' from user 2: its frame 20000 is too far ahead of ", true},
        {"update cut short", 2, message('U', 1u), "Dropped 'U' from user 2: SerialBuffer exhausted.", true},
        {"name cut short", 2, truncated(message('N', "eve"s), 4), "Dropped 'N' from user 2: SerialBuffer exhausted."},
        {"chat cut short", 2, truncated(message('C', "hi"s), 1), "Dropped 'C' from user 2: SerialBuffer exhausted."},
        {"unreadable transmission", 2, message('T', 3u), "Dropped 'T' from user 2: SerialBuffer exhausted."},
        {"empty", 2, SerialBuffer(nullptr, brisk::SerialSync),
         "Dropped a message from user 2: SerialBuffer exhausted."},
        // What reaches a client from the host.
        {"echo of a user creation", 1, withPayload(message('R', 'U', 3u, 4099u, 3u, kThing), "x"),
         "Dropped 'R' from user 1: Only GLOBAL CREATEs should be echoed by host!"},
        {"echo with nothing pending", 1, withPayload(message('R', 'G', 3u, 4099u, 3u, kThing), "x"),
         "Dropped 'R' from user 1: An echoed global creation with none pending."},
        {"creation of a known id", 1, withPayload(message('R', 'G', 2u, 4096u, 3u, kThing), "x"),
         "Dropped 'R' from user 1: Object 4096 exists already."},
        {"creation of a bad kind", 1, withPayload(message('R', 'Q', 2u, 4099u, 3u, kThing), "x"),
         "Dropped 'R' from user 1: Bad owner-type."},
        {"creation of an unknown type", 1, withPayload(message('R', 'G', 2u, 4099u, 3u, "test::Nothing"s), "x"),
         "Dropped 'R' from user 1: Unknown type in creation: test::Nothing"},
        {"creation made null", 1, withPayload(message('R', 'G', 2u, 4099u, 3u, "test::NetLeaf"s), "x"),
         "Dropped 'R' from user 1: Networked's netCreate returned NULL or was not implemented!"},
        {"creation payload missing", 1, message('R', 'G', 2u, 4099u, 3u, kThing),
         "Dropped 'R' from user 1: SerialBuffer exhausted."},
        {"creation for a far frame", 1, withPayload(message('R', 'G', 2u, 4099u, 20000u, kThing), "x"),
         "Dropped 'R' from user 1: its frame 20000 is too far ahead of "},
        {"update for a far frame", 1, update('U', 4096, 20000, NetThing()),
         "Dropped 'U' from user 1: its frame 20001 is too far ahead of "},
        {"update at the end of the frames", 1, update('U', 4096, 0xFFFFFFFF, NetThing()),
         "Dropped 'U' from user 1: its frame 4294967296 is too far ahead of "},
        {"destruction for a far frame", 1, message('D', 4096u, 20000u),
         "Dropped 'D' from user 1: its frame 20000 is too far ahead of "},
        {"sync for a far frame", 1, message('S', 20000u),
         "Dropped 'S' from user 1: its frame 20000 is too far ahead of "},
        {"state cut short", 1, none, "Dropped 'U' from user 1: SerialBuffer exhausted.", true,
         [](uint32_t f) { return truncated(leafState(f), 3); }},
        {"state of no type", 1, none, "Dropped 'U' from user 1: Null TypeID in serial file!", true,
         [](uint32_t f) { return message('U', 4096u, f, static_cast<uint16_t>(0)); }},
        {"state naming an unknown type", 1, none, "Dropped 'U' from user 1: Could not find type specified in file!",
         true,
         [](uint32_t f) { return retyped(leafState(f), testing_support::NetLeaf::typeID, 0x0123456789abcdefull); }},
        {"state naming a type never read", 1, none, "Dropped 'U' from user 1: This type cannot be deserialized.", true,
         [](uint32_t f) { return retyped(leafState(f), testing_support::NetLeaf::typeID, Refused::typeID.hash()); }},
        {"chat cut short", 1, truncated(message('C', 2u, "hi"s), 1),
         "Dropped 'C' from user 1: SerialBuffer exhausted."},
        {"user cut short", 1, message('N', 2u), "Dropped 'N' from user 1: SerialBuffer exhausted."},
        {"departure cut short", 1, message('L'), "Dropped 'L' from user 1: SerialBuffer exhausted."},
        {"unreadable transmission", 1, message('T'), "Dropped 'T' from user 1: SerialBuffer exhausted."},
        {"empty", 1, SerialBuffer(nullptr, brisk::SerialSync),
         "Dropped a message from user 1: SerialBuffer exhausted."},
    };
}

TEST(PeerInput, ABadMessageIsDroppedWithAWarningAndHasNoEffect) {
    for (const BadInput& bad : badInputs()) {
        SCOPED_TRACE(bad.name);
        Session3 hit(bad.hostStart);
        Session3 clean(bad.hostStart);

        const uint32_t to = bad.from == 1 ? 3 : 1;
        const SerialBuffer sent = bad.state ? bad.state(hit.cy().session.frame()) : bad.message;
        hit.hub.inject(HubWorld::kPort, bad.from, to, sent, bad.fast);
        const std::string out = hit.quietFrames(3);
        const std::string cleanOut = clean.quietFrames(3);
        EXPECT_NE(out.find("***WARNING***\nsrc/brisk/net/session.cpp: Line "), std::string::npos) << out;
        EXPECT_NE(out.find(bad.warning), std::string::npos) << out;
        EXPECT_EQ(cleanOut.find("WARNING"), std::string::npos) << cleanOut;
        EXPECT_EQ(snapshot(hit), snapshot(clean));

        // The session goes on.
        hit.bobsThing->x = 12;
        hit.bob().session.chat("still here");
        hit.quietFrames(3);
        EXPECT_EQ(hit.cy().handler.find("bob's")->x, 12.0f);
        EXPECT_EQ(hit.cy().session.getChat(), "still here");
    }
}

// However far the session has run, a creation keeps its old frame: the
// welcome replays creations as they were stamped.
TEST(PeerInput, ACreationStampedLongAgoIsStillMade) {
    Session3 world(20000);
    world.hub.inject(HubWorld::kPort, 1, 3, withPayload(message('R', 'G', 2u, 4099u, 0u, kThing), "old"));
    world.quietFrames(1);
    EXPECT_EQ(world.cy().session.data()->objects.at(4099), world.cy().handler.find("old"));

    world.join("dee");
    world.quietFrames(2);
    const HubWorld::Node& dee = *world.nodes()[3];
    EXPECT_GT(dee.session.frame(), 20000u);
    EXPECT_EQ(dee.session.data()->objects.size(), 3u);
    EXPECT_NE(dee.handler.find("bob's"), nullptr);
}

// The relay answers a dropped message with nothing to deliver.
TEST(PeerInput, TheRelayDeliversNothingOfADroppedMessage) {
    Alone host(true, 1, 5);
    testing::internal::CaptureStdout();
    const NetSession::Relay out = host.relay(message('D', 4096u, 5u), 3);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(out.transmissions);
    EXPECT_TRUE(out.transmissions.entries().empty());
}

// An update may overtake its object's creation: without an alias it goes
// nowhere, silently, and makes no alias.
TEST(PeerInput, AnUpdateWithoutAnAliasGoesNowhere) {
    Alone host(true, 1, 5);
    NetSession::Messages welcome;
    host.session.welcome(welcome, 2);
    for (const uint32_t sender : {2u, 3u}) {
        testing::internal::CaptureStdout();
        const NetSession::Relay out = host.relay(update('U', 1, 5, NetThing()), sender);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_TRUE(out.transmissions);
        EXPECT_TRUE(out.transmissions.entries().empty());
    }
    EXPECT_EQ(host.session.data()->peerIds.size(), 1u);
    EXPECT_TRUE(host.session.data()->peerIds.at(2).empty());
}

// Frames are compared in 64 bits: an update more than 10000 frames late is
// dropped at the client and at the relay; a creation stamped long ago, as
// the welcome replays it, is still made.
TEST(PeerInput, LateUpdatesAreDroppedAndOldCreationsKept) {
    Alone client(false, 2, 20000);
    testing::internal::CaptureStdout();
    client.session.receive(withPayload(message('R', 'U', 3u, 4096u, 0u, kThing), "old"));
    client.session.receive(update('U', 4096, 9998, NetThing()));
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(client.handler.calls, (std::vector<std::string>{"create old by 3"}));
    EXPECT_NE(out.find("Dropped 'U' from user 1: Unreasonable netUpdate delta..."), std::string::npos) << out;
    EXPECT_TRUE(client.session.data()->lastUpdates.empty());

    Alone host(true, 1, 20000);
    NetSession::Messages welcome;
    host.session.welcome(welcome, 2);
    testing::internal::CaptureStdout();
    host.relay(withPayload(message('R', 'U', 1u, 0u, kThing), "x"), 2);
    const NetSession::Relay late = host.relay(update('U', 1, 9998, NetThing()), 2);
    const std::string relayed = testing::internal::GetCapturedStdout();
    EXPECT_NE(relayed.find("Dropped 'U' from user 2: Unreasonable netUpdate delta..."), std::string::npos);
    EXPECT_TRUE(late.transmissions && late.transmissions.entries().empty());
    EXPECT_EQ(host.relay(update('U', 1, 9999, NetThing()), 2).message.size(),
              update('U', 4096, 9999, NetThing()).size());
}

size_t occurrences(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// The limiter on its own, with the times given: one line a second at most
// from each peer, the count of the rest after it.
TEST(PeerWarnings, APeersRepeatedWarningsAreCountedAndSummarisedOnceASecond) {
    using Clock = brisk::PeerWarnings::Clock;
    const Clock::time_point start = Clock::now();
    const auto at = [&](int milliseconds) { return start + std::chrono::milliseconds(milliseconds); };
    brisk::PeerWarnings warnings;

    testing::internal::CaptureStdout();
    warnings.warn("user 6", "first", at(0));
    for (int i = 1; i <= 19998; ++i)
        warnings.warn("user 6", "again", at(i % 900));
    warnings.warn("user 7", "another peer", at(10));
    warnings.flush(at(999));
    const std::string within = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(within, "***WARNING***"), 2u) << within;
    EXPECT_NE(within.find("first"), std::string::npos);
    EXPECT_NE(within.find("another peer"), std::string::npos);
    EXPECT_EQ(within.find("again"), std::string::npos);

    testing::internal::CaptureStdout();
    warnings.flush(at(1000));
    warnings.flush(at(1500));
    const std::string summary = testing::internal::GetCapturedStdout();
    EXPECT_EQ(occurrences(summary, "***WARNING***"), 1u) << summary;
    EXPECT_NE(summary.find("... 19,998 more from user 6\n"), std::string::npos) << summary;

    // The next second starts with the summary: what comes within it is
    // counted again, and a warning after it is printed.
    testing::internal::CaptureStdout();
    warnings.warn("user 6", "within", at(1900));
    warnings.warn("user 6", "after", at(2100));
    const std::string later = testing::internal::GetCapturedStdout();
    EXPECT_NE(later.find("... 1 more from user 6\n"), std::string::npos) << later;
    EXPECT_NE(later.find("after"), std::string::npos) << later;
    EXPECT_EQ(later.find("within"), std::string::npos) << later;

    EXPECT_EQ(brisk::PeerWarnings::grouped(0), "0");
    EXPECT_EQ(brisk::PeerWarnings::grouped(999), "999");
    EXPECT_EQ(brisk::PeerWarnings::grouped(1000), "1,000");
    EXPECT_EQ(brisk::PeerWarnings::grouped(1234567), "1,234,567");
    EXPECT_EQ(brisk::PeerWarnings::quote("short"), "short");
    EXPECT_EQ(brisk::PeerWarnings::quote(std::string(5000, 'q')), std::string(64, 'q') + "... (5,000 bytes)");
}

// The counts of "... N more from user 6" lines in a text, added up.
uint64_t summarised(const std::string& text) {
    const std::string tail = " more from user 6\n";
    uint64_t total = 0;
    for (size_t at = text.find(tail); at != std::string::npos; at = text.find(tail, at + 1)) {
        const size_t start = text.rfind("... ", at);
        std::string digits;
        for (char c : text.substr(start + 4, at - start - 4))
            if (c != ',')
                digits += c;
        total += std::stoull(digits);
    }
    return total;
}

// 20,000 bad messages from one peer in one frame: one warning, and the
// count of the others once a second has passed. A slow build may take more
// than a second over the flood: then each second that ends brings the count
// of the one before and the warning that ends it, and every message is
// either printed or counted.
TEST(PeerInput, AFloodOfBadMessagesFromAPeerWritesALineASecond) {
    Alone host(true, 1, 5);
    testing::internal::CaptureStdout();
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < 20000; ++i)
        host.relay(message('S', 1000u), 6);
    host.session.update();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const std::string flood = testing::internal::GetCapturedStdout();
    const std::string dropped = "Dropped 'S' from user 6";
    const size_t printed = occurrences(flood, dropped);
    const size_t counts = occurrences(flood, " more from user 6\n");
    EXPECT_GE(printed, 1u);
    EXPECT_LE(double(printed), 1 + std::floor(took)) << flood;
    EXPECT_LE(counts, printed) << flood;
    EXPECT_EQ(occurrences(flood, "***WARNING***"), printed + counts) << flood;
    EXPECT_LT(flood.size(), 1000u * (printed + counts)) << flood;

    std::string summary;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (summary.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        testing::internal::CaptureStdout();
        host.session.update();
        summary = testing::internal::GetCapturedStdout();
    }
    EXPECT_EQ(occurrences(summary, "***WARNING***"), 1u);
    EXPECT_EQ(printed + summarised(flood) + summarised(summary), 20000u) << flood << summary;
    if (printed == 1)
        EXPECT_NE(summary.find("... 19,999 more from user 6\n"), std::string::npos) << summary;
}

// A peer's 5,000-character type name is quoted cut short.
TEST(PeerInput, PeerTextInAWarningIsCutShort) {
    Alone host(true, 1, 5);
    NetSession::Messages welcome;
    host.session.welcome(welcome, 2);
    const std::string name = "test::" + std::string(4994, 'n');
    testing::internal::CaptureStdout();
    host.relay(withPayload(message('R', 'G', 0u, 3u, name), "x"), 2);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Unknown type in creation: test::" + std::string(58, 'n') + "... (5,000 bytes)"),
              std::string::npos)
        << out;
    EXPECT_LT(out.size(), 600u);
}

// A read over a peer's message fails softly; the same read of the program's
// own bytes is still fatal.
TEST(PeerInput, APeerReaderFailsSoftlyAndStaysNotGood) {
    brisk::PeerReader in(message('N', 7u));
    char code = 0;
    uint32_t id = 0, after = 5;
    std::string name;
    in >> code >> id;
    EXPECT_TRUE(in.good());
    EXPECT_EQ(in.position(), 8u);
    in >> name >> after;
    EXPECT_FALSE(in.good());
    EXPECT_EQ(in.failure(), "SerialBuffer exhausted.  Formatting error..?");
    EXPECT_EQ(after, 5u);

    testing_support::expectFatal(
        [] {
            uint32_t value;
            message('N').read() >> value >> value;
        },
        "SerialBuffer exhausted.  Formatting error..?");
}

TEST(PeerInput, SoftReadsNestAndEndWithTheirScope) {
    std::string failure;
    EXPECT_FALSE(brisk::readSoftly(
        [] {
            brisk::SoftReads inner;
            brisk::readFailure("inner");
        },
        failure));
    EXPECT_EQ(failure, "inner");
    EXPECT_TRUE(brisk::readSoftly([] {}, failure));
    testing_support::expectFatal([] { brisk::readFailure("after"); }, "after");
}

} // namespace
} // namespace net_test
