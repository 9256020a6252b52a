// The drop-directory pickup against SQLite through the real driver manager:
// which files are taken, where they go, what the log says, and what happens to
// a file whose rows are committed but which cannot leave the drop directory.
#include "integration/pickup/PickupBed.h"

#include "support/Capability.h"
#include "support/Files.h"
#include "support/HeldFile.h"
#include "support/TargetTest.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <linux/capability.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::UnorderedElementsAre;
using TNames = std::vector<std::string>;
using TNumbers = std::vector<int>;

namespace {

// A broken lease raises SIGIO, whose default action would end this program.
const bool SigioIgnored = std::signal(SIGIO, SIG_IGN) != SIG_ERR;

class Pickup : public testing::Test {
protected:
    void SetUp() override {
        // SigioIgnored is set once, when the program starts; checking it here fails each test,
        // rather than letting the first broken lease on a held file end the whole program.
        ASSERT_TRUE(SigioIgnored);
        std::string reason;
        // MakeTarget leaves the optional empty and fills reason when SQLite cannot be used, so
        // every test in this suite is skipped with that reason instead of failing.
        target_ = MakeTarget("sqlite", &reason);
        if (!target_)
            GTEST_SKIP() << reason;
        // bed_ is declared after target_, so it is destroyed first and never outlives the target
        // it was built from.
        bed_ = std::make_unique<TPickupBed>(*target_);
    }

    // Makes the database refuse every queued row of that card number.
    void Refuse(int number) {
        // The trigger name carries the number, so several numbers can be refused side by side;
        // RAISE(ABORT) fails only that row's insert, which the service logs as "Error in SQL: "
        // followed by the statement.
        bed_->Harness.Sql("CREATE TRIGGER refuse_" + std::to_string(number) +
                          " BEFORE INSERT ON futurecard WHEN NEW.number = " +
                          std::to_string(number) + " BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    }

    // The log line expected each time a scan finds a file it cannot open exclusively and leaves it
    // for a later scan.
    std::string Opened(const std::string& path) {
        return "Failed to exclusively open " + path + ", will retry later.";
    }

    std::optional<TDbTarget> target_;
    std::unique_ptr<TPickupBed> bed_;
};

// Sets or clears one environment variable and restores it afterwards.
class TEnvironment {
public:
    // The old value is saved before setenv overwrites it, so the destructor can put it back.
    TEnvironment(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name))
            old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    // A variable that was unset before is unset again rather than left empty; name_ is kept as a
    // pointer, so the caller's string must outlive this object, as the literals used here do.
    ~TEnvironment() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

private:
    const char* name_;
    std::optional<std::string> old_;
};

} // namespace

// One scan of one file: all three rows are queued, the file moves byte for byte to the done
// directory, and the service is handed the drop, done and error directories from the settings.
TEST_F(Pickup, EveryLineIsQueuedAndTheFileGoesToTheDoneDirectory) {
    TPickupBed& bed = *bed_;
    const std::string text = Rows({9001, 9002, 9003});
    const std::string path = bed.Drop("cards.csv", text);
    bed.Scan();
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9001, 9002, 9003}));
    EXPECT_THAT(bed.Messages(), ElementsAre("Picked up " + path));
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), IsEmpty());
    EXPECT_THAT(TPickupBed::Names(bed.DoneDir), ElementsAre("cards.csv"));
    EXPECT_EQ(ReadTextFile(bed.DoneDir + "/cards.csv"), text);
    EXPECT_EQ(bed.Service->Sweeps, 1);
    EXPECT_EQ(bed.Service->AuditsDir, bed.DropDir);
    EXPECT_EQ(bed.Service->DtlFilesDir, bed.DoneDir);
    EXPECT_EQ(bed.Service->DtlErrorsDir, bed.ErrorsDir);
}

