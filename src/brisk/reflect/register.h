#pragma once
// The builder that static initialisers use to register a reflected class:
//
//   TypeID Point::typeID;
//   static const bool pointRegistered = [] {
//       registered::Class<Point> c("Point", "A point in 2D space.", 1);
//       c.addMember(registered::member(&Point::x, "x", "...")).addMember(...);
//       registered::enter(c);
//       return true;
//   }();

#include "brisk/reflect/reflect.h"

#include <type_traits>

namespace brisk {
namespace registered {

// Checks a member's versions against the class version and enters it.
void addMemberTo(TypeID::Data& record, Reflected::Member* member);

// Raised from here for classes the stream must never create by themselves.
[[noreturn]] void refuseCreation();

template <class T> class Class {
public:
    static Reflected* create(Deserializer*) { return new T; }
    static Reflected* cannotCreate(Deserializer*) { refuseCreation(); }

    // Classes that cannot be default-constructed are never created by the
    // stream; others may still choose cannotCreate.
    static constexpr TypeID::Factory defaultFactory() {
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>)
            return &create;
        else
            return &cannotCreate;
    }

    Class(std::string name, std::string description, uint32_t version, TypeID::Factory factory = defaultFactory())
        : id_(new TypeID::Data(factory, typeid(T), std::move(name), std::move(description), version)) {}

    // Parents go in before any member.
    Class& addParent(TypeID* parentHandle) {
        id_.data()->parents.push_back(parentHandle);
        return *this;
    }

    Class& addMember(Reflected::Member* member) {
        addMemberTo(*id_.data(), member);
        return *this;
    }

    TypeID id() const { return id_; }

private:
    TypeID id_;
};

// The last step of every registration.
void finishClass(TypeID type);

// Parents and objects reach their class through the static handle, so it is
// filled in the same step that registers the class.
template <class C> void enter(const Class<C>& c) {
    C::typeID = c.id();
    finishClass(c.id());
}

} // namespace registered
} // namespace brisk
