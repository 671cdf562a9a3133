#pragma once
// One HTTP download: a thread "http-down" resolves the host, connects, sends
// the request text and reads the response a byte at a time; once per frame
// the main thread hands what arrived to the request and learns whether the
// transfer goes on.
//
// The connection belongs to the thread, which closes it exactly once, on
// whichever path it ends; the main thread only asks it to, and a read waits
// for readiness in short steps so that the request is seen at once.

#include "brisk/core/refcount.h"
#include "brisk/net/web.h"
#include "imp-sdl/net/sockets.h"

#include <SDL2/SDL_net.h>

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

    HTTPRequest request_;
    // Guarded by mutex_, like the flags and the error below.
    std::vector<uint8_t> received_;
    std::unique_ptr<Thread> thread_;
    std::mutex mutex_;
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

    // The thread's own.
    TCPsocket handle_ = nullptr;
    SDLNet_SocketSet set_ = nullptr;
};

// The back-end's running downloads, in address order.
struct ByAddress {
    bool operator()(const Ref<Downloader>& a, const Ref<Downloader>& b) const { return a.get() < b.get(); }
};
using Downloads = std::set<Ref<Downloader>, ByAddress>;

} // namespace brisk::imp_sdl
