// Downloads over loopback: the socket back-end's downloader threads fetch from
// a small HTTP server that the test runs on a thread of its own, answering
// every connection with a fixed response (whole, in pieces, cut short,
// oversized or endless). No name is resolved: the back-end's resolver is
// a seam that knows dotted addresses only.

#include "sdl_fixtures.h"

#include "brisk/net/web.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace {

using brisk::HTTPRequest;
using brisk::NetworkImp_SDL;
using net_sdl_test::Raw;

// Checks the socket back-end's HTTP downloads against a loopback server that runs on its own
// thread, reads each request up to its blank line, records it and hands the connection to a
// per-test answer. The Downloads fixture builds a Network over NetworkImp_SDL, keeping a raw
// pointer to the back-end, with a resolver that parses dotted IPv4 addresses only. Each test
// issues requests, then pumps frames through receive until the back-end's download list is empty,
// and checks content, status text and error. Atomics carry what the answer thread saw back to the
// test thread.
std::string response(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string bodyOf(size_t size) {
    // Letters cycle with step 7: index 0 gives 'a', 1 gives 'h', 4 gives 28 % 26 = 2, so 'c'. The
    // same size always yields the same body, so server and test can build it separately.
    std::string body;
    for (size_t i = 0; i < size; ++i)
        body += static_cast<char>('a' + (i * 7) % 26);
    return body;
}

// False once the other end is gone.
bool writeAll(const Raw& connection, const std::string& bytes) {
    const std::vector<uint8_t> data = net_sdl_test::text(bytes);
    size_t done = 0;
    while (done < data.size()) {
        // A peer that takes nothing for a second counts as gone, so an endless answer stops once
        // the downloader closes its end.
        if (!connection.writable(1000))
            return false;
        const ssize_t wrote = connection.sendSome(data.data() + done, data.size() - done);
        if (wrote <= 0)
            return false;
        done += static_cast<size_t>(wrote);
    }
    return true;
}

// Accepts connections on a free loopback port until destroyed; each reads the
// request up to its empty line and then gets the answer.
class TestServer {
public:
    using Answer = std::function<void(const Raw& connection)>;

    // Members start in declaration order and thread_ is declared last, so serve never runs before
    // the port, listener, answer, mutex and stop flag exist.
    explicit TestServer(Answer answer)
        : port_(net_sdl_test::freePort()), listener_(Raw::tcpListener(port_)), answer_(std::move(answer)),
          thread_([this] { serve(); }) {}
    // The thread sees stop_ only between connections, so an answer still waiting, for instance on
    // ended(5000), delays destruction until it returns.
    ~TestServer() {
        stop_ = true;
        thread_.join();
    }
    TestServer(const TestServer&) = delete;
    TestServer& operator=(const TestServer&) = delete;

    uint16_t port() const { return port_; }
    std::string url(const std::string& resource = "/doc.txt") const {
        return "http://127.0.0.1:" + std::to_string(port_) + resource;
    }
    // Returns a copy taken under the lock, because serve appends from its own thread.
    std::vector<std::string> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Set once an answer has run to its end.
    std::atomic<int> answered{0};

private:
    void serve() {
        while (!stop_) {
            // The 20 ms accept timeout lets the loop check stop_ often.
            Raw connection = listener_.accept(20);
            if (!connection.ok())
                continue;
            std::string request;
            // Reads one byte at a time so nothing past the header is consumed. An empty read, from
            // a 2000 ms timeout or a close, ends the loop, and the answer still runs with the
            // partial request.
            while (request.size() < 4 || request.compare(request.size() - 4, 4, "\r\n\r\n") != 0) {
                const std::vector<uint8_t> byte = connection.read(1, 2000);
                if (byte.empty())
                    break;
                request += static_cast<char>(byte[0]);
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            answer_(connection);
            // Counted only after the answer returns, so a test that waits for answered == 1 also
            // sees any flag the answer set.
            ++answered;
        }
    }

    uint16_t port_;
    Raw listener_;
    Answer answer_;
    std::mutex mutex_;
    std::vector<std::string> requests_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A network module on the socket back-end, whose frames the test runs.
class Downloads : public testing::Test {
protected:
    Downloads() {
        // inet_pton returns 1 only for a dotted IPv4 address, so "nowhere.invalid" fails here and
        // the request reports it unresolved. SDLNet_Write16 stores the port in network byte order.
        settings.resolve = [](const std::string& host, uint16_t port, IPaddress& out) {
            in_addr address{};
            if (inet_pton(AF_INET, host.c_str(), &address) != 1)
                return false;
            out.host = address.s_addr;
            SDLNet_Write16(port, &out.port);
            return true;
        };
    }

    void open() {
        auto made = std::make_unique<NetworkImp_SDL>(nullptr, settings);
        imp = made.get();
        network = std::make_unique<brisk::Network>(brisk::ModuleSet(), std::move(made));
    }
    // The back-end is opened on first use, so settings must be changed before the first get or
    // open to take effect.
    HTTPRequest get(const std::string& url) {
        if (!network)
            open();
        return HTTPRequest::create(network.get(), url, "Tester/1.0");
    }
    // Runs frames until done, or gives up after the time.
    bool frames(const std::function<bool()>& done, int milliseconds = 3000) {
        // Each poll runs one frame through receive before asking done; the result is false if done
        // never holds within the time.
        return net_sdl_test::waitFor(
            [&] {
                network->receive();
                return done();
            },
            milliseconds);
    }
    bool idle() { return imp->downloads().empty(); }

    brisk::imp_sdl::Settings settings;
    NetworkImp_SDL* imp = nullptr;
    std::unique_ptr<brisk::Network> network;
};

TEST_F(Downloads, WholeResponseArrivesAndTheCloseLeavesNoError) {
    const std::string body = bodyOf(3000);
    TestServer server([&](const Raw& connection) { writeAll(connection, response(body)); });
    const HTTPRequest request = get(server.url());
    // No frame has run yet, so the request is still at its first stage.
    EXPECT_EQ(request.statusText(), "Resolving hostname: '127.0.0.1'");
    ASSERT_TRUE(frames([&] { return idle(); }));
    EXPECT_FALSE(request.failed()) << request.error();
    ASSERT_TRUE(request.complete());
    EXPECT_TRUE(request.resolved());
    EXPECT_TRUE(request.connected());
    EXPECT_EQ(request.content(), body);
    EXPECT_EQ(request.statusText(), "Download complete");
    ASSERT_EQ(server.requests().size(), 1u);
    // The server recorded the request exactly as the request reports sending it.
    EXPECT_EQ(server.requests()[0], request.requestText());
}

TEST_F(Downloads, ResponseInPiecesIsCollected) {
    const std::string whole = response(bodyOf(5000));
    // The rest of the response waits until a frame has shown the request
    // receiving: a loaded machine's frames could otherwise come only once
    // every piece is in.
    std::atomic<bool> receiving{false};
    // With a 41-byte header the 5041-byte response goes out at offsets 0, 1700 and 3400, the last
    // piece 1641 bytes.
    TestServer server([&](const Raw& connection) {
        for (size_t at = 0; at < whole.size(); at += 1700) {
            writeAll(connection, whole.substr(at, 1700));
            if (at == 0)
                net_sdl_test::waitFor([&] { return receiving.load(); }, 10000);
            else
                std::this_thread::sleep_for(std::chrono::milliseconds(15));
        }
    });
    const HTTPRequest request = get(server.url());
    std::vector<std::string> texts = {request.statusText()};
    ASSERT_TRUE(frames(
        [&] {
            if (texts.back() != request.statusText())
                texts.push_back(request.statusText());
            // Latched: once any status began with "Receiving", the server may send the rest.
            receiving = receiving || texts.back().rfind("Receiving /doc.txt: ", 0) == 0;
            return idle();
        },
        20000));
    EXPECT_TRUE(request.complete()) << request.error();
    EXPECT_EQ(request.content(), bodyOf(5000));
    EXPECT_EQ(texts.front(), "Resolving hostname: '127.0.0.1'");
    EXPECT_EQ(request.statusText(), "Download complete");
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& text) { return text.rfind("Receiving /doc.txt: ", 0) == 0; }));
}

