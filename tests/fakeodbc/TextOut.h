// Text helpers shared by the entry points: reading input strings, quoting
// them for the call log and copying output strings into caller buffers.
#pragma once

#include "odbc/ODBCDef.h"

#include <cstddef>
#include <string>

namespace fakeodbc {

// An input string: `length` bytes, or up to its NUL when length is SQL_NTS
// (or any negative value). A null pointer gives the empty string.
std::string inputText(const SQLCHAR* text, SQLLEN length);

// The text in double quotes for the call log; line breaks, tabs and other
// control bytes are escaped (\n, \r, \t, \xNN) so that one call stays one line.
std::string quoted(const std::string& text);

// True when `line` equals `pattern`, or starts with it when `prefix` is set.
bool matches(const std::string& line, const std::string& pattern, bool prefix);

// Copies at most capacity - 1 bytes and a NUL into `buffer` (nothing when the
// buffer is null or capacity is below 1). False when text was cut; a null
// buffer asks for no text and cuts none.
bool copyText(const std::string& text, void* buffer, SQLLEN capacity);

// Copies `text` as above, stores its full length in *length (when given) and
// returns SQL_SUCCESS, or SQL_SUCCESS_WITH_INFO when the text was cut.
template <class Length>
SQLRETURN answerText(const std::string& text, void* buffer, SQLLEN capacity, Length* length) {
    if (length != nullptr) {
        *length = static_cast<Length>(text.size());
    }
    return copyText(text, buffer, capacity) ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO;
}

} // namespace fakeodbc
