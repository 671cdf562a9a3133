#pragma once
// An in-process network for tests and benchmarks: several Network modules in
// one process, a host and its clients, joined through a hub that does for
// their sessions what the platform's back-end does. The host's back-end
// hands out peer ids from 2, starts the sessions, relays every message
// (its own session's included), delivers the relay's answer by its echo,
// skip-host, fast and transmission rules, feeds the host's inbox to its
// session, welcomes the peers that join and drops those that go.
//
// Deterministic: stream messages arrive in order and whole; datagrams
// (messages on the fast channel) go through a rule the test sets, which can
// lose them or hold them back until it releases them, in either order.
// Nothing opens a socket.
//
// Within one update the host admits the peers that joined, relays what
// reached it (its own session's messages first, then each client's in id
// order, each in arrival order), drops the clients that went and then hands
// its inbox to its session.

#include "brisk/net/network.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class NetHub {
public:
    // The largest datagram the platform's back-end carries.
    static constexpr uint32_t kDatagramLimit = 4095;

    enum class Fate { Deliver, Lose, Hold };
    struct Datagram {
        uint32_t from;
        uint32_t to;
        const brisk::SerialBuffer& message;
    };
    using Rule = std::function<Fate(const Datagram&)>;

    NetHub();
    ~NetHub();
    NetHub(const NetHub&) = delete;
    NetHub& operator=(const NetHub&) = delete;

    // A back-end for one Network module.
    std::unique_ptr<brisk::NetworkImp> backEnd();

    // The frame hosts start at from now on: 0, as the platform's back-end
    // starts them, unless a test of late frame stamps wants a later one.
    void setHostStartFrame(uint32_t frame) { hostStartFrame_ = frame; }
    uint32_t hostStartFrame() const { return hostStartFrame_; }

    // Decides every datagram from now on; all are delivered without one.
    void setDatagramRule(Rule rule) { rule_ = std::move(rule); }
    // Delivers the datagrams held back so far, in the order they were sent
    // or in reverse.
    void releaseHeld(bool reversed = false);

    // Puts a message on the wire as if the peer had sent it: to the host on
    // the port (from 1 into the host's own outbox, from a client on its
    // connection), or from the host to a client. Delivered at the
    // receiver's next update.
    void inject(uint16_t port, uint32_t from, uint32_t to, const brisk::SerialBuffer& message, bool fast = false);

    // What went over the wire between peers, datagrams and stream alike.
    uint64_t bytesCarried() const { return bytesCarried_; }
    uint32_t largestDatagram() const { return largestDatagram_; }
    uint32_t datagramsOverLimit() const { return datagramsOverLimit_; }

    // What the back-ends pass on; public for the back-ends and peers of this
    // hub only.
    struct Item {
        brisk::SerialBuffer message;
        bool fast;
        // The peer the host's relay took it from; 1 on a client.
        uint32_t origin;
    };
    // One client's connection to its host.
    struct Link {
        uint32_t id = 0; // 0 until the host admits it
        uint32_t startFrame = 0;
        bool started = false;
        bool clientGone = false;
        bool hostGone = false;
        std::deque<Item> toHost;
        std::deque<Item> toClient;
    };
    // A host listening on a port.
    struct Listener {
        std::string protocol;
        uint32_t nextId = 2;
        std::deque<Item> own;
        std::deque<Item> inbox;
        std::vector<std::shared_ptr<Link>> joining;
        std::map<uint32_t, std::shared_ptr<Link>> links;
    };

    std::shared_ptr<Listener> listener(uint16_t port) const;
    bool listen(uint16_t port, const std::shared_ptr<Listener>& listener);
    void stopListening(uint16_t port);
    // A message on its way over a client's connection, to the host or from it.
    void carry(const std::shared_ptr<Link>& link, bool toHost, Item item);
    // Writes a carried message down for the fuzz corpus, when asked to.
    static void record(bool relayed, uint32_t peer, const brisk::SerialBuffer& message);

private:
    struct Held {
        std::weak_ptr<Link> link;
        bool toHost;
        Item item;
    };

    uint32_t hostStartFrame_ = 0;
    Rule rule_;
    std::map<uint16_t, std::shared_ptr<Listener>> listeners_;
    std::vector<Held> held_;
    uint64_t bytesCarried_ = 0;
    uint32_t largestDatagram_ = 0;
    uint32_t datagramsOverLimit_ = 0;
};

} // namespace testing_support
