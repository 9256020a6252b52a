/*
 * Checks TExclusiveFile. It opens a file only when no other descriptor, in this process or
 * another, has it open, keeps a lease on it, and sorts each failure into an outcome with an errno.
 * The tests make files in a fixture's temporary directory, hold them open in various ways, and
 * then check the outcome, the error, whether the lease is still held and what ReadAll returns.
 * SIGIO is ignored before any test runs, so that breaking a lease cannot end the test program.
 */
#include "platform/ExclusiveFile.h"
#include "support/Capability.h"
#include "support/Files.h"
#include "support/HeldFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A broken lease raises SIGIO, whose default action would end this program.
const bool SigioIgnored = std::signal(SIGIO, SIG_IGN) != SIG_ERR;

// Fixture whose Make writes the given text with the given mode into a temporary directory and
// returns the file's path.
class ExclusiveFile : public testing::Test {
protected:
    std::string Make(const std::string& name, const std::string& text = "A,1\n",
                     mode_t mode = 0644) {
        WriteTextFile(dir_.File(name), text, mode);
        ::chmod(dir_.File(name).c_str(), mode); // past the umask
        return dir_.File(name);
    }
    TTempDir dir_{"ostrevin-exclusive"};
};

// One row of the refusal table: the entry name, the expected outcome and the expected errno, 0
// where none is set.
struct TOutcomeCase {
    const char* Entry;
    TExclusiveFile::TOutcome Outcome;
    int Error;
};

} // namespace

TEST_F(ExclusiveFile, ReadsTheWholeFileThroughTheLeasedDescriptor) {
    ASSERT_TRUE(SigioIgnored);
    // Longer than one read, with a NUL byte inside.
    std::string text(200 * 1024, 'x');
    text[1000] = '\0';
    const std::string path = Make("big.csv", text);
    TExclusiveFile file(path);
    ASSERT_TRUE(file.IsOpen()) << file.Outcome() << " " << file.Error();
    std::string read;
    ASSERT_TRUE(file.ReadAll(read));
    EXPECT_EQ(read, text);
    // Reading through its own descriptor does not break the lease.
    EXPECT_TRUE(file.LeaseHeld());
    const auto identity = file.Identity();
    ASSERT_TRUE(identity.has_value());
    // The identity taken from the open descriptor equals the one the path gives, and its size is
    // the full text length.
    EXPECT_EQ(identity, IdentityOfPath(path));
    EXPECT_EQ(identity->Size, static_cast<std::int64_t>(text.size()));
}

TEST_F(ExclusiveFile, RefusesWhatIsNotAWritablePlainFile) {
    Make("plain.csv");
    Make("readonly.csv", "A,1\n", 0444);
    Make("writeonly.csv", "A,1\n", 0200);
    std::filesystem::create_directory(dir_.File("dir.csv"));
    std::filesystem::create_symlink(dir_.File("plain.csv"), dir_.File("link.csv"));
    ASSERT_EQ(::mkfifo(dir_.File("fifo.csv").c_str(), 0644), 0);
    // Root passes the permission check, so the write-only file opens for root but gives EACCES to
    // anyone else. The symbolic link fails with ELOOP, so the open does not follow links.
    const TOutcomeCase cases[] = {
        {"plain.csv", TExclusiveFile::eoOpened, 0},
        // Root could write it, yet it is marked read-only.
        {"readonly.csv", TExclusiveFile::eoReadOnly, 0},
        {"writeonly.csv", geteuid() == 0 ? TExclusiveFile::eoOpened : TExclusiveFile::eoCannotOpen,
         geteuid() == 0 ? 0 : EACCES},
        {"missing.csv", TExclusiveFile::eoCannotOpen, ENOENT},
        {"dir.csv", TExclusiveFile::eoNotRegular, 0},
        {"link.csv", TExclusiveFile::eoCannotOpen, ELOOP},
        {"fifo.csv", TExclusiveFile::eoNotRegular, 0},
    };
    for (const TOutcomeCase& c : cases) {
        const TExclusiveFile file(dir_.File(c.Entry));
        EXPECT_EQ(file.Outcome(), c.Outcome) << c.Entry;
        EXPECT_EQ(file.Error(), c.Error) << c.Entry;
        // IsOpen is true exactly when the outcome is eoOpened.
        EXPECT_EQ(file.IsOpen(), c.Outcome == TExclusiveFile::eoOpened) << c.Entry;
    }
}

