/*
 * Provides the socket layer the peers use: addresses, a framed TCP stream that runs its own worker
 * thread, and UDP datagrams that share one buffer and carry a small call, echo and deny handshake.
 * A connected TCPSocket's thread writes queued messages as length-prefixed frames and reads
 * incoming frames without blocking. The main thread appends to the send queue and drains the
 * received frames under separate mutexes, and close stops the thread, shutting the descriptor if
 * it has not finished within the flush time. UDP data goes out with a '+' prefix and handshakes
 * with '@'; a host socket answers a valid call with a derivative that shares its handle and is
 * addressed to the caller.
 */
#include "imp-sdl/net/sockets.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/serialization.h"
#include "brisk/util/thread.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <netinet/in.h>
#include <pthread.h>
#include <sys/socket.h>

namespace brisk::imp_sdl {

namespace {

// The socket library keeps a connection's descriptor second in its socket
// record, after a readiness flag, and offers no call that gives it. It is
// taken only to shut the connection down under a blocked write, and only
// once the descriptor is seen to be a stream to this connection's peer.
int descriptorOf(TCPsocket handle) {
    struct Head {
        int ready;
        int channel;
    };
    // With no peer address there is nothing to match the descriptor against, so no descriptor is
    // used and cut() does nothing for this socket.
    const IPaddress* const peer = SDLNet_TCP_GetPeerAddress(handle);
    if (!peer)
        return -1;
    const int descriptor = reinterpret_cast<const Head*>(handle)->channel;
    int type = 0;
    socklen_t length = sizeof type;
    if (descriptor < 0 || getsockopt(descriptor, SOL_SOCKET, SO_TYPE, &type, &length) != 0 || type != SOCK_STREAM)
        return -1;
    sockaddr_in other{};
    length = sizeof other;
    if (getpeername(descriptor, reinterpret_cast<sockaddr*>(&other), &length) != 0 || other.sin_family != AF_INET ||
        other.sin_addr.s_addr != peer->host || other.sin_port != peer->port)
        return -1;
    return descriptor;
}

} // namespace

Address::Address(const Settings& settings, const std::string& host, uint16_t port) {
    // An empty host resolves to the any-address on the port, which is what the listening and bound
    // constructors below rely on.
    if (host.empty()) {
        SDLNet_ResolveHost(&ip_, nullptr, port);
        return;
    }
    // "?" stands for the configured LAN address; a resolve hook in the settings, when set,
    // replaces the socket library's lookup.
    const std::string name = host == "?" ? settings.lanAddress : host;
    const bool resolved =
        settings.resolve ? settings.resolve(name, port, ip_) : SDLNet_ResolveHost(&ip_, name.c_str(), port) == 0;
    if (!resolved) {
        // A failed lookup leaves a zero address and the flag, which the TCP connect and the UDP
        // call both check before using the address.
        ip_ = IPaddress{0, 0};
        resolveFailed_ = true;
    }
}

bool Address::broadcast() const {
    return (SDLNet_Read32(&ip_.host) & 0xFF) == 0xFF;
}

std::string Address::text() const {
    const uint32_t host = SDLNet_Read32(&ip_.host);
    return std::to_string(host >> 24) + "." + std::to_string((host >> 16) & 0xFF) + "." +
           std::to_string((host >> 8) & 0xFF) + "." + std::to_string(host & 0xFF) + ":" +
           std::to_string(SDLNet_Read16(&ip_.port));
}

bool Address::operator<(const Address& other) const {
    // Compares the raw network-order fields, so the order is not numeric, but it is a strict order
    // consistent with operator==, which is all a map key needs.
    if (ip_.host != other.ip_.host)
        return ip_.host < other.ip_.host;
    return ip_.port < other.ip_.port;
}

bool Address::operator==(const Address& other) const {
    return ip_.host == other.ip_.host && ip_.port == other.ip_.port;
}

TCPSocket::TCPSocket(uint16_t port, ModuleSet* context) : listening_(true), context_(context) {
    address_ = Address(Settings(), "", port);
    // Opening the any-address makes the socket library listen; a listener starts no thread and
    // only accepts.
    handle_ = SDLNet_TCP_Open(&address_.ip());
    if (!handle_)
        std::cout << "Cannot listen on TCP port " << port << ": " << SDLNet_GetError() << std::endl;
}

TCPSocket::TCPSocket(const Address& address, ModuleSet* context) : address_(address), context_(context) {
    // The socket library listens when asked to open the any-address or the
    // broadcast address; neither is a host to connect to.
    const uint32_t host = address.ip().host;
    // Returning here leaves handle_ null, so connected() reports false and the caller sees a
    // failed connection.
    if (address.resolveFailed() || host == INADDR_ANY || host == INADDR_NONE)
        return;
    handle_ = SDLNet_TCP_Open(&address_.ip());
    if (!handle_) {
        std::cout << "Cannot connect to " << address.text() << ": " << SDLNet_GetError() << std::endl;
        return;
    }
    // Only a socket with a live connection gets the worker thread.
    start();
}

TCPSocket::TCPSocket(TCPsocket accepted, ModuleSet* context) : handle_(accepted), context_(context) {
    if (const IPaddress* peer = SDLNet_TCP_GetPeerAddress(handle_))
        address_ = Address(*peer);
    start();
}

TCPSocket::~TCPSocket() {
    close();
}

void TCPSocket::start() {
    // A set of one socket lets the thread poll for readiness with a zero timeout instead of
    // blocking in a read.
    set_ = SDLNet_AllocSocketSet(1);
    if (!set_ || SDLNet_TCP_AddSocket(set_, handle_) < 0) {
        dead_ = true;
        return;
    }
    // May be -1, in which case a blocked write cannot be cut short.
    descriptor_ = descriptorOf(handle_);
    stallCount = 0;
    heartbeat_ = true;
    status_ = "Preparing";
    thread_ = std::make_unique<Thread>(&TCPSocket::runThread, this);
    // A thread that did not start leaves the socket dead, so send and keepingUp report failure.
    if (!thread_->joinable())
        dead_ = true;
}

void TCPSocket::runThread(void* self) {
    pthread_setname_np(pthread_self(), "TCP-sock");
    static_cast<TCPSocket*>(self)->run();
}

// Reads wait for readiness and never block: a peer that stalls in the middle
// of a frame keeps neither the outgoing frames nor close waiting.
void TCPSocket::run() {
    // Each turn sends everything queued, then reads one piece if data is ready and loops at once,
    // else sleeps up to 2 ms unless stop() wakes it.
    frame_.reserve(4096);
    while (!stop_) {
        heartbeat_ = true;
        warnings_.flush();
        status_ = "Send-prepare";
        if (!sendQueued())
            break;

        status_ = "Receive-check";
        const int ready = SDLNet_CheckSockets(set_, 0);
        if (ready < 0)
            break;
        if (ready > 0) {
            if (!readSome())
                break;
            continue;
        }

        status_ = "Delay";
        std::unique_lock lock(stateMutex_);
        wake_.wait_for(lock, std::chrono::milliseconds(2), [this] { return stop_.load(); });
    }

    // Closing writes what was queued before it, such as a refusal sent
    // just before the close.
    if (stop_) {
        status_ = "Send-prepare";
        // A failed write ends the loop without this final flush, since the stream is already
        // broken.
        sendQueued();
    }

    status_ = "Terminating";
    warnings_.flushAll();
    frame_ = std::vector<uint8_t>();
    {
        std::lock_guard lock(receiveMutex_);
        // dead_ is set after the last frame is pushed and under the same mutex receive() uses, so
        // a reader that sees dead_ has already taken every frame.
        dead_ = true;
    }
    status_ = "Terminated";
    {
        std::lock_guard lock(stateMutex_);
        // Signals close(), which waits on this flag up to the flush deadline before cutting the
        // connection.
        finished_ = true;
    }
    wake_.notify_all();
}

bool TCPSocket::sendQueued() {
    for (;;) {
        const SerialBuffer* message;
        {
            std::lock_guard lock(sendMutex_);
            if (sent_ >= outgoing_.size())
                return true;
            // Stays in place: the main thread only appends and removes
            // messages already written.
            message = &outgoing_[sent_];
        }
        status_ = "Sending";
        // The write runs outside sendMutex_, so send() on the main thread is never held up by a
        // slow peer; SDLNet_TCP_Send can block.
        const bool written = writeFrame(message->data(), message->size(), [this](const uint8_t* bytes, uint32_t count) {
            return static_cast<int32_t>(SDLNet_TCP_Send(handle_, bytes, static_cast<int>(count)));
        });
        status_ = "Send-complete";
        {
            std::lock_guard lock(sendMutex_);
            // Counted as sent even when the write failed, so waiting_ and sent_ stay consistent
            // when the loop stops.
            ++sent_;
            waiting_ -= message->size();
        }
        if (!written)
            return false;
    }
}

bool TCPSocket::writeFrame(const uint8_t* bytes, uint32_t length,
                           const std::function<int32_t(const uint8_t*, uint32_t)>& write) {
    // The length goes first as four big-endian bytes: a 300-byte message is preceded by 00 00 01
    // 2C. An empty message is the header alone.
    const uint8_t header[4] = {static_cast<uint8_t>(length >> 24), static_cast<uint8_t>(length >> 16),
                               static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)};
    if (write(header, 4) != 4)
        return false;
    for (uint32_t done = 0; done < length;) {
        const uint32_t piece = std::min(kPiece, length - done);
        // A short write counts as failure; the stream would be out of step if the rest of the
        // frame were skipped.
        if (write(bytes + done, piece) != static_cast<int32_t>(piece))
            return false;
        done += piece;
    }
    return true;
}

