// The handshake and the peers of the socket back-end: a host and its clients
// on loopback, and either side played by plain sockets where the test needs
// a peer that misbehaves.

#include "sdl_fixtures.h"

#include "support/net_peer.h"
#include "support/slowdown.h"

#include "imp-sdl/net/peers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

using brisk::NetSession;
using brisk::Network;
using brisk::SerialBuffer;
using brisk::imp_sdl::Address;
using brisk::imp_sdl::Datagrams;
using brisk::imp_sdl::Settings;
using brisk::imp_sdl::UDPSocket;
using testing_support::TestPeer;
using namespace net_sdl_test;

namespace {

const std::string kName = "veloria-test";
const UDPSocket::Id kId = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};

std::vector<uint8_t> handshake(const std::string& word, const std::string& name, const std::string& id) {
    return text("@" + word + name + id);
}

class SocketLibrary : public testing::Test {
protected:
    SocketLibrary() { SDLNet_Init(); }
    ~SocketLibrary() override { SDLNet_Quit(); }
};

// The host's UDP socket and a caller played by a plain socket.
struct Answering : SocketLibrary {
    Answering() : port(freePort()), host(datagrams, port, kName), caller(Raw::udp()) {}

    // Sends the datagram and lets the host read it; the derivative made.
    std::unique_ptr<UDPSocket> call(const std::vector<uint8_t>& datagram) {
        caller.sendTo(port, datagram);
        std::unique_ptr<UDPSocket> derivative;
        SerialBuffer message;
        Address from;
        waitFor([&] { return host.receive(message, &from, &derivative) || derivative; }, 100);
        return derivative;
    }

    uint16_t port;
    Datagrams datagrams;
    UDPSocket host;
    Raw caller;
};

TEST_F(Answering, TheHostAnswersOnlyACallOfExactlyItsName) {
    struct Case {
        std::string datagram;
        std::string answer; // empty: none
    };
    const std::string echo = "@BriskNetEcho" + kName + "ABCDEFGH";
    const std::string deny = "@BriskNetDeny" + kName;
    for (const Case& c : {Case{"@BriskNetCall" + kName + "ABCDEFGH", echo},
                          Case{"@BriskNetCallveloriaABCDEFGH", deny},        // a proper prefix of the name
                          Case{"@BriskNetCallother-nameABCDEFGH", deny},     // another name
                          Case{"@BriskNetCall" + kName + "XABCDEFGH", ""},   // a longer name
                          Case{"@BriskNetCall" + kName + "ABCDEFGHI", ""},   // one byte too many
                          Case{"@BriskNetCall" + kName + "ABCDEFG", ""},     // one byte too few
                          Case{"@BriskNetCallvelo", ""},                     // ends inside the name
                          Case{"@BriskNetCal", ""},                          // ends inside the word
                          Case{"@BriskNetEcho" + kName + "ABCDEFGH", ""},    // not a call
                          Case{"+BriskNetCall" + kName + "ABCDEFGH", ""}}) { // data from a stranger
        const std::unique_ptr<UDPSocket> derivative = call(text(c.datagram));
        const std::vector<uint8_t> answer = caller.receiveFrom(nullptr, c.answer.empty() ? 30 : 1000);
        EXPECT_EQ(answer, text(c.answer)) << c.datagram;
        EXPECT_EQ(derivative != nullptr, c.answer == echo) << c.datagram;
        if (derivative) {
            EXPECT_EQ(derivative->address(), address(caller.port()));
            EXPECT_EQ(derivative->id(), kId);
            EXPECT_FALSE(derivative->host());
        }
    }
    EXPECT_TRUE(host.open());
}

// A caller whose host is played by the test: the sleep between attempts is
// when the host answers.
struct Calling : SocketLibrary {
    Calling() : host(Raw::udp()), caller(datagrams, address(host.port()), kId, kName) {}

    // Runs the call; each attempt reads the two call datagrams and sends the
    // attempt's answers.
    bool call(const std::vector<std::vector<std::string>>& answers) {
        attempts = 0;
        return caller.call([&](float) {
            uint16_t from = 0;
            for (int i = 0; i < 2; ++i)
                EXPECT_EQ(host.receiveFrom(&from), handshake("BriskNetCall", kName, "ABCDEFGH"));
            if (attempts < static_cast<int>(answers.size())) {
                for (const std::string& answer : answers[attempts])
                    host.sendTo(from, text(answer));
            }
            ++attempts;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        });
    }

