#include "vapor/fennel_editor.h"

#include "brisk/audio/audio.h"
#include "brisk/clock/clock.h"
#include "brisk/console/console.h"
#include "brisk/core/command.h"
#include "brisk/core/errors.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/text.h"
#include "brisk/gui/gui.h"
#include "brisk/gui/runner.h"
#include "brisk/player/controls.h"
#include "brisk/player/midi.h"
#include "brisk/player/player.h"
#include "brisk/program/program.h"
#include "brisk/storage/storage.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <numbers>
#include <typeinfo>

namespace vapor {

namespace {

const brisk::RegisteredUI<Fennel> registration("vapor.fennel", "An interactive FM synth.");

constexpr float kPi = std::numbers::pi_v<float>;
// The steepest envelope angle: its slope is about 318.31.
constexpr float kSteepest = 0.499f * kPi;

// Position to a value from 0 to 2; returns the position of that value.
float linear(float position, float& value) {
    const float b = std::clamp(1.5f * position, -1.0f, 1.0f);
    value = b + 1;
    return b / 1.5f;
}

float linearPosition(float value) {
    return (value - 1) / 1.5f;
}

// Angles from the flattest (position 0.5) to the steepest (1 or more).
float rising(float position, float& slope) {
    const float theta = std::clamp((position - 0.5f) * kPi, 0.0f, kSteepest);
    slope = std::tan(theta);
    return theta / kPi + 0.5f;
}

float risingPosition(float slope) {
    return std::atan(slope) / kPi + 0.5f;
}

brisk::Rectangle box(float x0, float y0, float x1, float y1) {
    return brisk::Rectangle(brisk::Point(x0, y0), brisk::Point(x1, y1));
}

brisk::View labelFor(const Fennel* editor, const std::string& label) {
    brisk::View view = editor->modules().graphics->text()->draw(label, 0, 1);
    view.persistent(true);
    return view;
}

// Beside the element rather than over it, in the editor's own view so that
// no module drawn later hides it; left of the element in the right half.
void drawLabel(Fennel* editor, const brisk::GUIElement& element, const std::string& label, float hoverTime) {
    if (hoverTime <= 0.5f)
        return;
    const float a = element.aspect;
    const brisk::Transform toEditor = editor->transform();
    const brisk::Point right = toEditor.pointIn(element.transform().pointOut(brisk::Point(1, a)));
    const brisk::Point left = toEditor.pointIn(element.transform().pointOut(brisk::Point(-1, a)));
    const float unit = 9 * editor->pixelSize();
    const brisk::Point size = editing::measure(editor->modules().graphics->text()->font(), label) + brisk::Point(1, 1);
    const brisk::Point topLeft =
        right.x < 0.5f ? right + brisk::Point(2 * unit, 0) : left - brisk::Point((size.x + 2) * unit, 0);
    editor->drawText(label, topLeft, -1500);
}

void removeShape(brisk::ShapeSet& set, const brisk::Shape& shape) {
    for (uint32_t i = 0; i < set.size(); ++i) {
        if (set[i].data == shape.data) {
            set.drop(i);
            return;
        }
    }
}

void place(brisk::GUILayout& layout, brisk::GUIElement* element, const brisk::Rectangle& r) {
    layout.add(element, r, brisk::View(nullptr), 0);
}

} // namespace

// ---------------------------------------------------------------- board

Fennel::Board::Board(Fennel* editor, int32_t width, int32_t height, bool palette, const brisk::ShapeSet& cellFigure,
                     const brisk::ShapeSet& lastRowFigure)
    : GUILayout(editor->entity->universe->createAnonymousEntity()), editor(editor), width(width), height(height),
      cells(static_cast<size_t>(width) * height, nullptr), palette(palette) {
    const brisk::ShapeSet& lastRow = lastRowFigure.data ? lastRowFigure : cellFigure;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            brisk::Figure part;
            part.data->defaults = y == height - 1 ? lastRow : cellFigure;
            const brisk::Figure::Bone bone(
                "square", part,
                brisk::Transform(brisk::Point(x + 0.5f, -y - 0.5f), brisk::Angle(), brisk::Scale(0.5f)));
            bone.setParent(gridFigure.root(), 0);
        }
    }
    brisk::Color colour(1, 0, 1, 1);
    if (cellFigure.data && cellFigure.size() >= 2)
        colour = cellFigure[1].get_color();
    else if (cellFigure.data && cellFigure.size() == 1)
        colour = cellFigure[0].get_color();
    background = brisk::Shape(brisk::Material(colour));
    gridView = view.child(-1);
}

Fennel::Board::~Board() {
    for (Mod*& cell : cells) {
        if (!cell)
            continue;
        Mod* module = cell;
        cell = nullptr;
        module->discarded = true;
        remove(module);
        module->board = nullptr;
        entity->universe->destroyEntity(module->entity);
    }
}

void Fennel::Board::resized() {
    const float a = aspect;
    while (background.size() > 0)
        background.dropLast();
    background.buildRectangle(-1, -a, 1, a);
    // The palette's cells shrink until all its modules fit its height, so
    // every kind is in sight at once.
    const float c = palette ? std::min(pixelSize() * 128, 2 * a / static_cast<float>(height)) : pixelSize() * 128;
    cellSize = c;
    scrollMinimum = brisk::Point(1, a - height * c);
    scrollMaximum = brisk::Point(width * c - 1, -a);
    if (width * c - 1 < 1)
        scrollMinimum.x = scrollMaximum.x = width * c / 2;
    if (-a < a - height * c)
        scrollMinimum.y = scrollMaximum.y = -height * c / 2;
    scroll = palette ? brisk::Point(scrollMinimum.x, scrollMaximum.y) : scrollMinimum;
    gridView.set_position(brisk::Transform(brisk::Point(-scroll.x, -scroll.y), brisk::Angle(), brisk::Scale(c)));
}

