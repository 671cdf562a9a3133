// Console lines as start-up lines, from the command line and from "bw.ini",
// then again once the console has started, routed to the program and the
// modules by prefix and in turn. Lines that would run `sys` are left out: it
// runs a shell by design.
//
// An input is a byte choosing where the start-up lines come from, then the
// lines, one per line feed.

#include "support/fuzz_support.h"

#include "brisk/console/console.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <vector>

using brisk::Command;
using brisk::Console;
using brisk::Module;
using brisk::ModuleSet;

namespace {

// Answers the words it knows, as the program and the modules do.
class Answering : public Module {
public:
    Answering(std::vector<std::string> words) : Module(ModuleSet{}), words_(std::move(words)) {}
    void handle(Command& command) override {
        if (command.help && command.is(""))
            return;
        for (const std::string& word : words_) {
            if (command.is(word)) {
                command.reply(word + " " + command.arg(1));
                return;
            }
        }
    }

private:
    std::vector<std::string> words_;
};

bool runsShell(std::string line) {
    if (!line.empty() && line[0] == '#')
        line.erase(0, 1);
    const Command command(line);
    for (uint32_t i = 0; i < command.count(); ++i) {
        if (command.wordIs(i, "sys"))
            return true;
    }
    return false;
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!runsShell(line))
            lines.push_back(line);
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzzing::prepare();
    const std::string seeds = fuzzing::seedDirectory();
    if (!seeds.empty()) {
        // As deep as the start-up line that overflowed the stack.
        std::string nest;
        for (int i = 0; i < 16000; ++i)
            nest += "if platform linux ";
        fuzzing::writeSeed(seeds, "startup",
                           std::string(1, 0) + "#set audio.dummy 1\nset x 5\nget x\necho $x \"a b\" $$y\n"
                                               "help\nhelp modules\n? commands\nconsole clear\nprogram tasks\n"
                                               "graphics resize 800 600\naudio hush\nvolume 3\nmonitor off\n"
                                               "terminal on\nfont a.ttf 12 1\nhide\nshow\nquiet\n");
        fuzzing::writeSeed(seeds, "bw-ini",
                           std::string(1, 1) + "#set stdout 0\r\nif not-platform windows echo hi\r\n\r\n"
                                               "echo \"bad \\q escape\"\r\necho \"open\r\n");
        fuzzing::writeSeed(seeds, "repro-deep-if", std::string(1, 1) + nest + "echo deep\n" + "#" + nest + "get x\n");
        std::exit(0);
    }

    // "bw.ini" is read from the working directory: one of our own, removed
    // when the process ends.
    struct Directory {
        std::string path = (std::filesystem::temp_directory_path() / "brisk-fuzz-console-XXXXXX").string();
        ~Directory() { std::filesystem::remove_all(path); }
    };
    static Directory directory;
    if (!mkdtemp(directory.path.data()) || chdir(directory.path.c_str()) != 0)
        std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::Input input(data, size);
    const bool fromFile = input.byte() & 1;
    const std::vector<std::string> lines = linesOf(input.rest());

    std::vector<std::string> arguments{"veloria"};
    if (fromFile) {
        std::ofstream file("bw.ini", std::ios::binary | std::ios::trunc);
        for (const std::string& line : lines)
            file << line << '\n';
    } else {
        std::filesystem::remove("bw.ini");
        arguments.insert(arguments.end(), lines.begin(), lines.end());
    }
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());

    Answering program({"quit", "tasks", "run", "error", "crash"});
    Answering graphics({"resize", "fullscreen"});
    Answering audio({"hush", "volume"});
    Answering player({"keys"});
    try {
        Console console(ModuleSet{}, static_cast<int>(argv.size()), argv.data());
        console.setRoutes(&program, {{"graphics", &graphics}, {"audio", &audio}, {"player", &player}});
        console.start();
        for (int frame = 0; frame < 3; ++frame)
            console.update();
        for (const std::string& line : lines)
            console.execute(line);
        console.update();
    } catch (const fuzzing::FatalInput&) {
        // A documented fatal error ends the input.
    }
    return 0;
}
