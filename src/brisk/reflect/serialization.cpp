/*
 * Writes and reads reflected object graphs as a little-endian byte stream. Each top-level call
 * opens a unit whose repository numbers objects and types, so a later occurrence is written as a
 * back-reference ('-' and a number) instead of in full; nested calls reuse that unit. A record is
 * a code byte, a type index (with hash and version on first use), the parents' parts and then the
 * member values. Reading mirrors this, checks stored class versions against the build's and
 * upgrades older objects through a bag of dropped members; sync mode reuses existing objects and
 * hands replaced ones to registered release hooks.
 */
#include "brisk/reflect/serialforms.h"

#include "brisk/core/errors.h"

#include <cstring>
#include <iostream>
#include <set>
#include <unordered_map>
#include <unordered_set>

namespace brisk {

namespace {

const char kMagic[] = "BriskEngineSerial";
// Counts only the characters of the magic text; its terminating null is never written or expected.
constexpr uint32_t kMagicSize = 17;

// Deep enough for any object graph the engine makes; a file or message that
// nests deeper is malformed and must not overflow the stack.
constexpr uint32_t kMaxNesting = 256;

} // namespace

// The tables of one unit: one top-level object write or read and everything
// nested inside it.
class SerialRepository {
public:
    // Numbers start at 1 because a read refuses 0 both as an object reference and as a type index.
    uint32_t nextObject = 1;
    uint16_t nextType = 1;
    std::unordered_map<uint16_t, TypeID> typesByIndex;
    std::unordered_map<TypeID::Data*, uint16_t> indicesByType;
    // On write, the build's version; on read, the version the stream declared, which readParts
    // compares with the build's.
    std::unordered_map<TypeID::Data*, uint32_t> versionsByType;
    std::unordered_map<const Reflected*, uint32_t> writtenObjects;
    std::unordered_map<uint32_t, Reflected*> readObjects;
    // One reference held per object read through a shared-reference slot.
    std::unordered_set<Reflected*> sharedReferences;
    // Objects the read put into raw pointers: they belong to whoever holds
    // those pointers now.
    std::unordered_set<Reflected*> handedOut;
    // Objects written in value form outside parent parts; a reference to one of these, earlier or
    // later, is fatal.
    std::unordered_set<const Reflected*> valueObjects;
    // Nesting of readRecord calls in this unit, bounded by kMaxNesting.
    uint32_t depth = 0;

    SerialRepository() = default;
    SerialRepository(const SerialRepository&) = delete;
    SerialRepository& operator=(const SerialRepository&) = delete;
    // Ending a read unit settles every shared reference it took.
    ~SerialRepository() { releaseShared(); }

private:
    void releaseShared();
};

// Creates the unit's tables when the stream has none and destroys them when
// the top-level call that made them ends.
class SerialUnit {
public:
    // Only the instance that found the slot empty creates the tables and later deletes them, so
    // nested writeRecord and readRecord calls share the outermost unit's tables.
    explicit SerialUnit(SerialRepository*& slot) : slot_(slot), top_(slot == nullptr) {
        if (top_)
            slot_ = new SerialRepository;
    }
    ~SerialUnit() { end(); }
    SerialUnit(const SerialUnit&) = delete;
    SerialUnit& operator=(const SerialUnit&) = delete;

