#pragma once
// What the socket back-end's tests share: free loopback ports, the other end
// of a connection or datagram played with plain sockets, waiting on a
// condition with a deadline, and a host whose frames a thread of the test
// runs while clients join (a join blocks the thread that makes it).

#include "imp-sdl/net/network_sdl.h"
#include "imp-sdl/net/sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace net_sdl_test {

// Every datagram and frame the socket tests send, written as inputs of the
// socket back-end's fuzz target when BRISK_NET_SDL_SEEDS names a directory:
// a byte that chooses the call answering (0) for a datagram, the join check
// (1) and the welcome check (2) for a frame's payload, then the bytes.
class SeedRecorder {
public:
    static constexpr size_t kLongest = 8192;

    static SeedRecorder& instance() {
        static SeedRecorder recorder;
        return recorder;
    }
    ~SeedRecorder() {
        if (directory_.empty())
            return;
        std::filesystem::create_directories(directory_);
        for (const std::string& input : inputs_) {
            uint64_t hash = 14695981039346656037ull;
            for (const char c : input)
                hash = (hash ^ static_cast<uint8_t>(c)) * 1099511628211ull;
            char name[40];
            std::snprintf(name, sizeof name, "net_sdl-%016llx", static_cast<unsigned long long>(hash));
            std::ofstream(std::filesystem::path(directory_) / name, std::ios::binary) << input;
        }
    }
    SeedRecorder(const SeedRecorder&) = delete;
    SeedRecorder& operator=(const SeedRecorder&) = delete;

    void datagram(const std::vector<uint8_t>& bytes) { add(0, bytes); }
    void frame(const std::vector<uint8_t>& payload) {
        add(1, payload);
        add(2, payload);
    }

private:
    SeedRecorder() {
        if (const char* directory = std::getenv("BRISK_NET_SDL_SEEDS"))
            directory_ = directory;
    }
    void add(char mode, const std::vector<uint8_t>& bytes) {
        if (directory_.empty() || bytes.empty() || bytes.size() >= kLongest)
            return;
        std::lock_guard lock(mutex_);
        inputs_.insert(mode + std::string(bytes.begin(), bytes.end()));
    }

    std::string directory_;
    std::mutex mutex_;
    std::set<std::string> inputs_;
};

