#pragma once
// The network module; sessions and transports land with networking.

#include "brisk/core/module.h"

namespace brisk {

class Network : public Module {
public:
    explicit Network(const ModuleSet& modules);
    // Once per frame in the "network-out" and "network-in" phases.
    void send();
    void receive();
};

} // namespace brisk
