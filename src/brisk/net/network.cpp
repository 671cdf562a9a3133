#include "brisk/net/network.h"

namespace brisk {

void NetworkImp::startDownload(HTTPRequest request) {
    request.setError("No downloads on this platform");
}

Network::Network(const ModuleSet& modules) : Module(modules) {
    imp_.reset(NetworkImp::create(this));
}

Network::Network(const ModuleSet& modules, std::unique_ptr<NetworkImp> imp) : Module(modules), imp_(std::move(imp)) {}

// The peers are the back-end's to end; the table only forgets them.
Network::~Network() {
    sessions_.clear();
    imp_.reset();
}

// A handler may release a session, the one visited or another, during the
// back-end's calls: the visit goes on from the next record after the one it
// left, whatever the table holds by then.
void Network::receive() {
    auto entry = sessions_.begin();
    while (entry != sessions_.end()) {
        NetSession::Data* const record = entry->first;
        {
            const NetSession session(record);
            session.update();
            imp_->update(session, entry->second);
        }
        entry = sessions_.upper_bound(record);
    }
    imp_->pollDownloads();
}

void Network::send() {
    auto entry = sessions_.begin();
    while (entry != sessions_.end()) {
        NetSession::Data* const record = entry->first;
        {
            const NetSession session(record);
            imp_->send(session, entry->second);
            session.advanceFrame();
        }
        entry = sessions_.upper_bound(record);
    }
}

void Network::startDownload(const HTTPRequest& request) {
    imp_->startDownload(request);
}

NetSession Network::host(Networked* handler, const std::string& userName, uint16_t port) {
    return NetSession::host(this, handler, userName, port);
}

NetSession Network::join(Networked* handler, const std::string& hostAddress, const std::string& userName,
                         uint16_t port) {
    return NetSession::join(this, handler, userName, hostAddress, port);
}

NetSession Network::joinLAN(Networked* handler, const std::string& userName, uint16_t port) {
    return NetSession::join(this, handler, userName, "?", port);
}

void Network::addSession(const NetSession& session) {
    NetSession::Data* const record = session.data();
    NetworkImp::Peer* const peer = imp_->open(session, session.protocol(), record->hostAddress, record->port);
    // Listed even without a peer: such a session is never connected.
    sessions_[record] = peer;
}

void Network::removeSession(NetSession::Data* record) {
    NetworkImp::Peer*& peer = sessions_[record];
    imp_->close(peer);
    sessions_.erase(record);
}

bool Network::lists(const NetSession::Data* record) const {
    return sessions_.find(record) != sessions_.end();
}

NetworkImp::Peer* Network::peerOf(const NetSession::Data* record) const {
    const auto entry = sessions_.find(record);
    return entry != sessions_.end() ? entry->second : nullptr;
}

} // namespace brisk
