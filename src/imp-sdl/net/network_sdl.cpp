/*
 * The SDL network back-end, which starts SDL_net on construction and quits it on destruction.
 * Every peer it opens stays in a set, so the destructor can delete the ones the network module
 * forgot. Downloads are kept until their own poll ends them. update and send forward to the peer,
 * then close it once it reports no connection, which also nulls the caller's pointer. Settings are
 * either fixed by the constructor or read from the console at each open and each download.
 */
#include "imp-sdl/net/network_sdl.h"

#include "brisk/console/console.h"
#include "brisk/core/errors.h"
#include "imp-sdl/net/peers.h"

namespace brisk {

NetworkImp_SDL::NetworkImp_SDL(Network* owner) : owner_(owner) {
    if (SDLNet_Init() < 0)
        BRISK_FATAL(SDLNet_GetError());
}

NetworkImp_SDL::NetworkImp_SDL(Network* owner, imp_sdl::Settings settings)
    : owner_(owner), fixed_(true), settings_(std::move(settings)) {
    if (SDLNet_Init() < 0)
        BRISK_FATAL(SDLNet_GetError());
}

NetworkImp_SDL::~NetworkImp_SDL() {
    // Downloads are released first: each destructor asks its thread to close and joins it, and
    // this has to finish before SDLNet_Quit below.
    downloads_.clear();
    for (Peer* peer : peers_)
        delete peer;
    peers_.clear();
    SDLNet_Quit();
}

// With fixed settings, or no console to read, the stored settings are returned. Otherwise only the
// LAN address and the probe fields come from the console, and every other field keeps the default
// of a fresh Settings.
imp_sdl::Settings NetworkImp_SDL::settings() const {
    if (fixed_ || !owner_ || !owner_->console)
        return settings_;
    imp_sdl::Settings read;
    const Console& console = *owner_->console;
    read.lanAddress = console.variable("net.lan", read.lanAddress.c_str());
    read.probeHost = console.variable("net.probe", "");
    read.probePort = static_cast<uint16_t>(console.variable<int32_t>("net.probe.port", read.probePort));
    return read;
}

NetworkImp::Peer* NetworkImp_SDL::open(NetSession session, const std::string& protocol, const std::string& hostAddress,
                                       uint16_t port) {
    Network* const network = session.data()->network;
    imp_sdl::Peer* peer;
    // An empty host address makes this session the host; any other address joins a host there.
    if (hostAddress.empty())
        peer = new imp_sdl::Host(network, datagrams_, settings(), session, protocol, port);
    else
        peer = new imp_sdl::Client(network, datagrams_, settings(), session, protocol, hostAddress, port);
    // A peer whose sockets failed is deleted here and null is returned; a client that failed has
    // already written its status into the session.
    if (!peer->connected()) {
        delete peer;
        return nullptr;
    }
    peers_.insert(peer);
    return peer;
}

void NetworkImp_SDL::close(Peer*& peer) {
    if (!peer)
        return;
    peers_.erase(peer);
    delete peer;
    peer = nullptr;
}

void NetworkImp_SDL::update(NetSession session, Peer*& peer) {
    if (!peer)
        return;
    auto* const own = static_cast<imp_sdl::Peer*>(peer);
    own->update(session);
    if (!own->connected())
        close(peer);
}

void NetworkImp_SDL::send(NetSession session, Peer*& peer) {
    if (!peer)
        return;
    auto* const own = static_cast<imp_sdl::Peer*>(peer);
    // The updates are queued first, so that takeFast and takeReliable below carry them out in this
    // same call.
    session.sendUserUpdates();
    if (session.isHost())
        session.sendGlobalUpdates();
    NetSession::Messages fast, reliable;
    session.takeFast(fast);
    for (const SerialBuffer& message : fast)
        own->sendFast(message);
    session.takeReliable(reliable);
    for (const SerialBuffer& message : reliable)
        own->sendReliable(message);
    if (!own->connected())
        close(peer);
}

void NetworkImp_SDL::startDownload(HTTPRequest request) {
    downloads_.insert(Ref<imp_sdl::Downloader>(new imp_sdl::Downloader(std::move(request), settings())));
}

void NetworkImp_SDL::pollDownloads() {
    // erase returns the next entry, so a finished download is released without skipping the one
    // after it.
    for (auto entry = downloads_.begin(); entry != downloads_.end();) {
        if ((*entry)->poll())
            ++entry;
        else
            entry = downloads_.erase(entry);
    }
}

NetworkImp* NetworkImp::create(Network* network) {
    return new NetworkImp_SDL(network);
}

} // namespace brisk
