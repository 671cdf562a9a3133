// Built into the testing variant of the game only: a task that draws the
// same picture every frame until the game ends, for screenshots. Over a dark
// grey background, a row of squares (opaque red, half-transparent green,
// added blue, an orange multiplication, a white square in a view tinted
// cyan), a yellow square in a view that clips it to a band, and a line of
// text.

#include "brisk/graphics/graphics.h"
#include "brisk/graphics/text.h"
#include "brisk/program/program.h"

namespace {

using brisk::Color;
using brisk::Material;
using brisk::Point;
using brisk::Shape;
using brisk::Transform;

Shape square(const Material& material, float x0, float y0, float x1, float y1) {
    Shape made(material);
    made.buildRectangle(x0, y0, x1, y1);
    return made;
}

class DrawTask : public brisk::Module {
public:
    explicit DrawTask(const brisk::ModuleSet& modules)
        : Module(modules), background_(square(Material(Color(0.25f, 0.25f, 0.25f, 1)), -1, -1, 1, 1)),
          red_(square(Material(Color(1, 0, 0, 1)), -0.9f, 0.2f, -0.6f, 0.5f)),
          green_(square(Material(Color(0, 1, 0, 0.5f)), -0.5f, 0.2f, -0.2f, 0.5f)),
          blue_(square(Material(Color(0, 0, 1, 1), brisk::Mat_Add), -0.1f, 0.2f, 0.2f, 0.5f)),
          orange_(square(Material(Color(1, 0.5f, 0, 1), brisk::Mat_Multiply), 0.3f, 0.2f, 0.6f, 0.5f)),
          white_(square(Material(Color(1, 1, 1, 1)), 0.7f, 0.2f, 1.0f, 0.5f)),
          yellow_(square(Material(Color(1, 1, 0, 1)), -0.3f, -0.3f, 0.3f, 0.3f)) {}

    void update() override {
        graphics->view(100).add(background_, Transform());

        brisk::View row = graphics->view(0);
        for (const Shape* shape : {&red_, &green_, &blue_, &orange_})
            row.add(*shape, Transform());
        brisk::View tinted = row.child(-1);
        tinted.tint() = Color(0.5f, 1, 1, 1);
        tinted.add(white_, Transform());

        brisk::View band = graphics->view(0);
        band.set_position(Transform(Point(0, -0.25f)));
        band.set_clip(0.1f);
        band.add(yellow_, Transform());

        graphics->text()->draw(graphics->view(-1), "VELORIA", Transform(Point(0, -0.55f), brisk::Scale(0.05f)), 0, 0,
                               0);
    }

private:
    Shape background_, red_, green_, blue_, orange_, white_, yellow_;
};

brisk::RegisteredTask<DrawTask> registration("testing.draw", "Draws a test picture every frame.");

} // namespace
