// Scripts draw from the program-wide generator through the global `Random`.

#include "brisk/random/random.h"
#include "brisk/script/bindings.h"

namespace brisk {

namespace {

int32_t bindRandom(Scripts* scripts, asIScriptEngine* engine) {
    ScriptRegistrar as(engine);
    as.singletonType("RANDOM");
    as.method("RANDOM", "uint32 get(uint32)", asMETHODPR(Random, get, (uint32_t), uint32_t));
    as.method("RANDOM", "uint32 get(uint32, uint32)", asMETHODPR(Random, get, (uint32_t, uint32_t), uint32_t));
    as.method("RANDOM", "int32 get(int32)", asMETHODPR(Random, get, (int32_t), int32_t));
    as.method("RANDOM", "int32 get(int32, int32)", asMETHODPR(Random, get, (int32_t, int32_t), int32_t));
    as.method("RANDOM", "float get(float)", asMETHODPR(Random, get, (float), float));
    as.method("RANDOM", "float get(float, float)", asMETHODPR(Random, get, (float, float), float));
    as.method("RANDOM", "double get(double)", asMETHODPR(Random, get, (double), double));
    as.method("RANDOM", "double get(double, double)", asMETHODPR(Random, get, (double, double), double));
    as.method("RANDOM", "uint32 index(uint32)", asMETHOD(Random, index));
    as.method("RANDOM", "float normal(float, float)", asMETHOD(Random, normal));
    as.method("RANDOM", "float normalExp(float, float)", asMETHOD(Random, normalExp));
    // The randomizer's Random part, not the module: the methods take that
    // part's address as their object.
    as.global("RANDOM Random", static_cast<Random*>(scripts->randomizer));
    return as.result();
}

ScriptBindings randomBindings("Random", bindRandom);

} // namespace

} // namespace brisk
