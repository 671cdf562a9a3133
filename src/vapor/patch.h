#pragma once
// The node of the patch graph. A patch reads other patches' outputs through
// the Jacks of its inputs, offers Waves of its own as outputs, and lets
// Scalars drive its reflected numeric members through controls. The page
// that declares a patch connects it by name and calls applyControls, then
// update, once per frame. Main thread only.

#include "brisk/core/refcount.h"
#include "brisk/reflect/reflect.h"
#include "vapor/wave.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace brisk {
class File;
}

namespace vapor {

class Environment;
class Page;

// Ports are read by name every frame; a name given as a view is looked up
// without making a string.
struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view name) const noexcept { return std::hash<std::string_view>()(name); }
};

template <class V> using NameTable = std::unordered_map<std::string, V, NameHash, std::equal_to<>>;

// Tables start with this many buckets and grow at a load of 1.
constexpr size_t kNameTableBuckets = 8;

class Patch : public brisk::Reflected {
public:
    struct Input {
        // What the connected Wave must be or derive from.
        brisk::TypeID type;
        brisk::Ref<Jack> jack;

        // Null when unconnected, when the source is gone or is no Scalar.
        Scalar* scalar() const noexcept { return jack ? jack->scalar() : nullptr; }
    };

    // Outlives its patch: holders read null once the patch is gone.
    class Weak : public brisk::RefCounted {
    public:
        explicit Weak(Patch* p) : patch(p) {}
        Patch* patch;
    };

    using Inputs = NameTable<Input>;
    using Outputs = NameTable<Wave*>;

    Patch() = default;
    // For patches that never name a port, such as formula nodes, made by the
    // hundred with every instance page: their tables take no memory until
    // something is put in them.
    struct Portless {};
    explicit Patch(Portless) : inputs(), outputs(), controls() {}
    Patch(const Patch&) = delete;
    Patch& operator=(const Patch&) = delete;
    ~Patch() override;

    // A plain patch has a fixed set of inputs, so addNew is refused.
    virtual bool connectInput(const std::string& name, const brisk::Ref<Jack>& jack, bool addNew);
    // Empty when there is no such output.
    virtual brisk::Ref<Jack> output(const std::string& name);
    virtual bool load(const brisk::File& file);
    virtual void update();
    // Nothing reads it; patches update in declaration order.
    virtual float priority() const;
    // Lets the Scalar behind the jack drive a reflected numeric member.
    virtual bool control(const std::string& member, const brisk::Ref<Jack>& jack);
    virtual brisk::Ref<Patch> findSymbol(const std::string& name);
    virtual bool acceptSymbol(const std::string& name, Patch* patch);

    bool connectInput(const std::string& name, Wave& source, bool addNew);

    brisk::Ref<Weak> weak();
    // Hands every controlling Scalar's value to its member, through text.
    void applyControls();
    // The value behind the input; the fallback when there is none. Never
    // allocates.
    float inputValue(std::string_view name, float fallback) const;
    Inputs::iterator findInput(std::string_view name) { return inputs.find(name); }

    Inputs inputs = Inputs(kNameTableBuckets);
    Outputs outputs = Outputs(kNameTableBuckets);
    // Keyed by member name.
    Inputs controls = Inputs(kNameTableBuckets);
    // The page that declared the patch; set by whoever builds the page.
    Page* parent = nullptr;

private:
    brisk::Ref<Weak> weakHandle_;
};

// Sub-port names such as key1.freq.
std::string portName(const std::string& a, const std::string& b);
std::string portName(const std::string& a, const std::string& b, const std::string& c);
std::string portName(const std::string& a, const std::string& b, const std::string& c, const std::string& d);

// Writes the pieces of the name between '.' into parts, at most n of them,
// and answers how many it wrote; after the n-th piece the rest is dropped.
uint32_t splitPortName(const std::string& name, std::string parts[], uint32_t n);

} // namespace vapor