bool TCPSocket::readSome() {
    // Reading is a resumable state machine: headerProgress_ counts header bytes gathered across
    // calls, and once it reaches 4 the calls read the body into frame_.
    if (headerProgress_ < 4) {
        status_ = "Receive-size";
        const int got = SDLNet_TCP_Recv(handle_, header_.data() + headerProgress_, 4 - headerProgress_);
        // Zero or fewer bytes after readiness means the peer closed or the read failed, which ends
        // the thread.
        if (got <= 0)
            return false;
        headerProgress_ += got;
        if (headerProgress_ < 4)
            return true;

        frameLength_ = (uint32_t(header_[0]) << 24) | (uint32_t(header_[1]) << 16) | (uint32_t(header_[2]) << 8) |
                       uint32_t(header_[3]);
        if (frameLength_ > kFrameCap) {
            BRISK_WARNING("Frame of " + std::to_string(frameLength_) + " bytes from " + address_.text() +
                          " is too long; connection closed.");
            return false;
        }
        if (frameLength_ == 0) {
            warnings_.warn(address_.text(), "Empty frame from " + address_.text() + " dropped.");
            // Resetting the progress makes the next call read a fresh header, so an empty frame is
            // never delivered.
            headerProgress_ = 0;
        }
        frame_.clear();
        return true;
    }

    status_ = "Receiving";
    const size_t at = frame_.size();
    // At most kPiece bytes per call, so one large frame does not keep the loop from sending
    // between pieces.
    const uint32_t want = std::min<uint32_t>(kPiece, frameLength_ - static_cast<uint32_t>(at));
    frame_.resize(at + want);
    status_ = "Receiving (API)";
    const int got = SDLNet_TCP_Recv(handle_, frame_.data() + at, static_cast<int>(want));
    if (got <= 0)
        return false;
    // Shrinks back to what really arrived; the next call continues from that size.
    frame_.resize(at + got);
    if (frame_.size() < frameLength_)
        return true;

    status_ = "Receive-complete";
    std::vector<uint8_t> complete;
    complete.reserve(4096);
    // The swap hands the filled bytes to the queue and leaves frame_ with a fresh pre-reserved
    // buffer for the next frame.
    complete.swap(frame_);
    headerProgress_ = 0;
    std::lock_guard lock(receiveMutex_);
    frames_.push_back(std::move(complete));
    return true;
}

