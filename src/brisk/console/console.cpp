/*
 * Implements the engine's command console. Startup lines come from the program arguments or
 * bw.ini. Commands are routed to the console's own table or to other modules, and text written to
 * output is wrapped into display lines. Each update() drains due startup commands, reads the edit
 * line, wraps new output and draws either the console or the profiler monitor. handle() strips
 * platform conditions, route() chooses who receives the command, and report() writes its replies,
 * an error or a help page. Drawing and the font command need start() to have created the display.
 */
#include "brisk/console/console.h"

#include "brisk/console/display.h"

#include "brisk/core/profiler.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/material.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <utility>

namespace brisk {

namespace {

// The name that `if platform` and `if not-platform` compare with.
const char* const kPlatform = "linux";

// report() prints these pages for "help", "help modules" and "help commands".
const char* const kGeneralPage = "\n"
                                 "    Briskengine :: Command Line\n"
                                 "\n"
                                 "This terminal is used for commanding Briskengine's modules\n"
                                 "  and to start, stop and command Briskengine programs.\n"
                                 "\n"
                                 "Show and hide the console by pressing [~].\n"
                                 "Type 'help' followed by any module or command name to learn\n"
                                 "  more about its use.\n"
                                 "\n"
                                 "Learn more about modules and their commands:\n"
                                 "help modules\n"
                                 "\n"
                                 "Or learn about proper formatting on the console:\n"
                                 "help commands\n"
                                 "\n";

const char* const kModulesPage = "\n"
                                 "    Briskengine :: Command Line :: Modules\n"
                                 "\n"
                                 "There are various modules in briskengine, each with its own\n"
                                 "  responsibilities and functions.  In addition to engine\n"
                                 "  modules, there are also 'task' modules, which are things\n"
                                 "  like games and applications written with briskengine.\n"
                                 "\n"
                                 "Both engine and task modules can have commands, but task\n"
                                 "  modules can only be commanded when they are running.\n"
                                 "\n"
                                 "Below is a list of engine modules.\n"
                                 "  Type 'help <module>' to learn commands for a module.\n"
                                 "  Type 'tasks' for a list of task modules. \n"
                                 "\n"
                                 "Console   -  The console system you're using right now.\n"
                                 "Program   -  Starts, stops, and runs everything else.\n"
                                 "Graphics  -  Controls the graphical window.\n"
                                 "  GUI     -  Everything with windows, buttons etc.\n"
                                 "  Text    -  The text rendering system\n"
                                 "Audio     -  Controls audio output, input and processing.\n"
                                 "Player    -  Represents the human user's input.\n"
                                 "Clock     -  Manages time, framerate, and multithreading.\n"
                                 "Storage   -  Saves and loads data on files and disks.\n"
                                 "Network   -  Used for online games and web access.\n"
                                 "Universe  -  A generic entity management system for games.\n"
                                 "Random    -  Generates random numbers for games and crypto.\n"
                                 "\n";

const char* const kCommandsPage = "\n"
                                  "    Briskengine :: Command Line :: Commands\n"
                                  "\n"
                                  "You can command a module directly like this:\n"
                                  ">> program quit\n"
                                  "\n"
                                  "But unless there's a duplicate it's usually unnecessary:\n"
                                  ">> quit\n"
                                  "\n"
                                  "Some commands take parameters, like this:\n"
                                  ">> resize 800 600\n"
                                  ">> echo \"This is a string!\"\n"
                                  "\n";

// prompt() prints this between clearing the lines and showing the console.
const char* const kBanner = "BRISKENGINE COMMAND PROMPT\n"
                            "\n"
                            "This console can be displayed at any time with [~]\n"
                            "\n"
                            "Enter HELP for some info about the console.\n"
                            "Enter TASKS for a list of runnable programs.\n"
                            "\n";

void empty(std::ostringstream& stream) {
    // str("") drops the text, and clear() resets the stream's error flags so later writes are not
    // ignored.
    stream.str("");
    stream.clear();
}

// Infinite and NaN measures come from a zero or absurd font size or screen;
// they must not reach the integer conversion.
uint32_t lineCount(double value, uint32_t minimum) {
    // NaN fails the comparison and gives the minimum, while +infinity gives UINT32_MAX. For
    // example, 24.9 gives 24, and 7.0 with minimum 10 gives 10.
    const double whole = std::trunc(value);
    if (!(whole >= minimum))
        return minimum;
    if (whole >= 4294967295.0)
        return UINT32_MAX;
    return static_cast<uint32_t>(whole);
}

std::string lookup(const Console& console, const std::string& name) {
    return console.variable(name, "<NULL>");
}

// A font codec's font first, then a figure file made into one; false leaves
// the font as it was.
bool loadFont(Console& console, const std::string& path, Font& font) {
    Console::Surface* surface = console.surface();
    if (!surface)
        return false;
    Font loaded = surface->loadFont(path);
    if (!loaded.data)
        loaded = surface->loadFigureFont(path);
    if (!loaded.data)
        return false;
    font = loaded;
    return true;
}

void setTerminal(Console& console, Command& command) {
    // Drops "terminal" so the next word is tested. The terminal flag decides whether type() reads
    // input and whether draw() shows lines above the prompt.
    command.shift();
    if (command.is("on"))
        console.terminal = true;
    else if (command.is("off"))
        console.terminal = false;
    else
        command.paramError(0, "Expected 'on' or 'off'.");
}

void setFont(Console& console, Command& command) {
    if (!console.started) {
        command.reply("Cannot use 'font' command before startup.");
        return;
    }
    // Checked after the startup test, so "help font" before start() still gets the startup reply.
    if (command.help) {
        console.output << "\n'font <file>' sets the console font.\n\n";
        return;
    }
    // The count includes the command word: "font a.ttf 12 1" counts 4.
    if (command.count() < 2 || command.count() > 4) {
        command.reply("usage is FONT <file> [pixel-size] [ori]");
        return;
    }

    Console::Display& display = *console.display;
    // Orientation and size are stored before the font loads, so they take effect even when the
    // file cannot be opened.
    if (command.count() == 4) {
        uint32_t orientation = 0;
        if (!parse(command.arg(3), orientation)) {
            command.paramError(3, "Expected integer.");
            return;
        }
        // Any value is accepted. layout() reads bit 0 and draw() reads the low two bits, so 5 acts
        // like 1.
        display.orientation = orientation;
    }
    if (command.count() >= 3) {
        float size = 0.0f;
        // A size of zero or less, or not finite, would lay out infinitely
        // many columns.
        if (!parse(command.arg(2), size) || !std::isfinite(size) || size <= 0.0f) {
            command.paramError(2, "Expected decimal number.");
            return;
        }
        display.fontSize = size;
    }

    if (!loadFont(console, command.arg(1), display.font))
        console.output << "Could not open file: " << command.arg(1) << "\n";
}

void setMonitor(Console& console, Command& command) {
    command.shift();
    // Any word but "off", or no word at all, turns the monitor on.
    console.monitorOn = !command.is("off");
}

void setVariable(Console& console, Command& command) {
    if (command.count() == 3)
        console.variable(command.arg(1)) = command.arg(2);
    else
        command.reply("usage is SET <variable> <value>");
}

void getVariable(Console& console, Command& command) {
    if (command.count() == 2)
        command.reply(lookup(console, command.arg(1)));
    else
        command.reply("usage is GET <variable>");
}

void echo(Console& console, Command& command) {
    if (command.count() == 1) {
        console.output << "\n";
        return;
    }
    for (uint32_t i = 1; i < command.count(); ++i) {
        std::string word = command.arg(i);
        // "$name" prints the variable's value, and "$$x" prints the literal "$x".
        if (!word.empty() && word[0] == '$') {
            word.erase(0, 1);
            if (word.empty() || word[0] != '$')
                word = lookup(console, word);
        }
        console.output << word << (i + 1 < command.count() ? " " : "\n");
    }
}

void sys(Console& console, Command& command) {
    std::string line;
    for (uint32_t i = 1; i < command.count(); ++i)
        line += (i > 1 ? " " : "") + command.arg(i);
    // Joins the arguments with single spaces and redirects the shell's output into syscall.txt in
    // the working directory: "sys ls -l" runs "ls -l>syscall.txt".
    line += ">syscall.txt";

    // The command's own exit status is of no interest: its output is.
    [[maybe_unused]] const int status = std::system(line.c_str());

    std::ifstream file("syscall.txt", std::ios::binary);
    // A file that cannot be opened yields an empty result.
    const std::string result{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    console.output << ">>" << line << "\n" << result << "\n";
}

struct OwnCommand {
    const char* word;
    // Null for a command that reads the help flag itself, or not at all.
    const char* help;
    void (*run)(Console&, Command&);
};

// runOwn searches this table in order and takes the first entry whose word matches.
const OwnCommand ownCommands[] = {
    {"clear", "\n'clear' clears all text from the console.\n\n",
     [](Console& console, Command&) {
         // Before the start hook there are no lines to clear.
         if (console.display) {
             console.display->lines.clear();
             console.display->texts.clear();
         }
     }},
    {"terminal", nullptr, setTerminal},
    {"font", nullptr, setFont},
    {"hide", "\n'hide' turns off the console view.\n\n", [](Console& console, Command&) { console.shown = false; }},
    {"show", "\n'show' turns on the console view.\n\n", [](Console& console, Command&) { console.shown = true; }},
    {"monitor", "\n'monitor' turns on the monitor overlay.\n  'monitor off' turns it off.\n", setMonitor},
    {"set", "\n'set <variable> <value>' assigns the given value to the named variable.\n", setVariable},
    {"get", "\n'get <variable>' causes the value of the named variable to be printed to the console.\n", getVariable},
    {"echo", "\n'echo [text]' prints [text] to the console.\n\n", echo},
    {"quiet", "\nSssh!\n\n", [](Console&, Command&) {}},
    {"sys", "\nUse 'sys <command...> to execute a shell command.\n  EG 'sys dir .'\n\n", sys},
};

bool runOwn(Console& console, Command& command) {
    for (const OwnCommand& own : ownCommands) {
        if (!command.is(own.word))
            continue;
        // With the help flag set, an entry with help text prints it instead of running. Entries
        // without text run either way, so setFont answers help itself.
        if (own.help && command.help)
            console.output << own.help;
        else
            own.run(console, command);
        // Marked handled in both cases, so report() prints any replies and skips the unrecognized
        // message.
        command.setHandled();
        return true;
    }
    return false;
}

void offer(Module* module, Command& command) {
    // A null module is skipped, and the command stays unhandled.
    if (module)
        module->handle(command);
}

bool pressed(Console::Surface* surface, Console::Surface::Key key) {
    return surface && surface->pressed(key);
}

// Depth first from the root, each zone followed by its children.
void profilerReport(std::ostream& out, const Profiler::Node& node) {
    // The share prints as a truncated percentage, so 0.456 shows as 45. Recursion goes as deep as
    // the profiler tree.
    out << node.displayName() << ":" << std::setw(4) << static_cast<int32_t>(node.share * 100.0f) << " | "
        << std::setw(4) << node.entries << "\n";
    for (const auto& [zone, child] : node.children)
        profilerReport(out, *child);
}

} // namespace

Console::Layout Console::layout(float fontSize, uint32_t orientation, float pixel, float top) {
    Layout result;
    result.scale = fontSize * 0.5f * pixel;
    result.charWidth = 1.625f * result.scale;
    result.lineHeight = 2.5f * result.scale;

    // The rounding constant is the float nearest 0.9999, widened.
    const double roundUp = 0.9999f;
    // Even orientations run lines across the screen's width of 2. Odd ones turn text a quarter
    // turn, so the height 2 * top becomes the line length.
    if ((orientation & 1) == 0) {
        result.columns = lineCount(2.0f / result.charWidth + roundUp, 20);
        result.rows = lineCount(2.0f * top / result.lineHeight, 10);
    } else {
        result.rows = lineCount(2.0f / result.lineHeight, 10);
        result.columns = lineCount(2.0f * top / result.charWidth + roundUp, 20);
    }
    return result;
}

Console::Console(const ModuleSet& modules, int argc, char** argv) : Module(modules) {
    // Without arguments each bw.ini line is used, with a trailing CR dropped so CR LF files read
    // alike and blank lines skipped. With arguments the file is not read and each argument after
    // argv[0] is one line.
    if (argc < 2) {
        std::ifstream file("bw.ini", std::ios::binary);
        std::string line;
        while (std::getline(file, line)) {
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                classify(line);
        }
    } else {
        for (int i = 1; i < argc; ++i)
            classify(argv[i]);
    }

    std::cout << "Console is GO." << std::endl;
}

Console::~Console() = default;

void Console::classify(const std::string& line) {
    // A '#' line runs at once. Since started is still false, route() treats it as addressed to the
    // console. Other lines wait in the queue with due frame 0.
    if (!line.empty() && line[0] == '#')
        dispatch(Command(line.substr(1)));
    else
        startupQueue.push_back({line, 0});
}

void Console::start() {
    started = true;

    display = std::make_unique<Display>();
    display->layer = surface_ ? surface_->layer(-1e18f) : View();
    display->backdrop = Shape(Material(Color(0.0f, 0.1f, 0.0f, 0.8f)));
    // The backdrop square spans -9 to 9, covering a screen that is 2 wide and 2 * top tall
    // whenever top is at most 9.
    Shape::Piece& square = display->backdrop.addPiece(-9, -9);
    square.add(9, -9);
    square.add(9, 9);
    square.add(-9, 9);

    // setFont reports a failed load only as console text, so comparing the font data before and
    // after shows whether the TrueType file loaded before the figure file is tried.
    const Font::Data* empty = display->font.data.get();
    execute("console font \"resource/Courier Prime.ttf\"");
    if (display->font.data.get() == empty)
        execute("console font resource/console.fig");

    // Queued startup lines run only once the display and font exist.
    drainStartup();
}

void Console::setRoutes(Module* programModule, std::vector<Route> modules) {
    programRoute_ = programModule;
    routes_ = std::move(modules);
}

void Console::setScreen(std::function<Screen()> screen) {
    screen_ = std::move(screen);
}

void Console::setSurface(std::unique_ptr<Surface> surface) {
    surface_ = std::move(surface);
}

void Console::drainStartup() {
    // Runs, in order, each queued line whose due frame has come. All lines queued with 0 run at
    // the first drain.
    while (!startupQueue.empty() && startupQueue.front().due <= frame) {
        Command command(startupQueue.front().text);
        startupQueue.pop_front();
        handle(command);
    }
}

void Console::update() {
    drainStartup();
    ++frame;

    if (pressed(surface_.get(), Surface::F9))
        monitorOn = !monitorOn;

    // Without a screen callback the default is a 960 by 640 screen with x spanning 2. Before
    // start() the font size is 16 and the orientation is 0.
    const Screen screen = screen_ ? screen_() : Screen{2.0f / 960.0f, 640.0f / 960.0f};
    const float fontSize = display ? display->fontSize : 16.0f;
    const uint32_t orientation = display ? display->orientation : 0;
    const Layout measures = layout(fontSize, orientation, screen.pixel, screen.top);

    if (shown && terminal)
        type();

    // Re-read every frame and defaults to 1, so "set stdout 0" stops copying lines to standard
    // output.
    echoStdout = variable("stdout", 1) != 0;

    const std::string text = output.str();
    if (!text.empty()) {
        empty(output);
        cutOutput(text, measures.columns);
        // Lines are stored newest first, so trimming from the back drops the oldest until rows - 1
        // remain, leaving a row for the prompt.
        while (display && display->lines.size() >= measures.rows) {
            display->lines.pop_back();
            display->texts.pop_back();
        }
    }

    if (display && shown)
        draw(measures, screen);
    if (display && monitorOn && !shown)
        drawMonitor(screen);
    // monitorText is rebuilt each frame and emptied even when the monitor is not drawn.
    empty(monitorText);

    // Opening or closing with the tilde discards any half-typed input. While both terminal and
    // shown are off, the key does nothing.
    if ((terminal || shown) && pressed(surface_.get(), Surface::Tilde)) {
        shown = !shown;
        input.clear();
    }
}

void Console::type() {
    if (!surface_ || !surface_->editLine(input))
        return;
    // Holding Shift when the line completes prefixes "echo ", so the line is printed instead of
    // run.
    if (surface_->held(Surface::Shift))
        input = "echo " + input;
    if (input.empty())
        return;
    Command command(input);
    input.clear();
    handle(command);
}

void Console::draw(const Layout& measures, const Screen& screen) {
    View& layer = display->layer;
    layer.add(display->backdrop, Transform());

    // Only the last columns - 3 characters of the input are shown, so long input scrolls left. At
    // 74 columns, "~ " is followed by the last 71.
    const size_t shownInput = measures.columns > 3 ? measures.columns - 3 : 0;
    std::string prompt = "~ " + (input.size() > shownInput ? input.substr(input.size() - shownInput) : input);
    if (surface_ && surface_->interval(0.5f))
        prompt += "_";

    // The screen spans 2 across and 2 * top from bottom to top.
    const float top = screen.top;
    const float h = measures.lineHeight;
    struct Edge {
        Point anchor;
        float degrees;
        Point step;
    };
    // Each orientation anchors at one screen corner and turns a further quarter turn. step moves
    // each older line one line height away from the prompt.
    const Edge edges[4] = {
        {Point(-1, -top), 0, Point(0, h)},
        {Point(1, -top), 90, Point(-h, 0)},
        {Point(1, top), 180, Point(0, -h)},
        {Point(-1, top), -90, Point(h, 0)},
    };
    const Edge& edge = edges[display->orientation & 3];
    Transform where = (Transform(edge.anchor) & Scale(measures.scale)) & Degrees(edge.degrees);

    const float rows = static_cast<float>(measures.rows);
    display->font.draw(layer, prompt, where, -rows - 2, 1, 1);
    // Without the terminal only the prompt line is drawn.
    if (!terminal)
        return;
    float depth = -rows - 1;
    // Lines are newest first, so the newest sits just above the prompt.
    for (const View& line : display->lines) {
        where.t += edge.step;
        layer.child(line, where, depth, 0);
        depth += 1;
    }
}

void Console::drawMonitor(const Screen& screen) {
    {
        // Static zones are created once and reused on every call.
        static Profiler::Zone zone("Profiler Tree Walk");
        Profiler::Scope scope(zone);
        profilerReport(monitorText, Profiler::instance().root());
    }
    static Profiler::Zone zone("Profiler Text Print");
    Profiler::Scope scope(zone);
    if (!surface_)
        return;
    const Font& font = surface_->textFont();
    if (!font.data)
        return;
    Font::Layout laidOut;
    font.layout(laidOut, monitorText.str(), -1, -1, 1e24f, 0, 0);
    const View text = font.print(laidOut, WHITE);
    display->layer.child(text, Transform(Point(1, screen.top)) & Scale(6 * screen.pixel), -10000, 0);
}

// Example with 10 columns and "hello world again\n": the first piece stops at "hello worl", backs
// up to the space and gives "hello ". The next gives "    world " within its limit of 6, and the
// last gives "    again" before the line feed.
void Console::cutOutput(const std::string& text, uint32_t columns) {
    const size_t length = text.size();
    size_t pos = 0;
    size_t start = 0;
    bool continued = false;

    while (pos < length) {
        const std::string prefix = continued ? "    " : "";
        // layout() gives at least 20 columns, so the limit is at least 16 and cannot underflow.
        const size_t limit = columns - prefix.size();
        while (pos < length && pos - start < limit && text[pos] != '\n')
            ++pos;

        // A piece that fills its width just before a line feed or the end
        // is whole, not cut.
        const bool cut = pos - start == limit && pos < length && text[pos] != '\n';
        if (cut && text[pos] != ' ') {
            // Looks back at most 11 characters for a space, so a longer word is split at the
            // column edge.
            for (size_t back = 1; back <= 11 && back <= pos - start; ++back) {
                if (text[pos - back] == ' ') {
                    pos = pos - back + 1;
                    break;
                }
            }
        }

        const std::string line = prefix + text.substr(start, pos - start);
        if (echoStdout)
            std::cout << ": " << line << '\n' << std::flush;
        if (display) {
            display->lines.push_front(display->font.draw(line, 1, 1));
            display->texts.push_front(line);
        }

        // Only the piece after a cut gets the four-space indent. Spaces at a cut are dropped,
        // while a line feed is consumed and starts an unindented piece.
        continued = cut;
        if (cut) {
            while (pos < length && text[pos] == ' ')
                ++pos;
        } else if (pos < length && text[pos] == '\n') {
            ++pos;
        }
        start = pos;
    }
}

void Console::handle(Command& command) {
    // A parse error prints its first reply and nothing else.
    if (command.parseError) {
        output << "Command parsing error: " << (command.replies.empty() ? "(UNKNOWN!)" : command.replies.front())
               << "\n";
        return;
    }

    // Conditions are taken one after another, never by recursion: a line
    // may nest them as deep as its length allows.
    while (command.is("if")) {
        command.shift();
        const bool platform = command.is("platform");
        if (!platform && !command.is("not-platform"))
            return;
        command.shift();
        if (command.is(kPlatform) != platform)
            return;
        command.shift();
    }

    // A command already marked handled skips routing but still reaches report().
    if (!command.handled)
        route(command);
    report(command);
}

void Console::route(Command& command) {
    // "help X" sets the flag and routes X, so its owner can print its own help. Bare "help" goes
    // straight to report() for the general page.
    if (command.is("help") || command.is("?")) {
        command.shift();
        command.help = true;
        if (command.count() == 0)
            return;
    }

    bool addressed = false;
    if (command.is("console")) {
        command.shift();
        if (command.help)
            return;
        addressed = true;
    }
    // Before start() every command counts as addressed to the console, so no other module is
    // offered it.
    if (!started)
        addressed = true;

    if (!addressed) {
        if (command.is("program")) {
            command.shift();
            offer(programRoute_, command);
            return;
        }
        // The program module gets the first chance at every unprefixed command. After that, a
        // matching module prefix sends the command only to that module, handled or not.
        offer(programRoute_, command);
        if (command.handled)
            return;

        for (const Route& route : routes_) {
            if (command.is(route.prefix)) {
                command.shift();
                offer(route.module, command);
                return;
            }
        }
    }

    // A command addressed to the console stops after the built-ins and is not passed on.
    if (runOwn(*this, command) || addressed)
        return;

    // Finally, each module is offered the bare command in route order, so a name two modules share
    // goes to the earlier one.
    for (const Route& route : routes_) {
        offer(route.module, command);
        if (command.handled)
            return;
    }
}

void Console::report(const Command& command) {
    // A handled command prints its name, then each reply on its own line. With no replies it
    // prints nothing.
    if (command.handled) {
        if (command.replies.empty())
            return;
        output << command.name() << ": ";
        for (const std::string& reply : command.replies)
            output << reply << "\n";
    } else if (!command.help) {
        output << "Unrecognized command `" << command.name() << "' -- if confused try 'help'.\n";
    } else if (command.is("") || command.is("console")) {
        output << kGeneralPage;
    } else if (command.is("modules")) {
        output << kModulesPage;
    } else if (command.is("commands")) {
        output << kCommandsPage;
    } else {
        output << "Couldn't find help page `" << command.name() << "' -- Maybe it's missing?\n";
    }
}

void Console::execute(const std::string& line) {
    Command command(line);
    handle(command);
}

void Console::dispatch(const Command& command) {
    // handle() shifts words and sets flags on its argument, so a copy keeps the caller's command
    // unchanged.
    Command copy = command;
    handle(copy);
}

void Console::prompt() {
    // Runs through handle() like a typed line, so the clear and the show behave as the commands
    // would.
    execute("clear");
    output << kBanner;
    execute("show");
}

Console& Console::operator<<(int64_t value) {
    output << value;
    return *this;
}

Console& Console::operator<<(uint64_t value) {
    output << value;
    return *this;
}

Console& Console::operator<<(float value) {
    output << value;
    return *this;
}

Console& Console::operator<<(double value) {
    output << value;
    return *this;
}

Console& Console::operator<<(const std::string& text) {
    output << text;
    return *this;
}

Console& Console::operator<<(const char* text) {
    // A null pointer writes nothing.
    if (text)
        output << text;
    return *this;
}

std::string Console::variable(const std::string& name, const char* fallback) const {
    return variable<std::string>(name, fallback);
}

std::string& Console::variable(const std::string& name) {
    // Returns a reference so a caller can assign the value, as set does.
    return variables[name];
}

} // namespace brisk
