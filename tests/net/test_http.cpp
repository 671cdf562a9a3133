// The HTTP request on its own: URLs, the request text, the response's status
// line and header block as they arrive in pieces, progress and its text.
// Nothing here moves a byte over a socket.

#include "net_fixtures.h"

#include "support/fatal.h"

#include "brisk/net/web.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using brisk::HTTPRequest;
using net_test::CountingBackEnd;

// On failure only the error is checked. On success the error must be empty and host, port and
// resource must match.
struct UrlCase {
    std::string url;
    bool ok;
    std::string host;
    uint16_t port;
    std::string resource;
    std::string error;
};

TEST(HttpUrl, ParsesOrNamesTheFault) {
    const std::vector<UrlCase> cases = {
        {"", false, "", 0, "", "Incomplete address"},
        {"http:", false, "", 0, "", "Incomplete address"},
        {"htt", false, "", 0, "", "Incomplete address"},
        {"http:///", false, "", 0, "", "Incomplete address"},
        {"http://h", true, "h", 80, "/", ""},
        {"http://h:8080/a", true, "h", 8080, "/a", ""},
        {"http://h:65535", true, "h", 65535, "/", ""},
        {"http://h:65536", false, "", 0, "", "Port number is over 65535"},
        {"http://h:70000/", false, "", 0, "", "Port number is over 65535"},
        {"h:/", false, "", 0, "", "Port number missing after colon"},
        {"h:0", false, "", 0, "", "Port 0 is illegal--you're going to jail"},
        {"h:8a", false, "", 0, "", "Bad character in port number"},
        {"http://a_b/", false, "", 0, "", "Bad character in hostname: _"},
        {"example.org/x/y?z", true, "example.org", 80, "/x/y?z", ""},
        {"hTtp://h/", false, "", 0, "", "Port number missing after colon"},
        {":81/x", true, "", 81, "/x", ""},
        {"http://h/a\nb", false, "", 0, "", "Newline in resource name"},
    };
    for (const UrlCase& c : cases) {
        std::string host, resource, error;
        uint16_t port = 0;
        EXPECT_EQ(HTTPRequest::parseUrl(c.url, host, port, resource, &error), c.ok) << c.url;
        EXPECT_EQ(error, c.error) << c.url;
        if (c.ok) {
            EXPECT_EQ(host, c.host) << c.url;
            EXPECT_EQ(port, c.port) << c.url;
            EXPECT_EQ(resource, c.resource) << c.url;
        }
    }
    std::string host, resource;
    uint16_t port = 0;
    // A null error pointer still gives the false result; the error text is optional.
    EXPECT_FALSE(HTTPRequest::parseUrl("http:", host, port, resource, nullptr));
}

// A network module whose back-end counts the downloads it is asked to start.
struct Requests : testing::Test {
    HTTPRequest make(const std::string& url, const std::string& agent = "Tester") {
        return HTTPRequest::create(&network, url, agent);
    }
    // The bytes handed over in the pieces given; what the last append said.
    static bool feed(const HTTPRequest& request, const std::vector<std::string>& pieces) {
        // Only the result of the last append is returned. An empty list of pieces returns false.
        bool finished = false;
        for (const std::string& piece : pieces)
            finished =
                request.append(reinterpret_cast<const uint8_t*>(piece.data()), static_cast<uint32_t>(piece.size()));
        return finished;
    }

    CountingBackEnd::Counts counts;
    brisk::Network network{brisk::ModuleSet(), std::make_unique<CountingBackEnd>(counts)};
};

TEST_F(Requests, ABadAgentOrUrlStartsNoDownload) {
    // A newline in the agent fails the request before any download starts. statusText then shows
    // the error after "Failed: ".
    const HTTPRequest agent = make("http://127.0.0.1/", "Tester\n");
    EXPECT_EQ(agent.error(), "Bad agent name: Tester\n");
    EXPECT_EQ(agent.statusText(), "Failed: Bad agent name: Tester\n");
    const HTTPRequest url = make("http://bad_host/");
    EXPECT_EQ(url.error(), "Bad character in hostname: _");
    EXPECT_EQ(counts.downloads, 0);
    const HTTPRequest good = make("http://127.0.0.1:8080/doc.txt");
    EXPECT_FALSE(good.failed());
    // Only the valid request starts a download, and it begins at the resolving stage.
    EXPECT_EQ(counts.downloads, 1);
    EXPECT_EQ(good.statusText(), "Resolving hostname: '127.0.0.1'");
}

