// The socket back-end's transport: TCP frames written and collected by each
// connection's thread, and UDP datagrams, against plain sockets on loopback.

#include "sdl_fixtures.h"

#include "support/fatal.h"

#include "brisk/reflect/serialization.h"

#include <gtest/gtest.h>

using brisk::SerialBuffer;
using brisk::imp_sdl::Datagrams;
using brisk::imp_sdl::TCPSocket;
using brisk::imp_sdl::UDPSocket;
using namespace net_sdl_test;

namespace {

class SocketLibrary : public testing::Test {
protected:
    SocketLibrary() { SDLNet_Init(); }
    ~SocketLibrary() override { SDLNet_Quit(); }
};

SerialBuffer bufferOf(const std::vector<uint8_t>& bytes) {
    SerialBuffer buffer(nullptr, brisk::SerialSync);
    buffer.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    return buffer;
}

// The byte at index i is seed + 7·i, wrapping at 256, so with seed 3 the bytes run 3, 10, 17, and
// index 37 gives 262 mod 256 = 6; a misplaced or repeated piece of a frame shows up as a mismatch.
std::vector<uint8_t> pattern(size_t size, uint8_t seed = 0) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    return bytes;
}

// A connection of ours to a plain socket that the test plays.
struct Connection {
    // Members are built in declaration order, so the listener exists before ours connects to it
    // and theirs then accepts that connection; reordering the members would break the connect.
    // Each default construction takes its own free port.
    explicit Connection(uint16_t port = freePort())
        : listener(Raw::tcpListener(port)), ours(address(port), nullptr), theirs(listener.accept()) {}
    Raw listener;
    TCPSocket ours;
    Raw theirs;
};

// Returns an empty message if nothing arrives within the time. Once the socket is closed, receive
// is no longer called.
SerialBuffer receiveWithin(TCPSocket& socket, int milliseconds = 3000) {
    SerialBuffer message;
    waitFor([&] { return socket.open() && socket.receive(message); }, milliseconds);
    return message;
}

// The header is the length in four bytes, high first: 3000 is 0x0BB8, so the payload goes as 1024,
// 1024 and 3000 − 2048 = 952. 70000 is 0x011170; an empty pieces list leaves only the 1024 bound
// and the reassembly to check.
TEST(FrameWriting, LengthBigEndianThenPiecesOfAtMost1024) {
    struct Case {
        uint32_t length;
        std::vector<uint8_t> header;
        std::vector<uint32_t> pieces;
    };
    for (const Case& c :
         {Case{3000, {0x00, 0x00, 0x0B, 0xB8}, {1024, 1024, 952}}, Case{1024, {0x00, 0x00, 0x04, 0x00}, {1024}},
          Case{1, {0, 0, 0, 1}, {1}}, Case{70000, {0x00, 0x01, 0x11, 0x70}, {}}}) {
        const std::vector<uint8_t> payload = pattern(c.length);
        std::vector<std::vector<uint8_t>> writes;
        // The callback records each write and reports all its bytes taken, as a full socket write
        // would.
        ASSERT_TRUE(TCPSocket::writeFrame(payload.data(), c.length, [&](const uint8_t* bytes, uint32_t count) {
            writes.emplace_back(bytes, bytes + count);
            return static_cast<int32_t>(count);
        }));
        // At least the header and one piece of payload.
        ASSERT_GE(writes.size(), 2u);
        EXPECT_EQ(writes[0], c.header) << c.length;
        std::vector<uint8_t> joined;
        for (size_t i = 1; i < writes.size(); ++i) {
            EXPECT_LE(writes[i].size(), 1024u);
            if (!c.pieces.empty()) {
                EXPECT_EQ(writes[i].size(), c.pieces.at(i - 1)) << c.length << " piece " << i;
            }
            joined.insert(joined.end(), writes[i].begin(), writes[i].end());
        }
        EXPECT_EQ(joined, payload);
    }

    // The second call is the first payload piece after the header; reporting one byte short there
    // must make writeFrame fail without trying further pieces.
    int calls = 0;
    const std::vector<uint8_t> payload = pattern(3000);
    EXPECT_FALSE(TCPSocket::writeFrame(payload.data(), 3000, [&](const uint8_t*, uint32_t count) {
        return static_cast<int32_t>(++calls == 2 ? count - 1 : count);
    }));
    EXPECT_EQ(calls, 2) << "writing stops at the first short piece";
}