brisk::Transform Fennel::Board::childPlacement() const {
    return gridView.get_position();
}

void Fennel::Board::update() {
    view.add(background, brisk::Transform());
    view.child(cables, gridView.get_position(), -2, 0);
    gridView.drawFigure(gridFigure, brisk::Transform(), 1, 0);
}

void Fennel::Board::hold(brisk::GUICursor& cursor) {
    scroll = scroll - cursor.delta();
    scroll.x = std::min(std::max(scroll.x, scrollMinimum.x), scrollMaximum.x);
    scroll.y = std::min(std::max(scroll.y, scrollMinimum.y), scrollMaximum.y);
    gridView.get_position().t = brisk::Point(-scroll.x, -scroll.y);
}

Fennel::Mod** Fennel::Board::cellAt(const brisk::Point& p, int32_t* column, int32_t* row) {
    const float gx = (p.x + scroll.x) / cellSize;
    const float gy = -((p.y + scroll.y) / cellSize);
    int32_t cx = -1, cy = -1;
    Mod** cell = nullptr;
    if (gx >= 0 && gy >= 0 && gx < width && gy < height) {
        cx = static_cast<int32_t>(gx);
        cy = static_cast<int32_t>(gy);
        cell = &cells[static_cast<size_t>(cx) + static_cast<size_t>(cy) * width];
    }
    if (column)
        *column = cx;
    if (row)
        *row = cy;
    return cell;
}

bool Fennel::Board::dragOver(brisk::GUICursor& cursor, brisk::GUIElement* dragged) {
    Mod* module = palette ? nullptr : dynamic_cast<Mod*>(dragged);
    if (!module)
        return false;
    Mod** cell = cellAt(cursor.position());
    return cell && (!*cell || *cell == module);
}

bool Fennel::Board::drop(brisk::GUICursor& cursor, brisk::GUIElement* dragged) {
    Mod* module = palette ? nullptr : dynamic_cast<Mod*>(dragged);
    if (!module)
        return false;
    int32_t column = -1, row = -1;
    cellAt(cursor.position(), &column, &row);
    return drop(column, row, module, false);
}

brisk::GUIElement* Fennel::Board::pick(brisk::GUICursor& cursor) {
    if (!contains(cursor.position()))
        return nullptr;
    cursor.push(gridView.get_position());
    brisk::GUIElement* picked = nullptr;
    for (auto child = children.rbegin(); child != children.rend() && !picked; ++child) {
        cursor.push((*child)->view.get_position());
        picked = (*child)->pick(cursor);
        cursor.pop();
    }
    cursor.pop();
    return picked ? picked : this;
}

bool Fennel::Board::drop(int32_t x, int32_t y, Mod* module, bool replace) {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    Mod*& cell = cells[static_cast<size_t>(x) + static_cast<size_t>(y) * width];
    if (cell == module)
        return true;
    if (cell) {
        if (!replace)
            return false;
        Mod* old = cell;
        old->clear();
        cell = nullptr;
        entity->universe->destroyEntity(old->entity);
    }
    if (!module)
        return true;
    if (module->board) {
        if (module->board->palette) {
            module = module->clone(editor);
        } else {
            Board* from = module->board;
            if (from->at(module->x, module->y) != module)
                BRISK_FATAL("Invalid mod state in Board::drop");
            module->clear();
            from->cells[static_cast<size_t>(module->x) + static_cast<size_t>(module->y) * from->width] = nullptr;
        }
    }
    cell = module;
    module->board = this;
    module->x = static_cast<uint8_t>(x);
    module->y = static_cast<uint8_t>(y);
    add(module,
        box(static_cast<float>(x), static_cast<float>(-y - 1), static_cast<float>(x + 1), static_cast<float>(-y)),
        gridView, 0);
    if (palette)
        return true;
    module->setPosition(static_cast<uint8_t>(x), static_cast<uint8_t>(y));
    return true;
}

Fennel::Mod* Fennel::Board::at(int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return nullptr;
    return cells[static_cast<size_t>(x) + static_cast<size_t>(y) * width];
}

void Fennel::Board::clear() {
    for (Mod*& cell : cells) {
        if (!cell)
            continue;
        Mod* module = cell;
        cell = nullptr;
        module->discarded = true;
        entity->universe->destroyEntity(module->entity);
    }
}

// ---------------------------------------------------------------- modules

Fennel::Mod::Mod(Fennel* editor) : GUILayout(editor->entity->universe->createAnonymousEntity()), editor(editor) {}

Fennel::Mod::~Mod() {
    if (board && !discarded && board->at(x, y) == this) {
        clear();
        board->cells[static_cast<size_t>(x) + static_cast<size_t>(y) * board->width] = nullptr;
    }
}

void Fennel::Mod::destroyParts(const std::vector<Wheel*>& dials, const std::vector<Contact*>& jacks) {
    brisk::Universe* universe = entity->universe;
    for (Wheel* dial : dials) {
        if (dial->parent)
            dial->parent->remove(dial);
        universe->destroyEntity(dial->entity);
    }
    for (Contact* jack : jacks)
        jack->detachAll();
    for (Contact* jack : jacks) {
        if (jack->parent)
            jack->parent->remove(jack);
        universe->destroyEntity(jack->entity);
    }
}

void Fennel::Mod::press(brisk::GUICursor&) {
    if (editor->modules().mouse->right.get_held())
        entity->universe->destroyEntity(entity);
}

