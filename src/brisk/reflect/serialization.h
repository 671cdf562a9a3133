#pragma once
// The serial stream: the one binary format of every saved file and network
// message. Objects are written member by member, types named by the hash of
// their name with their version, and an object met again within one
// top-level operation (a unit) is written as a back reference. Also the bag
// of removed members' values handed to Reflected::upgrade.

#include "brisk/reflect/reflect.h"
#include "brisk/reflect/serialbuffer.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace brisk {

struct ModuleSet;
class SerialRepository;
class SerialUnit;

enum SerialMode : int32_t {
    SerialNormal = 0, // the saved members: files and messages
    SerialSync = 1,   // the synced members, read into existing objects
};

constexpr uint32_t kSerialVersion = 3;

// How a synchronising read lets go of an object of a kind (and its
// subclasses) that the stream no longer holds: objects owned elsewhere are
// handed back to their owner rather than deleted or silently dropped.
using SyncRelease = void (*)(Reflected* object);
void registerSyncRelease(TypeID* base, SyncRelease release);

class Serializer {
public:
    // Writes the file header at once when the output is good and wants one.
    Serializer(ModuleSet* context, Ref<Write::Output> output, int32_t mode);

    bool good() const { return output_->good(); }
    std::string name() const { return output_->name(); }
    int32_t mode() const { return mode_; }
    ModuleSet* context() const { return context_; }
    Write::Output& output() const { return *output_; }

    Serializer& operator<<(int64_t v);
    Serializer& operator<<(uint64_t v);
    Serializer& operator<<(double v);
    Serializer& operator<<(int32_t v);
    Serializer& operator<<(uint32_t v);
    Serializer& operator<<(float v);
    Serializer& operator<<(int16_t v);
    Serializer& operator<<(uint16_t v);
    Serializer& operator<<(int8_t v);
    Serializer& operator<<(uint8_t v);
    Serializer& operator<<(bool v);
    Serializer& operator<<(char v);
    Serializer& operator<<(long double v);
    Serializer& operator<<(const std::string& text) {
        writeString(text);
        return *this;
    }

    void writeString(const std::string& text);

    // Reference form ('0', '-' index, '+' record) or value form of an object.
    void writeObject(const Reflected* object, TypeID type, bool asValue);
    void writeValue(const Reflected& value) { writeObject(&value, value.type(), true); }

    Serializer& operator<<(const Reflected* object) {
        writeObject(object, typeOf(object), false);
        return *this;
    }
    Serializer& operator<<(const Reflected& value) {
        writeValue(value);
        return *this;
    }

private:
    void writeRecord(const Reflected* object, TypeID type, bool asValue, bool parentPart);
    void finish(SerialUnit& unit);

    int32_t mode_;
    ModuleSet* context_;
    Ref<Write::Output> output_;
    SerialRepository* repository_ = nullptr;
};

class Deserializer {
public:
    // Reads and checks the file header at once when the input has one.
    Deserializer(ModuleSet* context, Ref<Read::Input> input, int32_t mode);

    bool good() const { return good_ && input_->good(); }
    // The file header was read and refused (its magic or its version); the
    // bytes after it remain readable, so a reader must stop on its own.
    bool refused() const { return !good_; }
    std::string name() const { return input_->name(); }
    int32_t mode() const { return mode_; }
    ModuleSet* context() const { return context_; }
    uint32_t version() const { return version_; }
    Read::Input& input() const { return *input_; }
    // Member readers hand the member's current object to the object reader.
    bool syncing() const { return mode_ == SerialSync && !keepExisting_; }
    bool keepExisting() const { return keepExisting_; }
    void setKeepExisting(bool keep) { keepExisting_ = keep; }

    Deserializer& operator>>(int64_t& v);
    Deserializer& operator>>(uint64_t& v);
    Deserializer& operator>>(double& v);
    Deserializer& operator>>(int32_t& v);
    Deserializer& operator>>(uint32_t& v);
    Deserializer& operator>>(float& v);
    Deserializer& operator>>(int16_t& v);
    Deserializer& operator>>(uint16_t& v);
    Deserializer& operator>>(int8_t& v);
    Deserializer& operator>>(uint8_t& v);
    Deserializer& operator>>(bool& v);
    Deserializer& operator>>(char& v);
    Deserializer& operator>>(long double& v);
    Deserializer& operator>>(std::string& text) {
        readString(text);
        return *this;
    }

    void readString(std::string& text);
    TypeID readType();

    // The slot is the caller's pointer: the object to read into (value form,
    // or an object to update in place when syncing), and the object read.
    // An object read into a raw pointer belongs to its holder: the unit's
    // end never deletes it, whatever references of other classes named it.
    void readObject(Reflected*& slot, TypeID type, bool asValue);
    // A raw pointer's reference form: a record of a class that is not an
    // `expected` stops the read before anything is made of it.
    void readPointer(Reflected*& slot, TypeID expected);
    void readValue(Reflected& value) {
        Reflected* slot = &value;
        readObject(slot, value.type(), true);
    }
    // Fills a shared reference; one object read twice in a unit is shared.
    void readShared(Ref<Reflected>& ref);

    Deserializer& operator>>(Reflected*& slot) {
        readObject(slot, TypeID(), false);
        return *this;
    }
    Deserializer& operator>>(Reflected& value) {
        readValue(value);
        return *this;
    }

    // Copies every remaining byte to the serializer's output.
    void dump(Serializer out);

    // Hands an object the stream no longer holds back to its owner (the
    // release registered for its kind); other objects are only dropped.
    void letGo(Reflected* object);

    // Whether count items of at least bytesEach bytes can remain in the
    // source; expectCount fails the read when they cannot. Counts read from a
    // stream are checked so before anything is reserved or looped over.
    bool canHold(uint32_t count, uint32_t bytesEach) const;
    void expectCount(uint32_t count, uint32_t bytesEach) const;

private:
    void bytes(void* data, uint32_t count) { input_->read(static_cast<uint8_t*>(data), count); }
    template <class T> T take();
    void readRecord(Reflected*& slot, TypeID type, bool asValue, TypeID expected, bool shared);
    void readParts(Reflected& object, TypeID type);
    void holdShared(Reflected* object);

    int32_t mode_;
    bool keepExisting_ = false;
    ModuleSet* context_;
    Ref<Read::Input> input_;
    SerialRepository* repository_ = nullptr;
    uint32_t version_ = 0;
    bool good_ = true;
};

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