struct FailureCase {
    const char* what;
    std::function<void(const Raw&)> answer;
    std::string error;
};

TEST_F(Downloads, TransferFailuresEndInTheRequestsError) {
    // Each case gets its own server. The error must match exactly, and the status text must be it
    // prefixed by "Failed: ".
    const std::vector<FailureCase> cases = {
        {"cut short", [](const Raw& connection) { writeAll(connection, response(bodyOf(100)).substr(0, 90)); },
         "Unexpectedly disconnected from 127.0.0.1"},
        {"closed at once", [](const Raw&) {}, "Unexpectedly disconnected from 127.0.0.1"},
        {"not found",
         [](const Raw& connection) { writeAll(connection, "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"); },
         "Status line: 404 Not Found"},
        {"compressed",
         [](const Raw& connection) {
             // The body is complete, yet the Content-Encoding header alone causes the failure.
             writeAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\nContent-Encoding: gzip\r\n\r\nabc");
         },
         "Server is trying to send compressed data..."},
    };
    for (const FailureCase& c : cases) {
        TestServer server(c.answer);
        const HTTPRequest request = get(server.url());
        ASSERT_TRUE(frames([&] { return idle(); })) << c.what;
        EXPECT_EQ(request.error(), c.error) << c.what;
        EXPECT_EQ(request.statusText(), "Failed: " + c.error) << c.what;
    }
}

