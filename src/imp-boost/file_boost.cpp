// Files on Boost.Filesystem. Paths stay the byte strings they were given:
// on this platform the library's native path is a narrow string, so nothing
// is converted. Every call that can fail is caught here and answered with
// the neutral result; no file-system error leaves this file.

#include "brisk/core/errors.h"
#include "brisk/storage/storage.h"
#include "imp-boost/file_stream.h"

#include <boost/filesystem.hpp>

namespace brisk {

namespace fs = boost::filesystem;

namespace {

// symlink_status does not follow links, so a dangling link still counts as present.
bool present(const fs::path& path) {
    return fs::exists(fs::symlink_status(path));
}

class Listing_Boost : public FileImp::Listing {
public:
    explicit Listing_Boost(const fs::path& directory) {
        boost::system::error_code error;
        entry_ = fs::directory_iterator(directory, error);
        // An unreadable directory lists as empty rather than failing.
        if (error)
            entry_ = fs::directory_iterator();
    }

    bool next(std::string& path) override {
        if (entry_ == fs::directory_iterator())
            return false;
        path = entry_->path().string();
        boost::system::error_code error;
        // The entry just taken is still returned; an error only ends the listing after it.
        entry_.increment(error);
        if (error)
            entry_ = fs::directory_iterator();
        return true;
    }

private:
    fs::directory_iterator entry_;
};

} // namespace

class FileImp_Boost : public FileImp {
public:
    FileImp_Boost(Storage* owner, const std::string& path) : FileImp(owner, path), native_(path) {}

    // filename, stem and parent_path work on the text alone and never touch the disk.
    std::string name() const override { return native_.filename().string(); }
    std::string stem() const override { return native_.stem().string(); }
    std::string parent() const override { return native_.parent_path().string(); }

    std::string absolute() const override {
        try {
            return fs::absolute(native_).string();
        } catch (const fs::filesystem_error&) {
            return std::string();
        }
    }

    Status status() const override {
        boost::system::error_code error;
        // The error_code overload does not throw; a failure shows up as status_error and reads as
        // Unreadable.
        switch (fs::status(native_, error).type()) {
        case fs::file_not_found:
            return Status::Missing;
        case fs::regular_file:
            return Status::Regular;
        case fs::directory_file:
            return Status::Directory;
        case fs::status_error:
            return Status::Unreadable;
        default:
            return Status::Other;
        }
    }

    uint64_t size() const override {
        // Missing files, directories and failures all read as 0, the same as an empty file.
        if (status() != Status::Regular)
            return 0;
        boost::system::error_code error;
        const uintmax_t bytes = fs::file_size(native_, error);
        return error ? 0 : bytes;
    }

    int32_t compareTime(const FileImp& other) const override {
        try {
            // time_t counts whole seconds, so two writes within one second compare equal, as any
            // failure does.
            const std::time_t mine = fs::last_write_time(native_);
            const std::time_t theirs = fs::last_write_time(fs::path(other.path()));
            return mine > theirs ? 1 : mine < theirs ? -1 : 0;
        } catch (const fs::filesystem_error&) {
            return 0;
        }
    }

    bool sameAs(const FileImp& other) const override {
        try {
            return fs::equivalent(native_, fs::path(other.path()));
        } catch (const fs::filesystem_error&) {
            return false;
        }
    }

    bool makeDirectory(bool parents) const override {
        try {
            // create_directory also returns false when the directory already exists, so false does
            // not always mean failure.
            return parents ? fs::create_directories(native_) : fs::create_directory(native_);
        } catch (const fs::filesystem_error&) {
            return false;
        }
    }

    bool remove(bool recursive) const override {
        try {
            // remove_all counts what it deleted, so a missing path gives false. A non-empty
            // directory without recursive throws and reads as false.
            return recursive ? fs::remove_all(native_) > 0 : fs::remove(native_);
        } catch (const fs::filesystem_error&) {
            return false;
        }
    }

    bool moveTo(const FileImp& target, bool overwrite) const override {
        try {
            const fs::path to(target.path());
            // The check uses symlink_status, so even a dangling link at the target blocks a move
            // without overwrite; rename itself replaces an existing file.
            if (!overwrite && present(to))
                return false;
            fs::rename(native_, to);
            return true;
        } catch (const fs::filesystem_error&) {
            return false;
        }
    }

    // The copy goes to "<target>.tmp" and is renamed over the target: a
    // failed copy leaves the target as it was, and a file copied onto itself
    // survives.
    bool copyTo(const FileImp& target, bool overwrite) const override {
        const fs::path to(target.path());
        try {
            const fs::file_status there = fs::symlink_status(to);
            if (fs::exists(there)) {
                if (!overwrite)
                    return false;
                // rename cannot put a file over a directory, so an existing directory target is
                // removed first; a directory that is not empty makes remove throw, and the copy
                // fails.
                if (fs::is_directory(there) && !fs::remove(to))
                    return false;
            }
        } catch (const fs::filesystem_error&) {
            return false;
        }

        const fs::path temporary(target.path() + ".tmp");
        try {
            // overwrite_existing keeps a leftover temporary from blocking the copy.
            fs::copy_file(native_, temporary, fs::copy_options::overwrite_existing);
            fs::rename(temporary, to);
            return true;
        } catch (const fs::filesystem_error&) {
            // The error_code overloads keep cleanup from throwing out of the handler; a directory
            // at the temporary path is left alone.
            boost::system::error_code ignored;
            if (!fs::is_directory(fs::symlink_status(temporary, ignored)))
                fs::remove(temporary, ignored);
            return false;
        }
    }

    // The directory is opened when list is called, not when the listing is read.
    std::shared_ptr<Listing> list() const override { return std::make_shared<Listing_Boost>(native_); }

private:
    fs::path native_;
};

FileImp* FileImp::create(Storage* owner, const std::string& path) {
    return new FileImp_Boost(owner, path);
}

std::string FileImp::currentPath() {
    try {
        return fs::current_path().string();
    } catch (const fs::filesystem_error&) {
        // The current path has no neutral answer, so its failure is fatal.
        BRISK_FATAL("Filesystem error: can't get current path..?");
    }
}

Ref<Read::Input> FileImp::openInput(const std::string& path) {
    // The stream reports an unopenable path itself, so the Ref is returned even then.
    return Ref<Read::Input>(new FileInput(path));
}

Ref<Write::Output> FileImp::openOutput(const std::string& path) {
    return Ref<Write::Output>(new FileOutput(path));
}

// Failures come back as text in failure rather than as a fatal error.
bool FileImp::writeWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& failure) {
    return writeFileWhole(path, bytes, failure);
}

} // namespace brisk
