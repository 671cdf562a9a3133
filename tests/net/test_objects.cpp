// Networked objects and transmissions: ids, creation, state updates and
// their frames, the host's relay of the object codes, the catch-up of a peer
// that joins and the clean-up after one that leaves.

#include "net/net_fixtures.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

namespace net_test {
namespace {

using namespace std::string_literals;

// The type name carried in every creation message these tests build or expect.
const std::string kThing = "test::NetThing";

// The creation payload as TestPeer writes it: the label, in the normal mode.
SerialBuffer payload(const std::string& label) {
    // Mirrors the bytes a creation appends after its header, so expected messages can be assembled
    // and compared byte for byte.
    SerialBuffer buffer(nullptr, brisk::SerialNormal);
    buffer.write() << label;
    return buffer;
}

// A client that knows a thing as 4096, made by peer 3.
struct ClientWithThing : Alone {
    // Peer 2 receives a user-object creation from peer 3 with id 4096, stamped frame 0. No
    // starting frame is earlier than 0, so the object is made at once instead of being held. The
    // "Remote object created" line is swallowed.
    explicit ClientWithThing(uint32_t frame) : Alone(false, 2, frame) {
        testing::internal::CaptureStdout();
        session.receive(message('R', 'U', 3u, 4096u, 0u, kThing, "t"s));
        testing::internal::GetCapturedStdout();
        thing = handler.find("t");
    }
    NetThing* thing = nullptr;
};

// Only x and marks are set; y and z keep their defaults.
NetThing state(float x) {
    NetThing value;
    value.x = x;
    value.marks = {1, 2};
    return value;
}

TEST(Objects, TheHostsFirstGlobalIdIs4096) {
    // The host's globals take consecutive ids from 4096, and each creation queues one reliable
    // message. That message is 'R', 'G', the id, the host's frame (7) and the type name, followed
    // by the normal-mode payload.
    Alone host(true, 1, 7);
    NetThing* first = host.handler.createGlobal(host.session, "first");
    NetThing* second = host.handler.createGlobal(host.session, "second");
    EXPECT_EQ(host.session.data()->objects.at(4096), first);
    EXPECT_EQ(host.session.data()->objects.at(4097), second);
    EXPECT_EQ(host.session.data()->globalIds, (std::set<uint32_t>{4096, 4097}));

    NetSession::Messages sent;
    host.session.takeReliable(sent);
    ASSERT_EQ(sent.size(), 2u);
    SerialBuffer expected = message('R', 'G', 4096u, 7u, kThing);
    expected.append(payload("first").data(), payload("first").size());
    EXPECT_EQ(bytes(sent[0]), bytes(expected));
}

// The creation payload is written in the normal mode into the message.
TEST(Objects, CreationWritersAreNormalAndTransmissionWritersSync) {
    // A transmit(true) writer ends up in the fast queue as an 'F' message followed by what was
    // written, here 5u.
    Alone client(false, 2, 0);
    NetThing thing;
    EXPECT_EQ(client.session.createUser(&thing).mode(), brisk::SerialNormal);
    EXPECT_EQ(client.session.createGlobal(&thing).mode(), brisk::SerialNormal);
    EXPECT_EQ(client.session.transmit(false).mode(), brisk::SerialSync);
    client.session.transmit(true) << 5u;
    NetSession::Messages fast;
    client.session.takeFast(fast);
    ASSERT_EQ(fast.size(), 1u);
    EXPECT_EQ(bytes(fast[0]), bytes(message('F', 5u)));
}

TEST(Objects, The4095thUserObjectIsTheLastAndTheNextIsFatal) {
    // The loop makes 4094 objects (i from 1 to 4094), and the next call makes the 4095th with id
    // 4095. One more aborts with "Too many owned objects!" raised from src/brisk/net/session.cpp.
    Alone client(false, 2, 0);
    NetThing thing;
    for (uint32_t i = 1; i < 4095; ++i)
        client.session.createUser(&thing);
    client.session.createUser(&thing);
    EXPECT_EQ(*client.session.data()->userIds.rbegin(), 4095u);
    EXPECT_EQ(client.session.data()->objects.count(4095), 1u);
    testing_support::expectFatal([&] { client.session.createUser(&thing); }, "Too many owned objects!",
                                 "src/brisk/net/session.cpp");
}

TEST(Objects, SendsTheStateOfItsOwnObjectsEveryFrame) {
    // At frame 9, the user update is 'U' for id 1, the first user id, and the global update is 'G'
    // for 4096. Both land in the fast queue in call order, each stamped with frame 9.
    Alone host(true, 1, 9);
    NetThing* mine = host.handler.createUser(host.session, "mine");
    NetThing* shared = host.handler.createGlobal(host.session, "shared");
    mine->x = 2;
    shared->y = 3;
    host.session.sendUserUpdates();
    host.session.sendGlobalUpdates();
    NetSession::Messages fast;
    host.session.takeFast(fast);
    ASSERT_EQ(fast.size(), 2u);
    EXPECT_EQ(bytes(fast[0]), bytes(update('U', 1, 9, *mine)));
    EXPECT_EQ(bytes(fast[1]), bytes(update('G', 4096, 9, *shared)));
}

TEST(Objects, CreationsPrintWhetherTheirIdIsLocalOrGlobal) {
    // Id 12 is reported as a local object and id 4096 as a remote one. The handler is still asked
    // to create both, credited to peer 3.
    Alone client(false, 2, 0);
    testing::internal::CaptureStdout();
    client.session.receive(message('R', 'U', 3u, 12u, 0u, kThing, "near"s));
    client.session.receive(message('R', 'U', 3u, 4096u, 0u, kThing, "far"s));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Local object created: 12\nRemote object created: 4096\n");
    EXPECT_EQ(client.handler.calls, (std::vector<std::string>{"create near by 3", "create far by 3"}));
    EXPECT_EQ(client.session.data()->objects.at(4096), client.handler.find("far"));
}

TEST(Objects, ACreationForALaterFrameWaitsForIt) {
    // A creation stamped frame 6 that arrives at frame 5 is held. Setting the frame to 6 directly
    // lets the next update() apply it.
    Alone client(false, 2, 5);
    client.session.receive(message('R', 'U', 3u, 4096u, 6u, kThing, "later"s));
    EXPECT_TRUE(client.handler.calls.empty());
    client.session.data()->frame = 6;
    testing::internal::CaptureStdout();
    client.session.update();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(client.handler.calls, (std::vector<std::string>{"create later by 3"}));
}

// An update recorded in frame 10 is applied in frame 11 at the earliest;
// netUpdate says how many frames later than that it came.
TEST(Objects, UpdatesApplyFromTheFrameAfterTheirOwn) {
    // Each case starts the client at its arrival frame and receives an update recorded at frame
    // 10. Arriving at 10, it waits until 11 and reports nothing. Arriving at 13, it applies at
    // once and reports 13 - 11 = 2. Arriving at 11, it applies with no report. Arriving at 10011,
    // it reports 10000.
    const struct {
        uint32_t arrival, applied;
        std::vector<std::string> calls;
    } cases[] = {{10, 11, {}}, {13, 13, {"update t 2"}}, {11, 11, {}}, {10011, 10011, {"update t 10000"}}};
    for (const auto& c : cases) {
        ClientWithThing client(c.arrival);
        client.handler.calls.clear();
        client.session.receive(update('U', 4096, 10, state(1.5f)));
        // Steps one frame at a time until the expected frame; the state must not have been applied
        // at any step before it.
        while (client.session.frame() < c.applied) {
            EXPECT_EQ(client.thing->x, 0.0f) << c.arrival;
            client.session.data()->frame += 1;
            client.session.update();
        }
        EXPECT_EQ(client.thing->x, 1.5f) << c.arrival;
        EXPECT_EQ(client.thing->marks, (std::vector<int32_t>{1, 2}));
        EXPECT_EQ(client.handler.calls, c.calls) << c.arrival;
        // The applied update's own frame, 10, is what is remembered, not the frame at which it was
        // applied.
        EXPECT_EQ(client.session.data()->lastUpdates.at(client.thing), 10u);
    }
}

TEST(Objects, AnUpdateNotNewerThanTheLastIsDropped) {
    // At frame 20, the frame-10 state applies, frame 9 is older and is dropped, and a second
    // frame-10 state is not newer and is dropped too. A 'G' update at frame 12 for the same id
    // still applies, so both kinds share one last-update record per object.
    ClientWithThing client(20);
    client.session.receive(update('U', 4096, 10, state(10)));
    client.session.receive(update('U', 4096, 9, state(9)));
    client.session.receive(update('U', 4096, 10, state(11)));
    EXPECT_EQ(client.thing->x, 10.0f);
    client.session.receive(update('G', 4096, 12, state(12)));
    EXPECT_EQ(client.thing->x, 12.0f);
}

TEST(Objects, AnUpdateForAnUnknownObjectIsIgnoredSilently) {
    // An unknown id neither prints anything nor leaves a last-update entry behind.
    ClientWithThing client(20);
    testing::internal::CaptureStdout();
    client.session.receive(update('U', 4099, 10, state(10)));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(client.session.data()->lastUpdates.empty());
}

TEST(Objects, ADestructionRemovesTheObjectAndWarnsOfAnUnknownOne) {
    // 'D' carries the id and a frame. The first destroy calls the handler and empties both tables;
    // the repeat finds no object and only prints the warning.
    ClientWithThing client(20);
    client.session.receive(update('U', 4096, 10, state(10)));
    client.session.receive(message('D', 4096u, 20u));
    EXPECT_EQ(client.handler.calls.back(), "destroy t");
    EXPECT_TRUE(client.session.data()->objects.empty());
    // Keyed by an address the handler may hand to its next object.
    EXPECT_TRUE(client.session.data()->lastUpdates.empty());

    testing::internal::CaptureStdout();
    client.session.receive(message('D', 4096u, 20u));
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Received DESTROY signal for unregistered state!"),
              std::string::npos);
}

TEST(Objects, TheRelayAliasesAClientsUserObject) {
    // The welcome registers peer 2, which is the "join 2" call. The client's creation carries only
    // its local id 7, the frame 29 and the type name. The relay rewrites it to 'R', 'U', creator
    // 2, host id 4096, frame 29, and maps peer 2's id 7 to 4096. skipHost is set because the host
    // has already made the object itself.
    Alone host(true, 1, 30);
    NetSession::Messages welcome;
    host.session.welcome(welcome, 2);
    SerialBuffer creation = message('R', 'U', 7u, 29u, kThing);
    creation.append(payload("bob's").data(), payload("bob's").size());
    const NetSession::Relay out = host.relay(creation, 2);

    EXPECT_TRUE(out.skipHost);
    EXPECT_FALSE(out.echo || out.fast || out.transmissions);
    SerialBuffer expected = message('R', 'U', 2u, 4096u, 29u, kThing);
    expected.append(payload("bob's").data(), payload("bob's").size());
    EXPECT_EQ(bytes(out.message), bytes(expected));
    EXPECT_EQ(host.session.data()->peerIds.at(2).at(7), 4096u);
    EXPECT_EQ(host.session.data()->objects.at(4096), host.handler.find("bob's"));
    EXPECT_EQ(host.handler.calls, (std::vector<std::string>{"join 2", "create bob's by 2"}));
    // The registration keeps creator, frame and payload, the material for telling later joiners
    // about the object.
    const NetSession::CreationRecord& record = host.session.data()->registrations.at(4096);
    EXPECT_FALSE(record.global);
    EXPECT_EQ(record.creator, 2u);
    EXPECT_EQ(record.frame, 29u);
    EXPECT_EQ(bytes(record.payload), bytes(payload("bob's")));

    // A later update that names the client's id 7 is rewritten to 4096 and marked fast, with no
    // other flag.
    const NetSession::Relay rewritten = host.relay(update('U', 7, 30, state(4)), 2);
    EXPECT_TRUE(rewritten.fast);
    EXPECT_FALSE(rewritten.echo || rewritten.skipHost || rewritten.transmissions);
    EXPECT_EQ(bytes(rewritten.message), bytes(update('U', 4096, 30, state(4))));
}

// A client's global object is numbered by the host and echoed to it.
TEST(Objects, TheRelayNumbersAClientsGlobalObjectAndEchoesIt) {
    // A client's global arrives with id 0. The host numbers it 4096 and sets echo so the creator
    // learns that id, with skipHost because the host has already made it.
    Alone host(true, 1, 30);
    SerialBuffer creation = message('R', 'G', 0u, 29u, kThing);
    creation.append(payload("g").data(), payload("g").size());
    const NetSession::Relay out = host.relay(creation, 3);
    EXPECT_TRUE(out.echo);
    EXPECT_TRUE(out.skipHost);
    EXPECT_EQ(host.session.data()->globalIds, (std::set<uint32_t>{4096}));
    EXPECT_TRUE(host.session.data()->registrations.at(4096).global);

    // A global update from the host passes through unchanged and fast, and a destroy passes
    // through unchanged with no flag set.
    const SerialBuffer global = update('G', 4096, 31, state(2));
    const NetSession::Relay sent = host.relay(global, 1);
    EXPECT_TRUE(sent.fast);
    EXPECT_FALSE(sent.echo);
    EXPECT_EQ(bytes(sent.message), bytes(global));

    const SerialBuffer destroy = message('D', 4096u, 31u);
    const NetSession::Relay gone = host.relay(destroy, 1);
    EXPECT_FALSE(gone.echo || gone.fast || gone.skipHost || gone.transmissions);
    EXPECT_EQ(bytes(gone.message), bytes(destroy));
}

// A peer that joins between the host's own creation and its relay is not
// told of it by the welcome: the relay that follows reaches it.
TEST(Objects, TheWelcomeLeavesTheHostsUnrelayedCreationToTheRelay) {
    // The creation is made at frame 3 but not yet relayed, so the welcome for peer 2 carries
    // nothing.
    Alone host(true, 1, 3);
    host.handler.createGlobal(host.session, "fresh");
    NetSession::Messages welcome;
    host.session.welcome(welcome, 2);
    EXPECT_TRUE(welcome.empty());
}

class ObjectsHub : public HubTest {};

TEST_F(ObjectsHub, AClientsFirstUserObjectBecomes4096) {
    // Bob keeps his object under local id 1 and has no entry for 4096, while the host and cy both
    // know it as 4096. The output that quietFrames returns includes cy's "Remote object created:
    // 4096".
    Node& server = host();
    Node& bob = join("bob");
    Node& cy = join("cy");
    frame();
    NetThing* mine = bob.handler.createUser(bob.session, "bob's");
    const std::string out = quietFrames(3);
    EXPECT_EQ(server.session.data()->objects.at(4096), server.handler.find("bob's"));
    EXPECT_EQ(cy.session.data()->objects.at(4096), cy.handler.find("bob's"));
    EXPECT_EQ(bob.session.data()->objects.at(1), mine);
    EXPECT_EQ(bob.session.data()->objects.count(4096), 0u);
    EXPECT_NE(out.find("Remote object created: 4096"), std::string::npos);
    EXPECT_EQ(cy.handler.calls, (std::vector<std::string>{"create bob's by 2"}));
}

TEST_F(ObjectsHub, StatesReachEveryOtherPeer) {
    // Two quiet frames let the creations settle before any state changes. Two more frames then
    // carry bob's user state to the host and cy, and the host's global state to both clients.
    Node& server = host();
    Node& bob = join("bob");
    Node& cy = join("cy");
    frame();
    NetThing* mine = bob.handler.createUser(bob.session, "bob's");
    NetThing* shared = server.handler.createGlobal(server.session, "shared");
    quietFrames(2);
    mine->x = 5;
    mine->marks = {7};
    shared->z = 6;
    frame(2);
    for (Node* node : {&server, &cy})
        EXPECT_EQ(node->handler.find("bob's")->x, 5.0f);
    EXPECT_EQ(cy.handler.find("bob's")->marks, (std::vector<int32_t>{7}));
    for (Node* node : {&bob, &cy})
        EXPECT_EQ(node->handler.find("shared")->z, 6.0f);
}

// A lost state is replaced by the next; one overtaken by a newer state is
// dropped when it comes.
TEST_F(ObjectsHub, LostAndReorderedStatesLeaveTheNewest) {
    // Every datagram from bob (peer 2) is lost, so the host's copy stays at 0 even after two
    // frames.
    Node& server = host();
    Node& bob = join("bob");
    frame();
    NetThing* mine = bob.handler.createUser(bob.session, "bob's");
    quietFrames(2);
    NetThing* copy = server.handler.find("bob's");

    hub.setDatagramRule(
        [](const NetHub::Datagram& d) { return d.from == 2 ? NetHub::Fate::Lose : NetHub::Fate::Deliver; });
    mine->x = 1;
    frame(2);
    EXPECT_EQ(copy->x, 0.0f);

    const auto fromBob = [](NetHub::Fate fate) {
        return [fate](const NetHub::Datagram& d) { return d.from == 2 ? fate : NetHub::Fate::Deliver; };
    };
    // The states for x = 2 and x = 3 are held. Later ones are lost, and then the held pair is
    // released, which leaves the host's copy at 3.
    hub.setDatagramRule(fromBob(NetHub::Fate::Hold));
    mine->x = 2;
    frame();
    mine->x = 3;
    frame();
    hub.setDatagramRule(fromBob(NetHub::Fate::Lose));
    hub.releaseHeld(true);
    frame(2);
    EXPECT_EQ(copy->x, 3.0f);

    // Clearing the rule delivers everything again, and the next state arrives normally.
    hub.setDatagramRule(nullptr);
    mine->x = 4;
    frame(2);
    EXPECT_EQ(copy->x, 4.0f);
}

TEST_F(ObjectsHub, TwoGlobalObjectsOfAClientReceiveTheirEchoesInOrder) {
    // Both globals wait in pendingGlobals until their echoes arrive. They are matched in creation
    // order to 4096 and 4097, which empties the list.
    Node& server = host();
    Node& bob = join("bob");
    frame();
    NetThing* first = bob.handler.createGlobal(bob.session, "first");
    NetThing* second = bob.handler.createGlobal(bob.session, "second");
    EXPECT_EQ(bob.session.data()->pendingGlobals.size(), 2u);
    quietFrames(2);
    EXPECT_EQ(bob.session.data()->objects.at(4096), first);
    EXPECT_EQ(bob.session.data()->objects.at(4097), second);
    EXPECT_TRUE(bob.session.data()->pendingGlobals.empty());
    EXPECT_EQ(server.handler.find("second"), server.session.data()->objects.at(4097));

    // Only the host sends the state of global objects.
    server.handler.find("second")->y = 8;
    frame(2);
    EXPECT_EQ(second->y, 8.0f);
}

TEST_F(ObjectsHub, UsersAndChatTravelThroughTheHost) {
    // After two frames every peer holds the same id-to-name map. Cy reads bob's chat with the
    // sender "robert", the host reads it as well, and bob gets neither his own chat nor a copy.
    // The rename reports the old name "bob".
    Node& server = host("ann");
    Node& bob = join("bob");
    Node& cy = join("cy");
    frame(2);
    for (Node* node : {&server, &bob, &cy})
        EXPECT_EQ(node->session.data()->users, (std::map<uint32_t, std::string>{{1, "ann"}, {2, "bob"}, {3, "cy"}}));

    bob.session.chat("hi");
    bob.session.setName("robert");
    frame(2);
    std::string sender;
    EXPECT_EQ(cy.session.getChat(sender), "hi");
    EXPECT_EQ(sender, "robert");
    EXPECT_EQ(server.session.getChat(), "hi");
    EXPECT_FALSE(bob.session.hasChat());
    std::string oldName;
    EXPECT_EQ(bob.session.getRenamed(oldName), "robert");
    EXPECT_EQ(oldName, "bob");
}

TEST_F(ObjectsHub, TransmissionsGoWhereTheHostsHandlerSends) {
    // Target 0 reaches no peer, and kEveryone reaches every peer, the host included. The host's
    // handler gets a relay call for each transmission, its own among them, while the clients get
    // only what is addressed to them.
    Node& server = host();
    Node& bob = join("bob");
    Node& cy = join("cy");
    frame();
    TestPeer::transmit(bob.session, 0, "nobody");
    TestPeer::transmit(bob.session, 3, "to cy", true);
    TestPeer::transmit(cy.session, testing_support::kEveryone, "to all");
    TestPeer::transmit(server.session, 2, "to bob");
    frame(2);
    // A client's datagrams leave before its stream messages.
    EXPECT_EQ(server.handler.calls,
              (std::vector<std::string>{"join 2", "join 3", "relay to bob from 1", "relay to cy from 2",
                                        "relay nobody from 2", "relay to all from 3", "receive to all"}));
    EXPECT_EQ(bob.handler.calls, (std::vector<std::string>{"receive to bob", "receive to all"}));
    EXPECT_EQ(cy.handler.calls, (std::vector<std::string>{"receive to cy", "receive to all"}));
}

TEST_F(ObjectsHub, AJoiningPeerLearnsEveryUserAndObject) {
    // Before cy joins, bob and the host each make one user object and one global object, and the
    // host's handler sets a greeting.
    Node& server = host("ann");
    Node& bob = join("bob");
    frame();
    bob.handler.createUser(bob.session, "bob's");
    bob.handler.createGlobal(bob.session, "bob's global");
    server.handler.createUser(server.session, "ann's");
    server.handler.createGlobal(server.session, "ann's global");
    server.handler.greeting = "hello";
    quietFrames(2);

    Node& cy = join("cy");
    quietFrames(2);
    // Cy learns all three users and all four objects, numbered 4096 to 4099 as listed, and its
    // last handler call is the host's greeting.
    EXPECT_EQ(cy.session.data()->users, (std::map<uint32_t, std::string>{{1, "ann"}, {2, "bob"}, {3, "cy"}}));
    std::vector<std::string> created;
    for (const auto& [id, object] : cy.session.data()->objects)
        created.push_back(std::to_string(id) + " " + static_cast<NetThing*>(object)->label);
    EXPECT_EQ(created,
              (std::vector<std::string>{"4096 ann's global", "4097 ann's", "4098 bob's", "4099 bob's global"}));
    EXPECT_EQ(cy.handler.calls.back(), "receive hello");

    // After joining, cy also receives later state changes from both the host and bob.
    server.handler.find("ann's")->x = 1;
    bob.handler.find("bob's")->x = 2;
    frame(2);
    EXPECT_EQ(cy.handler.find("ann's")->x, 1.0f);
    EXPECT_EQ(cy.handler.find("bob's")->x, 2.0f);
}

// Its user objects go everywhere, the host included; its global objects stay.
TEST_F(ObjectsHub, ALeavingClientsUserObjectsAreDestroyedEverywhere) {
    // Once bob leaves, the host and cy destroy his user object but keep his global one, so one
    // object remains. Each reports "bob" as the peer who left.
    Node& server = host("ann");
    Node& bob = join("bob");
    Node& cy = join("cy");
    frame();
    bob.handler.createUser(bob.session, "bob's");
    bob.handler.createGlobal(bob.session, "bob's global");
    quietFrames(2);

    leave(bob);
    frame(2);
    for (Node* node : {&server, &cy}) {
        EXPECT_EQ(node->handler.calls.back(), "destroy bob's");
        EXPECT_EQ(node->handler.find("bob's"), nullptr);
        EXPECT_NE(node->handler.find("bob's global"), nullptr);
        EXPECT_EQ(node->session.data()->objects.size(), 1u);
        EXPECT_EQ(node->session.getLeft(), "bob");
    }
    // The host's handler learns of the leave just before the destroy, and peer 2's id map is
    // dropped.
    EXPECT_EQ(server.handler.calls[server.handler.calls.size() - 2], "leave 2");
    EXPECT_EQ(server.session.data()->peerIds.count(2), 0u);
}

} // namespace
} // namespace net_test
