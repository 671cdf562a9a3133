// The session protocol: starting, frame synchronisation, users and chat,
// the queues and delayed messages, and the codes a client and the host's
// relay do not know.

#include "net/net_fixtures.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

namespace net_test {
namespace {

using namespace std::string_literals;

// Path of the session source as the session reports it; expectFatal checks fatal messages against
// it, and the warning test looks for it in printed output.
constexpr const char* kSource = "src/brisk/net/session.cpp";

// Alone's arguments act as host flag, id and start frame: id 5 and frame 40 come straight back,
// lastSync and frameLimit both start at the frame, and frameStep starts at 1 even though the limit
// is not past the frame.
TEST(Session, StartsWithTheGivenIdAndFrame) {
    Alone client(false, 5, 40);
    EXPECT_EQ(client.session.id(), 5u);
    EXPECT_EQ(client.session.frame(), 40u);
    EXPECT_EQ(client.session.data()->lastSync, 40u);
    EXPECT_EQ(client.session.data()->frameLimit, 40u);
    EXPECT_EQ(client.session.frameStep(), 1u);
    EXPECT_FALSE(client.session.isHost());
}

// The client built with id 2 is fine; only the later start with a peer id of 0 fails, and
// expectFatal checks both the message and that it comes from kSource.
TEST(Session, PeerIdZeroIsFatal) {
    testing_support::expectFatal(
        [] {
            Alone client(false, 2, 0);
            client.session.start(false, 0, 0);
        },
        "Peer ID 0 is invalid!", kSource);
}

// After a start at 4: each sync that follows the last by one sets the limit
// two frames past it; one that skips a number moves only lastSync.
TEST(Session, SyncsSetTheFrameLimit) {
    Alone client(false, 2, 4);
    // Trace: 5 follows start 4, so the limit becomes 5 + 2 = 7. 9 skips 8, so lastSync is 9 and
    // the limit stays 9. 8 is older than lastSync 10 and changes nothing. The second 10 repeats
    // rather than follows, so the limit stays 12.
    const struct {
        uint32_t sync, lastSync, frameLimit;
    } steps[] = {{5, 5, 7}, {6, 6, 8}, {7, 7, 9}, {9, 9, 9}, {10, 10, 12}, {8, 10, 12}, {10, 10, 12}};
    for (const auto& step : steps) {
        client.session.receive(message('S', step.sync));
        EXPECT_EQ(client.session.data()->lastSync, step.lastSync) << step.sync;
        EXPECT_EQ(client.session.data()->frameLimit, step.frameLimit) << step.sync;
        // The frame is never advanced here and stays at 4, so frameStep is the limit minus 4, e.g.
        // 3 after the sync for 5.
        EXPECT_EQ(client.session.frameStep(), step.frameLimit - 4) << step.sync;
    }
}

// The sync for 5 sets the limit to 7 and the step to 3, so the first advance covers the whole step
// from 4 to 7; after that the client moves one frame per call.
TEST(Session, AClientBehindJumpsToItsLimit) {
    Alone client(false, 2, 4);
    client.session.receive(message('S', 5u));
    client.session.advanceFrame();
    EXPECT_EQ(client.session.frame(), 7u);
    client.session.advanceFrame();
    EXPECT_EQ(client.session.frame(), 8u);
}

// A client at frame 20 whose limit is 9 stands still while the limit grows by
// one a frame, and moves again once it has reached 20.
TEST(Session, AClientAheadStandsStillUntilTheLimitReachesIt) {
    Alone client(false, 2, 4);
    NetSession::Data& s = *client.session.data();
    s.frame = 20;
    s.frameLimit = 9;
    s.frameStep = 0;
    // Each advance raises frameLimit by one, to 10 on the first call and 20 on the eleventh, while
    // the frame holds at 20; the twelfth call is the first to move it.
    for (uint32_t limit = 10; limit <= 20; ++limit) {
        client.session.advanceFrame();
        EXPECT_EQ(client.session.frame(), 20u);
        EXPECT_EQ(s.frameLimit, limit);
    }
    client.session.advanceFrame();
    EXPECT_EQ(client.session.frame(), 21u);
}

// update runs before advanceFrame, so the three rounds queue syncs for frames 0, 1 and 2, and the
// last one carries 2, not the final frame 3.
TEST(Session, TheHostAdvancesOneFrameAFrameAndQueuesItsSync) {
    Alone host(true, 1, 0);
    for (uint32_t f = 0; f < 3; ++f) {
        host.session.update();
        host.session.advanceFrame();
    }
    EXPECT_EQ(host.session.frame(), 3u);
    NetSession::Messages fast;
    host.session.takeFast(fast);
    ASSERT_EQ(fast.size(), 3u);
    EXPECT_EQ(bytes(fast[2]), bytes(message('S', 2u)));
    EXPECT_TRUE(host.session.data()->fastQueue.empty());
}

TEST(Session, WritesItsMessagesUnitByUnit) {
    Alone client(false, 2, 0);
    client.session.setName("Al");
    client.session.chat("hi");
    NetSession::Messages reliable;
    client.session.takeReliable(reliable);
    ASSERT_EQ(reliable.size(), 2u);
    // Every value, the code and each character, takes four bytes with the value in the first, and
    // four zero bytes follow the last character; the client writes no sender id, which the relay
    // adds.
    const std::vector<uint8_t> name = {'N', 0, 0, 0, 'A', 0, 0, 0, 'l', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(bytes(reliable[0]), name);
    EXPECT_EQ(bytes(reliable[1]), bytes(message('C', "hi"s)));
    EXPECT_EQ(reliable[0].mode(), brisk::SerialSync);
    EXPECT_EQ(client.session.name(), "Al");
    // The table changes when the host relays the name back.
    EXPECT_TRUE(client.session.data()->users.empty());
}

TEST(Session, TakesTheQueuesOldestFirst) {
    Alone client(false, 2, 0);
    for (const std::string text : {"one", "two", "three"})
        client.session.chat(text);
    // takeReliable appends after what the list already holds, so the placeholder 'X' stays at
    // index 0 and the chats follow at 1 to 3 in queue order.
    NetSession::Messages out = {message('X')};
    client.session.takeReliable(out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(bytes(out[1]), bytes(message('C', "one"s)));
    EXPECT_EQ(bytes(out[3]), bytes(message('C', "three"s)));
    EXPECT_TRUE(client.session.data()->reliableQueue.empty());
}

TEST(Session, ANameArrivingTwiceIsOneJoinAndOneRename) {
    Alone client(false, 2, 0);
    // The second 'N' finds id 3 already known, so it records a rename from dee to dora rather than
    // a second join; the join made as dee reads as dora, so getJoined gives the current name, and
    // each getter consumes its entry.
    client.session.receive(message('N', 3u, "dee"s));
    client.session.receive(message('N', 3u, "dora"s));
    EXPECT_TRUE(client.session.hasJoined());
    EXPECT_EQ(client.session.getJoined(), "dora");
    EXPECT_FALSE(client.session.hasJoined());
    std::string oldName;
    EXPECT_EQ(client.session.getRenamed(oldName), "dora");
    EXPECT_EQ(oldName, "dee");
    EXPECT_FALSE(client.session.hasRenamed());
}

TEST(Session, AUserJoiningAndLeavingInOneFrameHasAnEmptyJoinedName) {
    Alone client(false, 2, 0);
    client.session.receive(message('N', 3u, "dee"s));
    // Id 3 leaves in the frame it joined, so its join finds no user and reads as an empty name
    // while the leave keeps dee; the leave for 9, never named, adds nothing, so one getLeft
    // empties the list.
    client.session.receive(message('L', 3u));
    client.session.receive(message('L', 9u));
    EXPECT_EQ(client.session.getJoined(), "");
    EXPECT_TRUE(client.session.data()->users.empty());
    EXPECT_EQ(client.session.getLeft(), "dee");
    EXPECT_FALSE(client.session.hasLeft());
}

TEST(Session, ChatShowsItsSenderByName) {
    Alone client(false, 2, 0);
    client.session.receive(message('N', 3u, "dee"s));
    client.session.receive(message('C', 3u, "hello"s));
    // Id 4 was never named, so its chat comes back with an empty sender; chats are read in arrival
    // order.
    client.session.receive(message('C', 4u, "gone"s));
    std::string sender;
    EXPECT_EQ(client.session.getChat(sender), "hello");
    EXPECT_EQ(sender, "dee");
    EXPECT_EQ(client.session.getChat(sender), "gone");
    EXPECT_EQ(sender, "");
    EXPECT_FALSE(client.session.hasChat());
}

TEST(Session, TheGettersAreFatalWithNothingToGet) {
    const struct {
        void (*get)(const NetSession&);
        std::string message;
    } cases[] = {
        {[](const NetSession& s) { s.getJoined(); }, "getJoined: No users have joined..."},
        {[](const NetSession& s) { s.getLeft(); }, "getJoined: No users have left..."},
        {[](const NetSession& s) { s.getRenamed(); }, "getRenamed: No users are renamed..."},
        {[](const NetSession& s) { s.getChat(); }, "No chat messages available!"},
    };
    // Each case builds its own client with nothing received, so every list is empty; getRenamed
    // and getChat are called here without an out argument.
    for (const auto& c : cases) {
        testing_support::expectFatal(
            [&] {
                Alone client(false, 2, 0);
                c.get(client.session);
            },
            c.message, kSource);
    }
}

// The relay rewrites a name with its sender and echoes it; chat goes to
// everyone but its sender.
// Names and chat lines are what a person types: longer ones from a peer are
// cut at the relay and again where they arrive, never inside a character.
TEST(Session, LongNamesAndChatLinesFromAPeerAreCutToATypedLength) {
    const std::string accented = "\xC3\xA9"; // two bytes
    struct Case {
        const char* what;
        char code;
        std::string text;
        std::string kept;
    };
    const uint32_t name = NetSession::kNameLength;
    const uint32_t chat = NetSession::kChatLength;
    // At exactly the length the text is kept whole; a cut that would split the two-byte character
    // drops all of it, so length - 1 plus two bytes keeps length - 1, while length - 2 plus two
    // bytes plus x cuts just after the character and keeps it.
    const std::vector<Case> cases = {
        {"name at the length", 'N', std::string(name, 'n'), std::string(name, 'n')},
        {"name of 50,000", 'N', std::string(50000, 'n'), std::string(name, 'n')},
        {"name cut inside a character", 'N', std::string(name - 1, 'n') + accented, std::string(name - 1, 'n')},
        {"chat at the length", 'C', std::string(chat, 'c'), std::string(chat, 'c')},
        {"chat of 20,000", 'C', std::string(20000, 'c'), std::string(chat, 'c')},
        {"chat cut inside a character", 'C', std::string(chat - 1, 'c') + accented, std::string(chat - 1, 'c')},
        {"chat cut after a character", 'C', std::string(chat - 2, 'c') + accented + "x",
         std::string(chat - 2, 'c') + accented},
    };
    for (const Case& c : cases) {
        Alone host(true, 1, 0);
        // The relay puts sender 3 after the code and cuts the text, so the output equals a message
        // built from the kept text.
        const NetSession::Relay relayed = host.relay(message(c.code, c.text), 3);
        EXPECT_EQ(bytes(relayed.message), bytes(message(c.code, 3u, c.kept))) << c.what;

        // A host that does not cut is cut where its message arrives.
        Alone client(false, 2, 0);
        // For a name case the long text itself is the joining name; for chat a short name joins
        // first so the line has a known sender, and name cases stop there with continue.
        client.session.receive(message('N', 3u, c.code == 'N' ? c.text : "dee"s));
        if (c.code == 'N') {
            EXPECT_EQ(client.session.getJoined(), c.kept) << c.what;
            continue;
        }
        client.session.receive(message('C', 3u, c.text));
        EXPECT_EQ(client.session.getChat(), c.kept) << c.what;
    }
}

TEST(Session, TheRelayRewritesNamesAndChat) {
    Alone host(true, 1, 0);
    // Only echo is set for a name, so it also goes back to its sender; the text is unchanged apart
    // from the added id 3.
    const NetSession::Relay name = host.relay(message('N', "bob"s), 3);
    EXPECT_TRUE(name.echo);
    EXPECT_FALSE(name.skipHost || name.fast || name.transmissions);
    EXPECT_EQ(bytes(name.message), bytes(message('N', 3u, "bob"s)));

    const NetSession::Relay chat = host.relay(message('C', "hi all"s), 3);
    EXPECT_FALSE(chat.echo || chat.skipHost || chat.fast || chat.transmissions);
    EXPECT_EQ(bytes(chat.message), bytes(message('C', 3u, "hi all"s)));
    EXPECT_EQ(chat.sender, 3u);
}

TEST(Session, TheRelayPassesTheHostsSyncOnTheDatagramChannel) {
    Alone host(true, 1, 0);
    // Coming from id 1, the host's own id here, the sync passes through byte for byte with only
    // fast set, unlike names and chat, which gain a sender id.
    const SerialBuffer sync = message('S', 12u);
    const NetSession::Relay out = host.relay(sync, 1);
    EXPECT_TRUE(out.fast);
    EXPECT_FALSE(out.echo || out.transmissions);
    EXPECT_EQ(bytes(out.message), bytes(sync));
}

TEST(Session, AClientWarnsOfACodeItDoesNotKnowAndDoesNothingElse) {
    // Codes are matched exactly, so lower-case n is not a name and a zero code is as unknown as X;
    // each code gets a fresh client so each check sees only its own state.
    for (const char code : {'X', 'q', 'n', '\0'}) {
        Alone client(false, 2, 0);
        testing::internal::CaptureStdout();
        client.session.receive(message(code, 3u, "x"s));
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_NE(out.find("Bad transmission code, ignoring transmission."), std::string::npos) << out;
        EXPECT_NE(out.find(kSource), std::string::npos) << out;
        EXPECT_TRUE(client.session.data()->users.empty());
        EXPECT_TRUE(client.session.data()->delayed.empty());
        EXPECT_TRUE(client.handler.calls.empty());
    }
}

// 'L' included: only the host writes it, so a client's goes back.
TEST(Session, TheRelaySendsACodeItDoesNotKnowBackToItsSenderAlone) {
    // Each odd code is printed with the code and sender id, and the relay answers with one
    // transmission of the unchanged message that reaches user 3 only, neither host 1 nor user 2.
    for (const char code : {'L', 'X', 'z'}) {
        Alone host(true, 1, 0);
        const SerialBuffer odd = message(code, 4u, "rest"s);
        testing::internal::CaptureStdout();
        const NetSession::Relay out = host.relay(odd, 3);
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_NE(printed.find("Unknown code in host relay: '"s + code + "' from user 3\n"), std::string::npos)
            << printed;
        ASSERT_TRUE(out.transmissions);
        ASSERT_EQ(out.transmissions.entries().size(), 1u);
        const auto& entry = out.transmissions.entries()[0];
        EXPECT_EQ(bytes(entry.message), bytes(odd));
        EXPECT_TRUE(entry.reaches(3));
        EXPECT_FALSE(entry.reaches(1));
        EXPECT_FALSE(entry.reaches(2));
    }
}

// Held messages come back when their frame does, lowest frame first and in
// arrival order within a frame; later ones stay.
TEST(Session, ReplaysDelayedMessagesWhenTheirFrameComes) {
    Alone client(false, 2, 10);
    testing::internal::CaptureStdout();
    // Creation messages for ids 4096 to 4098, labelled a to c; the handler logs each as create
    // <label> by 1, and anything they print is captured and dropped.
    for (const auto& [id, label] : {std::pair{4096u, "a"s}, {4097u, "b"s}, {4098u, "c"s}})
        client.session.receive(message('R', 'G', 1u, id, 0u, "test::NetThing"s, label));
    testing::internal::GetCapturedStdout();
    // The delays arrive out of id order: 4096 for frame 13, then 4098 and 4097 for frame 12, so
    // arrival order, not id, decides which is destroyed first.
    client.session.receive(message('D', 4096u, 13u));
    client.session.receive(message('D', 4098u, 12u));
    client.session.receive(message('D', 4097u, 12u));
    ASSERT_EQ(client.session.data()->delayed.size(), 3u);

    // Setting the frame to 12 and updating replays the two frame-12 messages, c before b as they
    // arrived, while 4096's message for 13 stays and its object is kept.
    client.session.data()->frame = 12;
    client.session.update();
    EXPECT_EQ(client.handler.calls,
              (std::vector<std::string>{"create a by 1", "create b by 1", "create c by 1", "destroy c", "destroy b"}));
    ASSERT_EQ(client.session.data()->delayed.size(), 1u);
    EXPECT_EQ(client.session.data()->delayed.begin()->first, 13u);
    EXPECT_EQ(client.session.data()->objects.count(4096), 1u);
}

} // namespace
} // namespace net_test
