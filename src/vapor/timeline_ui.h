#pragma once
// The timeline editor, the task "vapor.timeline": a canvas that shows the
// regions of one timeline over axis 0 (across) and axis 1 (up), a ruler
// along each axis that owns its visible range, a corner where the rulers
// meet, and a preview that loops "veloria/audio/<output>.ogg" for each
// output of the timeline at a tenth of its value. Regions are drawn, picked,
// moved and reshaped with the mouse, renamed, deleted, saved and loaded with
// the keys; files go under "veloria/". Main thread only: everything runs in
// the GUI's traversal, and the preview hands its sounds to the master mixer
// by play, pause, gain and stop requests.

#include "brisk/audio/effect/amp.h"
#include "brisk/core/module.h"
#include "brisk/geometry/2d.h"
#include "brisk/graphics/color.h"
#include "brisk/graphics/figure.h"
#include "brisk/graphics/font.h"
#include "brisk/graphics/shape.h"
#include "brisk/graphics/view.h"
#include "brisk/gui/element.h"
#include "vapor/editor_files.h"
#include "vapor/timeline.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace brisk {
class Audio;
class GUICursor;
} // namespace brisk

namespace vapor {

class Timeline_UI : public brisk::GUILayout {
public:
    class Canvas;
    class Ruler;
    class Corner;
    class Preview;

    // Without a timeline the editor makes its own, with a preview whose two
    // axes stay at 0.
    explicit Timeline_UI(brisk::Universe::Entity* owner, const brisk::Ref<Timeline>& given = nullptr);
    ~Timeline_UI() override;
    Timeline_UI(const Timeline_UI&) = delete;
    Timeline_UI& operator=(const Timeline_UI&) = delete;

    // The rulers are 56-pixel bands below and right of the canvas, never
    // wider than a quarter of the window.
    void resized() override;
    void update() override;
    void focusGained(brisk::GUICursor&) override {}
    // The editor's keys, whichever of its parts has the focus.
    void focusUpdate(brisk::GUICursor&) override;
    void focusLost(brisk::GUICursor&) override;
    bool receivesChildEvents() override { return true; }

    brisk::Ref<Timeline> timeline;
    Canvas* canvas = nullptr;
    Ruler* xRuler = nullptr;
    Ruler* yRuler = nullptr;
    Corner* corner = nullptr;
    // Null when the editor was given its timeline.
    Preview* preview = nullptr;
};

// Canvas space runs from -1 to 1 across and from -a to a up (a the aspect);
// an X value u lies at x = (u - cX) / hX and a Y value v at
// y = a (v - cY) / hY, with the rulers' centres and half ranges.
class Timeline_UI::Canvas : public brisk::GUIElement {
public:
    using Region = Timeline::Region;

    enum Mode : int {
        Idle = 0,
        Draw = 1,
        Move = 2,
        Resize = 3,
        Pan = 4,
        Rename = 5,
        SavePrompt = 101,
        LoadPrompt = 102
    };
    // What a press near a region's edges took hold of.
    enum Grip : int { Outer = 1, GripX = 2, GripY = 4, HighX = 8, HighY = 16, Symmetric = 32 };

    struct RegionCache {
        brisk::ShapeSet shapes;
        std::string text;
        // The outer box in axis units.
        brisk::Point centre;
        brisk::Point halfSize;
        // Accumulated while the selection is dragged; zero otherwise.
        brisk::Point offset;
    };

    Canvas(brisk::Universe::Entity* owner, Timeline_UI* window, Timeline* edited);

    void resized() override;
    void update() override;
    void hover(brisk::GUICursor& cursor) override;
    void hoverLeave(brisk::GUICursor& cursor) override;
    void press(brisk::GUICursor& cursor) override;
    void hold(brisk::GUICursor& cursor) override;
    void release(brisk::GUICursor& cursor) override;