    Raw host;
    Datagrams datagrams;
    UDPSocket caller;
    int attempts = 0;
};

TEST_F(Calling, AnEchoForAnotherCallerIsSkipped) {
    ASSERT_TRUE(call({{"@BriskNetEcho" + kName + "ZZZZZZZZ"}, {"@BriskNetEcho" + kName + "ABCDEFGH"}}));
    EXPECT_EQ(attempts, 2);
    EXPECT_EQ(caller.status, 999);
    EXPECT_EQ(caller.address(), address(host.port()));
    EXPECT_TRUE(caller.open());
}

TEST_F(Calling, ADenyEndsTheCallAt105) {
    EXPECT_FALSE(call({{"@BriskNetDeny" + kName}}));
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(caller.status, 105);
    EXPECT_FALSE(caller.open());
}

TEST_F(Calling, BadOrShortAnswersAreNotTakenForAnEcho) {
    for (const std::string& bad : {std::string("@BriskNetEchoother-nameABCDEFGH"), "@BriskNetEcho" + kName + "ABCD",
                                   "@BriskNetEcho" + kName + "ABCDEFGHI", "@BriskNetHuh?" + kName + "ABCDEFGH",
                                   std::string("@"), "@BriskNetEcho" + kName.substr(0, 4)}) {
        caller.status = 0;
        ASSERT_TRUE(call({{bad}, {"@BriskNetEcho" + kName + "ABCDEFGH"}})) << bad;
        EXPECT_EQ(attempts, 2) << bad;
    }
}

// One back-end and one handler for each running copy of the game.
struct Node {
    explicit Node(const Settings& settings, const std::string& protocol = kName)
        : handler(protocol), network(brisk::ModuleSet(), std::make_unique<brisk::NetworkImp_SDL>(nullptr, settings)) {}
    TestPeer handler;
    Network network;
    NetSession session;
};

struct Sessions : testing::Test {
    Sessions() : port(freePort()) {}

    std::unique_ptr<Node> hostNode() {
        auto node = std::make_unique<Node>(settings);
        testing::internal::CaptureStdout();
        node->session = node->network.host(&node->handler, "host", port);
        testing::internal::GetCapturedStdout();
        return node;
    }
    std::unique_ptr<Node> join(const std::string& name, const std::string& address = "127.0.0.1",
                               const std::string& protocol = kName) {
        auto node = std::make_unique<Node>(settings, protocol);
        node->session = node->network.join(&node->handler, address, name, port);
        return node;
    }
    // Frames of every node until done, at most a few seconds.
    bool run(const std::vector<Node*>& nodes, const std::function<bool()>& done, int milliseconds = 3000) {
        return waitFor(
            [&] {
                for (Node* node : nodes) {
                    node->network.receive();
                    node->network.send();
                }
                return done();
            },
            milliseconds);
    }
    brisk::imp_sdl::Host& host(Node& node) {
        return *dynamic_cast<brisk::imp_sdl::Host*>(node.network.peerOf(node.session.data()));
    }

    Settings settings;
    uint16_t port;
};

TEST_F(Sessions, ClientsJoinWithIds2And3AndMessagesGoThroughTheHost) {
    const std::unique_ptr<Node> hostSide = hostNode();
    ASSERT_TRUE(hostSide->session.connected());
    EXPECT_EQ(hostSide->session.id(), 1u);
    EXPECT_TRUE(hostSide->session.isHost());

    std::unique_ptr<Node> two, three;
    {
        Pump pump(hostSide->network);
        two = join("two");
        three = join("three");
    }
    ASSERT_TRUE(two->session.connected()) << two->session.status();
    ASSERT_TRUE(three->session.connected()) << three->session.status();
    EXPECT_EQ(two->session.id(), 2u);
    EXPECT_EQ(three->session.id(), 3u);
    EXPECT_FALSE(two->session.isHost());
    EXPECT_EQ(host(*hostSide).nodeCount(), 3u);
    EXPECT_EQ(host(*hostSide).pendingCalls(), 0u);

    const std::vector<Node*> all = {hostSide.get(), two.get(), three.get()};
    two->session.chat("hello");
    ASSERT_TRUE(run(all, [&] { return hostSide->session.hasChat() && three->session.hasChat(); }));
    std::string sender;
    EXPECT_EQ(hostSide->session.getChat(sender), "hello");
    EXPECT_EQ(sender, "two");
    EXPECT_EQ(three->session.getChat(), "hello");
    run(
        all, [] { return false; }, 50);
    EXPECT_FALSE(two->session.hasChat());

    // Objects on both channels: a user object's creation and its updates.
    testing_support::NetThing* mine = two->handler.createUser(two->session, "mine");
    mine->x = 4.5f;
    ASSERT_TRUE(run(all, [&] {
        const testing_support::NetThing* seen = three->handler.find("mine");
        return seen && seen->x == 4.5f && hostSide->handler.find("mine");
    }));

    three->session = NetSession();
    ASSERT_TRUE(run({hostSide.get(), two.get()}, [&] { return hostSide->session.hasLeft(); }));
    EXPECT_EQ(hostSide->session.getLeft(), "three");
    EXPECT_EQ(host(*hostSide).nodeCount(), 2u);
    ASSERT_TRUE(run({hostSide.get(), two.get()}, [&] { return two->session.hasLeft(); }));
}

