// The frame loop, the hot keys and the program's console commands.

#include "brisk/program/program.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/core/errors.h"
#include "brisk/core/profiler.h"
#include "brisk/graphics/graphics.h"
#include "brisk/gui/gui.h"
#include "brisk/net/network.h"
#include "brisk/player/player.h"
#include "brisk/random/random.h"
#include "brisk/script/scripts.h"
#include "brisk/storage/storage.h"
#include "brisk/universe/universe.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <iostream>

namespace brisk {

namespace {

// One profiler zone for each phase of the frame in run, declared in the order the phases run.
Profiler::Zone zoneRandom("random");
Profiler::Zone zoneTasks("tasks");
Profiler::Zone zoneUniverse("universe");
Profiler::Zone zoneAudio("audio");
Profiler::Zone zoneNetworkOut("network-out");
Profiler::Zone zoneConsole("console");
Profiler::Zone zoneGui("gui");
Profiler::Zone zoneGraphics("graphics");
Profiler::Zone zoneProgram("program");
Profiler::Zone zoneNetworkIn("network-in");
Profiler::Zone zonePlayer("player");

// The task phase's share of the default frame period, whatever the clock's rate.
constexpr float kTaskBudget = 0.025f;

// The same whole text is printed for every help topic that handle matches.
const char* const kHelp =
    "\n    Briskengine :: Program module\n\nResponsible for running everything else in the system.\n\n"
    "Commands:\ntasks       ...  shows a list of active and inactive tasks.\n"
    "run <task>  ...  runs a task, stopping the old one.\n                   (short form: just <task>)\n"
    "quit        ...  quits the program as if closed normally.\nforcequit   ...  abruptly terminates the program.\n"
    "crash       ...  causes the program to segfault.\nerror [msg] ...  causes a 'redscreen' error message.\n\n";

// The sizes must match first. Each char goes through unsigned char, because passing a negative
// char to toupper is undefined. For example, "Run" equals "RUN".
bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

int Program::run() {
    gui->setInputLevel(3);
    while (running) {
        {
            Profiler::Scope scope(zoneRandom);
            randomizer->update();
        }
        // F8 drops every current task. It is checked every frame, paused or not.
        if (keyboard->f8.get_pressed()) {
            for (Module* task : tasks)
                dropTask(task);
        }

        // The input level drops to 1 only for the task phase and is back at 3 before any other
        // module updates.
        gui->setInputLevel(1);
        // While paused, tasks run only on a frame that F11 asked for, and step is cleared after
        // that one pass.
        if (!paused || step) {
            Profiler::Scope scope(zoneTasks);
            clock->benchStart();
            for (Module* task : tasks)
                task->update();
            const float seconds = clock->benchStop();
            // Task time as a share of kTaskBudget, rounded up. For example, 0.01 s of task updates
            // is 0.01 * 100 / 0.025, which shows as about 40%.
            console->monitorText << "Tasks: " << std::ceil(seconds * 100.0f / kTaskBudget) << "%\n";
            step = false;
        }
        // Queued task changes are applied every frame, even when the task updates above were
        // skipped for a pause.
        applyTaskQueues();
        gui->setInputLevel(3);

        {
            Profiler::Scope scope(zoneUniverse);
            universe->update();
        }
        {
            Profiler::Scope scope(zoneAudio);
            pressHotKeys(*keyboard, audio);
            audio->update();
        }
        {
            Profiler::Scope scope(zoneNetworkOut);
            network->send();
        }
        if (paused)
            console->monitorText << (clock->interval(0.9f, 0.1f) ? "[PAUSED]\n" : "\n");
        // When there are no tasks and the console is hidden, the console is told to prompt.
        if (tasks.empty() && !console->shown)
            console->prompt();
        {
            Profiler::Scope scope(zoneConsole);
            console->update();
        }
        {
            Profiler::Scope scope(zoneGui);
            gui->update();
        }
        {
            Profiler::Scope scope(zoneGraphics);
            pressHotKeys(*keyboard, graphics);
            graphics->update();
        }
        {
            Profiler::Scope scope(zoneProgram);
            update();
        }
        clock->update();
        {
            Profiler::Scope scope(zoneNetworkIn);
            network->receive();
        }
        {
            Profiler::Scope scope(zonePlayer);
            player->update();
        }
    }
    // Returns only once running is cleared, which the quit command does.
    return 0;
}

void Program::update() {
    // F10 toggles the pause and cancels a pending single step. F11 pauses and asks for exactly one
    // frame of task updates.
    if (keyboard->f10.get_pressed()) {
        step = false;
        paused = !paused;
    }
    if (keyboard->f11.get_pressed()) {
        paused = true;
        step = true;
    }
    // F12 returns at once, so that frame's interrupt and termination checks wait until the next
    // frame.
    if (keyboard->f12.get_pressed()) {
        terminate();
        return;
    }
    if (keyboard->alt.get_held() && keyboard->f4.get_pressed())
        terminate();
    takeInterrupt();
    if (takeTermination())
        terminate();
}

// Quitting goes through the console command instead of clearing running directly. Keys, scripts
// and typed commands therefore take one path, and a task that handles "quit" itself sees it first.
void Program::terminate() {
    console->execute("program quit");
}

void Program::handle(Command& command) {
    // The name and the zone are built once. The zone is made from the string's buffer, and because
    // the string is static, that buffer lives as long as the zone.
    static const std::string zoneName = "=" + std::string(__PRETTY_FUNCTION__);
    static Profiler::Zone zone(zoneName.c_str());
    Profiler::Scope scope(zone);

    // Help requests are answered only from this module's topics and never reach the tasks.
    if (command.help) {
        const std::string word = command.name();
        for (const char* topic : {"", "quit", "forcequit", "error", "crash", "tasks", "run"}) {
            if (equalsIgnoringCase(word, topic)) {
                command.setHandled();
                console->output << kHelp;
                break;
            }
        }
        return;
    }

    // Tasks waiting to be added get the command first, then running tasks. The program's own
    // commands run only if no task handled it, so a task can take over any of the names below.
    for (Module* task : toAdd) {
        task->handle(command);
        if (command.handled)
            return;
    }
    for (Module* task : tasks) {
        task->handle(command);
        if (command.handled)
            return;
    }

    if (command.is("tasks")) {
        command.setHandled();
        console->output << "\nRunnable tasks:  (switch with RUN <task>)\n\n";
        for (TaskRegistry* entry : TaskRegistry::registry())
            console->output << " -" << entry->name() << ": " << entry->description() << "\n";
        console->output << "\n";
        return;
    }
    if (command.is("quit")) {
        command.reply("Shutting down...");
        running = false;
        return;
    }
    // _Exit skips destructors and atexit handlers and need not flush streams, so cout is flushed
    // by hand first.
    if (command.is("forcequit")) {
        command.reply("Goodbye!");
        std::cout.flush();
        std::_Exit(0);
    }
    if (command.is("crash")) {
        command.reply("AUGH WHY WOULD YOU DO THAT");
        std::raise(SIGSEGV);
        return;
    }
    if (command.is("error")) {
        static Profiler::Zone errorZone("Console command: 'error'");
        Profiler::Scope errorScope(errorZone);
        command.reply("Oh, crap.");
        // fatalError gets this file and line, plus the first word after "error" when there is one.
        fatalError(command.count() > 1 ? command.arg(1) : "Console received error command...", __FILE__, __LINE__);
    }

    // r is 1 for "run <task>" and 0 for the short form, where the command's own name is the task.
    // "run foo" and "foo" both look up foo, and each must have exactly r + 1 words.
    const uint32_t r = command.is("run") ? 1 : 0;
    // A short form with extra words is left unhandled without a reply, so another module can still
    // take it.
    if (command.count() != r + 1) {
        if (r == 1)
            command.reply("Proper format is RUN <task> or RUN <script>.as");
        return;
    }
    const std::string name = command.arg(r);
    for (TaskRegistry* entry : TaskRegistry::registry()) {
        if (!equalsIgnoringCase(entry->name(), name))
            continue;
        // A registry entry that creates nothing ends the search. The run form still goes on to the
        // script check below.
        Module* task = entry->create(modules());
        if (!task)
            break;
        console->execute("hide");
        console->output << "\nRunning task `" << name << "'...\n\n";
        command.setHandled();
        replaceTasks(task);
        return;
    }
    // The short form never falls back to scripts, so an unknown word stays unhandled.
    if (r == 0)
        return;

    // Only run reaches this point. A name whose extension is "as", in any case, runs as a test
    // script; anything else gets the not-found reply.
    const File file = storage->file(name);
    if (equalsIgnoringCase(file.extension(), "as")) {
        command.setHandled();
        scripts->runTestScript(file);
        return;
    }
    command.reply("Couldn't find task `" + name + "'; enter TASKS for a list...");
}

} // namespace brisk
