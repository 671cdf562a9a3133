/*
 * Tests Console end to end: startup lines from bw.ini or argv, variables, the console's own
 * commands, routing to other modules, the flow of output to the display and standard output, line
 * cutting by screen width, and the layout arithmetic. Each console is built by make from strings
 * posing as argv with an empty ModuleSet, and most are then started with their output cleared.
 * execute leaves replies in output; update moves that text into display->texts and echoes each
 * screen line to standard output after ": ". FakeModule logs every command it is offered into one
 * shared list, so routing order can be compared as a whole.
 */
#include "brisk/console/console.h"
#include "brisk/console/display.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using brisk::Command;
using brisk::Console;
using brisk::Module;
using brisk::ModuleSet;

namespace {

using Lines = std::vector<std::string>;

// A started console prints these two lines, because start looks for the font and figure file under
// resource/ and the scratch directory has neither.
const std::string kFontLines = "Could not open file: resource/Courier Prime.ttf\n"
                               "Could not open file: resource/console.fig\n";

// The word is quoted exactly as typed, including case and control bytes such as "\r".
std::string unrecognized(const std::string& word) {
    return "Unrecognized command `" + word + "' -- if confused try 'help'.\n";
}

// Every test runs in a fresh working directory of its own, where "bw.ini"
// and "syscall.txt" are looked for.
class ConsoleTest : public testing_support::ScratchTest {
protected:
    static void write(const std::string& path, const std::string& bytes) { put(path, bytes); }

    // The first string plays the program name, and any further strings are startup lines. argv
    // borrows each string's buffer through data(), which is writable for std::string.
    template <class C = Console> static std::unique_ptr<C> make(std::vector<std::string> args = {"veloria"}) {
        std::vector<char*> argv;
        for (std::string& arg : args)
            argv.push_back(arg.data());
        return std::make_unique<C>(ModuleSet{}, static_cast<int>(argv.size()), argv.data());
    }

    // A started console with nothing in its output.
    template <class C = Console> static std::unique_ptr<C> started() {
        std::unique_ptr<C> console = make<C>();
        console->start();
        // Drops the font lines that start printed, so each test compares only the output of its
        // own commands.
        console->output.str("");
        return console;
    }

    static void run(Console& console, const Lines& lines) {
        for (const std::string& line : lines)
            console.execute(line);
    }

