#include "brisk/net/network.h"

namespace brisk {

Network::Network(const ModuleSet& modules) : Module(modules) {}

void Network::send() {}

void Network::receive() {}

} // namespace brisk
