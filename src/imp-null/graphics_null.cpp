// The renderer of a platform without a window yet: the headless dummy.

#include "brisk/graphics/graphics.h"

namespace brisk {

GraphicsImp* GraphicsImp::create(Graphics* owner) {
    return new GraphicsImp_Dummy(owner);
}

} // namespace brisk
