/*
 * Downloads one resource over plain HTTP. The constructor checks the agent name, splits the URL
 * with parseUrl and asks the network module to start the download. The downloader then feeds the
 * received bytes to append, which parses the status line and headers once their blank line has
 * arrived, then collects exactly Content-Length body bytes in the same buffer after the header
 * block. All state lives in the shared Data, which the accessors read for progress, status text
 * and content. Percent-encoding and header-line helpers come after the class.
 */
#include "brisk/net/web.h"

#include "brisk/core/errors.h"
#include "brisk/net/network.h"

#include <algorithm>

namespace brisk {

namespace {

// Indexed by a nibble from 0 to 15, so every escape comes out in uppercase.
const char kHex[] = "0123456789ABCDEF";

// The most a response's announced length reserves ahead of its bytes.
constexpr uint64_t kReserveCap = 64u << 20;

// The characters a hostname may have in parseUrl; the first other character must be '/', ':' or
// the end of the URL.
bool hostCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A CR or LF in the agent or resource would end its request line early, so either one is refused.
bool hasNewline(const std::string& text) {
    return text.find_first_of("\r\n") != std::string::npos;
}

// -1 marks a non-hex digit, so urlDecode keeps that '%' sequence as literal text.
int hexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// With the smallest unit that keeps the count at most 4096 of it.
std::string count(uint32_t value) {
    uint32_t unit = 0;
    // Example: 5000 is over 4096, so the unit becomes K, and 5000 is not over 4194304, so the
    // result is "4K". 4096 itself stays "4096 ", with a space as its unit.
    while (unit < 3 && uint64_t(value) > (uint64_t(1) << (12 + 10 * unit)))
        ++unit;
    return std::to_string(value >> (10 * unit)) + " KMG"[unit];
}

// Digits only, at least one, within 64 bits.
bool readLength(const std::string& text, uint64_t& value) {
    if (text.empty())
        return false;
    value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        const uint64_t digit = uint64_t(c - '0');
        // value * 10 + digit fits in 64 bits exactly when value is at most (UINT64_MAX - digit) /
        // 10, using integer division.
        if (value > (UINT64_MAX - digit) / 10)
            return false;
        value = value * 10 + digit;
    }
    return true;
}

} // namespace

HTTPRequest::Data::Data(Network* owner) : network(owner), buffer(owner, SerialNormal) {}

HTTPRequest::HTTPRequest(Network* network, const std::string& url, const std::string& agent)
    : data_(new Data(network)) {
    data_->agent = agent;
    if (hasNewline(agent)) {
        data_->error = "Bad agent name: " + agent;
        return;
    }
    // The download starts only for a URL that parses and a non-null network. Otherwise the request
    // holds parseUrl's error, or stays idle.
    if (parseUrl(url, data_->host, data_->port, data_->resource, &data_->error) && network)
        network->startDownload(*this);
}

HTTPRequest HTTPRequest::create(Network* network, const std::string& url, const std::string& agent) {
    return HTTPRequest(network, url, agent);
}

bool HTTPRequest::parseUrl(const std::string& url, std::string& host, uint16_t& port, std::string& resource,
                           std::string* error) {
    std::string scratch;
    // The error pointer may be null; scratch then takes the reason.
    std::string& reason = error ? *error : scratch;
    const auto fail = [&reason](std::string text) {
        reason = std::move(text);
        return false;
    };
    if (url.empty())
        return fail("Incomplete address");

    static const std::string kPrefix = "http:";
    size_t at = 0;
    // Matches as much of "http:" as the URL starts with. A partial match such as the "h" of
    // "hello" goes back to 0, so an address with no scheme still parses.
    while (at < kPrefix.size() && at < url.size() && url[at] == kPrefix[at])
        ++at;
    if (at == url.size())
        return fail("Incomplete address");
    if (at < kPrefix.size())
        at = 0;

    // Any number of slashes may follow, including none.
    while (at < url.size() && url[at] == '/')
        ++at;
    if (at == url.size())
        return fail("Incomplete address");

    const size_t hostStart = at;
    while (at < url.size() && hostCharacter(url[at]))
        ++at;
    if (at < url.size() && url[at] != '/' && url[at] != ':')
        return fail(std::string("Bad character in hostname: ") + url[at]);
    host = url.substr(hostStart, at - hostStart);

    if (at < url.size() && url[at] == ':') {
        ++at;
        uint32_t number = 0;
        bool digits = false;
        for (; at < url.size() && url[at] != '/'; ++at) {
            const char c = url[at];
            if (c < '0' || c > '9')
                return fail("Bad character in port number");
            // Checked before the multiply: 6554 or more would give at least 65540. Example: for
            // 65536 the number is 6553 when '6' arrives, so it fails.
            if (number >= 6554 || (number == 6553 && c > '5'))
                return fail("Port number is over 65535");
            number = 10 * number + uint32_t(c - '0');
            digits = true;
        }
        if (!digits)
            return fail("Port number missing after colon");
        if (number == 0)
            return fail("Port 0 is illegal--you're going to jail");
        port = static_cast<uint16_t>(number);
    } else {
        port = 80;
    }

    // A URL with no path asks for "/".
    resource = at == url.size() ? "/" : url.substr(at);
    if (hasNewline(resource))
        return fail("Newline in resource name");
    return true;
}