TEST_F(SocketLibrary, AMessageLeavesAsOneFrame) {
    Connection c;
    ASSERT_TRUE(c.theirs.ok());
    const std::vector<uint8_t> payload = pattern(3000, 3);
    ASSERT_TRUE(c.ours.send(bufferOf(payload)));
    // 3004 is the 4-byte header plus the 3000-byte payload.
    EXPECT_EQ(c.theirs.read(3004), frame(payload));
    EXPECT_FALSE(c.theirs.readable(20)) << "nothing follows the frame";
}

TEST_F(SocketLibrary, FramesArrivingTogetherComeOutInOrder) {
    Connection c;
    std::vector<uint8_t> wire;
    for (const char* word : {"one", "two", "three"}) {
        const std::vector<uint8_t> one = frame(text(word));
        wire.insert(wire.end(), one.begin(), one.end());
    }
    c.theirs.write(wire);
    // Only the first frame is sure to be ready here.
    ASSERT_TRUE(waitFor([&] { return c.ours.hasMessages(); }));
    // The connection's thread hands each frame out as it completes it: the
    // later ones may still be on their way.
    for (const char* word : {"one", "two", "three"}) {
        SerialBuffer message;
        ASSERT_TRUE(waitFor([&] { return c.ours.receive(message); })) << word;
        EXPECT_EQ(bytesOf(message), text(word));
        EXPECT_EQ(message.mode(), brisk::SerialSync);
    }
    // After the three frames no message is left, and draining them does not end the connection.
    SerialBuffer none;
    EXPECT_FALSE(c.ours.receive(none));
    EXPECT_TRUE(c.ours.connected());
}

// The main thread drains while the thread stores: every frame comes out
// once, whole and in order.
TEST_F(SocketLibrary, FramesArrivingDuringDrainsAreNeitherLostNorDuplicated) {
    // The one-plus keeps every payload at least one byte, so payload[0] exists and no frame is
    // empty. For example, frame 100 carries 1 + 3700 mod 3000 = 701 bytes. Its first byte is the
    // frame's index mod 256, so the order is checked as well as the content.
    Connection c;
    constexpr uint32_t kFrames = 300;
    std::thread writer([&] {
        for (uint32_t i = 0; i < kFrames; ++i) {
            std::vector<uint8_t> payload = pattern(1 + (i * 37) % 3000, static_cast<uint8_t>(i));
            payload[0] = static_cast<uint8_t>(i);
            std::vector<uint8_t> bytes = frame(payload);
            // Split frames across writes, so some arrive while a drain runs.
            const size_t half = bytes.size() / 2;
            c.theirs.write(std::vector<uint8_t>(bytes.begin(), bytes.begin() + half));
            if (i % 16 == 0)
                std::this_thread::sleep_for(std::chrono::microseconds(300));
            c.theirs.write(std::vector<uint8_t>(bytes.begin() + half, bytes.end()));
        }
    });
    uint32_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Draining is retried until all 300 frames are out or ten seconds pass. The ASSERT stops at
    // the first frame that is wrong or out of order.
    while (next < kFrames && std::chrono::steady_clock::now() < deadline) {
        SerialBuffer message;
        while (c.ours.receive(message)) {
            std::vector<uint8_t> expected = pattern(1 + (next * 37) % 3000, static_cast<uint8_t>(next));
            expected[0] = static_cast<uint8_t>(next);
            ASSERT_EQ(bytesOf(message), expected) << "frame " << next;
            ++next;
        }
    }
    writer.join();
    EXPECT_EQ(next, kFrames);
    SerialBuffer extra;
    EXPECT_FALSE(c.ours.receive(extra));
}

// After the peer's close, connected turns false first while open stays true. Only a receive that
// finds no frame closes the socket.
TEST_F(SocketLibrary, AfterThePeerClosesSendFailsAndReceiveCloses) {
    Connection c;
    c.theirs.close();
    ASSERT_TRUE(waitFor([&] { return !c.ours.connected(); }));
    EXPECT_FALSE(c.ours.send(bufferOf(text("late"))));
    EXPECT_TRUE(c.ours.open());
    SerialBuffer message;
    EXPECT_FALSE(c.ours.receive(message));
    EXPECT_FALSE(c.ours.open());
    EXPECT_FALSE(c.ours.connected());
}

