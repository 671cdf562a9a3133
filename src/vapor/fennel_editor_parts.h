// What the Fennel editor's pieces share: how elements are placed and
// labelled, and how a dial's position maps to the value it sets.

#pragma once

#include "vapor/fennel_editor.h"

#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace vapor::fennel_parts {

constexpr float kPi = std::numbers::pi_v<float>;
// The steepest envelope angle: its slope is about 318.31.
constexpr float kSteepest = 0.499f * kPi;

// Position to a value from 0 to 2; returns the position of that value.
inline float linear(float position, float& value) {
    const float b = std::clamp(1.5f * position, -1.0f, 1.0f);
    value = b + 1;
    return b / 1.5f;
}

inline float linearPosition(float value) {
    return (value - 1) / 1.5f;
}

// Angles from the flattest (position 0.5) to the steepest (1 or more).
inline float rising(float position, float& slope) {
    const float theta = std::clamp((position - 0.5f) * kPi, 0.0f, kSteepest);
    slope = std::tan(theta);
    return theta / kPi + 0.5f;
}

inline float risingPosition(float slope) {
    return std::atan(slope) / kPi + 0.5f;
}

inline brisk::Rectangle box(float x0, float y0, float x1, float y1) {
    return brisk::Rectangle(brisk::Point(x0, y0), brisk::Point(x1, y1));
}

inline brisk::View labelFor(const Fennel* editor, const std::string& label) {
    brisk::View view = editor->modules().graphics->text()->draw(label, 0, 1);
    view.persistent(true);
    return view;
}

// Beside the element rather than over it, in the editor's own view so that
// no module drawn later hides it; left of the element in the right half.
inline void drawLabel(Fennel* editor, const brisk::GUIElement& element, const std::string& label, float hoverTime) {
    if (hoverTime <= 0.5f)
        return;
    const float a = element.aspect;
    const brisk::Transform toEditor = editor->transform();
    const brisk::Point right = toEditor.pointIn(element.transform().pointOut(brisk::Point(1, a)));
    const brisk::Point left = toEditor.pointIn(element.transform().pointOut(brisk::Point(-1, a)));
    const float unit = 9 * editor->pixelSize();
    const brisk::Point size = editing::measure(editor->modules().graphics->text()->font(), label) + brisk::Point(1, 1);
    const brisk::Point topLeft =
        right.x < 0.5f ? right + brisk::Point(2 * unit, 0) : left - brisk::Point((size.x + 2) * unit, 0);
    editor->drawText(label, topLeft, -1500);
}

inline void removeShape(brisk::ShapeSet& set, const brisk::Shape& shape) {
    for (uint32_t i = 0; i < set.size(); ++i) {
        if (set[i].data == shape.data) {
            set.drop(i);
            return;
        }
    }
}

inline void place(brisk::GUILayout& layout, brisk::GUIElement* element, const brisk::Rectangle& r) {
    layout.add(element, r, brisk::View(nullptr), 0);
}

} // namespace vapor::fennel_parts
