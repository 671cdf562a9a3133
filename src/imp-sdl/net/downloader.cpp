#include "imp-sdl/net/downloader.h"

#include "brisk/util/thread.h"

#include <SDL2/SDL_thread.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <pthread.h>

namespace brisk::imp_sdl {

namespace {

// How long a read waits for bytes before it looks for a close again.
constexpr int kReadStepMs = 5;
// The most one read takes: what the connection has waiting, up to this.
constexpr size_t kBlock = 64u << 10;
// How long a full hold waits for a poll before more bytes fail the transfer.
constexpr auto kHoldWait = std::chrono::seconds(1);

} // namespace

Downloader::Downloader(HTTPRequest request, const Settings& settings)
    : request_(std::move(request)), host_(request_.host()), port_(request_.port()), settings_(settings) {
    if (request_.failed()) {
        done_ = true;
        error_ = request_.error();
        return;
    }
    requestText_ = request_.requestText();
    // The stores the received bytes pass through are allocated once and
    // trade places, so each page is touched once however fast the bytes come.
    const size_t capacity = size_t(settings_.downloadHold) + kBlock;
    filling_.allocate(capacity);
    received_.allocate(capacity);
    takenBytes_.allocate(capacity);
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
    {
        std::lock_guard lock(mutex_);
        closing_ = true;
    }
    taken_.notify_all();
}

void Downloader::runThread(void* self) {
    pthread_setname_np(pthread_self(), "http-down");
    static_cast<Downloader*>(self)->run();
    // A failed resolve or connect leaves the socket library's error text in
    // storage of this thread, which only this call releases.
    SDL_TLSCleanup();
}

void Downloader::end(const std::string& error) {
    // The last poll hands over every byte that came before the end.
    received_.append(filling_);
    filling_ = Store();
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
        size_t room;
        {
            std::unique_lock lock(mutex_);
            handOver();
            // A full hold waits for the main thread to take it, so that a
            // fast connection is paced by the frames rather than failed by
            // them; only a main thread that stays away fails the transfer.
            if (held() >= settings_.downloadHold) {
                taken_.wait_for(lock, kHoldWait, [this] { return closing_ || received_.empty(); });
                handOver();
            }
            if (closing_) {
                end("Unexpectedly disconnected from " + host_);
                return;
            }
            room = settings_.downloadHold - std::min<size_t>(held(), settings_.downloadHold);
        }

        // Read straight into the thread's own store, outside the lock: the
        // first touch of its pages must not keep the main thread waiting.
        const int ready = SDLNet_CheckSockets(set_, kReadStepMs);
        const size_t want = room > 0 ? std::min(room, kBlock) : kBlock;
        int got = ready < 0 ? -1 : 0;
        if (ready > 0) {
            got = SDLNet_TCP_Recv(handle_, filling_.prepare(want), static_cast<int>(want));
            filling_.size += static_cast<size_t>(std::max(got, 0));
        }

        std::lock_guard lock(mutex_);
        if (closing_ || ready < 0 || (ready > 0 && got <= 0)) {
            end("Unexpectedly disconnected from " + host_);
            return;
        }
        if (held() > settings_.downloadHold) {
            // What fits under the hold is handed over before the transfer
            // fails.
            filling_.size -= held() - settings_.downloadHold;
            end("Received over " + std::to_string(settings_.downloadHold) + " bytes from " + host_ +
                " within one frame");
            return;
        }
        handOver();
    }
}

uint8_t* Downloader::Store::prepare(size_t count) {
    if (size + count > touched) {
        std::memset(bytes.get() + touched, 0, size + count - touched);
        touched = size + count;
    }
    return bytes.get() + size;
}

void Downloader::Store::append(const Store& other) {
    if (other.size > 0)
        std::memcpy(prepare(other.size), other.bytes.get(), other.size);
    size += other.size;
}

size_t Downloader::held() const {
    return received_.size + filling_.size;
}

void Downloader::handOver() {
    if (received_.empty())
        std::swap(received_, filling_);
}

bool Downloader::poll() {
    bool resolved, connected, done;
    Store& bytes = takenBytes_;
    bytes.size = 0;
    std::string error;
    {
        std::lock_guard lock(mutex_);
        resolved = resolved_;
        connected = connected_;
        resolved_ = connected_ = false;
        // The thread goes on in the storage of the bytes taken last time.
        std::swap(bytes, received_);
        done = done_;
        error = error_;
    }
    taken_.notify_all();
    if (resolved)
        request_.markResolved();
    if (connected)
        request_.markConnected();
    if (request_.failed()) {
        requestClose();
        return false;
    }
    if (!bytes.empty())
        request_.append(bytes.bytes.get(), static_cast<uint32_t>(bytes.size));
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
