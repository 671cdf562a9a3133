// Built into the testing variant of the game only: a task that hosts a
// session, or joins one, from start-up lines, makes a user and a global
// object, says hello in the chat (a host to each user that joins) and logs
// everything the session brings.
//
//   testing.net.host   empty to host, else the address to join
//   testing.net.port   the session's port
//   testing.net.name   the user name; the objects are "<name>-user" and
//                      "<name>-global"
//   testing.net.frames a joining copy ends after this many updates; a host
//                      ends 20 updates after a user left, or at 20 times
//                      this many

#include "support/net_peer.h"

#include "brisk/console/console.h"
#include "brisk/net/network.h"
#include "brisk/program/program.h"

#include <iostream>

namespace {

class NetTask : public brisk::Module {
public:
    explicit NetTask(const brisk::ModuleSet& modules)
        : Module(modules), hostAddress_(console->variable("testing.net.host", "")),
          name_(console->variable("testing.net.name", "player")),
          port_(static_cast<uint16_t>(console->variable<int32_t>("testing.net.port", 0))),
          frames_(console->variable<int32_t>("testing.net.frames", 100)) {}

    void update() override {
        if (updates_++ == 0)
            open();
        else if (session_.connected())
            follow();
        if (ending())
            program->terminate();
    }

private:
    void open() {
        session_ = hostAddress_.empty() ? network->host(&handler_, name_, port_)
                                        : network->join(&handler_, hostAddress_, name_, port_);
        if (!session_.connected()) {
            std::cout << "testing.net: no session, status " << session_.status() << std::endl;
            return;
        }
        std::cout << "testing.net: " << (session_.isHost() ? "hosting" : "joined") << " as peer " << session_.id()
                  << std::endl;
        handler_.createUser(session_, name_ + "-user");
        handler_.createGlobal(session_, name_ + "-global");
        if (!session_.isHost())
            session_.chat("hello from " + name_);
    }

    void follow() {
        for (; logged_ < handler_.calls.size(); ++logged_)
            std::cout << "testing.net: " << handler_.calls[logged_] << std::endl;
        while (session_.hasJoined()) {
            const std::string joined = session_.getJoined();
            std::cout << "testing.net: joined " << joined << std::endl;
            if (session_.isHost() && joined != name_)
                session_.chat("hello from " + name_);
        }
        while (session_.hasLeft()) {
            std::cout << "testing.net: left " << session_.getLeft() << std::endl;
            leftAt_ = updates_;
        }
        while (session_.hasChat()) {
            std::string sender;
            const std::string text = session_.getChat(sender);
            std::cout << "testing.net: chat from " << sender << ": " << text << std::endl;
        }
    }

    bool ending() const {
        if (!session_.connected())
            return true;
        if (!session_.isHost())
            return updates_ >= frames_;
        return (leftAt_ != 0 && updates_ >= leftAt_ + 20) || updates_ >= 20 * frames_;
    }

    // Made before the session and gone after it.
    testing_support::TestPeer handler_{"veloria-testing"};
    brisk::NetSession session_;
    std::string hostAddress_;
    std::string name_;
    uint16_t port_;
    int32_t frames_;
    int32_t updates_ = 0;
    int32_t leftAt_ = 0;
    size_t logged_ = 0;
};

brisk::RegisteredTask<NetTask> registration("testing.net", "Hosts or joins a session and logs what it brings.");

} // namespace
