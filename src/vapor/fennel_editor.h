#pragma once
// The Fennel editor, the task "vapor.fennel": a board of 8 by 8 cells, one
// per unit of the synthesizer it plays, on which modules are placed from a
// palette; each module edits its unit with dials and wires its inputs with
// cables from other modules' outputs. Every change is written at once into
// the game half of the unit. Notes come from the computer keyboard or a MIDI
// input device; Control+S and Control+O save and open ".fen" files inside
// "vapor/". A save or an open that fails leaves the board and the synth as
// they were and says why on screen and in the log. Main thread only.

#include "brisk/audio/pc_midi.h"
#include "brisk/core/module.h"
#include "brisk/graphics/figure.h"
#include "brisk/gui/element.h"
#include "vapor/editor_files.h"
#include "vapor/synth.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brisk {
class File;
}

namespace vapor {

class FennelRunner;

class Fennel : public brisk::GUILayout {
public:
    class Board;
    class Mod;
    class Wheel;
    class Contact;
    class Osc;
    class Mix;
    class Low;
    class Env;
    class Ext;

    static constexpr int32_t kSide = 8;

    Fennel(brisk::Universe::Entity* owner, FennelRunner* runner = nullptr);
    ~Fennel() override;

    void resized() override;
    void update() override;

    static constexpr const char* kFolder = "vapor/";

    // Fatal for a file that is not a synth of the board's size.
    void load(const brisk::File& file);
    void save(const brisk::File& file);
    // What the open prompt does: reads softly and takes the synth only when
    // the board can show every unit of it. Empty when taken, otherwise why
    // not, with board and synth as they were.
    std::string open(const brisk::File& file);
    // Why the main board cannot rebuild every unit of the synth; empty when
    // it can.
    static std::string unbuildable(Synth& synth);
    // The module of cell (x, y), rebuilt with its sources from the synth's
    // unit when the cell is empty.
    Mod* MakeModTree(int32_t x, int32_t y);
    Mod* modFromUnit(Synth::UnitState unit);

    const brisk::ModuleSet& modules() const { return *entity->universe; }

    Board* palette = nullptr;
    Board* mainBoard = nullptr;
    brisk::Shape backdrop;
    brisk::Ref<Synth> synth;
    brisk::Ref<brisk::PCMidi> keyboardMidi;
    int32_t midiDevice = -1;
    // 0 none, 1 save, 2 open.
    int32_t prompt = 0;
    // Starts with the folder, which cannot be erased.
    std::string path;
    // The outcome of the last save or open, on screen for a while.
    editing::Notice notice;
    FennelRunner* runner;
    brisk::ShapeSet square{nullptr}, output{nullptr}, templateFigure{nullptr}, wheel{nullptr}, contact{nullptr},
        mix{nullptr}, osc{nullptr}, low{nullptr}, ext{nullptr}, env{nullptr}, waveSine{nullptr}, waveSquare{nullptr},
        waveTriangle{nullptr}, waveSawtooth{nullptr};

    // Text in 9-pixel units on a dark backing, in front of everything, hung
    // from a point of the editor's space.
    void drawText(const std::string& text, const brisk::Point& topLeft, float depth);

private:
    void selectMidiDevice();
    void drawLine(const std::string& line, float depth);
    void play();
    void updatePrompt();
    void endPrompt();
    void replaceSynth(const brisk::Ref<Synth>& loaded);
    void drawNotice();
};

// A grid of cells holding modules: the main board, whose cells are the
// synth's units, or the palette, which offers one template of every kind.
class Fennel::Board : public brisk::GUILayout {
public:
    Board(Fennel* editor, int32_t width, int32_t height, bool palette, const brisk::ShapeSet& cellFigure,
          const brisk::ShapeSet& lastRowFigure);
    ~Board() override;

    void resized() override;
    void update() override;
    void hold(brisk::GUICursor& cursor) override;
    bool dragOver(brisk::GUICursor& cursor, brisk::GUIElement* dragged) override;
    bool drop(brisk::GUICursor& cursor, brisk::GUIElement* dragged) override;
    brisk::GUIElement* pick(brisk::GUICursor& cursor) override;
    brisk::Transform childPlacement() const override;

    // False when refused; replace discards a module already on the cell.
    virtual bool drop(int32_t x, int32_t y, Mod* module, bool replace);
    // Null for an empty cell or one outside the grid.
    virtual Mod* at(int32_t x, int32_t y);
    // Null, with column and row -1, outside the grid.
    Mod** cellAt(const brisk::Point& p, int32_t* column = nullptr, int32_t* row = nullptr);
    // Empties every cell; the discarded modules write nothing into any unit.
    void clear();

