// A peer's message, arbitrary bytes, fed to a session: to a client's receive
// as if the host had sent it, or to the host's relay as if a peer (the host
// itself included) had. The sessions run on the tests' in-process hub, a
// host and two clients with user and global objects of a type with synced,
// container and shared-reference members, and the frames after the message
// carry whatever the relay made of it to every peer.
//
// Input from the network is never fatal: here the fatal hook turns any fatal
// error into a failure.
//
// An input is a byte whose lowest bit chooses the relay (1) or a client's
// receive (0), a byte naming the sender (for the relay, peer 1 to 3), then
// the message. The corpus is seeded with every message the network tests
// carry (BRISK_NET_SEEDS, see tools/fuzz).

#include "support/fuzz_support.h"
#include "support/net_hub.h"
#include "support/net_peer.h"

#include "brisk/core/errors.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

using brisk::NetSession;
using brisk::SerialBuffer;
using testing_support::NetHub;
using testing_support::TestPeer;

namespace {

constexpr uint16_t kPort = 7300;

[[noreturn]] void failOnFatal(const std::string& message, const char* file, int line) {
    std::fprintf(stderr, "fatal error from a peer's message: %s (%s: %d)\n", message.c_str(), file, line);
    std::abort();
}

struct Peer {
    explicit Peer(NetHub& hub) : network(brisk::ModuleSet(), hub.backEnd()) {}
    TestPeer handler;
    brisk::Network network;
    NetSession session;
};

// Peers 1 (the host), 2 and 3. Peer 2 owns user object 4096 and global
// object 4097, the host global object 4098; peer 3 waits for the id of a
// global object of its own.
class World {
public:
    World() {
        for (int i = 0; i < 3; ++i)
            peers_.push_back(std::make_unique<Peer>(hub));
        peers_[0]->session = peers_[0]->network.host(&peers_[0]->handler, "ann", kPort);
        peers_[1]->session = peers_[1]->network.join(&peers_[1]->handler, "localhost", "bob", kPort);
        peers_[2]->session = peers_[2]->network.join(&peers_[2]->handler, "?", "cy", kPort);
        peers_[0]->handler.greeting = "hello";
        frame(1);
        TestPeer& bob = peers_[1]->handler;
        bob.createUser(peers_[1]->session, "bob's")->marks = {1, 2, 3};
        bob.createGlobal(peers_[1]->session, "bob's global");
        frame(1);
        peers_[0]->handler.createGlobal(peers_[0]->session, "ann's global")->leaf = new testing_support::NetLeaf;
        frame(2);
        peers_[2]->handler.createGlobal(peers_[2]->session, "cy's global");
    }

    void frame(int count) {
        for (int i = 0; i < count; ++i) {
            for (const auto& peer : peers_)
                peer->network.send();
            for (const auto& peer : peers_)
                peer->network.receive();
        }
    }

    NetHub hub;

private:
    std::vector<std::unique_ptr<Peer>> peers_;
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepare();
    brisk::setFatalHook(failOnFatal);
    // The seeds come from the network tests, not from here.
    if (!fuzzing::seedDirectory().empty())
        std::exit(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input input(data, size);
    const bool relayed = (input.byte() & 1) != 0;
    const uint32_t peer = input.byte();
    const std::string bytes = input.rest();
    SerialBuffer message(nullptr, brisk::SerialSync);
    message.append(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<uint32_t>(bytes.size()));

    World world;
    if (relayed)
        world.hub.inject(kPort, peer % 3 + 1, 1, message);
    else
        world.hub.inject(kPort, 1, 3, message);
    world.frame(3);
    return 0;
}