brisk::GUIElement* Fennel::Mod::pick(brisk::GUICursor& cursor) {
    if (brisk::GUIElement* picked = GUILayout::pick(cursor))
        return picked;
    const brisk::ShapeSet& figure = body();
    if (figure.data && figure.size() > 0 && figure[0].contains(cursor.position()))
        return this;
    return nullptr;
}

Synth::UnitState* Fennel::Mod::unit() {
    if (!board || board->palette || discarded)
        return nullptr;
    return &editor->synth->unit(x, y).game;
}

Synth::UnitState Fennel::Mod::clear() {
    Synth::UnitState* state = unit();
    if (!state)
        return Synth::emptyUnit;
    *state = Synth::emptyUnit;
    state->changed = 1;
    return *state;
}

void Fennel::Mod::setPosition(uint8_t column, uint8_t row) {
    x = column;
    y = row;
    commit();
    refreshCables();
}

Fennel::Board* Fennel::Mod::position(int32_t* column, int32_t* row) const {
    if (column)
        *column = x;
    if (row)
        *row = y;
    return board;
}

// ---------------------------------------------------------------- dials

Fennel::Wheel::Wheel(Fennel* editor, Mod* owner, int32_t index, std::string label, float initial)
    : GUIElement(editor->entity->universe->createAnonymousEntity()), owner(owner), index(index), position(initial),
      figure(editor->wheel), label(std::move(label)) {
    position = owner->setDial(index, initial);
    std::cout << typeid(Mod*).name() << " #" << index << ": " << initial << " => " << position << std::endl;
    labelView = labelFor(editor, this->label);
}

Fennel::Wheel::~Wheel() = default;

void Fennel::Wheel::resized() {
    labelScale = 0.0625f;
    figureScale = std::min(aspect, 1.0f);
    hoverTime = 0;
}

void Fennel::Wheel::hover(brisk::GUICursor&) {
    hoverTime += owner->editor->modules().clock->get_delta();
}

void Fennel::Wheel::press(brisk::GUICursor&) {
    hoverTime = 0;
    if (owner->editor->modules().mouse->right.get_held())
        position = owner->setDial(index, kOff);
    else if (isOff(position))
        position = owner->setDial(index, 0);
}

void Fennel::Wheel::hold(brisk::GUICursor& cursor) {
    if (isOff(position))
        return;
    const float dx = cursor.delta().x;
    const float s = dx * std::pow(std::fabs(dx), 0.25f);
    const brisk::Keyboard* keyboard = owner->editor->modules().keyboard;
    const float factor = keyboard->control.get_held() ? 0.1f : keyboard->shift.get_held() ? 5.0f : 1.0f;
    position = owner->setDial(index, position + 0.1f * s * factor);
}

void Fennel::Wheel::update() {
    if (!isOff(position) && figure.data)
        view.child(figure, brisk::Transform(brisk::Point(), brisk::Angle(-kPi * position), brisk::Scale(figureScale)),
                   0, 0);
    drawLabel(owner->editor, *this, label, hoverTime);
}

// ---------------------------------------------------------------- jacks

Fennel::Contact::Contact(Fennel* editor, Mod* owner, int32_t kind, std::string label)
    : GUIElement(editor->entity->universe->createAnonymousEntity()), owner(owner), kind(kind), figure(editor->contact),
      label(std::move(label)) {
    if (kind == 1 || kind == 2)
        owner->connect(kind, nullptr);
    labelView = labelFor(editor, this->label);
}

Fennel::Contact::~Contact() {
    if (target)
        std::erase(target->plugged, this);
}

void Fennel::Contact::resized() {
    labelScale = 0.0625f;
    figureScale = std::min(aspect, 1.0f);
    hoverTime = 0;
}

void Fennel::Contact::hover(brisk::GUICursor&) {
    if (owner)
        hoverTime += owner->editor->modules().clock->get_delta();
}

void Fennel::Contact::update() {
    if (figure.data)
        view.child(figure, brisk::Transform(brisk::Scale(figureScale)), 0, 0);
    if (owner)
        drawLabel(owner->editor, *this, label, hoverTime);
}

void Fennel::Contact::press(brisk::GUICursor&) {
    hoverTime = 0;
    if (isOutput())
        return;
    unplug(false);
    if (owner)
        owner->connect(kind, nullptr);
    refresh();
}

bool Fennel::Contact::dragStart(brisk::GUICursor&) {
    return isOutput() && owner && owner->board && !owner->board->palette;
}

bool Fennel::Contact::dragOver(brisk::GUICursor&, brisk::GUIElement* dragged) {
    const auto* from = dynamic_cast<Contact*>(dragged);
    return !isOutput() && from && from->isOutput();
}

bool Fennel::Contact::drop(brisk::GUICursor&, brisk::GUIElement* dragged) {
    auto* from = dynamic_cast<Contact*>(dragged);
    if (isOutput() || !from || !from->isOutput())
        return false;
    if (owner && owner->connect(kind, from->owner)) {
        plug(from, false);
        refresh();
    }
    return true;
}

bool Fennel::Contact::dragging(brisk::GUICursor& cursor, brisk::View drawTarget, brisk::GUIElement* accepting) {
    brisk::Color lineColour = colour();
    if (auto* other = dynamic_cast<Contact*>(accepting); other && other != this)
        lineColour = other->colour();
    brisk::Shape line{brisk::Material(lineColour)};
    brisk::Shape::Piece& piece = line.add(brisk::Shape::LINE);
    piece.add(cursor.pressPosition());
    piece.add(cursor.position());
    drawTarget.add(line, brisk::Transform());
    if (figure.data && owner) {
        const float scale = 64 * owner->editor->modules().graphics->get_pixel() * view.get_position().s.scale;
        drawTarget.child(figure, brisk::Transform(cursor.position(), brisk::Angle(), brisk::Scale(scale)), 0, 0);
    }
    return true;
}

