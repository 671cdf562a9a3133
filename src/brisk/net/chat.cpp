/*
 * A console-style chat task. Each update passes a finished input line to command, drains the
 * session's join, leave, rename and chat queues into a scroll-back, then redraws. Lines are pushed
 * to the front of lines_, newest first, and capped at kScrollBack. draw lays out only the rows
 * that fit the viewport, using screenful and visibleText. Commands start with '/' and are picked
 * by their second character alone, so '/c' and '/create' do the same thing.
 */
#include "brisk/net/chat.h"

#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"
#include "brisk/net/network.h"
#include "brisk/player/controls.h"
#include "brisk/random/random.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <string_view>
#include <vector>

namespace briskchat {

const std::string BriskChat::PROTOCOL = "TestChatV1";

namespace {

const char kUpperConsonants[] = "BCDFGHJKLMNPRSTVWXZ";
const char kVowels[] = "aeiou";
const char kLowerConsonants[] = "bcdfghjklmnpqrstvwxz";

const char* const kReference[] = {
    "--------[BriskChat command reference]--------",
    "/help - Show this dialog",
    "/nick - Pick a name.  Do this before starting a session.",
    "/create - Create a new chat session on this machine",
    "/join <who> - Join a chat session on some other machine",
    "/lan - Look for and join a chat session on the LAN",
    "/quit - Exit the chatroom (if you're the host, kills it)",
    "---------------------------------------------",
};

const char kAlreadyIn[] = "You're already in a chat.  You should /quit first.";

} // namespace

BriskChat::BriskChat(const brisk::ModuleSet& modules) : Module(modules) {
    print("Welcome to BriskChat!");
    print("Type /help for assistance.");

    // The starting name is an upper consonant followed by two pairs of a vowel and a lower
    // consonant, five letters in all. The bounds passed to get decide which letters can be drawn.
    name_ += kUpperConsonants[randomizer->get(uint32_t(18))];
    for (int i = 0; i < 2; ++i) {
        const uint32_t consonant = randomizer->get(uint32_t(19));
        const uint32_t vowel = randomizer->get(uint32_t(4));
        name_ += kVowels[vowel];
        name_ += kLowerConsonants[consonant];
    }
    print(name_ + " is your name for now.  Use the /nick command to change it.");

    background_ = brisk::Shape(brisk::Material(brisk::Color(0.25f, 0.25f, 0.25f, 1)));
    brisk::Shape::Piece& square = background_.add(brisk::Shape::POLYGON);
    square.add(-1, -1);
    square.add(1, -1);
    square.add(1, 1);
    square.add(-1, 1);

    view_ = graphics->view(0);
}

BriskChat::~BriskChat() {
    input_.clear();
    lines_.clear();
    name_.clear();
    background_ = brisk::Shape();
    view_ = brisk::View(nullptr);
    session_ = brisk::NetSession();
}

void BriskChat::print(const std::string& line) {
    // Newest first, which matches visibleText walking lines from the newest upward.
    lines_.push_front(line);
    while (lines_.size() > kScrollBack)
        lines_.pop_back();
}

bool BriskChat::inSession() const {
    // A session object can exist while disconnected, so both checks are needed.
    return session_ && session_.connected();
}

uint16_t BriskChat::port() const {
    if (!console)
        return kDefaultPort;
    // Taken from the chat.port console variable when there is a console, otherwise kDefaultPort.
    // The cast narrows it to 16 bits.
    return static_cast<uint16_t>(console->variable<int32_t>("chat.port", kDefaultPort));
}

void BriskChat::update() {
    // editLine returns true for a finished line. command reads input_, so input_ is cleared only
    // afterwards.
    if (keyboard && keyboard->editLine(input_)) {
        command();
        input_.clear();
    }

    if (session_) {
        // Each queue is drained completely, so a burst of events is printed within one update.
        while (session_.hasJoined())
            print("['" + session_.getJoined() + "' joined the room.]");
        while (session_.hasLeft())
            print("['" + session_.getLeft() + "' disconnected.]");
        while (session_.hasRenamed()) {
            std::string oldName;
            const std::string newName = session_.getRenamed(oldName);
            print("['" + oldName + "' is now called '" + newName + "']");
        }
        while (session_.hasChat()) {
            std::string sender;
            const std::string text = session_.getChat(sender);
            print(sender + ": " + text);
        }
    }

    draw();
}

void BriskChat::draw() {
    view_.add(background_, brisk::Transform());

    const brisk::Rectangle viewport = graphics->viewport();
    brisk::Text* const font = graphics->text();

    std::string prompt = ">> " + input_;
    // A bar is appended as a caret only while clock->interval(0.5f) holds.
    if (clock && clock->interval(0.5f))
        prompt += "|";
    const std::string text = visibleText(lines_, prompt, screenful(font->font(), viewport));
    font->draw(view_, text, brisk::Transform(viewport.a, brisk::Scale(kTextScale)), 0, 1, 1);

    // With a session, its id and frame are drawn at the viewport's other corner, b.
    if (session_)
        font->draw(view_, std::to_string(session_.id()) + " - " + std::to_string(session_.frame()),
                   brisk::Transform(viewport.b, brisk::Scale(kTextScale)), 0, -1, -1);
}

// Rows from the prompt up, each cut to the width: the text laid out is what
// the screen shows, however long the lines behind it are.
std::string BriskChat::visibleText(const std::deque<std::string>& lines, std::string_view prompt,
                                   const Screenful& fits) {
    // rows is built bottom-up: the prompt first, then each line's rows from its last line upward.
    std::vector<std::string_view> rows;
    // The prompt shows its end, where the typing goes on.
    rows.push_back(prompt.size() <= fits.columns ? prompt : prompt.substr(prompt.size() - fits.columns));
    for (const std::string& line : lines) {
        std::string_view rest = line;
        while (rows.size() < fits.rows) {
            // Multi-line entries are split from the end, because rows go upward. For example,
            // "a\nb" adds "b" and then "a".
            const size_t newline = rest.rfind('\n');
            const std::string_view row = newline == std::string_view::npos ? rest : rest.substr(newline + 1);
            // Each row keeps only its first fits.columns characters.
            rows.push_back(row.substr(0, fits.columns));
            if (newline == std::string_view::npos)
                break;
            rest = rest.substr(0, newline);
        }
        // Once the screen is full, no older line is read, however many remain.
        if (rows.size() >= fits.rows)
            break;
    }

    std::string text;
    // Reversed so that the oldest visible row comes first and the prompt last, joined by newlines
    // with none at the end.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row) {
        text += *row;
        if (row + 1 != rows.rend())
            text += '\n';
    }
    return text;
}

