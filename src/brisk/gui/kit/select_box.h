#pragma once
// Shows one value out of a list of text options. With the focus, the arrow
// keys, Home and End step through the options. It shows a placeholder while
// nothing is chosen and can show a free value that is not in the list.

#include "brisk/graphics/font.h"
#include "brisk/gui/element.h"

#include <list>
#include <string>

namespace brisk {

class GUISelectBox : public GUILayout {
public:
    struct Option {
        std::string text;
        View view{nullptr};
        // Of the text's first line, in font units; 0 without a line.
        float width = 0;
    };

    // A font or marker without data takes the default.
    GUISelectBox(Universe::Entity* owner, const std::string& placeholderText, const Font& font, float textSize,
                 const ShapeSet& marker);

    void resized() override;
    void focusGained(GUICursor& cursor) override;
    void focusUpdate(GUICursor& cursor) override;
    void focusLost(GUICursor& cursor) override;
    void hover(GUICursor&) override {}
    void press(GUICursor&) override {}
    void hold(GUICursor&) override {}
    void release(GUICursor&) override {}
    // The whole box, so the box itself is picked.
    bool hitTest(GUICursor& cursor) override { return GUIElement::hitTest(cursor); }

    // False for an empty text or one already present.
    bool addOption(const std::string& text);
    bool removeOption(const std::string& text);
    void clearOptions();
    bool hasOption(const std::string& text) const;
    // True for one of the options; any other text is shown as the free value.
    bool select(const std::string& text);
    // The placeholder's text while nothing is chosen.
    std::string selected() const;
    void renderOption(Option& option, const Color& color);
    void refresh();

    Font font;
    float textSize;
    Color idleColor;
    Color textColor;
    Color placeholderColor;
    Color focusColor;
    ShapeSet marker;
    std::list<Option> options;
    Option placeholder;
    Option custom;
    Option* current;
    float markerSize = 0;
    Shape textArea;
    View face{nullptr};
    View text{nullptr};
    View markerView{nullptr};
};

} // namespace brisk
