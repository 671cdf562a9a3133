// BriskChat among the modules it reads, as the program builds them: the
// graphics module on a recording renderer, a clock whose time the test
// moves, typed text from the test's input back-end, and the network module on
// a back-end that opens nothing, so that every session attempt fails.

#include "graphics/graphics_support.h"
#include "support/fake_clock.h"

#include "brisk/clock/clock.h"
#include "brisk/net/chat.h"
#include "brisk/net/network.h"
#include "brisk/random/random.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace {

using briskchat::BriskChat;

// The exact lines that /help prints, oldest first, which is the order the fixture's type helper
// returns.
const std::vector<std::string> kReference = {
    "--------[BriskChat command reference]--------",
    "/help - Show this dialog",
    "/nick - Pick a name.  Do this before starting a session.",
    "/create - Create a new chat session on this machine",
    "/join <who> - Join a chat session on some other machine",
    "/lan - Look for and join a chat session on the LAN",
    "/quit - Exit the chatroom (if you're the host, kills it)",
    "---------------------------------------------",
};

// Builds the graphics modules on a 200 by 160 window, then a clock, a randomizer, a network module
// and the chat. Each module is stored in the shared module set before the next one is created, so
// the chat is built only after the others are registered.
class Chat : public graphics_testing::GraphicsModules {
protected:
    void SetUp() override {
        GraphicsModules::SetUp();
        build({"set graphics.width 200", "set graphics.height 160"});
        brisk::ModuleSet& modules = rig.modules;
        auto fake = std::make_unique<testing_support::FakeClockImp>();
        // The raw pointer is taken before ownership moves into the Clock. It stays valid only
        // while clock is alive.
        clockImp = fake.get();
        clock = std::make_unique<brisk::Clock>(modules, std::move(fake));
        modules.clock = clock.get();
        randomizer = std::make_unique<brisk::Randomizer>(modules);
        // WelcomesWithAFiveLetterName replays this same seed to predict the chat's first name.
        randomizer->seed(7);
        modules.randomizer = randomizer.get();
        network = std::make_unique<brisk::Network>(modules);
        modules.network = network.get();
        chat = std::make_unique<BriskChat>(modules);
    }
    void TearDown() override {
        // Teardown runs in the reverse order of creation, and the graphics modules go last.
        chat.reset();
        network.reset();
        randomizer.reset();
        clock.reset();
        GraphicsModules::TearDown();
    }

    // Typed in one frame; what the chat printed meanwhile, oldest first.
    std::vector<std::string> type(const std::string& text) {
        // The scroll-back is newest first. This snapshot is compared with the lines after the
        // frame to find what the frame added.
        const std::deque<std::string> before = chat->lines();
        // One frame: the text goes to the test input back-end, then the player and the chat each
        // update once.
        input->typed = text;
        player->update();
        chat->update();
        std::vector<std::string> printed;
        const std::deque<std::string>& now = chat->lines();
        size_t added = 0;
        // This finds the smallest added for which now[added..] matches the start of before. With
        // before {b,a} and now {d,c,b,a}, added 0 and 1 compare ranges of unequal length and fail,
        // so added is 2. If the scroll-back was full and dropped its oldest lines, the comparison
        // uses only the overlap. If nothing matches, every line counts as new.
        while (added < now.size() && !std::equal(now.begin() + added, now.end(), before.begin(),
                                                 before.begin() + std::min(before.size(), now.size() - added)))
            ++added;
        // The new lines are walked backwards so that printed is oldest first.
        for (size_t i = added; i-- > 0;)
            printed.push_back(now[i]);
        return printed;
    }

    testing_support::FakeClockImp* clockImp = nullptr;
    std::unique_ptr<brisk::Clock> clock;
    std::unique_ptr<brisk::Randomizer> randomizer;
    std::unique_ptr<brisk::Network> network;
    std::unique_ptr<BriskChat> chat;
};

TEST_F(Chat, WelcomesWithAFiveLetterName) {
    brisk::Random same = brisk::Random::fromSeed(7);
    // The values are drawn in the same order as the chat drew them: the capital first, then for
    // each pair the consonant before the vowel, even though the vowel is appended first. The name
    // is 1 + 2×2 = 5 letters.
    std::string name(1, "BCDFGHJKLMNPRSTVWXZ"[same.get(uint32_t(18))]);
    for (int i = 0; i < 2; ++i) {
        const uint32_t consonant = same.get(uint32_t(19));
        name += "aeiou"[same.get(uint32_t(4))];
        name += "bcdfghjklmnpqrstvwxz"[consonant];
    }
    EXPECT_EQ(chat->name(), name);
    // The welcome was printed first, so it is last in the newest-first list.
    const std::deque<std::string> expected = {name + " is your name for now.  Use the /nick command to change it.",
                                              "Type /help for assistance.", "Welcome to BriskChat!"};
    EXPECT_EQ(chat->lines(), expected);
}