TEST_F(Requests, RequestTextIsExact) {
    const HTTPRequest request = make("http://127.0.0.1:8080/a/b.txt", "Brisk/1.0");
    // The lines end in CRLF, with a blank line at the end. The request asks for the connection to
    // close, identity encoding and no caching.
    EXPECT_EQ(request.requestText(), "GET /a/b.txt HTTP/1.1\r\n"
                                     "Host: 127.0.0.1\r\n"
                                     "Connection: close\r\n"
                                     "User-Agent: Brisk/1.0\r\n"
                                     "Accept-Encoding: identity\r\n"
                                     "Cache-Control: no-cache\r\n"
                                     "\r\n");
}

struct ResponseCase {
    std::vector<std::string> pieces;
    std::string error;
    bool started;
    // Complete or failed.
    bool finished = true;
};

TEST_F(Requests, HeaderBlockAcceptedOrFailed) {
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // A non-2xx status line fails the request, as does one with no code after the version. Header
    // names are matched by case, so lowercase "content-length" counts as missing. Any encoding but
    // identity fails. A length of 2^32 is too big, while 4294967295 is accepted and then waits for
    // its body. Overflowing digits, trailing letters and an empty value each fail as a bad line.
    const std::vector<ResponseCase> cases = {
        {{"HTTP/1.1 404 Not Found\r\n\r\n"}, "Status line: 404 Not Found", false},
        {{"HTTP/1.1\r\n\r\n"}, "Server sent wierd status line: HTTP/1.1", false},
        {{"HTTP/1.1 \r\n\r\n"}, "Server sent wierd status line: HTTP/1.1 ", false},
        {{ok + "content-length: 5\r\n\r\nhello"}, "Server didn't mention content length...", false},
        {{ok + "Content-Length: 5\r\nContent-Encoding: gzip\r\n\r\nhello"},
         "Server is trying to send compressed data...",
         false},
        {{ok + "Content-Length: 5\r\nContent-Encoding: identity\r\n\r\nhello"}, "", true},
        {{ok + "Content-Length: 4294967296\r\n\r\n"}, "Resource is TOO BIG (4+ GB)", false},
        {{ok + "Content-Length: 99999999999999999999999\r\n\r\n"},
         "Bad Content-Length line: Content-Length: 99999999999999999999999",
         false},
        {{ok + "Content-Length: 12abc\r\n\r\n"}, "Bad Content-Length line: Content-Length: 12abc", false},
        {{ok + "Content-Length: \r\n\r\n"}, "Bad Content-Length line: Content-Length: ", false},
        {{ok + "Content-Length: 4294967295\r\n\r\n"}, "", true, false},
    };
    for (const ResponseCase& c : cases) {
        const HTTPRequest request = make("http://127.0.0.1/");
        EXPECT_EQ(feed(request, c.pieces), c.finished) << c.pieces[0];
        EXPECT_EQ(request.error(), c.error) << c.pieces[0];
        EXPECT_EQ(request.started(), c.started) << c.pieces[0];
    }
}

