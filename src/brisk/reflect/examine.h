/*
 * Examine is a small handle around a reference-counted Spec, and its overloaded constructors pick
 * the Spec subclass from the argument's static type and constness. Each primitive kind comes as a
 * read-only class plus a writable subclass. The subclass keeps a second, non-const pointer to the
 * same variable, drops "const " from the type name and overrides fromString. Every query on
 * Examine forwards to Spec, whose defaults answer for kinds that do not apply, so callers test
 * isObject, isContainer, isPointer or isPrimitive before walking. Container, map, pointer and Ref
 * inspectors are only declared here, and examine_containers.h is included after every class above.
 */
#pragma once
// Value inspectors: code that does not know a value's type at compile time
// asks what it is, reads it as text, sets it from text, and walks into it
// (members of reflected objects, elements of containers, pointer targets).
// An inspector never owns what it inspects: it holds the variable's address,
// which must outlive its use. Main thread only.

#include "brisk/reflect/reflect.h"

#include <cstdint>
#include <list>
#include <map>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

namespace brisk {

// Copies share one spec through spec_, so a member or element walk advanced through one copy is
// advanced for all of them.
class Examine {
public:
    class Spec;
    // Templates for standard sets, maps, raw pointers and Ref, each as a read-only and a writable
    // form.
    template <class C, class T> class Spec_Const_Set;
    template <class C, class T> class Spec_Set;
    template <class M, class K, class V> class Spec_Const_Map;
    template <class M, class K, class V> class Spec_Map;
    template <class T> class Spec_Const_Pointer;
    template <class T> class Spec_Pointer;
    template <class T> class Spec_Const_SmartPtr;
    template <class T> class Spec_SmartPtr;

    // Void: inspects nothing.
    Examine();
    // Explicit, so a bare Spec pointer never turns into an Examine by accident.
    explicit Examine(Spec* spec);

    // Not explicit, so a variable converts to an Examine wherever one is expected. A non-const
    // variable picks the writable inspector, and a const one picks the read-only inspector.
    Examine(uint64_t& v);
    Examine(int64_t& v);
    Examine(uint32_t& v);
    Examine(int32_t& v);
    Examine(uint16_t& v);
    Examine(int16_t& v);
    Examine(uint8_t& v);
    Examine(int8_t& v);
    Examine(float& v);
    Examine(double& v);
    Examine(long double& v);
    Examine(bool& v);
    Examine(char& v);
    Examine(std::string& v);
    Examine(const uint64_t& v);
    Examine(const int64_t& v);
    Examine(const uint32_t& v);
    Examine(const int32_t& v);
    Examine(const uint16_t& v);
    Examine(const int16_t& v);
    Examine(const uint8_t& v);
    Examine(const int8_t& v);
    Examine(const float& v);
    Examine(const double& v);
    Examine(const long double& v);
    Examine(const bool& v);
    Examine(const char& v);
    Examine(const std::string& v);
    Examine(Reflected& object);
    Examine(const Reflected& object);

    template <class T> Examine(std::vector<T>& c);
    template <class T> Examine(const std::vector<T>& c);
    template <class T> Examine(std::list<T>& c);
    template <class T> Examine(const std::list<T>& c);
    template <class T, class L> Examine(std::set<T, L>& c);
    template <class T, class L> Examine(const std::set<T, L>& c);
    template <class K, class V> Examine(std::map<K, V>& m);
    template <class K, class V> Examine(const std::map<K, V>& m);
    template <class K, class V> Examine(std::multimap<K, V>& m);
    template <class K, class V> Examine(const std::multimap<K, V>& m);
    // Inspectors themselves are handed over by pointer, never inspected.
    template <class T>
    requires(!std::is_base_of_v<Spec, std::remove_cv_t<T>>) Examine(T*& p);
    template <class T>
    requires(!std::is_base_of_v<Spec, std::remove_cv_t<T>>) Examine(T* const& p);
    template <class T> Examine(Ref<T>& r);
    template <class T> Examine(const Ref<T>& r);

    // Every query is const on Examine, even those that move the walk or write the variable,
    // because only the shared spec changes.
    std::string typeName() const;
    bool isVoid() const;
    bool isConst() const;
    bool isPrimitive() const;
    bool isBool() const;
    bool isNumber() const;
    bool isOther() const;
    bool isString() const;
    std::string toString() const;
    bool fromString(const std::string& text) const;
    bool isPointer() const;
    Examine pointee() const;
    bool isObject() const;
    void* address() const;
    std::string firstMember() const;
    bool moreMembers() const;
    std::string nextMember() const;
    Examine member(const std::string& name) const;
    TypeID type() const;
    bool isContainer() const;
    bool isMap() const;
    uint32_t size() const;
    Examine first() const;
    bool more() const;
    Examine next() const;
    Examine value() const;
    Examine at(uint32_t index) const;

