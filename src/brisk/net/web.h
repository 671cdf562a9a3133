#pragma once
// One resource fetched with an HTTP/1.1 GET. The request lives on the main
// thread: it parses the URL, composes the request text, collects what the
// back-end's downloader received and parses the status line and header block
// as they arrive. The transfer itself runs on the downloader's own thread,
// which hands its bytes over once per frame in NetworkImp::pollDownloads.
//
// A response is untrusted input: every failure, the server's included, ends
// in the request's error text and never stops the game.

#include "brisk/core/refcount.h"
#include "brisk/reflect/serialbuffer.h"
#include "brisk/reflect/serialization.h"

#include <cstdint>
#include <string>

namespace brisk {

class Network;

// An agent text the game may offer; nothing passes it by default.
inline constexpr char kBriskAgent[] = "Brisk/1.0";

class HTTPRequest {
public:
    // A header block that has not ended within this many bytes fails the
    // request, rather than growing and being parsed again at every poll.
    static constexpr uint32_t kHeaderCap = 64u << 10;

    class Data : public RefCounted {
    public:
        explicit Data(Network* owner);

        Network* network;
        std::string host;
        std::string resource;
        std::string agent;
        uint16_t port = 80;
        // Status line, header block and body, as received.
        SerialBuffer buffer;
        bool started = false;
        bool canceled = false;
        bool resolved = false;
        bool connected = false;
        uint32_t contentLength = 0;
        uint32_t headerLength = 0;
        std::string error;
    };

    HTTPRequest() = default;
    // Starts the download through the network module unless the agent or
    // the URL is bad, which fails the request at once.
    HTTPRequest(Network* network, const std::string& url, const std::string& agent);
    static HTTPRequest create(Network* network, const std::string& url, const std::string& agent);

    explicit operator bool() const { return static_cast<bool>(data_); }
    Data* data() const { return data_.get(); }

    std::string host() const { return data_->host; }
    uint16_t port() const { return data_->port; }
    std::string resource() const { return data_->resource; }
    std::string error() const { return data_->error; }
    bool failed() const { return !data_->error.empty(); }
    bool started() const { return data_->started; }
    bool resolved() const { return data_->resolved; }
    bool connected() const { return data_->connected; }
    bool canceled() const { return data_->canceled; }
    bool complete() const;
    // Body bytes; 0 until the header block is accepted.
    uint32_t received() const;
    uint32_t size() const { return data_->contentLength; }
    float progress() const;
    std::string header() const;
    // Both are fatal before the header block is accepted.
    std::string content() const;
    Deserializer reader() const;
    std::string statusText() const;
    void cancel() const;

    // For the back-end's downloader, on the main thread.
    std::string requestText() const;
    void markResolved() const { data_->resolved = true; }
    void markConnected() const { data_->connected = true; }
    // True once the request is finished, failed or complete.
    bool append(const uint8_t* bytes, uint32_t count) const;
    // Unless the request is complete.
    void setError(const std::string& error) const;

    // Every failure answers false, with the reason in error when given.
    static bool parseUrl(const std::string& url, std::string& host, uint16_t& port, std::string& resource,
                         std::string* error);
    // False while more bytes are needed; true once the header block was
    // accepted or failed the request.
    bool parseHeaders() const;

private:
    Ref<Data> data_;
};

std::string urlEncode(const std::string& text);
// A '%' not followed by two hexadecimal digits is copied as it stands.
std::string urlDecode(const std::string& text);

// The text from position up to the next CR LF, after which position then
// stands; false, with nothing changed, when no CR LF remains.
bool readHeaderLine(const uint8_t*& position, const uint8_t* end, std::string& line);
bool matchHeader(const std::string& text, const std::string& prefix, std::string& rest);

} // namespace brisk
