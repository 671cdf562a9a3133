// The platform part of the program: starts the SDL library and ends it.

#include "brisk/core/errors.h"
#include "brisk/program/program.h"

#include <SDL.h>

namespace brisk {

namespace {

class ProgramImp_SDL : public ProgramImp {
public:
    ProgramImp_SDL() {
        if (SDL_Init(SDL_INIT_NOPARACHUTE) != 0)
            BRISK_FATAL(std::string("SDL_Init failed: ") + SDL_GetError());
    }
    ~ProgramImp_SDL() override { SDL_Quit(); }
};

} // namespace

ProgramImp* ProgramImp::create(Program*) {
    return new ProgramImp_SDL;
}

} // namespace brisk