    // The value and everything inside it, as indented text.
    std::string print() const;

    // The raw spec, with no reference of its own. It stays valid only while some Examine still
    // holds it.
    Spec* spec() const { return spec_.get(); }

private:
    Ref<Spec> spec_;
};

// The interface every inspector implements; the defaults answer "not this kind".
class Examine::Spec : public RefCounted {
public:
    // The only method every inspector must define.
    virtual std::string typeName() const = 0;
    virtual bool isVoid() const { return false; }
    virtual bool isConst() const { return false; }
    virtual bool isPrimitive() const { return false; }
    virtual bool isBool() const { return false; }
    virtual bool isNumber() const { return false; }
    virtual bool isOther() const { return false; }
    virtual bool isString() const { return false; }
    virtual std::string toString() const { return "[UNKNOWN]"; }
    // Not const, unlike the queries around it, because writable inspectors store through their
    // mutable pointer here. Read-only inspectors keep this refusal.
    virtual bool fromString(const std::string&) { return false; }
    virtual bool isPointer() const { return false; }
    virtual Examine pointee() const { return Examine(); }
    virtual bool isObject() const { return false; }
    virtual void* address() const { return nullptr; }
    // The member walk: firstMember starts it and returns the first name, moreMembers says whether
    // the cursor is still on a member, and nextMember advances and returns the next name. The
    // defaults describe a kind with no members.
    virtual std::string firstMember() { return "[No members]"; }
    virtual bool moreMembers() const { return false; }
    virtual std::string nextMember() { return "[No members]"; }
    virtual Examine member(const std::string&) const { return Examine(); }
    virtual TypeID type() const { return TypeID(); }
    virtual bool isContainer() const { return false; }
    virtual bool isMap() const { return false; }
    virtual uint32_t size() const { return 0; }
    // Non-const, like the member walk, since moving through elements changes the inspector's
    // state.
    virtual Examine first() { return Examine(); }
    virtual bool more() const { return false; }
    virtual Examine next() { return Examine(); }
    virtual Examine value() const { return Examine(); }
    virtual Examine at(uint32_t index);
};

// What lookups return on a miss, so callers test isVoid instead of a null pointer.
class Spec_Void : public Examine::Spec {
public:
    std::string typeName() const override { return "void"; }
    bool isVoid() const override { return true; }
    std::string toString() const override { return "[VOID]"; }
};

// Names of the primitive kinds: "Uint8" ... "Sint64", "float", "double", "long double".
template <class T> const char* primitiveName();

// Integers are written and read as signed 64-bit numbers; a parsed number
// is stored modulo T's width.
template <class T> class Spec_Const_Int : public Examine::Spec {
public:
    explicit Spec_Const_Int(const T* v) : value_(v), name_(primitiveName<T>()) {}
    std::string typeName() const override { return "const " + std::string(name_); }
    bool isConst() const override { return true; }
    bool isPrimitive() const override { return true; }
    bool isNumber() const override { return true; }
    // Goes through int64, so a uint8 of 200 prints as "200", not as a character, and the largest
    // uint64 prints as "-1".
    std::string toString() const override { return std::to_string(static_cast<int64_t>(*value_)); }

protected:
    const T* value_;
    const char* name_;
};

bool parseInt64(const std::string& text, int64_t& out);

template <class T> class Spec_Int : public Spec_Const_Int<T> {
public:
    // Both pointers hold the same address; mutable_ is the one that may be written through.
    explicit Spec_Int(T* v) : Spec_Const_Int<T>(v), mutable_(v) {}
    std::string typeName() const override { return this->name_; }
    bool isConst() const override { return false; }
    bool fromString(const std::string& text) override {
        int64_t parsed;
        if (!parseInt64(text, parsed))
            return false;
        *mutable_ = static_cast<T>(static_cast<uint64_t>(parsed));
        return true;
    }

private:
    T* mutable_;
};

// The standard stream's general format: six significant digits.
template <class T> std::string floatText(T value);
template <class T> bool parseFloat(const std::string& text, T& out);

template <class T> class Spec_Const_Float : public Examine::Spec {
public:
    explicit Spec_Const_Float(const T* v) : value_(v), name_(primitiveName<T>()) {}
    std::string typeName() const override { return "const " + std::string(name_); }
    bool isConst() const override { return true; }
    bool isPrimitive() const override { return true; }
    bool isNumber() const override { return true; }
    std::string toString() const override { return floatText(*value_); }

protected:
    const T* value_;
    const char* name_;
};

template <class T> class Spec_Float : public Spec_Const_Float<T> {
public:
    explicit Spec_Float(T* v) : Spec_Const_Float<T>(v), mutable_(v) {}
    std::string typeName() const override { return this->name_; }
    bool isConst() const override { return false; }
    // Writes only when parsing succeeds; otherwise the variable keeps its value.
    bool fromString(const std::string& text) override { return parseFloat(text, *mutable_); }

private:
    T* mutable_;
};

class Spec_Const_Bool : public Examine::Spec {
public:
    explicit Spec_Const_Bool(const bool* v) : value_(v) {}
    std::string typeName() const override { return "const bool"; }
    bool isConst() const override { return true; }
    bool isPrimitive() const override { return true; }
    bool isBool() const override { return true; }
    // Written as 1 or 0, the same forms Spec_Bool reads back.
    std::string toString() const override { return *value_ ? "1" : "0"; }

protected:
    const bool* value_;
};

class Spec_Bool : public Spec_Const_Bool {
public:
    explicit Spec_Bool(bool* v) : Spec_Const_Bool(v), mutable_(v) {}
    std::string typeName() const override { return "bool"; }
    bool isConst() const override { return false; }
    bool fromString(const std::string& text) override;

private:
    bool* mutable_;
};

class Spec_Const_Char : public Examine::Spec {
public:
    explicit Spec_Const_Char(const char* v) : value_(v) {}
    std::string typeName() const override { return "const Char"; }
    bool isConst() const override { return true; }
    bool isPrimitive() const override { return true; }
    // A single character. isNumber stays false, so print shows it as text.
    std::string toString() const override { return std::string(1, *value_); }
    // Not part of Spec, so it is reachable only through a Spec_Const_Char pointer.
    virtual bool isChar() const { return true; }

protected:
    const char* value_;
};

class Spec_Char : public Spec_Const_Char {
public:
    explicit Spec_Char(char* v) : Spec_Const_Char(v), mutable_(v) {}
    std::string typeName() const override { return "Char"; }
    bool isConst() const override { return false; }
    bool fromString(const std::string& text) override;

private:
    char* mutable_;
};

class Spec_Const_String : public Examine::Spec {
public:
    explicit Spec_Const_String(const std::string* v) : value_(v) {}
    std::string typeName() const override { return "const String"; }
    bool isConst() const override { return true; }
    // Strings count as primitive, so print shows them on one line as name = text.
    bool isPrimitive() const override { return true; }
    bool isString() const override { return true; }
    std::string toString() const override { return *value_; }

protected:
    const std::string* value_;
};

class Spec_String : public Spec_Const_String {
public:
    explicit Spec_String(std::string* v) : Spec_Const_String(v), mutable_(v) {}
    std::string typeName() const override { return "String"; }
    bool isConst() const override { return false; }
    // Takes the text verbatim and never fails.
    bool fromString(const std::string& text) override {
        *mutable_ = text;
        return true;
    }

private:
    std::string* mutable_;
};

// Reflected objects and values; walks the type's current members, parents'
// members first. The object may be null (the null type, no members).
class Spec_Const_Object : public Examine::Spec {
public:
    explicit Spec_Const_Object(const Reflected* object);
    std::string typeName() const override { return "const " + type_.name(); }
    bool isConst() const override { return true; }
    std::string toString() const override;
    bool isObject() const override { return true; }
    // Constness is cast away only to give a comparable address, which print checks for reference
    // loops without writing through it.
    void* address() const override { return const_cast<Reflected*>(object_); }
    std::string firstMember() override;
    bool moreMembers() const override;
    std::string nextMember() override;
    Examine member(const std::string& name) const override;
    TypeID type() const override { return type_; }

protected:
    TypeID type_;
    // Points either into the type's member list or at one shared empty list, so the cursor can
    // always be compared with end.
    const TypeID::MemberList* members_;
    // Starts at end, so moreMembers is false until firstMember runs.
    TypeID::MemberList::const_iterator cursor_;
    const Reflected* object_;
};

class Spec_Object : public Spec_Const_Object {
public:
    // mutable_ holds the same address as object_ without const, and only member uses it.
    explicit Spec_Object(Reflected* object) : Spec_Const_Object(object), mutable_(object) {}
    std::string typeName() const override { return type_.name(); }
    bool isConst() const override { return false; }
    Examine member(const std::string& name) const override;

private:
    Reflected* mutable_;
};

// The text of a number through its read-only inspector.
template <class T>
requires std::is_arithmetic_v<T> std::string toString(T value) {
    // Binds a read-only inspector to the parameter copy and uses it at once, before the copy goes
    // away. bool and char also meet the constraint and get their own inspectors, so toString(true)
    // is "1".
    return Examine(static_cast<const T&>(value)).toString();
}

} // namespace brisk

#include "brisk/reflect/examine_containers.h"
