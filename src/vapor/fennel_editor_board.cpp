// The Fennel editor's boards (the grid of the synth and the palette beside
// it) and what every module on them shares.

#include "vapor/fennel_editor.h"
#include "vapor/fennel_editor_parts.h"

#include "brisk/core/errors.h"
#include "brisk/graphics/graphics.h"
#include "brisk/graphics/material.h"
#include "brisk/graphics/text.h"
#include "brisk/gui/gui.h"
#include "brisk/player/controls.h"

#include <algorithm>

namespace vapor {

using namespace fennel_parts;

// ---------------------------------------------------------------- board

Fennel::Board::Board(Fennel* editor, int32_t width, int32_t height, bool palette, const brisk::ShapeSet& cellFigure,
                     const brisk::ShapeSet& lastRowFigure)
    : GUILayout(editor->entity->universe->createAnonymousEntity()), editor(editor), width(width), height(height),
      cells(static_cast<size_t>(width) * height, nullptr), palette(palette) {
    // The separate last-row figure is used only when it has data; otherwise every row, the bottom
    // one included, uses cellFigure.
    const brisk::ShapeSet& lastRow = lastRowFigure.data ? lastRowFigure : cellFigure;
    // One square bone per cell, centred at (x + 0.5, -y - 0.5) with scale 0.5, so each spans one
    // grid unit and rows grow downward; cell (2, 1) is centred at (2.5, -1.5).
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
    // The background takes the colour of the cell figure's second shape, or of its first if it has
    // only one, and this fallback colour when the figure is empty; the rectangle itself is built
    // in resized().
    brisk::Color colour(1, 0, 1, 1);
    if (cellFigure.data && cellFigure.size() >= 2)
        colour = cellFigure[1].get_color();
    else if (cellFigure.data && cellFigure.size() == 1)
        colour = cellFigure[0].get_color();
    background = brisk::Shape(brisk::Material(colour));
    // gridView carries the scroll offset and the cell scale; squares, cables and modules are all
    // drawn in its grid units.
    gridView = view.child(-1);
}

// Each module is marked discarded, taken out of the layout and has its board nulled before its
// entity is destroyed, so Mod::~Mod skips resetting its synth unit and touching this board's
// cells.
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
    // The background is emptied and rebuilt to fill the view, which spans -1..1 across and
    // -aspect..aspect up and down.
    while (background.size() > 0)
        background.dropLast();
    background.buildRectangle(-1, -a, 1, a);
    // The palette's cells shrink until all its modules fit its height, so
    // every kind is in sight at once.
    const float c = palette ? std::min(pixelSize() * 128, 2 * a / static_cast<float>(height)) : pixelSize() * 128;
    cellSize = c;
    // Scroll is the scaled grid point shown at the view's centre: x = 1 puts the grid's left edge
    // on the view's left and width * c - 1 its right edge on the right; y = -a puts the top row at
    // the top and a - height * c the bottom row at the bottom.
    scrollMinimum = brisk::Point(1, a - height * c);
    scrollMaximum = brisk::Point(width * c - 1, -a);
    // A grid narrower than the view is centred: with width 4 and c 0.25, width * c - 1 is 0, so
    // both bounds become 0.5 and the grid spans -0.5..0.5.
    if (width * c - 1 < 1)
        scrollMinimum.x = scrollMaximum.x = width * c / 2;
    // Likewise a grid shorter than the view has both y bounds set so that its middle sits at the
    // view's centre.
    if (-a < a - height * c)
        scrollMinimum.y = scrollMaximum.y = -height * c / 2;
    // The palette opens at its top-left corner, the synth board at its bottom-left.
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
    // Subtracting the cursor delta makes the grid follow the cursor; the clamps keep it within the
    // bounds set by resized().
    scroll = scroll - cursor.delta();
    scroll.x = std::min(std::max(scroll.x, scrollMinimum.x), scrollMaximum.x);
    scroll.y = std::min(std::max(scroll.y, scrollMinimum.y), scrollMaximum.y);
    gridView.get_position().t = brisk::Point(-scroll.x, -scroll.y);
}

Fennel::Mod** Fennel::Board::cellAt(const brisk::Point& p, int32_t* column, int32_t* row) {
    // View coordinates become grid cells by adding the scroll and dividing by the cell size, with
    // y negated because rows run downward: with cellSize 0.25 and scroll (1, -0.5), point (-0.6,
    // 0.1) gives (1.6, 1.6), which is column 1, row 1.
    const float gx = (p.x + scroll.x) / cellSize;
    const float gy = -((p.y + scroll.y) / cellSize);
    int32_t cx = -1, cy = -1;
    Mod** cell = nullptr;
    // Bounds are tested on the floats before truncation, so a value such as -0.5, which would
    // truncate to 0, is still rejected; points off the grid report column and row -1 and a null
    // cell.
    if (gx >= 0 && gy >= 0 && gx < width && gy < height) {
        cx = static_cast<int32_t>(gx);
        cy = static_cast<int32_t>(gy);
        // Cells are stored row by row, at index x + y * width.
        cell = &cells[static_cast<size_t>(cx) + static_cast<size_t>(cy) * width];
    }
    if (column)
        *column = cx;
    if (row)
        *row = cy;
    return cell;
}