TEST_F(Pickup, NothingIsSearchedWithoutADropDirectory) {
    TPickupBed& bed = *bed_;
    bed.Drop("cards.csv", Rows({9001}));
    // The first pass clears only audits_dir, so the done directory still reads back; the second
    // deletes the settings row, so both read as empty (settings[0] is 'D' only for the DELETE).
    // Neither pass searches or sweeps.
    for (const char* settings : {"UPDATE settings SET audits_dir = ''", "DELETE FROM settings"}) {
        bed.Harness.Sql(settings);
        bed.Scan();
        EXPECT_EQ(bed.Service->AuditsDir, "") << settings;
        EXPECT_EQ(bed.Service->DtlFilesDir, settings[0] == 'D' ? "" : bed.DoneDir) << settings;
    }
    EXPECT_THAT(bed.QueuedNumbers(), IsEmpty());
    EXPECT_THAT(bed.Messages(), IsEmpty());
    EXPECT_EQ(bed.Service->Sweeps, 0);
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), ElementsAre("cards.csv"));
}

TEST_F(Pickup, ASearchThatFindsNoCsvFileNeedsNoSweep) {
    TPickupBed& bed = *bed_;
    // A .txt file and a .csv.part file are not CSV files to the scan; the second scan points at a
    // drop directory that does not exist. Neither finds anything, so Sweeps stays 0.
    bed.Drop("notes.txt", Rows({9001}));
    bed.Drop("cards.csv.part", Rows({9002}));
    bed.Scan();
    bed.SetDirectories(bed.Files.File("absent"), bed.DoneDir, bed.ErrorsDir);
    bed.Scan();
    EXPECT_EQ(bed.Service->Sweeps, 0);
    EXPECT_THAT(bed.Messages(), IsEmpty());
    EXPECT_THAT(bed.QueuedNumbers(), IsEmpty());
}

TEST_F(Pickup, TheSettingsAreReadAfreshAtEveryScan) {
    TPickupBed& bed = *bed_;
    bed.Drop("first.csv", Rows({9001}));
    bed.Scan();
    const std::string drop2 = bed.Files.File("drop2"), done2 = bed.Files.File("done2");
    fs::create_directory(drop2);
    fs::create_directory(done2);
    WriteTextFile(drop2 + "/second.csv", Rows({9002}));
    bed.Drop("third.csv", Rows({9003}));
    // Only the second scan sees the new directories: second.csv is taken from drop2, while
    // third.csv, dropped in the old directory, stays where it is.
    bed.SetDirectories(drop2, done2, bed.ErrorsDir);
    bed.Scan();
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9001, 9002}));
    EXPECT_THAT(TPickupBed::Names(done2), ElementsAre("second.csv"));
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), ElementsAre("third.csv"));
    EXPECT_EQ(bed.Service->AuditsDir, drop2);
}

TEST_F(Pickup, AFileHeldOpenByAnotherProcessWaitsForTheNextScan) {
    TPickupBed& bed = *bed_;
    // Each mode gets its own file; before and sweeps hold the baselines, so each check counts only
    // this pass.
    for (const THeldFile::TMode mode : {THeldFile::hmRead, THeldFile::hmWrite}) {
        const std::string name = mode == THeldFile::hmRead ? "read.csv" : "written.csv";
        const int number = mode == THeldFile::hmRead ? 9101 : 9102;
        const std::string path = bed.Drop(name, Rows({number}));
        const std::size_t before = bed.Messages().size();
        const int sweeps = bed.Service->Sweeps;
        THeldFile holder(path, mode);
        bed.Scan();
        bed.Scan();
        TNames after = bed.Messages();
        // Cuts the earlier passes' messages, leaving only the two lines from this pass's scans.
        after.erase(after.begin(), after.begin() + static_cast<long>(before));
        EXPECT_THAT(after, ElementsAre(Opened(path), Opened(path))) << name;
        EXPECT_THAT(TPickupBed::Names(bed.DropDir), ElementsAre(name));
        // The file was found, so the sweep runs all the same.
        EXPECT_EQ(bed.Service->Sweeps, sweeps + 2) << name;
        // Once the holder lets go, the next scan opens the file and picks it up.
        holder.Release();
        bed.Scan();
        EXPECT_EQ(bed.Messages().back(), "Picked up " + path);
        EXPECT_THAT(TPickupBed::Names(bed.DropDir), IsEmpty());
    }
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9101, 9102}));
}

