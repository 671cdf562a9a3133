// Built into the testing variant of the game only: BriskChat as the task
// "testing.chat", which is how a user tries it (see the README), and, for
// runs without a person, a script that types its lines.
//
//   chat.port             the port of /create, /join and /lan
//   testing.chat.script   empty for a person at the keyboard; otherwise
//                         steps separated by '|', each either a line typed
//                         into the chat (as if followed by Enter), or
//                           "wait N"     N frames
//                           "until TEXT" until a printed line contains TEXT
//                           "lost"       until the held session is gone
//                           "end"        ends the program
//
// Every line the chat prints goes to standard output as "testing.chat: " and
// the line. A wait of the script that lasts 1200 frames gives up.

#include "brisk/console/console.h"
#include "brisk/net/chat.h"
#include "brisk/player/controls.h"
#include "brisk/program/program.h"

#include <algorithm>
#include <iostream>
#include <sstream>

namespace {

class ChatTask : public briskchat::BriskChat {
public:
    explicit ChatTask(const brisk::ModuleSet& modules) : BriskChat(modules) {
        std::istringstream script(console->variable("testing.chat.script", ""));
        for (std::string step; std::getline(script, step, '|');)
            steps_.push_back(step);
        logNew(std::deque<std::string>());
    }

    void update() override {
        const std::deque<std::string> before = lines();
        if (steps_.empty()) {
            BriskChat::update();
            logNew(before);
            return;
        }
        const std::string typed = keyboard->value;
        if (const std::string line = step(); !line.empty())
            keyboard->value = line + "\n";
        BriskChat::update();
        keyboard->value = typed;
        logNew(before);
    }

private:
    // The line to type this frame, if any; moves through the script.
    std::string step() {
        while (next_ < steps_.size()) {
            const std::string& current = steps_[next_];
            if (++waited_ > 1200) {
                std::cout << "testing.chat: gave up at '" << current << "'" << std::endl;
                program->terminate();
                return "";
            }
            if (current.rfind("wait ", 0) == 0) {
                if (waited_ < std::stoi(current.substr(5)))
                    return "";
            } else if (current.rfind("until ", 0) == 0) {
                const std::string text = current.substr(6);
                if (std::none_of(printed_.begin(), printed_.end(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; }))
                    return "";
            } else if (current == "lost") {
                if (!session() || session().connected())
                    return "";
            } else if (current == "end") {
                program->terminate();
                ++next_;
                return "";
            } else {
                ++next_;
                waited_ = 0;
                return current;
            }
            ++next_;
            waited_ = 0;
        }
        return "";
    }

    // The lines printed since the scroll-back was before, oldest first.
    void logNew(const std::deque<std::string>& before) {
        const std::deque<std::string>& now = lines();
        size_t added = 0;
        while (added < now.size() && !std::equal(now.begin() + added, now.end(), before.begin(),
                                                 before.begin() + std::min(before.size(), now.size() - added)))
            ++added;
        for (size_t i = added; i-- > 0;) {
            std::cout << "testing.chat: " << now[i] << std::endl;
            printed_.push_back(now[i]);
        }
    }

    std::vector<std::string> steps_;
    size_t next_ = 0;
    int waited_ = 0;
    std::vector<std::string> printed_;
};

brisk::RegisteredTask<ChatTask> registration("testing.chat", "BriskChat, the session test chat.");

} // namespace