std::string HTTPRequest::requestText() const {
    const std::string end = "\r\n";
    // Asking for identity encoding fits parseHeaders, which refuses compressed bodies and needs a
    // Content-Length.
    return "GET " + data_->resource + " HTTP/1.1" + end + "Host: " + data_->host + end + "Connection: close" + end +
           "User-Agent: " + data_->agent + end + "Accept-Encoding: identity" + end + "Cache-Control: no-cache" + end +
           end;
}

// A failed request's error is final, and a complete one takes no more: the
// downloader stops feeding either, and a caller that goes on is ignored.
bool HTTPRequest::append(const uint8_t* bytes, uint32_t count) const {
    if (failed() || complete())
        return true;
    Data& data = *data_;
    if (data.started) {
        // Before started, the piece is clipped to what Content-Length still wants, so bytes past
        // the body never enter the buffer.
        data.buffer.append(bytes, std::min(count, data.contentLength - received()));
        return complete();
    }
    // Before the headers are parsed, the whole piece is kept, since the header block and the start
    // of the body may share it.
    if (count > 0)
        data.buffer.append(bytes, count);
    // False only while the header block is still incomplete and below the cap.
    if (!parseHeaders())
        return false;
    // In 64 bits, since two 32-bit lengths can add past 2^32. Example: a 200-byte header with a
    // 1000-byte body gives 1200, and a 1500-byte buffer is cut to 1200.
    const uint64_t whole = uint64_t(data.headerLength) + data.contentLength;
    // The body is collected in place rather than moved at every doubling; a
    // length no bytes have backed yet reserves no more than the cap.
    if (data.started)
        data.buffer.reserve(static_cast<uint32_t>(std::min<uint64_t>(whole, kReserveCap)));
    // What follows the body in the same piece is not the resource's.
    if (data.started && data.buffer.size() > whole) {
        SerialBuffer kept(data.buffer.context(), data.buffer.mode());
        kept.append(data.buffer.data(), static_cast<uint32_t>(whole));
        data.buffer = kept;
    }
    // True at once when the first piece already held the whole body, including a zero-length one.
    return failed() || complete();
}

// An error that comes after the body is complete is ignored, so a connection that closes after the
// last byte does not fail the request.
void HTTPRequest::setError(const std::string& error) const {
    if (!complete())
        data_->error = error;
}

bool HTTPRequest::parseHeaders() const {
    Data& data = *data_;
    const uint8_t* const begin = data.buffer.data();
    const uint32_t size = data.buffer.size();
    // Only a header block that ends within the cap is read.
    const uint8_t* const end = begin + std::min(size, kHeaderCap);
    // Returns false to wait for more bytes while the buffer is below the cap. At or over the cap,
    // it sets the error and returns true, which ends the request.
    const auto more = [&data, size] {
        if (size < kHeaderCap)
            return false;
        data.error = "Header block is over " + std::to_string(kHeaderCap >> 10) + " KiB";
        return true;
    };

    const uint8_t* position = begin;
    std::string status;
    // begin is null while the buffer is still empty.
    if (!begin || !readHeaderLine(position, end, status))
        return more();

    const size_t space = status.find(' ');
    // "HTTP/1.1 200 OK" has its first space at 8, and the code starts at 9. Only the code's first
    // digit is checked, so any 2xx passes and "301 Moved" fails.
    if (space == std::string::npos || space + 1 == status.size()) {
        data.error = "Server sent wierd status line: " + status;
        return true;
    }
    if (status[space + 1] != '2') {
        data.error = "Status line: " + status.substr(space + 1);
        return true;
    }

    std::string error;
    bool lengthSeen = false;
    uint32_t length = 0;
    for (;;) {
        std::string line;
        if (!readHeaderLine(position, end, line))
            return more();
        if (line.empty())
            break;
        std::string rest;
        // Matching is case-sensitive with exactly one space. When an error repeats, the later one
        // replaces the earlier, and the last Content-Length wins.
        if (matchHeader(line, "Content-Length: ", rest)) {
            lengthSeen = true;
            uint64_t value;
            if (!readLength(rest, value))
                error = "Bad Content-Length line: " + line;
            else if (value >= (uint64_t(1) << 32))
                error = "Resource is TOO BIG (4+ GB)";
            else
                length = static_cast<uint32_t>(value);
        } else if (matchHeader(line, "Content-Encoding: ", rest)) {
            // Any value that contains "identity" is accepted.
            if (rest.find("identity") == std::string::npos)
                error = "Server is trying to send compressed data...";
        }
    }
    if (!lengthSeen)
        error = "Server didn't mention content length...";
    if (!error.empty()) {
        data.error = error;
        return true;
    }
    data.contentLength = length;
    // This includes the CRLF of the blank line, so the body starts right at headerLength.
    data.headerLength = static_cast<uint32_t>(position - begin);
    data.started = true;
    return true;
}