TEST_F(Pickup, OnlyWritablePlainVisibleCsvFilesAreTaken) {
    TPickupBed& bed = *bed_;
    // The read-only file gets the "cannot open exclusively" line on every scan. The hidden file,
    // the directory named x.csv and the symlink y.CSV are passed over without a line; Z.CSV shows
    // that the extension matches in any case.
    const std::string readOnly = bed.Drop("readonly.csv", Rows({9201}), 0444);
    bed.Drop(".hidden.csv", Rows({9202}));
    fs::create_directory(bed.DropDir + "/x.csv");
    WriteTextFile(bed.DropDir + "/x.csv/inner.csv", Rows({9203}));
    const std::string elsewhere = bed.Files.File("elsewhere.csv");
    WriteTextFile(elsewhere, Rows({9204}));
    fs::create_symlink(elsewhere, bed.DropDir + "/y.CSV");
    const std::string upper = bed.Drop("Z.CSV", Rows({9205}));

    bed.Scan();
    EXPECT_THAT(bed.Messages(), UnorderedElementsAre(Opened(readOnly), "Picked up " + upper));
    bed.Scan();
    EXPECT_EQ(bed.Messages().back(), Opened(readOnly));
    // Three lines in all: the first scan logs two, the second only the read-only file again.
    EXPECT_EQ(bed.Messages().size(), 3u);

    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9205}));
    EXPECT_THAT(TPickupBed::Names(bed.DropDir),
                ElementsAre(".hidden.csv", "readonly.csv", "x.csv", "y.CSV"));
    EXPECT_THAT(TPickupBed::Names(bed.DoneDir), ElementsAre("Z.CSV"));
    EXPECT_THAT(TPickupBed::Names(bed.DropDir + "/x.csv"), ElementsAre("inner.csv"));
    EXPECT_TRUE(fs::is_symlink(bed.DropDir + "/y.CSV"));
    // The symlink's target is left untouched.
    EXPECT_EQ(ReadTextFile(elsewhere), Rows({9204}));
}

TEST_F(Pickup, FilesWithoutRowsAreCommittedAndPickedUp) {
    TPickupBed& bed = *bed_;
    const std::string empty = bed.Drop("empty.csv", "");
    // Mixed CRLF and LF endings, an empty line, lines with one or two fields and no final newline:
    // none of them yields an insert, yet the file is committed and moved like any other.
    const std::string shortLines = bed.Drop("short.csv", "A\r\n\r\nB,\r\n\"x,y\"\nlast");
    bed.Scan();
    EXPECT_THAT(bed.Messages(),
                UnorderedElementsAre("Picked up " + empty, "Picked up " + shortLines));
    EXPECT_THAT(bed.Service->Inserts, IsEmpty());
    EXPECT_THAT(bed.QueuedNumbers(), IsEmpty());
    EXPECT_THAT(TPickupBed::Names(bed.DoneDir), ElementsAre("empty.csv", "short.csv"));
}

TEST_F(Pickup, AFileOfTheSameNameInTheDestinationIsReplaced) {
    TPickupBed& bed = *bed_;
    // 666 is refused, so bad.csv is sent to the error directory while good.csv goes to the done
    // directory; an older file of the same name is waiting in each.
    Refuse(666);
    struct TCase {
        std::string Name, Text, Destination;
    };
    const TCase cases[] = {{"good.csv", Rows({9301}), bed.DoneDir},
                           {"bad.csv", Rows({666}), bed.ErrorsDir}};
    for (const TCase& c : cases) {
        WriteTextFile(c.Destination + "/" + c.Name, "an older file\n");
        bed.Drop(c.Name, c.Text);
    }
    bed.Scan();
    for (const TCase& c : cases) {
        EXPECT_EQ(ReadTextFile(c.Destination + "/" + c.Name), c.Text) << c.Name;
        EXPECT_THAT(TPickupBed::Names(c.Destination), ElementsAre(c.Name));
    }
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), IsEmpty());
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9301}));
}

