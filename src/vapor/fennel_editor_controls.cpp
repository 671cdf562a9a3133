// The dials and jacks of the Fennel editor's modules, and the cables
// drawn between jacks.

#include "vapor/fennel_editor.h"
#include "vapor/fennel_editor_parts.h"

#include "brisk/clock/clock.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/text.h"
#include "brisk/gui/gui.h"
#include "brisk/player/controls.h"

#include <algorithm>
#include <cmath>
#include <iostream>
#include <typeinfo>

namespace vapor {

using namespace fennel_parts;

// ---------------------------------------------------------------- dials

Fennel::Wheel::Wheel(Fennel* editor, Mod* owner, int32_t index, std::string label, float initial)
    : GUIElement(editor->entity->universe->createAnonymousEntity()), owner(owner), index(index), position(initial),
      figure(editor->wheel), label(std::move(label)) {
    // The owner normalizes the starting value; position keeps what it reports as the displayed
    // dial position, which can differ from initial after clamping.
    position = owner->setDial(index, initial);
    std::cout << typeid(Mod*).name() << " #" << index << ": " << initial << " => " << position << std::endl;
    labelView = labelFor(editor, this->label);
}

Fennel::Wheel::~Wheel() = default;

void Fennel::Wheel::resized() {
    labelScale = 0.0625f;
    // Labels keep a fixed scale, while the figure shrinks to fit a view narrower than it is tall.
    figureScale = std::min(aspect, 1.0f);
    hoverTime = 0;
}

void Fennel::Wheel::hover(brisk::GUICursor&) {
    // hoverTime sums clock deltas while the cursor hovers and is passed to drawLabel; presses and
    // resizes reset it.
    hoverTime += owner->editor->modules().clock->get_delta();
}

void Fennel::Wheel::press(brisk::GUICursor&) {
    hoverTime = 0;
    // A right-button press turns the dial off; a left press on an off dial turns it back on at
    // position 0.
    if (owner->editor->modules().mouse->right.get_held())
        position = owner->setDial(index, kOff);
    else if (isOff(position))
        position = owner->setDial(index, 0);
}

void Fennel::Wheel::hold(brisk::GUICursor& cursor) {
    // An off dial ignores dragging.
    if (isOff(position))
        return;
    const float dx = cursor.delta().x;
    // The exponent keeps the sign of the horizontal movement and makes larger moves go further
    // than in proportion: dx = 0.0016 gives s = 0.0016 × 0.2 = 0.00032, a change of 0.000032 at
    // factor 1.
    const float s = dx * std::pow(std::fabs(dx), 0.25f);
    const brisk::Keyboard* keyboard = owner->editor->modules().keyboard;
    // Control slows the dial tenfold and shift speeds it up fivefold; control wins when both are
    // held.
    const float factor = keyboard->control.get_held() ? 0.1f : keyboard->shift.get_held() ? 5.0f : 1.0f;
    position = owner->setDial(index, position + 0.1f * s * factor);
}

void Fennel::Wheel::update() {
    // Off dials draw no figure; the figure turns by -π times the position, so position 0.5 turns
    // it by -π/2.
    if (!isOff(position) && figure.data)
        view.child(figure, brisk::Transform(brisk::Point(), brisk::Angle(-kPi * position), brisk::Scale(figureScale)),
                   0, 0);
    drawLabel(owner->editor, *this, label, hoverTime);
}

// ---------------------------------------------------------------- jacks

Fennel::Contact::Contact(Fennel* editor, Mod* owner, int32_t kind, std::string label)
    : GUIElement(editor->entity->universe->createAnonymousEntity()), owner(owner), kind(kind), figure(editor->contact),
      label(std::move(label)) {
    // Input jacks, kinds 1 and 2, start with their owner's matching connection cleared; kind 0 is
    // the output.
    if (kind == 1 || kind == 2)
        owner->connect(kind, nullptr);
    labelView = labelFor(editor, this->label);
}

Fennel::Contact::~Contact() {
    // A jack being destroyed drops itself from its output's list of plugged inputs.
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
    // Pressing an output does nothing; pressing an input unplugs it, clears its owner's connection
    // and removes its cable.
    if (isOutput())
        return;
    unplug(false);
    if (owner)
        owner->connect(kind, nullptr);
    refresh();
}

bool Fennel::Contact::dragStart(brisk::GUICursor&) {
    // Only an output of a module on the synth board starts a drag, so palette modules cannot be
    // wired.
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
    // The owner's connect() decides first and refuses a source on another board; the drop counts
    // as handled even when it is refused, and then no plug is made.
    if (owner && owner->connect(kind, from->owner)) {
        plug(from, false);
        refresh();
    }
    return true;
}

bool Fennel::Contact::dragging(brisk::GUICursor& cursor, brisk::View drawTarget, brisk::GUIElement* accepting) {
    brisk::Color lineColour = colour();
    // The dragged line takes the colour of the jack under the cursor, if that is a jack other than
    // this one.
    if (auto* other = dynamic_cast<Contact*>(accepting); other && other != this)
        lineColour = other->colour();
    brisk::Shape line{brisk::Material(lineColour)};
    brisk::Shape::Piece& piece = line.add(brisk::Shape::LINE);
    piece.add(cursor.pressPosition());
    piece.add(cursor.position());
    drawTarget.add(line, brisk::Transform());
    if (figure.data && owner) {
        // The jack figure drawn at the cursor is 64 pixels times this jack's own scale.
        const float scale = 64 * owner->editor->modules().graphics->get_pixel() * view.get_position().s.scale;
        drawTarget.child(figure, brisk::Transform(cursor.position(), brisk::Angle(), brisk::Scale(scale)), 0, 0);
    }
    return true;
}

void Fennel::Contact::plug(Contact* output, bool notify) {
    // With notify set, the owner must accept the connection before anything changes.
    if (notify && owner && !owner->connect(kind, output ? output->owner : nullptr))
        return;
    // Leaving the previous output's plugged list keeps both sides of the link in step.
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
    // Each input on this output is unlinked, its owner's connection cleared and its cable removed;
    // then this jack unplugs itself and loses its owner, after which refresh and hover do nothing.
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
    // An output has no cable of its own: it redraws each plugged input's cable and recommits that
    // input's module, which rewrites the source cell stored in the synth unit.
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
    // An input creates its cable shape the first time it is plugged and adds it to the board's
    // cable set, rebuilds the line from its own centre to the output's centre on every refresh,
    // and takes the shape off the board once unplugged.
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
    // Each kind has its own colour; unknown kinds get a fallback.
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
    // The jack's transform is composed with its module's, mapping the jack's origin into the space
    // the module is placed in, which on a board is the grid that cables are drawn in.
    return module[own].pointOut(brisk::Point());
}

} // namespace vapor