// A peer played by plain sockets that joins as the game does: a call, then
// the join on a connection whose receive buffer is small.
struct RawPeer {
    RawPeer(uint16_t port, const UDPSocket::Id& id) : udp(Raw::udp()), tcp(Raw::tcpTo(port, 4096)) {
        const std::string idText(id.begin(), id.end());
        udp.sendTo(port, handshake("BriskNetCall", kName, idText));
        echoed = udp.receiveFrom(nullptr, 3000) == handshake("BriskNetEcho", kName, idText);
        tcp.write(frame(bytesOf(brisk::imp_sdl::joinMessage(nullptr, kName, id))));
    }
    // A transmission for the host's handler to send to the addressee.
    void transmit(uint32_t addressee, const std::string& payload) const {
        SerialBuffer message(nullptr, brisk::SerialSync);
        message.write() << 'T' << addressee << payload;
        tcp.write(frame(bytesOf(message)));
    }
    Raw udp;
    Raw tcp;
    bool echoed = false;
};

// The peer joins, has the host send it more than it reads, and never reads;
// another peer chats while the host drops it, and after.
TEST_F(Sessions, APeerThatDoesNotReadIsDroppedAndTheOthersCarryOn) {
    settings.sendBound = 256u << 10;
    settings.behindSeconds = 1;
    const std::unique_ptr<Node> hostSide = hostNode();
    std::unique_ptr<Node> two;
    std::unique_ptr<RawPeer> deaf;
    {
        Pump pump(hostSide->network);
        two = join("two");
        deaf = std::make_unique<RawPeer>(port, kId);
    }
    ASSERT_TRUE(deaf->echoed);
    const std::vector<Node*> all = {hostSide.get(), two.get()};
    ASSERT_TRUE(run(all, [&] { return host(*hostSide).nodeCount() == 3; }));
    // A message of 12 MiB back to itself alone (a character takes four bytes
    // in a message): over the bound, and more than the buffers on the way
    // hold.
    testing::internal::CaptureStdout();
    deaf->transmit(3, std::string(3u << 20, 'x'));
    // The host's thread for a connection reads and writes it in turn, and a
    // write that the peer does not take holds up its reads: the chat waits
    // until the host has the whole message, or its lines for the deaf peer
    // could fill the buffers on the way first and leave the message unread
    // until the lines alone pass the bound.
    const bool relayed = run(
        all,
        [&] {
            return std::any_of(hostSide->handler.calls.begin(), hostSide->handler.calls.end(),
                               [](const std::string& call) { return call.rfind("relay ", 0) == 0; });
        },
        20000);
    int said = 0;
    const bool left = run(
        all,
        [&] {
            two->session.chat("line " + std::to_string(said++));
            return std::count(hostSide->handler.calls.begin(), hostSide->handler.calls.end(), "leave 3") == 1;
        },
        8000);
    const std::string log = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(relayed) << log;
    ASSERT_TRUE(left) << log;
    EXPECT_NE(log.find("has not taken"), std::string::npos) << log;
    EXPECT_EQ(host(*hostSide).nodeCount(), 2u);
    EXPECT_TRUE(two->session.connected());

    // The chat went on throughout and goes on.
    while (hostSide->session.hasChat())
        hostSide->session.getChat();
    two->session.chat("after");
    std::string last;
    ASSERT_TRUE(run(all, [&] {
        while (hostSide->session.hasChat())
            last = hostSide->session.getChat();
        return last == "after";
    }));
    size_t count = 0;
    EXPECT_TRUE(deaf->tcp.drain(count));
}

