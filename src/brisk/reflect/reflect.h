#pragma once
// Reflected classes and their type records. Every reflected class has one
// record (factory, name, name hash, version, parents, versioned members),
// registered before main and found by name, name hash or run-time type.

#include "brisk/core/refcount.h"

#include <cstdint>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace brisk {

class Deserializer;
class Serializer;
class SerialData;
class Examine;
class TypeID;

class Reflected : public RefCounted {
public:
    class Member;
    using MemberList = std::vector<Member*>;

    // Called by the stream reader after reading an object stored at an older
    // version; the bag holds the values of members this version dropped.
    virtual void upgrade(SerialData& data);
    // Called after an object's members were read, to rebuild derived state.
    virtual void finishRead();
    virtual TypeID type() const = 0;

    bool isA(TypeID t) const;
};

// Describes one data member of a reflected class: its name, flags and the
// range of class versions that have it.
class Reflected::Member {
public:
    virtual ~Member() = default;

    virtual std::string name() const = 0;
    virtual std::string description() const = 0;
    virtual void examineConst(Examine& into, const Reflected& object) const = 0;
    virtual void examine(Examine& into, Reflected& object) const = 0;
    virtual void write(Serializer& out, const Reflected& object) const = 0;
    virtual void readPast(Deserializer& in, SerialData& bag) const = 0;
    virtual void read(Deserializer& in, Reflected& object) const = 0;
    virtual uint32_t initialVersion() const = 0;
    virtual uint32_t finalVersion() const = 0;
    virtual bool saved() const = 0;
    virtual bool synced() const = 0;
    virtual bool unowned() const = 0;
    // False for a member that a later class version removed.
    virtual bool present() const = 0;

    bool presentAt(uint32_t version) const { return initialVersion() <= version && version <= finalVersion(); }
};

// A handle to a type record; the null handle is the null type "NullType".
// Records are made once before main and never freed.
class TypeID {
public:
    class Data;
    using Factory = Reflected* (*)(Deserializer* reader);
    using MemberList = Reflected::MemberList;

    TypeID() noexcept : data_(nullptr) {}
    explicit TypeID(Data* data) noexcept : data_(data) {}

    Reflected* create(Deserializer* reader) const;
    std::string name() const;
    std::string description() const;
    uint64_t hash() const;
    uint32_t version() const;
    const std::type_info& typeInfo() const;
    const std::vector<TypeID*>& parents() const;
    TypeID parent() const;
    bool isA(TypeID other) const;

    // By name; equal names by record identity.
    bool operator<(TypeID other) const;
    bool lessByHash(TypeID other) const;
    bool operator==(const TypeID& other) const noexcept { return data_ == other.data_; }
    bool isNull() const noexcept { return data_ == nullptr; }

    const Reflected::Member* member(const std::string& name) const;
    const MemberList& members() const;
    const MemberList& savedMembers() const;
    const MemberList& syncedMembers() const;
    MemberList membersAt(uint32_t version) const;
    MemberList savedMembersAt(uint32_t version) const;
    MemberList syncedMembersAt(uint32_t version) const;

    std::string describe() const;

    Data* data() const noexcept { return data_; }

    static TypeID fromName(const std::string& name);
    static TypeID fromHash(uint64_t hash);
    static TypeID fromTypeInfo(const std::type_info& info);

private:
    Data* data_;
};

class TypeID::Data {
public:
    Data(Factory factory, const std::type_info& info, std::string name, std::string description, uint32_t version);

    Reflected::Member* findMember(const std::string& name) const;
    void rebuild();
    const MemberList& members();
    const MemberList& savedMembers();
    const MemberList& syncedMembers();

    Factory factory;
    const std::type_info* typeInfo;
    std::string name;
    std::string description;
    uint64_t hash;
    uint32_t version;
    // Pointers to the parents' static handles, followed whenever needed, so
    // a child may register before its parent.
    std::vector<TypeID*> parents;
    std::map<std::string, Reflected::Member*> membersByName;
    MemberList declared;
    bool dirty = true;
    MemberList current;
    MemberList saved;
    MemberList synced;
};

TypeID typeOf(const Reflected* object);

// Enters a finished record in the registry; a duplicate name, name hash or
// run-time type stops the program.
void registerType(TypeID type);

// Prints the registry: "[TYPE REGISTRY]", the size, every name in order.
void dumpTypeRegistry();

} // namespace brisk
