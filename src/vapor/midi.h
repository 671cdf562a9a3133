#pragma once
// The patch kind "Midi": one MIDI device. Incoming control changes become
// outputs, one per controller ("cc7") and one per controller in the order
// they were first moved ("auto0" follows the first knob touched); Scalars
// connected with '+' under a controller name are sent back as control
// changes at a limited rate. The device is the one named by `prefer`, else
// the first free one with the wanted directions; until one is found the
// search runs every frame. Main thread only.

#include "brisk/player/midi.h"
#include "vapor/patch.h"
#include "vapor/wave.h"

#include <cstdint>
#include <string>

namespace vapor {

class Midi : public Patch {
public:
    static constexpr int32_t kControllers = 128;

    // The last value of one controller, 0 to 1.
    class CC : public Scalar::Clamped {
    public:
        std::string describe() const override { return "Midi CC"; }
        float value() const override { return static_cast<float>(number) / 127; }

        uint8_t number = 0;
        // An auto output follows it.
        bool mapped = false;
    };

    // Follows the controller it was mapped to; 0 until then.
    class AutoCC : public Scalar::Clamped {
    public:
        std::string describe() const override { return "Midi auto CC"; }
        float value() const override { return source ? source->value() : 0; }

        const CC* source = nullptr;
    };

    struct Sent {
        // 255 until the first send.
        uint8_t last = 255;
        brisk::Ref<Jack> jack;
    };

    static brisk::TypeID typeID;

    explicit Midi(Environment* environment);
    ~Midi() override;

    brisk::TypeID type() const override { return typeID; }
    // Only '+' connections of a Scalar to a controller name not yet taken.
    bool connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) override;
    using Patch::connectInput;
    brisk::Ref<Jack> output(const std::string& name) override;
    void update() override;
    float priority() const override { return 100; }

    Environment* const environment;
    std::string prefer;
    bool input = true;
    // The member "output"; the name is taken by the port lookup.
    bool sendOutput = false;
    brisk::Ref<brisk::MidiDevice> device;
    float outputRate = 25.0f;
    float lastSend;
    CC controllers[kControllers];
    AutoCC autos[kControllers];
    int32_t autoCount = 0;
    Sent sent[kControllers];

private:
    // Input 1, output 2, both 3; 0 for neither.
    int32_t directions() const;
    bool open();
    void receive();
    void send();
};

} // namespace vapor