    // In axis units; empty for a region without a range on either ruler's
    // axis, which is then neither drawn nor picked.
    brisk::ShapeSet regionShapes(const Region& region, const brisk::Color& colour, bool outline) const;
    void refreshRegion(Region& region);
    void clearSelection();
    RegionCache& cacheFor(Region* region);

    // Grip flags, 0 for a miss. Fatal for a region without both ranges.
    using brisk::GUIElement::hitTest;
    int hitTest(const Region& region, const brisk::Point& p) const;
    // The drag is in canvas space. Keeps bot <= lo <= hi <= top.
    void resizeRegion(Region& region, int flags, const brisk::Point& drag) const;
    // Spans the press and current positions; its inner box is the middle
    // half of the outer one.
    Region newRegion(const brisk::GUICursor& cursor) const;
    // Once a frame while the editor has the focus.
    void keys();

    // Whether the region has a range on both rulers' axes.
    bool onAxes(const Region& region) const;
    brisk::Point toAxes(const brisk::Point& p) const;
    brisk::Point toCanvas(const brisk::Point& u) const;
    // The text module's font, for prompts, notices and labels.
    const brisk::Font& textFont() const;

    Timeline_UI* window;
    Timeline* timeline;
    Ruler* xRuler = nullptr;
    Ruler* yRuler = nullptr;
    brisk::Font font{nullptr};
    brisk::Shape background;
    brisk::Shape gridLine;
    brisk::Shape crosshair;
    brisk::Shape limitLine;
    brisk::Shape valueLine;
    brisk::Point hoverPoint;
    int mode = Idle;
    Region* target = nullptr;
    int grip = 0;
    std::string typedName;
    brisk::View regionView{nullptr};
    std::map<Region*, RegionCache> cache;
    brisk::Color normalColor{0.2f, 0.5f, 0.8f};
    brisk::Color selectedColor{0.7f, 0.4f, 0.2f};
    brisk::Color editColor{0.7f, 0.2f, 0.4f};
    std::set<Region*> selection;
    brisk::ShapeSet pending;
    // The outcome of the last save or load, on screen for a while.
    editing::Notice notice;

private:
    void markPointer(const brisk::GUICursor& cursor);
    void click(const brisk::GUICursor& cursor);
    bool rename();
    void relabel(const std::string& label);
    void deleteSelection();
    void save();
    void load();
    void report(const editing::Outcome& outcome);
    void drawPrompt();
    void drawNotice();
    void drawGrid();
    void drawRegions();
};

// A band along the canvas; u runs along it from -halfLength to halfLength,
// v across it from -1 to 1 with v = 1 on the canvas side, and an axis value
// t lies at u = (t - centre) halfLength / half.
class Timeline_UI::Ruler : public brisk::GUIElement {
public:
    struct Label {
        float position;
        std::string text;
    };

    // The tick values step k for k from first up to end (not included).
    struct Ticks {
        int64_t first = 0;
        int64_t end = 0;
        float step = 0;
        float at(int64_t k) const { return static_cast<float>(static_cast<double>(k) * step); }
    };
    // A view never shows more than this many ticks.
    static constexpr int64_t kMaxTicks = 1000;

    // Fatal when the canvas has a ruler of that direction already.
    Ruler(brisk::Universe::Entity* owner, Canvas* canvas, uint32_t axis, bool vertical);

    void resized() override;
    void update() override;
    // The left button zooms about the press point, any other pans.
    void hold(brisk::GUICursor& cursor) override;

    // The whole basic range of the axis in view, with 2.5 % to spare.
    void bindAxis();
    // Clamps the view to the axis's hard limit, picks the tick step and lays
    // the labels out; after every change of centre or half.
    void layout();
    float clampToLimit(float value, bool allowOvershoot) const;
    // The ticks in view, from `before` steps below the first label value to
    // the last: false, with nothing to draw, when the step is not a usable
    // positive number, when neighbouring ticks would fall on the same value
    // or when there would be more than kMaxTicks of them.
    bool tickSpan(int64_t before, Ticks& span) const;

