// The process entry. It grows into the platform's main once the program
// exists; for now it reports the memory tracker's summary and ends.

#include "brisk/util/memory.h"

int main() {
    brisk::reportActiveMemory();
    return 0;
}