TEST_F(Downloads, RefusedAndUnresolvedHostsFail) {
    // A port free a moment ago has no listener, so the address resolves but the connection is
    // refused.
    const uint16_t nobody = net_sdl_test::freePort();
    const HTTPRequest refused = get("http://127.0.0.1:" + std::to_string(nobody) + "/");
    const HTTPRequest unknown = get("http://nowhere.invalid/");
    ASSERT_TRUE(frames([&] { return idle(); }));
    EXPECT_EQ(refused.error(), "Couldn't connect to 127.0.0.1");
    EXPECT_TRUE(refused.resolved());
    EXPECT_EQ(unknown.error(), "Couldn't resolve hostname 'nowhere.invalid.");
    EXPECT_FALSE(unknown.resolved());
}

TEST_F(Downloads, RejectedUrlStartsNoThread) {
    // Opened first so idle can be asked of the back-end without a successful get.
    open();
    const HTTPRequest rejected = get("http://127.0.0.1:0/");
    EXPECT_EQ(rejected.error(), "Port 0 is illegal--you're going to jail");
    EXPECT_TRUE(idle());

    // Handed to a downloader anyway, it starts no thread and goes at the
    // first poll.
    const brisk::Ref<brisk::imp_sdl::Downloader> downloader(new brisk::imp_sdl::Downloader(rejected, settings));
    // The rejected request goes straight into a downloader, bypassing the back-end's check.
    EXPECT_FALSE(downloader->threadStarted());
    EXPECT_FALSE(downloader->poll());
    EXPECT_EQ(rejected.error(), "Port 0 is illegal--you're going to jail");
}

TEST_F(Downloads, CancelDuringTransferClosesAtTheNextPoll) {
    std::atomic<bool> closed{false};
    TestServer server([&](const Raw& connection) {
        // The header promises 1000 bytes but only 10 follow; the answer then waits up to 5 s for
        // the client to close, recording whether it did.
        writeAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n0123456789");
        closed = connection.ended(5000);
    });
    const HTTPRequest request = get(server.url());
    ASSERT_TRUE(frames([&] { return request.received() == 10; }));
    // One frame after cancel is enough to drop the download and set its error.
    request.cancel();
    network->receive();
    EXPECT_TRUE(idle());
    EXPECT_EQ(request.error(), "Canceled before completion");
    ASSERT_TRUE(net_sdl_test::waitFor([&] { return server.answered == 1; }, 6000));
    EXPECT_TRUE(closed);
}

