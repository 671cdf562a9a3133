#pragma once
// The bag of removed members' values handed to Reflected::upgrade when an
// object stored by an older class version is read.

#include "brisk/reflect/reflect.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace brisk {

class SerialData {
public:
    // One value in the bag, typed by a per-run id of its C++ type.
    class Item {
    public:
        virtual ~Item() = default;
        virtual uint32_t typeId() const = 0;
        virtual void* value() const = 0;
    };

    template <class T> class Item_Spec;

    SerialData(uint32_t storedVersion = 0, void* readContext = nullptr)
        : version(storedVersion), context(readContext) {}
    SerialData(const SerialData&) = delete;
    SerialData& operator=(const SerialData&) = delete;

    // A new default T stored under the name (replacing any entry), to be filled.
    template <class T> T* add(const std::string& name);

    // The T stored under the name; fatal when absent or of another type.
    template <class T> T& get(const std::string& name) const;

    bool has(const std::string& name) const { return items.count(name) != 0; }

    std::map<std::string, std::unique_ptr<Item>> items;
    uint32_t version;
    void* context;
};

// Ids are handed out 1, 2, 3 ... in the order types are first used.
uint32_t nextItemTypeId();
[[noreturn]] void wrongTypedGet();
[[noreturn]] void memberNotInBag();

template <class T> class SerialData::Item_Spec : public SerialData::Item {
public:
    // Owning: holds a new T.
    Item_Spec() : value_(new T()), owns_(true) {}
    // Viewing: refers to another item's value, which must hold a T.
    explicit Item_Spec(const Item& other) : value_(nullptr), owns_(false) {
        if (other.typeId() != id())
            wrongTypedGet();
        value_ = static_cast<T*>(other.value());
    }
    ~Item_Spec() override {
        if (owns_)
            delete value_;
    }
    Item_Spec(const Item_Spec&) = delete;
    Item_Spec& operator=(const Item_Spec&) = delete;

    static uint32_t id() {
        static const uint32_t typeId = nextItemTypeId();
        return typeId;
    }
    uint32_t typeId() const override { return id(); }
    void* value() const override { return value_; }
    T* get() const { return value_; }

private:
    T* value_;
    bool owns_;
};

template <class T> T* SerialData::add(const std::string& name) {
    auto item = std::make_unique<Item_Spec<T>>();
    T* value = item->get();
    items[name] = std::move(item);
    return value;
}

template <class T> T& SerialData::get(const std::string& name) const {
    auto found = items.find(name);
    if (found == items.end())
        memberNotInBag();
    return *Item_Spec<T>(*found->second).get();
}

} // namespace brisk
