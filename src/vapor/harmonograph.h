#pragma once
// The kind "Harmonograph": one line in space summed from damped sinusoids,
// the harmonics, which the page makes on demand and feeds from other
// patches' Scalars. Every frame the patch hands the harmonics to the shader
// "vapor/shaders/harmonograph" as uniform arrays and draws a line whose
// vertices carry only the curve parameter t; the shader traces the curve.
// Only the text mesh export evaluates the curve here. The line is drawn
// with the program built for just the slots in use when the renderer has
// one. Main thread only.

#include "brisk/graphics/figure.h"
#include "brisk/graphics/shader.h"
#include "brisk/graphics/view.h"
#include "vapor/patch.h"
#include "vapor/slot_variant.h"

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace vapor {

class Environment;

class Harmonogram : public Patch {
public:
    // Parameter indices into the patch's shader of element i of "axis",
    // "rgba" and "harm".
    struct Slot {
        int32_t axis = -1;
        int32_t rgba = -1;
        int32_t harm = -1;
    };

    struct HarmonicInput {
        float value = 0;
        brisk::Ref<Jack> source;
    };

    struct Harmonic {
        HarmonicInput x, y, z, w;
        HarmonicInput r, g, b, a;
        HarmonicInput phase;
        HarmonicInput frequency{1, {}};
        HarmonicInput decay{1, {}};
        HarmonicInput width;
    };

    // So small a step cannot ask for billions of vertices.
    static constexpr uint32_t kMaxVertices = 1u << 20;

    static brisk::TypeID typeID;

    explicit Harmonogram(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    using Patch::connectInput;
    bool connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) override;
    void update() override;
    float priority() const override { return -1; }

    // length / step + 0.5, truncated; 0 for a negative, NaN or infinite
    // quotient.
    uint32_t vertexCount() const;
    // Writes "harmonograph<R>.obj" in the working directory, R the next
    // number of the export generator; a file that cannot be written is
    // given up silently.
    void exportMesh() const;

    Environment* environment;
    // Byte-wise name order, which decides the slots: D#10 before D#2.
    std::map<std::string, Harmonic> harmonics;
    uint32_t newCount = 0;
    std::string newestName;
    // Fixed by the program's arrays at construction.
    std::vector<Slot> slots;
    brisk::Shape shape;
    brisk::Ref<brisk::Shader> shader;
    brisk::ShapeSet shapes;

    float step = 0;
    float length = 0;
    // Reflected only.
    float rate = 1;
    float spatialDecay = 1;
    float colorDecay = 1;
    float x = 0;
    float y = 0;
    // The shader's "centerZ", not the view's depth.
    float z = 0;
    float ori = 0;
    float scale = 1;
    float objExport = 0;
    float depth = 0;
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
    int32_t blendMode = 0;
    // 1 or more: vertices in increasing t; less: decreasing.
    int32_t drawOrder = 1;
    // The line is drawn with the program built for the slots in use; false
    // draws it with the program of every slot, the picture the built one is
    // checked against.
    bool specialised = true;

private:
    // Returns the number of slots given to harmonics.
    uint32_t uploadHarmonics();
    void buildLine();
    // The shader to draw `used` slots with: that of the program built for
    // them, holding the first `used` slots of `shader` and its other
    // uniforms, or `shader` itself.
    const brisk::Ref<brisk::Shader>& drawnWith(uint32_t used);

    // `copied` pairs the parameter indices of `shader` with those of the
    // variant's for every uniform outside the slots.
    struct Variant : SlotVariant<Slot> {
        std::vector<std::pair<uint32_t, uint32_t>> copied;
    };
    std::vector<Variant> variants_;

    // Held from frame to frame, so that a frame makes no view.
    brisk::View view_{nullptr};
};

} // namespace vapor
