/*
 * Text helpers shared by the entry points. They read caller input strings with or without an
 * explicit length, quote text for one-line call-log entries, compare a log line with a rule
 * pattern, and copy output text into a caller buffer, truncating it but always ending it with a
 * NUL.
 */
#include "TextOut.h"

#include <cstdio>
#include <cstring>

namespace fakeodbc {

std::string inputText(const SQLCHAR* text, SQLLEN length) {
    if (text == nullptr) {
        return {};
    }
    const char* chars = reinterpret_cast<const char*>(text);
    // Any negative length, SQL_NTS among them, means the text runs up to its NUL.
    if (length < 0) {
        return std::string(chars);
    }
    return std::string(chars, static_cast<std::size_t>(length));
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 32 || c == 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

bool matches(const std::string& line, const std::string& pattern, bool prefix) {
    if (prefix) {
        // Compares only the pattern's length from the start, e.g. the pattern "SQLFetchScroll("
        // matches "SQLFetchScroll(1,0)"; a line shorter than the pattern fails.
        return line.compare(0, pattern.size(), pattern) == 0;
    }
    return line == pattern;
}

bool copyText(const std::string& text, void* buffer, SQLLEN capacity) {
    if (buffer == nullptr) {
        return true; // no text was asked for, so none was cut
    }
    if (capacity < 1) {
        // With no room even for the NUL nothing is written, and only an empty text counts as not
        // cut.
        return text.empty();
    }
    // One byte is kept for the NUL. For example, "abcdef" with capacity 4 copies "abc" and a NUL,
    // and returns false.
    std::size_t room = static_cast<std::size_t>(capacity) - 1;
    std::size_t count = text.size() < room ? text.size() : room;
    std::memcpy(buffer, text.data(), count);
    static_cast<char*>(buffer)[count] = '\0';
    return count == text.size();
}

} // namespace fakeodbc