bool TCPSocket::send(const SerialBuffer& message) {
    if (listening_)
        BRISK_FATAL("Host socket cannot send data.");
    if (!handle_)
        BRISK_FATAL("Cannot send; Invalid TCPSocket.");
    {
        std::lock_guard lock(sendMutex_);
        // Only the main thread removes messages, and only those the thread has already written,
        // which keeps the thread's pointer to outgoing_[sent_] in place.
        outgoing_.erase(outgoing_.begin(), outgoing_.begin() + sent_);
        sent_ = 0;
        // A dead socket queues nothing; the false result tells the peer it lost the connection.
        if (dead_)
            return false;
        outgoing_.push_back(message);
        waiting_ += message.size();
    }
    return keepingUp();
}

void TCPSocket::limit(uint32_t sendBound, double behindSeconds) {
    sendBound_ = sendBound;
    behindSeconds_ = behindSeconds;
}

bool TCPSocket::keepingUp() {
    uint64_t waiting;
    {
        std::lock_guard lock(sendMutex_);
        if (dead_)
            return false;
        waiting = waiting_;
    }
    // waiting_ is the count of queued bytes not yet written; falling back to the bound clears the
    // behind state and its timer.
    if (waiting <= sendBound_) {
        behind_ = false;
        return true;
    }
    const Clock::time_point now = Clock::now();
    if (!behind_) {
        behind_ = true;
        behindSince_ = now;
    }
    const double seconds = std::chrono::duration<double>(now - behindSince_).count();
    // A backlog is tolerated up to four times the bound and for behindSeconds_; with a bound of
    // 64000, 200000 waiting bytes are allowed until the time runs out, while 300000 drop the
    // connection at once.
    if (waiting <= 4 * uint64_t(sendBound_) && seconds <= behindSeconds_)
        return true;
    drop("Peer " + address_.text() + " has not taken " + std::to_string(waiting) + " bytes sent to it for " +
         std::to_string(static_cast<int32_t>(seconds)) + " s; connection closed.");
    return false;
}