// The host closes its session while a joined peer that reads nothing has
// megabytes on their way to it.
TEST_F(Sessions, TheHostClosesWithinASecondWhateverAJoinedPeerDoes) {
    std::unique_ptr<Node> hostSide = hostNode();
    std::unique_ptr<RawPeer> deaf;
    {
        Pump pump(hostSide->network);
        deaf = std::make_unique<RawPeer>(port, kId);
    }
    ASSERT_TRUE(deaf->echoed);
    ASSERT_TRUE(run({hostSide.get()}, [&] { return host(*hostSide).nodeCount() == 2; }));
    // A 12 MiB message back to itself (a character takes four bytes in a
    // message): relayed, it leaves the host's thread for the peer stuck
    // writing, since the buffers on the way hold less.
    deaf->transmit(2, std::string(3u << 20, 'x'));
    ASSERT_TRUE(run({hostSide.get()}, [&] {
        return std::count_if(hostSide->handler.calls.begin(), hostSide->handler.calls.end(),
                             [](const std::string& call) { return call.rfind("relay ", 0) == 0; }) == 1;
    }));
    ASSERT_TRUE(deaf->tcp.readable(3000));

    const auto start = std::chrono::steady_clock::now();
    hostSide.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1) * testing_support::kSanitizerSlowdown);
    size_t count = 0;
    EXPECT_TRUE(deaf->tcp.drain(count));
}

TEST_F(Sessions, AnotherProtocolIsRefusedWith105) {
    const std::unique_ptr<Node> hostSide = hostNode();
    std::unique_ptr<Node> other;
    {
        Pump pump(hostSide->network);
        other = join("other", "127.0.0.1", "another-game");
    }
    EXPECT_FALSE(other->session.connected());
    EXPECT_EQ(other->session.status(), 105);
    EXPECT_EQ(other->network.peerOf(other->session.data()), nullptr);
}

TEST_F(Sessions, ASearchOfTheLocalNetworkFindsTheHost) {
    settings.lanAddress = "127.255.255.255";
    const std::unique_ptr<Node> hostSide = hostNode();
    std::unique_ptr<Node> searcher;
    {
        Pump pump(hostSide->network);
        searcher = join("searcher", "?");
    }
    ASSERT_TRUE(searcher->session.connected()) << searcher->session.status();
    EXPECT_EQ(searcher->session.id(), 2u);
}

TEST_F(Sessions, AJoinForAnIdNoCallAnnouncedIsRefused) {
    const std::unique_ptr<Node> hostSide = hostNode();
    Pump pump(hostSide->network);
    Raw stranger = Raw::tcpTo(port);
    stranger.write(frame(bytesOf(brisk::imp_sdl::joinMessage(nullptr, kName, kId))));
    const std::vector<uint8_t> sorry = frame(bytesOf(brisk::imp_sdl::refusalMessage(nullptr)));
    EXPECT_EQ(stranger.read(sorry.size()), sorry);
    EXPECT_TRUE(stranger.ended());
}

// The other tests keep the game's own timeout: a join on a loaded machine
// may take longer than this one, which is still long enough for a loaded
// machine's frames to show both waiting.
TEST_F(Sessions, ASilentConnectionOrCallIsDroppedAfterTheTimeout) {
    settings.pendingSeconds = 1;
    const std::unique_ptr<Node> hostSide = hostNode();
    Raw silent = Raw::tcpTo(port);
    Raw caller = Raw::udp();
    caller.sendTo(port, handshake("BriskNetCall", kName, "ABCDEFGH"));
    // Each is seen waiting, in whichever frames the host takes them.
    bool connectionWaited = false;
    bool callWaited = false;
    ASSERT_TRUE(run({hostSide.get()}, [&] {
        connectionWaited = connectionWaited || host(*hostSide).pendingConnections() == 1;
        callWaited = callWaited || host(*hostSide).pendingCalls() == 1;
        return connectionWaited && callWaited;
    }));
    ASSERT_TRUE(run(
        {hostSide.get()},
        [&] { return host(*hostSide).pendingConnections() == 0 && host(*hostSide).pendingCalls() == 0; }, 10000));
    EXPECT_TRUE(silent.ended());
    EXPECT_TRUE(hostSide->session.connected());
}