void Fennel::Contact::plug(Contact* output, bool notify) {
    if (notify && owner && !owner->connect(kind, output ? output->owner : nullptr))
        return;
    if (target)
        std::erase(target->plugged, this);
    target = output;
    if (output)
        output->plugged.push_back(this);
}

void Fennel::Contact::unplug(bool notify) {
    if (target)
        std::erase(target->plugged, this);
    target = nullptr;
    if (notify && owner)
        owner->connect(kind, nullptr);
}

void Fennel::Contact::detachAll() {
    while (!plugged.empty()) {
        Contact* input = plugged.front();
        plugged.erase(plugged.begin());
        input->target = nullptr;
        if (input->owner)
            input->owner->connect(input->kind, nullptr);
        input->refresh();
    }
    unplug(false);
    refresh();
    owner = nullptr;
}

void Fennel::Contact::refresh() {
    if (!owner)
        return;
    if (isOutput()) {
        const std::vector<Contact*> inputs = plugged;
        for (Contact* input : inputs) {
            input->refresh();
            if (input->owner)
                input->owner->commit();
        }
        return;
    }
    Board* board = owner->board;
    if (!cable.data && target) {
        cable = brisk::Shape(brisk::Material(colour()));
        if (board)
            board->cables.add(cable);
    }
    if (target) {
        while (cable.size() > 0)
            cable.dropLast();
        brisk::Shape::Piece& piece = cable.add(brisk::Shape::LINE);
        piece.add(centre());
        piece.add(target->centre());
        cable.alter();
    } else if (cable.data) {
        if (board)
            removeShape(board->cables, cable);
        cable = brisk::Shape();
    }
}

brisk::Color Fennel::Contact::colour() const {
    switch (kind) {
    case 0:
        return brisk::Color(0.75f, 0.75f, 0.75f, 1);
    case 1:
        return brisk::Color(0.1f, 0.3f, 0.8f, 1);
    case 2:
        return brisk::Color(0.8f, 0.3f, 0.1f, 1);
    default:
        return brisk::Color(1, 0, 1, 1);
    }
}

brisk::Point Fennel::Contact::centre() const {
    const brisk::Transform own = view.get_position();
    const brisk::Transform module = owner ? owner->view.get_position() : brisk::Transform();
    return module[own].pointOut(brisk::Point());
}

// ---------------------------------------------------------------- oscillator

Fennel::Osc::Osc(Fennel* editor, uint16_t waveType) : Mod(editor), waveType(waveType) {
    build();
}

Fennel::Osc::Osc(Fennel* editor, const Synth::UnitState& unit)
    : Mod(editor), waveType(unit.type), amMode(unit.amMode), fmMode(unit.fmMode), amplitude(unit.dial1),
      frequency(unit.dial0), spare(unit.dial2), amPower(unit.amPower), fmPower(unit.fmPower) {
    build();
}

void Fennel::Osc::build() {
    bodyFigure = editor->osc;
    switch (waveType) {
    case Synth::Square:
        waveFigure = editor->waveSquare;
        break;
    case Synth::Triangle:
        waveFigure = editor->waveTriangle;
        break;
    case Synth::Sawtooth:
        waveFigure = editor->waveSawtooth;
        break;
    default:
        waveFigure = editor->waveSine;
        break;
    }
    dials.push_back(new Wheel(editor, this, 0, "Amplitude", linearPosition(amplitude)));
    dials.push_back(new Wheel(editor, this, 1, "Frequency", std::log2(frequency)));
    dials.push_back(new Wheel(editor, this, 2, "AM/RM Power", linearPosition(amPower)));
    dials.push_back(new Wheel(editor, this, 3, "FM/PM Power", linearPosition(fmPower)));
    amInput = new Contact(editor, this, 1, "AM/RM Input");
    fmInput = new Contact(editor, this, 2, "FM/PM Input");
    outputContact = new Contact(editor, this, 0, "Output");
}

Fennel::Osc::~Osc() {
    destroyParts(dials, {outputContact, amInput, fmInput});
}

void Fennel::Osc::resized() {
    place(*this, dials[0], box(-0.6875f, 0, -0.4375f, 0.25f));
    place(*this, dials[1], box(0.4375f, 0, 0.6875f, 0.25f));
    place(*this, dials[2], box(-0.625f, 0.5f, -0.375f, 0.75f));
    place(*this, dials[3], box(0.375f, 0.5f, 0.625f, 0.75f));
    place(*this, amInput, box(-0.5625f, 0.875f, -0.4375f, 1));
    place(*this, fmInput, box(0.4375f, 0.875f, 0.5625f, 1));
    place(*this, outputContact, box(-0.0625f, -1, 0.0625f, -0.875f));
}

void Fennel::Osc::update() {
    if (bodyFigure.data)
        view.child(bodyFigure, brisk::Transform(), 2, 0);
    if (waveFigure.data)
        view.child(waveFigure, brisk::Transform(), 1, 0);
}

Fennel::Mod* Fennel::Osc::clone(Fennel* to) {
    Synth::UnitState state;
    state.type = waveType;
    state.amMode = amMode;
    state.fmMode = fmMode;
    state.dial0 = frequency;
    state.dial1 = amplitude;
    state.dial2 = spare;
    state.amPower = amPower;
    state.fmPower = fmPower;
    return new Osc(to, state);
}