bool HTTPRequest::complete() const {
    // A zero-length body is complete as soon as the headers are parsed.
    return data_->started && received() >= data_->contentLength;
}

uint32_t HTTPRequest::received() const {
    return data_->started ? data_->buffer.size() - data_->headerLength : 0;
}

float HTTPRequest::progress() const {
    if (!data_->started)
        return 0;
    // A zero-length body reports 1, which also keeps the division below from dividing by zero.
    if (data_->contentLength == 0)
        return 1;
    return static_cast<float>(double(received()) / double(data_->contentLength));
}

std::string HTTPRequest::header() const {
    if (!data_->started)
        return "";
    // The status line, every header and the closing blank line.
    return std::string(reinterpret_cast<const char*>(data_->buffer.data()), data_->headerLength);
}

std::string HTTPRequest::content() const {
    if (!data_->started)
        BRISK_FATAL("Can't read HTTPRequest; hasn't started downloading.");
    const uint32_t body = received();
    if (body == 0)
        return "";
    return std::string(reinterpret_cast<const char*>(data_->buffer.data()) + data_->headerLength, body);
}

Deserializer HTTPRequest::reader() const {
    if (!data_->started)
        BRISK_FATAL("Can't read HTTPRequest; hasn't started downloading.");
    // The reader starts at the first body byte.
    return data_->buffer.readFrom(data_->headerLength);
}

void HTTPRequest::cancel() const {
    // The flag is set even on a complete request, but only an incomplete one gets the error.
    data_->canceled = true;
    if (!complete())
        data_->error = "Canceled before completion";
}

std::string HTTPRequest::statusText() const {
    const Data& data = *data_;
    // Failure comes first; then the stages follow the order the download moves through them, using
    // flags set elsewhere.
    if (failed())
        return "Failed: " + data.error;
    if (!data.resolved)
        return "Resolving hostname: '" + data.host + "'";
    if (!data.connected)
        return "Connecting to " + data.host + " ...";
    if (data.buffer.size() == 0)
        return "Waiting for " + data.host + " ...";
    if (!data.started)
        return "Got response from " + data.host + " ...";
    if (complete())
        return "Download complete";
    // Example: 5000 of 20000 bytes gives "Receiving /file: 4Kb / 19Kb (25%)".
    const auto percent = static_cast<uint32_t>(progress() * 100.0f);
    return "Receiving " + data.resource + ": " + count(received()) + "b / " + count(data.contentLength) + "b (" +
           std::to_string(percent) + "%)";
}

std::string urlEncode(const std::string& text) {
    std::string encoded;
    for (const char c : text) {
        // These unreserved characters pass through unchanged. Any other byte becomes %XX, so a
        // space becomes "%20" and '+' becomes "%2B".
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            encoded += c;
        } else {
            const auto byte = static_cast<uint8_t>(c);
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

std::string urlDecode(const std::string& text) {
    std::string decoded;
    for (size_t i = 0; i < text.size(); ++i) {
        // A '%' needs two hex digits after it. A malformed escape is copied as it stands, and '+'
        // stays '+'.
        if (text[i] == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            decoded += static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            i += 2;
        } else {
            decoded += text[i];
        }
    }
    return decoded;
}

bool readHeaderLine(const uint8_t*& position, const uint8_t* end, std::string& line) {
    // at + 1 < end keeps the whole CRLF pair inside the range. A bare LF ends no line, and
    // position moves only when a line is found.
    for (const uint8_t* at = position; at + 1 < end; ++at) {
        if (at[0] == '\r' && at[1] == '\n') {
            line.assign(reinterpret_cast<const char*>(position), static_cast<size_t>(at - position));
            position = at + 2;
            return true;
        }
    }
    return false;
}

bool matchHeader(const std::string& text, const std::string& prefix, std::string& rest) {
    // This is case-sensitive. A text shorter than the prefix compares unequal, and rest may come
    // out empty.
    if (text.compare(0, prefix.size(), prefix) != 0)
        return false;
    rest = text.substr(prefix.size());
    return true;
}

} // namespace brisk
