// Registers two classes under one name before main: the program must stop
// at start-up, before main runs.

#include "brisk/reflect/register.h"

#include <cstdio>

namespace {

struct First : brisk::Reflected {
    brisk::TypeID type() const override { return brisk::TypeID(); }
};
struct Second : brisk::Reflected {
    brisk::TypeID type() const override { return brisk::TypeID(); }
};

const bool registered = [] {
    brisk::registered::finishClass(brisk::registered::Class<First>("Twin", "The first.", 1).id());
    brisk::registered::finishClass(brisk::registered::Class<Second>("Twin", "The second.", 1).id());
    return true;
}();

} // namespace

int main() {
    std::puts("main was reached");
    return 0;
}