    Fennel* editor;
    int32_t width;
    int32_t height;
    float cellSize = 1;
    std::vector<Mod*> cells;
    brisk::ShapeSet cables;
    brisk::View gridView{nullptr};
    brisk::Point scroll;
    brisk::Point scrollMinimum;
    brisk::Point scrollMaximum;
    brisk::Figure gridFigure;
    brisk::Shape background;
    bool palette;
};

// The editor of one unit; the base of the five kinds.
class Fennel::Mod : public brisk::GUILayout {
public:
    explicit Mod(Fennel* editor);
    ~Mod() override;

    void press(brisk::GUICursor& cursor) override;
    bool dragStart(brisk::GUICursor&) override { return true; }
    // The dials and jacks first, then the body's first shape.
    brisk::GUIElement* pick(brisk::GUICursor& cursor) override;

    virtual Mod* clone(Fennel* editor) = 0;
    virtual void commit() = 0;
    virtual Synth::UnitState clear();
    virtual float setDial(int32_t, float position) { return position; }
    virtual bool connect(int32_t, Mod*) { return false; }
    virtual void refreshCables() {}
    virtual Contact* amJack() { return nullptr; }
    virtual Contact* fmJack() { return nullptr; }
    virtual Contact* outputJack() = 0;

    void setPosition(uint8_t column, uint8_t row);
    Board* position(int32_t* column = nullptr, int32_t* row = nullptr) const;
    // The unit this module writes, or null off the main board.
    Synth::UnitState* unit();
    virtual const brisk::ShapeSet& body() const = 0;

    Fennel* editor;
    Board* board = nullptr;
    uint8_t x = 0;
    uint8_t y = 0;
    // Set while the module's board is being emptied: it writes nothing then.
    bool discarded = false;

protected:
    // The kind's part of destruction: dials go, jacks are detached and go.
    void destroyParts(const std::vector<Wheel*>& dials, const std::vector<Contact*>& jacks);
};

// A dial: one setting of its module, turned by dragging sideways.
class Fennel::Wheel : public brisk::GUIElement {
public:
    static constexpr float kOff = -1e21f;
    static bool isOff(float position) { return position < -1e20f; }

    Wheel(Fennel* editor, Mod* owner, int32_t index, std::string label, float initial);
    ~Wheel() override;

    void resized() override;
    void update() override;
    void hoverEnter(brisk::GUICursor&) override { hoverTime = 0; }
    void hoverLeave(brisk::GUICursor&) override { hoverTime = 0; }
    void hover(brisk::GUICursor&) override;
    void press(brisk::GUICursor& cursor) override;
    void hold(brisk::GUICursor& cursor) override;
    void release(brisk::GUICursor&) override { hoverTime = 0; }

    Mod* owner;
    int32_t index;
    float position;
    brisk::ShapeSet figure;
    float figureScale = 1;
    std::string label;
    brisk::View labelView{nullptr};
    float hoverTime = 0;
    float labelScale = 0.0625f;
};

// A jack: the output of its module (kind 0) or one of its inputs (1, 2).
class Fennel::Contact : public brisk::GUIElement {
public:
    Contact(Fennel* editor, Mod* owner, int32_t kind, std::string label);
    ~Contact() override;

    void resized() override;
    void update() override;
    void hoverEnter(brisk::GUICursor&) override { hoverTime = 0; }
    void hoverLeave(brisk::GUICursor&) override { hoverTime = 0; }
    void hover(brisk::GUICursor&) override;
    void press(brisk::GUICursor& cursor) override;
    bool dragStart(brisk::GUICursor& cursor) override;
    bool dragOver(brisk::GUICursor& cursor, brisk::GUIElement* dragged) override;
    bool drop(brisk::GUICursor& cursor, brisk::GUIElement* dragged) override;
    bool dragging(brisk::GUICursor& cursor, brisk::View drawTarget, brisk::GUIElement* target) override;

    // With notify, the owner may refuse the source first.
    void plug(Contact* output, bool notify);
    void unplug(bool notify);
    void detachAll();
    // Re-draws this input's cable, or re-commits the inputs of this output.
    void refresh();
    brisk::Color colour() const;
    // In the grid view's space.
    brisk::Point centre() const;
    bool isOutput() const { return kind == 0; }

    Mod* owner;
    int32_t kind;
    brisk::ShapeSet figure;
    float figureScale = 1;
    std::vector<Contact*> plugged;
    Contact* target = nullptr;
    brisk::Shape cable;
    std::string label;
    brisk::View labelView{nullptr};
    float hoverTime = 0;
    float labelScale = 0.0625f;
};

class Fennel::Osc : public Mod {
public:
    Osc(Fennel* editor, uint16_t waveType);
    Osc(Fennel* editor, const Synth::UnitState& unit);
    ~Osc() override;

