// The input back-end of a platform without input devices: the player's
// dummy back-end, until the platform layer has a real one.

#include "brisk/player/player_dummy.h"

namespace brisk {

PlayerImp* PlayerImp::create(Player* player) {
    return new PlayerImp_Dummy(player);
}

} // namespace brisk
