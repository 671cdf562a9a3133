/*
 * Checks File, the path handle Storage gives out, against a real scratch directory that is the
 * current directory. The tests cover path parts and parents, the owning Storage passed from handle
 * to handle, and file status. They also cover making, comparing, listing, removing, renaming and
 * copying files, plus the serial streams that write() and read() open. The null File answers each
 * query here with an empty or false result and creates nothing. The table cases are named by their
 * label through PrintTo and the naming lambda.
 */
#include "brisk/storage/storage.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using brisk::File;
using brisk::ModuleSet;
using brisk::Storage;
using testing_support::ScratchTest;

namespace {

// Members are initialized in declaration order, so modules exists before storage is built from it.
class StorageTest : public ScratchTest {
protected:
    ModuleSet modules;
    Storage storage{modules};
};

// Empty expected parent: the path has none, and parent() is the null File.
struct PathCase {
    const char* label;
    // given is passed to storage.file(). path is the form File keeps, so "C:" becomes "C:/".
    std::string given;
    std::string path;
    std::string name;
    // stem is the name up to its last dot.
    std::string stem;
    // extension is what follows the last dot, without the dot.
    std::string extension;
    std::string parent;
};

void PrintTo(const PathCase& c, std::ostream* os) {
    *os << c.label;
}

// Only the last dot splits stem from extension, and a leading dot counts as well, so ".hidden" has
// an empty stem. A bare "C:" is taken as a drive and gains a slash, while "C:x" and "ab:" stay
// plain names. UTF-8 names are split by bytes and left unchanged.
const PathCase pathCases[] = {
    {"Nested", "dir/image.png", "dir/image.png", "image.png", "image", "png", "dir"},
    {"LastDotOnly", "archive.tar.gz", "archive.tar.gz", "archive.tar.gz", "archive.tar", "gz", ""},
    {"Hidden", "/home/.hidden", "/home/.hidden", ".hidden", "", "hidden", "/home"},
    {"NoExtension", "docs/README", "docs/README", "README", "README", "", "docs"},
    {"Root", "/", "/", "/", "/", "", ""},
    {"BareDrive", "C:", "C:/", ".", ".", "", "C:/"},
    {"OnDrive", "C:/dir", "C:/dir", "dir", "dir", "", "C:/"},
    {"ColonNotADrive", "C:x", "C:x", "C:x", "C:x", "", ""},
    {"ThreeCharacters", "ab:", "ab:", "ab:", "ab:", "", ""},
    {"Utf8KeptAsBytes", "musique/\xC3\xA9t\xC3\xA9 \xE2\x98\x83.ogg", "musique/\xC3\xA9t\xC3\xA9 \xE2\x98\x83.ogg",
     "\xC3\xA9t\xC3\xA9 \xE2\x98\x83.ogg", "\xC3\xA9t\xC3\xA9 \xE2\x98\x83", "ogg", "musique"},
};

class PathQueries : public StorageTest, public testing::WithParamInterface<PathCase> {};

TEST_P(PathQueries, NameStemExtensionParent) {
    const PathCase& c = GetParam();
    const File file = storage.file(c.given);

    EXPECT_EQ(file.path(), c.path);
    EXPECT_STREQ(file.pathCString(), c.path.c_str());
    EXPECT_EQ(file.name(), c.name);
    EXPECT_EQ(file.stem(), c.stem);
    EXPECT_EQ(file.extension(), c.extension);

    const File parent = file.parent();
    // A null parent reports an empty path, which is why an empty expected parent means there is
    // none.
    EXPECT_EQ(parent.isNull(), c.parent.empty());
    EXPECT_EQ(parent.path(), c.parent);
    // The owner can only be checked when there is a parent.
    if (parent.valid()) {
        EXPECT_EQ(parent.storage(), &storage);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PathQueries, testing::ValuesIn(pathCases),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(StorageTest, ChildAbsoluteAndCurrentPathKeepTheOwner) {
    const std::string here = std::filesystem::current_path().string();

    // child() joins with a slash and keeps the owner.
    const File child = storage.file("saves").child("slot 1.dat");
    EXPECT_EQ(child.path(), "saves/slot 1.dat");
    EXPECT_EQ(child.storage(), &storage);

    const File full = child.absolute();
    // absolute() adds the current directory only to relative paths.
    EXPECT_EQ(full.path(), here + "/saves/slot 1.dat");
    EXPECT_EQ(full.storage(), &storage);
    EXPECT_EQ(storage.file("/var/x").absolute().path(), "/var/x");

    const File current = File::currentPath(&storage);
    EXPECT_EQ(current.path(), here);
    EXPECT_EQ(current.storage(), &storage);

    // A File without a storage still joins paths, and its child has no owner either.
    File ownerless(nullptr, "a");
    EXPECT_EQ(ownerless.child("b").path(), "a/b");
    EXPECT_EQ(ownerless.child("b").storage(), nullptr);
}

TEST_F(StorageTest, HandlesShareTheirRecordOnlyThroughCopies) {
    const File first = storage.file("a.txt");
    const File second = storage.file("a.txt");
    // Two handles made separately keep separate records, even for the same path; nativePath()
    // exposes each record's address.
    EXPECT_NE(first.nativePath(), second.nativePath());

    // Copying shares the record, and assignment switches to the other handle's record.
    // Self-assignment keeps the path.
    File copy = first;
    EXPECT_EQ(copy.nativePath(), first.nativePath());
    copy = second;
    EXPECT_EQ(copy.nativePath(), second.nativePath());
    const File& same = copy;
    copy = same;
    EXPECT_EQ(copy.path(), "a.txt");

    // One buffer, holding the latest path.
    const char* text = storage.file("one").pathCString();
    // pathCString() returns one buffer shared by all handles and overwrites it on each call, so
    // the pointer kept from "one" now reads "two". Copy the text before the next call.
    EXPECT_EQ(storage.file("two").pathCString(), text);
    EXPECT_STREQ(text, "two");
}

// The copy to "x" must not create it, which the last check confirms.
TEST_F(StorageTest, NullFileAnswersEmptyAndFalse) {
    const File null;
    EXPECT_TRUE(null.isNull());
    EXPECT_FALSE(null.valid());
    EXPECT_EQ(null.storage(), nullptr);
    EXPECT_EQ(null.nativePath(), nullptr);
    EXPECT_EQ(null.path(), "");
    EXPECT_STREQ(null.pathCString(), "");
    EXPECT_EQ(null.name(), "");
    EXPECT_EQ(null.stem(), "");
    EXPECT_EQ(null.extension(), "");
    EXPECT_TRUE(null.absolute().isNull());
    EXPECT_TRUE(null.parent().isNull());
    EXPECT_TRUE(null.child("x").isNull());
    EXPECT_FALSE(null.list().valid());
    EXPECT_FALSE(null.makeDirectory(true));
    EXPECT_FALSE(null.remove(true));
    EXPECT_FALSE(null.rename("x", true));
    EXPECT_FALSE(null.copyTo(storage.file("x"), true));
    EXPECT_EQ(null.compareTime(null), 0);
    EXPECT_TRUE(null.sameAs(File()));
    EXPECT_FALSE(null.sameAs(storage.file(".")));
    EXPECT_FALSE(present("x"));
}

struct StatusCase {
    const char* label;
    std::string path;
    bool exists;
    bool isFile;
    bool isDirectory;
    // True for a regular file or a path that does not exist. False for a directory, or for a path
    // whose status cannot be read.
    bool isFileOrMissing;
    uint64_t size;
};

void PrintTo(const StatusCase& c, std::ostream* os) {
    *os << c.label;
}

class FileStatus : public StorageTest, public testing::WithParamInterface<StatusCase> {};

TEST_P(FileStatus, ExistsIsFileIsDirectory) {
    const StatusCase& c = GetParam();
    put("file.txt", "hello");
    std::filesystem::create_directory("dir");

    // The "(null)" path selects the default-constructed File.
    const File file = c.path == "(null)" ? File() : storage.file(c.path);
    EXPECT_EQ(file.exists(), c.exists);
    EXPECT_EQ(file.isFile(), c.isFile);
    EXPECT_EQ(file.isDirectory(), c.isDirectory);
    EXPECT_EQ(file.isFileOrMissing(), c.isFileOrMissing);
    EXPECT_EQ(file.size(), c.size);
}

// The 5000-character name cannot be looked up, so it is neither found nor counted as missing. A
// path below a regular file counts as missing.
INSTANTIATE_TEST_SUITE_P(Cases, FileStatus,
                         testing::Values(StatusCase{"RegularFile", "file.txt", true, true, false, true, 5},
                                         StatusCase{"Directory", "dir", true, false, true, false, 0},
                                         StatusCase{"Missing", "missing", false, false, false, true, 0},
                                         StatusCase{"BelowAFile", "file.txt/x", false, false, false, true, 0},
                                         StatusCase{"Unreadable", std::string(5000, 'n'), false, false, false, false,
                                                    0},
                                         StatusCase{"Null", "(null)", false, false, false, false, 0}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(StorageTest, DirectoriesAreMadeComparedAndTimed) {
    // Without the recursive flag, a directory whose parents are missing is not made; with it,
    // every level is made. Asking again for an existing directory returns false.
    EXPECT_FALSE(storage.file("a/b/c").makeDirectory(false));
    EXPECT_TRUE(storage.file("a/b/c").makeDirectory(true));
    EXPECT_TRUE(std::filesystem::is_directory("a/b/c"));
    EXPECT_FALSE(storage.file("a/b/c").makeDirectory(false)) << "already there";

    // sameAs compares resolved locations, so "./a/../a/b" matches "a/b". A path that does not
    // exist matches nothing, not even itself.
    EXPECT_TRUE(storage.file("a/b").sameAs(storage.file("./a/../a/b")));
    EXPECT_FALSE(storage.file("a/b").sameAs(storage.file("a")));
    EXPECT_FALSE(storage.file("missing").sameAs(storage.file("missing")));

    put("old.txt", "1");
    put("new.txt", "2");
    const auto now = std::filesystem::last_write_time("new.txt");
    // Backdating old.txt by an hour gives a clear order. compareTime returns -1 for the older file
    // and 1 for the newer, and 0 for equal times or when either side is null or missing.
    std::filesystem::last_write_time("old.txt", now - std::chrono::hours(1));
    const File older = storage.file("old.txt");
    const File newer = storage.file("new.txt");
    EXPECT_EQ(older.compareTime(newer), -1);
    EXPECT_EQ(newer.compareTime(older), 1);
    EXPECT_EQ(older.compareTime(older), 0);
    EXPECT_EQ(older.compareTime(File()), 0);
    EXPECT_EQ(older.compareTime(storage.file("missing")), 0);
}

TEST_F(StorageTest, ListingGivesEveryEntryOnce) {
    std::filesystem::create_directories("dir/sub");
    put("dir/a.txt", "a");
    put("dir/b", "b");
    put("dir/sub/deeper", "not listed");

    // Listing covers one level: dir/sub is listed but its contents are not, and each path carries
    // the directory prefix. Order is not promised, hence the sort.
    std::vector<std::string> paths;
    for (File::Iterator entry(storage.file("dir")); entry.valid(); entry.next()) {
        EXPECT_EQ(entry.file().storage(), &storage);
        paths.push_back(entry.file().path());
    }
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ(paths, (std::vector<std::string>{"dir/a.txt", "dir/b", "dir/sub"}));

    // list() gives the same kind of iterator the loop above built directly.
    File::Iterator entry = storage.file("dir").list();
    File::Iterator copy = entry;
    EXPECT_TRUE(copy == entry);
    // Postfix increment returns the old position, so it still names the same entry as the copy.
    const File::Iterator before = entry++;
    EXPECT_EQ(before.file().path(), copy.file().path());
    EXPECT_NE(entry.file().path(), before.file().path());
    EXPECT_FALSE(entry == File::Iterator());
    // The exhausted iterator equals a default one and gives the null File.
    while (entry.valid())
        ++entry;
    EXPECT_TRUE(entry == File::Iterator());
    EXPECT_TRUE(entry.file().isNull());

    std::filesystem::create_directory("empty");
    // An empty directory, a regular file and a missing path all give an iterator that is invalid
    // from the start.
    for (const char* nothing : {"empty", "dir/a.txt", "missing"})
        EXPECT_FALSE(storage.file(nothing).list().valid()) << nothing;
}

TEST_F(StorageTest, RemoveSingleOrWholeTree) {
    std::filesystem::create_directories("tree/branch");
    put("tree/branch/leaf", "x");
    put("single", "x");

    // Removal succeeds once. After that the file is gone, and both modes return false.
    EXPECT_TRUE(storage.file("single").remove(false));
    EXPECT_FALSE(present("single"));
    EXPECT_FALSE(storage.file("single").remove(false));
    EXPECT_FALSE(storage.file("single").remove(true));

    // Without the tree flag, a non-empty directory is left whole.
    EXPECT_FALSE(storage.file("tree").remove(false));
    EXPECT_EQ(get("tree/branch/leaf"), "x");

    EXPECT_TRUE(storage.file("tree").remove(true));
    EXPECT_FALSE(present("tree"));
}

struct RenameCase {
    const char* label;
    std::string from;
    // to is a bare name inside from's directory. targetExists writes a file there first, and
    // renamed is the expected return of rename().
    std::string to;
    bool targetExists;
    bool overwrite;
    bool renamed;
};

void PrintTo(const RenameCase& c, std::ostream* os) {
    *os << c.label;
}

class Rename : public StorageTest, public testing::WithParamInterface<RenameCase> {};

TEST_P(Rename, WithinTheDirectory) {
    const RenameCase& c = GetParam();
    std::filesystem::create_directory("dir");
    put(c.from, "source");
    // replace_filename gives the full target, e.g. "dir/old.txt" with "new.txt" becomes
    // "dir/new.txt".
    const std::string target = std::filesystem::path(c.from).replace_filename(c.to).string();
    if (c.targetExists && target != c.from)
        put(target, "target");

    EXPECT_EQ(storage.file(c.from).rename(c.to, c.overwrite), c.renamed);

    // Renaming onto itself leaves the file as it was, whatever rename() returns.
    if (target == c.from) {
        EXPECT_EQ(get(target), "source");
    } else if (c.renamed) {
        EXPECT_EQ(get(target), "source");
        EXPECT_FALSE(present(c.from));
    } else {
        EXPECT_EQ(get(c.from), "source");
        EXPECT_EQ(get(target), c.targetExists ? "target" : "");
    }
}

// Onto its own name, rename() refuses unless overwrite is set, because the target exists. With
// overwrite it succeeds and the contents stay.
INSTANTIATE_TEST_SUITE_P(Cases, Rename,
                         testing::Values(RenameCase{"ToNewName", "dir/old.txt", "new.txt", false, false, true},
                                         RenameCase{"RefusesExisting", "dir/old.txt", "new.txt", true, false, false},
                                         RenameCase{"Overwrites", "dir/old.txt", "new.txt", true, true, true},
                                         RenameCase{"OntoItself", "dir/old.txt", "old.txt", true, false, false},
                                         RenameCase{"OntoItselfOverwriting", "dir/old.txt", "old.txt", true, true,
                                                    true},
                                         RenameCase{"InCurrentDirectory", "old.txt", "new.txt", false, false, true}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(StorageTest, CopyKeepsTheTargetUnlessItSucceeds) {
    put("source", "source");
    put("target", "target");
    const File source = storage.file("source");
    const File target = storage.file("target");

    // Without overwrite, an existing target is refused and left untouched.
    EXPECT_FALSE(source.copyTo(target, false));
    EXPECT_EQ(get("target"), "target");

    // A missing source fails even with overwrite, and the target keeps its contents.
    EXPECT_FALSE(storage.file("missing").copyTo(target, true));
    EXPECT_EQ(get("target"), "target");

    EXPECT_TRUE(source.copyTo(target, true));
    EXPECT_EQ(get("target"), "source");
    EXPECT_EQ(get("source"), "source");

    // Copying a file onto itself succeeds and leaves its contents unchanged.
    EXPECT_TRUE(source.copyTo(source, true));
    EXPECT_EQ(get("source"), "source");

    EXPECT_TRUE(source.copyTo(storage.file("fresh"), false));
    EXPECT_EQ(get("fresh"), "source");
    // Moving to the null File fails.
    EXPECT_FALSE(source.moveTo(File(), true));
    // None of the copies above leaves a temporary behind.
    EXPECT_FALSE(present("source.tmp") || present("target.tmp") || present("fresh.tmp"));
}

// Through the serial stream: these need the serializer and deserializer.

TEST_F(StorageTest, WriteThenReadBackWithTheModuleSetAsContext) {
    {
        brisk::Serializer out = storage.file("save.dat").write();
        ASSERT_TRUE(out.good());
        // The stream's context is the Storage itself, seen here as the ModuleSet it derives from.
        EXPECT_EQ(out.context(), static_cast<ModuleSet*>(&storage));
        EXPECT_EQ(out.mode(), brisk::SerialNormal);
        out << int32_t{-123456} << 2.5f;
        // While the serializer is open, the data sits in the temporary, so save.dat does not exist
        // yet.
        EXPECT_FALSE(present("save.dat")) << "the file appears whole or not at all";
    }
    // The size is the stream header plus four bytes for the int32_t and four for the float.
    EXPECT_EQ(std::filesystem::file_size("save.dat"), 21u + 4u + 4u);
    EXPECT_FALSE(present("save.dat.tmp"));

    brisk::Deserializer in = storage.file("save.dat").read();
    ASSERT_TRUE(in.good());
    EXPECT_EQ(in.context(), static_cast<ModuleSet*>(&storage));
    int32_t number = 0;
    float fraction = 0;
    in >> number >> fraction;
    EXPECT_EQ(number, -123456);
    EXPECT_EQ(fraction, 2.5f);
    // No bytes remain after the last value, so good() is false.
    EXPECT_FALSE(in.good());
}

TEST_F(StorageTest, StreamsThatCannotOpenAreNotGoodAndMakeNothing) {
    testing::internal::CaptureStdout();
    {
        // Null handles give streams that are not good and have no context. They still print the
        // inaccessible line, with an empty path.
        const brisk::Serializer nullOut = File().write();
        EXPECT_FALSE(nullOut.good());
        EXPECT_EQ(nullOut.context(), nullptr);
        const brisk::Deserializer nullIn = File().read();
        EXPECT_FALSE(nullIn.good());
        EXPECT_EQ(nullIn.context(), nullptr);
        EXPECT_FALSE(storage.file("nowhere/save.dat").write().good());
        EXPECT_FALSE(storage.file("missing.dat").read().good());
    }
    // One line per failed stream, in the order the streams were opened.
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              ": inaccessible.\n: inaccessible.\nnowhere/save.dat: inaccessible.\nmissing.dat: inaccessible.\n");
    // No failed stream leaves a file or a temporary behind.
    EXPECT_TRUE(std::filesystem::is_empty("."));
}

} // namespace
