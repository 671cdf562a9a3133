#pragma once
// The kind "Keyboard": one output per key of the engine keyboard, in the
// keyboard's member order, reading 1 while the key is held and 0 otherwise,
// and 0 for every key while the environment is in tab mode. The keys are
// read live at every pull: what the input phase took at the end of the
// previous frame. Main thread only.

#include "brisk/core/refcount.h"
#include "vapor/patch.h"

#include <string>
#include <vector>

namespace brisk {
class ProxyButton;
}

namespace vapor {

class Environment;

class DebugKeys : public Patch {
public:
    static brisk::TypeID typeID;

    class Key : public Scalar::Clamped {
    public:
        Key(std::string name, const brisk::ProxyButton& button, const bool& enabled)
            : name_(std::move(name)), button_(button), enabled_(enabled) {}

        brisk::TypeID type() const override { return Scalar::Clamped::typeID; }
        std::string describe() const override { return name_; }
        float value() const override;

    private:
        std::string name_;
        const brisk::ProxyButton& button_;
        const bool& enabled_;
    };

    explicit DebugKeys(Environment* environment);
    ~DebugKeys() override;

    brisk::TypeID type() const override { return typeID; }
    void update() override;
    float priority() const override { return 100; }

    Environment* environment;
    // The outputs table points at them.
    std::vector<brisk::Ref<Key>> keys;
    bool enabled = true;
};

} // namespace vapor
