// Built into the testing variant of the game only: a board of widgets run
// as the task "testing.widgets" (a button, a select box, a text field and a
// slider on a dark blue background), which prints on standard output, and
// so in the game's log, whatever happens to them: presses and clicks, the
// chosen option, edits, the slider's value, which widget holds the focus
// and the GUI's input level. Beside it, "testing.keys" reads the Down key
// as every task does, at input level 1, and prints each press it sees.

#include "gui/widget_board.h"

#include "brisk/gui/gui.h"
#include "brisk/gui/kit/button.h"
#include "brisk/gui/kit/field.h"
#include "brisk/gui/kit/select_box.h"
#include "brisk/gui/kit/slider.h"
#include "brisk/gui/runner.h"
#include "brisk/player/controls.h"
#include "brisk/program/program.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace {

using brisk::Point;
using brisk::Rectangle;
using brisk::Universe;

void say(const std::string& what) {
    std::cout << "widgets: " << what << std::endl;
}

std::string twoPlaces(float value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    return text;
}

Rectangle rectangle(const widget_board::Box& box) {
    return Rectangle(Point(box.left, box.bottom), Point(box.right, box.top));
}

class Button : public brisk::GUIButton {
public:
    using GUIButton::GUIButton;
    void onPress() override { say("button pressed"); }
    void onClick() override { say("button clicked"); }
};

class Field : public brisk::GUIField {
public:
    explicit Field(Universe::Entity* owner)
        : GUIField(owner, "", false, brisk::Font(nullptr), widget_board::textSize, 1, 0) {
        hint = "type here";
    }
    void onEdit() override { say("field reads \"" + text() + "\""); }
    void onEnter() override { say("field entered \"" + text() + "\""); }
    void onUnfocus() override { say("field let go"); }
};

class Slider : public brisk::GUISlider {
public:
    using GUISlider::GUISlider;
    void onSlide(float value) override {
        const std::string shown = twoPlaces(value);
        if (shown != lastShown_)
            say("slider slides to " + shown);
        lastShown_ = shown;
    }
    void onSet(float value) override { say("slider set to " + twoPlaces(value)); }

private:
    std::string lastShown_;
};

class Board : public brisk::GUILayout {
public:
    explicit Board(Universe::Entity* owner) : GUILayout(owner) {
        Universe* universe = owner->universe;
        button_ = new Button(universe->createAnonymousEntity());
        select_ = new brisk::GUISelectBox(universe->createAnonymousEntity(), "pick a colour", brisk::Font(nullptr),
                                          widget_board::textSize, brisk::ShapeSet(nullptr));
        for (const char* option : {"red", "green", "blue"})
            select_->addOption(option);
        field_ = new Field(universe->createAnonymousEntity());
        slider_ = new Slider(universe->createAnonymousEntity(), widget_board::sliderStart);
        add(button_, rectangle(widget_board::button), brisk::View(nullptr), 0);
        add(select_, rectangle(widget_board::selectBox), brisk::View(nullptr), 0);
        add(field_, rectangle(widget_board::field), brisk::View(nullptr), 0);
        add(slider_, rectangle(widget_board::slider), brisk::View(nullptr), 0);

        brisk::Shape back{brisk::Material(
            brisk::Color(widget_board::background[0], widget_board::background[1], widget_board::background[2], 1))};
        back.buildRectangle(-1, -1, 1, 1);
        background_ = back;
    }

    // The element's own view is emptied after every frame, so the background
    // goes in again each time.
    void update() override {
        view.add(background_, brisk::Transform());

        const brisk::GUI* modules = gui();
        if (modules->level != level_) {
            level_ = modules->level;
            say("input level " + std::to_string(level_));
        }
        if (modules->focused != focused_) {
            focused_ = modules->focused;
            say("focus on " + nameOf(focused_));
        }
        const std::string chosen = select_->selected();
        if (chosen != chosen_) {
            chosen_ = chosen;
            say("select box shows " + chosen);
        }
    }

private:
    std::string nameOf(const brisk::GUIElement* element) const {
        if (element == button_)
            return "button";
        if (element == select_)
            return "select box";
        if (element == field_)
            return "field";
        if (element == slider_)
            return "slider";
        return element ? "something else" : "nothing";
    }

    Button* button_;
    brisk::GUISelectBox* select_;
    Field* field_;
    Slider* slider_;
    brisk::Shape background_;
    int32_t level_ = 0;
    const brisk::GUIElement* focused_ = nullptr;
    std::string chosen_;
};

brisk::RegisteredUI<Board> widgets("testing.widgets", "A board of widgets that says what happens to them.");

class KeyWatch : public brisk::Module {
public:
    using Module::Module;
    void update() override {
        if (keyboard->down.get_pressed())
            std::cout << "testing.keys: down pressed" << std::endl;
    }
};

// Beside the running tasks, so the board stays.
class KeyWatchEntry : public brisk::TaskRegistry {
public:
    brisk::Module* create(const brisk::ModuleSet& modules) override {
        modules.program->addTask(new KeyWatch(modules));
        return nullptr;
    }
    std::string name() const override { return "testing.keys"; }
    std::string description() const override { return "Prints each press of Down that a task sees."; }
};

KeyWatchEntry keys;

} // namespace
