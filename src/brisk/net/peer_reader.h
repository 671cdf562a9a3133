#pragma once
// Reading what a peer sent. Input from the network never stops the program:
// a read that fails marks the reader not good and every read after it does
// nothing, so the session can drop the message with a warning.

#include "brisk/reflect/serialization.h"

#include <cstdint>
#include <string>
#include <utility>

namespace brisk {

// Runs a read of a peer's bytes that is not made through a PeerReader, such
// as a handler's read of a payload. False, with the failure's text, when a
// reader failure ended it.
template <class Read> bool readSoftly(Read&& read, std::string& failure) {
    try {
        SoftReads soft;
        std::forward<Read>(read)();
        return true;
    } catch (const ReadFailure& thrown) {
        failure = thrown.message;
        return false;
    }
}

class PeerReader {
public:
    explicit PeerReader(const SerialBuffer& message, uint32_t position = 0) : in_(message.readFrom(position)) {}

    // False once a read failed.
    bool good() const { return good_; }
    const std::string& failure() const { return failure_; }
    // Where the next read starts.
    uint32_t position() const { return static_cast<const SerialBuffer::Reader&>(in_.input()).position(); }

    // Codes and kinds: a 32-bit unit of which the low byte is kept.
    PeerReader& operator>>(char& value) {
        return attempt([&] { in_ >> value; });
    }
    PeerReader& operator>>(uint32_t& value) {
        return attempt([&] { in_ >> value; });
    }
    PeerReader& operator>>(std::string& text) {
        return attempt([&] { in_.readString(text); });
    }
    // The synced members of an existing object, read into it in place.
    PeerReader& readState(Reflected& object) {
        return attempt([&] { in_.readValue(object); });
    }

private:
    template <class Read> PeerReader& attempt(Read&& read) {
        if (good_)
            good_ = readSoftly(std::forward<Read>(read), failure_);
        return *this;
    }

    Deserializer in_;
    bool good_ = true;
    std::string failure_;
};

} // namespace brisk
