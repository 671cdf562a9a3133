/*
 * Out-of-line parts of the value inspectors: primitive type names, stream-based number parsing and
 * formatting, the writable bool and char parsers, and the member walk over reflected objects.
 * There is also one constructor per supported type, each allocating the matching inspector.
 * Examine's queries forward to its spec. print composes them recursively, keeping the nesting
 * depth and the objects on the current path in file-level state shared by every call. Explicit
 * instantiations here provide the float helpers the header's inspectors call.
 */
#include "brisk/reflect/examine.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>

namespace brisk {

// Only these types are specialised. The primary template has no definition, so an Int or Float
// inspector for any other type fails to link.
template <> const char* primitiveName<uint64_t>() {
    return "Uint64";
}
template <> const char* primitiveName<int64_t>() {
    return "Sint64";
}
template <> const char* primitiveName<uint32_t>() {
    return "Uint32";
}
template <> const char* primitiveName<int32_t>() {
    return "Sint32";
}
template <> const char* primitiveName<uint16_t>() {
    return "Uint16";
}
template <> const char* primitiveName<int16_t>() {
    return "Sint16";
}
template <> const char* primitiveName<uint8_t>() {
    return "Uint8";
}
template <> const char* primitiveName<int8_t>() {
    return "Sint8";
}
template <> const char* primitiveName<float>() {
    return "float";
}
template <> const char* primitiveName<double>() {
    return "double";
}
template <> const char* primitiveName<long double>() {
    return "long double";
}

// Extraction skips leading spaces and stops at the first character that cannot continue the
// number, so "12abc" gives 12. Text that is not a number, or is outside the int64 range, fails and
// leaves out untouched.
bool parseInt64(const std::string& text, int64_t& out) {
    std::istringstream in(text);
    int64_t value;
    if (!(in >> value))
        return false;
    out = value;
    return true;
}

// Uses the stream's default precision, so 3.14159265 prints as 3.14159.
template <class T> std::string floatText(T value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Follows the same extraction rules as parseInt64: only a leading number is read, and out is
// written only on success.
template <class T> bool parseFloat(const std::string& text, T& out) {
    std::istringstream in(text);
    T value;
    if (!(in >> value))
        return false;
    out = value;
    return true;
}

// The templates are defined only in this file, so these lines are the float, double and long
// double versions that other files link against.
template std::string floatText<float>(float);
template std::string floatText<double>(double);
template std::string floatText<long double>(long double);
template bool parseFloat<float>(const std::string&, float&);
template bool parseFloat<double>(const std::string&, double&);
template bool parseFloat<long double>(const std::string&, long double&);

// Without boolalpha, only "0" and "1" parse. "true" fails and the variable keeps its value.
bool Spec_Bool::fromString(const std::string& text) {
    std::istringstream in(text);
    bool value;
    if (!(in >> value))
        return false;
    *mutable_ = value;
    return true;
}

// Skips leading whitespace and takes the next character: " x" stores 'x' and "ab" stores 'a'. Text
// with no non-space character fails.
bool Spec_Char::fromString(const std::string& text) {
    std::istringstream in(text);
    char value;
    if (!(in >> value))
        return false;
    *mutable_ = value;
    return true;
}

// Takes index + 1 steps through this inspector's own first and next, so reading every element by
// index costs quadratic time. An index past the end gives a void inspector.
Examine Examine::Spec::at(uint32_t index) {
    if (index >= size())
        return Examine();
    Examine element = first();
    for (uint32_t i = 0; i < index; ++i)
        element = next();
    return element;
}

namespace {

// A null type maps to one static empty list, so members_ is never null.
const TypeID::MemberList& membersOf(TypeID type) {
    static const TypeID::MemberList none;
    return type.isNull() ? none : type.members();
}

} // namespace

// Members are initialised in header declaration order (type_, members_, cursor_, object_), and
// each one here reads the one before it. cursor_ starts at end.
Spec_Const_Object::Spec_Const_Object(const Reflected* object)
    : type_(typeOf(object)), members_(&membersOf(type_)), cursor_(members_->end()), object_(object) {}

// The text is the object's address, so two inspectors of one object print the same.
std::string Spec_Const_Object::toString() const {
    std::ostringstream out;
    out << static_cast<const void*>(object_);
    return out.str();
}

// An empty member list gives "[Not found]" at once, and moreMembers is then false.
std::string Spec_Const_Object::firstMember() {
    cursor_ = members_->begin();
    return cursor_ == members_->end() ? "[Not found]" : (*cursor_)->name();
}

bool Spec_Const_Object::moreMembers() const {
    return cursor_ != members_->end();
}

// Stops at end instead of stepping past it, so further calls keep returning "[Not found]".
std::string Spec_Const_Object::nextMember() {
    if (cursor_ != members_->end())
        ++cursor_;
    return cursor_ == members_->end() ? "[Not found]" : (*cursor_)->name();
}

// An unknown name, a null object or a null type gives a void inspector. A member that is found
// fills result through examineConst, so it stays read-only.
Examine Spec_Const_Object::member(const std::string& name) const {
    Examine result;
    if (object_ && !type_.isNull()) {
        if (const Reflected::Member* found = type_.member(name))
            found->examineConst(result, *object_);
    }
    return result;
}

// The same lookup through the writable pointer, so the member's inspector can be written.
Examine Spec_Object::member(const std::string& name) const {
    Examine result;
    if (mutable_ && !type_.isNull()) {
        if (const Reflected::Member* found = type_.member(name))
            found->examine(result, *mutable_);
    }
    return result;
}

// Each constructor allocates the inspector for its argument's type, which keeps the variable's
// address, not a copy.
Examine::Examine() : spec_(new Spec_Void) {}
Examine::Examine(Spec* spec) : spec_(spec) {}

Examine::Examine(uint64_t& v) : spec_(new Spec_Int<uint64_t>(&v)) {}
Examine::Examine(int64_t& v) : spec_(new Spec_Int<int64_t>(&v)) {}
Examine::Examine(uint32_t& v) : spec_(new Spec_Int<uint32_t>(&v)) {}
Examine::Examine(int32_t& v) : spec_(new Spec_Int<int32_t>(&v)) {}
Examine::Examine(uint16_t& v) : spec_(new Spec_Int<uint16_t>(&v)) {}
Examine::Examine(int16_t& v) : spec_(new Spec_Int<int16_t>(&v)) {}
Examine::Examine(uint8_t& v) : spec_(new Spec_Int<uint8_t>(&v)) {}
Examine::Examine(int8_t& v) : spec_(new Spec_Int<int8_t>(&v)) {}
Examine::Examine(float& v) : spec_(new Spec_Float<float>(&v)) {}
Examine::Examine(double& v) : spec_(new Spec_Float<double>(&v)) {}
Examine::Examine(long double& v) : spec_(new Spec_Float<long double>(&v)) {}
Examine::Examine(bool& v) : spec_(new Spec_Bool(&v)) {}
Examine::Examine(char& v) : spec_(new Spec_Char(&v)) {}
Examine::Examine(std::string& v) : spec_(new Spec_String(&v)) {}
Examine::Examine(const uint64_t& v) : spec_(new Spec_Const_Int<uint64_t>(&v)) {}
Examine::Examine(const int64_t& v) : spec_(new Spec_Const_Int<int64_t>(&v)) {}
Examine::Examine(const uint32_t& v) : spec_(new Spec_Const_Int<uint32_t>(&v)) {}
Examine::Examine(const int32_t& v) : spec_(new Spec_Const_Int<int32_t>(&v)) {}
Examine::Examine(const uint16_t& v) : spec_(new Spec_Const_Int<uint16_t>(&v)) {}
Examine::Examine(const int16_t& v) : spec_(new Spec_Const_Int<int16_t>(&v)) {}
Examine::Examine(const uint8_t& v) : spec_(new Spec_Const_Int<uint8_t>(&v)) {}
Examine::Examine(const int8_t& v) : spec_(new Spec_Const_Int<int8_t>(&v)) {}
Examine::Examine(const float& v) : spec_(new Spec_Const_Float<float>(&v)) {}
Examine::Examine(const double& v) : spec_(new Spec_Const_Float<double>(&v)) {}
Examine::Examine(const long double& v) : spec_(new Spec_Const_Float<long double>(&v)) {}
Examine::Examine(const bool& v) : spec_(new Spec_Const_Bool(&v)) {}
Examine::Examine(const char& v) : spec_(new Spec_Const_Char(&v)) {}
Examine::Examine(const std::string& v) : spec_(new Spec_Const_String(&v)) {}
Examine::Examine(Reflected& object) : spec_(new Spec_Object(&object)) {}
Examine::Examine(const Reflected& object) : spec_(new Spec_Const_Object(&object)) {}

// Plain forwarding. Kinds that do not apply answer with Spec's defaults.
std::string Examine::typeName() const {
    return spec_->typeName();
}
bool Examine::isVoid() const {
    return spec_->isVoid();
}
bool Examine::isConst() const {
    return spec_->isConst();
}
bool Examine::isPrimitive() const {
    return spec_->isPrimitive();
}
bool Examine::isBool() const {
    return spec_->isBool();
}
bool Examine::isNumber() const {
    return spec_->isNumber();
}
bool Examine::isOther() const {
    return spec_->isOther();
}
bool Examine::isString() const {
    return spec_->isString();
}
std::string Examine::toString() const {
    return spec_->toString();
}
bool Examine::fromString(const std::string& text) const {
    return spec_->fromString(text);
}
bool Examine::isPointer() const {
    return spec_->isPointer();
}
Examine Examine::pointee() const {
    return spec_->pointee();
}
bool Examine::isObject() const {
    return spec_->isObject();
}
void* Examine::address() const {
    return spec_->address();
}
std::string Examine::firstMember() const {
    return spec_->firstMember();
}
bool Examine::moreMembers() const {
    return spec_->moreMembers();
}
std::string Examine::nextMember() const {
    return spec_->nextMember();
}
Examine Examine::member(const std::string& name) const {
    return spec_->member(name);
}
TypeID Examine::type() const {
    return spec_->type();
}
bool Examine::isContainer() const {
    return spec_->isContainer();
}
bool Examine::isMap() const {
    return spec_->isMap();
}
uint32_t Examine::size() const {
    return spec_->size();
}
Examine Examine::first() const {
    return spec_->first();
}
bool Examine::more() const {
    return spec_->more();
}
Examine Examine::next() const {
    return spec_->next();
}
Examine Examine::value() const {
    return spec_->value();
}
Examine Examine::at(uint32_t index) const {
    return spec_->at(index);
}

namespace {

// One printing at a time: the depth and the objects on the current path.
int printDepth = 0;
std::vector<void*> printPath;

// Two spaces per step.
std::string indent(int steps) {
    std::string text;
    for (int i = 0; i < steps; ++i)
        text += "  ";
    return text;
}

} // namespace

// Each nested call raises the depth by one. Indentation stops growing at 31 steps, so a call at
// depth 3 indents its children by 2 steps, which is four spaces.
std::string Examine::print() const {
    const int depth = ++printDepth;
    const int steps = std::min(depth, 32) - 1;
    std::string text;

    if (isObject()) {
        void* where = address();
        text += typeName() + " @ " + toString() + "\n";
        // Only ancestors on the current path count. An object reached through two separate
        // branches prints twice, while an object inside itself prints the marker instead of
        // recursing.
        if (std::find(printPath.begin(), printPath.end(), where) != printPath.end()) {
            text += "[Reference loop]\n";
        } else {
            printPath.push_back(where);
            // Each member line gets this level's indent, and the member's own print supplies the
            // rest, including its closing newline.
            for (std::string name = firstMember(); moreMembers(); name = nextMember())
                text += indent(steps) + name + " : " + member(name).print();
            printPath.pop_back();
        }
    } else if (isContainer()) {
        text += typeName() + " size " + std::to_string(size()) + "\n";
        uint32_t index = 0;
        // Elements are numbered from 0 in walk order.
        for (Examine element = first(); more(); element = next())
            text += indent(steps) + "[" + std::to_string(index++) + "] " + element.print();
    } else if (isPointer()) {
        text += typeName() + "\n";
        Examine target = pointee();
        // A chain of pointers collapses into one arrow to the first target that is not a pointer.
        while (target.isPointer())
            target = target.pointee();
        text += indent(steps) + "-> " + target.print();
    } else if (isPrimitive()) {
        text += typeName() + " = " + toString() + "\n";
    } else {
        text += "[Void value, possible error]\n";
    }

    // Only the outermost call adds the blank line that ends the whole printout.
    if (--printDepth == 0)
        text += "\n";
    return text;
}

} // namespace brisk
