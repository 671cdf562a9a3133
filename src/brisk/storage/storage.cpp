/*
 * File is a handle on a FileImp made for a path and tied to its owning storage. Queries on a null
 * handle give false, empty text or 0 rather than failing, and methods that build paths make new
 * handles through the same owner. save serializes into memory first and writes the whole file in
 * one step. File::Iterator walks a directory listing held in its state, and a null state is the
 * end.
 */
#include "brisk/storage/storage.h"

#include "brisk/universe/universe.h"

namespace brisk {

namespace {

// Only a letter and colon, such as "D:", which File turns into "D:/" so that it names the drive's
// root.
bool isBareDrive(const std::string& path) {
    return path.size() == 2 && path[1] == ':';
}

} // namespace

File::File(Storage* owner, const std::string& path)
    : imp_(FileImp::create(owner, isBareDrive(path) ? path + "/" : path)), ref_(imp_) {}

File Universe::Aspect::file(const std::string& path) const {
    Storage* storage = entity->universe->storage;
    return storage ? storage->file(path) : File();
}

File File::currentPath(Storage* owner) {
    return File(owner, FileImp::currentPath());
}

const char* File::pathCString() const {
    // One buffer is shared by every File, so the returned pointer is valid only until the next
    // call on any File.
    static std::string held;
    held = path();
    return held.c_str();
}

std::string File::name() const {
    return imp_ ? imp_->name() : std::string();
}

std::string File::stem() const {
    return imp_ ? imp_->stem() : std::string();
}

std::string File::extension() const {
    const std::string fileName = name();
    // "a.tar.gz" gives "gz", ".profile" gives "profile" and a name with no dot gives an empty
    // string.
    const size_t dot = fileName.rfind('.');
    return dot == std::string::npos ? std::string() : fileName.substr(dot + 1);
}

bool File::exists() const {
    if (!imp_)
        return false;
    const FileImp::Status status = imp_->status();
    // Statuses other than regular file and directory count as not existing.
    return status == FileImp::Status::Regular || status == FileImp::Status::Directory;
}

bool File::isFile() const {
    return imp_ && imp_->status() == FileImp::Status::Regular;
}

bool File::isDirectory() const {
    return imp_ && imp_->status() == FileImp::Status::Directory;
}

// True when the path is a file or is free, that is, it can be written as a file.
bool File::isFileOrMissing() const {
    if (!imp_)
        return false;
    const FileImp::Status status = imp_->status();
    return status == FileImp::Status::Regular || status == FileImp::Status::Missing;
}

uint64_t File::size() const {
    return imp_ ? imp_->size() : 0;
}

int32_t File::compareTime(const File& other) const {
    // 0 when either handle is null.
    return imp_ && other.imp_ ? imp_->compareTime(*other.imp_) : 0;
}

bool File::sameAs(const File& other) const {
    // Two null handles are the same; a null and a non-null one are not.
    if (!imp_ || !other.imp_)
        return !imp_ && !other.imp_;
    return imp_->sameAs(*other.imp_);
}

File File::absolute() const {
    if (!imp_)
        return File();
    const std::string full = imp_->absolute();
    return full.empty() ? File() : File(imp_->owner(), full);
}

File File::parent() const {
    if (!imp_)
        return File();
    const std::string up = imp_->parent();
    return up.empty() ? File() : File(imp_->owner(), up);
}

File File::child(const std::string& childName) const {
    // Plain joining: "a" with "b" gives "a/b", whether or not that entry exists.
    return imp_ ? File(imp_->owner(), imp_->path() + "/" + childName) : File();
}

File::Iterator File::list() const {
    return Iterator(*this);
}

bool File::makeDirectory(bool parents) const {
    return imp_ && imp_->makeDirectory(parents);
}

bool File::remove(bool recursive) const {
    return imp_ && imp_->remove(recursive);
}

bool File::moveTo(const File& target, bool overwrite) const {
    return imp_ && target.imp_ && imp_->moveTo(*target.imp_, overwrite);
}

bool File::copyTo(const File& target, bool overwrite) const {
    return imp_ && target.imp_ && imp_->copyTo(*target.imp_, overwrite);
}

bool File::rename(const std::string& newName, bool overwrite) const {
    if (!imp_)
        return false;
    // A path with no directory part names an entry of the current directory.
    const File directory = parent();
    // Renaming "dir/x.txt" to "y.txt" moves it to "dir/y.txt" within the same directory.
    const File target = directory.valid() ? directory.child(newName) : File(imp_->owner(), newName);
    return moveTo(target, overwrite);
}

Deserializer File::openRead() const {
    ModuleSet* context = imp_ ? imp_->owner() : nullptr;
    return Deserializer(context, FileImp::openInput(path()), SerialNormal);
}

Serializer File::openWrite() const {
    ModuleSet* context = imp_ ? imp_->owner() : nullptr;
    return Serializer(context, FileImp::openOutput(path()), SerialNormal);
}

namespace {

// The whole file in memory first, header and all, so that nothing reaches
// the disk until every byte is known.
class Gathered : public Write::Output {
public:
    explicit Gathered(std::string path) : path_(std::move(path)) {}
    std::string name() const override { return path_; }
    bool good() const override { return true; }
    bool header() const override { return true; }
    void write(const uint8_t* bytes, uint32_t count) override { bytes_.insert(bytes_.end(), bytes, bytes + count); }

    const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
    std::string path_;
    std::vector<uint8_t> bytes_;
};

} // namespace

bool File::save(const std::function<void(Serializer&)>& fill, std::string& failure) const {
    if (!imp_) {
        failure = "no file";
        return false;
    }
    const Ref<Gathered> gathered(new Gathered(path()));
    {
        Serializer out(imp_->owner(), gathered, SerialNormal);
        fill(out);
    }
    // On failure, failure holds the message that writeWhole gives.
    return FileImp::writeWhole(path(), gathered->bytes(), failure);
}

void File::load(Reflected& value) const {
    Deserializer in = openRead();
    in >> value;
}

struct File::Iterator::State {
    Storage* owner;
    std::shared_ptr<FileImp::Listing> listing;
    File current;
};

File::Iterator::Iterator() = default;

File::Iterator::Iterator(const File& directory) {
    if (!directory.imp_)
        return;
    std::shared_ptr<FileImp::Listing> listing = directory.imp_->list();
    if (!listing)
        return;
    state_ = std::make_unique<State>(State{directory.imp_->owner(), std::move(listing), File()});
    // Moves to the first entry; an empty listing drops the state at once, so the iterator already
    // equals the end.
    next();
}

File::Iterator::Iterator(const Iterator& other)
    : state_(other.state_ ? std::make_unique<State>(*other.state_) : nullptr) {}

File::Iterator& File::Iterator::operator=(const Iterator& other) {
    if (this != &other)
        state_ = other.state_ ? std::make_unique<State>(*other.state_) : nullptr;
    return *this;
}

File::Iterator::~Iterator() = default;

File File::Iterator::file() const {
    return state_ ? state_->current : File();
}

void File::Iterator::next() {
    if (!state_)
        return;
    std::string entry;
    if (state_->listing->next(entry))
        state_->current = File(state_->owner, entry);
    else
        state_.reset();
}

File::Iterator File::Iterator::operator++(int) {
    Iterator before(*this);
    next();
    return before;
}

bool File::Iterator::operator==(const Iterator& other) const {
    // Two ended iterators are equal; live ones are equal when they share a listing and stand on
    // the same path.
    if (!state_ || !other.state_)
        return !state_ && !other.state_;
    return state_->listing == other.state_->listing && state_->current.path() == other.state_->current.path();
}

} // namespace brisk
