// Stored passwords: each character steps forward in a private alphabet by its
// position in the text (the first by one place), wrapping past the end; the
// clear text is recovered by stepping back.
#pragma once

#include <string>
#include <string_view>

// 90 distinct printable ASCII characters in a fixed scrambled order: every
// printable character except the space, '"', ';', '{' and '}', which would
// need quoting in a connection string.
extern const std::string_view DecodeAlphabet;

// The clear text of a stored password, as long as the stored text. A stored
// character outside the alphabet counts as standing just before its start.
std::string DecodePassword(std::string_view stored);

// The stored form of a clear password. False, with `stored` untouched, when
// the password holds a character outside the alphabet: such a password could
// not be decoded back.
bool EncodePassword(std::string_view clear, std::string& stored);
