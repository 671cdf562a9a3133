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

class Font;
class View;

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

    // Made by the start hook; brisk/console/display.h.
    struct Display;

    // What the console draws with and reads its keys from: the graphics,
    // text, clock and input modules, which are built after it and depend on
    // it. Handed over by the program; without it the layer hangs nowhere,
    // no font file loads, no key is pressed and the cursor never blinks.
    class Surface {
    public:
        enum Key { F9, Tilde, Shift };

        virtual ~Surface() = default;
        // A new child of the graphics root at the depth.
        virtual View layer(float depth) = 0;
        // The font codec's font for the file, else one without data.
        virtual Font loadFont(const std::string& path) = 0;
        // The font made from the figure the file holds, else one without data.
        virtual Font loadFigureFont(const std::string& path) = 0;
        // The text module's font, which the monitor overlay is written in.
        virtual const Font& textFont() = 0;
        // True during the first half of each period of that many seconds.
        virtual bool interval(float period) = 0;
        // Down in this frame and up in the last.
        virtual bool pressed(Key key) = 0;
        virtual bool held(Key key) = 0;
        // This frame's typing applied to the line; true when Return ends it.
        virtual bool editLine(std::string& line) = 0;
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
    ~Console() override;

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
    // Before start(), which builds the display with it.
    void setSurface(std::unique_ptr<Surface> surface);
    Surface* surface() const { return surface_.get(); }

    // Called once by the Program when every module exists.
    void start();
    // Runs due start-up lines, counts the frame, reads the console's keys
    // and typing, and moves `output` into line views, echoing each line to
    // standard output while "stdout" is non-zero; then draws.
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
    std::unique_ptr<Surface> surface_;

    void classify(const std::string& line);
    void drainStartup();
    // Offers the command to the modules and the console's own commands.
    void route(Command& command);
    void report(const Command& command);
    void cutOutput(const std::string& text, uint32_t columns);
    void type();
    void draw(const Layout& measures, const Screen& screen);
    void drawMonitor(const Screen& screen);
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
