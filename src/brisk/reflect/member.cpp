/*
 * Out-of-line fatal reports for member descriptors: an inverted version range, use of a removed
 * member, a present member asked to read into the upgrade bag, and serial writing or reading
 * without the serial stream.
 */
#include "brisk/reflect/member.h"

#include "brisk/core/errors.h"

namespace brisk {
namespace registered {

void checkVersions(uint32_t initialVersion, uint32_t finalVersion) {
    if (finalVersion < initialVersion)
        BRISK_FATAL("Member initial version is later than final version!");
}

void memberGone(const char* what) {
    BRISK_FATAL(std::string("Can't ") + what + ": member no longer exists!");
}

void memberInBag() {
    BRISK_FATAL("SerialData shouldn't hold existing members!");
}

void serialFormsMissing() {
    BRISK_FATAL("Members cannot be written or read without the serial stream.");
}

} // namespace registered
} // namespace brisk