void Fennel::Osc::commit() {
    if (Synth::UnitState* u = unit()) {
        u->type = waveType;
        u->dial0 = frequency;
        u->dial1 = amplitude;
        u->dial2 = spare;
        u->amPower = amPower;
        u->fmPower = fmPower;
        u->amMode = amSource ? amMode : 0;
        u->fmMode = fmSource ? fmMode : 0;
        if (amSource) {
            u->amX = amSource->x;
            u->amY = amSource->y;
        }
        if (fmSource) {
            u->fmX = fmSource->x;
            u->fmY = fmSource->y;
        }
        u->changed = 1;
    }
}

float Fennel::Osc::setDial(int32_t index, float position) {
    float shown = position;
    switch (index) {
    case 0:
        shown = linear(position, amplitude);
        break;
    case 1:
        if (Wheel::isOff(position)) {
            frequency = 0;
        } else {
            shown = std::clamp(position, -10.0f, 10.0f);
            frequency = std::exp2(shown);
        }
        break;
    case 2:
        shown = linear(position, amPower);
        break;
    case 3:
        shown = linear(position, fmPower);
        break;
    default:
        break;
    }
    commit();
    return shown;
}

bool Fennel::Osc::connect(int32_t kind, Mod* source) {
    if (source && source->board != board)
        return false;
    if (kind == 1)
        amSource = source;
    else if (kind == 2)
        fmSource = source;
    else
        return false;
    commit();
    return true;
}

void Fennel::Osc::refreshCables() {
    outputContact->refresh();
    amInput->refresh();
    fmInput->refresh();
}

// ---------------------------------------------------------------- mixer

Fennel::Mix::Mix(Fennel* editor) : Mod(editor) {
    build();
}

Fennel::Mix::Mix(Fennel* editor, const Synth::UnitState& unit)
    : Mod(editor), master(unit.dial1), balance(unit.dial2), gainA(unit.amPower), gainB(unit.fmPower) {
    build();
}

void Fennel::Mix::build() {
    bodyFigure = editor->mix;
    dials.push_back(new Wheel(editor, this, 0, "Master Amp", linearPosition(master)));
    dials.push_back(new Wheel(editor, this, 1, "Mix Balance", balance / 2));
    dials.push_back(new Wheel(editor, this, 2, "AM/RM Power", linearPosition(gainA)));
    dials.push_back(new Wheel(editor, this, 3, "FM/PM Power", linearPosition(gainB)));
    inputA = new Contact(editor, this, 1, "Input A");
    inputB = new Contact(editor, this, 2, "Input B");
    outputContact = new Contact(editor, this, 0, "Output");
}

Fennel::Mix::~Mix() {
    destroyParts(dials, {outputContact, inputA, inputB});
}

void Fennel::Mix::resized() {
    place(*this, dials[0], box(-0.125f, -0.75f, 0.125f, -0.5f));
    place(*this, dials[1], box(-0.1875f, -0.0625f, 0.1875f, 0.3125f));
    place(*this, dials[2], box(-0.625f, 0.5f, -0.375f, 0.75f));
    place(*this, dials[3], box(0.375f, 0.5f, 0.625f, 0.75f));
    place(*this, inputA, box(-0.5625f, 0.875f, -0.4375f, 1));
    place(*this, inputB, box(0.4375f, 0.875f, 0.5625f, 1));
    place(*this, outputContact, box(-0.0625f, -1, 0.0625f, -0.875f));
}

void Fennel::Mix::update() {
    if (bodyFigure.data)
        view.child(bodyFigure, brisk::Transform(), 1, 0);
}

Fennel::Mod* Fennel::Mix::clone(Fennel* to) {
    Synth::UnitState state;
    state.dial1 = master;
    state.dial2 = balance;
    state.amPower = gainA;
    state.fmPower = gainB;
    return new Mix(to, state);
}

void Fennel::Mix::commit() {
    if (Synth::UnitState* u = unit()) {
        u->type = Synth::Mix;
        u->dial0 = 1.0f;
        u->dial1 = master;
        u->dial2 = balance;
        u->amPower = gainA;
        u->fmPower = gainB;
        u->amMode = sourceA ? 10 : 0;
        u->fmMode = sourceB ? 10 : 0;
        if (sourceA) {
            u->amX = sourceA->x;
            u->amY = sourceA->y;
        }
        if (sourceB) {
            u->fmX = sourceB->x;
            u->fmY = sourceB->y;
        }
        u->changed = 1;
    }
}

float Fennel::Mix::setDial(int32_t index, float position) {
    float shown = position;
    switch (index) {
    case 0:
        shown = linear(position, master);
        break;
    case 1:
        balance = std::clamp(2 * position, -1.0f, 1.0f);
        shown = balance / 2;
        break;
    case 2:
        shown = linear(position, gainA);
        break;
    case 3:
        shown = linear(position, gainB);
        break;
    default:
        break;
    }
    commit();
    return shown;
}

bool Fennel::Mix::connect(int32_t kind, Mod* source) {
    if (source && source->board != board)
        return false;
    if (kind == 1)
        sourceA = source;
    else if (kind == 2)
        sourceB = source;
    else
        return false;
    commit();
    return true;
}

void Fennel::Mix::refreshCables() {
    outputContact->refresh();
    inputA->refresh();
    inputB->refresh();
}

// ---------------------------------------------------------------- low-pass

Fennel::Low::Low(Fennel* editor) : Mod(editor) {
    build();
}

Fennel::Low::Low(Fennel* editor, const Synth::UnitState& unit)
    : Mod(editor), amplification(unit.dial1), cutoff(unit.dial0), crossfade(unit.dial2) {
    build();
}