    Canvas* canvas;
    Timeline* timeline;
    uint32_t axis;
    bool vertical;
    // The axis's Scalar, or a stand-in over -1 .. 1 when the axis has none.
    Scalar* scalar = nullptr;
    brisk::Shape background;
    brisk::View bandView{nullptr};
    brisk::View tickLayer{nullptr};
    brisk::View labelLayer{nullptr};
    float halfLength = 1;
    brisk::View nameView{nullptr};
    // One step's worth of marks, one shape per level.
    brisk::ShapeSet ticks;
    brisk::Shape endGlyph;
    brisk::Shape limitGlyph;
    brisk::Shape markerShape;
    bool atLow = false;
    bool atHigh = false;
    float centre = 0;
    float half = 1;
    float step = 1;
    bool markerShown = false;
    float marker = 0;
    std::map<float, Label> labels;

private:
    brisk::Ref<Scalar> standIn;
};

// The square where the two rulers meet.
class Timeline_UI::Corner : public brisk::GUIElement {
public:
    explicit Corner(brisk::Universe::Entity* owner) : GUIElement(owner) {}

    void resized() override;
    void update() override;

    brisk::Shape lower;
    brisk::Shape upper;
};

// Every output of the timeline gets a texture: its sound loops at a tenth of
// the output's value. The timeline's axes are bound to two values that stay
// at 0; a preview time and entrainment advance beside them.
class Timeline_UI::Preview {
public:
    class Ticker;
    class Ramper;
    class Normalized;
    class Texture;

    // Binds the timeline's axes 0 and 1.
    Preview(const brisk::ModuleSet& modules, const brisk::Ref<Timeline>& timeline);
    ~Preview();
    Preview(const Preview&) = delete;
    Preview& operator=(const Preview&) = delete;

    // A texture is made on the first frame its output exists, unless the
    // output is one of the region name still being typed, and goes on the
    // first frame it is missing.
    void update(const std::string* unsettled = nullptr);

    brisk::ModuleSet modules;
    brisk::Ref<Timeline> timeline;
    brisk::Ref<Ticker> ticker;
    brisk::Ref<Ramper> ramper;
    brisk::Ref<Normalized> xAxis;
    brisk::Ref<Normalized> yAxis;
    std::map<std::string, brisk::Ref<Texture>> textures;
    // Region names whose missing loop was reported.
    std::set<std::string> missing;
};

// Seconds since the preview's time zero, wrapping every hour.
class Timeline_UI::Preview::Ticker : public Scalar::Time {
public:
    std::string describe() const override { return "Time"; }
    float value() const override { return time; }
    float span() const override { return 900; }
    float limit() const override { return 4; }

    // The clock time at which the preview time is 0.
    float start = 0;
    float time = 0;
};

class Timeline_UI::Preview::Ramper : public Scalar::Clamped {
public:
    std::string describe() const override { return "Entrainment"; }
    float value() const override { return level; }

    float target = 0;
    float level = 0;
};

// A named value over the basic range -1 .. 1 without a limit.
class Timeline_UI::Preview::Normalized : public Scalar::Norm {
public:
    explicit Normalized(std::string name) : name(std::move(name)) {}

    std::string describe() const override { return name; }
    float value() const override { return stored; }

    std::string name;
    float stored = 0;
};

// One output's looping sound; silent for good when its file gives none.
class Timeline_UI::Preview::Texture : public brisk::RefCounted {
public:
    // Registers the sound with the master mixer, paused, at gain 0; silent
    // without an audio module.
    Texture(brisk::Audio* audioModule, const std::string& path, const brisk::Ref<Jack>& output);
    // Silences the sound and takes it out of the master mixer.
    ~Texture() override;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    // The gain follows a tenth of the value; a sound is paused the frame
    // after its gain reached 0.
    void update();

    brisk::Audio* audio;
    brisk::Ref<brisk::Amp> amp;
    brisk::Ref<Jack> source;
    int uses = 0;
};

} // namespace vapor
