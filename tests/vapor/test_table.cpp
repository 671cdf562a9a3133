// The kind "Table": one page per row and column alive at the same time.

#include "vapor/table.h"

#include "instancing.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using brisk::Ref;
using testing_support::expectFatal;
using vapor::Page;
using vapor::Table;
using vapor_test::InstanceTest;
using vapor_test::Item;
using vapor_test::Trace;

namespace {

// cell.page imports row and col and traces both ids. SetUp builds a main page whose Table t loads
// it for each cell.
class TableTest : public InstanceTest {
protected:
    void SetUp() override {
        InstanceTest::SetUp();
        file("cell.page", "Import row;\nImport col;\nTestTrace { Input { c = col.id; r = row.id; } }\n");
        page = build("Table : t { Load(\"cell.page\"); }\n");
    }

    // The Table is looked up in the page on each call rather than held.
    Table& table() { return kind<Table>(*page, "t"); }

    // The returned Ref keeps the Item alive. Dropping it removes that row or column from the table
    // at the next update.
    Ref<Item> add(const char* symbol, float id) {
        const Ref<Item> item(new Item(id));
        EXPECT_TRUE(table().acceptSymbol(symbol, item.get()));
        return item;
    }

    Ref<Page> page;
};

// Rows and columns are added mixed together, yet the cells trace column by column and row by row
// within each. cells is indexed by column, then row, giving 3 columns of 2 cells each.
TEST_F(TableTest, CellsUpdateColumnByColumn) {
    const Ref<Item> c0 = add("col", 10);
    const Ref<Item> r0 = add("row", 0);
    const Ref<Item> c1 = add("col", 11);
    const Ref<Item> r1 = add("row", 1);
    const Ref<Item> c2 = add("col", 12);
    page->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace c=10 r=0 #1", "trace c=10 r=1 #1", "trace c=11 r=0 #1",
                                                  "trace c=11 r=1 #1", "trace c=12 r=0 #1", "trace c=12 r=1 #1"}));
    ASSERT_EQ(table().cells.size(), 3u);
    for (const auto& column : table().cells)
        EXPECT_EQ(column.size(), 2u);
}

// A Table without Load accepts rows, since with no columns no cell is needed. Nothing is traced
// and no page is alive.
TEST_F(TableTest, RowsOrColumnsAloneMakeNoCellsAndNeedNoSource) {
    const Ref<Page> bare = build("Table : t { }\n", "bare.page");
    Table& rowsOnly = kind<Table>(*bare, "t");
    const Ref<Item> r0(new Item(0));
    const Ref<Item> r1(new Item(1));
    EXPECT_TRUE(rowsOnly.acceptSymbol("row", r0.get()));
    EXPECT_TRUE(rowsOnly.acceptSymbol("row", r1.get()));
    bare->update();
    EXPECT_TRUE(rowsOnly.cells.empty());
    EXPECT_EQ(Trace::alive(), 0);

    const Ref<Item> c0(new Item(10));
    // The first column would need a cell for each row, so on a table without Load it is fatal.
    expectFatal([&rowsOnly, c0] { rowsOnly.acceptSymbol("col", c0.get()); }, "No Load command given to Table patch...",
                "src/vapor/table.cpp");

    // On the loaded table, two columns with no rows make two empty columns in cells, and no page
    // is alive.
    const Ref<Item> c1 = add("col", 11);
    const Ref<Item> c2 = add("col", 12);
    page->update();
    EXPECT_EQ(table().cells.size(), 2u);
    EXPECT_EQ(Trace::alive(), 0);
}

TEST_F(TableTest, AGoneRowTakesItsCellsAtTheNextUpdate) {
    const Ref<Item> r0 = add("row", 0);
    Ref<Item> r1 = add("row", 1);
    const Ref<Item> r2 = add("row", 2);
    const Ref<Item> c0 = add("col", 10);
    const Ref<Item> c1 = add("col", 11);
    page->update();
    // traced() clears the lines from the first update, so that only the second update's lines are
    // compared.
    traced();

    // Dropping row 1 removes its two cells at the next update. Four cells remain alive, each on
    // its second update.
    r1 = nullptr;
    page->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace c=10 r=0 #2", "trace c=10 r=2 #2", "trace c=11 r=0 #2",
                                                  "trace c=11 r=2 #2"}));
    EXPECT_EQ(table().rows.size(), 2u);
    EXPECT_EQ(Trace::alive(), 4);
}

TEST_F(TableTest, AGoneColumnTakesItsCellsAndALateRowGetsNoneForIt) {
    const Ref<Item> r0 = add("row", 0);
    Ref<Item> c0 = add("col", 10);
    const Ref<Item> c1 = add("col", 11);
    // c0 is dropped before r1 arrives, so the late row gets a null cell under that column. The
    // update then removes the column and leaves one column and one cell per row.
    c0 = nullptr;
    const Ref<Item> r1 = add("row", 1);
    EXPECT_FALSE(table().cells[0][1]);
    page->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace c=11 r=0 #1", "trace c=11 r=1 #1"}));
    EXPECT_EQ(table().cells.size(), 1u);
    EXPECT_EQ(table().columns.size(), 1u);
}

TEST_F(TableTest, OnePatchAsRowAndColumnMeetsItselfAndTwoRowsAreTwo) {
    const Ref<Item> both(new Item(5));
    // One Item accepted as row and as column gives a cell that meets itself. Accepting it as a row
    // a second time adds a second row, hence two cells.
    table().acceptSymbol("row", both.get());
    table().acceptSymbol("col", both.get());
    table().acceptSymbol("row", both.get());
    page->update();
    EXPECT_EQ(traced(), (std::vector<std::string>{"trace c=5 r=5 #1", "trace c=5 r=5 #1"}));
}

TEST_F(TableTest, AnImportTheCellRefusesIsFatal) {
    const Ref<Item> k(new Item(1));
    EXPECT_TRUE(table().acceptSymbol("col", k.get()));
    EXPECT_TRUE(table().acceptSymbol("row", k.get()));
    // An unknown symbol is refused and returns false, even with a null value.
    EXPECT_FALSE(table().acceptSymbol("other", nullptr));
    // The table accepts this. Going by the fatal message, the cell made for the next row is asked
    // to import this too, and cell.page refuses it.
    EXPECT_TRUE(table().acceptSymbol("this", k.get()));
    expectFatal([this, k] { table().acceptSymbol("row", k.get()); }, "Table page refused to import symbol `this'...",
                "src/vapor/table.cpp");
}

} // namespace