    // update echoes screen lines to standard output, so that output is captured around the call
    // and returned.
    static std::string updateEcho(Console& console) {
        testing::internal::CaptureStdout();
        console.update();
        return testing::internal::GetCapturedStdout();
    }
};

// Lines starting with '#' run during construction with the '#' removed, and the rest wait in
// startupQueue until start. A bare "#" becomes an empty command; "run" is unknown because no
// program module is routed yet; "#set v 1" takes effect early enough for the queued "echo $v" to
// print 1. CRs and blank lines are dropped, leaving four queued lines: "echo one", " #echo three",
// "echo $v" and "echo four".
TEST_F(ConsoleTest, StartupFileRunsHashLinesAtOnceAndTheRestAtStart) {
    write("bw.ini", "echo one\r\n"
                    "#echo two\r\n"
                    "\r\n"
                    "\n"
                    "\r\n"
                    " #echo three\r\n"
                    "#\n"
                    "#run Vapor\n"
                    "#set v 1\n"
                    "echo $v\n"
                    "echo four");

    // Construction itself writes this banner to standard output, outside the console's own output.
    testing::internal::CaptureStdout();
    std::unique_ptr<Console> console = make();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Console is GO.\n");

    const std::string immediate = "two\nCommand parsing error: Empty command\n" + unrecognized("run");
    EXPECT_EQ(console->output.str(), immediate);
    EXPECT_EQ(console->variable("v", ""), "1");
    EXPECT_EQ(console->startupQueue.size(), 4u);

    console->start();
    // The queued " #echo three" keeps its leading space, so it is not a '#' line and its first
    // word "#echo" is unknown.
    EXPECT_EQ(console->output.str(), immediate + kFontLines + "one\n" + unrecognized("#echo") + "1\nfour\n");
    EXPECT_TRUE(console->startupQueue.empty());
}

// Any argument after the program name replaces bw.ini completely, and arguments are used verbatim:
// "" becomes an empty command and "\r" an unknown word.
TEST_F(ConsoleTest, ArgumentsWinOverTheStartupFileAndAreTakenUnchanged) {
    write("bw.ini", "#echo file\necho file\n");

    std::unique_ptr<Console> console = make({"veloria", "echo arg", "", "#echo now", "\r"});
    EXPECT_EQ(console->output.str(), "now\n");

    console->start();
    EXPECT_EQ(console->output.str(),
              "now\n" + kFontLines + "arg\nCommand parsing error: Empty command\n" + unrecognized("\r"));
}

// The fallback's type picks the conversion. "-7.5" gives -7 as an integer, and text that is not a
// number gives the fallback. A stored empty string is returned as "" rather than the fallback.
// Names are case-sensitive, and lookups print nothing.
TEST_F(ConsoleTest, VariableLookups) {
    struct Case {
        const char* stored; // null: never set
        int32_t integer;
        float real;
        std::string text;
    };
    const Case cases[] = {
        {nullptr, 3, 5.0f, "fallback"}, {"42", 42, 42.0f, "42"}, {"-7.5", -7, -7.5f, "-7.5"},
        {"abc", 3, 5.0f, "abc"},        {"\"\"", 3, 5.0f, ""},   {"\"a b\"", 3, 5.0f, "a b"},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh console so that a value set by an earlier case cannot leak into
        // it.
        std::unique_ptr<Console> console = started();
        if (c.stored)
            console->execute(std::string("set w ") + c.stored);
        EXPECT_EQ(console->variable("w", 3), c.integer) << c.stored;
        EXPECT_EQ(console->variable("w", 5.0f), c.real) << c.stored;
        EXPECT_EQ(console->variable("w", "fallback"), c.text) << c.stored;
        EXPECT_EQ(console->variable("W", 3), 3) << c.stored;
        EXPECT_EQ(console->output.str(), "") << c.stored;
    }
}

struct CommandCase {
    const char* label;
    Lines lines;
    std::string printed;
};

void PrintTo(const CommandCase& c, std::ostream* os) {
    *os << c.label;
}

std::string caseName(const testing::TestParamInfo<CommandCase>& info) {
    return info.param.label;
}

// The console's own commands, on a started console with no other module.
class ConsoleCommands : public ConsoleTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(ConsoleCommands, Print) {
    std::unique_ptr<Console> console = started();
    run(*console, GetParam().lines);
    EXPECT_EQ(console->output.str(), GetParam().printed);
}

// Replies are prefixed with the command word as typed, as in "GET: 1". Terminal drops its own name
// before checking, so its prefix and parameter 0 are the next word, or empty after "help" has
// dropped a word too. In echo a missing variable and a lone "$" give <NULL>, and "$$n" gives a
// literal "$n". The platform cases expect the build platform to be linux. sys prints the command
// with its redirection to syscall.txt, then that file's contents.
const CommandCase commandCases[] = {
    {"Unknown", {"foo"}, unrecognized("foo")},
    {"GetMissing", {"get x"}, "get: <NULL>\n"},
    {"NamesAreCaseSensitive", {"set A 1", "get a", "GET A"}, "get: <NULL>\nGET: 1\n"},
    {"SetUsage",
     {"set x", "set x 1 2"},
     "set: usage is SET <variable> <value>\nset: usage is SET <variable> <value>\n"},
    {"GetUsage", {"get"}, "get: usage is GET <variable>\n"},
    {"QuotedValue", {"set graphics.title \"My game\"", "get graphics.title"}, "get: My game\n"},
    {"TerminalBadWord", {"terminal maybe"}, "maybe: Parameter 0 `maybe': Expected 'on' or 'off'.\n"},
    {"TerminalMissingWord", {"terminal"}, ": Parameter 0 `': Expected 'on' or 'off'.\n"},
    {"TerminalIgnoresHelp", {"help terminal"}, ": Parameter 0 `': Expected 'on' or 'off'.\n"},
    {"EchoExpands", {"set n 5", "echo a $missing $n $$n $ b"}, "a <NULL> 5 $n <NULL> b\n"},
    {"EchoAlone", {"echo"}, "\n"},
    {"EchoQuoted", {"ECHO \"a  b\" c"}, "a  b c\n"},
    {"ParseError", {"echo \"abc"}, "Command parsing error: Unterminated quote\n"},
    {"Quiet", {"quiet", "QUIET x"}, ""},
    {"IfPlatform", {"if platform linux echo hi"}, "hi\n"},
    {"IfPlatformOther", {"if platform windows echo hi"}, ""},
    {"IfNotPlatform", {"if not-platform windows echo hi"}, "hi\n"},
    {"IfNotPlatformOwn", {"if not-platform linux echo hi"}, ""},
    {"IfWithoutCondition", {"if echo hi"}, ""},
    {"IfNested", {"IF Platform LINUX if not-platform windows get x"}, "get: <NULL>\n"},
    {"IfRoutesAnew", {"if platform linux help clear"}, "\n'clear' clears all text from the console.\n\n"},
    {"HelpMissingPage", {"help nosuch"}, "Couldn't find help page `nosuch' -- Maybe it's missing?\n"},
    {"HelpConsolePrefix", {"help console clear"}, "Couldn't find help page `clear' -- Maybe it's missing?\n"},
    {"HelpCommand", {"? quiet", "help hide"}, "\nSssh!\n\n\n'hide' turns off the console view.\n\n"},
    {"ConsolePrefix", {"console echo hi"}, "hi\n"},
    {"FontBadOrientation", {"font a.ttf 12 x"}, "font: Parameter 3 `x': Expected integer.\n"},
    {"FontBadSize", {"font a.ttf x"}, "font: Parameter 2 `x': Expected decimal number.\n"},
    {"FontZeroSize", {"font a.ttf 0"}, "font: Parameter 2 `0': Expected decimal number.\n"},
    {"FontUsage",
     {"font", "font a 1 2 3"},
     "font: usage is FONT <file> [pixel-size] [ori]\n"
     "font: usage is FONT <file> [pixel-size] [ori]\n"},
    {"FontNotLoadable", {"font a.ttf 20"}, "Could not open file: a.ttf\n"},
    {"FontHelp", {"help font"}, "\n'font <file>' sets the console font.\n\n"},
    {"Sys", {"sys echo \"hello  there\""}, ">>echo hello  there>syscall.txt\nhello there\n\n"},
    {"SysAlone", {"sys"}, ">>>syscall.txt\n\n"},
};

INSTANTIATE_TEST_SUITE_P(Own, ConsoleCommands, testing::ValuesIn(commandCases), caseName);

// Conditions nest without limit and cost no stack: every `if` that holds
// only drops its three words.
TEST_F(ConsoleTest, DeeplyNestedConditions) {
    // An `if` that holds drops its three words and goes on with the rest of the line; the first
    // one that fails ends it, so the third case prints nothing.
    struct Case {
        std::string condition;
        int depth;
        std::string printed;
    };
    const Case cases[] = {
        {"if platform linux ", 200000, "deep\n"},
        {"if not-platform windows ", 200000, "deep\n"},
        {"if platform linux if platform windows ", 1000, ""},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Console> console = started();
        std::string line;
        // At 200000 repeats the line runs to several megabytes, far too deep for one stack frame
        // per condition.
        for (int i = 0; i < c.depth; ++i)
            line += c.condition;
        console->execute(line + "echo deep");
        EXPECT_EQ(console->output.str(), c.printed) << c.condition;
    }
}

// "?", upper case and the "console" prefix all reach the same general page, and page names such as
// "Commands" fold case.
TEST_F(ConsoleTest, HelpPages) {
    std::unique_ptr<Console> console = started();
    const auto page = [&](const std::string& line) {
        console->output.str("");
        console->execute(line);
        return console->output.str();
    };

    const std::string general = page("help");
    EXPECT_TRUE(general.starts_with("\n    Briskengine :: Command Line\n\nThis terminal is used for")) << general;
    EXPECT_TRUE(general.ends_with("\nhelp commands\n\n")) << general;
    for (const char* line : {"?", "HELP", "help console", "? CONSOLE"})
        EXPECT_EQ(page(line), general) << line;

    const std::string modules = page("help modules");
    EXPECT_NE(modules.find("\n  Type 'tasks' for a list of task modules. \n\nConsole   -  "), std::string::npos);
    EXPECT_TRUE(modules.ends_with("\nRandom    -  Generates random numbers for games and crypto.\n\n")) << modules;

    EXPECT_NE(page("help Commands").find("\n>> resize 800 600\n>> echo \"This is a string!\"\n\n"), std::string::npos);
}

// monitor turns on with no word or any word but "off". terminal accepts only "on" or "off".
// Because help drops its own word, "help terminal on" still switches the terminal on, while "help
// hide" shows a page and leaves the console shown.
TEST_F(ConsoleTest, FlagCommands) {
    struct Case {
        Lines lines;
        bool shown;
        bool monitorOn;
        bool terminal;
    };
    const Case cases[] = {
        {{"show"}, true, false, false},
        {{"show", "HIDE"}, false, false, false},
        {{"show", "help hide"}, true, false, false},
        {{"monitor"}, false, true, false},
        {{"monitor on"}, false, true, false},
        {{"monitor x"}, false, true, false},
        {{"monitor", "Monitor OFF"}, false, false, false},
        {{"terminal on"}, false, false, true},
        {{"terminal ON", "terminal off"}, false, false, false},
        {{"help terminal on"}, false, false, true},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Console> console = started();
        run(*console, c.lines);
        EXPECT_EQ(console->shown, c.shown) << c.lines.back();
        EXPECT_EQ(console->monitorOn, c.monitorOn) << c.lines.back();
        EXPECT_EQ(console->terminal, c.terminal) << c.lines.back();
    }
}

// A word that fails leaves only its own setting at the default; the other word still applies, so
// "font a.ttf x 3" keeps size 16 but sets orientation 3. Sizes of 0, -2, inf and nan are all
// refused. The font data pointer stays the same because a.ttf cannot be loaded.
TEST_F(ConsoleTest, FontSetsSizeAndOrientationOnlyFromGoodWords) {
    struct Case {
        std::string line;
        float size;
        uint32_t orientation;
    };
    const Case cases[] = {
        {"font a.ttf", 16.0f, 0},      {"font a.ttf 20", 20.0f, 0},  {"font a.ttf 12.5 3", 12.5f, 3},
        {"font a.ttf 12 x", 16.0f, 0}, {"font a.ttf x 3", 16.0f, 3}, {"font a.ttf 0", 16.0f, 0},
        {"font a.ttf -2 1", 16.0f, 1}, {"font a.ttf inf", 16.0f, 0}, {"font a.ttf nan", 16.0f, 0},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Console> console = started();
        const brisk::Font::Data* before = console->display->font.data.get();
        console->execute(c.line);
        EXPECT_EQ(console->display->fontSize, c.size) << c.line;
        EXPECT_EQ(console->display->orientation, c.orientation) << c.line;
        EXPECT_EQ(console->display->font.data.get(), before) << c.line;
    }
}

// The redirect file stays in the working directory after the command finishes, holding the
// command's output.
TEST_F(ConsoleTest, SysLeavesItsFile) {
    std::unique_ptr<Console> console = started();
    console->execute("sys printf abc");
    std::ifstream file("syscall.txt");
    std::string text;
    std::getline(file, text);
    EXPECT_EQ(text, "abc");
    EXPECT_EQ(console->output.str(), ">>printf abc>syscall.txt\nabc\n");
}

// Other modules, seen through their Module base; each answers the words it
// knows with its label and word 1, and every module notes what it was offered.
class FakeModule : public Module {
public:
    FakeModule(std::string label, Lines known, Lines& heard)
        : Module(ModuleSet{}), label_(std::move(label)), known_(std::move(known)), heard_(heard) {}

