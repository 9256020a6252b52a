/*
 * Checks MoveFileReplacing, CopyFileReplacing and TAtomicFile. Within one file system a move
 * replaces a file of the same name. Across file systems it copies, keeping the mode and
 * modification time, then deletes the source, and it reports failure when that delete fails. A
 * failed copy or move leaves the destination directory as it was. TAtomicFile writes beside its
 * target and replaces the target only on Commit. Helpers find a second file system under /dev/shm
 * and set the immutable flag to force failures.
 */
#include "platform/FileMove.h"
#include "platform/AtomicFile.h"
#include "platform/DirectoryScan.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/fs.h>
#include <memory>
#include <optional>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Unlike FindFiles, this lists every entry, hidden ones too, so leftover temporary files show up.
std::vector<std::string> Entries(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A failed stat is recorded as a test failure, and a zeroed struct is returned.
struct stat StatOf(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    return status;
}

// A directory on another file system than here, or none.
std::unique_ptr<TTempDir> OtherFileSystemDir(const TTempDir& here) {
    if (!fs::is_directory("/dev/shm"))
        return nullptr;
    // TTempDir creates its directory under $TMPDIR.
    const char* tmpdir = std::getenv("TMPDIR");
    const std::optional<std::string> saved =
        tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    ::setenv("TMPDIR", "/dev/shm", 1);
    auto other = std::make_unique<TTempDir>("ostrevin-shm");
    saved ? ::setenv("TMPDIR", saved->c_str(), 1) : ::unsetenv("TMPDIR");
    // An equal st_dev means /dev/shm shares this file system, which would not reach the copy path.
    if (StatOf(other->Path()).st_dev == StatOf(here.Path()).st_dev)
        return nullptr;
    return other;
}

// Sets or clears the immutable flag; false when the file system has none.
bool SetImmutable(const std::string& path, bool on) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // The flags are read first so that only the immutable bit changes; a failed read skips the
    // write and returns false.
    bool ok = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    ::close(fd);
    return ok;
}

class FileMove : public testing::Test {
protected:
    TTempDir from_{"ostrevin-from"};
    TTempDir to_{"ostrevin-to"};
};

} // namespace

TEST_F(FileMove, RenamesReplacingAFileOfTheSameName) {
    WriteTextFile(from_.File("a.csv"), "new\n");
    WriteTextFile(to_.File("a.csv"), "old\n");
    EXPECT_TRUE(MoveFileReplacing(from_.File("a.csv"), to_.File("a.csv")));
    EXPECT_FALSE(fs::exists(from_.File("a.csv")));
    EXPECT_EQ(ReadTextFile(to_.File("a.csv")), "new\n");
}

TEST_F(FileMove, FailsWithoutChangingAnythingWhenTheDirectoryIsMissing) {
    WriteTextFile(from_.File("a.csv"), "new\n");
    // A missing destination directory fails the move and leaves the source in place.
    EXPECT_FALSE(MoveFileReplacing(from_.File("a.csv"), to_.File("absent/a.csv")));
    EXPECT_EQ(ReadTextFile(from_.File("a.csv")), "new\n");
    // A missing source fails too, and nothing appears in the destination directory.
    EXPECT_FALSE(MoveFileReplacing(from_.File("gone.csv"), to_.File("gone.csv")));
    EXPECT_TRUE(Entries(to_.Path()).empty());
}

TEST_F(FileMove, CopiesAcrossFileSystemsAndDeletesTheSource) {
    const auto other = OtherFileSystemDir(from_);
    if (!other)
        GTEST_SKIP() << "no second file system (/dev/shm) here";
    // A 150 KiB body, mode 0604 and set times let the checks below tell a copy that keeps content
    // and metadata.
    std::string text(150 * 1024, 'y');
    WriteTextFile(from_.File("a.csv"), text, 0604);
    ::chmod(from_.File("a.csv").c_str(), 0604);
    // The access time is 1000000000 s; the modification time is 1234567890 s plus 500 ns, and only
    // its seconds are checked after the move.
    const timespec times[2] = {{1000000000, 0}, {1234567890, 500}};
    ASSERT_EQ(::utimensat(AT_FDCWD, from_.File("a.csv").c_str(), times, 0), 0);
    WriteTextFile(other->File("a.csv"), "old\n");

    ASSERT_TRUE(MoveFileReplacing(from_.File("a.csv"), other->File("a.csv")));
    EXPECT_FALSE(fs::exists(from_.File("a.csv")));
    EXPECT_EQ(ReadTextFile(other->File("a.csv")), text);
    const struct stat copied = StatOf(other->File("a.csv"));
    EXPECT_EQ(copied.st_mode & 07777, 0604u);
    EXPECT_EQ(copied.st_mtim.tv_sec, 1234567890);
    EXPECT_EQ(Entries(other->Path()), std::vector<std::string>{"a.csv"}) << "temporary file left";
}

