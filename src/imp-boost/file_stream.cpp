/*
 * Buffered POSIX file streams. FileInput reads through a 64 KiB buffer and counts the bytes it
 * hands out, so remaining can estimate what is left. FileOutput and writeFileWhole write to
 * "<path>.tmp", fsync it, and rename it over the path, which takes over the old file's mode. The
 * path therefore holds either the old file or the complete new one. FileOutput's failures are
 * fatal; writeFileWhole reports them as text.
 */
#include "imp-boost/file_stream.h"

#include "brisk/core/errors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/stat.h>
#include <unistd.h>

namespace brisk {

namespace {

constexpr uint32_t kBufferSize = 64 * 1024;

void reportInaccessible(const std::string& path) {
    std::cout << path << ": inaccessible." << std::endl;
}

} // namespace

FileInput::FileInput(const std::string& path) : path_(path) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // Linux opens a directory for reading; it has no bytes to give.
    if (fd_ >= 0 && (::fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode))) {
        ::close(fd_);
        fd_ = -1;
    }
    if (fd_ < 0) {
        reportInaccessible(path_);
        return;
    }
    regular_ = S_ISREG(info.st_mode);
    buffer_.resize(kBufferSize);
}

FileInput::~FileInput() {
    if (fd_ >= 0)
        ::close(fd_);
}

bool FileInput::fill() const {
    // Reads only once the buffer is drained. End of file returns false without setting failed_,
    // while a read error sets it so that later calls stop at once.
    if (start_ < end_)
        return true;
    if (fd_ < 0 || failed_)
        return false;
    for (;;) {
        const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            failed_ = true;
        if (got <= 0)
            return false;
        start_ = 0;
        end_ = static_cast<uint32_t>(got);
        return true;
    }
}

bool FileInput::good() const {
    // True only while at least one more byte can be read, which may mean a blocking read.
    return fill();
}

void FileInput::read(uint8_t* bytes, uint32_t count) {
    uint32_t done = 0;
    while (done < count) {
        // fail zeroes the whole destination, not just the part still unfilled.
        if (!fill())
            fail(bytes, count);
        const uint32_t take = std::min(end_ - start_, count - done);
        std::memcpy(bytes + done, buffer_.data() + start_, take);
        start_ += take;
        done += take;
    }
    delivered_ += count;
}

void FileInput::fail(uint8_t* bytes, uint32_t count) const {
    failed_ = true;
    std::memset(bytes, 0, count);
    readFailure("Cannot read - " + path_);
}

uint64_t FileInput::remaining() const {
    if (fd_ < 0 || failed_)
        return 0;
    const uint64_t buffered = end_ - start_;
    struct stat info {};
    if (!regular_ || ::fstat(fd_, &info) != 0)
        return regular_ ? buffered : UINT64_MAX;
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    // For example, after a 10-byte read from a 100,000-byte file, 65,536 bytes were read ahead, so
    // 65,526 are buffered and 99,990 remain. Taking the max covers a file that shrank.
    return std::max(size > delivered_ ? size - delivered_ : 0, buffered);
}

// O_NOFOLLOW refuses a symlink at the temporary path, and O_TRUNC discards a stale temporary.
FileOutput::FileOutput(const std::string& path) : path_(path), temporary_(path + ".tmp") {
    // An empty path would otherwise save a file named ".tmp".
    if (!path_.empty())
        fd_ = ::open(temporary_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd_ < 0) {
        reportInaccessible(path_);
        return;
    }
    created_ = true;

    // The new file replaces the old one whole, so it takes over its mode.
    struct stat info {};
    // Only the permission bits are copied, including setuid, setgid and sticky; stat follows a
    // symlink at the path.
    if (::stat(path_.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        ::fchmod(fd_, info.st_mode & 07777);
    buffer_.reserve(kBufferSize);
}

FileOutput::~FileOutput() {
    if (fd_ < 0)
        return;
    // The order matters: the data must reach the disk before rename makes it visible at the path.
    flush();
    // EINVAL: the file system cannot sync this file; nothing was lost.
    if (::fsync(fd_) != 0 && errno != EINVAL)
        fail();
    const int fd = fd_;
    // Cleared before close so that fail does not close the descriptor a second time.
    fd_ = -1;
    if (::close(fd) != 0 || ::rename(temporary_.c_str(), path_.c_str()) != 0)
        fail();
}

void FileOutput::write(const uint8_t* bytes, uint32_t count) {
    if (fd_ < 0)
        fail();
    // For example, with 60,000 bytes buffered and 10,000 more arriving, the buffer is flushed
    // first, which keeps the bytes in order.
    if (buffer_.size() + count > kBufferSize)
        flush();
    if (count >= kBufferSize)
        writeOut(bytes, count);
    else
        buffer_.insert(buffer_.end(), bytes, bytes + count);
}

void FileOutput::flush() {
    writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
}

void FileOutput::writeOut(const uint8_t* bytes, uint64_t count) {
    while (count > 0) {
        const ssize_t put = ::write(fd_, bytes, count);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            fail();
        bytes += put;
        count -= static_cast<uint64_t>(put);
    }
}

bool writeFileWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& failure) {
    const std::string temporary = path + ".tmp";
    const auto give = [&](const char* step) {
        failure = std::string(step) + ": " + std::strerror(errno);
        return false;
    };
    if (path.empty()) {
        // Set so that the message reads as open would report a missing file.
        errno = ENOENT;
        return give("cannot create");
    }
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0)
        return give("cannot create");
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode))
        ::fchmod(fd, info.st_mode & 07777);

    const auto abandon = [&](const char* step) {
        // close and unlink may change errno, so it is saved for the message.
        const int error = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = error;
        return give(step);
    };
    const uint8_t* next = bytes.data();
    uint64_t left = bytes.size();
    while (left > 0) {
        const ssize_t put = ::write(fd, next, left);
        if (put < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so ENOSPC gives the message a cause.
        if (put == 0)
            errno = ENOSPC;
        if (put <= 0)
            return abandon("cannot write");
        next += put;
        left -= static_cast<uint64_t>(put);
    }
    // EINVAL: the file system cannot sync this file; nothing was lost.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return abandon("cannot write");
    if (::close(fd) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return give("cannot write");
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        errno = error;
        return give("cannot replace");
    }
    return true;
}

void FileOutput::fail() {
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    // A temporary file we did not create (a directory in its place, say) is
    // not ours to remove.
    if (created_)
        ::unlink(temporary_.c_str());
    BRISK_FATAL("Cannot write - " + path_);
}

} // namespace brisk
