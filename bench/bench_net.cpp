// One frame of a host with three clients on the in-process hub, each client
// owning 100 objects of a few synced floats: every client sends the state of
// its objects, the host relays each to the others and every peer reads the
// states it receives. Reported per frame: the time and the bytes that went
// over the wire; the run fails if a datagram would not fit the 4095 bytes
// the platform's back-end carries.

#include "support/net_hub.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"

#include <benchmark/benchmark.h>

#include <iostream>
#include <memory>
#include <vector>

namespace {

using brisk::NetSession;
using brisk::Network;

struct Particle : brisk::Reflected {
    static brisk::TypeID typeID;
    brisk::TypeID type() const override { return typeID; }

    float x = 0, y = 0, angle = 0, size = 1;
};
brisk::TypeID Particle::typeID;

const bool registered = [] {
    using brisk::registered::member;
    brisk::registered::Class<Particle> particle("bench::Particle", "A networked particle.", 1);
    particle.addMember(member(&Particle::x, "x", ""))
        .addMember(member(&Particle::y, "y", ""))
        .addMember(member(&Particle::angle, "angle", ""))
        .addMember(member(&Particle::size, "size", ""));
    brisk::registered::enter(particle);
    return true;
}();

class Particles : public Networked {
public:
    std::string protocol() override { return "bench"; }
    brisk::Reflected* netCreate(brisk::TypeID, brisk::Deserializer, uint32_t) override {
        objects.push_back(std::make_unique<Particle>());
        return objects.back().get();
    }
    void netDestroy(brisk::Reflected*) override {}

    std::vector<std::unique_ptr<Particle>> objects;
};

struct Peer {
    explicit Peer(testing_support::NetHub& hub) : network(brisk::ModuleSet(), hub.backEnd()) {}
    Particles handler;
    Network network;
    NetSession session;
};

void BM_HostAndThreeClients(benchmark::State& state) {
    constexpr uint16_t kPort = 7200;
    constexpr int kOwned = 100;
    // The sessions' lines (joins, creations) stay out of the report.
    std::streambuf* const report = std::cout.rdbuf(nullptr);
    testing_support::NetHub hub;
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 4; ++i)
        peers.push_back(std::make_unique<Peer>(hub));
    peers[0]->session = peers[0]->network.host(&peers[0]->handler, "host", kPort);
    for (int i = 1; i < 4; ++i)
        peers[i]->session = peers[i]->network.join(&peers[i]->handler, "localhost", "client", kPort);

    auto frame = [&] {
        for (const auto& peer : peers)
            peer->network.send();
        for (const auto& peer : peers)
            peer->network.receive();
    };
    frame();
    std::vector<Particle*> owned;
    for (int i = 1; i < 4; ++i) {
        for (int n = 0; n < kOwned; ++n) {
            peers[i]->handler.objects.push_back(std::make_unique<Particle>());
            owned.push_back(peers[i]->handler.objects.back().get());
            peers[i]->session.createUser(owned.back());
        }
    }
    for (int i = 0; i < 4; ++i)
        frame();
    std::cout.rdbuf(report);
    std::cout.clear();

    const uint64_t bytesBefore = hub.bytesCarried();
    float t = 0;
    for (auto _ : state) {
        t += 1;
        for (Particle* particle : owned)
            particle->x = t;
        frame();
    }
    state.counters["bytes/frame"] = benchmark::Counter(static_cast<double>(hub.bytesCarried() - bytesBefore) /
                                                       static_cast<double>(state.iterations()));
    state.counters["largest datagram"] = hub.largestDatagram();
    state.counters["objects seen by host"] = static_cast<double>(peers[0]->handler.objects.size());
    if (hub.datagramsOverLimit() != 0)
        state.SkipWithError("a datagram does not fit the 4095 bytes the back-end carries");
    if (peers[0]->handler.objects.size() != 3 * kOwned)
        state.SkipWithError("the host does not know every object");
}
BENCHMARK(BM_HostAndThreeClients)->Unit(benchmark::kMicrosecond);

} // namespace
