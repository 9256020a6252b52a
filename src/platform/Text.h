// Small text helpers shared by every subsystem. Strings are 8-bit text; case
// changes touch only the ASCII letters, and trimming removes every leading and
// trailing character whose code is 32 or less.
#pragma once

#include <string>
#include <string_view>

std::string UpperCase(std::string_view text);
std::string LowerCase(std::string_view text);
std::string Trim(std::string_view text);
bool SameTextAscii(std::string_view a, std::string_view b);
// Reads a whole text as a decimal integer: optional leading spaces, an optional
// sign, then digits only, within the 32-bit range. False for anything else.
bool TryParseInt(std::string_view text, int& value);
// The value of a hexadecimal digit (either case), or -1.
int HexDigitValue(char c);
// Replaces every occurrence of `from` (non-empty) by `to`, left to right.
std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to);
