// The text-entry field, typed into through the GUI module.

#include "gui_support.h"

#include "brisk/gui/kit/field.h"
#include "support/fatal.h"

#include <gtest/gtest.h>

using namespace brisk;
using gui_testing::GUIModules;

namespace {

using Calls = std::vector<std::string>;

// Records each notification, and for edits the text at that moment, into the fixture's list.
class Noting : public GUIField {
public:
    Noting(Universe::Entity* owner, const std::string& text, bool multiLine, Calls& calls)
        : GUIField(owner, text, multiLine, Font(nullptr), 20.0f, 1, 0), calls(calls) {}
    void onEdit() override { calls.push_back("edit:" + text()); }
    void onUnfocus() override { calls.push_back("unfocus"); }
    void onEnter() override { calls.push_back("enter"); }
    void onDone() override { calls.push_back("done"); }
    Calls& calls;
};

class Fields : public GUIModules {
protected:
    // The field spans the root across the middle, so the click at (0,0) lands on it. The click's
    // two frames press and then release the button, so the tests' first typed frame has no button
    // held. setText with false adds no notification, and the list is cleared so tests see only
    // their own.
    Noting* make(const std::string& text, bool multiLine) {
        auto* field = new Noting(entity(), text, multiLine, calls);
        gui->root->add(field, Rectangle(Point(-1, -0.3f), Point(1, 0.3f)), View(nullptr), 0);
        click(Point(0, 0));
        gui->focus(field);
        field->setText(text, false);
        calls.clear();
        return field;
    }
    // The whole string arrives in one frame; control characters in it act as keys.
    void type(const std::string& text) {
        input->typed = text;
        frame();
    }