TEST_F(FileMove, KeepsTheCopyAndReportsFailureWhenTheSourceCannotBeDeleted) {
    const auto other = OtherFileSystemDir(from_);
    if (!other)
        GTEST_SKIP() << "no second file system (/dev/shm) here";
    WriteTextFile(from_.File("a.csv"), "rows\n");
    // An immutable file cannot be deleted, so the cross-device move copies it and then fails to
    // remove the source.
    if (!SetImmutable(from_.File("a.csv"), true))
        GTEST_SKIP() << "cannot mark a file immutable here";
    const bool moved = MoveFileReplacing(from_.File("a.csv"), other->File("a.csv"));
    // The flag is cleared again so that the temporary directory can be removed.
    SetImmutable(from_.File("a.csv"), false);
    // The move reports failure, yet both the source and the finished copy remain.
    EXPECT_FALSE(moved);
    EXPECT_EQ(ReadTextFile(from_.File("a.csv")), "rows\n");
    EXPECT_EQ(ReadTextFile(other->File("a.csv")), "rows\n");
}

TEST_F(FileMove, CopyReplacesTheDestinationAndKeepsTheSource) {
    WriteTextFile(from_.File("a.csv"), "new\n");
    WriteTextFile(to_.File("b.csv"), "old\n");
    ASSERT_TRUE(CopyFileReplacing(from_.File("a.csv"), to_.File("b.csv")));
    EXPECT_EQ(ReadTextFile(from_.File("a.csv")), "new\n");
    EXPECT_EQ(ReadTextFile(to_.File("b.csv")), "new\n");
    // Only b.csv remains, so the copy left no temporary file behind.
    EXPECT_EQ(Entries(to_.Path()), std::vector<std::string>{"b.csv"});
}

TEST_F(FileMove, FailedCopyLeavesTheDestinationAlone) {
    WriteTextFile(to_.File("b.csv"), "old\n");
    EXPECT_FALSE(CopyFileReplacing(from_.File("missing.csv"), to_.File("b.csv")));
    fs::create_directory(from_.File("dir.csv"));
    // A directory as the source fails as well.
    EXPECT_FALSE(CopyFileReplacing(from_.File("dir.csv"), to_.File("b.csv")));
    WriteTextFile(from_.File("a.csv"), "new\n");
    EXPECT_FALSE(CopyFileReplacing(from_.File("a.csv"), to_.File("absent/b.csv")));
    EXPECT_EQ(ReadTextFile(to_.File("b.csv")), "old\n");
    // After all three failures the destination keeps its old text, and nothing else was added.
    EXPECT_EQ(Entries(to_.Path()), std::vector<std::string>{"b.csv"});
}

TEST(AtomicFile, ReplacesTheTargetOnlyOnCommit) {
    TTempDir dir("ostrevin-atomic");
    WriteTextFile(dir.File("state"), "old\n");
    {
        TAtomicFile file(dir.File("state"), 0600);
        ASSERT_TRUE(file.IsOpen());
        ASSERT_TRUE(file.Write("new\n"));
        EXPECT_EQ(ReadTextFile(dir.File("state")), "old\n");
        // Before Commit the target still holds the old text, and a second entry holds the pending
        // write.
        EXPECT_EQ(Entries(dir.Path()).size(), 2u);
        // Hidden, so that a scan of the directory passes it over.
        EXPECT_TRUE(FindFiles(dir.Path(), "*").size() == 1);
        // Commit replaces the target with the new text and the requested mode 0600, and the
        // pending entry is gone.
        ASSERT_TRUE(file.Commit());
    }
    EXPECT_EQ(ReadTextFile(dir.File("state")), "new\n");
    EXPECT_EQ(StatOf(dir.File("state")).st_mode & 07777, 0600u);
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"state"});
}

TEST(AtomicFile, LeavesNothingBehindWithoutCommit) {
    TTempDir dir("ostrevin-atomic");
    WriteTextFile(dir.File("state"), "old\n");
    {
        TAtomicFile file(dir.File("state"), 0644);
        // Leaving the scope without Commit discards the half-written text together with its
        // pending entry.
        ASSERT_TRUE(file.Write("half"));
    }
    EXPECT_EQ(ReadTextFile(dir.File("state")), "old\n");
    EXPECT_EQ(Entries(dir.Path()), std::vector<std::string>{"state"});
    // With no directory to write into, the file never opens, and Write and Commit both fail.
    TAtomicFile nowhere(dir.File("absent/state"), 0644);
    EXPECT_FALSE(nowhere.IsOpen());
    EXPECT_FALSE(nowhere.Write("x"));
    EXPECT_FALSE(nowhere.Commit());
}