    // Every offer is logged first. The reply comes only for the first known word that matches the
    // name, compared with is() and so case-insensitively; "twice" replies two lines.
    void handle(Command& command) override {
        std::string words;
        for (const std::string& word : command.words)
            words += " " + word;
        heard_.push_back(label_ + ":" + words);

        for (const std::string& word : known_) {
            if (!command.is(word))
                continue;
            if (word == "twice") {
                command.reply("one");
                command.reply("two");
            } else {
                command.reply(label_ + " " + command.arg(1));
            }
            return;
        }
    }

private:
    std::string label_;
    Lines known_;
    // The list is shared by all the modules in a test, so it must outlive them.
    Lines& heard_;
};

class RoutedConsole : public Console {
public:
    using Console::Console;

    // The program module is offered commands first. Each name paired with a module is also a
    // prefix that sends the rest of the line to that module alone.
    void plug(Module* program, Module* graphics, Module* audio, Module* player, Module* clock) {
        setRoutes(program, {{"graphics", graphics}, {"player", player}, {"audio", audio}, {"clock", clock}});
    }
};

struct RouteCase {
    const char* label;
    bool start;
    std::string line;
    std::string printed;
    Lines heard;
};

void PrintTo(const RouteCase& c, std::ostream* os) {
    *os << c.label;
}

class Routing : public ConsoleTest, public testing::WithParamInterface<RouteCase> {};

TEST_P(Routing, OffersInOrder) {
    const RouteCase& c = GetParam();
    Lines heard;
    FakeModule program("program", {"run", "set", "twice"}, heard);
    FakeModule graphics("graphics", {"resize", "show"}, heard);
    FakeModule audio("audio", {"both", "volume"}, heard);
    FakeModule player("player", {"both"}, heard);
    FakeModule clock("clock", {"fps"}, heard);

    // An unstarted console is used to show that nothing but the console itself answers before
    // start.
    std::unique_ptr<RoutedConsole> console = c.start ? started<RoutedConsole>() : make<RoutedConsole>();
    console->plug(&program, &graphics, &audio, &player, &clock);
    console->execute(c.line);

    EXPECT_EQ(console->output.str(), c.printed);
    EXPECT_EQ(heard, c.heard);
}

// Modules that don't know a word are offered it in the order graphics, player, audio, clock, not
// in the order plug takes them.
const Lines everyone = {"program: foo", "graphics: foo", "player: foo", "audio: foo", "clock: foo"};

// The program sees each line first, even ahead of the console's own commands such as set, unless
// the line starts with "console". A module prefix still lets the program see the whole line, then
// offers the rest to that module only. Commands the console knows, such as show, stop after the
// program. help offers the page word to every module. Before start only the console answers, and
// font refuses to run.
const RouteCase routeCases[] = {
    {"ProgramFirst", true, "run Vapor", "run: program Vapor\n", {"program: run Vapor"}},
    {"ReplyKeepsTheWordAsTyped", true, "RUN x", "RUN: program x\n", {"program: RUN x"}},
    {"EveryReplyOnItsLine", true, "twice", "twice: one\ntwo\n", {"program: twice"}},
    {"ProgramBeforeOwnCommands", true, "set x 1", "set: program x\n", {"program: set x 1"}},
    {"ConsolePrefixBypassesTheProgram", true, "console set x 1", "", {}},
    {"ProgramPrefixGoesNowhereElse", true, "program hide", unrecognized("hide"), {"program: hide"}},
    {"OwnCommandsBeforeModules", true, "show", "", {"program: show"}},
    {"ModulesInOrder", true, "foo", unrecognized("foo"), everyone},
    {"GraphicsAfterOwnCommands", true, "resize 8", "resize: graphics 8\n", {"program: resize 8", "graphics: resize 8"}},
    {"PlayerBeforeAudio", true, "both", "both: player \n", {"program: both", "graphics: both", "player: both"}},
    {"AudioPrefix", true, "AUDIO both", "both: audio \n", {"program: AUDIO both", "audio: both"}},
    {"ClockLast",
     true,
     "fps",
     "fps: clock \n",
     {"program: fps", "graphics: fps", "player: fps", "audio: fps", "clock: fps"}},
    {"PrefixGoesOnlyToItsModule",
     true,
     "clock resize",
     unrecognized("resize"),
     {"program: clock resize", "clock: resize"}},
    {"AddressedOnlyToTheConsole", true, "console resize", unrecognized("resize"), {}},
    {"NoOtherPrefix",
     true,
     "storage x",
     unrecognized("storage"),
     {"program: storage x", "graphics: storage x", "player: storage x", "audio: storage x", "clock: storage x"}},
    {"HelpOffersTheWord", true, "help foo", "Couldn't find help page `foo' -- Maybe it's missing?\n", everyone},
    {"BeforeStartOnlyTheConsole", false, "run x", unrecognized("run"), {}},
    {"BeforeStartOwnCommands", false, "echo hi", "hi\n", {}},
    {"BeforeStartNoFont", false, "help font", "font: Cannot use 'font' command before startup.\n", {}},
    {"BeforeStartClear", false, "clear", "", {}},
};

INSTANTIATE_TEST_SUITE_P(Modules, Routing, testing::ValuesIn(routeCases),
                         [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.label); });