TEST_F(Pickup, AFailedFileWithoutErrorDirectoryStaysAndIsTriedAgain) {
    TPickupBed& bed = *bed_;
    Refuse(666);
    // With no error directory, a file that failed stays in the drop directory and each scan tries
    // it again.
    bed.SetDirectories(bed.DropDir, bed.DoneDir, "");
    bed.Drop("bad.csv", Rows({9401, 666}));
    bed.Scan();
    bed.Scan();
    // Two scans of two rows each make four inserts; Inserts[1] is the refused 666 row, and the
    // text of the first pass's statement matches the second's. The 9401 row is rolled back with it
    // each time.
    ASSERT_EQ(bed.Service->Inserts.size(), 4u);
    const std::string refused = "Error in SQL: " + bed.Service->Inserts[1];
    EXPECT_THAT(bed.Messages(), ElementsAre(refused, refused));
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), ElementsAre("bad.csv"));
    EXPECT_THAT(bed.QueuedNumbers(), IsEmpty());
}

TEST_F(Pickup, WithoutDoneDirectoryAFileIsImportedOnceAcrossRestarts) {
    TPickupBed& bed = *bed_;
    // With no done directory, an imported file stays in place, and a state file records it so it
    // is not imported again.
    bed.SetDirectories(bed.DropDir, "", bed.ErrorsDir);
    const std::string kept = bed.Drop("kept.csv", Rows({9501, 9502}));
    bed.Scan();
    EXPECT_THAT(bed.Messages(), ElementsAre("Picked up " + kept));
    bed.Scan();
    bed.Scan();
    // "Already imported" is logged once per file, not on every scan.
    EXPECT_THAT(bed.Messages(),
                ElementsAre("Picked up " + kept, "Already imported " + kept + ", left in place."));
    // A file passed over is no reason to sweep.
    EXPECT_EQ(bed.Service->Sweeps, 1);

    // After the restart, kept.csv is neither imported nor announced again, so the record survives
    // the restart.
    bed.Restart();
    const std::string fresh = bed.Drop("fresh.csv", Rows({9503}));
    bed.Scan();
    bed.Scan();
    EXPECT_THAT(bed.Messages(),
                ElementsAre("Picked up " + kept, "Already imported " + kept + ", left in place.",
                            "Picked up " + fresh,
                            "Already imported " + fresh + ", left in place."));
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9501, 9502, 9503}));
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), ElementsAre("fresh.csv", "kept.csv"));
    EXPECT_TRUE(fs::exists(bed.Harness.Dir.File("ostrevin-imported.state")));
}

// The file is imported three times: once first, once after it is deleted and dropped again, and
// once after it is appended to. This gives 9601, 9602, then 9602 and 9603 from the changed file.
TEST_F(Pickup, AFileReplacedOrChangedInPlaceIsANewFile) {
    TPickupBed& bed = *bed_;
    bed.SetDirectories(bed.DropDir, "", bed.ErrorsDir);
    const std::string state = bed.Harness.Dir.File("ostrevin-imported.state");
    const std::string path = bed.Drop("kept.csv", Rows({9601}));
    bed.Scan();
    ASSERT_TRUE(fs::exists(state));
    // Gone: its entry goes too.
    fs::remove(path);
    bed.Scan();
    // Removing the only recorded file also removes the state file.
    EXPECT_FALSE(fs::exists(state));
    // Dropped again under the same name.
    bed.Drop("kept.csv", Rows({9602}));
    bed.Scan();
    // Written to after the import.
    {
        // Appending writes to the same file in place, rather than replacing it under the same
        // name.
        const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        const std::string more = Row(9603) + "\r\n";
        ASSERT_EQ(::write(fd, more.data(), more.size()), static_cast<ssize_t>(more.size()));
        ::close(fd);
    }
    bed.Scan();
    bed.Scan();
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9601, 9602, 9602, 9603}));
    EXPECT_THAT(bed.MessagesOf("Picked up "),
                ElementsAre("Picked up " + path, "Picked up " + path, "Picked up " + path));
}