// A peer's last words before it closed still arrive.
TEST_F(SocketLibrary, FramesReceivedBeforeThePeerClosedAreStillHandedOut) {
    Connection c;
    c.theirs.write(frame(text("goodbye")));
    c.theirs.close();
    ASSERT_TRUE(waitFor([&] { return !c.ours.connected(); }));
    SerialBuffer message;
    // The frame stored before the close comes out once, and only the next receive finds the socket
    // done and closes it.
    ASSERT_TRUE(c.ours.receive(message));
    EXPECT_EQ(bytesOf(message), text("goodbye"));
    EXPECT_FALSE(c.ours.receive(message));
    EXPECT_FALSE(c.ours.open());
}

TEST_F(SocketLibrary, AnOversizedFrameEndsOnlyItsOwnConnection) {
    const uint16_t port = freePort();
    TCPSocket listener(port, nullptr);
    Raw bad = Raw::tcpTo(port);
    Raw good = Raw::tcpTo(port);
    std::unique_ptr<TCPSocket> first, second;
    // The accept order is not tied to the order of the raw connections, so both sockets are taken
    // and sorted out below.
    ASSERT_TRUE(waitFor([&] { return (first = listener.accept()) != nullptr; }));
    ASSERT_TRUE(waitFor([&] { return (second = listener.accept()) != nullptr; }));
    // Which accepted socket is which: the bad one dies.
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // The header declares 0x01000001 = 16777217 bytes, which is the number the log line must name.
    bad.write({0x01, 0x00, 0x00, 0x01, 'x'});
    good.write(frame(text("fine")));
    ASSERT_TRUE(waitFor([&] { return !first->connected() || !second->connected(); }));
    // A short pause before the captured output is read, so the dying connection's log line is in
    // it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Frame of 16777217 bytes from 127.0.0.1:"), std::string::npos) << said;
    TCPSocket& alive = first->connected() ? *first : *second;
    TCPSocket& dead = first->connected() ? *second : *first;
    EXPECT_TRUE(alive.connected());
    EXPECT_EQ(bytesOf(receiveWithin(alive)), text("fine"));
    SerialBuffer none;
    EXPECT_FALSE(dead.receive(none));
    EXPECT_TRUE(bad.ended());
    EXPECT_TRUE(alive.send(bufferOf(text("still here"))));
    // 14 bytes are the 4-byte header and the 10 bytes of "still here".
    EXPECT_EQ(good.read(14), frame(text("still here")));
}

TEST_F(SocketLibrary, AnEmptyFrameIsDropped) {
    Connection c;
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // A header of zero length with no payload, straight before a proper frame in the same write.
    std::vector<uint8_t> wire = {0, 0, 0, 0};
    const std::vector<uint8_t> next = frame(text("next"));
    wire.insert(wire.end(), next.begin(), next.end());
    c.theirs.write(wire);
    const SerialBuffer message = receiveWithin(c.ours);
    // The captured output is discarded; only the message and the connection state matter.
    testing::internal::GetCapturedStdout();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(bytesOf(message), text("next"));
    EXPECT_TRUE(c.ours.connected());
}

// The peer sends a header and half a payload, then nothing.
TEST_F(SocketLibrary, AStalledPeerDelaysNeitherOurFramesNorClose) {
    Connection c;
    // The header declares 0x1000 = 4096 bytes, but only four follow, so the connection's thread
    // waits mid-frame.
    c.theirs.write({0x00, 0x00, 0x10, 0x00, 'h', 'a', 'l', 'f'});
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_TRUE(c.ours.send(bufferOf(text("out"))));
    // Seven bytes are the header plus "out": a send goes through while a read is unfinished.
    EXPECT_EQ(c.theirs.read(7, 500), frame(text("out")));
    EXPECT_TRUE(c.ours.connected());
    EXPECT_FALSE(c.ours.hasMessages());

    const auto start = std::chrono::steady_clock::now();
    c.ours.close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_FALSE(c.ours.open());
    EXPECT_TRUE(c.theirs.ended());
}

// A connection of ours to a plain socket that reads nothing, through a small
// receive buffer, so that our thread soon blocks in a write.
struct DeafPeer {
    // The 4096-byte receive buffer on the raw side fills fast, so writes to it soon block. If no
    // accept happens in time, ours stays null, which the tests assert on.
    DeafPeer() : port(freePort()), listener(TCPSocket(port, nullptr)), theirs(Raw::tcpTo(port, 4096)) {
        waitFor([&] { return (ours = listener.accept()) != nullptr; });
    }
    uint16_t port;
    TCPSocket listener;
    Raw theirs;
    std::unique_ptr<TCPSocket> ours;
};

