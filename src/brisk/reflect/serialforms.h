#pragma once
// How each kind of member value is laid out in the serial stream. A member
// writes no name, tag or length of its own: writer and reader agree on the
// member list, and each value follows the previous one.

#include "brisk/reflect/serialization.h"

#include <concepts>
#include <list>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_set>
#include <utility>
#include <vector>

namespace brisk {

template <class T>
concept SerialPrimitive = std::is_arithmetic_v<T>;

template <class T>
concept SerialValue = std::is_base_of_v<Reflected, T>;

[[noreturn]] void pointerOfWrongType();

template <SerialPrimitive T> void serialWrite(Serializer& out, const T& value) {
    out << value;
}
template <SerialPrimitive T> void serialRead(Deserializer& in, T& value) {
    in >> value;
}

inline void serialWrite(Serializer& out, const std::string& text) {
    out.writeString(text);
}
inline void serialRead(Deserializer& in, std::string& text) {
    in.readString(text);
}

// Embedded reflected values: value form, read in place, never created.
template <SerialValue T> void serialWrite(Serializer& out, const T& value) {
    out.writeValue(value);
}
template <SerialValue T> void serialRead(Deserializer& in, T& value) {
    in.readValue(value);
}

// The registered class a pointer to T expects, where T names one.
template <class T> TypeID expectedType() {
    if constexpr (requires {
                      { T::typeID } -> std::convertible_to<TypeID>;
                  })
        return T::typeID;
    else
        return TypeID();
}

// Raw pointers: reference form with the pointed object's own type.
template <SerialValue T> void serialWrite(Serializer& out, T* const& pointer) {
    out.writeObject(pointer, typeOf(pointer), false);
}
template <SerialValue T> void serialRead(Deserializer& in, T*& pointer) {
    Reflected* slot = in.syncing() ? pointer : nullptr;
    in.readPointer(slot, expectedType<T>());
    T* object = dynamic_cast<T*>(slot);
    if (slot && !object)
        pointerOfWrongType();
    pointer = object;
}

// Shared references: the pointer they hold; one object read twice in a unit
// is shared; an object of an unrelated class leaves the reference empty.
template <SerialValue T> void serialWrite(Serializer& out, const Ref<T>& ref) {
    out.writeObject(ref.get(), typeOf(ref.get()), false);
}
template <SerialValue T> void serialRead(Deserializer& in, Ref<T>& ref) {
    Ref<Reflected> read;
    if (in.syncing())
        read = ref.get();
    in.readShared(read);
    ref = dynamic_cast<T*>(read.get());
}

namespace detail {

template <class C> void writeElements(Serializer& out, const C& container) {
    out << static_cast<uint32_t>(container.size());
    for (const auto& element : container)
        serialWrite(out, element);
}

// The element read into a fresh temporary each time for pointers, so an
// element never receives anything but an empty slot; values are read in
// place into one reused temporary.
template <class T> void resetElement(T& element) {
    if constexpr (std::is_pointer_v<T>)
        element = nullptr;
}

// The pointer an element or a map entry holds, if it holds one.
template <class T> const Reflected* heldPointer(const T& element) {
    if constexpr (std::is_pointer_v<T>)
        return element;
    else
        return nullptr;
}
template <class K, class V> const Reflected* heldPointer(const std::pair<const K, V>& entry) {
    return heldPointer(entry.second);
}

// Puts what was read in place of the old content. A synchronising read owns
// the pointers it replaces, as it owns a pointer member's object: those it
// did not read back are let go.
template <class C> void replaceContent(Deserializer& in, C& container, C& read) {
    std::vector<Reflected*> owned;
    if (in.syncing()) {
        for (const auto& element : container) {
            if (const Reflected* held = heldPointer(element))
                owned.push_back(const_cast<Reflected*>(held));
        }
    }
    container.swap(read);
    if (owned.empty())
        return;
    std::unordered_set<const Reflected*> kept;
    for (const auto& element : container)
        kept.insert(heldPointer(element));
    for (Reflected* object : owned) {
        if (kept.insert(object).second)
            in.letGo(object);
    }
}

// Elements are read aside and put in whole, so that a read that fails part
// way leaves the container as it was.
template <class C, class Insert> void readElements(Deserializer& in, C& container, Insert insert) {
    uint32_t count;
    in >> count;
    in.expectCount(count, 1);
    C read;
    typename C::value_type element{};
    for (uint32_t i = 0; i < count; ++i) {
        resetElement(element);
        serialRead(in, element);
        insert(read, element);
    }
    replaceContent(in, container, read);
}

template <class M> void writeEntries(Serializer& out, const M& map) {
    out << static_cast<uint32_t>(map.size());
    for (const auto& [key, value] : map) {
        serialWrite(out, key);
        serialWrite(out, value);
    }
}

template <class M> void readEntries(Deserializer& in, M& map) {
    uint32_t count;
    in >> count;
    in.expectCount(count, 1);
    M read;
    typename M::key_type key{};
    typename M::mapped_type value{};
    for (uint32_t i = 0; i < count; ++i) {
        resetElement(value);
        serialRead(in, key);
        serialRead(in, value);
        read.insert({key, value});
    }
    replaceContent(in, map, read);
}

} // namespace detail

template <class T> void serialWrite(Serializer& out, const std::vector<T>& c) {
    detail::writeElements(out, c);
}
template <class T> void serialRead(Deserializer& in, std::vector<T>& c) {
    detail::readElements(in, c, [](auto& into, const T& e) { into.push_back(e); });
}

template <class T> void serialWrite(Serializer& out, const std::list<T>& c) {
    detail::writeElements(out, c);
}
template <class T> void serialRead(Deserializer& in, std::list<T>& c) {
    detail::readElements(in, c, [](auto& into, const T& e) { into.push_back(e); });
}

// A set drops an element equal to one it holds.
template <class T, class L> void serialWrite(Serializer& out, const std::set<T, L>& c) {
    detail::writeElements(out, c);
}
template <class T, class L> void serialRead(Deserializer& in, std::set<T, L>& c) {
    detail::readElements(in, c, [](auto& into, const T& e) { into.insert(e); });
}

// A map keeps the first entry of a key; a multimap keeps them all.
template <class K, class V> void serialWrite(Serializer& out, const std::map<K, V>& m) {
    detail::writeEntries(out, m);
}
template <class K, class V> void serialRead(Deserializer& in, std::map<K, V>& m) {
    detail::readEntries(in, m);
}
template <class K, class V> void serialWrite(Serializer& out, const std::multimap<K, V>& m) {
    detail::writeEntries(out, m);
}
template <class K, class V> void serialRead(Deserializer& in, std::multimap<K, V>& m) {
    detail::readEntries(in, m);
}

} // namespace brisk
