#include "brisk/reflect/serialization.h"

#include "brisk/util/errors.h"

namespace brisk {

uint32_t nextItemTypeId() {
    static uint32_t counter = 1;
    return counter++;
}

void wrongTypedGet() {
    BRISK_FATAL("Wrong-typed get() from SerialData object.");
}

void memberNotInBag() {
    BRISK_FATAL("Member not available in SerialData...");
}

} // namespace brisk
