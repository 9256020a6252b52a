/*
 * These tests cover a persistent list of imported files in which each entry pairs a path with a
 * file identity (device, inode, size and modification time in nanoseconds). They check that the
 * list survives a save and reload, and that a lookup reports a new entry as first seen once and as
 * imported after that. A file whose identity has changed counts as a different file. Prune drops
 * entries whose file has vanished or changed but keeps those under a directory that does not
 * exist. Each test works in its own temporary directory and keeps the state file there.
 */
#include "service/ImportedFiles.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

class ImportedFiles : public testing::Test {
protected:
    // Writes the text, one CRLF-terminated row by default, and returns the full path. Calling it
    // again with the same name rewrites the file, which the tests use to change a recorded file.
    std::string Make(const std::string& name, const std::string& text = "A,1\r\n") {
        WriteTextFile(dir_.File(name), text);
        return dir_.File(name);
    }
    // A failed lookup is reported as a test failure, but a default identity is still returned so
    // the test runs on to its own comparisons.
    TFileIdentity IdentityOf(const std::string& path) {
        const auto identity = IdentityOfPath(path);
        EXPECT_TRUE(identity.has_value()) << path;
        return identity.value_or(TFileIdentity{});
    }
    std::string StatePath() const { return dir_.File("imported.state"); }

    TTempDir dir_{"ostrevin-imported"};
};

// Sets or clears STATE_DIRECTORY and restores it afterwards.
class TStateDirectory {
public:
    // Keeps the previous value, if there is one, before changing it; a null value unsets the
    // variable.
    explicit TStateDirectory(const char* value) {
        if (const char* old = std::getenv("STATE_DIRECTORY"))
            old_ = old;
        value ? ::setenv("STATE_DIRECTORY", value, 1) : ::unsetenv("STATE_DIRECTORY");
    }
    ~TStateDirectory() {
        // Puts back the saved value, or unsets the variable if it was not set before, so each case
        // starts from the same environment.
        old_ ? ::setenv("STATE_DIRECTORY", old_->c_str(), 1) : ::unsetenv("STATE_DIRECTORY");
    }

private:
    std::optional<std::string> old_;
};

} // namespace

TEST_F(ImportedFiles, ARecordedFileIsKnownAcrossReloadsAndReportedOnce) {
    const std::string plain = Make("plain.csv");
    // The backslash and line feed check that a path survives saving and reloading even when it
    // holds characters that would break a line-based state file.
    const std::string awkward = Make("odd \\ name\nwith a line feed.csv");
    {
        TImportedFiles files(StatePath());
        EXPECT_TRUE(files.Entries().empty());
        files.Add(plain, IdentityOf(plain));
        files.Add(awkward, IdentityOf(awkward));
        // Only the first lookup of a new entry reports it as first seen. The reload below shows
        // that this marker is saved too: plain stays imported, while awkward, never looked up, is
        // still first seen.
        EXPECT_EQ(files.Lookup(plain), TImportedFiles::ilImportedFirstSeen);
        EXPECT_EQ(files.Lookup(plain), TImportedFiles::ilImported);
        ASSERT_TRUE(files.Save());
    }
    TImportedFiles files(StatePath());
    ASSERT_EQ(files.Entries().size(), 2u);
    // Entries keep the order in which they were added.
    EXPECT_EQ(files.Entries()[1].Path, awkward);
    EXPECT_EQ(files.Entries()[1].Identity, IdentityOf(awkward));
    EXPECT_EQ(files.Lookup(plain), TImportedFiles::ilImported);
    EXPECT_EQ(files.Lookup(awkward), TImportedFiles::ilImportedFirstSeen);
    // The directory spelt another way still names the same file.
    EXPECT_EQ(files.Lookup(dir_.Path() + "//plain.csv"), TImportedFiles::ilImported);
    EXPECT_EQ(files.Lookup(Make("other.csv")), TImportedFiles::ilNotImported);
}

TEST_F(ImportedFiles, AFileChangedSinceItWasRecordedIsAnotherFile) {
    const std::string path = Make("changed.csv");
    TImportedFiles files(StatePath());
    files.Add(path, IdentityOf(path));
    // The longer content changes the size, so the identity no longer matches. The path then looks
    // unimported, and Prune removes the entry and returns true.
    Make("changed.csv", "A,1\r\nA,2\r\n");
    EXPECT_EQ(files.Lookup(path), TImportedFiles::ilNotImported);
    EXPECT_TRUE(files.Prune());
    EXPECT_TRUE(files.Entries().empty());
}

