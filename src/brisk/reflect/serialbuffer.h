#pragma once
// The byte sinks and sources that serial streams write to and read from, and
// the in-memory one: a shared, growable byte array that remembers the serial
// mode and context of the streams made over it.

#include "brisk/core/refcount.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brisk {

struct ModuleSet;
class Serializer;
class Deserializer;

namespace Write {
class Output : public RefCounted {
public:
    // Names the sink in messages: "Cannot write - " + name.
    virtual std::string name() const = 0;
    virtual bool good() const = 0;
    // A serializer over this sink writes the file header first.
    virtual bool header() const = 0;
    virtual void write(const uint8_t* bytes, uint32_t count) = 0;
};
} // namespace Write

namespace Read {
class Input : public RefCounted {
public:
    virtual std::string name() const = 0;
    // Bytes remain to be read.
    virtual bool good() const = 0;
    // The source starts with the file header.
    virtual bool header() const = 0;
    // Copies and consumes the next count bytes; a source that cannot deliver
    // them all reports a read failure (readFailure) and delivers nothing.
    virtual void read(uint8_t* bytes, uint32_t count) = 0;
    // Bytes left, where the source can tell; counts read from a stream are
    // checked against it before anything is reserved or looped over.
    virtual uint64_t remaining() const { return UINT64_MAX; }
};
} // namespace Read

// The one point every reader failure goes through: a local file or buffer
// that is malformed stops the program with the message. While a SoftReads
// scope is open on the calling thread, the failure is thrown as ReadFailure
// instead: what is read there came from a peer, and input from the network
// never stops the program.
[[noreturn]] void readFailure(const std::string& message);
// The same, reported at the caller's source line: for a reader of its own
// format that finds the bytes malformed.
[[noreturn]] void readFailure(const std::string& message, const char* file, int line);

struct ReadFailure {
    std::string message;
};

// Makes reader failures on this thread soft while it lives; scopes nest. The
// reader stays sound when a failure unwinds it, as it does for a fatal hook
// that throws: whoever opens the scope catches ReadFailure around it.
class SoftReads {
public:
    SoftReads();
    ~SoftReads();
    SoftReads(const SoftReads&) = delete;
    SoftReads& operator=(const SoftReads&) = delete;
};

class SerialBuffer {
public:
    class Data : public RefCounted {
    public:
        Data(ModuleSet* dataContext, int32_t dataMode) : mode(dataMode), context(dataContext) {}
        int32_t mode;
        ModuleSet* context;
        std::vector<uint8_t> bytes;
    };

    class Writer : public Write::Output {
    public:
        explicit Writer(Data* data) : data_(data) {}
        std::string name() const override { return "BUFFER"; }
        bool good() const override { return true; }
        bool header() const override { return false; }
        void write(const uint8_t* bytes, uint32_t count) override;

    private:
        Ref<Data> data_;
    };

    // Reads the live array: bytes appended after it was made are readable.
    class Reader : public Read::Input {
    public:
        Reader(Data* data, uint32_t position) : data_(data), position_(position) {}
        std::string name() const override { return "BUFFER"; }
        bool good() const override { return position_ < data_->bytes.size(); }
        bool header() const override { return false; }
        void read(uint8_t* bytes, uint32_t count) override;
        uint64_t remaining() const override { return good() ? data_->bytes.size() - position_ : 0; }
        uint32_t position() const { return position_; }

    private:
        Ref<Data> data_;
        uint32_t position_;
    };

    explicit SerialBuffer(ModuleSet* context = nullptr, int32_t mode = 0) : data_(new Data(context, mode)) {}

    uint8_t* data() { return data_->bytes.empty() ? nullptr : data_->bytes.data(); }
    const uint8_t* data() const { return data_->bytes.empty() ? nullptr : data_->bytes.data(); }
    uint32_t size() const { return static_cast<uint32_t>(data_->bytes.size()); }
    int32_t mode() const { return data_->mode; }
    ModuleSet* context() const { return data_->context; }

    void append(const uint8_t* bytes, uint32_t count);
    // Room for that many bytes in all, so that appends up to it do not move
    // the bytes again.
    void reserve(uint32_t count) { data_->bytes.reserve(count); }
    // Grows by count zero bytes and returns the first, to be filled in place;
    // valid until the buffer grows again.
    uint8_t* extend(uint32_t count);

    // Streams over the buffer: no file header, the buffer's mode and context.
    Serializer write() const;
    Deserializer read() const;
    Deserializer readFrom(uint32_t position) const;

private:
    Ref<Data> data_;
};

} // namespace brisk
