// Whole-file reads and writes for configuration files, logs and SQL scripts.
#pragma once

#include <string>
#include <sys/types.h>

// Replaces the file's content; throws on failure.
void WriteTextFile(const std::string& path, const std::string& text, mode_t mode = 0644);
// The file's content; throws when it cannot be read.
std::string ReadTextFile(const std::string& path);
// The last lines of a file for a failure message, or an empty text.
std::string TailOfFile(const std::string& path, size_t lines = 20);
