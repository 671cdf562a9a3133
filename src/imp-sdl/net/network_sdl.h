#pragma once
// The network back-end on SDL2_net: a session's peer is a Host when it
// listens and a Client when it joins. Main thread only, apart from each TCP
// connection's own thread.

#include "brisk/net/network.h"
#include "imp-sdl/net/downloader.h"
#include "imp-sdl/net/sockets.h"

#include <set>

namespace brisk {

class NetworkImp_SDL : public NetworkImp {
public:
    // Without settings, each open reads them from the owner's console:
    // "net.lan" (what "?" stands for), "net.probe" and "net.probe.port"
    // (the internet probe; none by default).
    explicit NetworkImp_SDL(Network* owner);
    // Fixed settings, for tests.
    NetworkImp_SDL(Network* owner, imp_sdl::Settings settings);
    ~NetworkImp_SDL() override;
    NetworkImp_SDL(const NetworkImp_SDL&) = delete;
    NetworkImp_SDL& operator=(const NetworkImp_SDL&) = delete;

    void update(NetSession session, Peer*& peer) override;
    void send(NetSession session, Peer*& peer) override;
    Peer* open(NetSession session, const std::string& protocol, const std::string& hostAddress, uint16_t port) override;
    void close(Peer*& peer) override;
    void pollDownloads() override;
    void startDownload(HTTPRequest request) override;

    imp_sdl::Datagrams& datagrams() { return datagrams_; }
    const imp_sdl::Downloads& downloads() const { return downloads_; }

private:
    imp_sdl::Settings settings() const;

    Network* owner_;
    bool fixed_ = false;
    imp_sdl::Settings settings_;
    imp_sdl::Datagrams datagrams_;
    // The network module forgets its peers without closing them.
    std::set<Peer*> peers_;
    // Polled in address order; each is released when its poll ends it.
    imp_sdl::Downloads downloads_;
};

} // namespace brisk
