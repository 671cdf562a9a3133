#pragma once
// The slot a timeline file is read into.

#include "brisk/reflect/reflect.h"

namespace vapor {

// Frees what a read left in the slot unless someone took it over, also when
// a fatal error thrown back by a hook ends the read half way.
class ReadSlot {
public:
    ReadSlot() = default;
    ReadSlot(const ReadSlot&) = delete;
    ReadSlot& operator=(const ReadSlot&) = delete;
    ~ReadSlot() {
        if (slot && slot->refCount() == 0)
            delete slot;
    }
    brisk::Reflected* slot = nullptr;
};

} // namespace vapor
