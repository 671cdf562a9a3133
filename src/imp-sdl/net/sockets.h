#pragma once
// The transport under the SDL network back-end: addresses, TCP connections
// that carry length-prefixed frames, each served by a thread "TCP-sock", and
// UDP sockets that carry single datagrams. Everything here is called from the
// main thread; only a connection's own thread runs elsewhere.
//
// Bytes from a peer are never fatal: a bad frame or datagram is dropped with
// a warning, or the connection ends. The fatal errors here are the program's
// own misuse of a socket.

#include "brisk/net/peer_warnings.h"
#include "brisk/reflect/serialbuffer.h"

#include <SDL2/SDL_net.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace brisk {
class Thread;
}

namespace brisk::imp_sdl {

// What the back-end reads from the settings, and its seams for tests.
struct Settings {
    // What "?" stands for: where a search of the local network calls.
    std::string lanAddress = "255.255.255.255";
    // The host the internet probe connects to when a join fails; empty
    // skips the probe, so nothing outside is contacted unless a user names
    // a host.
    std::string probeHost;
    uint16_t probePort = 80;
    // A host's pending calls and connections, each: how long one may wait
    // for the rest of the join, and how many may wait at once.
    double pendingSeconds = 10;
    uint32_t pendingLimit = 64;
    // The most bytes a download gathers between two polls: it then waits for
    // the next poll, and more bytes fail it when that poll is a second late,
    // so a server that never stops cannot exhaust memory.
    uint32_t downloadHold = 16u << 20;
    // A connection's messages not yet written, in bytes: a peer that keeps
    // more than the bound waiting for longer than the time, or four times
    // the bound at all, is dropped.
    uint32_t sendBound = 8u << 20;
    double behindSeconds = 5;
    // Resolves a host name for the port; the socket library when empty.
    std::function<bool(const std::string& host, uint16_t port, IPaddress& out)> resolve;
};

class Address {
public:
    // The any-address, port 0.
    Address() = default;
    explicit Address(const IPaddress& ip) : ip_(ip) {}
    // An empty name is the any-address (for listening), "?" the settings'
    // LAN address; anything else is resolved.
    Address(const Settings& settings, const std::string& host, uint16_t port);

    const IPaddress& ip() const { return ip_; }
    IPaddress& ip() { return ip_; }
    bool resolveFailed() const { return resolveFailed_; }
    // The last octet is 255.
    bool broadcast() const;
    std::string text() const;

    // Host first, then port, as the socket library keeps them.
    bool operator<(const Address& other) const;
    bool operator==(const Address& other) const;

private:
    IPaddress ip_{0, 0};
    bool resolveFailed_ = false;
};

// One TCP connection, or a listening socket (which only accepts and has no
// thread). A connection's thread writes queued messages as frames and
// collects complete incoming frames; the main thread queues, takes and
// checks, and never waits on the thread except in close, and there for a
// moment only: a peer that does not read has its connection shut down under
// the blocked write.
class TCPSocket {
public:
    // A frame longer than this ends the connection rather than being
    // allocated.
    static constexpr uint32_t kFrameCap = 16u << 20;
    static constexpr uint32_t kPiece = 1024;
    static constexpr std::chrono::milliseconds kFlushTime{300};

    // Listening on the port, on every interface.
    TCPSocket(uint16_t port, ModuleSet* context);
    // Connects (blocking); the thread starts once connected.
    TCPSocket(const Address& address, ModuleSet* context);
    // A connection a listening socket accepted.
    TCPSocket(TCPsocket accepted, ModuleSet* context);
    ~TCPSocket();
    TCPSocket(const TCPSocket&) = delete;
    TCPSocket& operator=(const TCPSocket&) = delete;

    // Queues the message; false once the connection is dead. The buffer is
    // written by the thread within about 2 ms and must not change meanwhile.
    bool send(const SerialBuffer& message);
    // Hands out the oldest complete frame, frames that arrived before the
    // connection died included; false when there is none, and then a dead
    // connection is closed.
    bool receive(SerialBuffer& message);
    bool connected();
    // A complete frame is waiting.
    bool hasMessages();
    // A waiting connection, or null; listening sockets only.
    std::unique_ptr<TCPSocket> accept();
    // Stops the thread, then releases the connection. What was queued gets
    // until kFlushTime after the first stop request to leave.
    void close();
    // Asks the thread to write what is queued and end; close waits for it.
    // Closing many connections at once asks each first, so that their
    // moments to flush run side by side.
    void stop();
    // How much the connection's messages may fall behind (see Settings).
    void limit(uint32_t sendBound, double behindSeconds);

    bool listening() const { return listening_; }
    bool open() const { return handle_ != nullptr; }
    const Address& address() const { return address_; }
    // Clears and answers the heartbeat the thread sets on every pass.
    bool takeHeartbeat() { return heartbeat_.exchange(false); }
    uint32_t stallCount = 0;
    // Where the thread is; diagnostic only.
    const char* status() const { return status_.load(); }

    // Writes one frame through the write call (the socket library's send on
    // a connection): the length, big-endian, then the payload in pieces of
    // at most kPiece bytes. False when a write came back short.
    static bool writeFrame(const uint8_t* bytes, uint32_t length,
                           const std::function<int32_t(const uint8_t*, uint32_t)>& write);

private:
    using Clock = std::chrono::steady_clock;

