#pragma once
// The kind "Picture" (also "Image"): a rectangle in the proportions of the
// image its page loads, sized against the screen by a scale mode, tinted by
// its colour and blended by its blend mode. The image's pixels are not
// drawn. Main thread only; the image is decoded while the page compiles.

#include "brisk/graphics/image.h"
#include "brisk/graphics/shape.h"
#include "vapor/patch.h"

#include <cstdint>

namespace vapor {

class Environment;

class Picture : public Patch {
public:
    static brisk::TypeID typeID;

    explicit Picture(Environment* environment);

    brisk::TypeID type() const override { return typeID; }
    // False, and nothing drawn from then on, when no codec decodes the file.
    bool load(const brisk::File& file) override;
    void update() override;
    float priority() const override { return -1; }

    // How much the picture is enlarged for the screen in the current mode.
    float modeScale() const;

    Environment* environment;
    brisk::Image image;
    brisk::Shape shape;
    // (1, height / width) once an image is loaded.
    brisk::Point halfSize;

    float x = 0;
    float y = 0;
    // In units of the screen's top edge.
    float xv = 0;
    float yv = 0;
    float ori = 0;
    float scale = 1;
    // 0 fit, 1 cover, 2 between them, 3 width, 4 height, 5 cover at any
    // angle; any other value keeps the picture 2 units wide.
    int32_t scaleMode = 0;
    int32_t blendMode = 0;
    float depth = 0;
    float r = 1;
    float g = 1;
    float b = 1;
    // At or below 0.005 nothing is drawn.
    float a = 1;
};

} // namespace vapor
