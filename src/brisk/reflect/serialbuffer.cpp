/*
 * Implements the in-memory buffer's writer, reader and growth calls. Writers and readers each hold
 * a reference to the shared byte array, so every stream made over one buffer sees the same bytes
 * and keeps them alive after the buffer handle is gone.
 */
#include "brisk/reflect/serialbuffer.h"

#include "brisk/core/errors.h"
#include "brisk/reflect/serialization.h"

#include <cstring>

namespace brisk {

void SerialBuffer::Writer::write(const uint8_t* bytes, uint32_t count) {
    data_->bytes.insert(data_->bytes.end(), bytes, bytes + count);
}

void SerialBuffer::Reader::read(uint8_t* bytes, uint32_t count) {
    // The sum is widened to 64 bits so it cannot wrap past the check; e.g. position 10 and count 5
    // over 12 bytes fails before anything is copied or the position moves.
    if (static_cast<uint64_t>(position_) + count > data_->bytes.size())
        readFailure("SerialBuffer exhausted.  Formatting error..?");
    if (count)
        std::memcpy(bytes, data_->bytes.data() + position_, count);
    position_ += count;
}

void SerialBuffer::append(const uint8_t* bytes, uint32_t count) {
    data_->bytes.insert(data_->bytes.end(), bytes, bytes + count);
}

uint8_t* SerialBuffer::extend(uint32_t count) {
    const size_t start = data_->bytes.size();
    data_->bytes.resize(start + count, 0);
    return data_->bytes.data() + start;
}

Serializer SerialBuffer::write() const {
    return Serializer(data_->context, new Writer(data_.get()), data_->mode);
}

Deserializer SerialBuffer::read() const {
    return readFrom(0);
}

Deserializer SerialBuffer::readFrom(uint32_t position) const {
    if (position > data_->bytes.size())
        BRISK_FATAL("SerialBuffer::readFrom() from position after end!");
    return Deserializer(data_->context, new Reader(data_.get(), position), data_->mode);
}

} // namespace brisk