void TCPSocket::drop(const std::string& warning) {
    BRISK_WARNING(warning);
    // Stopping alone could leave the thread blocked in a write to a stalled peer; shutting the
    // descriptor makes that write fail so the thread can finish.
    stop();
    cut();
    std::lock_guard lock(receiveMutex_);
    dead_ = true;
}

void TCPSocket::cut() {
    if (descriptor_ >= 0)
        ::shutdown(descriptor_, SHUT_RDWR);
}

void TCPSocket::stop() {
    {
        std::lock_guard lock(stateMutex_);
        if (!stop_) {
            // stopAt_ is kept from the first stop only, so close() measures the flush time from
            // when stopping began.
            stop_ = true;
            stopAt_ = Clock::now();
        }
    }
    wake_.notify_all();
}

bool TCPSocket::receive(SerialBuffer& message) {
    if (listening_)
        BRISK_FATAL("Host socket cannot receive data.");
    if (!handle_)
        BRISK_FATAL("Cannot receive; Invalid TCPSocket.");
    std::deque<std::vector<uint8_t>> frames;
    bool dead;
    {
        std::lock_guard lock(receiveMutex_);
        // Swapping out the frames and reading dead_ in one lock means a dead socket's last frames
        // are still delivered before it is closed.
        frames.swap(frames_);
        dead = dead_;
    }
    for (const std::vector<uint8_t>& frame : frames) {
        // Each frame is copied into a SerialBuffer bound to the socket's module context; incoming_
        // keeps those not yet handed out.
        SerialBuffer arrived(context_, SerialSync);
        arrived.append(frame.data(), static_cast<uint32_t>(frame.size()));
        incoming_.push_back(arrived);
    }
    if (incoming_.empty()) {
        // Closing here joins the thread and frees the handle once nothing is left to deliver,
        // after which connected() reports false.
        if (dead)
            close();
        return false;
    }
    message = incoming_.front();
    incoming_.pop_front();
    return true;
}

