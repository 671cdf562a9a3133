// The Fennel editor's modules, one for each kind of unit of the synth:
// oscillator, mixer, low-pass, external input and envelope.

#include "vapor/fennel_editor.h"
#include "vapor/fennel_editor_parts.h"

#include "brisk/graphics/graphics.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/text.h"
#include "brisk/gui/gui.h"

#include <algorithm>
#include <cmath>

namespace vapor {

using namespace fennel_parts;

// ---------------------------------------------------------------- oscillator

Fennel::Osc::Osc(Fennel* editor, uint16_t waveType) : Mod(editor), waveType(waveType) {
    build();
}

// Settings are read from a synth unit: dial0 is the frequency, dial1 the amplitude, and dial2 is
// kept as spare.
Fennel::Osc::Osc(Fennel* editor, const Synth::UnitState& unit)
    : Mod(editor), waveType(unit.type), amMode(unit.amMode), fmMode(unit.fmMode), amplitude(unit.dial1),
      frequency(unit.dial0), spare(unit.dial2), amPower(unit.amPower), fmPower(unit.fmPower) {
    build();
}

void Fennel::Osc::build() {
    bodyFigure = editor->osc;
    // The wave figure follows the wave type; any type other than square, triangle or sawtooth
    // shows the sine.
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
    // Each dial's index matches a case in setDial, and its start position is the stored value
    // converted into dial units.
    dials.push_back(new Wheel(editor, this, 0, "Amplitude", linearPosition(amplitude)));
    // Frequency is shown on a base-2 log scale: frequency 8 starts the dial at 3.
    dials.push_back(new Wheel(editor, this, 1, "Frequency", std::log2(frequency)));
    dials.push_back(new Wheel(editor, this, 2, "AM/RM Power", linearPosition(amPower)));
    dials.push_back(new Wheel(editor, this, 3, "FM/PM Power", linearPosition(fmPower)));
    // Jack kinds: 1 feeds AM, 2 feeds FM and 0 is the output; each input clears its connection on
    // the module as it is built.
    amInput = new Contact(editor, this, 1, "AM/RM Input");
    fmInput = new Contact(editor, this, 2, "FM/PM Input");
    outputContact = new Contact(editor, this, 0, "Output");
}

Fennel::Osc::~Osc() {
    destroyParts(dials, {outputContact, amInput, fmInput});
}

void Fennel::Osc::resized() {
    // Boxes are in the module's own -1..1 space: inputs sit along the top edge and the output at
    // the bottom centre.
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
    // The copy gets the settings and modes but no sources, so it starts unplugged.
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
        // Modulation modes reach the synth only while a source is connected, and 0 otherwise; a
        // source's cell is read here, so moving a source needs this to run again, which its
        // output's refresh does.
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
    // Returns the position the dial should show; amplitude and the two powers go through linear(),
    // whose result is that shown position.
    float shown = position;
    switch (index) {
    case 0:
        shown = linear(position, amplitude);
        break;
    case 1:
        // Turning the frequency dial off stores frequency 0 and keeps the raw off position as the
        // shown one.
        if (Wheel::isOff(position)) {
            frequency = 0;
        } else {
            // Positions clamp to -10..10, so frequency spans 2^-10 to 2^10; position 3 gives 8.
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
    // A source on another board is refused; a null source clears the input.
    if (source && source->board != board)
        return false;
    // Kinds other than 1 (AM) and 2 (FM) are refused without a commit.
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
    // Balance runs -1..1 and its dial at half that, -0.5..0.5.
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
        // dial0 is always written as 1; each connected input is sent with mode 10, and an
        // unconnected one with 0.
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
        // Position 0.3 gives balance 0.6 and shows 0.3; position 0.8 clamps to balance 1 and shows
        // 0.5.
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
    // The cutoff dial's position is half its base-2 log: cutoff 16 starts the dial at 2.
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
        // The single input uses the AM slots, with mode 10 when connected and 0 otherwise.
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
        // Positions clamp to -4..4 and cutoff is 2^(2 × position), so it spans 2^-8 to 2^8;
        // position 1.5 gives 8.
        shown = std::clamp(position, -4.0f, 4.0f);
        cutoff = std::exp2(2 * shown);
        break;
    case 2:
        // Crossfade clamps to 0..1 and its dial shows half of it, 0..0.5.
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
    // Only kind 1 exists on a low-pass; any other kind is refused.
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

// The unit's settings are not read; the module starts at the default user input.
Fennel::Ext::Ext(Fennel* editor, const Synth::UnitState&) : Mod(editor) {
    build();
}

void Fennel::Ext::build() {
    bodyFigure = editor->ext;
    // The dial shows user input divided by 1.5.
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
    // The dial was built from the default value, so it is reset through setDial: an off value
    // passes through as it is, and any other is divided by 1.5 back into dial units.
    copy->dials[0]->position = copy->setDial(0, Wheel::isOff(userInput) ? userInput : userInput / 1.5f);
    return copy;
}

void Fennel::Ext::commit() {
    if (Synth::UnitState* u = unit()) {
        // Only the type reaches the synth unit; userInput is not written to it here.
        u->type = Synth::Ext;
        u->changed = 1;
    }
}

float Fennel::Ext::setDial(int32_t index, float position) {
    float shown = position;
    if (index == 0) {
        // Positions at or below -1e20 are stored as given and shown unchanged, with no clamping.
        if (position <= -1e20f) {
            userInput = position;
        } else {
            // Other positions are scaled by 1.5 and clamped to -1..1, so the dial moves within
            // about -0.667..0.667; position 0.5 gives 0.75.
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
    // Attack is a slope shown by its angle, 0.5 - atan(attack)/π: attack 1 starts the dial at
    // 0.25, and attack 0 at 0.5.
    dials.push_back(new Wheel(editor, this, 0, "Attack Angle", 0.5f - std::atan(attack) / kPi));
    dials.push_back(new Wheel(editor, this, 1, "Decay Angle", risingPosition(decay)));
    // Sustain level 0..1 maps to dial positions -2/3..2/3; level 0.75 gives 1/3.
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
    // The curve, built in a box from -2 to 2 across and -1 to 1 up, is drawn scaled by 0.375 and
    // raised by 0.375.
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
    // The curve is rebuilt even when the module has no unit, so palette modules redraw too.
    buildCurve();
}

float Fennel::Env::setDial(int32_t index, float position) {
    float shown = position;
    switch (index) {
    case 0: {
        // The angle is clamped to 0..kSteepest before the tangent is taken; position 0.25 gives
        // angle π/4, attack 1 and shown 0.25.
        const float theta = std::clamp((0.5f - position) * kPi, 0.0f, kSteepest);
        attack = std::tan(theta);
        shown = 0.5f - theta / kPi;
        break;
    }
    case 1:
        shown = rising(position, decay);
        break;
    case 2: {
        // Position 1/3 gives b = 0.5 and sustain 0.75.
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

// The curve spans x from -2 to 2, with each level drawn at y = 2·level - 1: attack and decay share
// -2..-1, sustain runs over -1..1 and release over 1..2.
void Fennel::Env::buildCurve() {
    curve = brisk::Shape(brisk::Material(brisk::Color(0, 1, 0, 1)));
    brisk::Shape::Piece& piece = curve.add(brisk::Shape::LINE);
    piece.add(-2, -1);
    // Zero attack draws a flat line at level 0; zero decay jumps to full level at x = -1 and stays
    // there.
    if (attack == 0) {
        piece.add(2, -1);
        return;
    }
    if (decay == 0) {
        piece.add(-1, 1);
        piece.add(2, 1);
        return;
    }
    // The first unit of x is split in proportion to 1/attack and (1 - sustain)/decay, normalized
    // by m, which puts the peak at x = k/m - 2.
    const float k = 1 / attack;
    const float m = (1 - sustain) / decay + k;
    piece.add(k / m - 2, 1);
    piece.add(-1, 2 * sustain - 1);
    // p is the level after the sustain slope runs for two units at rate m · sustainSlope.
    const float p = sustain - 2 * m * sustainSlope;
    if (p <= 0) {
        // A flat sustain at level 0 ends where it starts.
        const float mg = m * sustainSlope;
        // The mg check avoids a division by zero; otherwise the line reaches level 0 at x =
        // sustain / mg - 1 and then stays flat.
        piece.add(mg == 0 ? -1.0f : sustain / mg - 1, -1);
        piece.add(2, -1);
        return;
    }
    piece.add(1, 2 * p - 1);
    // Release falls at rate release · m over the last unit, and a q at or below 0 reaches level 0
    // before x = 2. With attack 1, decay 1, sustain 0.5, slope 0 and release 1: m = 1.5, the peak
    // sits near x = -1.33, p = 0.5, q = -1, and level 0 is reached near x = 1.33.
    const float q = p - release * m;
    if (q <= 0) {
        piece.add(p / (release * m) + 1, -1);
        piece.add(2, -1);
    } else {
        piece.add(2, 2 * q - 1);
    }
}

} // namespace vapor