// The done directory does not exist, so the move fails after the rows are committed. Across two
// scans and a restart this gives exactly three lines, and 9701 is queued only once.
TEST_F(Pickup, ACommittedFileThatCannotBeMovedIsNotImportedAgain) {
    TPickupBed& bed = *bed_;
    const std::string absent = bed.Files.File("absent");
    bed.SetDirectories(bed.DropDir, absent, bed.ErrorsDir);
    const std::string path = bed.Drop("stuck.csv", Rows({9701}));
    bed.Scan();
    bed.Scan();
    bed.Restart();
    bed.Scan();
    EXPECT_THAT(bed.Messages(),
                ElementsAre("Picked up " + path, "Cannot move file: " + path + " to " + absent,
                            "Already imported " + path + ", left in place."));
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9701}));
    // Once the done directory is there, it is still passed over: its rows are in.
    fs::create_directory(absent);
    bed.Scan();
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), ElementsAre("stuck.csv"));
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9701}));
}

TEST_F(Pickup, TheStateFileGoesToTheStateDirectoryWhenOneIsSet) {
    TPickupBed& bed = *bed_;
    const std::string stateDir = bed.Files.File("state");
    fs::create_directory(stateDir);
    // STATE_DIRECTORY holds a colon-separated list, and only the first entry is used; the restart
    // makes the service read it again.
    TEnvironment state("STATE_DIRECTORY", stateDir + ":/elsewhere");
    bed.Restart();
    bed.SetDirectories(bed.DropDir, "", bed.ErrorsDir);
    const std::string path = bed.Drop("kept.csv", Rows({9801}));
    bed.Scan();
    const std::string text = ReadTextFile(stateDir + "/ostrevin-imported.state");
    // Each entry ends with a space, the file's path and a newline.
    EXPECT_NE(text.find(" " + path + "\n"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(bed.Harness.Dir.File("ostrevin-imported.state")));
}

TEST_F(Pickup, AFileMovesToADoneDirectoryOnAnotherFileSystem) {
    TPickupBed& bed = *bed_;
    struct stat shm {
    }, drop{};
    // Skips the test unless /dev/shm sits on a device other than the drop directory's, since only
    // then does the move cross file systems.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(bed.DropDir.c_str(), &drop) != 0 ||
        shm.st_dev == drop.st_dev)
        GTEST_SKIP() << "/dev/shm is not another file system here";
    // TMPDIR points at /dev/shm while the done directory is made, and is restored when tmp leaves
    // scope.
    TEnvironment tmp("TMPDIR", "/dev/shm");
    TTempDir done("ostrevin-done");
    bed.SetDirectories(bed.DropDir, done.Path(), bed.ErrorsDir);
    const std::string text = Rows({9901});
    const std::string path = bed.Drop("far.csv", text);
    bed.Scan();
    EXPECT_THAT(bed.Messages(), ElementsAre("Picked up " + path));
    EXPECT_THAT(TPickupBed::Names(bed.DropDir), IsEmpty());
    EXPECT_THAT(TPickupBed::Names(done.Path()), ElementsAre("far.csv"));
    EXPECT_EQ(ReadTextFile(done.Path() + "/far.csv"), text);
}

TEST_F(Pickup, ALeaseRefusedForWantOfCapLeaseIsExplainedOnce) {
    TPickupBed& bed = *bed_;
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file away";
    const std::string path = bed.Drop("foreign.csv", Rows({9951}));
    // Root gives the file to another user, so taking a lease on it needs CAP_LEASE.
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    {
        // The capability is dropped only inside this block: the first scan logs the explanation
        // and the open failure, the second logs only the open failure.
        TWithoutCapability noLease(CAP_LEASE);
        if (!noLease.Dropped())
            GTEST_SKIP() << "CAP_LEASE is not effective here";
        bed.Scan();
        bed.Scan();
    }
    EXPECT_THAT(bed.Messages(),
                ElementsAre("Cannot take a file lease on " + path +
                                ": it belongs to another user and the service lacks the "
                                "CAP_LEASE capability (AmbientCapabilities=CAP_LEASE in its unit).",
                            Opened(path), Opened(path)));
    // With the capability back, the next scan picks the file up.
    bed.Scan();
    EXPECT_EQ(bed.Messages().back(), "Picked up " + path);
    EXPECT_EQ(bed.QueuedNumbers(), (TNumbers{9951}));
}