bool TCPSocket::connected() {
    if (!handle_)
        return false;
    if (listening_)
        return true;
    // For a connected socket the answer is the backlog check, which can itself drop a peer that
    // has fallen too far behind.
    return keepingUp();
}

bool TCPSocket::hasMessages() {
    if (listening_)
        BRISK_FATAL("Host socket cannot receive data.");
    if (!handle_)
        BRISK_FATAL("Cannot receive; Invalid TCPSocket.");
    if (!incoming_.empty())
        return true;
    std::lock_guard lock(receiveMutex_);
    return !frames_.empty();
}

std::unique_ptr<TCPSocket> TCPSocket::accept() {
    if (!listening_)
        BRISK_FATAL("Can't accept on non-host socket!");
    if (!handle_)
        return nullptr;
    // Returns null when no connection is pending, so the host can poll this every update.
    TCPsocket accepted = SDLNet_TCP_Accept(handle_);
    if (!accepted)
        return nullptr;
    return std::make_unique<TCPSocket>(accepted, context_);
}

void TCPSocket::close() {
    if (!handle_)
        return;
    if (thread_) {
        stop();
        if (thread_->joinable()) {
            {
                std::unique_lock lock(stateMutex_);
                // If the thread has not finished by the flush deadline it is probably blocked
                // writing to a peer that takes nothing, and cutting the connection lets the join
                // below return.
                if (!wake_.wait_until(lock, stopAt_ + kFlushTime, [this] { return finished_; }))
                    cut();
            }
            thread_->join();
        }
        thread_.reset();
    }
    SDLNet_TCP_Close(handle_);
    handle_ = nullptr;
    descriptor_ = -1;
    if (set_)
        SDLNet_FreeSocketSet(set_);
    set_ = nullptr;
    std::lock_guard lock(receiveMutex_);
    dead_ = true;
}

Datagrams::Datagrams() {
    // Both packets point at the one shared buffer, so building a datagram to send overwrites what
    // was last received and the reverse; channel -1 sends to the packet's own address.
    out.channel = -1;
    out.data = buffer.data();
    out.maxlen = kSize;
    in.channel = 0;
    in.data = buffer.data();
    in.maxlen = kSize;
}

UDPSocket::UDPSocket(Datagrams& datagrams, uint16_t port, std::string name)
    : datagrams_(datagrams), host_(true), name_(std::move(name)) {
    address_ = Address(Settings(), "", port);
    // Binds the given port for receiving calls; host_ makes send() fatal, so this socket answers
    // only through sendRaw.
    handle_ = SDLNet_UDP_Open(port);
    if (!handle_)
        std::cout << "Cannot open UDP port " << port << ": " << SDLNet_GetError() << std::endl;
}

UDPSocket::UDPSocket(Datagrams& datagrams, const Address& to, const Id& id, std::string name)
    : datagrams_(datagrams), address_(to), id_(id), name_(std::move(name)) {
    // Port 0 binds an ephemeral local port for the client's calls and data.
    handle_ = SDLNet_UDP_Open(0);
    if (!handle_)
        std::cout << "Cannot open a UDP socket: " << SDLNet_GetError() << std::endl;
}

// A derivative uses the host's handle without owning it, so closing it leaves the host socket
// open.
UDPSocket::UDPSocket(Datagrams& datagrams, UDPsocket shared, const Address& to, const Id& id, std::string name)
    : datagrams_(datagrams), ownsHandle_(false), handle_(shared), address_(to), id_(id), name_(std::move(name)) {}

UDPSocket::~UDPSocket() {
    close();
}

