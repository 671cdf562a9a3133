#pragma once
// Intrusive reference counting. Counts are atomic because sounds and synths
// are released on either side of the audio hand-off; a new or copied object
// counts 0 and the first Ref makes it 1.

#include <atomic>
#include <cstdint>
#include <utility>

namespace brisk {

class RefCounted {
public:
    RefCounted() noexcept : count_(0) {}
    // A count is never copied: the copy is a new object.
    RefCounted(const RefCounted&) noexcept : count_(0) {}
    RefCounted& operator=(const RefCounted&) noexcept { return *this; }
    virtual ~RefCounted() = default;

    int32_t refCount() const noexcept { return count_.load(std::memory_order_relaxed); }

    void addRef() const noexcept { count_.fetch_add(1, std::memory_order_relaxed); }

    // Drops one reference; deletes the object when it was the last.
    void release() const noexcept {
        if (dropRef() == 0)
            delete this;
    }

    // Drops one reference without deleting; returns the count left.
    int32_t dropRef() const noexcept { return count_.fetch_sub(1, std::memory_order_acq_rel) - 1; }

private:
    mutable std::atomic<int32_t> count_;
};

// A one-word owning pointer to a counted object.
template <class T> class Ref {
public:
    Ref() noexcept : ptr_(nullptr) {}
    Ref(T* ptr) noexcept : ptr_(ptr) {
        if (ptr_)
            ptr_->addRef();
    }
    Ref(const Ref& other) noexcept : Ref(other.ptr_) {}
    template <class U> Ref(const Ref<U>& other) noexcept : Ref(other.get()) {}
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ~Ref() {
        if (ptr_)
            ptr_->release();
    }

    // Adding before releasing keeps the object alive when both name it.
    Ref& operator=(T* ptr) noexcept {
        if (ptr)
            ptr->addRef();
        T* old = std::exchange(ptr_, ptr);
        if (old)
            old->release();
        return *this;
    }
    Ref& operator=(const Ref& other) noexcept { return *this = other.ptr_; }
    template <class U> Ref& operator=(const Ref<U>& other) noexcept { return *this = other.get(); }
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            T* old = std::exchange(ptr_, std::exchange(other.ptr_, nullptr));
            if (old)
                old->release();
        }
        return *this;
    }

    T* get() const noexcept { return ptr_; }
    T& operator*() const noexcept { return *ptr_; }
    T* operator->() const noexcept { return ptr_; }
    explicit operator bool() const noexcept { return ptr_ != nullptr; }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.ptr_ == b.ptr_; }

private:
    T* ptr_;
};

// Carries the count of an object that does not derive from RefCounted.
class RefHelper : public RefCounted {};

// A two-word counted pointer to a plain object; the count lives in a
// RefHelper, and the last release destroys the object, then the helper.
template <class T> class HelperRef {
public:
    HelperRef() noexcept : object_(nullptr), helper_(nullptr) {}
    explicit HelperRef(T* object) : object_(object), helper_(object ? new RefHelper : nullptr) {
        if (helper_)
            helper_->addRef();
    }
    HelperRef(const HelperRef& other) noexcept : object_(other.object_), helper_(other.helper_) {
        if (helper_)
            helper_->addRef();
    }
    ~HelperRef() { drop(); }

    HelperRef& operator=(const HelperRef& other) noexcept {
        if (other.helper_)
            other.helper_->addRef();
        drop();
        object_ = other.object_;
        helper_ = other.helper_;
        return *this;
    }

    T* get() const noexcept { return object_; }
    T& operator*() const noexcept { return *object_; }
    T* operator->() const noexcept { return object_; }
    explicit operator bool() const noexcept { return object_ != nullptr; }

private:
    void drop() noexcept {
        if (helper_ && helper_->dropRef() == 0) {
            delete object_;
            delete helper_;
        }
        object_ = nullptr;
        helper_ = nullptr;
    }

    T* object_;
    RefHelper* helper_;
};

} // namespace brisk
