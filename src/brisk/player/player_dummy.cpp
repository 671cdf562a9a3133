/*
 * Builds the dummy back-end's keyboard and mouse. They go into the storage the owner's module set
 * reserved, using placement new, or onto the heap when that storage is absent. Teardown undoes
 * whichever way they were built.
 */
#include "brisk/player/player_dummy.h"

#include <new>

namespace brisk {

// The module set reserves exactly a Keyboard and a Mouse.
static_assert(sizeof(PlayerImp_Dummy::DummyKeyboard) == sizeof(Keyboard));
static_assert(sizeof(PlayerImp_Dummy::DummyMouse) == sizeof(Mouse));

PlayerImp_Dummy::PlayerImp_Dummy(Player* owner)
    : PlayerImp(owner), inModuleStorage_(owner->mouse && owner->keyboard), gamepad_(owner, "No Gamepad") {
    if (inModuleStorage_) {
        mouse_ = ::new (static_cast<void*>(owner->mouse)) DummyMouse(owner, "No Mouse");
        keyboard_ = ::new (static_cast<void*>(owner->keyboard)) DummyKeyboard(owner, "No Keyboard");
    } else {
        mouse_ = new DummyMouse(owner, "No Mouse");
        keyboard_ = new DummyKeyboard(owner, "No Keyboard");
        // The owner's pointers now lead to the heap objects, and the destructor nulls them again.
        owner->mouse = mouse_;
        owner->keyboard = keyboard_;
    }
}

PlayerImp_Dummy::~PlayerImp_Dummy() {
    if (inModuleStorage_) {
        // Only the destructors run here, because the storage belongs to the module set.
        keyboard_->~DummyKeyboard();
        mouse_->~DummyMouse();
    } else {
        delete keyboard_;
        delete mouse_;
        player->mouse = nullptr;
        player->keyboard = nullptr;
    }
}

} // namespace brisk