TEST_F(Requests, PiecesAreAcceptedOnceTheEmptyLineArrives) {
    const HTTPRequest request = make("http://127.0.0.1/");
    // The header arrives in three appends, split even inside "\r\n". Nothing starts until the
    // blank line is complete.
    EXPECT_FALSE(feed(request, {"HTTP/1.1 2", "00 OK\r\nContent-Le", "ngth: 10\r\n\r"}));
    EXPECT_FALSE(request.started());
    EXPECT_EQ(request.received(), 0u);
    EXPECT_FALSE(feed(request, {"\nabcd"}));
    EXPECT_TRUE(request.started());
    // The four bytes after the blank line count as body, so progress is 4/10 = 0.4. Six more bytes
    // make ten, and that append reports the request finished.
    EXPECT_EQ(request.received(), 4u);
    EXPECT_EQ(request.header(), "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n");
    EXPECT_FLOAT_EQ(request.progress(), 0.4f);
    EXPECT_TRUE(feed(request, {"efghij"}));
    EXPECT_TRUE(request.complete());
    EXPECT_EQ(request.content(), "abcdefghij");
    // The reader returns the same body bytes one at a time.
    brisk::Deserializer reader = request.reader();
    std::string text;
    for (int i = 0; i < 10; ++i) {
        uint8_t byte = 0;
        reader >> byte;
        text += static_cast<char>(byte);
    }
    EXPECT_EQ(text, "abcdefghij");
}

TEST_F(Requests, EmptyBodyCompletesAtOnce) {
    const HTTPRequest request = make("http://127.0.0.1/");
    // A zero length completes on the header alone, with progress 1.0. A 204 status on HTTP/1.0 is
    // accepted too.
    EXPECT_TRUE(feed(request, {"HTTP/1.0 204 No Content\r\nContent-Length: 0\r\n\r\n"}));
    EXPECT_TRUE(request.complete());
    EXPECT_EQ(request.progress(), 1.0f);
    EXPECT_EQ(request.content(), "");
    // Once the request is complete, cancel only marks it canceled, and a later error does not make
    // it fail.
    request.cancel();
    request.setError("late");
    EXPECT_FALSE(request.failed());
    EXPECT_TRUE(request.canceled());
}

TEST_F(Requests, CancelFailsAnUnfinishedRequest) {
    const HTTPRequest request = make("http://127.0.0.1/");
    feed(request, {"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\na"});
    request.cancel();
    EXPECT_EQ(request.error(), "Canceled before completion");
    // A failed request takes no more bytes.
    EXPECT_TRUE(feed(request, {"bc"}));
    EXPECT_FALSE(request.complete());
}

TEST_F(Requests, HeaderBlockIsCapped) {
    const HTTPRequest request = make("http://127.0.0.1/");
    // Each filler is 10 + 1000 + 2 = 1012 bytes, so 70 of them exceed 64 KiB and the loop stops
    // when the cap fails the request. The buffer holds at most the cap plus one piece.
    const std::string filler = "X-Filler: " + std::string(1000, 'x') + "\r\n";
    bool finished = feed(request, {"HTTP/1.1 200 OK\r\n"});
    for (int i = 0; i < 70 && !finished; ++i)
        finished = feed(request, {filler});
    EXPECT_TRUE(finished);
    EXPECT_EQ(request.error(), "Header block is over 64 KiB");
    EXPECT_LE(request.data()->buffer.size(), HTTPRequest::kHeaderCap + filler.size());

    // One that ends just within the cap is read.
    const HTTPRequest within = make("http://127.0.0.1/");
    std::string block = "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n";
    const std::string end = "\r\n";
    // "X-Pad: " and its CRLF take 9 bytes and the final CRLF takes 2, so the block ends exactly at
    // kHeaderCap. The "z" is the one-byte body.
    block += "X-Pad: " + std::string(HTTPRequest::kHeaderCap - block.size() - 9 - end.size(), 'p') + "\r\n";
    block += end;
    ASSERT_EQ(block.size(), HTTPRequest::kHeaderCap);
    EXPECT_TRUE(feed(within, {block + "z"}));
    EXPECT_TRUE(within.complete()) << within.error();
}

