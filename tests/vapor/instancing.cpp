/*
 * Registers Trace and Range with reflection and the patch registry, registers Item with reflection
 * only, and implements them along with the InstanceTest fixture. Trace and Range keep their shared
 * state in function-local statics: the trace lines, the count of live traces and the queue of
 * bounds for ranges yet to be made. SetUp clears the lines and the queue before each test, and
 * traced() empties the lines into its result.
 */
#include "instancing.h"

#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/registry.h"

namespace vapor_test {

brisk::TypeID Trace::typeID;
brisk::TypeID Range::typeID;
brisk::TypeID Item::typeID;

namespace {

const bool registered = [] {
    brisk::registered::Class<Trace> trace("test::Trace", "Notes each update in the tests' trace.", 1);
    trace.addMember(brisk::registered::member(&Trace::label, "label", ""));
    brisk::registered::enter(trace);
    brisk::registered::Class<Range> range("test::Range", "A range that the test sets.", 1);
    brisk::registered::enter(range);
    brisk::registered::Class<Item> item("test::Item", "A patch the test exports.", 1);
    brisk::registered::enter(item);
    return true;
}();

const vapor::RegisteredPatch<Trace> traceKind("TestTrace");
const vapor::RegisteredPatch<Range> rangeKind("TestRange");

} // namespace

Trace::Trace(vapor::Environment*) {
    outputs.emplace("updates", &updates);
    ++alive();
}

Trace::~Trace() {
    --alive();
}

// A null jack, or one with no scalar, is rejected. A later connection under the same name replaces
// the earlier one, and the addNew flag is ignored.
bool Trace::connectInput(const std::string& name, const brisk::Ref<vapor::Jack>& jack, bool) {
    if (!jack || !jack->scalar())
        return false;
    ports[name] = jack;
    return true;
}

void Trace::update() {
    updates.number += 1;
    std::ostringstream line;
    line << label;
    for (const auto& [name, jack] : ports) {
        line << ' ' << name << '=';
        // A connected jack can lose its scalar later; that input prints (gone) instead.
        if (const vapor::Scalar* scalar = jack->scalar())
            line << scalar->value();
        else
            line << "(gone)";
    }
    line << " #" << updates.number;
    lines().push_back(line.str());
}

std::vector<std::string>& Trace::lines() {
    static std::vector<std::string> all;
    return all;
}

int32_t& Trace::alive() {
    static int32_t count = 0;
    return count;
}

Range::Range(vapor::Environment*) {
    std::deque<Bounds>& next = rangesToCome();
    // With {2,5} then {0,1} queued, the first range gets min 2 and max 5, the second gets 0 and 1,
    // and a third keeps its defaults.
    if (!next.empty()) {
        min.number = next.front().min;
        max.number = next.front().max;
        next.pop_front();
    }
    outputs.emplace("min", &min);
    outputs.emplace("max", &max);
    outputs.emplace("survive", &survive);
}

std::deque<Range::Bounds>& Range::rangesToCome() {
    static std::deque<Bounds> ranges;
    return ranges;
}

Item::Item(float id, float join) : id(id, "Item id"), join(join, "Item JOIN") {
    outputs.emplace("id", &this->id);
    outputs.emplace("JOIN", &this->join);
    outputs.emplace("keep", &keep);
}

void InstanceTest::SetUp() {
    ScratchTest::SetUp();
    Trace::lines().clear();
    Range::rangesToCome().clear();
}

brisk::File InstanceTest::file(const std::string& name, const std::string& text) {
    put(name, text);
    return storage.file((scratch_ / name).string());
}

brisk::Ref<vapor::Page> InstanceTest::build(const std::string& text, const std::string& name) {
    const brisk::Ref<vapor::Page> page(new vapor::Page(nullptr));
    // The page is built with no environment; the host is set before load so that loading uses the
    // fixture's host.
    page->host = &host;
    EXPECT_TRUE(page->load(file(name, text))) << text;
    return page;
}

std::vector<std::string> InstanceTest::traced() {
    std::vector<std::string> lines;
    lines.swap(Trace::lines());
    return lines;
}

} // namespace vapor_test
