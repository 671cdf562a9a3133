// A 20 MB download over loopback, by the socket back-end's downloader and by
// curl from the same server in the same run. The downloader's time is the
// benchmark's; curl's, keeping the body in memory as the downloader does,
// stands beside it as a counter with the ratio of the two, and a ratio over
// 2 or a body that differs by a byte fails the run. curl's time writing the
// body nowhere is given too.

#include "sdl_fixtures.h"

#include "brisk/net/web.h"

#include <benchmark/benchmark.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

extern char** environ;

namespace {

using net_sdl_test::Raw;
using Clock = std::chrono::steady_clock;

constexpr size_t kBodySize = 20u << 20;

std::string bodyOf(size_t size) {
    std::string body(size, '\0');
    uint32_t state = 12345;
    for (char& c : body) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return body;
}

// Answers every connection with the whole response, as fast as the
// connection takes it.
class Server {
public:
    explicit Server(const std::string& body)
        : port_(net_sdl_test::freePort()), listener_(Raw::tcpListener(port_)),
          response_("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body),
          thread_([this] { serve(); }) {}
    ~Server() {
        stop_ = true;
        thread_.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.bin"; }

private:
    void serve() {
        const std::vector<uint8_t> bytes(response_.begin(), response_.end());
        while (!stop_) {
            Raw connection = listener_.accept(20);
            if (!connection.ok())
                continue;
            std::string request;
            while (request.size() < 4 || request.compare(request.size() - 4, 4, "\r\n\r\n") != 0) {
                const std::vector<uint8_t> byte = connection.read(1, 2000);
                if (byte.empty())
                    break;
                request += static_cast<char>(byte[0]);
            }
            connection.write(bytes);
        }
    }

    uint16_t port_;
    Raw listener_;
    std::string response_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Seconds curl takes to fetch the URL to the file; negative when it failed.
double curlSeconds(const std::string& url, const std::string& file) {
    const char* const args[] = {"curl", "-s", "-f", "-o", file.c_str(), url.c_str(), nullptr};
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, const_cast<char* const*>(args), environ) != 0)
        return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seconds : -1;
}

void BM_Download20MBBesideCurl(benchmark::State& state) {
    const std::string body = bodyOf(kBodySize);
    Server server(body);
    auto imp = std::make_unique<brisk::NetworkImp_SDL>(nullptr, brisk::imp_sdl::Settings());
    const brisk::NetworkImp_SDL& downloads = *imp;
    brisk::Network network(brisk::ModuleSet(), std::move(imp));
    // curl keeps the body in memory too, in a file of the memory file
    // system, as the downloader keeps it in the request; its time writing
    // nowhere stands beside it.
    const std::string kept = "/dev/shm/bench-download-" + std::to_string(getpid());
    double ownTotal = 0, curlTotal = 0, curlNowhereTotal = 0;
    for (auto _ : state) {
        const double curl = curlSeconds(server.url(), kept);
        std::remove(kept.c_str());
        const double curlNowhere = curlSeconds(server.url(), "/dev/null");
        if (curl < 0 || curlNowhere < 0) {
            state.SkipWithError("curl failed");
            return;
        }
        curlTotal += curl;
        curlNowhereTotal += curlNowhere;

        // Frames as the game runs them, at most a millisecond apart.
        const auto start = Clock::now();
        const brisk::HTTPRequest request = brisk::HTTPRequest::create(&network, server.url(), "Bench/1.0");
        while (!request.complete() && !request.failed()) {
            network.receive();
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        const double own = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(own);
        ownTotal += own;
        if (request.failed() || request.content() != body) {
            state.SkipWithError(("download differs: " + request.error()).c_str());
            return;
        }
        while (!downloads.downloads().empty())
            network.receive();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["curl_ms"] = 1000 * curlTotal / iterations;
    state.counters["curl_null_ms"] = 1000 * curlNowhereTotal / iterations;
    state.counters["own_ms"] = 1000 * ownTotal / iterations;
    state.counters["ratio"] = ownTotal / curlTotal;
    if (ownTotal > 2 * curlTotal)
        state.SkipWithError(("the download took " + std::to_string(ownTotal / curlTotal) + " times curl's time, " +
                             std::to_string(1000 * ownTotal / iterations) + " ms against " +
                             std::to_string(1000 * curlTotal / iterations) + " ms")
                                .c_str());
}
BENCHMARK(BM_Download20MBBesideCurl)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

} // namespace