// Each line of output is echoed after ": " at the next update, which also empties output. With
// stdout set to 0 the text still reaches the display but is not echoed. frame counts the updates,
// three here.
TEST_F(ConsoleTest, RepliesReachStandardOutputAtTheUpdate) {
    Lines heard;
    FakeModule program("program", {"run"}, heard);
    std::unique_ptr<RoutedConsole> console = started<RoutedConsole>();
    console->plug(&program, nullptr, nullptr, nullptr, nullptr);

    run(*console, {"run Vapor", "foo", "get x"});
    EXPECT_EQ(updateEcho(*console), ": run: program Vapor\n"
                                    ": Unrecognized command `foo' -- if confused try 'help'.\n"
                                    ": get: <NULL>\n");
    EXPECT_EQ(console->output.str(), "");

    console->execute("set stdout 0");
    console->execute("echo hidden");
    EXPECT_EQ(updateEcho(*console), "");
    EXPECT_EQ(console->display->texts.front(), "hidden");

    console->execute("set stdout 1");
    console->execute("echo shown");
    EXPECT_EQ(updateEcho(*console), ": shown\n");
    EXPECT_EQ(console->frame, 3u);
}

// At 99 columns a 300-byte word splits as 99 + 95 + 95 + 11. In BackToASpace the 96 bytes up to
// and including the space fit, but the ten b's would reach 106, so the cut falls after the space
// and keeps it. Spaces at a cut point are dropped.
TEST_F(ConsoleTest, OutputIsCutIntoScreenLines) {
    struct Case {
        const char* label;
        std::string text;
        std::string echoed;
    };
    const std::string a95(95, 'a');
    const std::string x99(99, 'x');
    // 99 columns on a 1280-pixel-wide screen; continuation lines are indented
    // by four spaces and hold 95 bytes.
    const Case cases[] = {
        {"EmptyLineBetween", "a\n\nb\n", ": a\n: \n: b\n"},
        {"NoFinalLineFeed", "last", ": last\n"},
        {"LongWord", std::string(300, 'x'),
         ": " + x99 + "\n:     " + std::string(95, 'x') + "\n:     " + std::string(95, 'x') + "\n:     xxxxxxxxxxx\n"},
        {"BackToASpace", a95 + " bbbbbbbbbb\n", ": " + a95 + " \n:     bbbbbbbbbb\n"},
        {"CutAtASpace", x99 + "   b", ": " + x99 + "\n:     b\n"},
        {"FullLineThenLineFeed", x99 + "\nb", ": " + x99 + "\n: b\n"},
        {"FullLineAtTheEnd", x99, ": " + x99 + "\n"},
    };
    for (const Case& c : cases) {
        std::unique_ptr<Console> console = started();
        // The screen is given as 2 over the width in pixels and the height over the width, the
        // same arguments Console::layout takes below.
        console->setScreen([] { return Console::Screen{2.0f / 1280.0f, 640.0f / 1280.0f}; });
        *console << c.text;
        EXPECT_EQ(updateEcho(*console), c.echoed) << c.label;
    }
}