uint16_t UDPSocket::localPort() const {
    if (!handle_)
        return 0;
    // Asking for channel -1 gives the socket's own bound address, whose port is read out of
    // network order.
    const IPaddress* local = SDLNet_UDP_GetPeerAddress(handle_, -1);
    return local ? SDLNet_Read16(&local->port) : 0;
}

void UDPSocket::close() {
    if (handle_ && ownsHandle_)
        SDLNet_UDP_Close(handle_);
    handle_ = nullptr;
}

bool UDPSocket::send(const SerialBuffer& message) {
    if (host_)
        BRISK_FATAL("Host socket cannot send data.");
    // A socket that lost its handle to an earlier failure has nothing to
    // send on; its peer reports itself disconnected.
    if (!handle_)
        return false;
    // One byte of the datagram goes to the '+' marker, so the payload may be at most kSize - 1
    // bytes.
    if (message.size() > Datagrams::kSize - 1) {
        BRISK_WARNING("Fast message of " + std::to_string(message.size()) +
                      " bytes does not fit a datagram; not sent.");
        return false;
    }
    datagrams_.buffer[0] = '+';
    if (message.size() > 0)
        std::memcpy(datagrams_.buffer.data() + 1, message.data(), message.size());
    if (sendRaw(1 + message.size(), address_))
        return true;
    // After a failed send the handle is dropped, so later sends return false at once.
    close();
    return false;
}

bool UDPSocket::sendRaw(uint32_t length, const Address& to) {
    if (!handle_)
        BRISK_FATAL("Cannot send; Invalid UDPSocket.");
    datagrams_.out.len = static_cast<int>(length);
    datagrams_.out.address = to.ip();
    if (SDLNet_UDP_Send(handle_, -1, &datagrams_.out) < 1)
        return false;
    datagrams_.bytesSent += length;
    return true;
}

int32_t UDPSocket::receiveRaw(Address& from) {
    if (!handle_)
        BRISK_FATAL("Cannot receive; Invalid UDPSocket.");
    datagrams_.in.len = 0;
    // Returns 0 both when nothing is waiting and for an empty datagram, so callers treat them
    // alike.
    if (SDLNet_UDP_Recv(handle_, &datagrams_.in) < 1 || datagrams_.in.len <= 0)
        return 0;
    from = Address(datagrams_.in.address);
    datagrams_.bytesReceived += static_cast<uint32_t>(datagrams_.in.len);
    return datagrams_.in.len;
}

bool UDPSocket::receive(SerialBuffer& message, Address* from, std::unique_ptr<UDPSocket>* derivative) {
    Address sender;
    const int32_t length = receiveRaw(sender);
    if (length <= 0)
        return false;
    if (from)
        *from = sender;
    else if (!(sender == address_))
        return false;

    const uint8_t* const bytes = datagrams_.buffer.data();
    if (bytes[0] == '+') {
        // Appends the payload after the '+' marker to whatever the message already holds.
        message.append(bytes + 1, static_cast<uint32_t>(length - 1));
        return true;
    }
    if (bytes[0] == '@' && derivative)
        *derivative = answerCall(static_cast<uint32_t>(length), sender);
    return false;
}

uint32_t UDPSocket::handshake(const char* word, bool withId) {
    // Layout: '@', the word of kWordLength bytes, the protocol name, then the 8-byte id when
    // asked. Too long for the buffer gives 0, which callers read as failure.
    const uint32_t length = 1 + kWordLength + static_cast<uint32_t>(name_.size()) + (withId ? 8 : 0);
    if (length > Datagrams::kSize)
        return 0;
    uint8_t* const bytes = datagrams_.buffer.data();
    bytes[0] = '@';
    std::memcpy(bytes + 1, word, kWordLength);
    std::memcpy(bytes + 1 + kWordLength, name_.data(), name_.size());
    if (withId)
        std::memcpy(bytes + 1 + kWordLength + name_.size(), id_.data(), id_.size());
    return length;
}