TEST_F(Requests, StatusTextFollowsTheTransfer) {
    // Each mark and each arrival moves the text one stage on: resolving, connecting, waiting, got
    // response, receiving, complete.
    const HTTPRequest request = make("http://127.0.0.1/big.bin");
    EXPECT_EQ(request.statusText(), "Resolving hostname: '127.0.0.1'");
    request.markResolved();
    EXPECT_EQ(request.statusText(), "Connecting to 127.0.0.1 ...");
    request.markConnected();
    EXPECT_EQ(request.statusText(), "Waiting for 127.0.0.1 ...");
    feed(request, {"HTTP/1.1 200 OK\r\n"});
    EXPECT_EQ(request.statusText(), "Got response from 127.0.0.1 ...");
    feed(request, {"Content-Length: 10000\r\n\r\n", std::string(4096, 'a')});
    // A size above 4096 of one unit moves to the next, truncated. 4096 bytes stays "4096 b", 4097
    // bytes becomes 4Kb, and 10000 bytes is 10000/1024, shown as 9Kb. 4096/10000 is 40.96%, shown
    // as 40%.
    EXPECT_EQ(request.statusText(), "Receiving /big.bin: 4096 b / 9Kb (40%)");
    feed(request, {"a"});
    EXPECT_EQ(request.statusText(), "Receiving /big.bin: 4Kb / 9Kb (40%)");
    feed(request, {std::string(10000 - 4097, 'a')});
    EXPECT_EQ(request.statusText(), "Download complete");

    const HTTPRequest big = make("http://127.0.0.1/big.bin");
    big.markResolved();
    big.markConnected();
    feed(big, {"HTTP/1.1 200 OK\r\nContent-Length: 5242880\r\n\r\n", std::string(2621440, 'b')});
    // 2621440 bytes is 2560 Kb, which is within 4096 and stays in Kb. 5242880 bytes is 5120 Kb,
    // which is above 4096 and so becomes 5Mb.
    EXPECT_EQ(big.statusText(), "Receiving /big.bin: 2560Kb / 5Mb (50%)");
}

TEST(HttpUrlCoding, EncodesAndDecodes) {
    // Letters, digits and ~_.- are kept, and every other byte becomes % with two uppercase hex
    // digits. Decoding accepts lowercase hex and leaves a malformed escape ("%", "%4", "%zz") as
    // it stands. All 256 byte values round-trip.
    EXPECT_EQ(brisk::urlEncode("a b/~_.-Z9\xff"), "a%20b%2F~_.-Z9%FF");
    EXPECT_EQ(brisk::urlDecode("a%20b%2f%FF"), "a b/\xff");
    EXPECT_EQ(brisk::urlDecode("100%"), "100%");
    EXPECT_EQ(brisk::urlDecode("%4"), "%4");
    EXPECT_EQ(brisk::urlDecode("%zz%41"), "%zzA");
    const std::string all = [] {
        std::string bytes;
        for (int c = 0; c < 256; ++c)
            bytes += static_cast<char>(c);
        return bytes;
    }();
    EXPECT_EQ(brisk::urlDecode(brisk::urlEncode(all)), all);
}

TEST(HttpHeaderLines, ReadAndMatch) {
    const std::string text = "One\r\nTwo\r";
    const auto* position = reinterpret_cast<const uint8_t*>(text.data());
    const uint8_t* const end = position + text.size();
    std::string line;
    // A line is returned without its CRLF. "Two\r" has no complete CRLF, so the read fails and
    // leaves the position where it was.
    EXPECT_TRUE(brisk::readHeaderLine(position, end, line));
    EXPECT_EQ(line, "One");
    const uint8_t* const before = position;
    EXPECT_FALSE(brisk::readHeaderLine(position, end, line));
    EXPECT_EQ(position, before);
    std::string rest;
    // The whole prefix must match, and rest receives the text after it.
    EXPECT_TRUE(brisk::matchHeader("Content-Length: 5", "Content-Length: ", rest));
    EXPECT_EQ(rest, "5");
    EXPECT_FALSE(brisk::matchHeader("Content", "Content-Length: ", rest));
}

TEST_F(Requests, ReadingBeforeTheStartIsFatal) {
    const HTTPRequest request = make("http://127.0.0.1/");
    // Before the header is accepted, reading the content or taking a reader is a fatal error,
    // reported from web.cpp.
    testing_support::expectFatal([&] { request.content(); }, "Can't read HTTPRequest; hasn't started downloading.",
                                 "src/brisk/net/web.cpp");
    testing_support::expectFatal([&] { request.reader(); }, "Can't read HTTPRequest; hasn't started downloading.",
                                 "src/brisk/net/web.cpp");
}

} // namespace