void Fennel::Low::build() {
    bodyFigure = editor->low;
    dials.push_back(new Wheel(editor, this, 0, "Amplification", linearPosition(amplification)));
    dials.push_back(new Wheel(editor, this, 1, "Cutoff Frequency", std::log2(cutoff) / 2));
    dials.push_back(new Wheel(editor, this, 2, "Input Crossfade", crossfade / 2));
    input = new Contact(editor, this, 1, "Input");
    outputContact = new Contact(editor, this, 0, "Output");
}

Fennel::Low::~Low() {
    destroyParts(dials, {outputContact, input});
}

void Fennel::Low::resized() {
    place(*this, dials[0], box(-0.125f, -0.75f, 0.125f, -0.5f));
    place(*this, dials[2], box(-0.125f, -0.375f, 0.125f, -0.125f));
    place(*this, dials[1], box(-0.1875f, 0.0625f, 0.1875f, 0.4375f));
    place(*this, input, box(-0.0625f, 0.875f, 0.0625f, 1));
    place(*this, outputContact, box(-0.0625f, -1, 0.0625f, -0.875f));
}

void Fennel::Low::update() {
    if (bodyFigure.data)
        view.child(bodyFigure, brisk::Transform(), 1, 0);
}

Fennel::Mod* Fennel::Low::clone(Fennel* to) {
    Synth::UnitState state;
    state.dial0 = cutoff;
    state.dial1 = amplification;
    state.dial2 = crossfade;
    return new Low(to, state);
}

void Fennel::Low::commit() {
    if (Synth::UnitState* u = unit()) {
        u->type = Synth::Low;
        u->dial0 = cutoff;
        u->dial1 = amplification;
        u->dial2 = crossfade;
        u->amMode = source ? 10 : 0;
        if (source) {
            u->amX = source->x;
            u->amY = source->y;
        }
        u->changed = 1;
    }
}

float Fennel::Low::setDial(int32_t index, float position) {
    float shown = position;
    switch (index) {
    case 0:
        shown = linear(position, amplification);
        break;
    case 1:
        shown = std::clamp(position, -4.0f, 4.0f);
        cutoff = std::exp2(2 * shown);
        break;
    case 2:
        crossfade = std::clamp(2 * position, 0.0f, 1.0f);
        shown = crossfade / 2;
        break;
    default:
        break;
    }
    commit();
    return shown;
}

bool Fennel::Low::connect(int32_t kind, Mod* from) {
    if (from && from->board != board)
        return false;
    if (kind != 1)
        return false;
    source = from;
    commit();
    return true;
}

void Fennel::Low::refreshCables() {
    outputContact->refresh();
    input->refresh();
}

// ---------------------------------------------------------------- external input

Fennel::Ext::Ext(Fennel* editor) : Mod(editor) {
    build();
}

Fennel::Ext::Ext(Fennel* editor, const Synth::UnitState&) : Mod(editor) {
    build();
}

void Fennel::Ext::build() {
    bodyFigure = editor->ext;
    dials.push_back(new Wheel(editor, this, 0, "User Input", userInput / 1.5f));
    outputContact = new Contact(editor, this, 0, "Output");
}

Fennel::Ext::~Ext() {
    destroyParts(dials, {outputContact});
}

void Fennel::Ext::resized() {
    place(*this, dials[0], box(-0.375f, -0.125f, 0.375f, 0.625f));
    place(*this, outputContact, box(-0.0625f, -1, 0.0625f, -0.875f));
}

void Fennel::Ext::update() {
    if (bodyFigure.data)
        view.child(bodyFigure, brisk::Transform(), 1, 0);
}

Fennel::Mod* Fennel::Ext::clone(Fennel* to) {
    auto* copy = new Ext(to);
    copy->userInput = userInput;
    copy->dials[0]->position = copy->setDial(0, Wheel::isOff(userInput) ? userInput : userInput / 1.5f);
    return copy;
}

void Fennel::Ext::commit() {
    if (Synth::UnitState* u = unit()) {
        u->type = Synth::Ext;
        u->changed = 1;
    }
}

float Fennel::Ext::setDial(int32_t index, float position) {
    float shown = position;
    if (index == 0) {
        if (position <= -1e20f) {
            userInput = position;
        } else {
            userInput = std::clamp(1.5f * position, -1.0f, 1.0f);
            shown = userInput / 1.5f;
        }
    }
    commit();
    return shown;
}

void Fennel::Ext::refreshCables() {
    outputContact->refresh();
}

// ---------------------------------------------------------------- envelope

Fennel::Env::Env(Fennel* editor) : Mod(editor) {
    build();
}

Fennel::Env::Env(Fennel* editor, const Synth::UnitState& unit)
    : Mod(editor), attack(unit.dial1), decay(unit.amPower), sustain(unit.dial2), sustainSlope(unit.dial0),
      release(unit.fmPower) {
    build();
}

void Fennel::Env::build() {
    bodyFigure = editor->env;
    dials.push_back(new Wheel(editor, this, 0, "Attack Angle", 0.5f - std::atan(attack) / kPi));
    dials.push_back(new Wheel(editor, this, 1, "Decay Angle", risingPosition(decay)));
    dials.push_back(new Wheel(editor, this, 2, "Sustain Level", (2 * sustain - 1) / 1.5f));
    dials.push_back(new Wheel(editor, this, 3, "Sustain Angle", risingPosition(sustainSlope)));
    dials.push_back(new Wheel(editor, this, 4, "Release Angle", risingPosition(release)));
    outputContact = new Contact(editor, this, 0, "Output");
    buildCurve();
}