inline sockaddr_in loopback(uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A port that neither a TCP nor a UDP socket holds now.
inline uint16_t freePort() {
    for (;;) {
        const int tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address = loopback(0);
        bind(tcp, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        getsockname(tcp, reinterpret_cast<sockaddr*>(&address), &length);
        const uint16_t port = ntohs(address.sin_port);
        const int udp = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in same = loopback(port);
        const bool free = bind(udp, reinterpret_cast<sockaddr*>(&same), sizeof same) == 0;
        ::close(udp);
        ::close(tcp);
        if (free)
            return port;
    }
}

inline bool waitFor(const std::function<bool()>& done, int milliseconds = 3000) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline brisk::imp_sdl::Address address(uint16_t port) {
    return brisk::imp_sdl::Address(brisk::imp_sdl::Settings(), "127.0.0.1", port);
}

// One end of a TCP connection or a UDP socket, on 127.0.0.1.
class Raw {
public:
    explicit Raw(int type) : fd_(socket(AF_INET, type, 0)) {}
    ~Raw() { close(); }
    Raw(const Raw&) = delete;
    Raw& operator=(const Raw&) = delete;
    Raw(Raw&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

    static Raw tcpListener(uint16_t port) {
        Raw raw(SOCK_STREAM);
        const int yes = 1;
        setsockopt(raw.fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        raw.bindTo(port);
        listen(raw.fd_, 8);
        return raw;
    }
    // With a receive buffer of that many bytes when not 0: a peer that
    // stops reading then holds the sender up soon.
    static Raw tcpTo(uint16_t port, int receiveBuffer = 0) {
        Raw raw(SOCK_STREAM);
        if (receiveBuffer > 0)
            setsockopt(raw.fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in address = loopback(port);
        if (connect(raw.fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            raw.close();
        return raw;
    }
    static Raw udp(uint16_t port = 0) {
        Raw raw(SOCK_DGRAM);
        raw.bindTo(port);
        return raw;
    }

    Raw accept(int milliseconds = 3000) const {
        Raw accepted(-1, 0);
        if (readable(milliseconds))
            accepted.fd_ = ::accept(fd_, nullptr, nullptr);
        return accepted;
    }
    bool ok() const { return fd_ >= 0; }
    uint16_t port() const {
        sockaddr_in address{};
        socklen_t length = sizeof address;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        return ntohs(address.sin_port);
    }
    void close() {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    bool writable(int milliseconds) const {
        pollfd entry{fd_, POLLOUT, 0};
        return poll(&entry, 1, milliseconds) == 1 && (entry.revents & (POLLERR | POLLHUP)) == 0;
    }
    // One send of what fits, without SIGPIPE; what send answered.
    ssize_t sendSome(const uint8_t* bytes, size_t count) const { return ::send(fd_, bytes, count, MSG_NOSIGNAL); }
    bool readable(int milliseconds) const {
        pollfd entry{fd_, POLLIN, 0};
        return poll(&entry, 1, milliseconds) == 1;
    }
    void write(const std::vector<uint8_t>& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t wrote = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (wrote <= 0)
                return;
            done += static_cast<size_t>(wrote);
        }
    }
    // Exactly count bytes, or fewer when the stream ends or stays quiet.
    std::vector<uint8_t> read(size_t count, int milliseconds = 3000) const {
        std::vector<uint8_t> bytes;
        while (bytes.size() < count && readable(milliseconds)) {
            uint8_t chunk[4096];
            const ssize_t got = ::recv(fd_, chunk, std::min(sizeof chunk, count - bytes.size()), 0);
            if (got <= 0)
                break;
            bytes.insert(bytes.end(), chunk, chunk + got);
        }
        return bytes;
    }
    // Reads and drops everything until the stream ends; false when it is
    // still open after the time. The count of bytes read goes to count.
    bool drain(size_t& count, int milliseconds = 3000) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
        count = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (!readable(20))
                continue;
            uint8_t chunk[65536];
            const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
            if (got <= 0)
                return true;
            count += static_cast<size_t>(got);
        }
        return false;
    }
    // The stream ended: a read answers 0, or an error after a reset.
    bool ended(int milliseconds = 3000) const {
        uint8_t byte;
        return readable(milliseconds) && ::recv(fd_, &byte, 1, 0) <= 0;
    }

    void sendTo(uint16_t port, const std::vector<uint8_t>& bytes) const {
        SeedRecorder::instance().datagram(bytes);
        sockaddr_in address = loopback(port);
        sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }
    // One datagram, with the port it came from; empty when none came.
    std::vector<uint8_t> receiveFrom(uint16_t* port = nullptr, int milliseconds = 1000) const {
        if (!readable(milliseconds))
            return {};
        uint8_t bytes[65536];
        sockaddr_in address{};
        socklen_t length = sizeof address;
        const ssize_t got = recvfrom(fd_, bytes, sizeof bytes, 0, reinterpret_cast<sockaddr*>(&address), &length);
        if (port)
            *port = ntohs(address.sin_port);
        return got > 0 ? std::vector<uint8_t>(bytes, bytes + got) : std::vector<uint8_t>();
    }

private:
    Raw(int fd, int) : fd_(fd) {}
    void bindTo(uint16_t port) {
        sockaddr_in address = loopback(port);
        bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    }

    int fd_;
};

inline std::vector<uint8_t> text(const std::string& bytes) {
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// A frame as it goes over the wire.
inline std::vector<uint8_t> frame(const std::vector<uint8_t>& payload) {
    SeedRecorder::instance().frame(payload);
    const uint32_t n = static_cast<uint32_t>(payload.size());
    std::vector<uint8_t> bytes = {uint8_t(n >> 24), uint8_t(n >> 16), uint8_t(n >> 8), uint8_t(n)};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

inline std::vector<uint8_t> bytesOf(const brisk::SerialBuffer& buffer) {
    return std::vector<uint8_t>(buffer.data(), buffer.data() + buffer.size());
}

// Runs one Network's frames on a thread of its own until stopped; the test
// makes its clients meanwhile, then stops it and runs every frame itself.
class Pump {
public:
    explicit Pump(brisk::Network& network)
        : thread_([this, &network] {
              while (!stop_) {
                  network.receive();
                  network.send();
                  std::this_thread::sleep_for(std::chrono::milliseconds(1));
              }
          }) {}
    ~Pump() { stop(); }
    Pump(const Pump&) = delete;
    Pump& operator=(const Pump&) = delete;

    void stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace net_sdl_test
