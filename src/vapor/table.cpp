/*
 * Keeps one instance page per pair of row and column patches that pages export under the names
 * "row" and "col". acceptSpecial routes those two names to addRow and addColumn, which build the
 * new line's cells against every partner already listed. update drops rows and columns whose
 * patches are gone, together with their cells, then updates the surviving cells. cells is indexed
 * column first, so its outer size follows columns and each inner size follows rows.
 */
#include "vapor/table.h"

#include "brisk/reflect/register.h"
#include "vapor/registry.h"

namespace vapor {

brisk::TypeID Table::typeID;

namespace {

// Registers the class for reflection once, during static initialization.
const bool tableRegistered = [] {
    brisk::registered::Class<Table> c("vapor::Table", "A 2D table of Pages which intersect row and column imports.", 1);
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Table> tableKind("Table");

const Instancer::Texts tableTexts{"No Load command given to Table patch...", "Table page refused to import symbol ",
                                  "Table page failed to build: ", __FILE__, __LINE__};

} // namespace

Table::Table(Environment* environment) : Instancer(environment, tableTexts) {}

// Any other name returns false, leaving the patch unhandled here.
bool Table::acceptSpecial(const std::string& name, Patch* patch) {
    if (name == "row")
        addRow(patch);
    else if (name == "col")
        addColumn(patch);
    else
        return false;
    return true;
}

void Table::addRow(Patch* row) {
    rows.push_back(row->weak());
    // A column that a cell's page exports meanwhile gets this row's cell
    // on its own.
    const size_t listed = columns.size();
    for (size_t c = 0; c < listed; ++c) {
        // cells[c] is indexed again after each build, since a column exported during the build can
        // grow cells and move its vectors. A dead column still gets a null cell, which keeps row
        // indices aligned.
        brisk::Ref<Page> cell = buildCell(row, columns[c]->patch);
        cells[c].push_back(std::move(cell));
    }
}

void Table::addColumn(Patch* column) {
    columns.push_back(column->weak());
    cells.emplace_back();
    // The empty vector goes in first, so this column's index in cells matches its index in
    // columns.
    const size_t c = cells.size() - 1;
    const size_t listed = rows.size();
    for (size_t r = 0; r < listed; ++r) {
        brisk::Ref<Page> cell = buildCell(rows[r]->patch, column);
        cells[c].push_back(std::move(cell));
    }
}

brisk::Ref<Page> Table::buildCell(Patch* row, Patch* column) const {
    // A missing source is fatal even when a patch is missing too.
    if (isEmpty(source))
        fatal(tableTexts.missing);
    if (!row || !column)
        return brisk::Ref<Page>();
    // The page is built from source with the two patches bound to the names "row" and "col".
    return buildPage(source, {{"row", row}, {"col", column}});
}

void Table::update() {
    // r advances only past a live row, because after an erase the next row has moved into slot r.
    for (size_t r = 0; r < rows.size();) {
        if (rows[r]->patch) {
            ++r;
            continue;
        }
        // The row's cell leaves every column before the row itself, so cells[c][r] stays aligned
        // with rows.
        for (std::vector<brisk::Ref<Page>>& column : cells)
            column.erase(column.begin() + static_cast<std::ptrdiff_t>(r));
        rows.erase(rows.begin() + static_cast<std::ptrdiff_t>(r));
    }
    for (size_t c = 0; c < columns.size();) {
        if (columns[c]->patch) {
            ++c;
            continue;
        }
        // A column takes its whole vector of cells with it.
        cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(c));
        columns.erase(columns.begin() + static_cast<std::ptrdiff_t>(c));
    }

    for (size_t c = 0; c < columns.size(); ++c) {
        for (size_t r = 0; r < rows.size(); ++r) {
            // Null cells remain where a partner was missing at build time.
            if (!columns[c]->patch || !rows[r]->patch)
                continue;
            const brisk::Ref<Page> cell = cells[c][r];
            if (cell)
                cell->update();
        }
    }
}

} // namespace vapor
