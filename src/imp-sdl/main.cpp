// The process entry: everything printed goes to the file "log", emptied at
// each start, and the engine takes over.

#include "brisk/program/program.h"

#include <cstdio>

int main(int argc, char** argv) {
    if (!std::freopen("log", "w", stdout))
        return 1;
    return brisk::runGame(argc, argv);
}