    Calls calls;
};

// 'a' and 'b' go in and the backspace removes 'b', yet one edit is reported for the frame. The
// caret stands after 'a' with no selection.
TEST_F(Fields, TypingAndBackspaceInOneFrameEditOnce) {
    Noting* field = make("", false);
    type("ab\b");
    EXPECT_EQ(field->text(), "a");
    EXPECT_EQ(calls, Calls{"edit:a"});
    EXPECT_EQ(field->caret(), field->layout.glyphOfText(1));
    EXPECT_EQ(field->anchor, field->caret());
}

// On a single line, Enter inserts nothing but still reports an edit with the unchanged text, then
// enter and done.
TEST_F(Fields, EnterEndsASingleLineEdit) {
    Noting* field = make("abc", false);
    type("\n");
    EXPECT_EQ(field->text(), "abc");
    EXPECT_EQ(calls, (Calls{"edit:abc", "enter", "done"}));
}

TEST_F(Fields, EnterBreaksAMultiLineTextAndShiftOnlyBreaks) {
    Noting* field = make("ab", true);
    type("\n");
    EXPECT_EQ(field->text(), "ab\n");
    EXPECT_EQ(calls, (Calls{"edit:ab\n", "enter", "done"}));
    calls.clear();
    // With shift held, Enter only inserts a break: no enter or done follows the edit.
    key(&Keyboard::shift).down = true;
    type("\n");
    EXPECT_EQ(field->text(), "ab\n\n");
    EXPECT_EQ(calls, (Calls{"edit:ab\n\n"}));
}

struct SelectionCase {
    const char* typed;
    const char* result;
};

class SelectionTyping : public Fields, public testing::WithParamInterface<SelectionCase> {};

// "abc" with the caret at its end and the anchor after "a".
TEST_P(SelectionTyping, ReplacesTheSelection) {
    Noting* field = make("", false);
    field->setText("abc", false);
    field->anchor = field->layout.glyphOfText(1);
    type(GetParam().typed);
    EXPECT_EQ(field->text(), GetParam().result);
    EXPECT_EQ(field->caret(), field->layout.glyphOfText(static_cast<uint32_t>(field->text().size())));
    EXPECT_EQ(field->anchor, field->caret());
}

INSTANTIATE_TEST_SUITE_P(Keys, SelectionTyping,
                         testing::Values(SelectionCase{"x", "ax"}, SelectionCase{"\b", "a"},
                                         SelectionCase{"\x7f", "a"}));

TEST_F(Fields, DeletingPastEitherEndStillNotifies) {
    Noting* field = make("ab", false);
    // Delete at the end removes nothing but still reports an edit; the same holds for backspace
    // once home has moved the caret to 0.
    type("\x7f");
    EXPECT_EQ(field->text(), "ab");
    key(&Keyboard::home).down = true;
    frame();
    key(&Keyboard::home).down = false;
    EXPECT_EQ(field->caret(), 0u);
    type("\b");
    EXPECT_EQ(field->text(), "ab");
    EXPECT_EQ(calls, (Calls{"edit:ab", "edit:ab"}));
}

TEST_F(Fields, ArrowsMoveTheCaretAndShiftSelects) {
    Noting* field = make("abc", false);
    const uint32_t end = field->caret();
    // Without shift the anchor follows the caret, so there is no selection.
    key(&Keyboard::left).down = true;
    frame();
    key(&Keyboard::left).down = false;
    EXPECT_EQ(field->caret(), end - 1);
    EXPECT_EQ(field->anchor, end - 1);

    // Home and end held in the same frame leave the caret where it was.
    key(&Keyboard::home).down = true;
    key(&Keyboard::end).down = true;
    frame();
    EXPECT_EQ(field->caret(), end - 1);
    key(&Keyboard::home).down = false;
    key(&Keyboard::end).down = false;

    // With shift the anchor stays at end-1 while the caret moves, so a selection view is made.
    key(&Keyboard::shift).down = true;
    key(&Keyboard::left).down = true;
    frame();
    EXPECT_EQ(field->caret(), end - 2);
    EXPECT_EQ(field->anchor, end - 1);
    ASSERT_TRUE(field->selectionView.data);
}

TEST_F(Fields, LosingTheFocusNotifiesAndHidesTheCaret) {
    Noting* field = make("abc", false);
    EXPECT_TRUE(field->caretView.get_visible());
    gui->focus(nullptr);
    EXPECT_EQ(calls, (Calls{"unfocus", "done"}));
    EXPECT_FALSE(field->caretView.get_visible());
}

TEST_F(Fields, SetTextNotifiesOnRequest) {
    Noting* field = make("", false);
    // Notifying through setText gives the same sequence as pressing Enter, and puts the caret at
    // the end of the laid-out characters.
    field->setText("xy", true);
    EXPECT_EQ(calls, (Calls{"edit:xy", "enter", "done"}));
    EXPECT_EQ(field->caret(), static_cast<uint32_t>(field->layout.chars.size()));
}

TEST_F(Fields, TheCaretBlinksEveryHalfSecond) {
    Noting* field = make("abc", false);
    bool shown[40];
    // Each visibility is read after the clock has moved.
    for (bool& visible : shown) {
        frame();
        clock->update();
        visible = field->caretView.get_visible();
    }
    const float period = clock->get_delta();
    // The number of updates in half a second; with a delta of 1/32 s, half is 16 and index 17 must
    // show the caret hidden.
    const int half = static_cast<int>(0.5f / period);
    EXPECT_TRUE(shown[0]);
    EXPECT_FALSE(shown[half + 1]);
}

TEST_F(Fields, TheHintShowsWhileTheTextIsEmpty) {
    // Added without focus. The layout holds at most one character, so the four-character hint is
    // not laid out as the field's text. The pointer figure is a single shape with inverting blend.
    auto* field = new Noting(entity(), "", false, calls);
    field->hint = "name";
    gui->root->add(field, Rectangle(Point(-1, -0.3f), Point(1, 0.3f)), View(nullptr), 0);
    ASSERT_TRUE(field->textView.data);
    EXPECT_LE(field->layout.chars.size(), 1u);
    EXPECT_EQ(field->pointerFigure.defaults().size(), 1u);
    EXPECT_EQ(field->pointerFigure.defaults()[0].data->desc.blend, Mat_Invert);
}

} // namespace
