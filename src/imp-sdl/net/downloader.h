#pragma once
// One HTTP download: a thread "http-down" resolves the host, connects, sends
// the request text and reads the response in blocks of whatever has arrived;
// once per frame the main thread hands what arrived to the request and learns
// whether the transfer goes on.
//
// The connection belongs to the thread, which closes it exactly once, on
// whichever path it ends; the main thread only asks it to, and a read waits
// for readiness in short steps so that the request is seen at once.

#include "brisk/core/refcount.h"
#include "brisk/net/web.h"
#include "imp-sdl/net/sockets.h"

#include <SDL2/SDL_net.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace brisk {
class Thread;
}

namespace brisk::imp_sdl {

class Downloader : public RefCounted {
public:
    // Received bytes in storage allocated once, whose pages are touched
    // once, before their first read: a page first touched inside the read
    // holds up the connection while it is mapped.
    struct Store {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        size_t capacity = 0;
        size_t touched = 0;

        void allocate(size_t count) {
            bytes.reset(new uint8_t[count]);
            capacity = count;
        }
        bool empty() const { return size == 0; }
        // Where count more bytes go, within the capacity.
        uint8_t* prepare(size_t count);
        // Within the capacity.
        void append(const Store& other);
    };

    // Starts no thread for a request that has failed already.
    Downloader(HTTPRequest request, const Settings& settings);
    // Ends the transfer and waits for the thread.
    ~Downloader() override;
    Downloader(const Downloader&) = delete;
    Downloader& operator=(const Downloader&) = delete;

    // Main thread, once per frame: false once the downloader is to go.
    bool poll();

    bool threadStarted() const { return static_cast<bool>(thread_); }

private:
    static void runThread(void* self);
    void run();
    // Under the mutex, by the thread: ends the transfer with the error.
    void end(const std::string& error);
    void requestClose();
    // Under the mutex, by the thread: the bytes not yet taken by a poll, and
    // the thread's own store handed over when the last was taken.
    size_t held() const;
    void handOver();

    HTTPRequest request_;
    // The main thread's: the bytes the last poll took.
    Store takenBytes_;
    // Guarded by mutex_, like the flags and the error below: what the thread
    // handed over for the next poll.
    Store received_;
    std::unique_ptr<Thread> thread_;
    std::mutex mutex_;
    // Signalled when the main thread takes the received bytes or asks for
    // the close.
    std::condition_variable taken_;
    bool resolved_ = false;
    bool connected_ = false;
    bool done_ = false;
    std::string error_;
    // Set by the main thread: the thread closes the connection and ends.
    bool closing_ = false;

    // Copies the thread works on.
    std::string host_;
    uint16_t port_;
    std::string requestText_;
    Settings settings_;

    // The thread's own: bytes read while the last handed over wait.
    Store filling_;
    TCPsocket handle_ = nullptr;
    SDLNet_SocketSet set_ = nullptr;
};

// The back-end's running downloads, in address order.
struct ByAddress {
    bool operator()(const Ref<Downloader>& a, const Ref<Downloader>& b) const { return a.get() < b.get(); }
};
using Downloads = std::set<Ref<Downloader>, ByAddress>;

} // namespace brisk::imp_sdl