Fennel::Env::~Env() {
    destroyParts(dials, {outputContact});
}

void Fennel::Env::resized() {
    place(*this, dials[0], box(-0.75f, -0.25f, -0.5f, 0));
    place(*this, dials[1], box(-0.5f, -0.375f, -0.25f, -0.125f));
    place(*this, dials[2], box(-0.125f, -0.25f, 0.125f, 0));
    place(*this, dials[3], box(0.25f, -0.375f, 0.5f, -0.125f));
    place(*this, dials[4], box(0.5f, -0.25f, 0.75f, 0));
    place(*this, outputContact, box(-0.0625f, -1, 0.0625f, -0.875f));
}

void Fennel::Env::update() {
    if (bodyFigure.data)
        view.child(bodyFigure, brisk::Transform(), 1, 0);
    view.add(curve, brisk::Transform(brisk::Point(0, 0.375f), brisk::Angle(), brisk::Scale(0.375f)));
}

Fennel::Mod* Fennel::Env::clone(Fennel* to) {
    Synth::UnitState state;
    state.dial0 = sustainSlope;
    state.dial1 = attack;
    state.dial2 = sustain;
    state.amPower = decay;
    state.fmPower = release;
    return new Env(to, state);
}

void Fennel::Env::commit() {
    if (Synth::UnitState* u = unit()) {
        u->type = Synth::Env;
        u->dial0 = sustainSlope;
        u->dial1 = attack;
        u->dial2 = sustain;
        u->amPower = decay;
        u->fmPower = release;
        u->changed = 1;
    }
    buildCurve();
}

float Fennel::Env::setDial(int32_t index, float position) {
    float shown = position;
    switch (index) {
    case 0: {
        const float theta = std::clamp((0.5f - position) * kPi, 0.0f, kSteepest);
        attack = std::tan(theta);
        shown = 0.5f - theta / kPi;
        break;
    }
    case 1:
        shown = rising(position, decay);
        break;
    case 2: {
        const float b = std::clamp(1.5f * position, -1.0f, 1.0f);
        sustain = 0.5f * b + 0.5f;
        shown = b / 1.5f;
        break;
    }
    case 3:
        shown = rising(position, sustainSlope);
        break;
    case 4:
        shown = rising(position, release);
        break;
    default:
        break;
    }
    commit();
    return shown;
}

void Fennel::Env::refreshCables() {
    outputContact->refresh();
}

void Fennel::Env::buildCurve() {
    curve = brisk::Shape(brisk::Material(brisk::Color(0, 1, 0, 1)));
    brisk::Shape::Piece& piece = curve.add(brisk::Shape::LINE);
    piece.add(-2, -1);
    if (attack == 0) {
        piece.add(2, -1);
        return;
    }
    if (decay == 0) {
        piece.add(-1, 1);
        piece.add(2, 1);
        return;
    }
    const float k = 1 / attack;
    const float m = (1 - sustain) / decay + k;
    piece.add(k / m - 2, 1);
    piece.add(-1, 2 * sustain - 1);
    const float p = sustain - 2 * m * sustainSlope;
    if (p <= 0) {
        // A flat sustain at level 0 ends where it starts.
        const float mg = m * sustainSlope;
        piece.add(mg == 0 ? -1.0f : sustain / mg - 1, -1);
        piece.add(2, -1);
        return;
    }
    piece.add(1, 2 * p - 1);
    const float q = p - release * m;
    if (q <= 0) {
        piece.add(p / (release * m) + 1, -1);
        piece.add(2, -1);
    } else {
        piece.add(2, 2 * q - 1);
    }
}

// ---------------------------------------------------------------- editor

Fennel::Fennel(brisk::Universe::Entity* owner, FennelRunner* runner)
    : GUILayout(owner), backdrop(brisk::Material(brisk::Color(0.2f, 0.05f, 0, 1))), runner(runner) {
    backdrop.buildRectangle(-9, -9, 9, 9);
    const brisk::ModuleSet& set = modules();
    const brisk::AudioFormat format = set.audio->format();
    synth = new Synth(static_cast<int32_t>(format.channels), static_cast<int32_t>(format.rate), kSide, kSide, 8);

    const brisk::File folder = file("vapor/fennel");
    const std::pair<const char*, brisk::ShapeSet*> figures[] = {
        {"square.fig", &square},
        {"output.fig", &output},
        {"template.fig", &templateFigure},
        {"mix.fig", &mix},
        {"osc.fig", &osc},
        {"low.fig", &low},
        {"ext.fig", &ext},
        {"env.fig", &env},
        {"wavesine.fig", &waveSine},
        {"wavesquare.fig", &waveSquare},
        {"wavetriangle.fig", &waveTriangle},
        {"wavesawtooth.fig", &waveSawtooth},
        {"wheel.fig", &wheel},
        {"contact.fig", &contact},
    };
    for (const auto& [name, field] : figures) {
        brisk::Figure figure;
        folder.child(name).load(figure);
        *field = figure.defaults();
    }

    palette = new Board(this, 1, kSide, true, templateFigure, brisk::ShapeSet(nullptr));
    mainBoard = new Board(this, kSide, kSide, false, square, output);
    palette->drop(0, 0, new Mix(this), true);
    palette->drop(0, 1, new Low(this), true);
    palette->drop(0, 2, new Env(this), true);
    palette->drop(0, 3, new Ext(this), true);
    for (uint16_t wave = Synth::Sine; wave <= Synth::Sawtooth; ++wave)
        palette->drop(0, 3 + wave, new Osc(this, wave), true);

    set.console->dispatch(brisk::Command("aa on"));
    play();
    keyboardMidi = new brisk::PCMidi(*set.player, 100);
}