    void resized() override;
    void update() override;
    Mod* clone(Fennel* editor) override;
    void commit() override;
    float setDial(int32_t index, float position) override;
    bool connect(int32_t kind, Mod* source) override;
    void refreshCables() override;
    Contact* amJack() override { return amInput; }
    Contact* fmJack() override { return fmInput; }
    Contact* outputJack() override { return outputContact; }
    const brisk::ShapeSet& body() const override { return bodyFigure; }

    uint16_t waveType;
    uint8_t amMode = 1;
    uint8_t fmMode = 1;
    Mod* amSource = nullptr;
    Mod* fmSource = nullptr;
    float amplitude = 1;
    float frequency = 1;
    float spare = 0;
    float amPower = 1;
    float fmPower = 1;
    brisk::ShapeSet bodyFigure;
    brisk::ShapeSet waveFigure;
    std::vector<Wheel*> dials;
    Contact* amInput = nullptr;
    Contact* fmInput = nullptr;
    Contact* outputContact = nullptr;

private:
    void build();
};

class Fennel::Mix : public Mod {
public:
    explicit Mix(Fennel* editor);
    Mix(Fennel* editor, const Synth::UnitState& unit);
    ~Mix() override;

    void resized() override;
    void update() override;
    Mod* clone(Fennel* editor) override;
    void commit() override;
    float setDial(int32_t index, float position) override;
    bool connect(int32_t kind, Mod* source) override;
    void refreshCables() override;
    Contact* amJack() override { return inputA; }
    Contact* fmJack() override { return inputB; }
    Contact* outputJack() override { return outputContact; }
    const brisk::ShapeSet& body() const override { return bodyFigure; }

    Mod* sourceA = nullptr;
    Mod* sourceB = nullptr;
    float master = 1;
    float balance = 0;
    float gainA = 1;
    float gainB = 1;
    brisk::ShapeSet bodyFigure;
    std::vector<Wheel*> dials;
    Contact* inputA = nullptr;
    Contact* inputB = nullptr;
    Contact* outputContact = nullptr;

private:
    void build();
};

class Fennel::Low : public Mod {
public:
    explicit Low(Fennel* editor);
    Low(Fennel* editor, const Synth::UnitState& unit);
    ~Low() override;

    void resized() override;
    void update() override;
    Mod* clone(Fennel* editor) override;
    void commit() override;
    float setDial(int32_t index, float position) override;
    bool connect(int32_t kind, Mod* source) override;
    void refreshCables() override;
    Contact* amJack() override { return input; }
    Contact* outputJack() override { return outputContact; }
    const brisk::ShapeSet& body() const override { return bodyFigure; }

    Mod* source = nullptr;
    float amplification = 1;
    float cutoff = 1;
    float crossfade = 0;
    brisk::ShapeSet bodyFigure;
    std::vector<Wheel*> dials;
    Contact* input = nullptr;
    Contact* outputContact = nullptr;

private:
    void build();
};

class Fennel::Ext : public Mod {
public:
    explicit Ext(Fennel* editor);
    Ext(Fennel* editor, const Synth::UnitState& unit);
    ~Ext() override;

    void resized() override;
    void update() override;
    Mod* clone(Fennel* editor) override;
    void commit() override;
    float setDial(int32_t index, float position) override;
    void refreshCables() override;
    Contact* outputJack() override { return outputContact; }
    const brisk::ShapeSet& body() const override { return bodyFigure; }

    // Lives in the editor only: no unit or file holds it.
    float userInput = 0;
    brisk::ShapeSet bodyFigure;
    std::vector<Wheel*> dials;
    Contact* outputContact = nullptr;

private:
    void build();
};

class Fennel::Env : public Mod {
public:
    explicit Env(Fennel* editor);
    Env(Fennel* editor, const Synth::UnitState& unit);
    ~Env() override;

    void resized() override;
    void update() override;
    Mod* clone(Fennel* editor) override;
    void commit() override;
    float setDial(int32_t index, float position) override;
    void refreshCables() override;
    Contact* outputJack() override { return outputContact; }
    const brisk::ShapeSet& body() const override { return bodyFigure; }
    // The preview of the envelope, from (-2, -1) to (2, level).
    void buildCurve();

    float attack = 10;
    float decay = 10;
    float sustain = 0.5f;
    float sustainSlope = 0.5f;
    float release = 2;
    brisk::ShapeSet bodyFigure;
    brisk::Shape curve;
    std::vector<Wheel*> dials;
    Contact* outputContact = nullptr;

private:
    void build();
};

// Hosts an editor as a module of its own; nothing in the game makes one.
class FennelRunner : public brisk::Module {
public:
    explicit FennelRunner(const brisk::ModuleSet& modules);
    ~FennelRunner() override;

    Fennel* editor;
};

} // namespace vapor
