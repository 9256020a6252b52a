/*
 * Runs the daemon with -ENCODEPASSWORD and a password on standard input; the one printed line must
 * differ from the password and decode back to it.
 */
#include "Daemon.h"
#include "config/genkey.h"

#include <gtest/gtest.h>

TEST(EncodePassword, PrintsTheStoredFormOfThePasswordReadFromStandardInput) {
    TChildProcess process({DaemonPath, "-ENCODEPASSWORD"}, {}, "Kx7!pq\n");
    ASSERT_EQ(process.Wait(), 0) << process.Errors();
    const std::string out = process.Output();
    ASSERT_FALSE(out.empty());
    ASSERT_EQ(out.back(), '\n');
    const std::string stored = out.substr(0, out.size() - 1);
    EXPECT_NE(stored, "Kx7!pq");
    EXPECT_EQ(DecodePassword(stored), "Kx7!pq");
}