    void start();
    // Main thread: drops the connection with a warning when its peer has
    // stayed behind too long; false once the connection is dead.
    bool keepingUp();
    // Main thread: ends a live connection at once, under a blocked write too.
    void drop(const std::string& warning);
    // Shuts the descriptor down, which wakes a write blocked on it.
    void cut();
    static void runThread(void* self);
    void run();
    bool sendQueued();
    // One read of what the connection has waiting; false ends the thread.
    bool readSome();

    bool listening_ = false;
    Address address_;
    TCPsocket handle_ = nullptr;
    SDLNet_SocketSet set_ = nullptr;
    ModuleSet* context_;
    std::unique_ptr<Thread> thread_;

    // Guarded by sendMutex_: the outgoing queue, of which the first sent_
    // messages are written; they are released on the main thread.
    std::mutex sendMutex_;
    std::deque<SerialBuffer> outgoing_;
    uint32_t sent_ = 0;
    // The bytes of the messages not yet written.
    uint64_t waiting_ = 0;

    // Main thread only: the limits and since when the peer is behind them.
    uint32_t sendBound_ = 8u << 20;
    double behindSeconds_ = 5;
    bool behind_ = false;
    Clock::time_point behindSince_;
    // The connection's descriptor, or -1 where it could not be found: then a
    // close waits for a blocked write.
    int descriptor_ = -1;

    // Guarded by receiveMutex_: complete frames the thread read, and dead.
    std::mutex receiveMutex_;
    std::deque<std::vector<uint8_t>> frames_;
    // Set by the thread as it ends, after its last frame.
    std::atomic<bool> dead_{false};

    // Main thread only.
    std::deque<SerialBuffer> incoming_;

    // The thread's own: warnings about the peer's frames, and the frame
    // being read.
    PeerWarnings warnings_;
    std::array<uint8_t, 4> header_{};
    uint32_t headerProgress_ = 0;
    uint32_t frameLength_ = 0;
    std::vector<uint8_t> frame_;

    std::mutex stateMutex_;
    std::condition_variable wake_;
    std::atomic<bool> stop_{false};
    // Guarded by stateMutex_: when the first stop was asked, and the thread
    // has ended its work.
    Clock::time_point stopAt_;
    bool finished_ = false;
    std::atomic<bool> heartbeat_{false};
    std::atomic<const char*> status_{"Closed"};
};

// The datagram buffer every UDP socket of one back-end builds and receives
// its datagrams in, so that no datagram allocates. Main thread only.
struct Datagrams {
    static constexpr uint32_t kSize = 4096;

    Datagrams();
    Datagrams(const Datagrams&) = delete;
    Datagrams& operator=(const Datagrams&) = delete;

    std::array<uint8_t, kSize> buffer{};
    UDPpacket out{};
    UDPpacket in{};
    uint32_t bytesSent = 0;
    uint32_t bytesReceived = 0;
};

class UDPSocket {
public:
    using Id = std::array<uint8_t, 8>;

    // The host's socket on the port: receives calls and data, never sends
    // data itself (its derivatives do).
    UDPSocket(Datagrams& datagrams, uint16_t port, std::string name);
    // A client's socket on any free port, to the address, with the id.
    UDPSocket(Datagrams& datagrams, const Address& to, const Id& id, std::string name);
    ~UDPSocket();
    UDPSocket(const UDPSocket&) = delete;
    UDPSocket& operator=(const UDPSocket&) = delete;

    // A data datagram of the message to the socket's address. A message
    // that does not fit a datagram is not sent (a warning); a failed send
    // closes the socket.
    bool send(const SerialBuffer& message);
    // A data datagram into the message. With from, any sender's and its
    // address is given; without, only the socket's own address is heard.
    // A host socket given derivative answers calls and sets a derivative
    // for each call it echoed; the result is then false.
    bool receive(SerialBuffer& message, Address* from = nullptr, std::unique_ptr<UDPSocket>* derivative = nullptr);
    // The first length bytes of the datagram buffer to the address.
    bool sendRaw(uint32_t length, const Address& to);
    // The length of the datagram now in the buffer, 0 when none waited.
    int32_t receiveRaw(Address& from);

    // Host side of the handshake: the datagram of the length in the buffer,
    // from the address.
    std::unique_ptr<UDPSocket> answerCall(uint32_t length, const Address& from);
    // Client side: calls the socket's address up to attempts times, sleeping
    // through the call between them; true once a host echoed, and then the
    // socket is addressed to it. Sets the status.
    bool call(const std::function<void(float seconds)>& sleep, int32_t attempts = 6);

    void close();
    bool open() const { return handle_ != nullptr; }
    bool host() const { return host_; }
    const Address& address() const { return address_; }
    // The port the socket itself is bound to; 0 without a handle.
    uint16_t localPort() const;
    const Id& id() const { return id_; }
    const std::string& name() const { return name_; }
    int32_t status = 0;

private:
    // A derivative: shares the host's handle without owning it.
    UDPSocket(Datagrams& datagrams, UDPsocket shared, const Address& to, const Id& id, std::string name);
    // Builds '@', the word and the name in the datagram buffer; the length.
    uint32_t handshake(const char* word, bool withId);

    Datagrams& datagrams_;
    bool ownsHandle_ = true;
    bool host_ = false;
    UDPsocket handle_ = nullptr;
    Address address_;
    Id id_{};
    std::string name_;
};

// The handshake words.
inline constexpr char kCall[] = "BriskNetCall";
inline constexpr char kEcho[] = "BriskNetEcho";
inline constexpr char kDeny[] = "BriskNetDeny";
inline constexpr uint32_t kWordLength = 12;

} // namespace brisk::imp_sdl
