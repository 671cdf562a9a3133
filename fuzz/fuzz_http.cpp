// An HTTP response of arbitrary bytes, split into arbitrary pieces, handed to
// a request as its downloader hands it over. A response is untrusted: no
// fatal error is allowed (the hook turns one into a failure), and the caps
// hold: a header block is read within its cap, a started request holds no
// more than its header and content, and a failed one takes nothing more.
//
// An input is a count n (its low three bits), n piece lengths (each byte + 1;
// a zero byte hands over the rest at once), then the response.

#include "support/fuzz_support.h"

#include "brisk/core/errors.h"
#include "brisk/net/web.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

[[noreturn]] void failOnFatal(const std::string& message, const char* file, int line) {
    std::fprintf(stderr, "fatal error from a server's bytes: %s (%s: %d)\n", message.c_str(), file, line);
    std::abort();
}

void check(bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "broken: %s\n", what);
        std::abort();
    }
}

std::string response(const std::string& head, const std::string& body) {
    return head + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

// What the tests' loopback server answers, each split a few ways.
void writeSeeds(const std::string& directory) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    const std::vector<std::pair<std::string, std::string>> responses = {
        {"whole", response(ok, std::string(300, 'a'))},
        {"empty", response(ok, "")},
        {"cut", response(ok, std::string(100, 'b')).substr(0, 90)},
        {"endless", response(ok, "0123456789") + std::string(500, 'x')},
        {"not-found", "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"},
        {"weird", "HTTP/1.1\r\n\r\n"},
        {"gzip", ok + "Content-Length: 3\r\nContent-Encoding: gzip\r\n\r\nabc"},
        {"identity", ok + "Content-Length: 3\r\nContent-Encoding: identity\r\n\r\nabc"},
        {"lower", ok + "content-length: 3\r\n\r\nabc"},
        {"huge", ok + "Content-Length: 4294967296\r\n\r\n"},
        {"bad-length", ok + "Content-Length: 12abc\r\n\r\n"},
    };
    for (const auto& [name, bytes] : responses) {
        fuzzing::writeSeed(directory, "seed-" + name, std::string(1, '\0') + bytes);
        fuzzing::writeSeed(directory, "seed-" + name + "-pieces", std::string("\x03\x06\x10\x00", 4) + bytes);
        fuzzing::writeSeed(directory, "seed-" + name + "-bytes", std::string("\x01\x00", 2) + bytes);
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepare();
    brisk::setFatalHook(failOnFatal);
    if (const std::string seeds = fuzzing::seedDirectory(); !seeds.empty()) {
        writeSeeds(seeds);
        std::exit(0);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input input(data, size);
    std::vector<uint32_t> pieces(input.byte() & 7);
    for (uint32_t& piece : pieces) {
        const uint8_t hint = input.byte();
        piece = hint == 0 ? 0 : uint32_t(hint) + 1;
    }
    const std::string bytes = input.rest();

    const brisk::HTTPRequest request(nullptr, "http://127.0.0.1:8080/doc", "Fuzz");
    check(!request.failed(), "the URL is sound");
    request.markResolved();
    request.markConnected();
    const auto* at = reinterpret_cast<const uint8_t*>(bytes.data());
    size_t left = bytes.size();
    size_t next = 0;
    while (left > 0) {
        uint32_t piece = pieces.empty() ? 0 : pieces[next++ % pieces.size()];
        if (piece == 0 || piece > left)
            piece = static_cast<uint32_t>(left);
        const bool wasFailed = request.failed();
        const uint32_t held = request.data()->buffer.size();
        const bool finished = request.append(at, piece);
        at += piece;
        left -= piece;
        check(finished == (request.failed() || request.complete()), "append answers whether it is finished");
        if (wasFailed)
            check(request.data()->buffer.size() == held, "a failed request takes no more");
        if (request.started())
            check(uint64_t(request.data()->buffer.size()) <= uint64_t(request.data()->headerLength) + request.size(),
                  "a started request holds its header and content only");
        else
            check(request.data()->buffer.size() < brisk::HTTPRequest::kHeaderCap + piece,
                  "an unfinished header block stays within its cap");
        (void)request.statusText();
        (void)request.progress();
    }
    if (request.started()) {
        check(request.content().size() == request.received(), "the content is what was received");
        (void)request.header();
    }
    (void)brisk::urlDecode(bytes);
    return 0;
}