    bool top() const { return top_; }
    // May run twice, from finish and then from the destructor; clearing the slot makes the second
    // call do nothing.
    void end() {
        if (top_ && slot_) {
            delete slot_;
            slot_ = nullptr;
        }
    }

private:
    SerialRepository*& slot_;
    bool top_;
};

namespace {

// A function-local static, so registrations made by static initialisers before main find the list
// already constructed.
std::vector<std::pair<TypeID*, SyncRelease>>& syncReleases() {
    static std::vector<std::pair<TypeID*, SyncRelease>> releases;
    return releases;
}

} // namespace

void registerSyncRelease(TypeID* base, SyncRelease release) {
    syncReleases().emplace_back(base, release);
}

namespace {

// True when the object is a subclass of any base that has a registered release hook.
bool ownedElsewhere(const Reflected* object) {
    for (const auto& entry : syncReleases()) {
        if (object->isA(*entry.first))
            return true;
    }
    return false;
}

} // namespace

// Every reference is dropped, but only objects that nothing else owns go
// with it: an object handed out through a raw pointer, or of a kind another
// owner keeps (entities and aspects live in the universe), survives even
// when no reference of its own class holds it. Those are dropped last, so
// that deleting the others cannot take them down on the way.
void SerialRepository::releaseShared() {
    std::vector<Reflected*> kept;
    for (Reflected* object : sharedReferences) {
        if (handedOut.count(object) || ownedElsewhere(object))
            kept.push_back(object);
        else
            object->release();
    }
    for (Reflected* object : kept)
        object->dropRef();
}

// Hands the object to the first registered hook, in registration order, whose base it is; an
// object under no registered base is left untouched.
void Deserializer::letGo(Reflected* object) {
    if (!object)
        return;
    for (const auto& [base, release] : syncReleases()) {
        if (object->isA(*base)) {
            release(object);
            return;
        }
    }
}

namespace {

// A per-thread count rather than a flag, so failures stay soft until the outermost of nested
// scopes ends.
thread_local int32_t softReads = 0;

} // namespace

SoftReads::SoftReads() {
    ++softReads;
}

SoftReads::~SoftReads() {
    --softReads;
}

void readFailure(const std::string& message) {
    readFailure(message, __FILE__, __LINE__);
}

// Throws while any soft scope is open on this thread; otherwise reports the message and location
// through fatalError.
void readFailure(const std::string& message, const char* file, int line) {
    if (softReads > 0)
        throw ReadFailure{message};
    fatalError(message, file, line);
}

void pointerOfWrongType() {
    readFailure("Deserialized pointer is of incorrect type!");
}

Serializer::Serializer(ModuleSet* context, Ref<Write::Output> output, int32_t mode)
    : mode_(mode), context_(context), output_(std::move(output)) {
    // Only sinks that ask for it get the magic characters followed by kSerialVersion; buffers
    // write neither.
    if (output_->good() && output_->header()) {
        for (uint32_t i = 0; i < kMagicSize; ++i)
            *this << static_cast<uint8_t>(kMagic[i]);
        *this << kSerialVersion;
    }
}

namespace {

// Emits sizeof(T) bytes, lowest first, through uint64_t; e.g. uint16_t 0x1234 gives 0x34 then
// 0x12, and a negative value gives its two's-complement bytes.
template <class T> void little(T value, uint8_t* out) {
    for (size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
}

// Converting back to a signed T restores negatives; e.g. int8_t from byte 0xFF gives -1.
template <class T> T fromLittle(const uint8_t* in) {
    uint64_t value = 0;
    for (size_t i = 0; i < sizeof(T); ++i)
        value |= static_cast<uint64_t>(in[i]) << (8 * i);
    return static_cast<T>(value);
}

template <class T> void putInt(Serializer& out, Write::Output& output, T v) {
    uint8_t bytes[sizeof(T)];
    little(v, bytes);
    output.write(bytes, sizeof(T));
    (void)out;
}

} // namespace

Serializer& Serializer::operator<<(int64_t v) {
    putInt(*this, *output_, v);
    return *this;
}
Serializer& Serializer::operator<<(uint64_t v) {
    putInt(*this, *output_, v);
    return *this;
}
// A double goes out as its bit pattern in a little-endian 64-bit integer; float does the same in
// 32 bits.
Serializer& Serializer::operator<<(double v) {
    return *this << std::bit_cast<uint64_t>(v);
}
Serializer& Serializer::operator<<(int32_t v) {
    putInt(*this, *output_, v);
    return *this;
}
Serializer& Serializer::operator<<(uint32_t v) {
    putInt(*this, *output_, v);
    return *this;
}
Serializer& Serializer::operator<<(float v) {
    return *this << std::bit_cast<uint32_t>(v);
}
Serializer& Serializer::operator<<(int16_t v) {
    putInt(*this, *output_, v);
    return *this;
}
Serializer& Serializer::operator<<(uint16_t v) {
    putInt(*this, *output_, v);
    return *this;
}
Serializer& Serializer::operator<<(int8_t v) {
    putInt(*this, *output_, v);
    return *this;
}
Serializer& Serializer::operator<<(uint8_t v) {
    putInt(*this, *output_, v);
    return *this;
}
Serializer& Serializer::operator<<(bool v) {
    return *this << static_cast<uint8_t>(v ? 1 : 0);
}
// A character is a 32-bit unit, sign-extended.
Serializer& Serializer::operator<<(char v) {
    return *this << static_cast<int32_t>(static_cast<int8_t>(v));
}
// Always writes exactly 10 bytes of the value's storage, zero-padded when the type is shorter,
// matching the 10 the reader takes.
Serializer& Serializer::operator<<(long double v) {
    uint8_t bytes[16] = {};
    std::memcpy(bytes, &v, sizeof v < sizeof bytes ? sizeof v : sizeof bytes);
    output_->write(bytes, 10);
    return *this;
}

// Each character takes a 32-bit unit and a zero unit ends the text, so "ab" occupies 12 bytes.
void Serializer::writeString(const std::string& text) {
    for (char c : text)
        *this << c;
    *this << static_cast<int32_t>(0);
}

void Serializer::writeObject(const Reflected* object, TypeID type, bool asValue) {
    writeRecord(object, type, asValue, false);
}

// parentPart marks the recursive calls that write a parent's share of the same object in value
// form.
void Serializer::writeRecord(const Reflected* object, TypeID type, bool asValue, bool parentPart) {
    if (!output_->good())
        BRISK_FATAL("Cannot write - " + output_->name());

    SerialUnit unit(repository_);
    SerialRepository& repo = *repository_;

    if (!object) {
        if (asValue)
            BRISK_FATAL("Null value-type object?!");
        *this << static_cast<uint8_t>('0');
    } else {
        auto written = repo.writtenObjects.find(object);
        // A back-reference only when the object was numbered under this same type, so the
        // parent-part calls for an object already numbered under its own type are written in full.
        if (written != repo.writtenObjects.end() && written->second != 0 && object->type() == type) {
            if (asValue || repo.valueObjects.count(object))
                BRISK_FATAL("Value type objects cannot be referenced!");
            *this << static_cast<uint8_t>('-') << written->second;
            return finish(unit);
        }

        if (asValue) {
            if (!parentPart)
                repo.valueObjects.insert(object);
        } else {
            // Numbering before the members are written lets a member that points back to this
            // object emit a reference.
            repo.writtenObjects[object] = repo.nextObject++;
            *this << static_cast<uint8_t>('+');
            if (repo.valueObjects.count(object))
                BRISK_FATAL("Value type object referenced later in file!");
        }

        auto indexed = repo.indicesByType.find(type.data());
        if (indexed != repo.indicesByType.end()) {
            // A value's type is known from its slot, so an index already sent is repeated only for
            // references.
            if (!asValue)
                *this << indexed->second;
        } else {
            if (type.isNull())
                BRISK_FATAL("Cannot write null type!");
            // On first use the index, hash and version go out even for a value, because readRecord
            // calls readType for a value whose type the unit has not yet seen.
            const uint16_t index = repo.nextType++;
            repo.typesByIndex[index] = type;
            repo.indicesByType[type.data()] = index;
            repo.versionsByType[type.data()] = type.version();
            *this << index << type.hash() << type.version();
        }

        // Parents' parts come before the object's own members, each with the members of that
        // parent's record.
        for (TypeID* parent : type.parents())
            writeRecord(object, *parent, true, true);

        // SerialNormal writes the saved members, any other mode the synced ones.
        for (const Reflected::Member* member : mode_ == SerialNormal ? type.savedMembers() : type.syncedMembers())
            member->write(*this, *object);
    }
    finish(unit);
}

// Only the top-level call ends the unit and checks the sink once more after all bytes were
// written.
void Serializer::finish(SerialUnit& unit) {
    if (!unit.top())
        return;
    unit.end();
    if (!output_->good())
        BRISK_FATAL("Cannot write - " + output_->name());
}

Deserializer::Deserializer(ModuleSet* context, Ref<Read::Input> input, int32_t mode)
    : mode_(mode), context_(context), input_(std::move(input)) {
    if (!input_->good())
        return;
    // A headerless source such as a buffer is read as if written at the current serial version.
    if (!input_->header()) {
        version_ = kSerialVersion;
        return;
    }

    bool magic = true;
    for (uint32_t i = 0; i < kMagicSize; ++i) {
        if (!input_->good()) {
            magic = false;
            break;
        }
        uint8_t byte;
        *this >> byte;
        if (byte != static_cast<uint8_t>(kMagic[i])) {
            magic = false;
            break;
        }
    }
    // The version is read only when four bytes remain; otherwise it stays 0 and is reported as
    // unsupported.
    uint32_t version = 0;
    if (input_->remaining() >= 4)
        *this >> version;

    // A bad header leaves good_ false, so the first readRecord fails; a version older than the
    // build's is accepted in compatibility mode.
    if (!magic) {
        good_ = false;
        std::cout << input_->name() << ": Not a BriskEngineSerial file!" << std::endl;
    } else if (version == 0 || version > kSerialVersion) {
        good_ = false;
        std::cout << input_->name() << ": Unsupported file version." << std::endl;
        std::cout << "    Currently using V." << kSerialVersion << " but file is V." << version << std::endl;
    } else {
        version_ = version;
        if (version < kSerialVersion)
            std::cout << "Compat-mode from serial version " << version << ": " << input_->name() << std::endl;
    }
}

// Takes exactly sizeof(T) bytes from the source and assembles them lowest first.
template <class T> T Deserializer::take() {
    uint8_t buffer[sizeof(T)];
    bytes(buffer, sizeof(T));
    return fromLittle<T>(buffer);
}

Deserializer& Deserializer::operator>>(int64_t& v) {
    v = take<int64_t>();
    return *this;
}
Deserializer& Deserializer::operator>>(uint64_t& v) {
    v = take<uint64_t>();
    return *this;
}
Deserializer& Deserializer::operator>>(double& v) {
    v = std::bit_cast<double>(take<uint64_t>());
    return *this;
}
Deserializer& Deserializer::operator>>(int32_t& v) {
    v = take<int32_t>();
    return *this;
}
Deserializer& Deserializer::operator>>(uint32_t& v) {
    v = take<uint32_t>();
    return *this;
}
Deserializer& Deserializer::operator>>(float& v) {
    v = std::bit_cast<float>(take<uint32_t>());
    return *this;
}
Deserializer& Deserializer::operator>>(int16_t& v) {
    v = take<int16_t>();
    return *this;
}
Deserializer& Deserializer::operator>>(uint16_t& v) {
    v = take<uint16_t>();
    return *this;
}
Deserializer& Deserializer::operator>>(int8_t& v) {
    v = take<int8_t>();
    return *this;
}
Deserializer& Deserializer::operator>>(uint8_t& v) {
    v = take<uint8_t>();
    return *this;
}
Deserializer& Deserializer::operator>>(bool& v) {
    // Written as 0 or 1; any other byte is taken as true, never copied into
    // the bool as it stands.
    v = take<uint8_t>() != 0;
    return *this;
}
Deserializer& Deserializer::operator>>(char& v) {
    // Only the low byte of the 32-bit unit is kept, so the sign extension added by the writer is
    // dropped again.
    v = static_cast<char>(take<uint32_t>() & 0xFF);
    return *this;
}
// Takes the 10 bytes the writer stores and copies as many as the local long double holds.
Deserializer& Deserializer::operator>>(long double& v) {
    uint8_t buffer[16] = {};
    bytes(buffer, 10);
    long double value = 0;
    std::memcpy(&value, buffer, sizeof value < sizeof buffer ? sizeof value : sizeof buffer);
    v = value;
    return *this;
}

void Deserializer::readString(std::string& text) {
    text.clear();
    for (;;) {
        const uint32_t unit = take<uint32_t>();
        const char c = static_cast<char>(unit & 0xFF);
        // Any unit whose low byte is zero ends the text, so 0x100 ends it as well as 0.
        if (c == 0)
            break;
        text += c;
    }
}

// Widening to 64 bits keeps the product from wrapping: 2^31 elements of 4 bytes are compared as
// 2^33, not 0. A source that cannot tell its size reports UINT64_MAX and passes.
bool Deserializer::canHold(uint32_t count, uint32_t bytesEach) const {
    return static_cast<uint64_t>(count) * bytesEach <= input_->remaining();
}

// Called before a container is filled, so a count larger than the remaining bytes could hold fails
// at once.
void Deserializer::expectCount(uint32_t count, uint32_t bytesEach) const {
    if (!canHold(count, bytesEach))
        readFailure("Cannot read - " + input_->name());
}

// Reads the type's name hash (its name before serial version 3) and stored version only on the
// index's first appearance in the unit; later it returns the cached type.
TypeID Deserializer::readType() {
    SerialUnit unit(repository_);
    SerialRepository& repo = *repository_;

    uint16_t index;
    *this >> index;
    if (index == 0)
        readFailure("Null TypeID in serial file!");
    auto known = repo.typesByIndex.find(index);
    if (known != repo.typesByIndex.end())
        return known->second;

    TypeID type;
    uint32_t stored;
    if (version_ < 3) {
        std::string name;
        readString(name);
        *this >> stored;
        type = TypeID::fromName(name);
    } else {
        uint64_t hash;
        *this >> hash >> stored;
        type = TypeID::fromHash(hash);
    }
    if (type.isNull())
        readFailure("Could not find type specified in file!");
    // An older stored version is accepted and upgraded in readParts; only a newer one is refused.
    if (stored > type.version())
        readFailure("File uses objects of newer format than this build's!");

    repo.typesByIndex[index] = type;
    repo.indicesByType[type.data()] = index;
    repo.versionsByType[type.data()] = stored;
    return type;
}

// The unit here makes the tables exist before readRecord uses them.
void Deserializer::readObject(Reflected*& slot, TypeID type, bool asValue) {
    SerialUnit unit(repository_);
    readRecord(slot, type, asValue, TypeID(), false);
}

// The stream names the type; expected limits it to that class or a subclass.
void Deserializer::readPointer(Reflected*& slot, TypeID expected) {
    SerialUnit unit(repository_);
    readRecord(slot, TypeID(), false, expected, false);
}

void Deserializer::readRecord(Reflected*& slot, TypeID type, bool asValue, TypeID expected, bool shared) {
    // A value whose type is known and that has no members of its own takes
    // no bytes: the end of the input is no failure for it.
    if (!good_ || (!asValue && !input_->good()))
        readFailure("Cannot read - " + input_->name());

    SerialRepository& repo = *repository_;
    // The depth is undone on every return, so only nesting deeper than kMaxNesting fails.
    if (repo.depth >= kMaxNesting)
        readFailure("Serial objects nested too deeply: " + input_->name());
    ++repo.depth;
    // Set only when this call turned keepExisting_ on, so only this call turns it off again.
    bool setKeep = false;

    if (asValue) {
        if (!slot)
            readFailure("How did I get a null value-type?!");
        // A value's type record is in the stream only the first time that type appears in the
        // unit.
        if (!repo.indicesByType.count(type.data()))
            readType();
    } else {
        uint8_t code;
        *this >> code;
        if (code == '0') {
            // An object this stream no longer holds is let go, never deleted
            // here: its owner may still hold it.
            if (mode_ == SerialSync && !keepExisting_)
                letGo(slot);
            slot = nullptr;
            --repo.depth;
            return;
        }
        // Through a raw pointer a back-referenced object is marked handed out, so releaseShared
        // keeps it alive.
        if (code == '-') {
            uint32_t index;
            *this >> index;
            if (index == 0)
                readFailure("Null reference in serial file!");
            auto found = repo.readObjects.find(index);
            if (found == repo.readObjects.end())
                readFailure("Bad reference in serial file!");
            slot = found->second;
            if (!shared)
                repo.handedOut.insert(slot);
            --repo.depth;
            return;
        }
        if (code != '+')
            readFailure("Bad code-byte in file.  Versioning error..?");

        type = readType();
        // Refused before anything is made: a factory may have effects.
        if (!expected.isNull() && !type.isA(expected))
            pointerOfWrongType();
        // An existing object is reused only in sync mode and only with exactly the stream's type;
        // otherwise a sync read lets it go and a new one is made.
        if (slot && !(syncing() && slot->type() == type)) {
            if (syncing())
                letGo(slot);
            slot = nullptr;
        }
        if (!slot) {
            slot = type.create(this);
            // While this new object's parts are read, keepExisting_ stays set, so null codes
            // inside it let nothing go and readParts skips its per-member switching.
            if (mode_ == SerialSync && !keepExisting_) {
                keepExisting_ = true;
                setKeep = true;
            }
        }
        // Objects are numbered in the order the writer numbered them, so '-' numbers match.
        repo.readObjects[repo.nextObject++] = slot;
        // The slot's from here on, or held, so that a failure inside it
        // can neither lose it nor end it under its holder.
        if (shared)
            holdShared(slot);
        else
            repo.handedOut.insert(slot);
    }

    readParts(*slot, type);

    if (setKeep)
        keepExisting_ = false;
    --repo.depth;
}

void Deserializer::readParts(Reflected& object, TypeID type) {
    SerialRepository& repo = *repository_;
    auto stored = repo.versionsByType.find(type.data());
    const uint32_t storedVersion = stored != repo.versionsByType.end() ? stored->second : 0;

    // Serial versions before 2 carry no parent parts and list members of every kind, not only
    // saved ones.
    if (version_ >= 2) {
        for (TypeID* parent : type.parents()) {
            Reflected* self = &object;
            readRecord(self, *parent, true, TypeID(), false);
        }
    }

    // The stored class version matches the build's, so the current member list applies as it is.
    if (storedVersion == type.version() && version_ >= 2) {
        const TypeID::MemberList& members = mode_ == SerialNormal ? type.savedMembers() : type.syncedMembers();
        // In a sync read outside a freshly made object, each member marked unowned is read with
        // keepExisting_ set, so replacing its pointer lets nothing go.
        const bool perMember = mode_ == SerialSync && !keepExisting_;
        for (const Reflected::Member* member : members) {
            if (perMember)
                keepExisting_ = member->unowned();
            member->read(*this, object);
            if (perMember)
                keepExisting_ = false;
        }
    } else {
        // Members as they stood at the stored version: each still present at the build's version
        // is read into the object, each removed since into the bag handed to upgrade().
        const TypeID::MemberList members = version_ < 2            ? type.membersAt(storedVersion)
                                           : mode_ == SerialNormal ? type.savedMembersAt(storedVersion)
                                                                   : type.syncedMembersAt(storedVersion);
        if (mode_ == SerialSync)
            readFailure("SerialSync reads don't support backwards compatibility!");
        SerialData bag(storedVersion, context_);
        for (const Reflected::Member* member : members) {
            if (member->presentAt(type.version()))
                member->read(*this, object);
            else
                member->readPast(*this, bag);
        }
        object.upgrade(bag);
    }

    // finishRead is virtual, so for an object with one parent the most-derived version runs twice:
    // once after the parent's part, once after its own members.
    object.finishRead();
}

void Deserializer::readShared(Ref<Reflected>& ref) {
    SerialUnit unit(repository_);
    Reflected* slot = syncing() ? ref.get() : nullptr;
    readRecord(slot, TypeID(), false, TypeID(), true);
    // A back-reference also reaches here; holding the object the second time in a unit adds no
    // second reference.
    if (slot)
        holdShared(slot);
    ref = slot;
}

// One reference per distinct object per unit; the set entry is what releaseShared settles at the
// end.
void Deserializer::holdShared(Reflected* object) {
    if (repository_->sharedReferences.insert(object).second)
        object->addRef();
}

// Copies the remaining bytes one at a time into a stream of the same mode, without interpreting
// them.
void Deserializer::dump(Serializer out) {
    if (mode_ != out.mode())
        BRISK_FATAL("Stream dump: serial mode mismatch!\n(Sounds cryptic...)");
    while (good()) {
        uint8_t byte;
        *this >> byte;
        out << byte;
    }
}

// Each call returns the next number of one process-wide counter starting at 1.
uint32_t nextItemTypeId() {
    static uint32_t counter = 1;
    return counter++;
}

// Reached when a SerialData item is asked for as a type other than its own.
void wrongTypedGet() {
    BRISK_FATAL("Wrong-typed get() from SerialData object.");
}

// Reached when a SerialData bag holds no value for the requested member.
void memberNotInBag() {
    BRISK_FATAL("Member not available in SerialData...");
}

} // namespace brisk