// The screen is the program's to hand over (the graphics module's); until it
// does, 960 by 640 pixels, whatever the graphics variables say. It is asked
// again at every update.
TEST_F(ConsoleTest, CutsForTheScreenItIsHanded) {
    // The graphics.width variable is ignored, so the default 960 pixels gives 74 columns and the
    // 75th byte, y, wraps.
    const std::string x74(74, 'x');
    std::unique_ptr<Console> console = started();
    console->execute("set graphics.width 1280");
    *console << x74 << "y\n";
    EXPECT_EQ(updateEcho(*console), ": " + x74 + "\n:     y\n");

    float width = 1280.0f;
    // The lambda captures width by reference, and since the screen is asked again at each update,
    // changing width changes the next cut.
    console->setScreen([&width] { return Console::Screen{2.0f / width, 0.5f}; });
    *console << x74 << "y\n";
    EXPECT_EQ(updateEcho(*console), ": " + x74 + "y\n");
    width = 960.0f;
    *console << x74 << "y\n";
    EXPECT_EQ(updateEcho(*console), ": " + x74 + "\n:     y\n");
}

TEST_F(ConsoleTest, KeepsFewerLinesThanRowsAndClearEmptiesThem) {
    std::unique_ptr<Console> console = started();
    for (int i = 0; i < 40; ++i)
        *console << "line " << i << "\n";
    console->monitorText << "FPS: 60\n";
    updateEcho(*console);

    // A 960 by 640 screen with the 16-pixel font has 32 rows.
    ASSERT_EQ(console->display->texts.size(), 31u);
    EXPECT_EQ(console->display->texts.front(), "line 39");
    EXPECT_EQ(console->display->texts.back(), "line 9");
    EXPECT_EQ(console->monitorText.str(), "");

    console->execute("clear");
    EXPECT_TRUE(console->display->texts.empty());
    *console << "after";
    updateEcho(*console);
    EXPECT_EQ(console->display->texts, std::deque<std::string>{"after"});
}