TEST_F(ImportedFiles, PruneDropsVanishedFilesButKeepsThoseOfAMissingDirectory) {
    const std::string gone = Make("gone.csv");
    const std::string kept = Make("kept.csv");
    TImportedFiles files(StatePath());
    files.Add(gone, IdentityOf(gone));
    files.Add(kept, IdentityOf(kept));
    // The entry sits under a directory that does not exist and borrows kept's identity. Prune
    // keeps it, and the first Prune returns false because nothing was removed.
    files.Add(dir_.File("unmounted/away.csv"), IdentityOf(kept));
    EXPECT_FALSE(files.Prune());
    fs::remove(gone);
    EXPECT_TRUE(files.Prune());
    ASSERT_EQ(files.Entries().size(), 2u);
    EXPECT_EQ(files.Entries()[0].Path, kept);
    EXPECT_EQ(files.Entries()[1].Path, dir_.File("unmounted/away.csv"));
}

TEST_F(ImportedFiles, LinesThatCannotBeUnderstoodAreDropped) {
    const std::string path = Make("good.csv");
    const TFileIdentity id = IdentityOf(path);
    // A well-formed state line holds device, inode, size, modification nanoseconds, a 1 field, and
    // the path, separated by spaces.
    const std::string good = std::to_string(id.Device) + " " + std::to_string(id.Inode) + " " +
                             std::to_string(id.Size) + " " + std::to_string(id.ModifiedNs) + " 1 " +
                             path + "\n";
    // Each line except the last is malformed in one way: a comment, a blank line, too few fields,
    // 7 in place of the 0/1 field, a bad backslash escape, or non-numeric numbers. Only the last
    // line is loaded.
    WriteTextFile(StatePath(), "# comment\n\n1 2 3\n1 2 3 4 7 /x.csv\n1 2 3 4 0 /bad\\escape\n"
                               "a b c d 0 /x.csv\n" +
                                   good);
    TImportedFiles files(StatePath());
    ASSERT_EQ(files.Entries().size(), 1u);
    EXPECT_EQ(files.Lookup(path), TImportedFiles::ilImported);
}

TEST_F(ImportedFiles, AnEmptyListLeavesNoFileAndAMissingFileIsAnEmptyList) {
    const std::string path = Make("one.csv");
    TImportedFiles files(StatePath());
    files.Add(path, IdentityOf(path));
    ASSERT_TRUE(files.Save());
    EXPECT_TRUE(fs::exists(StatePath()));
    fs::remove(path);
    files.Prune();
    ASSERT_TRUE(files.Save());
    // Saving an empty list deletes the state file instead of writing an empty one, and a missing
    // file loads as an empty list.
    EXPECT_FALSE(fs::exists(StatePath()));
    EXPECT_TRUE(TImportedFiles(StatePath()).Entries().empty());
    TImportedFiles nowhere(dir_.File("absent/imported.state"));
    const std::string two = Make("two.csv");
    nowhere.Add(two, IdentityOf(two));
    // Save does not create a missing directory; it returns false.
    EXPECT_FALSE(nowhere.Save());
}

// The state file is named after the log's stem with -imported.state. It goes in the first
// colon-separated entry of STATE_DIRECTORY, a trailing slash being tolerated, or beside the log
// when the variable is unset or empty.
TEST(ImportedFilesPath, StateDirectoryElseBesideTheLog) {
    {
        TStateDirectory unset(nullptr);
        EXPECT_EQ(TImportedFiles::DefaultStatePath("/var/log/ostrevin/ostrevin.log"),
                  "/var/log/ostrevin/ostrevin-imported.state");
    }
    {
        TStateDirectory set("/var/lib/ostrevin:/var/lib/other");
        EXPECT_EQ(TImportedFiles::DefaultStatePath("/var/log/ostrevin/ostrevin.log"),
                  "/var/lib/ostrevin/ostrevin-imported.state");
    }
    {
        TStateDirectory slash("/var/lib/ostrevin/");
        EXPECT_EQ(TImportedFiles::DefaultStatePath("/x/ostrevin.log"),
                  "/var/lib/ostrevin/ostrevin-imported.state");
    }
    {
        TStateDirectory empty("");
        EXPECT_EQ(TImportedFiles::DefaultStatePath("/x/ostrevin.log"),
                  "/x/ostrevin-imported.state");
    }
}
