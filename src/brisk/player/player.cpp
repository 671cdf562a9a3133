#include "brisk/player/player.h"

#include <new>

namespace brisk {

bool ProxyButton::get_pressed() const {
    if (!button)
        return false;
    const uint8_t* mask = button->control.mask;
    return (button->current & mask[0]) != 0 && (button->previous & mask[1]) == 0;
}

bool ProxyButton::get_held() const {
    if (!button)
        return false;
    return (button->current & 1) != 0 && button->control.mask[0] != 0;
}

Player::Player(const ModuleSet& modules, bool /*useDummy*/) : Module(modules) {
    if (keyboard)
        ::new (static_cast<void*>(keyboard)) Keyboard();
    if (mouse)
        ::new (static_cast<void*>(mouse)) Mouse();
}

Player::~Player() {
    if (mouse)
        mouse->~Mouse();
    if (keyboard)
        keyboard->~Keyboard();
}

void Player::update() {}

void Player::handle(Command& /*command*/) {}

} // namespace brisk
