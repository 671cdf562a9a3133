#pragma once
// The kind "Table": pages export patches to it as "row" or "col", and for
// every row and column alive at the same time it keeps one instance page,
// the cell, which receives both. A row or column whose patch is gone loses
// its cells at the next update. Main thread only.

#include "vapor/instancer.h"
#include "vapor/page.h"

#include <vector>

namespace vapor {

class Table : public Instancer {
public:
    static brisk::TypeID typeID;

    explicit Table(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    // Column by column, each row in order within its column.
    void update() override;

    // Null when either patch is missing.
    brisk::Ref<Page> buildCell(Patch* row, Patch* column) const;

    // Both in order of arrival.
    std::vector<brisk::Ref<Patch::Weak>> rows;
    std::vector<brisk::Ref<Patch::Weak>> columns;
    // cells[column][row]: one entry per column, one page per row in it.
    std::vector<std::vector<brisk::Ref<Page>>> cells;

protected:
    bool acceptSpecial(const std::string& name, Patch* patch) override;

private:
    void addRow(Patch* row);
    void addColumn(Patch* column);
};

} // namespace vapor
