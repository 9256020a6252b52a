// Passwords for the private test servers, new for every run.
#pragma once

#include <initializer_list>
#include <string>

// Letters and digits from the kernel's random source; safe inside SQL string
// literals, connection strings and command lines without quoting.
std::string RandomPassword(size_t length = 20);

// text with every occurrence of each secret replaced by "***", for messages.
std::string Redacted(std::string text, std::initializer_list<std::string> secrets);
