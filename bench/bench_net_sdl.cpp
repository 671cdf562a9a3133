// The socket back-end on loopback: a host and clients in one process, each
// with its own network module, every frame run by the benchmark.

#include "sdl_fixtures.h"
#include "support/net_peer.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>

using brisk::NetSession;
using brisk::Network;
using testing_support::TestPeer;

namespace {

struct Node {
    Node()
        : network(brisk::ModuleSet(), std::make_unique<brisk::NetworkImp_SDL>(nullptr, brisk::imp_sdl::Settings())) {}
    TestPeer handler;
    Network network;
    NetSession session;

    void frame() {
        network.receive();
        network.send();
    }
};

// A host and the clients, joined.
struct Star {
    explicit Star(int clients) {
        const uint16_t port = net_sdl_test::freePort();
        host = std::make_unique<Node>();
        std::cout.setstate(std::ios::failbit);
        host->session = host->network.host(&host->handler, "host", port);
        std::cout.clear();
        net_sdl_test::Pump pump(host->network);
        for (int i = 0; i < clients; ++i) {
            auto client = std::make_unique<Node>();
            client->session = client->network.join(&client->handler, "127.0.0.1", "c" + std::to_string(i), port);
            others.push_back(std::move(client));
        }
    }

    void frame() {
        host->frame();
        for (auto& client : others)
            client->frame();
    }

    std::unique_ptr<Node> host;
    std::vector<std::unique_ptr<Node>> others;
};

// From queuing a reliable message on one client to its delivery at another,
// through the host: two hops of TCP threads.
void BM_ReliableClientToClient(benchmark::State& state) {
    Star star(2);
    Node& from = *star.others[0];
    Node& to = *star.others[1];
    for (auto _ : state) {
        from.session.chat("x");
        while (!to.session.hasChat())
            star.frame();
        to.session.getChat();
        while (star.host->session.hasChat())
            star.host->session.getChat();
    }
}
BENCHMARK(BM_ReliableClientToClient)->Unit(benchmark::kMillisecond)->UseRealTime();

// The host's frame while three clients each send updates of 100 objects as
// datagrams; the wait for their arrival is not timed.
void BM_HostRelaysThreeClientsOf100Objects(benchmark::State& state) {
    Star star(3);
    float value = 0;
    std::vector<testing_support::NetThing*> things;
    for (auto& client : star.others) {
        for (int i = 0; i < 100; ++i)
            things.push_back(client->handler.createUser(client->session, "t" + std::to_string(i)));
    }
    for (int i = 0; i < 50; ++i) {
        star.frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (auto _ : state) {
        state.PauseTiming();
        value += 1;
        for (testing_support::NetThing* thing : things)
            thing->x = value;
        for (auto& client : star.others)
            client->frame();
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.ResumeTiming();
        star.host->frame();
    }
}
BENCHMARK(BM_HostRelaysThreeClientsOf100Objects)->Unit(benchmark::kMicrosecond);

} // namespace
