/*
 * Implements the console's Surface on the modules built after it, forwarding each call to the
 * graphics, text, storage, clock or keyboard module held in a copied ModuleSet. moduleSurface is
 * the only way out of this file and hands back the implementation behind the abstract interface.
 * Calls that use storage, clock or keyboard first check that the module is present, and fall back
 * to a font without data, false, or an idle button.
 */
#include "brisk/console/surface.h"

#include "brisk/clock/clock.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"
#include "brisk/player/controls.h"
#include "brisk/reflect/serialization.h"
#include "brisk/storage/storage.h"

namespace brisk {

namespace {

class ModuleSurface : public Console::Surface {
public:
    explicit ModuleSurface(const ModuleSet& modules) : modules_(modules) {}

    View layer(float depth) override { return modules_.graphics->view(depth); }

    Font loadFont(const std::string& path) override { return modules_.graphics->text()->loadFont(path); }

    Font loadFigureFont(const std::string& path) override {
        // Without storage, or when the file cannot be opened, the caller gets a font without data
        // instead of a figure font.
        if (!modules_.storage)
            return Font(nullptr);
        Deserializer in = modules_.storage->file(path).openRead();
        if (!in.good())
            return Font(nullptr);
        Figure figure;
        in >> figure;
        return Text::fontFromFigure(figure, GlyphStyle{false, BLACK, false, WHITE});
    }

    const Font& textFont() override { return modules_.graphics->text()->font(); }

    // With no clock this is always false, so anything that blinks on it stays in its off phase.
    bool interval(float period) override { return modules_.clock && modules_.clock->interval(period); }

    bool pressed(Key key) override { return button(key).get_pressed(); }
    bool held(Key key) override { return button(key).get_held(); }
    bool editLine(std::string& line) override { return modules_.keyboard && modules_.keyboard->editLine(line); }

private:
    const ProxyButton& button(Key key) const {
        // Returned by reference when there is no keyboard or the key falls outside the switch, so
        // pressed and held always have a button to ask.
        static const ProxyButton none;
        if (!modules_.keyboard)
            return none;
        switch (key) {
        case F9:
            return modules_.keyboard->f9;
        case Tilde:
            return modules_.keyboard->tilde;
        case Shift:
            return modules_.keyboard->shift;
        }
        return none;
    }

    ModuleSet modules_;
};

} // namespace

std::unique_ptr<Console::Surface> moduleSurface(const ModuleSet& modules) {
    return std::make_unique<ModuleSurface>(modules);
}

} // namespace brisk
