#include "vapor/page.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/member.h"
#include "brisk/reflect/register.h"
#include "vapor/compiler.h"
#include "vapor/host.h"
#include "vapor/registry.h"

#include <cmath>

namespace vapor {

brisk::TypeID Page::typeID;

namespace {

const bool pageRegistered = [] {
    brisk::registered::Class<Page> c("vapor::Page", "A compiled Vapor script.  Contains other patches.", 1);
    c.addMember(brisk::registered::member(&Page::preload, "preload", ""));
    brisk::registered::enter(c);
    return true;
}();

const RegisteredPatch<Page> pageKind("Page");

// Reports describe this many bad outputs and count the rest.
constexpr int32_t kDescribedErrors = 8;
constexpr float kHuge = 1e24f;

void releaseInOrder(std::vector<brisk::Ref<Patch>>& patches) {
    for (brisk::Ref<Patch>& patch : patches)
        patch = nullptr;
    patches.clear();
}

} // namespace

Page::~Page() {
    name.clear();
    releaseInOrder(nodes);
    releaseInOrder(unnamed);
    releaseInOrder(children);
    symbols.clear();
}

std::pair<std::string, std::string> Page::splitSymbol(const std::string& path) {
    const size_t dot = path.find('.');
    if (dot == std::string::npos)
        return {path, "default"};
    return {path.substr(0, dot), path.substr(dot + 1)};
}

namespace {

// Exports can give a page itself, or a page that holds it, as a symbol. A
// dotted path loses a segment at every page it passes, but a name alone
// becomes "default" there and stays "default": such a path that comes back
// to a page it is already passing through is refused instead of recursing
// without end.
class Passing {
public:
    Passing(bool& flag, const std::string& path) : flag_(flag) {
        if (path.find('.') != std::string::npos)
            return;
        if (flag_) {
            refused_ = true;
            return;
        }
        flag_ = true;
        owns_ = true;
    }
    ~Passing() {
        if (owns_)
            flag_ = false;
    }
    Passing(const Passing&) = delete;
    Passing& operator=(const Passing&) = delete;

    bool refused() const { return refused_; }

private:
    bool& flag_;
    bool owns_ = false;
    bool refused_ = false;
};

} // namespace

bool Page::connectInput(const std::string& path, const brisk::Ref<Jack>& jack, bool addNew) {
    const Passing passing(resolving_, path);
    if (passing.refused())
        return false;
    const auto [symbol, port] = splitSymbol(path);
    const brisk::Ref<Patch> child = findSymbol(symbol);
    if (!child)
        return false;
    return child->connectInput(port, jack, addNew);
}

brisk::Ref<Jack> Page::output(const std::string& path) {
    const Passing passing(resolving_, path);
    if (passing.refused())
        return brisk::Ref<Jack>();
    const auto [symbol, port] = splitSymbol(path);
    const brisk::Ref<Patch> child = findSymbol(symbol);
    if (!child)
        return brisk::Ref<Jack>();
    return child->output(port);
}

PageHost& Page::findHost() const {
    for (const Page* page = this; page; page = page->parent) {
        if (page->host)
            return *page->host;
    }
    return PageHost::standalone();
}

// A page that is being compiled is refused, so a page that loads itself,
// directly or through its children, ends in a warning instead of recursing.
bool Page::load(const brisk::File& file) {
    PageHost& host = findHost();
    const PageHost::Compiling compiling(host, file);
    if (!compiling.entered())
        return false;
    // Outside an environment nothing is cached: the same path may name
    // another file later.
    const bool cached = preload && &host != &PageHost::standalone();
    const Compiler::Source source = cached ? host.preprocessed(file) : Compiler::preprocess(file);
    return Compiler::compilePage(*this, source);
}

void Page::update() {
    for (const brisk::Ref<Patch>& child : children) {
        child->applyControls();
        child->update();
    }
}

brisk::Ref<Patch> Page::findSymbol(const std::string& symbol) {
    const auto found = symbols.find(symbol);
    if (found != symbols.end())
        return brisk::Ref<Patch>(found->second);
    if (symbol == "this")
        return brisk::Ref<Patch>(this);
    return brisk::Ref<Patch>();
}

bool Page::acceptSymbol(const std::string& symbol, Patch* patch) {
    if (symbol == "this")
        return false;
    return symbols.emplace(symbol, patch).second;
}

void Page::checkOutputs() const {
    std::string report;
    int32_t errors = 0;
    for (const brisk::Ref<Patch>& child : children) {
        for (const auto& [port, wave] : child->outputs) {
            const Scalar* const scalar = dynamic_cast<const Scalar*>(wave);
            if (!scalar)
                continue;
            const float x = scalar->value();
            const char* verdict = std::isnan(x) ? "NaN" : x > kHuge ? "+HUGE" : x < -kHuge ? "-HUGE" : nullptr;
            if (!verdict)
                continue;
            if (errors < kDescribedErrors) {
                report += child->type().name() + "." + port + " = " + verdict + "\n";
                report += ">> " + scalar->describe() + " <<\n";
            }
            ++errors;
        }
    }
    if (!report.empty())
        BRISK_FATAL(report + "\nTotal errors: " + std::to_string(errors));
}

} // namespace vapor
