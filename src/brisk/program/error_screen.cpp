/*
 * Shows a fatal error on screen. When allowed to wait, it pumps the player every tenth of a second
 * and polls keys and clicks until they choose between exiting and crashing.
 */
#include "brisk/program/error_screen.h"

#include "brisk/clock/clock.h"
#include "brisk/core/errors.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/graphics.h"
#include "brisk/player/controls.h"
#include "brisk/player/player.h"

namespace brisk {

bool errorScreen(const ModuleSet& modules, const std::string& text, bool wait) {
    if (modules.graphics) {
        modules.graphics->display("\a\n\n\n", Color(0.7f, 0.2f, 0.2f, 1.0f), 0.1f);
        modules.graphics->display(text, Color(0.7f, 0.2f, 0.2f, 0.4f), 0.016f);
    }
    errorScreenShown();
    if (modules.clock)
        modules.clock->clearBench();
    // Waiting needs every module the loop touches. If any is missing, the function answers false
    // (exit) at once.
    if (!wait || !modules.player || !modules.clock || !modules.keyboard || !modules.mouse)
        return false;

    int clicks = 0;
    for (;;) {
        // Controls only change when the player updates, and this loop blocks, so it pumps the
        // player itself; without this no press would ever register.
        modules.player->update();
        modules.clock->sleep(0.1f);
        const Keyboard& keys = *modules.keyboard;
        if (modules.mouse->left.get_pressed())
            ++clicks;
        if (keys.e.get_pressed() || keys.q.get_pressed() || keys.escape.get_pressed())
            return false;
        // clicks persists across iterations, so the fourth left press returns true.
        if (keys.s.get_pressed() || clicks > 3)
            return true;
    }
}

void errorNotice(const ModuleSet& modules) {
    if (modules.graphics)
        modules.graphics->display("Error handler reports an error!\nSee console...", RED, 0.03f);
}

} // namespace brisk
