/*
 * Checks the child-process helper and the secret helpers used by the database tests. RunProcess is
 * expected to feed stdin, pass extra environment variables, collect output and exit code, and kill
 * a child that runs past its timeout. RandomPassword must give distinct 20-character alphanumeric
 * strings, and Redacted must mask every occurrence of each secret.
 */
#include "support/Process.h"
#include "support/RandomSecret.h"

#include <gtest/gtest.h>

TEST(Process, PassesInputAndEnvironmentAndCollectsOutput) {
    // The script echoes stdin, prints the variable with no trailing newline and exits 3, so Output
    // is exactly the two pieces joined and ExitCode must be 3 rather than 0.
    const TRunResult result =
        RunProcess({"sh", "-c", "cat; printf '%s' \"$SELFTEST_VALUE\"; exit 3"},
                   TRunOptions().WithInput("from stdin\n").WithEnv("SELFTEST_VALUE", "from env"));
    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_FALSE(result.TimedOut);
    EXPECT_EQ(result.Output, "from stdin\nfrom env");
}

TEST(Process, KillsAChildThatOutlivesItsTimeout) {
    // The 200 ms timeout is far below the 30 s sleep, so only a kill can end the run in time.
    const TRunResult result = RunProcess({"sh", "-c", "sleep 30"},
                                         TRunOptions().WithTimeout(std::chrono::milliseconds(200)));
    EXPECT_TRUE(result.TimedOut);
    // A timed-out run must not count as Ok even though no exit code was reported.
    EXPECT_FALSE(result.Ok());
}

TEST(Process, FindsProgramsOnPath) {
    EXPECT_TRUE(HaveProgram("sh"));
    EXPECT_FALSE(HaveProgram("ostrevin-no-such-program"));
}

TEST(RandomSecret, PasswordsDifferAndAreRedacted) {
    const std::string first = RandomPassword(), second = RandomPassword();
    EXPECT_EQ(first.size(), 20u);
    EXPECT_NE(first, second);
    EXPECT_EQ(
        first.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
        std::string::npos);
    // Both copies of the password are masked, including the one right after ";x".
    EXPECT_EQ(Redacted("PWD=" + first + ";x" + first, {first}), "PWD=***;x***");
}
