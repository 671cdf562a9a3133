/*
 * Wraps vectors, lists, sets, maps, multimaps, raw pointer variables and Refs in Examine
 * inspectors. Each inspector stores the address of the inspected variable, so each answer reads
 * the variable as it stands at that call, and the variable must outlive its inspector. Each kind
 * comes as a const twin and a mutable twin, and the constructors at the end pick the twin by the
 * argument's constness. Container inspectors walk with first(), then more() and next(). Map
 * inspectors return the key at each step and give the matching value through value().
 */
#pragma once
// Inspectors of standard containers, raw pointers and Refs. They read and
// walk; they never insert, remove or reseat (fromString always refuses), but
// a mutable element or pointee inspector can change a value in place.
// Included by examine.h; not to be included on its own.

namespace brisk {

namespace detail {

// True for Reflected and its subclasses, ignoring cv-qualifiers. An empty container of such values
// takes its element name from the object inspector of no object instead of from a default element.
template <class T> constexpr bool isReflectedValue = std::is_base_of_v<Reflected, std::remove_cv_t<T>>;

// The read-only inspector's name of an element type, as a default element gives it.
template <class T> std::string readOnlyName() {
    // Declared const so the read-only overload of Examine is chosen. T must be
    // default-constructible for this to compile.
    const T element{};
    return Examine(element).typeName();
}

} // namespace detail

template <class C, class T> class Examine::Spec_Const_Set : public Examine::Spec {
public:
    Spec_Const_Set(const char* kind, const C* container) : kind_(kind), container_(container) {}

    std::string typeName() const override {
        // The static is shared by every inspector of this instantiation, so the name is computed
        // at the first call and reused for the rest of the run.
        static const std::string name = "const " + std::string(kind_) + "<" + detail::readOnlyName<T>() + ">";
        return name;
    }
    bool isConst() const override { return true; }
    bool isContainer() const override { return true; }
    // Sizes beyond the uint32_t range are truncated by the cast.
    uint32_t size() const override { return static_cast<uint32_t>(container_->size()); }

    // Restarts the walk from the beginning. A loop reads e = first(), then, while more() holds,
    // uses e and sets e = next().
    Examine first() override {
        cursor_ = container_->begin();
        started_ = true;
        return current();
    }
    // False until first() has run, so a fresh inspector reports nothing to walk.
    bool more() const override { return started_ && cursor_ != container_->end(); }
    Examine next() override {
        // At the end the cursor stays put, so extra next() calls keep returning an empty Examine
        // instead of stepping past end().
        if (cursor_ != container_->end())
            ++cursor_;
        return current();
    }

protected:
    Examine current() const {
        if (cursor_ == container_->end())
            return Examine();
        // The cast picks the read-only Examine overload, so elements of a const container get
        // read-only inspectors.
        return Examine(static_cast<const T&>(*cursor_));
    }

    const char* kind_;
    const C* container_;
    // Value-initialized until first() sets it; started_ keeps more() from comparing it before
    // then.
    typename C::const_iterator cursor_{};
    bool started_ = false;
};

// Overrides every walk method with its own mutable iterator walk_, so the base's cursor_ and
// started_ never move in this twin. size() and isContainer() come from the base unchanged.
template <class C, class T> class Examine::Spec_Set : public Examine::Spec_Const_Set<C, T> {
public:
    Spec_Set(const char* kind, C* container) : Spec_Const_Set<C, T>(kind, container), mutable_(container) {}

    // Decided by the first call in the run, from the first element then.
    std::string typeName() const override {
        static const std::string name = std::string(this->kind_) + "<" + elementName() + ">";
        return name;
    }
    bool isConst() const override { return false; }

    Examine first() override {
        walk_ = mutable_->begin();
        walking_ = true;
        return current();
    }
    bool more() const override { return walking_ && walk_ != mutable_->end(); }
    Examine next() override {
        if (walk_ != mutable_->end())
            ++walk_;
        return current();
    }

private:
    std::string elementName() const {
        // A non-empty container is named from its first element's read-only inspector; an empty
        // one falls back on T alone.
        if (!mutable_->empty())
            return Examine(static_cast<const T&>(*mutable_->begin())).typeName();
        if constexpr (detail::isReflectedValue<T>)
            return Spec_Const_Object(nullptr).typeName();
        else
            return detail::readOnlyName<T>();
    }

    // Elements of a std::set cannot change in place: their iterators give
    // read-only elements, so their inspectors are read-only too.
    Examine current() const {
        if (walk_ == mutable_->end())
            return Examine();
        // For vector and list, *walk_ is a mutable lvalue, so the element inspector can change the
        // element in place.
        return Examine(*walk_);
    }

    // The same container as the base's container_, kept non-const so begin() yields the mutable
    // iterator that walk_ needs.
    C* mutable_;
    typename C::iterator walk_{};
    bool walking_ = false;
};

template <class M, class K, class V> class Examine::Spec_Const_Map : public Examine::Spec {
public:
    Spec_Const_Map(const char* kind, const M* map) : kind_(kind), map_(map) {}

    std::string typeName() const override {
        static const std::string name =
            "const " + std::string(kind_) + "<" + detail::readOnlyName<K>() + ", " + valueName() + ">";
        return name;
    }
    bool isConst() const override { return true; }
    bool isContainer() const override { return true; }
    bool isMap() const override { return true; }
    uint32_t size() const override { return static_cast<uint32_t>(map_->size()); }

    Examine first() override {
        cursor_ = map_->begin();
        started_ = true;
        return key();
    }
    bool more() const override { return started_ && cursor_ != map_->end(); }
    Examine next() override {
        if (cursor_ != map_->end())
            ++cursor_;
        return key();
    }
    Examine value() const override {
        // Also returns an empty Examine before first(), when cursor_ is not yet a valid iterator.
        if (!started_ || cursor_ == map_->end())
            return Examine();
        return Examine(static_cast<const V&>(cursor_->second));
    }

protected:
    Examine key() const {
        if (cursor_ == map_->end())
            return Examine();
        return Examine(static_cast<const K&>(cursor_->first));
    }

    // Named from the first stored value when there is one, so in a multimap the first value of the
    // smallest key decides.
    std::string valueName() const {
        if (!map_->empty())
            return Examine(static_cast<const V&>(map_->begin()->second)).typeName();
        if constexpr (detail::isReflectedValue<V>)
            return Spec_Const_Object(nullptr).typeName();
        else
            return detail::readOnlyName<V>();
    }

    const char* kind_;
    const M* map_;
    typename M::const_iterator cursor_{};
    bool started_ = false;
};

template <class M, class K, class V> class Examine::Spec_Map : public Examine::Spec_Const_Map<M, K, V> {
public:
    Spec_Map(const char* kind, M* map) : Spec_Const_Map<M, K, V>(kind, map), mutable_(map) {}

    std::string typeName() const override {
        // Keys keep their read-only name; only the value side uses the mutable inspector's name.
        static const std::string name =
            std::string(this->kind_) + "<" + detail::readOnlyName<K>() + ", " + mutableValueName() + ">";
        return name;
    }
    bool isConst() const override { return false; }

    Examine first() override {
        walk_ = mutable_->begin();
        walking_ = true;
        return key();
    }
    bool more() const override { return walking_ && walk_ != mutable_->end(); }
    Examine next() override {
        if (walk_ != mutable_->end())
            ++walk_;
        return key();
    }
    Examine value() const override {
        if (!walking_ || walk_ == mutable_->end())
            return Examine();
        // The value inspector is mutable and can change the stored value in place.
        return Examine(walk_->second);
    }

private:
    Examine key() const {
        if (walk_ == mutable_->end())
            return Examine();
        // Keys stay read-only even in the mutable twin, because a map element's key is const and
        // changing it in place would break the ordering.
        return Examine(static_cast<const K&>(walk_->first));
    }

    std::string mutableValueName() const {
        if (!mutable_->empty())
            return Examine(mutable_->begin()->second).typeName();
        if constexpr (detail::isReflectedValue<V>)
            return Spec_Object(nullptr).typeName();
        else
            return detail::readOnlyName<V>();
    }

    M* mutable_;
    typename M::iterator walk_{};
    bool walking_ = false;
};

// A pointer variable of type T*, read at each call. What it points to is
// inspected through the pointee's own kind; a null pointer gives the object
// inspector of no object.
template <class T> class Examine::Spec_Const_Pointer : public Examine::Spec {
public:
    // Takes the address of the pointer variable rather than the pointer, so reseating the variable
    // later changes what pointee() returns.
    explicit Spec_Const_Pointer(T* const* pointer) : pointer_(pointer) {}

    // Rebuilt on each call from the current pointee, so it follows the variable as it is reseated.
    std::string typeName() const override { return pointee().typeName() + " * const"; }
    bool isConst() const override { return true; }
    bool isPointer() const override { return true; }
    Examine pointee() const override {
        if (!*pointer_)
            return Examine(new Spec_Object(nullptr));
        // **pointer_ is a T& even in this const twin, so the pointee inspector is the mutable one;
        // only the pointer variable is read-only.
        return Examine(**pointer_);
    }

protected:
    T* const* pointer_;
};

template <class T> class Examine::Spec_Pointer : public Examine::Spec_Const_Pointer<T> {
public:
    explicit Spec_Pointer(T** pointer) : Spec_Const_Pointer<T>(pointer), mutable_(pointer) {}

    // Differs from the const twin only in the suffix: " *" instead of " * const" after the
    // pointee's name.
    std::string typeName() const override { return this->pointee().typeName() + " *"; }
    bool isConst() const override { return false; }

private:
    T** mutable_;
};

// A Ref variable; both twins give the mutable inspector of the referenced object.
template <class T> class Examine::Spec_Const_SmartPtr : public Examine::Spec {
public:
    explicit Spec_Const_SmartPtr(const Ref<T>* ref) : ref_(ref) {}

    std::string typeName() const override { return "const Ref<" + pointee().typeName() + ">"; }
    bool isConst() const override { return true; }
    bool isPointer() const override { return true; }
    // Reads ref_ at each call, so reassigning the Ref changes the pointee reported.
    Examine pointee() const override { return Examine(new Spec_Object(ref_->get())); }

protected:
    const Ref<T>* ref_;
};

template <class T> class Examine::Spec_SmartPtr : public Examine::Spec_Const_SmartPtr<T> {
public:
    explicit Spec_SmartPtr(Ref<T>* ref) : Spec_Const_SmartPtr<T>(ref), mutable_(ref) {}

    std::string typeName() const override { return "Ref<" + this->pointee().typeName() + ">"; }
    bool isConst() const override { return false; }

private:
    Ref<T>* mutable_;
};

// Each constructor stores the argument's address. The string given becomes the kind that appears
// in the type name, such as vector<...>.
template <class T> Examine::Examine(std::vector<T>& c) : spec_(new Spec_Set<std::vector<T>, T>("vector", &c)) {}
template <class T>
Examine::Examine(const std::vector<T>& c) : spec_(new Spec_Const_Set<std::vector<T>, T>("vector", &c)) {}
template <class T> Examine::Examine(std::list<T>& c) : spec_(new Spec_Set<std::list<T>, T>("list", &c)) {}
template <class T> Examine::Examine(const std::list<T>& c) : spec_(new Spec_Const_Set<std::list<T>, T>("list", &c)) {}
template <class T, class L> Examine::Examine(std::set<T, L>& c) : spec_(new Spec_Set<std::set<T, L>, T>("set", &c)) {}
template <class T, class L>
Examine::Examine(const std::set<T, L>& c) : spec_(new Spec_Const_Set<std::set<T, L>, T>("set", &c)) {}
template <class K, class V>
Examine::Examine(std::map<K, V>& m) : spec_(new Spec_Map<std::map<K, V>, K, V>("map", &m)) {}
template <class K, class V>
Examine::Examine(const std::map<K, V>& m) : spec_(new Spec_Const_Map<std::map<K, V>, K, V>("map", &m)) {}
template <class K, class V>
Examine::Examine(std::multimap<K, V>& m) : spec_(new Spec_Map<std::multimap<K, V>, K, V>("multimap", &m)) {}
template <class K, class V>
Examine::Examine(const std::multimap<K, V>& m) : spec_(new Spec_Const_Map<std::multimap<K, V>, K, V>("multimap", &m)) {}
// T*& binds only non-const pointer lvalues, so the mutable pointer twin gets a variable whose
// address it can keep.
template <class T>
requires(!std::is_base_of_v<Examine::Spec, std::remove_cv_t<T>>) Examine::Examine(T*& p)
    : spec_(new Spec_Pointer<T>(&p)) {}
// Without the constraint, the temporary Spec pointer made in pointee() would bind here and be
// inspected as a const pointer variable.
template <class T>
requires(!std::is_base_of_v<Examine::Spec, std::remove_cv_t<T>>) Examine::Examine(T* const& p)
    : spec_(new Spec_Const_Pointer<T>(&p)) {}
template <class T> Examine::Examine(Ref<T>& r) : spec_(new Spec_SmartPtr<T>(&r)) {}
template <class T> Examine::Examine(const Ref<T>& r) : spec_(new Spec_Const_SmartPtr<T>(&r)) {}

} // namespace brisk