TEST_F(ConsoleTest, PromptClearsPrintsTheBannerAndShows) {
    std::unique_ptr<Console> console = started();
    *console << "old\n";
    updateEcho(*console);

    console->prompt();
    EXPECT_TRUE(console->display->texts.empty());
    EXPECT_TRUE(console->shown);
    EXPECT_EQ(console->output.str(), "BRISKENGINE COMMAND PROMPT\n"
                                     "\n"
                                     "This console can be displayed at any time with [~]\n"
                                     "\n"
                                     "Enter HELP for some info about the console.\n"
                                     "Enter TASKS for a list of runnable programs.\n"
                                     "\n");
}

// A null const char* prints nothing; doubles print in their shortest form, 0.1 and 1e+20.
TEST_F(ConsoleTest, StreamOperatorsChain) {
    std::unique_ptr<Console> console = started();
    const std::string text = "t";
    *console << int32_t{-3} << " " << uint16_t{7} << " " << INT64_MIN << " " << UINT64_MAX << " " << 2.5f << " " << 0.1
             << " " << 1e20 << " " << text << static_cast<const char*>(nullptr) << "!";
    EXPECT_EQ(console->output.str(), "-3 7 -9223372036854775808 18446744073709551615 2.5 0.1 1e+20 t!");
}