TEST_F(SocketLibrary, CloseReturnsWithinASecondWhileTheThreadIsBlockedWritingToAPeerThatDoesNotRead) {
    DeafPeer deaf;
    ASSERT_TRUE(deaf.ours);
    // Four sends of 4 MiB give 16 MiB queued, far more than the buffers on the way hold.
    for (int i = 0; i < 4; ++i)
        ASSERT_TRUE(deaf.ours->send(bufferOf(pattern(4u << 20, static_cast<uint8_t>(i)))));
    // Bytes arrive, and the thread is then stuck in its write.
    ASSERT_TRUE(deaf.theirs.readable(3000));
    // The status string shows the thread inside a write.
    ASSERT_TRUE(waitFor([&] { return std::string(deaf.ours->status()) == "Sending"; }));

    const auto start = std::chrono::steady_clock::now();
    deaf.ours->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(deaf.ours->open());
    size_t count = 0;
    EXPECT_TRUE(deaf.theirs.drain(count));
    // Fewer than the 16 MiB sent reached the peer.
    EXPECT_LT(count, 16u << 20) << "the close cut the writes short";
}

// A bound in bytes and a time in seconds given to limit, how many messages of 1 MiB are sent, and
// whether the connection must be dropped.
struct BehindCase {
    const char* what;
    uint32_t bound;
    double seconds;
    int messages;
    bool dropped;
};

// Each case: 12 MiB in messages of 1 MiB to a peer that reads nothing, under
// limits. The socket buffers on the way take up to some 5 MiB of it, so that
// between 7 and 12 MiB stay waiting.
TEST_F(SocketLibrary, APeerThatStaysBehindTheBoundIsDroppedWithAWarning) {
    // With 7 to 12 MiB waiting, the 64 MiB bound is never passed. 4 MiB is passed for longer than
    // 0.3 s. 64 KiB times four is 256 KiB, passed at once, while the 100 s time leaves the instant
    // rule alone to drop the peer.
    for (const BehindCase& c : {BehindCase{"within the bound", 64u << 20, 0.2, 12, false},
                                BehindCase{"behind for longer than the time", 4u << 20, 0.3, 12, true},
                                BehindCase{"over four times the bound at once", 64u << 10, 100, 12, true}}) {
        DeafPeer deaf;
        ASSERT_TRUE(deaf.ours) << c.what;
        // The limits are set before any send, so they apply to every message.
        deaf.ours->limit(c.bound, c.seconds);
        testing::internal::CaptureStdout();
        // The results are not checked: once the connection is dropped, a later send may be
        // refused.
        for (int i = 0; i < c.messages; ++i)
            deaf.ours->send(bufferOf(pattern(1u << 20, static_cast<uint8_t>(i))));
        // Checked the way the host checks its peers, frame after frame, for
        // twice the time (at most a few seconds).
        const auto start = std::chrono::steady_clock::now();
        // For 0.2 s the watch lasts 0.4 s; for 100 s it is capped at 3 s.
        const auto until = start + std::chrono::duration<double>(std::min(2 * c.seconds, 3.0));
        bool connected = true;
        // Polls every 2 ms and stops at the first frame that finds the connection gone.
        while (connected && std::chrono::steady_clock::now() < until) {
            connected = deaf.ours->connected();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(connected, !c.dropped) << c.what;
        EXPECT_EQ(said.find("has not taken") != std::string::npos, c.dropped) << c.what << ": " << said;
        if (!c.dropped)
            continue;
        EXPECT_NE(said.find("Peer 127.0.0.1:"), std::string::npos) << said;
        // A dropped connection refuses further sends.
        EXPECT_FALSE(deaf.ours->send(bufferOf(text("more")))) << c.what;
        // The dropped connection closes at once.
        const auto closing = std::chrono::steady_clock::now();
        deaf.ours->close();
        EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(1)) << c.what;
        size_t count = 0;
        EXPECT_TRUE(deaf.theirs.drain(count)) << c.what;
    }
}

