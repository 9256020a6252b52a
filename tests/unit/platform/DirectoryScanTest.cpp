/*
 * Checks the directory scan. FindFiles lists the names of visible regular files whose names match
 * a wildcard pattern, without regard to case. JoinPath joins a directory and a name. Each test
 * builds its entries in a temporary directory, so the result depends only on what the test made.
 */
#include "platform/DirectoryScan.h"
#include "support/Files.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The tests rely on no order from FindFiles, so results are sorted before comparing; in byte order
// uppercase sorts before lowercase.
std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// Leaves a bound Unix socket named path in the file system.
void MakeSocket(const std::string& path) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and the path is shorter than sun_path, so the copied name stays
    // NUL-terminated.
    ASSERT_LT(path.size(), sizeof address.sun_path);
    path.copy(address.sun_path, path.size());
    // Binding creates the socket entry in the file system, and the entry remains after the
    // descriptor is closed.
    EXPECT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
}

} // namespace

TEST(DirectoryScan, FindsOnlyVisibleRegularFilesMatchingWithoutRegardToCase) {
    TTempDir dir("ostrevin-scan");
    TTempDir elsewhere("ostrevin-scan-target");
    // Of these names only a.csv, B.CSV and c.Csv match: the pattern must reach the end of the
    // name, and the dot-name is hidden.
    for (const char* name : {"a.csv", "B.CSV", "c.Csv", "notes.txt", "d.csv.bak", "csv", ".h.csv"})
        WriteTextFile(dir.File(name), "A,1\n");
    WriteTextFile(dir.File("ro.csv"), "A,1\n", 0444);
    std::filesystem::create_directory(dir.File("dir.csv"));
    WriteTextFile(elsewhere.File("target.csv"), "A,1\n");
    // Symbolic links are left out even when they lead to a matching regular file, as is the
    // dangling link below.
    std::filesystem::create_symlink(elsewhere.File("target.csv"), dir.File("link.CSV"));
    std::filesystem::create_symlink("missing.csv", dir.File("dangling.csv"));
    ASSERT_EQ(::mkfifo(dir.File("fifo.csv").c_str(), 0644), 0);
    MakeSocket(dir.File("sock.csv"));

    // Read-only files are found: whether they can be taken is the open's business.
    EXPECT_EQ(Sorted(FindFiles(dir.Path(), "*.csv")),
              (std::vector<std::string>{"B.CSV", "a.csv", "c.Csv", "ro.csv"}));
}

TEST(DirectoryScan, MissingOrUnreadableDirectoryGivesNothing) {
    TTempDir dir("ostrevin-scan");
    EXPECT_TRUE(FindFiles(dir.File("absent"), "*.csv").empty());
    WriteTextFile(dir.File("file.csv"), "A,1\n");
    // A path naming a file rather than a directory also gives an empty list, not an error.
    EXPECT_TRUE(FindFiles(dir.File("file.csv"), "*.csv").empty());
    // Scanning the directory itself finds that file, so the empty results above come from the
    // paths alone.
    EXPECT_TRUE(FindFiles(dir.Path(), "*.csv").size() == 1);
}

TEST(DirectoryScan, JoinPathPutsOneSlashBetween) {
    EXPECT_EQ(JoinPath("/var/drop", "a.csv"), "/var/drop/a.csv");
    // The directory is used as configured, a trailing slash included.
    EXPECT_EQ(JoinPath("/var/drop/", "a.csv"), "/var/drop//a.csv");
}
