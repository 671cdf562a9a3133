#pragma once
// What the instancing kinds' tests build pages from: a page host of their
// own with files written in the test's directory, a kind that notes every
// update in one shared trace, a kind with a range to group by, and a patch
// to export with outputs the test sets.

#include "brisk/core/module.h"
#include "brisk/storage/storage.h"
#include "vapor/host.h"
#include "vapor/page.h"
#include "vapor/patch.h"

#include "fixtures.h"
#include "support/scratch.h"

#include <cstdint>
#include <deque>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace vapor_test {

// "TestTrace": takes any Scalar input, plain or added; each update appends
// "<label> <name>=<value>... #<its update count>" to the trace, inputs in
// name order, and offers that count as the output "updates".
class Trace : public vapor::Patch {
public:
    static brisk::TypeID typeID;

    explicit Trace(vapor::Environment*);
    ~Trace() override;
    brisk::TypeID type() const override { return typeID; }

    using Patch::connectInput;
    bool connectInput(const std::string& name, const brisk::Ref<vapor::Jack>& jack, bool addNew) override;
    void update() override;

    // Every line since the test began; cleared by the fixture.
    static std::vector<std::string>& lines();
    // Live traces, so a test can tell which pages still exist.
    static int32_t& alive();

    std::string label = "trace";
    std::map<std::string, brisk::Ref<vapor::Jack>> ports;
    Stored updates{0, "Trace updates"};
};

// "TestRange": outputs "min", "max" and "survive", read live from its
// members. A range made while rangesToCome() holds some takes the first.
class Range : public vapor::Patch {
public:
    struct Bounds {
        float min;
        float max;
    };

    static brisk::TypeID typeID;

    explicit Range(vapor::Environment*);
    brisk::TypeID type() const override { return typeID; }

    static std::deque<Bounds>& rangesToCome();

    Stored min{0, "Range min"};
    Stored max{1, "Range max"};
    Stored survive{1, "Range survive"};
};

// Not a kind: what a test exports, with outputs "id", "JOIN" and "keep".
class Item : public vapor::Patch {
public:
    static brisk::TypeID typeID;

    explicit Item(float id, float join = 0);
    brisk::TypeID type() const override { return typeID; }

    Stored id;
    Stored join;
    Stored keep{1, "Item keep"};
};

class InstanceTest : public testing_support::ScratchTest {
protected:
    void SetUp() override;

    // Written where a death-test child, which runs elsewhere, still finds it.
    brisk::File file(const std::string& name, const std::string& text);
    // The page that declares the instancers, compiled from the text.
    brisk::Ref<vapor::Page> build(const std::string& text, const std::string& name = "main.page");

    template <class K> static K& kind(vapor::Page& page, const std::string& name) {
        return dynamic_cast<K&>(*page.symbols.at(name));
    }

    // The trace lines since the last call.
    static std::vector<std::string> traced();

    brisk::ModuleSet modules;
    brisk::Storage storage{modules};
    std::ostringstream warnings;
    vapor::PageHost host{warnings};
};

} // namespace vapor_test
