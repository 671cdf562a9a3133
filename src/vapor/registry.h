#pragma once
// Patch kinds by the names that pages write in front of a declaration. Each
// kind registers itself before main with one static RegisteredPatch per
// name, in its own source file; an alias is one more registration of the
// same class.
//
//   const vapor::RegisteredPatch<Group> groupKind("Group");

#include "brisk/core/refcount.h"
#include "vapor/patch.h"

#include <string>
#include <unordered_map>

namespace vapor {

class Environment;

class PatchRegistry {
public:
    using Table = std::unordered_map<std::string, PatchRegistry*>;

    // A name already taken keeps its first registration.
    explicit PatchRegistry(const std::string& name);
    PatchRegistry(const PatchRegistry&) = delete;
    PatchRegistry& operator=(const PatchRegistry&) = delete;
    virtual ~PatchRegistry() = default;

    virtual brisk::Ref<Patch> create(Environment* environment) const = 0;

    // Kind names, exact and case-sensitive. Built on first use, so
    // registrations may run in any order before main; read-only after.
    static Table& table();
};

// N = 1 constructs T with the environment, N = 0 without arguments.
template <class T, int N = 1> class RegisteredPatch : public PatchRegistry {
public:
    explicit RegisteredPatch(const std::string& name) : PatchRegistry(name) {}

    brisk::Ref<Patch> create(Environment* environment) const override {
        if constexpr (N == 0) {
            (void)environment;
            return brisk::Ref<Patch>(new T());
        } else {
            return brisk::Ref<Patch>(new T(environment));
        }
    }
};

} // namespace vapor
