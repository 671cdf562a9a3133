#pragma once
// The byte source and sink of files, over POSIX descriptors with a buffer
// each. Both check every system call: a source never hands back bytes it did
// not read, and a sink never lets a failed write pass for a saved file.

#include "brisk/reflect/serialbuffer.h"

#include <cstdint>
#include <string>
#include <vector>

namespace brisk {

class FileInput : public Read::Input {
public:
    // Prints "<path>: inaccessible." and stays not good when the path cannot
    // be opened for reading or is a directory.
    explicit FileInput(const std::string& path);
    ~FileInput() override;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;

    std::string name() const override { return path_; }
    // Open, not failed, and at least one byte left: it peeks.
    bool good() const override;
    bool header() const override { return true; }
    // Reading past the end is a read failure: "Cannot read - <path>".
    void read(uint8_t* bytes, uint32_t count) override;
    // Bytes left in the file; unknown (UINT64_MAX) for a pipe or device.
    uint64_t remaining() const override;

private:
    // Tops the buffer up when it is empty; false at the end or on an error.
    bool fill() const;
    [[noreturn]] void fail(uint8_t* bytes, uint32_t count) const;

    std::string path_;
    int fd_ = -1;
    bool regular_ = false;
    mutable bool failed_ = false;
    mutable std::vector<uint8_t> buffer_;
    mutable uint32_t start_ = 0;
    mutable uint32_t end_ = 0;
    // Bytes handed to the caller so far.
    uint64_t delivered_ = 0;
};

// Writes "<path>.tmp" and, when the last reference goes, renames it over
// the path, so the old file survives until the new one is complete. Any
// failed write, flush, close or rename removes the temporary file and is
// fatal: "Cannot write - <path>".
class FileOutput : public Write::Output {
public:
    // Prints "<path>: inaccessible." and stays not good when the temporary
    // file cannot be created; writing to it then is fatal.
    explicit FileOutput(const std::string& path);
    ~FileOutput() override;
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    std::string name() const override { return path_; }
    bool good() const override { return fd_ >= 0; }
    bool header() const override { return true; }
    void write(const uint8_t* bytes, uint32_t count) override;

private:
    void writeOut(const uint8_t* bytes, uint64_t count);
    void flush();
    [[noreturn]] void fail();

    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    bool created_ = false;
    std::vector<uint8_t> buffer_;
};

// Writes "<path>.tmp", checking every write, the sync and the close, then
// renames it over the path. On any failure the temporary file goes, the old
// file stays, and `failure` holds the system's reason: false, never fatal.
bool writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& failure);

} // namespace brisk
