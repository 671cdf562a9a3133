/*
 * Registers Picture for reflection and as the kinds "Picture" and "Image", then draws it as a
 * tinted rectangle. load decodes the image and sets halfSize and a rectangle of that size, which
 * modeScale and update read. update exits at once while there is no image data, so a failed or
 * missing load draws nothing. Each update multiplies scale by modeScale and places the rectangle
 * in the view at the picture's depth.
 */
#include "vapor/picture.h"

#include "brisk/graphics/graphics.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/environment.h"
#include "vapor/registry.h"

#include <algorithm>
#include <cmath>

namespace vapor {

brisk::TypeID Picture::typeID;

namespace {

using brisk::registered::Class;
using brisk::registered::member;

// Runs once during static initialisation. cannotCreate leaves construction to the kind
// registrations below, which pass the environment.
const bool pictureRegistered = [] {
    Class<Picture> c("vapor::Picture", "Displays a raster image.", 1, &Class<Picture>::cannotCreate);
    c.addMember(member(&Picture::x, "x", ""))
        .addMember(member(&Picture::y, "y", ""))
        .addMember(member(&Picture::xv, "xv", ""))
        .addMember(member(&Picture::yv, "yv", ""))
        .addMember(member(&Picture::ori, "ori", ""))
        .addMember(member(&Picture::scale, "scale", ""))
        .addMember(member(&Picture::scaleMode, "scaleMode", ""))
        .addMember(member(&Picture::blendMode, "blendMode", ""))
        .addMember(member(&Picture::depth, "depth", ""))
        .addMember(member(&Picture::r, "r", ""))
        .addMember(member(&Picture::g, "g", ""))
        .addMember(member(&Picture::b, "b", ""))
        .addMember(member(&Picture::a, "a", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Picture> pictureKind("Picture");
const RegisteredPatch<Picture> imageKind("Image");

constexpr float kInvisible = 0.005f;

} // namespace

Picture::Picture(Environment* environment) : environment(environment) {}

bool Picture::load(const brisk::File& file) {
    // A failed decode leaves image.data empty; update checks that on every frame.
    image = environment->graphics->decodeImage(file);
    if (!image.data)
        return false;

    halfSize = image.bounds().b;
    shape = brisk::Shape(brisk::Material(brisk::WHITE));
    shape.buildRectangle(-halfSize.x, -halfSize.y, halfSize.x, halfSize.y);
    return true;
}

float Picture::modeScale() const {
    const float top = environment->graphics->get_top();
    // kx brings the half-width to 1 and ky brings the half-height to top. With halfSize (1, 0.5)
    // and top 0.75: kx is 1 and ky is 1.5, so fit gives 1, cover 1.5 and between about 1.22. Mode
    // 5 gives sqrt(1.5625) / 0.5 = 2.5.
    const float kx = 1 / halfSize.x;
    const float ky = top / halfSize.y;
    switch (scaleMode) {
    case 0:
        return std::min(kx, ky);
    case 1:
        return std::max(kx, ky);
    case 2:
        return sqrtf(kx * ky);
    case 3:
        return kx;
    case 4:
        return ky;
    case 5:
        return sqrtf(1 + top * top) / std::min(halfSize.x, halfSize.y);
    default:
        return 1;
    }
}

void Picture::update() {
    // The negated test also skips an alpha that is NaN.
    if (!image.data || !(a > kInvisible))
        return;

    const float top = environment->graphics->get_top();
    const brisk::Transform where(brisk::Point(x + xv * top, y + yv * top), brisk::Angle(ori),
                                 brisk::Scale(scale * modeScale()));
    shape.get_material() = brisk::Material(brisk::Color(r, g, b, a), static_cast<uint32_t>(blendMode));

    brisk::View view = environment->view(depth);
    view.set_position(where);
    // The view's position carries the whole transform, so the shape is added with an identity one.
    view.add(shape, brisk::Transform());
}

} // namespace vapor
