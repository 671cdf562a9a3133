// Built into the testing variant of the game only: the kind "TestPrint",
// which takes any input, plain or added with '+', and whose update prints
// each input's name and value, in name order, so a run's log shows a page
// at work.

#include "brisk/reflect/register.h"
#include "vapor/patch.h"
#include "vapor/registry.h"

#include <iostream>
#include <map>

namespace {

class TestPrint : public vapor::Patch {
public:
    static brisk::TypeID typeID;

    explicit TestPrint(vapor::Environment*) {}
    brisk::TypeID type() const override { return typeID; }

    using Patch::connectInput;
    bool connectInput(const std::string& name, const brisk::Ref<vapor::Jack>& jack, bool) override {
        if (!jack || !jack->scalar())
            return false;
        ports_[name] = jack;
        return true;
    }

    void update() override {
        for (const auto& [name, jack] : ports_) {
            const vapor::Scalar* scalar = jack->scalar();
            std::cout << "TestPrint: " << name << " = ";
            if (scalar)
                std::cout << scalar->value();
            else
                std::cout << "(gone)";
            std::cout << std::endl;
        }
    }

private:
    std::map<std::string, brisk::Ref<vapor::Jack>> ports_;
};

brisk::TypeID TestPrint::typeID;

const bool registered = [] {
    brisk::registered::Class<TestPrint> c("test::TestPrint", "Prints its inputs every frame.", 1);
    brisk::registered::enter(c);
    return true;
}();

const vapor::RegisteredPatch<TestPrint> printKind("TestPrint");

} // namespace
