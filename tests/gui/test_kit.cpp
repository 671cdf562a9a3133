// The widget kit: grids, tables, buttons, fillers, select boxes and sliders,
// driven through the GUI module.

#include "gui_support.h"

#include "brisk/gui/graphic_figure.h"
#include "brisk/gui/kit/button.h"
#include "brisk/gui/kit/filler.h"
#include "brisk/gui/kit/grid.h"
#include "brisk/gui/kit/select_box.h"
#include "brisk/gui/kit/slider.h"
#include "brisk/gui/kit/table.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

using namespace brisk;
using gui_testing::GUIModules;
using testing_support::expectFatal;

namespace {

using Calls = std::vector<std::string>;

// The rectangle an element was placed on, in its parent's space.
Rectangle placed(const GUIElement* element) {
    // The position's scale is the half width, and the half height is that times the element's
    // aspect. For example, aspect 0.5 in the root gives (-1,-0.5) to (1,0.5).
    const Transform& t = element->view.get_position();
    const float half = t.s.scale;
    return Rectangle(t.t - Point(half, half * element->aspect), t.t + Point(half, half * element->aspect));
}

void expectRect(const GUIElement* element, const Rectangle& r) {
    const Rectangle at = placed(element);
    EXPECT_NEAR(at.a.x, r.a.x, 1e-5f);
    EXPECT_NEAR(at.a.y, r.a.y, 1e-5f);
    EXPECT_NEAR(at.b.x, r.b.x, 1e-5f);
    EXPECT_NEAR(at.b.y, r.b.y, 1e-5f);
}

class Kit : public GUIModules {
protected:
    // A layout of the given aspect, width 2, in the root.
    template <class T, class... Args> T* place(float aspect, Args&&... args) {
        auto* made = new T(entity(), std::forward<Args>(args)...);
        // Width 2 and height 2*aspect, so aspect 0.25 spans (-1,-0.25) to (1,0.25).
        gui->root->add(made, Rectangle(Point(-1, -aspect), Point(1, aspect)), View(nullptr), 0);
        return made;
    }
};

TEST_F(Kit, AGridFillsRowsFromTheTop) {
    // Two by two cells on a box 2 wide and 1 tall: each cell is 1 wide and 0.5 tall, and the first
    // row is the top one, y 0 to 0.5.
    auto* grid = place<GUIGrid>(0.5f, 2, 2);
    GUIElement* cells[4];
    for (GUIElement*& cell : cells) {
        cell = new GUIElement(entity());
        grid->add(cell);
    }
    expectRect(cells[0], Rectangle(Point(-1, 0), Point(0, 0.5f)));
    expectRect(cells[1], Rectangle(Point(0, 0), Point(1, 0.5f)));
    expectRect(cells[2], Rectangle(Point(-1, -0.5f), Point(0, 0)));
    expectRect(cells[3], Rectangle(Point(0, -0.5f), Point(1, 0)));
    // A fifth add is fatal. expectFatal checks both the message and the source file that raised
    // it.
    expectFatal([&] { grid->add(new GUIElement(entity())); }, "GUIGrid is full!", "src/brisk/gui/kit/grid.cpp");
    auto* empty = place<GUIGrid>(0.5f, 2, 0);
    expectFatal([&] { empty->add(new GUIElement(entity())); }, "GUIGrid has no capacity!",
                "src/brisk/gui/kit/grid.cpp");
}

TEST_F(Kit, ATablePlacesByWeightsAndFillsRowByRow) {
    // Two columns and three rows on a box 2 tall: the rows run y 1/3..1, -1/3..1/3 and -1..-1/3.
    auto* table = place<GUITable>(1.0f, 2, 3);
    std::vector<GUIElement*> added;
    for (int i = 0; i < 6; ++i) {
        added.push_back(new GUIElement(entity()));
        table->add(added.back());
    }
    expectRect(added[0], Rectangle(Point(-1, 1 / 3.0f), Point(0, 1)));
    expectRect(added[1], Rectangle(Point(0, 1 / 3.0f), Point(1, 1)));
    expectRect(added[5], Rectangle(Point(0, -1), Point(1, -1 / 3.0f)));
    // Cells are indexed [column][row]. Filling row by row puts the fifth element, index 4, in
    // column 0 of row 2.
    EXPECT_EQ(table->cells[0][2], added[4]);

    // Weights 3 and 1 give column 0 three quarters of width 2, that is 1.5, so the split moves
    // from 0 to -1 + 1.5 = 0.5.
    table->setColumnWeight(0, 3);
    expectRect(added[0], Rectangle(Point(-1, 1 / 3.0f), Point(0.5f, 1)));
    expectRect(added[5], Rectangle(Point(0.5f, -1), Point(1, -1 / 3.0f)));
    expectFatal([&] { table->add(new GUIElement(entity())); }, "GUITable is full!", "src/brisk/gui/kit/table.cpp");
    expectFatal([&] { table->setColumnWeight(2, 1); }, "Column index out of range!", "src/brisk/gui/kit/table.cpp");
    expectFatal([&] { table->setRowWeight(-1, 1); }, "Row index out of range!", "src/brisk/gui/kit/table.cpp");
}

TEST_F(Kit, ABadTablePutWarnsAndChangesNothing) {
    auto* table = place<GUITable>(1.0f, 2, 3);
    auto* element = new GUIElement(entity());
    testing::internal::CaptureStdout();
    // Column 2 lies past the two columns, and row -1 below zero. Each call only warns, leaving the
    // table empty and the element unparented.
    table->put(element, 2, 0);
    table->put(element, 0, -1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Table position is out of range.  No dice."), std::string::npos) << out;
    EXPECT_NE(out.find("src/brisk/gui/kit/table.cpp"), std::string::npos) << out;
    EXPECT_TRUE(table->children.empty());
    EXPECT_EQ(element->parent, nullptr);
}

// Putting an element into its own cell places it again; replacing one
// destroys it; a cell whose element goes away is empty again.
TEST_F(Kit, TableCellsKeepReplaceAndClear) {
    auto* table = place<GUITable>(1.0f, 2, 2);
    auto* first = new GUIElement(entity());
    table->put(first, 1, 1);
    const size_t entities = universe()->entities().size();
    table->put(first, 1, 1);
    // Putting an element back into its own cell neither creates nor destroys entities.
    EXPECT_EQ(universe()->entities().size(), entities);
    EXPECT_EQ(table->cells[1][1], first);

    table->put(first, 0, 0);
    EXPECT_EQ(table->cells[1][1], nullptr);
    EXPECT_EQ(table->cells[0][0], first);
    EXPECT_EQ(table->children.size(), 1u);

    auto* second = new GUIElement(entity());
    // The replaced element's entity is destroyed, so the count is back to what it was with only
    // the first element.
    table->put(second, 0, 0);
    EXPECT_EQ(universe()->entities().size(), entities);
    EXPECT_EQ(table->children, (std::list<GUIElement*>{second}));

    universe()->destroyEntity(second->entity);
    EXPECT_EQ(table->cells[0][0], nullptr);
    auto* third = new GUIElement(entity());
    // add takes the first empty cell, which the destruction above cleared.
    table->add(third);
    EXPECT_EQ(table->cells[0][0], third);
}

class Clicks : public GUIButton {
public:
    Clicks(Universe::Entity* owner, Calls& calls) : GUIButton(owner), calls(calls) {}
    // Each callback appends its name, so tests compare the exact order of calls.
    void onPress() override { calls.push_back("press"); }
    void onHold() override { calls.push_back("hold"); }
    void onRelease() override { calls.push_back("release"); }
    void onClick() override { calls.push_back("click"); }
    Calls& calls;
};

TEST_F(Kit, AButtonClicksOnlyWhenReleasedOnIt) {
    Calls calls;
    auto* button = place<Clicks>(0.25f, calls);
    pointAt(Point(0, 0));
    leftButton().down = true;
    frame();
    // The face is turned 180 degrees while held and back to no rotation after release.
    EXPECT_EQ(button->face.get_position().r, Degrees(180));
    frame();
    frame();
    leftButton().down = false;
    frame();
    // Trace: press on the first held frame, hold on each of the two further held frames, then
    // release and click on the frame the button comes up.
    EXPECT_EQ(calls, (Calls{"press", "hold", "hold", "release", "click"}));
    EXPECT_EQ(button->face.get_position().r, Angle());

    calls.clear();
    leftButton().down = true;
    frame();
    // y 0.5 is outside the button's half height of 0.25. Leaving while held loses the click even
    // though the release happens back on the button, and no holds are reported.
    pointAt(Point(0, 0.5f));
    frame();
    pointAt(Point(0, 0));
    frame();
    leftButton().down = false;
    frame();
    EXPECT_EQ(calls, (Calls{"press", "release"}));
}

struct BevelCase {
    // Half the button's width, with the expected inner corner at (-w, h).
    float pixelWidth;
    float w, h;
};

class ButtonBevel : public Kit, public testing::WithParamInterface<BevelCase> {};

// The face's inner corner: 3 pixels in, never less than half the button.
TEST_P(ButtonBevel, IsThreePixelsWide) {
    const BevelCase& c = GetParam();
    auto* button = new GUIButton(entity());
    gui->root->add(button,
                   Rectangle(Point(-c.pixelWidth, -0.25f * c.pixelWidth), Point(c.pixelWidth, 0.25f * c.pixelWidth)),
                   View(nullptr), 0);
    // The face figure's first child holds the shapes in the order face, highlight, shadow.
    const ShapeSet shapes = button->face.data->children.begin()->second.data->shapes;
    ASSERT_EQ(shapes.size(), 3u);
    EXPECT_EQ(shapes[0].data->desc.ambient, GUI_FACE);
    EXPECT_EQ(shapes[1].data->desc.ambient, GUI_HIGHLIGHT);
    EXPECT_EQ(shapes[2].data->desc.ambient, GUI_SHADOW);
    const Point corner = shapes[0][0][0];
    // Half width 1: px is 0.01, and 3 px is 0.03, giving w 0.97 and h 0.25 - 0.03 = 0.22. Half
    // width 0.05: px is 0.2, so 3 px is 0.6, which exceeds the button's half, leaving w 0.5 and h
    // 0.25 * 0.5 = 0.125.
    EXPECT_NEAR(corner.x, -c.w, 1e-5f);
    EXPECT_NEAR(corner.y, c.h, 1e-5f);
}

// A button 2 wide has px 0.01; one 0.1 wide has px 0.2.
INSTANTIATE_TEST_SUITE_P(Sizes, ButtonBevel,
                         testing::Values(BevelCase{1, 0.97f, 0.22f}, BevelCase{0.05f, 0.5f, 0.125f}));

TEST_F(Kit, ButtonContentFitsByTheTighterSide) {
    auto* button = place<GUIButton>(0.5f);
    Figure figure;
    button->setContent(figure, Rectangle(Point(-1, -1), Point(1, 1)));
    ASSERT_TRUE(button->contentHolder.data);
    // A 2 by 2 content box in a button 2 wide and 1 tall fits by the height, giving scale 0.5.
    EXPECT_EQ(button->contentHolder.get_position().s.scale, 0.5f);
}

TEST_F(Kit, AFillerPaintsItsBoxEveryFrame) {
    auto* filler = place<GUIFiller>(0.5f);
    ASSERT_NE(filler->graphic, nullptr);
    GraphicFigure* first = filler->graphic;
    EXPECT_EQ(first->target, filler->view);
    filler->setRect(Rectangle(Point(-1, -0.25f), Point(1, 0.25f)));
    // setRect builds a new graphic rather than changing the old one.
    EXPECT_NE(filler->graphic, first);
    frame();
    frame();
    const std::string last = log.back();
    // The last log line ends with the number of shapes drawn.
    EXPECT_EQ(last.substr(last.rfind(' ') + 1), "3") << last; // the box and the arrow
}

TEST_F(Kit, ASliderFollowsThePointerWithinItsTravel) {
    class Reports : public GUISlider {
    public:
        using GUISlider::GUISlider;
        void onSlide(float v) override { slides.push_back(v); }
        void onSet(float v) override { sets.push_back(v); }
        std::vector<float> slides, sets;
    };
    auto* slider = place<Reports>(0.25f, 0.0f);
    EXPECT_NEAR(slider->left, -0.91f, 1e-5f);
    EXPECT_NEAR(slider->width, 1.82f, 1e-5f);
    // Starting value 0 puts the knob at the left end of its travel, -0.91, with width 1.82 to the
    // right end.
    EXPECT_NEAR(slider->knob->where.t.x, -0.91f, 1e-5f);

    pointAt(Point(-0.5f, 0));
    leftButton().down = true;
    frame();
    pointAt(Point(0, 0));
    frame();
    // The value is (x - left) / width: (0 + 0.91) / 1.82 = 0.5.
    EXPECT_NEAR(slider->value(), 0.5f, 1e-6f);
    pointAt(Point(0.95f, 0));
    frame();
    // x 0.95 lies past the right end at 0.91, so the value is held at 1.
    EXPECT_EQ(slider->value(), 1.0f);
    EXPECT_NEAR(slider->knob->where.t.x, 0.91f, 1e-5f);
    leftButton().down = false;
    frame();
    EXPECT_EQ(slider->sets, std::vector<float>{1.0f});
    // One slide for each move while held. The release reports the set value once.
    EXPECT_EQ(slider->slides.size(), 2u);

    slider->setValue(1.5f, false);
    // setValue does not clamp: 1.5 stays, and the knob goes past the end of its travel.
    EXPECT_EQ(slider->value(), 1.5f);
    EXPECT_GT(slider->knob->where.t.x, 0.91f);
    slider->setValue(0.2f, true);
    EXPECT_EQ(slider->sets.back(), 0.2f);
}

class SelectBoxes : public Kit {
protected:
    void SetUp() override {
        Kit::SetUp();
        box = place<GUISelectBox>(0.5f, "pick one", Font(nullptr), 12.0f, ShapeSet(nullptr));
    }
    // Holds the key down for one frame, then up for one frame, so each call is one press.
    void press(ProxyButton Keyboard::*member) {
        key(member).down = true;
        frame();
        key(member).down = false;
        frame();
    }
    GUISelectBox* box = nullptr;
};

TEST_F(SelectBoxes, AddsEachOptionOnce) {
    EXPECT_TRUE(box->addOption("a"));
    EXPECT_FALSE(box->addOption("a"));
    // Duplicates and the empty string are refused. With nothing chosen, the placeholder is shown.
    EXPECT_FALSE(box->addOption(""));
    EXPECT_TRUE(box->hasOption("a"));
    EXPECT_FALSE(box->hasOption(""));
    EXPECT_EQ(box->selected(), "pick one");
    EXPECT_EQ(box->markerSize, 0.25f);
}

TEST_F(SelectBoxes, KeysStepThroughTheOptionsWithTheFocus) {
    box->addOption("a");
    box->addOption("b");
    click(Point(0, 0));
    // A click on the box gives it the focus, and its face takes the focus tint.
    ASSERT_EQ(gui->focused, box);
    EXPECT_EQ(box->face.tint(), box->focusColor);
    const Calls expected = {"a", "b", "a"};
    // Down steps a then b, then wraps round to a.
    for (const std::string& option : expected) {
        press(&Keyboard::down);
        EXPECT_EQ(box->selected(), option);
    }
    box->select("");
    // select("") clears the choice. Up from no choice goes to the last option, b.
    press(&Keyboard::up);
    EXPECT_EQ(box->selected(), "b");
    press(&Keyboard::home);
    EXPECT_EQ(box->selected(), "a");

    key(&Keyboard::home).down = true;
    key(&Keyboard::end).down = true;
    key(&Keyboard::left).down = true;
    key(&Keyboard::down).down = true;
    // With several navigation keys down in the same frame, the selection stays at a.
    frame();
    EXPECT_EQ(box->selected(), "a");
}

TEST_F(SelectBoxes, AFreeValueAndARemovedOptionShowAsTheyShould) {
    box->addOption("a");
    // A value that is no option returns false, yet is shown through the box's custom entry.
    EXPECT_FALSE(box->select("zz"));
    EXPECT_EQ(box->selected(), "zz");
    EXPECT_EQ(box->current, &box->custom);
    EXPECT_TRUE(box->select("a"));
    EXPECT_TRUE(box->removeOption("a"));
    EXPECT_FALSE(box->removeOption("a"));
    // Removing the chosen option falls back to the placeholder, and a second removal returns
    // false.
    EXPECT_EQ(box->selected(), "pick one");
}

} // namespace
