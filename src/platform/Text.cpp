/*
 * Byte-wise string helpers: ASCII-only case mapping and comparison, trimming of spaces and control
 * bytes, literal substring replacement, and strict decimal and hex digit parsing. Each works on a
 * copy or a view and keeps no shared state.
 */
#include "platform/Text.h"

namespace {
char UpperChar(char c) {
    // ASCII letters are 32 apart, so 'a' (97) becomes 'A' (65); bytes outside a to z, those above
    // 127 included, pass unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}
char LowerChar(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}
bool IsBlank(char c) {
    // Read as unsigned, so bytes 128 and up count as text, not as blank.
    return static_cast<unsigned char>(c) <= 32;
}
} // namespace

std::string UpperCase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = UpperChar(c);
    return result;
}

std::string LowerCase(std::string_view text) {
    std::string result(text);
    for (char& c : result)
        c = LowerChar(c);
    return result;
}

std::string Trim(std::string_view text) {
    size_t first = 0;
    size_t last = text.size();
    while (first < last && IsBlank(text[first]))
        ++first;
    while (last > first && IsBlank(text[last - 1]))
        --last;
    return std::string(text.substr(first, last - first));
}

bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (LowerChar(a[i]) != LowerChar(b[i]))
            return false;
    return true;
}

std::string ReplaceAll(std::string_view text, std::string_view from, std::string_view to) {
    std::string result;
    size_t pos = 0;
    while (true) {
        size_t hit = text.find(from, pos);
        // An empty `from` stops the loop at once, so the text is returned unchanged.
        if (hit == std::string_view::npos || from.empty())
            break;
        result.append(text.substr(pos, hit - pos));
        result.append(to);
        // The search resumes after the match, so matches never overlap: "aaa" with "aa" replaced
        // by "b" gives "ba".
        pos = hit + from.size();
    }
    result.append(text.substr(pos));
    return result;
}

bool TryParseInt(std::string_view text, int& value) {
    size_t pos = 0;
    // Only spaces are skipped here; a tab, or any trailing space, makes the text fail.
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    if (pos == text.size())
        return false;
    long long result = 0;
    for (; pos < text.size(); ++pos) {
        if (text[pos] < '0' || text[pos] > '9')
            return false;
        result = result * 10 + (text[pos] - '0');
        // The limit is one past the int maximum so that "-2147483648" gets through; "2147483648"
        // passes here too but is refused below, because no sign has negated it.
        if (result > 2147483648LL)
            return false;
    }
    if (negative)
        result = -result;
    if (result > 2147483647LL)
        return false;
    value = static_cast<int>(result);
    return true;
}

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