Fennel::~Fennel() {
    const brisk::ModuleSet& set = modules();
    if (midiDevice >= 0)
        set.player->midiDevice(midiDevice)->close(brisk::MidiDevice::Input);
    for (Board* board : {palette, mainBoard}) {
        if (board->parent)
            board->parent->remove(board);
        entity->universe->destroyEntity(board->entity);
    }
    set.audio->stop(synth);
    if (runner) {
        FennelRunner* host = runner;
        runner = nullptr;
        host->editor = nullptr;
        set.program->dropTask(host);
    }
}

void Fennel::play() {
    brisk::Audio* audio = modules().audio;
    audio->play(synth);
    audio->volume(synth, 0.2f);
}

void Fennel::resized() {
    const float a = aspect;
    const float s = std::min(pixelSize() * 128 - 1, -0.5f);
    add(palette, box(-1, -a, s, a), brisk::View(nullptr), 0);
    add(mainBoard, box(s, -a, 1, a), brisk::View(nullptr), 0);
}

void Fennel::update() {
    const brisk::ModuleSet& set = modules();
    const brisk::Keyboard& keys = *set.keyboard;
    const bool promptWasOpen = prompt != 0;
    view.add(backdrop, brisk::Transform());

    if (prompt != 0) {
        updatePrompt();
    } else if (keys.control.get_held()) {
        if (keys.n.get_pressed())
            mainBoard->clear();
        if (keys.s.get_pressed()) {
            path = kFolder;
            prompt = 1;
        }
        if (keys.o.get_pressed()) {
            path = kFolder;
            prompt = 2;
        }
    }

    if (prompt == 0) {
        if (keys.up.get_pressed())
            keyboardMidi->setOctave(keyboardMidi->octave() + 1);
        if (keys.down.get_pressed())
            keyboardMidi->setOctave(keyboardMidi->octave() - 1);
        if (keys.tab.get_pressed() && set.player->midiDeviceCount() > 0)
            selectMidiDevice();
    }
    // The letters of a name are no notes: in the frames a prompt opens, is
    // open and closes, a struck key sounds nothing until it is let go.
    // Notes already sounding still end.
    keyboardMidi->poll(!promptWasOpen && prompt == 0 && !keys.control.get_held());

    if (midiDevice == -1) {
        synth->readMidi(*keyboardMidi);
    } else {
        const brisk::Ref<brisk::MidiDevice> device = set.player->midiDevice(midiDevice);
        synth->readMidi(*device);
        drawLine(std::to_string(midiDevice + 1) + "/" + std::to_string(set.player->midiDeviceCount()) + ": " +
                     device->name(),
                 -1000);
    }
    drawNotice();
}

void Fennel::selectMidiDevice() {
    brisk::Player* player = modules().player;
    const int32_t n = player->midiDeviceCount();
    if (midiDevice >= 0)
        player->midiDevice(midiDevice)->close(brisk::MidiDevice::Input);
    if (modules().keyboard->shift.get_held()) {
        midiDevice = -1;
        return;
    }
    int32_t index = midiDevice;
    for (int32_t step = 0; step < n; ++step) {
        index = (index + 1) % n;
        const brisk::Ref<brisk::MidiDevice> device = player->midiDevice(index);
        if (device->supports(brisk::MidiDevice::Input)) {
            device->open(brisk::MidiDevice::Input);
            midiDevice = index;
            return;
        }
    }
    midiDevice = -1;
}

Fennel::Mod* Fennel::MakeModTree(int32_t x, int32_t y) {
    if (Mod* existing = mainBoard->at(x, y))
        return existing;
    const Synth::UnitState copy = synth->unit(x, y).game;
    Mod* module = modFromUnit(copy);
    if (!module)
        return nullptr;
    mainBoard->drop(x, y, module, true);
    if (copy.amMode != 0) {
        Mod* source = MakeModTree(copy.amX, copy.amY);
        Contact* jack = module->amJack();
        if (!jack)
            BRISK_FATAL("Fennel::MakeModTree - missing AM jack...");
        if (source) {
            jack->plug(source->outputJack(), true);
            jack->refresh();
        }
    }
    if (copy.fmMode != 0) {
        Mod* source = MakeModTree(copy.fmX, copy.fmY);
        Contact* jack = module->fmJack();
        if (!jack)
            BRISK_FATAL("Fennel::MakeModTree - missing FM jack...");
        if (source) {
            jack->plug(source->outputJack(), true);
            jack->refresh();
        }
    }
    return module;
}

Fennel::Mod* Fennel::modFromUnit(Synth::UnitState unit) {
    switch (unit.type) {
    case Synth::Empty:
        return nullptr;
    case Synth::Sine:
    case Synth::Square:
    case Synth::Triangle:
    case Synth::Sawtooth:
        return new Osc(this, unit);
    case Synth::Mix:
        return new Mix(this, unit);
    case Synth::Low:
        return new Low(this, unit);
    case Synth::Env:
        return new Env(this, unit);
    default:
        if (unit.type & Synth::Ext)
            return new Ext(this, unit);
        BRISK_FATAL("Unknown mod type in loaded Fennel file...");
    }
}

// ---------------------------------------------------------------- runner

FennelRunner::FennelRunner(const brisk::ModuleSet& modules)
    : Module(modules), editor(new Fennel(universe->createAnonymousEntity(), this)) {
    gui->add(editor);
}

FennelRunner::~FennelRunner() {
    if (editor) {
        editor->runner = nullptr;
        universe->destroyEntity(editor->entity);
    }
}

} // namespace vapor
