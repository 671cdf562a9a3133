// The socket back-end's handshake fed arbitrary bytes: a datagram to the
// host's call answering, a first frame to the host's join check, or a first
// frame to a client's welcome check. The host listens on a free loopback
// port; its answers go to a loopback port nothing reads.
//
// Input from the network is never fatal: here the fatal hook turns any fatal
// error into a failure.
//
// An input is a byte whose value modulo 3 chooses the call answering (0),
// the join check (1) or the welcome check (2), then the datagram or frame.

#include "support/fuzz_support.h"
#include "support/net_peer.h"

#include "brisk/core/errors.h"
#include "imp-sdl/net/network_sdl.h"
#include "imp-sdl/net/peers.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

using brisk::NetSession;
using brisk::SerialBuffer;
using brisk::imp_sdl::Address;
using brisk::imp_sdl::Host;
using brisk::imp_sdl::TCPSocket;
using brisk::imp_sdl::UDPSocket;

namespace {

const std::string kName = "veloria-test";
const UDPSocket::Id kId = {'A', 'B', 'C', 'D', 'E', 'F', 'G', 'H'};

[[noreturn]] void failOnFatal(const std::string& message, const char* file, int line) {
    std::fprintf(stderr, "fatal error from a peer's bytes: %s (%s: %d)\n", message.c_str(), file, line);
    std::abort();
}

struct World {
    World()
        : network(brisk::ModuleSet(),
                  std::unique_ptr<brisk::NetworkImp>(imp = new brisk::NetworkImp_SDL(nullptr, {}))) {
        for (uint16_t port = 47311; port < 47400 && !host(); ++port)
            session = network.host(&handler, "host", port);
        sink = Address(brisk::imp_sdl::Settings(), "127.0.0.1", 9);
    }

    Host* host() const { return session ? dynamic_cast<Host*>(network.peerOf(session.data())) : nullptr; }

    // A call under kId waits, so a join can find it.
    void announce() {
        const std::string call = "@BriskNetCall" + kName + "ABCDEFGH";
        std::memcpy(imp->datagrams().buffer.data(), call.data(), call.size());
        host()->answer(static_cast<uint32_t>(call.size()), sink);
    }

    brisk::NetworkImp_SDL* imp;
    testing_support::TestPeer handler;
    brisk::Network network;
    NetSession session;
    Address sink;
};

World& world() {
    static World* made = [] {
        brisk::setFatalHook(failOnFatal);
        std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
        (void)quiet;
        return new World;
    }();
    return *made;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 8192)
        return 0;
    World& w = world();
    if (!w.host())
        return 0;
    const uint8_t* bytes = data + 1;
    const uint32_t length = static_cast<uint32_t>(size - 1);
    SerialBuffer frame(nullptr, brisk::SerialSync);
    frame.append(bytes, length);

    switch (data[0] % 3) {
    case 0:
        if (length == 0 || length > brisk::imp_sdl::Datagrams::kSize)
            return 0;
        std::memcpy(w.imp->datagrams().buffer.data(), bytes, length);
        w.host()->answer(length, w.sink);
        break;
    case 1: {
        w.announce();
        auto connection = std::make_unique<TCPSocket>(Address(), nullptr);
        w.host()->admit(w.session, connection, frame);
        break;
    }
    default: {
        uint32_t peer = 0, start = 0;
        brisk::imp_sdl::readWelcome(frame, kName, kId, peer, start);
        break;
    }
    }
    return 0;
}