TEST_F(Chat, CommandsAreChosenByTheirSecondLetter) {
    // The second character picks the command, in either case, so "/Help", "/h" and "/hat" all show
    // help. "/x" and a bare "/" print nothing.
    for (const char* help : {"/Help\n", "/h\n", "/hat\n"})
        EXPECT_EQ(type(help), kReference) << help;
    EXPECT_EQ(type("/x\n"), std::vector<std::string>());
    EXPECT_EQ(type("/\n"), std::vector<std::string>());
    EXPECT_EQ(type("/nick\n"), std::vector<std::string>{"Type '/nick ', then your desired name."});
    // Everything after "/nick " becomes the name, spaces included.
    EXPECT_EQ(type("/Nick Ada Lovelace\n"), std::vector<std::string>{"Renamed to 'Ada Lovelace'"});
    EXPECT_EQ(chat->name(), "Ada Lovelace");
    EXPECT_EQ(type("hello\n"), std::vector<std::string>{"You're not connected.  Try typing '/help'."});
    EXPECT_EQ(type("/quit\n"), std::vector<std::string>{"You aren't in a session, silly."});
}

TEST_F(Chat, FailedSessionAttemptsHoldNoSession) {
    // The network back-end opens nothing, so each attempt prints its failure and leaves no session
    // behind.
    EXPECT_EQ(type("/create\n"), std::vector<std::string>{"Failed to set up host.  Check your security settings."});
    EXPECT_FALSE(chat->session());
    EXPECT_EQ(type("/join 127.0.0.1\n"), std::vector<std::string>{"Failed to connect to session."});
    EXPECT_FALSE(chat->session());
    // Without an address there is nothing to join, and nothing listens.
    EXPECT_EQ(type("/join\n"), std::vector<std::string>{"Failed to connect to session."});
    EXPECT_EQ(type("/lan\n"),
              std::vector<std::string>{"No session found.  Check your connection or /create a session."});
    EXPECT_FALSE(chat->session());
}

TEST_F(Chat, LineIsEditedOverFramesAndRunOnEnter) {
    // Text typed over several frames builds up one line. Only the newline runs it, and nothing is
    // printed before that.
    EXPECT_TRUE(type("/ni").empty());
    EXPECT_TRUE(type("ck Bo").empty());
    EXPECT_EQ(type("b\n"), std::vector<std::string>{"Renamed to 'Bob'"});
}

TEST_F(Chat, KeepsTheNewest35Lines) {
    for (int i = 0; i < 40; ++i)
        chat->print("line " + std::to_string(i));
    ASSERT_EQ(chat->lines().size(), 35u);
    EXPECT_EQ(chat->lines().front(), "line 39");
    EXPECT_EQ(chat->lines().back(), "line 5");
}

// What is drawn is what the screen shows: the newest rows that fit, each cut
// to the width, so that the cost of a frame does not grow with the text.
TEST(ChatScreen, OnlyTheRowsAndColumnsOnTheScreenAreLaidOut) {
    // Four rows, the prompt's row among them, and ten columns, as the cases below show.
    const BriskChat::Screenful fits{4, 10};
    struct Case {
        const char* what;
        std::deque<std::string> lines; // newest first
        std::string prompt;
        std::string shown;
    };
    // The expected text is oldest line first, joined by newlines, with the prompt last. A line
    // with embedded newlines takes several rows, so only its last three rows fit above the prompt.
    // A long prompt keeps its last ten characters: 7 p's and "end".
    const std::vector<Case> cases = {
        {"short lines", {"two", "one"}, ">> hi", "one\ntwo\n>> hi"},
        {"older lines past the rows", {"d", "c", "b", "a"}, ">> ", "b\nc\nd\n>> "},
        {"a long line cut to the width", {std::string(20000, 'x')}, ">> ", std::string(10, 'x') + "\n>> "},
        {"a line of many rows", {"r1\nr2\nr3\nr4\nr5"}, ">> ", "r3\nr4\nr5\n>> "},
        {"a long prompt shows its end", {}, ">> " + std::string(30, 'p') + "end", std::string(7, 'p') + "end"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(BriskChat::visibleText(c.lines, c.prompt, fits), c.shown) << c.what;

    // A scroll-back of very long lines, with line breaks too: the text laid
    // out stays within a screenful.
    const BriskChat::Screenful screen{60, 200};
    // A full scroll-back of million-character lines, the newest being a million newlines. The
    // bound 60 × 201 allows 60 rows of 200 columns plus a newline each.
    std::deque<std::string> huge(BriskChat::kScrollBack, std::string(1000000, 'w'));
    huge.front() = std::string(1000000, '\n');
    EXPECT_LE(BriskChat::visibleText(huge, ">> ", screen).size(), size_t(60) * 201);
}

TEST_F(Chat, DrawsTheBackgroundAndTheTextEveryFrame) {
    // The line is left unfinished, so the prompt has text to draw.
    type("abc");
    graphics_testing::ShapeCounter counter;
    counter.walk(chat->view());
    // The background at least; the test's font may have no glyphs.
    EXPECT_GE(counter.shapes, 1);
    const brisk::View::Data& data = *chat->view().data;
    ASSERT_FALSE(data.drawList.empty());
    const brisk::Shape& background = data.drawList.front().shape;
    ASSERT_EQ(background.data->pieces.size(), 1u);
    // The background is the first entry in the draw list: one piece, a quad with its corners at
    // ±1.
    const std::vector<brisk::Point> corners = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    EXPECT_EQ(background.data->pieces.front().vertices, corners);
    EXPECT_EQ(background.data->desc.ambient.r, 0.25f);

    // After a graphics update the view holds no shapes. What the chat drew lasts one frame, so the
    // chat must draw again on each update.
    graphics->update();
    graphics_testing::ShapeCounter cleared;
    cleared.walk(chat->view());
    EXPECT_EQ(cleared.shapes, 0);
}

} // namespace
