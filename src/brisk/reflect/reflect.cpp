/*
 * Keeps a process-wide registry of reflected types, looked up by name, by a 64-bit hash of the
 * name and by type_info. Type queries go through TypeID, a handle to shared Data that may be null;
 * each accessor returns a fixed fallback for the null handle. Data builds its member lists lazily
 * on the first query: the full list holds the parents' members and then its own, while the saved
 * and synced lists hold only its own level. Registration fails fatally on any duplicate name, hash
 * or type_info.
 */
#include "brisk/reflect/reflect.h"

#include "brisk/cipher/hash.h"
#include "brisk/core/errors.h"

#include <iostream>
#include <typeindex>
#include <unordered_map>

namespace brisk {

namespace {

// Each map is made on first use, so registrations from static initialisers
// in any order find them.
std::map<std::string, TypeID>& byName() {
    static std::map<std::string, TypeID> map;
    return map;
}

std::unordered_map<uint64_t, TypeID>& byHash() {
    static std::unordered_map<uint64_t, TypeID> map;
    return map;
}

std::map<std::type_index, TypeID>& byTypeInfo() {
    static std::map<std::type_index, TypeID> map;
    return map;
}

const TypeID::MemberList& noMembers() {
    static const TypeID::MemberList empty;
    return empty;
}

const std::vector<TypeID*>& noParents() {
    static const std::vector<TypeID*> empty;
    return empty;
}

// Frames describe()'s text above and below.
const std::string rule = "----------------------------------------";

} // namespace

// The default hooks do nothing: no upgrade from the bag of past members, and no work after a read.
void Reflected::upgrade(SerialData&) {}

void Reflected::finishRead() {}

bool Reflected::isA(TypeID t) const {
    return type().isA(t);
}

// A null object gives the null TypeID, whose accessors below return their fallbacks.
TypeID typeOf(const Reflected* object) {
    return object ? object->type() : TypeID();
}

// The hash comes from the name with an empty second argument, the same call fromName makes, so a
// name lookup lands on the entry registered for that name.
TypeID::Data::Data(Factory makeObject, const std::type_info& info, std::string typeName, std::string typeDescription,
                   uint32_t typeVersion)
    : factory(makeObject), typeInfo(&info), name(std::move(typeName)), description(std::move(typeDescription)),
      hash(hash64(name, "")), version(typeVersion) {}

Reflected::Member* TypeID::Data::findMember(const std::string& memberName) const {
    // Own members are searched first, so a name declared here hides the same name in a parent.
    // Parents are then searched depth-first in their listed order, and the first hit wins.
    auto found = membersByName.find(memberName);
    if (found != membersByName.end())
        return found->second;
    for (TypeID* parent : parents) {
        if (parent->data_) {
            if (Reflected::Member* member = parent->data_->findMember(memberName))
                return member;
        }
    }
    return nullptr;
}

// Builds the lists once: every registration is complete before main, before
// anything asks for members.
void TypeID::Data::rebuild() {
    // saved and synced take only this level's declared members present at the type's version,
    // while current first gathers every parent's full list. For example, a parent with members a
    // and b and a child declaring saved member c give the child members() a, b, c but
    // savedMembers() only c.
    dirty = false;
    for (Reflected::Member* member : declared) {
        if (!member->presentAt(version))
            continue;
        if (member->saved())
            saved.push_back(member);
        if (member->synced())
            synced.push_back(member);
    }
    for (TypeID* parent : parents) {
        if (!parent->data_)
            continue;
        // Calling the parent's members() builds the parent's lists first if they are still dirty,
        // so the recursion reaches every ancestor.
        const MemberList& inherited = parent->data_->members();
        current.insert(current.end(), inherited.begin(), inherited.end());
    }
    for (Reflected::Member* member : declared) {
        if (member->presentAt(version))
            current.push_back(member);
    }
}

const TypeID::MemberList& TypeID::Data::members() {
    if (dirty)
        rebuild();
    return current;
}

const TypeID::MemberList& TypeID::Data::savedMembers() {
    if (dirty)
        rebuild();
    return saved;
}

const TypeID::MemberList& TypeID::Data::syncedMembers() {
    if (dirty)
        rebuild();
    return synced;
}

Reflected* TypeID::create(Deserializer* reader) const {
    // The reader is passed to the factory as is; a null type creates nothing.
    return data_ ? data_->factory(reader) : nullptr;
}

std::string TypeID::name() const {
    return data_ ? data_->name : "NullType";
}

std::string TypeID::description() const {
    return data_ ? data_->description : "The Type of the object is unknown or non-existent.";
}

uint64_t TypeID::hash() const {
    return data_ ? data_->hash : 0;
}

uint32_t TypeID::version() const {
    return data_ ? data_->version : 0;
}

const std::type_info& TypeID::typeInfo() const {
    return data_ ? *data_->typeInfo : typeid(void);
}

const std::vector<TypeID*>& TypeID::parents() const {
    return data_ ? data_->parents : noParents();
}

TypeID TypeID::parent() const {
    // Returns only the first parent; any further parents are reached through parents().
    if (!data_ || data_->parents.empty())
        return TypeID();
    return *data_->parents.front();
}

bool TypeID::isA(TypeID other) const {
    // Equal Data pointers mean the same type, so two null TypeIDs match each other. For example,
    // with C derived from B derived from A, C.isA(A) fails the test at C, recurses into B, and
    // succeeds at A.
    if (data_ == other.data_)
        return true;
    if (!data_)
        return false;
    for (TypeID* parent : data_->parents) {
        if (parent->isA(other))
            return true;
    }
    return false;
}

bool TypeID::operator<(TypeID other) const {
    const std::string a = name(), b = other.name();
    if (a != b)
        return a < b;
    // Ties in name are broken by Data address; std::less gives a total order on pointers where the
    // built-in < need not.
    return std::less<Data*>()(data_, other.data_);
}

bool TypeID::lessByHash(TypeID other) const {
    // Null types hash to 0, so they sort before any type with a non-zero hash.
    return hash() < other.hash();
}

const Reflected::Member* TypeID::member(const std::string& memberName) const {
    return data_ ? data_->findMember(memberName) : nullptr;
}

const TypeID::MemberList& TypeID::members() const {
    return data_ ? data_->members() : noMembers();
}

const TypeID::MemberList& TypeID::savedMembers() const {
    return data_ ? data_->savedMembers() : noMembers();
}

const TypeID::MemberList& TypeID::syncedMembers() const {
    return data_ ? data_->syncedMembers() : noMembers();
}

// Streams of serial version 1 listed every level's saved members, each
// parent as of its own version 1.
TypeID::MemberList TypeID::membersAt(uint32_t v) const {
    MemberList list;
    if (!data_)
        return list;
    for (TypeID* parent : data_->parents) {
        // A parent member not present at version 1 is left out whatever v is; v filters only this
        // level's declared members.
        MemberList inherited = parent->membersAt(1);
        list.insert(list.end(), inherited.begin(), inherited.end());
    }
    for (Reflected::Member* member : data_->declared) {
        if (member->saved() && member->presentAt(v))
            list.push_back(member);
    }
    return list;
}

TypeID::MemberList TypeID::savedMembersAt(uint32_t v) const {
    MemberList list;
    if (!data_)
        return list;
    // Covers only this level's declared members, with no parents, unlike membersAt.
    for (Reflected::Member* member : data_->declared) {
        if (member->saved() && member->presentAt(v))
            list.push_back(member);
    }
    return list;
}

TypeID::MemberList TypeID::syncedMembersAt(uint32_t v) const {
    MemberList list;
    if (!data_)
        return list;
    // Uses the same filter as savedMembersAt, with the synced flag in place of saved.
    for (Reflected::Member* member : data_->declared) {
        if (member->synced() && member->presentAt(v))
            list.push_back(member);
    }
    return list;
}

std::string TypeID::describe() const {
    std::string text = rule + "\n";
    if (!data_) {
        text += "This type value is null.  It represents no type.\n";
    } else {
        text += data_->name + "\n";
        text += data_->description + "\n";
        if (!data_->parents.empty()) {
            text += "Parents: ";
            for (size_t i = 0; i < data_->parents.size(); ++i)
                text += (i ? ", " : "") + data_->parents[i]->name();
            text += "\n";
        }
        // members() includes inherited members and builds the lists if they are still dirty.
        for (const Reflected::Member* member : members())
            text += "* " + member->name() + " - " + member->description() + "\n";
    }
    return text + rule + "\n";
}

TypeID TypeID::fromName(const std::string& typeName) {
    // Goes through the hash map, which registerType keeps free of two types sharing one hash.
    return fromHash(hash64(typeName, ""));
}

TypeID TypeID::fromHash(uint64_t typeHash) {
    auto found = byHash().find(typeHash);
    return found != byHash().end() ? found->second : TypeID();
}

TypeID TypeID::fromTypeInfo(const std::type_info& info) {
    auto found = byTypeInfo().find(std::type_index(info));
    return found != byTypeInfo().end() ? found->second : TypeID();
}

void registerType(TypeID type) {
    auto named = byName().find(type.name());
    // Checks the name first, then its hash, then the type_info; each check is fatal on a
    // duplicate.
    if (named != byName().end())
        BRISK_FATAL("Two registered types have same name: " + type.name());
    byName().emplace(type.name(), type);

    auto hashed = byHash().find(type.hash());
    if (hashed != byHash().end())
        BRISK_FATAL("Two registered types have same name-hash: " + hashed->second.name() + " and " + type.name());
    byHash().emplace(type.hash(), type);

    auto typed = byTypeInfo().find(std::type_index(type.typeInfo()));
    if (typed != byTypeInfo().end())
        BRISK_FATAL("Two registered types have same typeinfo: " + typed->second.name() + " and " + type.name());
    byTypeInfo().emplace(std::type_index(type.typeInfo()), type);
}

void dumpTypeRegistry() {
    std::cout << "[TYPE REGISTRY]" << std::endl;
    std::cout << "  SIZE: " << byName().size() << std::endl;
    std::cout << std::endl;
    // byName is a std::map, so the names print in sorted order.
    for (const auto& [typeName, type] : byName())
        std::cout << typeName << std::endl;
    std::cout << std::endl;
}

} // namespace brisk