// Every comparison stays within the datagram's own length: bytes beyond it
// are left over from earlier datagrams.
std::unique_ptr<UDPSocket> UDPSocket::answerCall(uint32_t length, const Address& from) {
    if (!host_)
        BRISK_FATAL("Can't create derivative of non-host UDPSock!");
    const uint8_t* const bytes = datagrams_.buffer.data();
    if (length < 1 + kWordLength || bytes[0] != '@' || std::memcmp(bytes + 1, kCall, kWordLength) != 0)
        return nullptr;

    const uint32_t nameAt = 1 + kWordLength;
    for (uint32_t i = 0; i < name_.size(); ++i) {
        // A datagram that ends inside the name is ignored rather than refused.
        if (nameAt + i >= length)
            return nullptr;
        if (bytes[nameAt + i] != static_cast<uint8_t>(name_[i])) {
            // A different protocol name gets a deny, which makes the caller stop at once with the
            // refused status.
            if (const uint32_t deny = handshake(kDeny, false))
                sendRaw(deny, from);
            return nullptr;
        }
    }
    if (length != nameAt + name_.size() + 8)
        return nullptr;

    Id caller;
    std::memcpy(caller.data(), bytes + nameAt + name_.size(), caller.size());
    const Id own = id_;
    // handshake() writes id_, so the caller's id is put in place just long enough to build the
    // echo, then the socket's own id is restored.
    id_ = caller;
    const uint32_t echo = handshake(kEcho, true);
    id_ = own;
    if (!echo || !sendRaw(echo, from)) {
        close();
        return nullptr;
    }
    // The derivative shares the host handle and is addressed to the caller, with the caller's id
    // to match later traffic against.
    return std::unique_ptr<UDPSocket>(new UDPSocket(datagrams_, handle_, from, caller, name_));
}

bool UDPSocket::call(const std::function<void(float seconds)>& sleep, int32_t attempts) {
    // The status values match JoinStatus: 999 no connection, 200 socket failed, 104 no answer, 105
    // refused, 106 bad reply.
    status = 999;
    if (!handle_) {
        status = 200;
        return false;
    }
    if (address_.resolveFailed()) {
        status = 104;
        close();
        return false;
    }

    const uint32_t nameAt = 1 + kWordLength;
    const uint32_t expected = nameAt + static_cast<uint32_t>(name_.size()) + 8;
    for (int32_t attempt = 1; attempt <= attempts; ++attempt) {
        const uint32_t length = handshake(kCall, true);
        // Each attempt sends the call twice, so one lost datagram does not cost an attempt.
        if (!length || !sendRaw(length, address_) || !sendRaw(length, address_)) {
            status = 200;
            close();
            return false;
        }
        // The waits grow as 0.1, 0.2, 0.3 s and so on, so five attempts wait 1.5 s in all; only
        // one datagram is read after each wait.
        sleep(attempt * 0.1f);

        Address from;
        const int32_t got = receiveRaw(from);
        if (got <= 0)
            continue;
        const uint32_t answer = static_cast<uint32_t>(got);
        const uint8_t* const bytes = datagrams_.buffer.data();
        if (answer < nameAt || bytes[0] != '@') {
            status = 106;
            continue;
        }
        if (std::memcmp(bytes + 1, kDeny, kWordLength) == 0) {
            status = 105;
            close();
            return false;
        }
        if (std::memcmp(bytes + 1, kEcho, kWordLength) != 0 || answer < expected ||
            std::memcmp(bytes + nameAt, name_.data(), name_.size()) != 0) {
            status = 106;
            continue;
        }
        // An echo carrying another caller's id is passed over without changing the status.
        if (std::memcmp(bytes + nameAt + name_.size(), id_.data(), id_.size()) != 0)
            continue;
        if (answer != expected) {
            status = 106;
            continue;
        }
        // The host's answering address becomes the peer address, so later datagrams go there and
        // receive() filters on it.
        address_ = from;
        return true;
    }
    // Running out of attempts closes the socket, so a failed call leaves nothing to send on.
    status = 104;
    close();
    return false;
}

} // namespace brisk::imp_sdl
