#pragma once
// BriskChat: a small text chat over a peer session, a module of its own that
// a user runs to try sessions out. It covers the screen, keeps the newest 35
// lines and a prompt, drawing only as much of them as the screen shows, and
// takes a line each time Enter is pressed: a command
// (/help, /nick, /create, /join, /lan, /quit) or chat for the session it
// holds. Main thread only.

#include "brisk/core/module.h"
#include "brisk/graphics/font.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"
#include "brisk/net/session.h"

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace briskchat {

class BriskChat : public brisk::Module {
public:
    // The protocol name of the chat's sessions.
    static const std::string PROTOCOL;
    // Where /create listens and /join and /lan call, unless the console
    // variable "chat.port" says otherwise.
    static constexpr uint16_t kDefaultPort = 7474;
    static constexpr uint32_t kScrollBack = 35;
    // How many rows and columns of text the screen shows, at least; without
    // a font's measures, a generous guess.
    struct Screenful {
        uint32_t rows = 64;
        uint32_t columns = 256;
    };
    static constexpr float kTextScale = 0.018f;

    explicit BriskChat(const brisk::ModuleSet& modules);
    ~BriskChat() override;
    BriskChat(const BriskChat&) = delete;
    BriskChat& operator=(const BriskChat&) = delete;

    void update() override;

    void print(const std::string& line);
    // Handles the input line.
    void command();
    bool inSession() const;

    const std::deque<std::string>& lines() const { return lines_; }
    const std::string& name() const { return name_; }
    const brisk::NetSession& session() const { return session_; }
    const brisk::View& view() const { return view_; }
    static Screenful screenful(const brisk::Font& font, const brisk::Rectangle& viewport);
    // The lines (newest first) and the prompt as the screen shows them: the
    // newest rows that fit, each cut to the columns.
    static std::string visibleText(const std::deque<std::string>& lines, std::string_view prompt,
                                   const Screenful& fits);

private:
    // Takes part in the chat's sessions and makes no objects.
    class Peer : public Networked {
    public:
        std::string protocol() override { return PROTOCOL; }
    };

    uint16_t port() const;
    void draw();

    // Made before the session and gone after it.
    Peer peer_;
    brisk::NetSession session_;
    brisk::View view_{nullptr};
    brisk::Shape background_;
    std::string name_;
    // Newest first.
    std::deque<std::string> lines_;
    std::string input_;
};

} // namespace briskchat