TEST_F(SocketLibrary, MisusingASocketIsFatal) {
    // One port serves every case, each in its own lambda with its own sockets.
    const uint16_t port = freePort();
    testing_support::expectFatal(
        [&] {
            // A TCPSocket built from a port alone listens, so sending and receiving on it are
            // fatal.
            TCPSocket listener(port, nullptr);
            listener.send(bufferOf(text("x")));
        },
        "Host socket cannot send data.");
    testing_support::expectFatal(
        [&] {
            TCPSocket listener(port, nullptr);
            SerialBuffer message;
            listener.receive(message);
        },
        "Host socket cannot receive data.");
    testing_support::expectFatal(
        [&] {
            Datagrams datagrams;
            UDPSocket host(datagrams, port, "veloria-test");
            host.send(bufferOf(text("x")));
        },
        "Host socket cannot send data.");
    testing_support::expectFatal(
        [&] {
            // The raw listener gives the connection something to connect to, so accept is called
            // on a socket that is not a host.
            Raw listener = Raw::tcpListener(port);
            TCPSocket connection(address(port), nullptr);
            connection.accept();
        },
        "Can't accept on non-host socket!");
    testing_support::expectFatal(
        [&] {
            // A socket built on a default Address counts as invalid, and sending on it is fatal.
            TCPSocket closed(brisk::imp_sdl::Address(), nullptr);
            closed.send(bufferOf(text("x")));
        },
        "Cannot send; Invalid TCPSocket.");
}

struct Datagram : SocketLibrary {
    // Peer is declared before ours, so its port exists when ours is built to address it; the id is
    // left empty.
    Datagram() : peer(Raw::udp()), stranger(Raw::udp()), ours(datagrams, address(peer.port()), {}, "veloria-test") {}
    Datagrams datagrams;
    Raw peer;
    Raw stranger;
    UDPSocket ours;

    // What ours receives without an address out, within a short wait.
    bool receive(SerialBuffer& message) {
        return waitFor([&] { return ours.receive(message); }, 100);
    }
};

// A leading '+' marks a message, and the rest of the datagram is its payload: '+' alone gives zero
// bytes, '+ab' gives "ab".
TEST_F(Datagram, APlusAloneIsAnEmptyMessage) {
    peer.sendTo(ours.localPort(), {'+'});
    SerialBuffer message;
    ASSERT_TRUE(receive(message));
    EXPECT_EQ(message.size(), 0u);

    peer.sendTo(ours.localPort(), {'+', 'a', 'b'});
    SerialBuffer data;
    ASSERT_TRUE(receive(data));
    EXPECT_EQ(bytesOf(data), text("ab"));
}

// Without an address out, only datagrams from the address ours was built for count, so the
// stranger's is not taken.
TEST_F(Datagram, OnlyTheSocketsOwnAddressIsHeardWithoutAnAddressOut) {
    stranger.sendTo(ours.localPort(), {'+', 's'});
    SerialBuffer message;
    EXPECT_FALSE(receive(message));
    EXPECT_EQ(message.size(), 0u);

    // Sent again, so the test does not rely on the first datagram still waiting after the failed
    // receive.
    stranger.sendTo(ours.localPort(), {'+', 's'});
    brisk::imp_sdl::Address from;
    ASSERT_TRUE(waitFor([&] { return ours.receive(message, &from); }, 300));
    EXPECT_EQ(bytesOf(message), text("s"));
    EXPECT_EQ(from, address(stranger.port()));
}

TEST_F(Datagram, OtherDatagramsAreNotMessages) {
    // None of these starts with '+': a call word, a plain byte, and a '+' that is not first.
    for (const std::vector<uint8_t>& bytes : {text("@BriskNetCall"), text("x"), text("-+")}) {
        peer.sendTo(ours.localPort(), bytes);
        SerialBuffer message;
        EXPECT_FALSE(receive(message));
    }
}

TEST_F(Datagram, AFastMessageGoesOutBehindAPlusUpToTheBuffersSize) {
    ASSERT_TRUE(ours.send(bufferOf(text("fast"))));
    // The message goes out with a '+' in front, as the receive side expects.
    EXPECT_EQ(peer.receiveFrom(), text("+fast"));

    // 4095 bytes plus the '+' make 4096, the largest datagram accepted; 4096 bytes would make 4097
    // and be refused.
    const std::vector<uint8_t> largest = pattern(4095);
    ASSERT_TRUE(ours.send(bufferOf(largest)));
    EXPECT_EQ(peer.receiveFrom().size(), 4096u);

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(ours.send(bufferOf(pattern(4096))));
    const std::string said = testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("Fast message of 4096 bytes does not fit a datagram; not sent."), std::string::npos) << said;
    // Nothing reaches the peer after the refusal.
    EXPECT_TRUE(peer.receiveFrom(nullptr, 50).empty());
    EXPECT_TRUE(ours.open()) << "a message too long is no socket failure";
}

} // namespace