TEST_F(Downloads, EndlessServerStopsBeingReadOnceComplete) {
    std::atomic<bool> stopped{false};
    TestServer server([&](const Raw& connection) {
        std::string stream = response("0123456789");
        // After the first full response, padding follows in 4096-byte blocks until a write fails,
        // which happens only once the downloader stops reading and closes.
        while (writeAll(connection, stream))
            stream = std::string(4096, 'x');
        stopped = true;
    });
    const HTTPRequest request = get(server.url());
    ASSERT_TRUE(frames([&] { return idle(); }));
    EXPECT_FALSE(request.failed()) << request.error();
    EXPECT_EQ(request.content(), "0123456789");
    ASSERT_TRUE(net_sdl_test::waitFor([&] { return stopped.load(); }, 5000));
}

TEST_F(Downloads, BytesHeldBetweenPollsAreCapped) {
    // With no polls running, the 8192 body bytes exceed this 2048-byte hold before any frame can
    // take them.
    settings.downloadHold = 2048;
    std::atomic<bool> closed{false};
    TestServer server([&](const Raw& connection) {
        writeAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n" + std::string(8192, 'y'));
        closed = connection.ended(5000);
    });
    const HTTPRequest request = get(server.url());
    // No poll until the downloader has given up on the connection.
    ASSERT_TRUE(net_sdl_test::waitFor([&] { return server.answered == 1; }, 6000));
    // The downloader closed the connection on its own thread, before any frame ran.
    EXPECT_TRUE(closed);
    ASSERT_TRUE(frames([&] { return idle(); }));
    EXPECT_EQ(request.error(), "Received over 2048 bytes from 127.0.0.1 within one frame");
    // Whatever was kept before the failure stays within the hold.
    EXPECT_LE(request.data()->buffer.size(), 2048u);

    // The back-end goes on: the next download succeeds.
    TestServer next([&](const Raw& connection) { writeAll(connection, response("fine")); });
    const HTTPRequest after = get(next.url());
    ASSERT_TRUE(frames([&] { return idle(); }));
    EXPECT_EQ(after.content(), "fine");
}

// A body many times the hold, every byte value in it, sent as fast as the
// connection takes it: the downloader waits for the frames instead of
// failing, and the body arrives exactly.
TEST_F(Downloads, BodyOverTheHoldArrivesWholeWhenFramesTakeIt) {
    // A 64 KiB hold against a 3 MiB body: the body is 48 times the hold.
    settings.downloadHold = 64u << 10;
    std::string body(3u << 20, '\0');
    uint32_t state = 7;
    for (char& c : body) {
        // A linear congruential step; the byte comes from the state's high bits, so the body is
        // repeatable for any run.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 23);
    }
    TestServer server([&](const Raw& connection) { writeAll(connection, response(body)); });
    const HTTPRequest request = get(server.url());
    ASSERT_TRUE(frames([&] { return idle(); }, 20000));
    EXPECT_FALSE(request.failed()) << request.error();
    ASSERT_TRUE(request.complete());
    // EXPECT_TRUE keeps a failure from printing two 3 MiB strings.
    EXPECT_TRUE(request.content() == body);
}

TEST_F(Downloads, ReleasingTheBackEndEndsRunningTransfers) {
    TestServer server([&](const Raw& connection) {
        writeAll(connection, "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n");
        connection.ended(5000);
    });
    const HTTPRequest request = get(server.url());
    ASSERT_TRUE(frames([&] { return request.started(); }));
    // Destroys the back-end with the transfer still open; the request is left incomplete, and the
    // server's answer returns once its connection ends.
    network.reset();
    EXPECT_FALSE(request.complete());
    ASSERT_TRUE(net_sdl_test::waitFor([&] { return server.answered == 1; }, 6000));
}

} // namespace
