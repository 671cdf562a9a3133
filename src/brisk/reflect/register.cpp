#include "brisk/reflect/register.h"

#include "brisk/core/errors.h"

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

void refuseCreation() {
    BRISK_FATAL("This type cannot be deserialized.");
}

void finishClass(TypeID type) {
    registerType(type);
}

} // namespace registered
} // namespace brisk
