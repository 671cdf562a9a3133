// The network module: its table of sessions, what it asks of its back-end
// each frame, and how sessions are opened.

#include "net/net_fixtures.h"

#include <gtest/gtest.h>

namespace net_test {
namespace {

using Counts = CountingBackEnd::Counts;

// The tests read counts after calling network, so the back-end records into this very object.
// Members are built in declaration order, so counts exists before network's back-end is made from
// it, and it is destroyed after network.
struct Module {
    Module() : network(brisk::ModuleSet(), std::make_unique<CountingBackEnd>(counts)) {}
    Counts counts;
    TestPeer handler;
    Network network;
};

// Even with an empty table, receive polls the back-end once. Nothing is updated, and send asks for
// no sends at all.
TEST(Network, WithoutSessionsReceiveOnlyPollsAndSendDoesNothing) {
    Module module;
    module.network.receive();
    module.network.send();
    EXPECT_EQ(module.counts.polls, 1);
    EXPECT_EQ(module.counts.updates, 0);
    EXPECT_EQ(module.counts.sends, 0);
}

// Hosting prints its line twice, while join and joinLAN print nothing, so the second capture must
// come back empty.
TEST(Network, HostPrintsItsCountTwiceAndJoinPrintsNothing) {
    Module module;
    testing::internal::CaptureStdout();
    const NetSession host = module.network.host(&module.handler, "ann", 7000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "This should be 1: 1\nThis should be 1: 1\n");

    testing::internal::CaptureStdout();
    const NetSession guest = module.network.join(&module.handler, "server", "bob", 7000);
    const NetSession searcher = module.network.joinLAN(&module.handler, "cy", 7000);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// The host address comes before the user name in Network::join.
TEST(Network, OpensSessionsWithTheirAddressesAndNames) {
    // Each session keeps the address, name and port it was opened with, and joinLAN records "?" as
    // its host address. The back-end sees the three host addresses in the order the sessions were
    // opened.
    Module module;
    testing::internal::CaptureStdout();
    const NetSession host = module.network.host(&module.handler, "ann", 7001);
    // Discards the host's two printed lines so they do not linger in a capture.
    testing::internal::GetCapturedStdout();
    const NetSession guest = module.network.join(&module.handler, "server", "bob", 7002);
    const NetSession searcher = module.network.joinLAN(&module.handler, "cy", 7003);

    struct Case {
        const NetSession& session;
        std::string hostAddress, name;
        uint16_t port;
    } cases[] = {{host, "", "ann", 7001}, {guest, "server", "bob", 7002}, {searcher, "?", "cy", 7003}};
    for (const Case& c : cases) {
        EXPECT_EQ(c.session.data()->hostAddress, c.hostAddress);
        EXPECT_EQ(c.session.name(), c.name);
        EXPECT_EQ(c.session.data()->port, c.port);
        EXPECT_EQ(c.session.protocol(), "veloria-test");
    }
    EXPECT_EQ(module.counts.hostAddresses, (std::vector<std::string>{"", "server", "?"}));
}

// A session without a peer stays listed and unconnected until its last
// handle goes, which closes it.
TEST(Network, ListsASessionFromOpenToItsLastHandle) {
    // Both handles share one record; the third argument of start is the starting frame, and with
    // no peer behind it the session stays unconnected.
    Module module;
    NetSession session = module.network.join(&module.handler, "server", "bob", 7000);
    NetSession copy = session;
    session.start(false, 2, 0);
    EXPECT_TRUE(module.network.lists(session.data()));
    EXPECT_FALSE(session.connected());

    // The raw record pointer is kept only to ask lists about it after the handles are gone; it is
    // never read through once the session is closed.
    const NetSession::Data* record = session.data();
    session = NetSession();
    EXPECT_TRUE(module.network.lists(record));
    EXPECT_EQ(module.counts.closes, 0);
    // Dropping the last copy is what closes the session: closes moves from 0 to 1, and the record
    // leaves the table.
    copy = NetSession();
    EXPECT_FALSE(module.network.lists(record));
    EXPECT_EQ(module.counts.closes, 1);
}

// send sends once per listed session and then advances each frame by one, so frame 10 becomes 11
// and frame 20 becomes 21.
TEST(Network, SendsEverySessionAndThenAdvancesItsFrame) {
    Module module;
    const NetSession a = module.network.join(&module.handler, "server", "a", 7000);
    const NetSession b = module.network.join(&module.handler, "server", "b", 7000);
    a.start(false, 2, 10);
    b.start(false, 3, 20);
    module.network.send();
    EXPECT_EQ(module.counts.sends, 2);
    EXPECT_EQ(a.frame(), 11u);
    EXPECT_EQ(b.frame(), 21u);
}

// Whichever session the table visits first lets go of its last handle during
// its update; the other is still visited, once.
TEST(Network, ASessionReleasedDuringItsVisitLeavesWithoutDisturbingTheNext) {
    // The session with the lower record address is taken as the one the table visits first. The
    // loop releases that one on the first pass and the other on the second, so both visiting
    // orders are covered.
    for (const int releasedFirst : {0, 1}) {
        Module module;
        NetSession sessions[2] = {module.network.join(&module.handler, "server", "a", 7000),
                                  module.network.join(&module.handler, "server", "b", 7000)};
        const int first = sessions[0].data() < sessions[1].data() ? 0 : 1;
        const int released = releasedFirst ? first : 1 - first;
        NetSession::Data* const gone = sessions[released].data();
        std::vector<NetSession::Data*> visited;
        // Called for each session that receive updates. Resetting the handle here drops the
        // released session's last handle in the middle of its own visit.
        module.counts.onUpdate = [&](NetSession session) {
            visited.push_back(session.data());
            if (session.data() == gone)
                sessions[released] = NetSession();
        };

        // The first receive still visits both sessions, closes exactly the released one and polls
        // once. The second receive visits only the survivor, which takes visited from 2 to 3.
        module.network.receive();
        EXPECT_EQ(visited.size(), 2u);
        EXPECT_FALSE(module.network.lists(gone));
        EXPECT_TRUE(module.network.lists(sessions[1 - released].data()));
        EXPECT_EQ(module.counts.closes, 1);
        EXPECT_EQ(module.counts.polls, 1);

        module.network.receive();
        EXPECT_EQ(visited.size(), 3u);
        EXPECT_EQ(visited.back(), sessions[1 - released].data());
    }
}

// The game's back-end until sockets come: nothing opens, nothing is printed.
TEST(Network, PlatformBackEndOpensNothing) {
    // The inner block destroys the network before the capture is read, so everything printed while
    // it was alive is included.
    TestPeer handler;
    testing::internal::CaptureStdout();
    {
        // Built without a back-end argument, the network still lists a joined session. That
        // session has no peer, connects to nothing, and the host's id stays 0, yet hosting still
        // prints its line twice.
        Network network{brisk::ModuleSet()};
        const NetSession host = network.host(&handler, "ann", 7000);
        const NetSession guest = network.join(&handler, "server", "bob", 7000);
        EXPECT_TRUE(network.lists(guest.data()));
        EXPECT_EQ(network.peerOf(guest.data()), nullptr);
        EXPECT_FALSE(host.connected());
        EXPECT_FALSE(guest.connected());
        network.send();
        network.receive();
        EXPECT_EQ(host.id(), 0u);
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "This should be 1: 1\nThis should be 1: 1\n");
}

class NetworkHub : public HubTest {};

// The host is connected with id 1 as soon as it opens. Clients connect only after a frame, taking
// ids in join order: bob 2, cy 3.
TEST_F(NetworkHub, ConnectsAHostAndItsClientsWithIdsFromTwo) {
    Node& server = host();
    Node& bob = join("bob");
    Node& cy = join("cy");
    EXPECT_TRUE(server.session.connected());
    EXPECT_EQ(server.session.id(), 1u);
    EXPECT_TRUE(server.session.isHost());
    EXPECT_FALSE(bob.session.connected());

    frame();
    EXPECT_TRUE(bob.session.connected());
    EXPECT_EQ(bob.session.id(), 2u);
    EXPECT_EQ(cy.session.id(), 3u);
    EXPECT_FALSE(cy.session.isHost());
    // Started at the host's frame of the moment, then advanced with it.
    frame(5);
    EXPECT_EQ(bob.session.frame(), server.session.frame());
}

// The stranger asks for protocol "other" and the rival tries to host on the port already in use;
// after two frames only the original host is connected. The rival's printed lines are captured and
// discarded.
TEST_F(NetworkHub, RefusesAnotherProtocolAndASecondHostOnThePort) {
    Node& server = host();
    Node& stranger = add("other");
    stranger.session = stranger.network.join(&stranger.handler, "localhost", "eve", kPort);
    Node& rival = add("veloria-test");
    testing::internal::CaptureStdout();
    rival.session = rival.network.host(&rival.handler, "rival", kPort);
    testing::internal::GetCapturedStdout();
    frame(2);
    EXPECT_TRUE(server.session.connected());
    EXPECT_FALSE(stranger.session.connected());
    EXPECT_FALSE(rival.session.connected());
}

// Dropping the host's last handle closes it; one frame later bob is disconnected, but his session
// stays listed until his own handles go.
TEST_F(NetworkHub, ClientsLoseTheirConnectionWhenTheHostGoes) {
    Node& server = host();
    Node& bob = join("bob");
    frame(2);
    server.session = NetSession();
    frame();
    EXPECT_FALSE(bob.session.connected());
    EXPECT_TRUE(bob.network.lists(bob.session.data()));
}

} // namespace
} // namespace net_test
