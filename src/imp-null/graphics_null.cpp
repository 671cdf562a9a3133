// The renderer of a program without a window: the headless dummy, for unit
// tests and headless tools.

#include "brisk/graphics/graphics.h"

namespace brisk {

GraphicsImp* GraphicsImp::create(Graphics* owner) {
    return new GraphicsImp_Dummy(owner);
}

} // namespace brisk