// A host played by the test: it echoes the call and answers the join with
// the frame given.
TEST_F(Sessions, TheWelcomeDecidesTheJoin) {
    struct Case {
        std::function<SerialBuffer(const UDPSocket::Id&)> reply;
        int32_t status;
    };
    const std::vector<Case> cases = {
        {[](const UDPSocket::Id& id) { return brisk::imp_sdl::welcomeMessage(nullptr, kName, id, 5, 7); }, 0},
        {[](const UDPSocket::Id& id) { return brisk::imp_sdl::welcomeMessage(nullptr, kName, id, 0, 7); }, 106},
        {[](const UDPSocket::Id&) { return brisk::imp_sdl::refusalMessage(nullptr); }, 106},
        {[](const UDPSocket::Id&) { return brisk::imp_sdl::welcomeMessage(nullptr, kName, kId, 5, 7); }, 106},
        {[](const UDPSocket::Id& id) {
             SerialBuffer cut = brisk::imp_sdl::joinMessage(nullptr, kName, id);
             return cut;
         },
         106},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        port = freePort();
        Raw udp = Raw::udp(port);
        Raw listener = Raw::tcpListener(port);
        std::thread fake([&] {
            uint16_t from = 0;
            const std::vector<uint8_t> called = udp.receiveFrom(&from, 3000);
            if (called.size() != 21 + kName.size())
                return;
            std::vector<uint8_t> echo = called;
            std::memcpy(echo.data() + 1, "BriskNetEcho", 12);
            udp.sendTo(from, echo);
            UDPSocket::Id id;
            std::memcpy(id.data(), called.data() + 13 + kName.size(), 8);
            Raw connection = listener.accept();
            const std::vector<uint8_t> header = connection.read(4);
            if (header.size() != 4)
                return;
            connection.read((size_t(header[2]) << 8) | header[3]);
            connection.write(frame(bytesOf(cases[i].reply(id))));
            connection.read(1, 500);
        });
        const std::unique_ptr<Node> client = join("guest");
        fake.join();
        EXPECT_EQ(client->session.status(), cases[i].status) << "case " << i;
        EXPECT_EQ(client->session.connected(), cases[i].status == 0) << "case " << i;
        if (cases[i].status == 0) {
            EXPECT_EQ(client->session.id(), 5u);
            EXPECT_EQ(client->session.frame(), 7u);
        }
    }
}

TEST_F(Sessions, AHostNameThatDoesNotResolveGives104Or103ByTheProbe) {
    Raw listening = Raw::tcpListener(freePort());
    const uint16_t closed = freePort();
    settings.resolve = [](const std::string& name, uint16_t port, IPaddress& ip) {
        return name != "nowhere.invalid" && SDLNet_ResolveHost(&ip, name.c_str(), port) == 0;
    };
    struct Case {
        std::string probe;
        uint16_t probePort;
        int32_t status;
    };
    for (const Case& c : {Case{"", 80, 104}, Case{"127.0.0.1", closed, 103}, Case{"nowhere.invalid", 80, 103},
                          Case{"127.0.0.1", listening.port(), 104}}) {
        settings.probeHost = c.probe;
        settings.probePort = c.probePort;
        const std::unique_ptr<Node> client = join("guest", "nowhere.invalid");
        EXPECT_EQ(client->session.status(), c.status) << c.probe << ":" << c.probePort;
        EXPECT_FALSE(client->session.connected());
    }
}

TEST_F(Sessions, WithNoHostTheClientCallsSixTimesOverAbout2Seconds) {
    Raw quiet = Raw::udp(port);
    const auto start = std::chrono::steady_clock::now();
    const std::unique_ptr<Node> client = join("guest");
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(client->session.status(), 104);
    EXPECT_GE(seconds, 2.05);
    EXPECT_LT(seconds, 3.0);
    int calls = 0;
    for (std::vector<uint8_t> datagram = quiet.receiveFrom(nullptr, 0); !datagram.empty();
         datagram = quiet.receiveFrom(nullptr, 0)) {
        EXPECT_EQ(datagram.size(), 21 + kName.size());
        EXPECT_EQ(std::string(datagram.begin(), datagram.begin() + 13), "@BriskNetCall");
        ++calls;
    }
    EXPECT_EQ(calls, 12);
}

} // namespace
