#pragma once
// The player module owns human input: the platform's input back-end, the
// MIDI back-end, and the input gate through which every keyboard and mouse
// ProxyButton is read. Its update is the last phase of the frame, so what it
// samples at the end of frame N is what every reader sees during frame N+1.
// The keyboard and mouse are reached through the module set, never through
// the player. Main thread only.

#include "brisk/core/module.h"
#include "brisk/player/controls.h"
#include "brisk/player/midi.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace brisk {

// A platform input back-end. It builds its Keyboard and Mouse in the storage
// the module set reserved for them, which holds exactly a Keyboard and a
// Mouse: the subclasses it builds there add no fields of their own. Each of
// their ProxyButtons it can feed is bound to a Button of its own, gated by the
// player's input mask; the others stay null. Its Buttons and Axes keep this
// frame's and last frame's value; its text follows the Typewriter's
// conventions; gamepad controls are plain pointers, not gated.
class PlayerImp {
public:
    explicit PlayerImp(Player* owner) : player(owner) {}
    virtual ~PlayerImp() = default;
    PlayerImp(const PlayerImp&) = delete;
    PlayerImp& operator=(const PlayerImp&) = delete;

    // Pumps the pending platform events, before any control updates.
    virtual void update() = 0;
    virtual Mouse* mouse() = 0;
    virtual Keyboard* keyboard() = 0;
    virtual uint32_t gamepadCount() = 0;
    // Only asked for an index below the count.
    virtual Gamepad* gamepad(uint32_t index) = 0;

    // The platform's back-end.
    static PlayerImp* create(Player* player);

    Player* const player;
};

class Player : public Module {
public:
    using BackEndFactory = std::function<PlayerImp*(Player*)>;

    // The dummy back-end, or the platform's.
    Player(const ModuleSet& modules, bool useDummy);
    // A back-end of the caller's making.
    Player(const ModuleSet& modules, const BackEndFactory& makeBackEnd);
    ~Player() override;
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    // Pumps the back-ends, then updates every control in the universe.
    void update() override;
    // The player answers no console command; lines addressed to it stay
    // unhandled.
    void handle(Command&) override {}

    uint32_t gamepadCount() const;
    // Never null: an index out of range gets the "No Gamepad" fallback.
    Gamepad* gamepad(uint32_t index) const;
    int32_t midiDeviceCount() const;
    Ref<MidiDevice> midiDevice(int32_t index) const;

    // Window pixels (from the top-left corner) to viewport coordinates, for
    // back-ends that read a pointer; the program points it at the graphics
    // module's. Unset, a pixel keeps its numbers.
    std::function<Point(int32_t x, int32_t y)> pixelToPoint;

    // What back-ends hand to every keyboard and mouse ProxyButton: the gate.
    const bool* inputMask;
    // Whether the code running now may see keyboard and mouse input: [0] this
    // frame, [1] last frame. The GUI sets it for each phase by input level.
    bool inputGate[2] = {true, true};

private:
    std::unique_ptr<PlayerImp> backEnd_;
    std::unique_ptr<MidiImp> midi_;
    std::unique_ptr<Gamepad> fallbackGamepad_;
};

} // namespace brisk
