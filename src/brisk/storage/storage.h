#pragma once
// The engine's front end to files: the storage module hands out File
// handles by path, and every file operation goes through a handle. The work
// itself is done by the platform's FileImp, reached through its factories.
// Paths are UTF-8 byte strings, kept exactly as given. Main thread only.

#include "brisk/core/module.h"
#include "brisk/core/refcount.h"
#include "brisk/reflect/serialbuffer.h"
#include "brisk/reflect/serialization.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace brisk {

// The platform's record of one path. A File derived from another (parent,
// child, absolute form, directory entry) carries the same owner, whose
// module set becomes the context of the streams the File opens.
class FileImp : public RefCounted {
public:
    enum class Status { Missing, Regular, Directory, Other, Unreadable };

    // A directory walk in the order the file system gives the entries.
    class Listing {
    public:
        virtual ~Listing() = default;
        // The next entry's full path; false at the end. An error ends the
        // walk rather than escaping.
        virtual bool next(std::string& path) = 0;
    };

    // Provided by the platform layer.
    static FileImp* create(Storage* owner, const std::string& path);
    // Fatal when the current directory cannot be read.
    static std::string currentPath();
    // Not good, with "<path>: inaccessible." printed, when opening fails.
    static Ref<Read::Input> openInput(const std::string& path);
    static Ref<Write::Output> openOutput(const std::string& path);
    // Writes "<path>.tmp" whole and renames it over the path; false, with
    // the system's reason and the old file untouched, when any step fails.
    static bool writeWhole(const std::string& path, const std::vector<uint8_t>& bytes, std::string& failure);

    Storage* owner() const { return owner_; }
    const std::string& path() const { return path_; }

    // No operation below throws: a file-system error gives the neutral
    // result (false, 0, an empty path or no listing).
    virtual std::string name() const = 0;
    virtual std::string stem() const = 0;
    virtual std::string absolute() const = 0;
    // Empty when the path has no parent.
    virtual std::string parent() const = 0;
    virtual Status status() const = 0;
    virtual uint64_t size() const = 0;
    virtual int32_t compareTime(const FileImp& other) const = 0;
    virtual bool sameAs(const FileImp& other) const = 0;
    virtual bool makeDirectory(bool parents) const = 0;
    virtual bool remove(bool recursive) const = 0;
    virtual bool moveTo(const FileImp& target, bool overwrite) const = 0;
    virtual bool copyTo(const FileImp& target, bool overwrite) const = 0;
    virtual std::shared_ptr<Listing> list() const = 0;

protected:
    FileImp(Storage* owner, std::string path) : owner_(owner), path_(std::move(path)) {}

private:
    Storage* owner_;
    std::string path_;
};

// A handle naming one path; cheap to copy. The null File names nothing and
// answers every question with false, 0, "" or another null File.
class File {
public:
    class Iterator;

    File() noexcept : imp_(nullptr) {}
    // A bare drive name ("C:") gets "/" appended; any other path is kept.
    File(Storage* owner, const std::string& path);

    static File currentPath(Storage* owner);

    bool valid() const { return imp_ != nullptr; }
    bool isNull() const { return imp_ == nullptr; }
    Storage* storage() const { return imp_ ? imp_->owner() : nullptr; }
    // The path as the platform holds it; null for a null File.
    const char* nativePath() const { return imp_ ? imp_->path().c_str() : nullptr; }

    std::string path() const { return imp_ ? imp_->path() : std::string(); }
    // Valid until the next call, from any File.
    const char* pathCString() const;
    std::string name() const;
    std::string stem() const;
    // The text after the last '.' of the name; empty when there is none.
    std::string extension() const;

    bool exists() const;
    bool isFile() const;
    bool isDirectory() const;
    bool isFileOrMissing() const;
    uint64_t size() const;
    // 1, -1 or 0 as this file was written later, earlier or at the same
    // time as the other; 0 for a null file or on error.
    int32_t compareTime(const File& other) const;
    bool sameAs(const File& other) const;

    File absolute() const;
    // A path with no parent directory gives the null File.
    File parent() const;
    File child(const std::string& name) const;
    Iterator list() const;

    bool makeDirectory(bool parents) const;
    bool remove(bool recursive) const;
    bool moveTo(const File& target, bool overwrite) const;
    bool copyTo(const File& target, bool overwrite) const;
    // Renames within the same directory.
    bool rename(const std::string& newName, bool overwrite) const;

    // Streams in the serial format, with the owner's module set as context.
    // The output is written to "<path>.tmp" and renamed over the path when
    // the last copy of the writer goes; a failed write is fatal.
    Deserializer openRead() const;
    Serializer openWrite() const;
    Deserializer read() const { return openRead(); }
    Serializer write() const { return openWrite(); }
    // Writes the file that `fill` serializes, as openWrite would, but a file
    // that cannot be written is reported instead of fatal: false, with the
    // reason in `failure`, and the old file as it was.
    bool save(const std::function<void(Serializer&)>& fill, std::string& failure) const;
    // Reads one object into value, as `openWrite() << value` stored it; a
    // file that cannot be read as such is fatal ("Cannot read - <path>").
    void load(Reflected& value) const;

private:
    FileImp* imp_;
    Ref<FileImp> ref_;
};

// The entries of a directory. A listing of a null File, a missing path, a
// regular file or an empty directory is at its end from the start. Copies
// share the walk.
class File::Iterator {
public:
    // At its end.
    Iterator();
    explicit Iterator(const File& directory);
    Iterator(const Iterator& other);
    Iterator& operator=(const Iterator& other);
    ~Iterator();

    bool valid() const { return state_ != nullptr; }
    explicit operator bool() const { return valid(); }
    // The current entry; the null File at the end.
    File file() const;
    void next();
    Iterator operator++(int);
    Iterator& operator++() {
        next();
        return *this;
    }

    bool operator==(const Iterator& other) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

class Storage : public Module {
public:
    explicit Storage(const ModuleSet& modules) : Module(modules) {}

    // Does not touch the file system.
    File file(const std::string& path) { return File(this, path); }
};

} // namespace brisk
