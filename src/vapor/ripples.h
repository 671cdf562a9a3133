#pragma once
// The kind "Ripples": a square far larger than the screen, whose pattern the
// shader program "vapor/shaders/ripple" computes as a sum of one term per
// ripple. A page makes ripples with '+' inputs ("new" numbers them "Anon #1",
// "Anon #2" and so on); each has thirteen ports read every frame and handed
// to the shader in the slot of its place in name order. The square is drawn
// with the program built for just the slots in use when the renderer has
// one. Main thread only.

#include "brisk/graphics/figure.h"
#include "brisk/graphics/shader.h"
#include "vapor/patch.h"
#include "vapor/slot_variant.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace vapor {

class Environment;

class Rippler : public Patch {
public:
    static brisk::TypeID typeID;

    struct Ripple {
        float x = 0, y = 0, z = 0;
        float vx = 0, vy = 0, vz = 0;
        // The value of the Scalar that made the ripple.
        float primary = 0;
        float r = 0, g = 0, b = 0, a = 0;
        float phase = 0;
        float rate = 1;
        float decay = 1;
    };

    // Parameter indices of element i of the four uniform arrays.
    struct Slot {
        int32_t cent;
        int32_t axis;
        int32_t rgba;
        int32_t ripp;
    };

    explicit Rippler(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    using Patch::connectInput;
    bool connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) override;
    void update() override;
    float priority() const override { return -1; }

    uint32_t capacity() const { return static_cast<uint32_t>(slots.size()); }

    // Where the square is drawn, in the units ripples are placed in.
    struct Box {
        float x0, y0, x1, y1;
        bool operator==(const Box&) const = default;
    };
    // The whole square, and the square as it is drawn now.
    static constexpr Box kSquare{-9, -9, 9, 9};
    Box drawn = kSquare;

    Environment* environment;
    std::map<std::string, Ripple> ripples;
    uint32_t newCount = 0;
    std::string newestName;
    std::vector<Slot> slots;
    brisk::Shape shape;
    brisk::Ref<brisk::Shader> shader;
    brisk::ShapeSet shapes;

    float depth = 0;
    float r = 0.5f;
    float g = 0.5f;
    float b = 0.5f;
    float a = 1;
    int32_t blendMode = 0;
    // Over a colour that adds nothing, the square is cut down to where the
    // ripples' rings can still change a pixel; false keeps the whole square,
    // the picture the cut one is checked against.
    bool bounded = true;
    // The square is drawn with the program built for the slots in use;
    // false draws it with the program of every slot, the picture the built
    // one is checked against.
    bool specialised = true;

private:
    bool makeRipple(const std::string& name, const brisk::Ref<Jack>& jack);
    void removeRipple(const std::string& name);
    // Reads the ripple's ports into it; false when its producer is gone.
    bool refresh(const std::string& name, Ripple& ripple);
    void upload(const Slot& slot, const Ripple& ripple);
    void clear(const Slot& slot);
    void blink();
    // Grows the box by the area the ripple can still brighten; false when
    // nothing bounds it.
    bool reach(const Ripple& ripple, float threshold, Box& box) const;
    // Draws the box, or, when round, the octagon whose sides touch the
    // circle the box bounds.
    void place(const Box& box, bool round);
    // The shader to draw `used` slots with: that of the program built for
    // them, holding the first `used` slots of `shader`, or `shader` itself.
    const brisk::Ref<brisk::Shader>& drawnWith(uint32_t used);

    using Variant = SlotVariant<Slot>;
    std::vector<Variant> variants_;
    bool round_ = false;
    // The ripples given slots this update, in slot order.
    std::vector<const Ripple*> placed_;
    std::string portBuffer_;
    brisk::ShapeSet none_{nullptr};
};

} // namespace vapor