bool Fennel::Board::dragOver(brisk::GUICursor& cursor, brisk::GUIElement* dragged) {
    // The palette takes no drops, and only modules are accepted, onto an empty cell or the one the
    // dragged module already holds.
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
    // A point off the grid leaves column and row at -1, which drop() rejects; a drag never
    // replaces an occupied cell.
    cellAt(cursor.position(), &column, &row);
    return drop(column, row, module, false);
}

brisk::GUIElement* Fennel::Board::pick(brisk::GUICursor& cursor) {
    if (!contains(cursor.position()))
        return nullptr;
    // The cursor is moved into grid space, then into each child's space in turn; children are
    // tried from the last added back to the first.
    cursor.push(gridView.get_position());
    brisk::GUIElement* picked = nullptr;
    for (auto child = children.rbegin(); child != children.rend() && !picked; ++child) {
        cursor.push((*child)->view.get_position());
        picked = (*child)->pick(cursor);
        cursor.pop();
    }
    cursor.pop();
    // When no module is hit, the board itself is returned, so pressing empty space scrolls through
    // hold().
    return picked ? picked : this;
}

bool Fennel::Board::drop(int32_t x, int32_t y, Mod* module, bool replace) {
    if (x < 0 || y < 0 || x >= width || y >= height)
        return false;
    Mod*& cell = cells[static_cast<size_t>(x) + static_cast<size_t>(y) * width];
    // Dropping a module onto its own cell succeeds without changes.
    if (cell == module)
        return true;
    if (cell) {
        if (!replace)
            return false;
        // The old module's unit is reset and its cell nulled before its entity is destroyed, so
        // ~Mod no longer finds itself in the cell and does no further cleanup; with a null module
        // and replace set, this just empties the cell.
        Mod* old = cell;
        old->clear();
        cell = nullptr;
        entity->universe->destroyEntity(old->entity);
    }
    if (!module)
        return true;
    if (module->board) {
        // A module taken from the palette is cloned, leaving the palette's copy in place; one from
        // a board must sit in its recorded cell, and that cell and its synth unit are cleared
        // before the move.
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
    // The module's box is given in grid units, x..x+1 across and -y-1..-y up, inside gridView.
    add(module,
        box(static_cast<float>(x), static_cast<float>(-y - 1), static_cast<float>(x + 1), static_cast<float>(-y)),
        gridView, 0);
    // Modules on the palette have no synth unit, so only board modules write their new position to
    // the synth and redraw their cables.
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

// Unlike the destructor, this neither removes modules from the layout nor calls Mod::clear, so
// their synth units keep their state; discarded stops ~Mod from resetting them.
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
    // Only a module still registered in its cell and not discarded resets its synth unit and frees
    // the cell; a board that empties itself sets discarded first.
    if (board && !discarded && board->at(x, y) == this) {
        clear();
        board->cells[static_cast<size_t>(x) + static_cast<size_t>(y) * board->width] = nullptr;
    }
}

void Fennel::Mod::destroyParts(const std::vector<Wheel*>& dials, const std::vector<Contact*>& jacks) {
    brisk::Universe* universe = entity->universe;
    // Dials are taken out of their parent and destroyed first.
    for (Wheel* dial : dials) {
        if (dial->parent)
            dial->parent->remove(dial);
        universe->destroyEntity(dial->entity);
    }
    // Every jack is detached before any is destroyed: detaching an output refreshes and reconnects
    // the inputs plugged into it, and those may belong to this same module.
    for (Contact* jack : jacks)
        jack->detachAll();
    for (Contact* jack : jacks) {
        if (jack->parent)
            jack->parent->remove(jack);
        universe->destroyEntity(jack->entity);
    }
}

void Fennel::Mod::press(brisk::GUICursor&) {
    // A right-button press deletes the module by destroying its entity.
    if (editor->modules().mouse->right.get_held())
        entity->universe->destroyEntity(entity);
}

brisk::GUIElement* Fennel::Mod::pick(brisk::GUICursor& cursor) {
    // Dials and jacks get the first chance; failing that, a hit on the body figure's first shape
    // picks the module.
    if (brisk::GUIElement* picked = GUILayout::pick(cursor))
        return picked;
    const brisk::ShapeSet& figure = body();
    if (figure.data && figure.size() > 0 && figure[0].contains(cursor.position()))
        return this;
    return nullptr;
}

Synth::UnitState* Fennel::Mod::unit() {
    // Only modules placed on the synth board have a unit, addressed by their cell.
    if (!board || board->palette || discarded)
        return nullptr;
    return &editor->synth->unit(x, y).game;
}

Synth::UnitState Fennel::Mod::clear() {
    // Resets the unit to the empty state and flags it changed, returning the new state, or the
    // empty unit when the module has none.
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
    // commit() writes the unit at the new cell, and refreshCables() redraws the cables to and from
    // it.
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

} // namespace vapor
