/*
 * Exercises the file streams behind storage. FileOutput writes into "<name>.tmp" and moves it over
 * the target when the last Ref is released, and FileInput reads while counting how many bytes
 * remain. When either fails to open, it prints "<path>: inaccessible." and stays not good. Reading
 * past the end, or a write that fails, ends the program through the fatal path, which
 * expectFatalIn runs and checks against the expected message. Each test works in a fresh scratch
 * directory, and the put, get and present helpers set up and inspect the files.
 */
#include "imp-boost/file_stream.h"
#include "support/fatal.h"
#include "support/scratch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>

using brisk::FileInput;
using brisk::FileOutput;
using brisk::Ref;
using testing_support::expectFatalIn;
using testing_support::ScratchTest;

namespace {

// Each byte depends on its position, so a misplaced chunk shows up. i * 7 alone repeats every 256
// bytes, and i / 251 adds a slowly growing offset that breaks that cycle. For i = 300: 2100 + 1 =
// 2101, stored as 2101 mod 256 = 53.
std::vector<uint8_t> pattern(uint32_t size) {
    std::vector<uint8_t> bytes(size);
    for (uint32_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 251);
    return bytes;
}

using FileStream = ScratchTest;

// Chunks below, at and above the stream buffer, so both the buffered and the
// direct paths are crossed in both directions.
TEST_F(FileStream, BytesRoundTripInAnyChunking) {
    const std::vector<uint8_t> bytes = pattern(300000);
    // These chunks sum to 231082 bytes, and the last write sends the remaining 68918 at once.
    // 65535 and 65536 sit on either side of the 65536 mark.
    const uint32_t writeChunks[] = {1, 7, 65535, 65536, 100000, 3};
    {
        Ref<FileOutput> output(new FileOutput("data.bin"));
        ASSERT_TRUE(output->good());
        EXPECT_TRUE(output->header());
        EXPECT_EQ(output->name(), "data.bin");
        uint32_t at = 0;
        for (uint32_t chunk : writeChunks) {
            output->write(bytes.data() + at, chunk);
            at += chunk;
        }
        output->write(bytes.data() + at, static_cast<uint32_t>(bytes.size()) - at);
    }
    // Releasing the output at the end of the block completes the save: every byte is in place and
    // no temporary remains.
    EXPECT_EQ(std::filesystem::file_size("data.bin"), bytes.size());
    EXPECT_FALSE(present("data.bin.tmp"));

    Ref<FileInput> input(new FileInput("data.bin"));
    EXPECT_EQ(input->name(), "data.bin");
    EXPECT_TRUE(input->header());
    std::vector<uint8_t> back(bytes.size());
    // These reads cover 235540 bytes and leave 64460; remaining() is checked before each one.
    const uint32_t readChunks[] = {3, 100000, 1, 65536, 70000};
    uint32_t at = 0;
    for (uint32_t chunk : readChunks) {
        EXPECT_TRUE(input->good());
        EXPECT_EQ(input->remaining(), bytes.size() - at);
        input->read(back.data() + at, chunk);
        at += chunk;
    }
    const uint32_t last = static_cast<uint32_t>(bytes.size()) - at;
    EXPECT_TRUE(input->good());
    // good() stays true while any byte remains and turns false once the last byte has been read.
    input->read(back.data() + at, last - 1);
    EXPECT_TRUE(input->good()) << "one byte is left";
    EXPECT_EQ(input->remaining(), 1u);
    input->read(back.data() + bytes.size() - 1, 1);
    EXPECT_FALSE(input->good());
    EXPECT_EQ(input->remaining(), 0u);
    EXPECT_EQ(back, bytes);
}

TEST_F(FileStream, SaveReplacesOldFileOnlyWhenComplete) {
    put("save.dat", "old contents");
    // The old file gets a distinct mode so the final check can see that it carries over to the
    // replacement.
    ASSERT_EQ(chmod("save.dat", 0640), 0);

    Ref<FileOutput> output(new FileOutput("save.dat"));
    const std::string text = "new";
    // Bytes written so far are in save.dat.tmp; the old contents stay until the output is
    // released.
    output->write(reinterpret_cast<const uint8_t*>(text.data()), 3);
    EXPECT_EQ(get("save.dat"), "old contents");
    EXPECT_TRUE(present("save.dat.tmp"));

    // Dropping the last Ref finishes the save: the temporary replaces save.dat and keeps its 0640
    // mode.
    output = nullptr;
    EXPECT_EQ(get("save.dat"), "new");
    EXPECT_FALSE(present("save.dat.tmp"));
    const auto permissions = std::filesystem::status("save.dat").permissions();
    EXPECT_EQ(permissions, std::filesystem::perms(0640));
}

// output chooses FileOutput instead of FileInput, and path is what the stream opens.
struct OpenCase {
    const char* label;
    bool output;
    const char* path;
};

void PrintTo(const OpenCase& c, std::ostream* os) {
    *os << c.label;
}

class StreamOpen : public ScratchTest, public testing::WithParamInterface<OpenCase> {};

TEST_P(StreamOpen, FailurePrintsPathAndIsNotGood) {
    const OpenCase& c = GetParam();
    // Provides a directory to open and makes the expected entry count exactly one.
    std::filesystem::create_directory("folder");

    testing::internal::CaptureStdout();
    Ref<brisk::Read::Input> input;
    Ref<brisk::Write::Output> output;
    if (c.output)
        output = new FileOutput(c.path);
    else
        input = new FileInput(c.path);
    // The message is printed during construction. For an empty path it reads ": inaccessible.".
    EXPECT_EQ(testing::internal::GetCapturedStdout(), std::string(c.path) + ": inaccessible.\n");

    if (c.output) {
        EXPECT_FALSE(output->good());
        // Releasing a failed output must not leave a temporary or a new file behind.
        output = nullptr;
    } else {
        EXPECT_FALSE(input->good());
        // A failed input has nothing remaining, and asking does not change good().
        EXPECT_EQ(input->remaining(), 0u);
        EXPECT_FALSE(input->good());
    }
    // Nothing was made: only the directory the test made is here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), std::filesystem::directory_iterator()), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, StreamOpen,
                         testing::Values(OpenCase{"ReadMissing", false, "missing.bin"},
                                         OpenCase{"ReadDirectory", false, "folder"},
                                         OpenCase{"ReadEmptyPath", false, ""},
                                         OpenCase{"WriteInMissingDirectory", true, "nowhere/save.dat"},
                                         OpenCase{"WriteEmptyPath", true, ""}),
                         [](const auto& info) { return std::string(info.param.label); });

// Three bytes are enough for one read of two but not for a second. The second read ends the
// program, naming the file.
TEST_F(FileStream, ReadPastTheEndIsFatal) {
    put("short.bin", "abc");
    expectFatalIn(
        scratch_,
        [] {
            Ref<FileInput> input(new FileInput("short.bin"));
            uint8_t bytes[4];
            input->read(bytes, 2);
            input->read(bytes, 2);
        },
        "Cannot read - short.bin");
}

// Each case makes a different system call fail: opening the temporary, writing past a file-size
// limit, or replacing a directory.
enum class Provoke { TemporaryIsDirectory, FileSizeLimit, TargetIsDirectory };

struct SaveFailure {
    const char* label;
    Provoke provoke;
};

void PrintTo(const SaveFailure& c, std::ostream* os) {
    *os << c.label;
}

class SaveFails : public ScratchTest, public testing::WithParamInterface<SaveFailure> {};

// Real failures of the system calls, since the tests run as root and
// permissions alone would not stop a write.
TEST_P(SaveFails, OldFileSurvivesAndTheErrorIsFatal) {
    const Provoke provoke = GetParam().provoke;
    // One MiB, far beyond the 16384-byte limit used in FileSizeLimit.
    const std::vector<uint8_t> bytes = pattern(1 << 20);
    if (provoke == Provoke::TargetIsDirectory) {
        // When save.dat is a directory, the file inside it is what must survive.
        std::filesystem::create_directory("save.dat");
        put("save.dat/inside", "kept");
    } else {
        put("save.dat", "old contents");
    }
    if (provoke == Provoke::TemporaryIsDirectory)
        std::filesystem::create_directory("save.dat.tmp");

    expectFatalIn(
        scratch_,
        [&] {
            if (provoke == Provoke::FileSizeLimit) {
                // With SIGXFSZ ignored, a write beyond RLIMIT_FSIZE fails with an error instead of
                // the signal ending the process, so the stream itself sees the failure.
                std::signal(SIGXFSZ, SIG_IGN);
                rlimit limit;
                limit.rlim_cur = limit.rlim_max = 16384;
                setrlimit(RLIMIT_FSIZE, &limit);
            }
            Ref<FileOutput> output(new FileOutput("save.dat"));
            output->write(bytes.data(), provoke == Provoke::TargetIsDirectory ? 100 : 4);
            output->write(bytes.data(), static_cast<uint32_t>(bytes.size()));
            output = nullptr;
            // Reached only if every write and the final replacement succeeded.
            std::exit(0);
        },
        "Cannot write - save.dat");
    // Whatever failed, save.dat still holds what it held before.
    if (provoke == Provoke::TargetIsDirectory) {
        EXPECT_EQ(get("save.dat/inside"), "kept");
    } else {
        EXPECT_EQ(get("save.dat"), "old contents");
    }
    if (provoke == Provoke::TemporaryIsDirectory) {
        // The temporary directory is left in place. The failed open was printed before the fatal
        // error, at the start of out.txt.
        EXPECT_TRUE(std::filesystem::is_directory("save.dat.tmp"));
        EXPECT_EQ(get("out.txt").rfind("save.dat: inaccessible.\n", 0), 0u);
    } else {
        // In the other cases, the temporary made for the save is removed.
        EXPECT_FALSE(present("save.dat.tmp"));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, SaveFails,
                         testing::Values(SaveFailure{"TemporaryIsDirectory", Provoke::TemporaryIsDirectory},
                                         SaveFailure{"FileSizeLimit", Provoke::FileSizeLimit},
                                         SaveFailure{"TargetIsDirectory", Provoke::TargetIsDirectory}),
                         [](const auto& info) { return std::string(info.param.label); });

} // namespace
