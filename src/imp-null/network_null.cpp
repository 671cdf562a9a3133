// Networking on a platform without sockets: a session opens nothing, so it
// stays listed but never connected, and there are no downloads to finish.
// The socket back-end replaces this one.

#include "brisk/net/network.h"

namespace brisk {

namespace {

class NetworkImp_Null : public NetworkImp {
public:
    void update(NetSession, Peer*&) override {}
    void send(NetSession, Peer*&) override {}
    Peer* open(NetSession, const std::string&, const std::string&, uint16_t) override { return nullptr; }
    void close(Peer*& peer) override {
        delete peer;
        peer = nullptr;
    }
    void pollDownloads() override {}
};

} // namespace

NetworkImp* NetworkImp::create(Network*) {
    return new NetworkImp_Null;
}

} // namespace brisk
