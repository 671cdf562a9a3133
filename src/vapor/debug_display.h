#pragma once
// The kind "PrintOut": every frame, one line per connected number, "name =
// value" in the number's own format, written in the default font at the
// screen's upper-left corner. Inputs come with '+' under any name, or as one
// plain connection, "default"; each is connected once, and prints "?!?"
// once its source is gone. Lines keep the order of connection. Main thread
// only.

#include "vapor/patch.h"

#include <string>
#include <vector>

namespace vapor {

class Environment;

class DebugDisplay : public Patch {
public:
    static brisk::TypeID typeID;

    explicit DebugDisplay(Environment* environment);
    ~DebugDisplay() override;

    brisk::TypeID type() const override { return typeID; }
    using Patch::connectInput;
    bool connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew) override;
    void update() override;

    // The lines as this frame shows them.
    std::string text() const;

    Environment* environment;
    // Input names in the order they were connected.
    std::vector<std::string> order;

    float depth = -1000000;
    float size = 8;
    float visible = 1;
    // Nothing draws with them.
    float r = 1;
    float g = 1;
    float b = 1;
    float a = 1;
};

} // namespace vapor