// Odd orientations, here 1 and 5, swap the axes to give 50 by 48, while 2 matches 0. Both 200
// pixels and NaN give 20 by 10, and a zero size gives UINT32_MAX in both.
TEST(ConsoleLayout, ColumnsAndRows) {
    struct Case {
        float fontSize;
        uint32_t orientation;
        float width;
        float height;
        uint32_t columns;
        uint32_t rows;
    };
    const Case cases[] = {
        {16.0f, 0, 1280.0f, 640.0f, 99, 32},
        {16.0f, 0, 960.0f, 640.0f, 74, 32},
        {16.0f, 1, 960.0f, 640.0f, 50, 48},
        {16.0f, 5, 960.0f, 640.0f, 50, 48},
        {16.0f, 2, 960.0f, 640.0f, 74, 32},
        {200.0f, 0, 960.0f, 640.0f, 20, 10},
        {0.0f, 0, 960.0f, 640.0f, UINT32_MAX, UINT32_MAX},
        {NAN, 0, 960.0f, 640.0f, 20, 10},
    };
    for (const Case& c : cases) {
        const Console::Layout layout = Console::layout(c.fontSize, c.orientation, 2.0f / c.width, c.height / c.width);
        EXPECT_EQ(layout.columns, c.columns) << c.fontSize << " " << c.orientation << " " << c.width;
        EXPECT_EQ(layout.rows, c.rows) << c.fontSize << " " << c.orientation << " " << c.width;
    }
}

} // namespace
