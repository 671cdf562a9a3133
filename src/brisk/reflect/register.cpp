#include "brisk/reflect/register.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/serialbuffer.h"

namespace brisk {
namespace registered {

void addMemberTo(TypeID::Data& record, Reflected::Member* member) {
    if (member->initialVersion() > record.version)
        BRISK_FATAL("Member initial version higher than class..?");
    if (!member->present() && member->finalVersion() >= record.version)
        BRISK_FATAL("Removed member's version range includes class version!");
    if (member->presentAt(record.version))
        record.membersByName.emplace(member->name(), member);
    record.declared.push_back(member);
}

// A stream that names such a class is malformed, so this is a reader failure.
void refuseCreation() {
    readFailure("This type cannot be deserialized.");
}

void finishClass(TypeID type) {
    registerType(type);
}

} // namespace registered
} // namespace brisk