TEST_F(ExclusiveFile, IsRefusedWhileAnotherProcessHasTheFileOpenInAnyMode) {
    const std::string path = Make("held.csv");
    for (const THeldFile::TMode mode : {THeldFile::hmRead, THeldFile::hmWrite}) {
        // The holder keeps the file open in the given mode. Either mode makes the open fail with
        // eoInUse and EAGAIN.
        THeldFile holder(path, mode);
        const TExclusiveFile refused(path);
        EXPECT_EQ(refused.Outcome(), TExclusiveFile::eoInUse) << mode;
        EXPECT_EQ(refused.Error(), EAGAIN) << mode;
        // Once the holder lets go, the same path can be taken.
        holder.Release();
        const TExclusiveFile taken(path);
        EXPECT_TRUE(taken.IsOpen()) << mode << " " << taken.Error();
    }
}

TEST_F(ExclusiveFile, IsRefusedWhileThisProcessHasAnotherDescriptor) {
    const std::string path = Make("twice.csv");
    const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    // Even a descriptor held by this very process counts as a holder.
    EXPECT_EQ(TExclusiveFile(path).Outcome(), TExclusiveFile::eoInUse);
    ::close(other);
    EXPECT_TRUE(TExclusiveFile(path).IsOpen());
}

TEST_F(ExclusiveFile, KeepsOthersOutUntilClosed) {
    const std::string path = Make("kept.csv");
    TExclusiveFile first(path);
    ASSERT_TRUE(first.IsOpen());
    EXPECT_EQ(TExclusiveFile(path).Outcome(), TExclusiveFile::eoInUse);
    // Close gives up the lease, after which a new open succeeds.
    first.Close();
    EXPECT_FALSE(first.LeaseHeld());
    EXPECT_TRUE(TExclusiveFile(path).IsOpen());
}

TEST_F(ExclusiveFile, AnOpenByAnyoneElseBreaksTheLease) {
    ASSERT_TRUE(SigioIgnored);
    const std::string path = Make("broken.csv");
    TExclusiveFile file(path);
    ASSERT_TRUE(file.IsOpen());
    ASSERT_TRUE(file.LeaseHeld());
    // Non-blocking, the intruder is turned away, but the break has begun.
    const int intruder = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The non-blocking open fails with EWOULDBLOCK rather than waiting for the lease holder.
    EXPECT_LT(intruder, 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    // The lease is reported gone as soon as the break begins, yet the descriptor still reads the
    // whole file.
    EXPECT_FALSE(file.LeaseHeld());
    std::string read;
    EXPECT_TRUE(file.ReadAll(read));
    EXPECT_EQ(read, "A,1\n");
    EXPECT_FALSE(file.LeaseHeld());
}

TEST_F(ExclusiveFile, WithoutCapLeaseAFileOfAnotherOwnerIsRefusedWithEacces) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file away";
    const std::string path = Make("foreign.csv");
    // Root gives the file to another owner, so taking a lease on it then needs CAP_LEASE.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    {
        // CAP_LEASE is dropped for this block only; where it cannot be dropped, the test is
        // skipped.
        TWithoutCapability noLease(CAP_LEASE);
        if (!noLease.Dropped())
            GTEST_SKIP() << "CAP_LEASE is not effective here";
        const TExclusiveFile file(path);
        EXPECT_EQ(file.Outcome(), TExclusiveFile::eoNoLease);
        EXPECT_EQ(file.Error(), EACCES);
    }
    // Once the capability is back at the end of the block, the same file opens.
    EXPECT_TRUE(TExclusiveFile(path).IsOpen());
}