BriskChat::Screenful BriskChat::screenful(const brisk::Font& font, const brisk::Rectangle& viewport) {
    Screenful fits;
    // Without font data, fits keeps its default counts.
    if (!font.data)
        return fits;
    const float width = std::fabs(viewport.b.x - viewport.a.x);
    const float height = std::fabs(viewport.b.y - viewport.a.y);
    // The narrowest glyph decides how many fit: a row is cut only where it
    // runs off the screen.
    float advance = font.glyph(' ').advance;
    for (const char c : std::string_view("il.'|"))
        advance = std::min(advance, font.glyph(static_cast<uint32_t>(static_cast<int8_t>(c))).advance);
    const float rowHeight = font.lineHeight() * kTextScale;
    if (advance > 0)
        fits.columns = static_cast<uint32_t>(std::min(width / (advance * kTextScale), 4096.0f)) + 1;
    if (rowHeight > 0)
        fits.rows = static_cast<uint32_t>(std::min(height / rowHeight, 4096.0f)) + 1;
    return fits;
}

void BriskChat::command() {
    // A session dropped from the other end is reported on the next entered line, before that line
    // is handled.
    if (session_ && !session_.connected())
        print("The host quit or kicked you.");

    const std::string line = input_;
    const size_t space = line.find(' ');
    // Everything after the first space, so "/join host" gives "host". Without a space the argument
    // is empty.
    const std::string argument = space == std::string::npos ? "" : line.substr(space + 1);

    if (!line.empty() && line[0] == '/') {
        // Only the second character, lower-cased, picks the command. A lone "/" gives 0 and falls
        // to the default case, which does nothing.
        const char which = line.size() > 1 ? static_cast<char>(std::tolower(static_cast<unsigned char>(line[1]))) : 0;
        switch (which) {
        case 'h':
            for (const char* text : kReference)
                print(text);
            break;
        case 'c':
            if (session_) {
                print(kAlreadyIn);
                break;
            }
            // A session that comes back but is not connected is discarded and reported as a
            // failure.
            session_ = network->host(&peer_, name_, port());
            if (inSession()) {
                print("Now hosting.  Have some friends connect why not!");
            } else {
                session_ = brisk::NetSession();
                print("Failed to set up host.  Check your security settings.");
            }
            break;
        case 'j':
            if (session_) {
                print(kAlreadyIn);
                break;
            }
            // An empty address would listen as a host instead.
            if (!argument.empty())
                session_ = network->join(&peer_, argument, name_, port());
            if (inSession()) {
                print("Joined session.  Start chatting!");
            } else {
                session_ = brisk::NetSession();
                print("Failed to connect to session.");
            }
            break;
        case 'l':
            if (session_) {
                print(kAlreadyIn);
                break;
            }
            // Searches the LAN for a session on the same port. A failed search leaves session_
            // empty again.
            session_ = network->joinLAN(&peer_, name_, port());
            if (inSession()) {
                print("Joined LAN session.  Start chatting!");
            } else {
                session_ = brisk::NetSession();
                print("No session found.  Check your connection or /create a session.");
            }
            break;
        case 'n':
            if (argument.empty()) {
                print("Type '/nick ', then your desired name.");
                break;
            }
            // The name is the whole argument, spaces included, and a live session is told about it
            // too.
            name_ = argument;
            if (session_)
                session_.setName(argument);
            print("Renamed to '" + name_ + "'");
            break;
        case 'q':
            if (session_) {
                // Leaving is done by replacing session_ with an empty NetSession.
                session_ = brisk::NetSession();
                print("Disconnected from session.");
            } else {
                print("You aren't in a session, silly.");
            }
            break;
        default:
            break;
        }
    } else if (session_) {
        // The sender's own line is printed here under its name.
        session_.chat(line);
        print(name_ + ": " + line);
    } else {
        print("You're not connected.  Try typing '/help'.");
    }
    // input_ is cleared here as well as in update.
    input_.clear();
}

} // namespace briskchat
