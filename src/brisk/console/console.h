#pragma once
// The console: the engine's configuration (start-up lines and variables),
// the one route every console command takes to the modules, and the text
// terminal that everything printed to the console goes through. It is the
// first module built, before every other module exists. Main thread only.

#include "brisk/console/parse.h"
#include "brisk/core/command.h"
#include "brisk/core/module.h"

#include <concepts>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace brisk {

// The integers that the console widens to 64 bits before printing; a char
// is neither a number nor a text to it.
template <class T>
concept ConsoleInteger = std::integral<T> && !std::same_as<T, char> && !std::same_as<T, signed char> &&
                         !std::same_as<T, unsigned char> && !std::same_as<T, int64_t> && !std::same_as<T, uint64_t>;

class Console : public Module {
public:
    struct StartupLine {
        std::string text;
        // The first frame from which the line may run.
        uint64_t due = 0;
    };

    // Made by the start hook.
    struct Display {
        float fontSize = 16.0f;
        // Which screen edge the text runs along; only the two low bits count.
        uint32_t orientation = 0;
        // The output lines as cut, newest first.
        std::deque<std::string> lines;
        // Set once a `font` command has installed a font.
        bool hasFont = false;
    };

    // Text measures for a font size on a screen whose pixel spans `pixel`
    // view units and whose top edge is at `top`.
    struct Layout {
        float scale;
        float charWidth;
        float lineHeight;
        uint32_t columns;
        uint32_t rows;
    };
    static Layout layout(float fontSize, uint32_t orientation, float pixel, float top);

    // Collects the start-up lines: the arguments after the program name, or
    // without any the lines of "bw.ini". Lines beginning with '#' run at once,
    // the others wait for start().
    Console(const ModuleSet& modules, int argc, char** argv);

    // A module that answers commands beyond the program, by the word that
    // addresses it alone ("audio hush").
    struct Route {
        std::string prefix;
        Module* module;
    };
    // Where commands go besides the console's own: the program first, then
    // the modules, to which a command without a prefix is offered in the
    // order given here. Handed over by the program, which knows them all;
    // until then only the console's own commands run.
    void setRoutes(Module* program, std::vector<Route> modules);

    // The screen the output is cut for: one pixel's size and the top edge,
    // in view units. Handed over by the program from the graphics module;
    // until then a window of 960 by 640 pixels.
    struct Screen {
        float pixel;
        float top;
    };
    void setScreen(std::function<Screen()> screen);

    // Called once by the Program when every module exists.
    void start();
    // Runs due start-up lines, counts the frame, and moves `output` into
    // lines, echoing each to standard output while "stdout" is non-zero.
    void update() override;
    // The route of every console command; prints the replies into `output`.
    void handle(Command& command) override;

    void execute(const std::string& line);
    // Routes a copy; the caller's record is left as it was.
    void dispatch(const Command& command);

    // Clears the console, prints the banner and shows the console.
    void prompt();

    Console& operator<<(int64_t value);
    Console& operator<<(uint64_t value);
    Console& operator<<(float value);
    Console& operator<<(double value);
    Console& operator<<(const std::string& text);
    Console& operator<<(const char* text);
    // Other integers widen to the 64-bit form of their signedness.
    template <ConsoleInteger T> Console& operator<<(T value) {
        if constexpr (std::is_signed_v<T>)
            return *this << static_cast<int64_t>(value);
        else
            return *this << static_cast<uint64_t>(value);
    }

    // Typed lookups of int32_t, float or text; a missing variable, or a
    // stored text that is not such a number, gives the fallback.
    template <class T> T variable(const std::string& name, T fallback) const;
    std::string variable(const std::string& name, const char* fallback) const;
    // The stored text, created empty when absent.
    std::string& variable(const std::string& name);

    bool started = false;
    bool monitorOn = false;
    bool shown = false;
    bool terminal = false;
    bool echoStdout = false;
    std::ostringstream output;
    // The monitor overlay's text for this frame; emptied by every update.
    std::ostringstream monitorText;
    std::unique_ptr<Display> display;
    std::string input;
    // Names are exact bytes: "A" and "a" are two variables.
    std::map<std::string, std::string> variables;
    std::deque<StartupLine> startupQueue;
    uint64_t frame = 0;

private:
    Module* programRoute_ = nullptr;
    std::vector<Route> routes_;
    std::function<Screen()> screen_;

    void classify(const std::string& line);
    void drainStartup();
    // Offers the command to the modules and the console's own commands.
    void route(Command& command);
    void report(const Command& command);
    void cutOutput(const std::string& text, uint32_t columns);
};

template <class T> T Console::variable(const std::string& name, T fallback) const {
    static_assert(std::same_as<T, int32_t> || std::same_as<T, float> || std::same_as<T, std::string>,
                  "console variables are read as int32_t, float or text");
    const auto found = variables.find(name);
    if (found == variables.end())
        return fallback;
    if constexpr (std::same_as<T, std::string>) {
        return found->second;
    } else {
        T value{};
        return parse(found->second, value) ? value : fallback;
    }
}

} // namespace brisk
