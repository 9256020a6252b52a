/*
 * Checks how TOstrevin reads its tick interval and log file path from the environment, setting
 * each row's value through TEnvironment.
 */
#include "TestEnvironment.h"
#include "service/uMain.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace {

std::string ExecutableDirectoryOfTest() {
    char buffer[4096];
    const auto n = readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink adds no terminator, so n bounds the string; on failure n is -1, the path is empty,
    // rfind gives npos and npos + 1 wraps to 0, so the result is empty.
    std::string path(buffer, n > 0 ? static_cast<std::size_t>(n) : 0);
    return path.substr(0, path.rfind('/') + 1);
}

} // namespace

TEST(Settings, TickInterval) {
    // Anything but a positive decimal that fits falls back to 25000, including 0, a trailing
    // letter and the overlong value.
    const std::pair<std::optional<std::string>, unsigned> table[] = {
        {std::nullopt, 25000}, {"", 25000},    {"200", 200},   {"0", 25000},
        {"-5", 25000},         {"12x", 25000}, {"abc", 25000}, {"99999999999", 25000},
    };
    for (const auto& [value, expected] : table) {
        TEnvironment tick("OSTREVIN_TICK_MS", value);
        EXPECT_EQ(TOstrevin::TickInterval(), expected) << value.value_or("(unset)");
    }
}

TEST(Settings, LogFilePath) {
    // Only the first of colon-separated directories is used, and a trailing slash is not doubled.
    const std::pair<std::optional<std::string>, std::string> table[] = {
        {std::nullopt, ExecutableDirectoryOfTest() + "ostrevin.log"},
        {"", ExecutableDirectoryOfTest() + "ostrevin.log"},
        {"/var/log/ostrevin", "/var/log/ostrevin/ostrevin.log"},
        {"/var/log/ostrevin/", "/var/log/ostrevin/ostrevin.log"},
        {"/var/log/a:/var/log/b", "/var/log/a/ostrevin.log"},
    };
    for (const auto& [value, expected] : table) {
        TEnvironment logs("LOGS_DIRECTORY", value);
        EXPECT_EQ(TOstrevin::LogFilePath(), expected) << value.value_or("(unset)");
    }
}
