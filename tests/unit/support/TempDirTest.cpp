/*
 * Checks that TTempDir creates a directory, that File resolves relative paths inside it, that
 * destruction removes the whole tree with its nested files, and that two instances get different
 * paths.
 */
#include "support/TempDir.h"
#include "support/Files.h"

#include <filesystem>
#include <gtest/gtest.h>

TEST(TempDir, RemovesItsTreeWhenDestroyed) {
    // Declared outside the inner block so the path is still known after the directory object is
    // destroyed.
    std::string path;
    {
        TTempDir dir("support-selftest");
        path = dir.Path();
        ASSERT_TRUE(std::filesystem::is_directory(path));
        std::filesystem::create_directories(dir.File("a/b"));
        WriteTextFile(dir.File("a/b/c.txt"), "text");
        EXPECT_EQ(ReadTextFile(dir.File("a/b/c.txt")), "text");
    }
    // The tree held a nested directory and a file, so this shows removal is recursive.
    EXPECT_FALSE(std::filesystem::exists(path));
}

TEST(TempDir, EachOneIsNew) {
    TTempDir first, second;
    EXPECT_NE(first.Path(), second.Path());
}
