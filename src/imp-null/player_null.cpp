// The input back-end of a program without input devices: the player's dummy
// back-end, for unit tests and headless tools.

#include "brisk/player/player_dummy.h"

namespace brisk {

PlayerImp* PlayerImp::create(Player* player) {
    return new PlayerImp_Dummy(player);
}

} // namespace brisk
