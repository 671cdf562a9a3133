#include "imp-sdl/net/downloader.h"

#include "brisk/util/thread.h"

#include <SDL2/SDL_thread.h>

#include <pthread.h>

namespace brisk::imp_sdl {

namespace {

// How long a read waits for a byte before it looks for a close again.
constexpr int kReadStepMs = 5;

} // namespace

Downloader::Downloader(HTTPRequest request, const Settings& settings)
    : request_(std::move(request)), host_(request_.host()), port_(request_.port()), settings_(settings) {
    if (request_.failed()) {
        done_ = true;
        error_ = request_.error();
        return;
    }
    requestText_ = request_.requestText();
    thread_ = std::make_unique<Thread>(&Downloader::runThread, this);
    // Not joinable either when it could not start or when it has already
    // ended; only one that ran has set done.
    if (!thread_->joinable()) {
        std::lock_guard lock(mutex_);
        if (!done_) {
            done_ = true;
            error_ = "Couldn't connect to " + host_;
        }
    }
}

Downloader::~Downloader() {
    if (thread_) {
        requestClose();
        thread_->join();
        thread_.reset();
    }
}

void Downloader::requestClose() {
    std::lock_guard lock(mutex_);
    closing_ = true;
}

void Downloader::runThread(void* self) {
    pthread_setname_np(pthread_self(), "http-down");
    static_cast<Downloader*>(self)->run();
    // A failed resolve or connect leaves the socket library's error text in
    // storage of this thread, which only this call releases.
    SDL_TLSCleanup();
}

void Downloader::end(const std::string& error) {
    if (set_)
        SDLNet_FreeSocketSet(set_);
    set_ = nullptr;
    if (handle_)
        SDLNet_TCP_Close(handle_);
    handle_ = nullptr;
    error_ = error;
    done_ = true;
}

void Downloader::run() {
    Address address(settings_, host_, port_);
    {
        std::lock_guard lock(mutex_);
        if (address.resolveFailed()) {
            end("Couldn't resolve hostname '" + host_ + ".");
            return;
        }
        resolved_ = true;
        if (closing_) {
            end("Canceled before completion");
            return;
        }
    }

    // The socket library listens when asked to open the any-address or the
    // broadcast address: neither is a server to fetch from.
    const uint32_t ip = address.ip().host;
    TCPsocket handle = nullptr;
    if (ip != INADDR_ANY && ip != INADDR_NONE)
        handle = SDLNet_TCP_Open(&address.ip());
    {
        std::lock_guard lock(mutex_);
        handle_ = handle;
        if (!handle_) {
            end("Couldn't connect to " + host_);
            return;
        }
        set_ = SDLNet_AllocSocketSet(1);
        if (!set_ || SDLNet_TCP_AddSocket(set_, handle_) < 0) {
            end("Couldn't connect to " + host_);
            return;
        }
        connected_ = true;
        if (closing_) {
            end("Unexpectedly disconnected from " + host_);
            return;
        }
    }

    const int length = static_cast<int>(requestText_.size());
    if (SDLNet_TCP_Send(handle_, requestText_.data(), length) < length) {
        std::lock_guard lock(mutex_);
        end("Couldn't send request to " + host_);
        return;
    }

    for (;;) {
        const int ready = SDLNet_CheckSockets(set_, kReadStepMs);
        uint8_t byte = 0;
        const int got = ready > 0 ? SDLNet_TCP_Recv(handle_, &byte, 1) : ready < 0 ? -1 : 0;
        std::lock_guard lock(mutex_);
        if (closing_ || ready < 0 || (ready > 0 && got != 1)) {
            end("Unexpectedly disconnected from " + host_);
            return;
        }
        if (ready == 0)
            continue;
        if (received_.size() >= settings_.downloadHold) {
            end("Received over " + std::to_string(settings_.downloadHold) + " bytes from " + host_ +
                " within one frame");
            return;
        }
        received_.push_back(byte);
    }
}

bool Downloader::poll() {
    bool resolved, connected, done;
    std::vector<uint8_t> bytes;
    std::string error;
    {
        std::lock_guard lock(mutex_);
        resolved = resolved_;
        connected = connected_;
        resolved_ = connected_ = false;
        bytes.swap(received_);
        done = done_;
        error = error_;
    }
    if (resolved)
        request_.markResolved();
    if (connected)
        request_.markConnected();
    if (request_.failed()) {
        requestClose();
        return false;
    }
    if (!bytes.empty())
        request_.append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    if (!done) {
        if (request_.complete() || request_.failed())
            requestClose();
        return true;
    }
    if (!request_.complete() && !request_.failed())
        request_.setError(error);
    return false;
}

} // namespace brisk::imp_sdl
