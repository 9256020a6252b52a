/*
 * Loads a regedit export into memory as keys below HKEY_LOCAL_MACHINE, with key paths and value
 * names upper-cased so that lookups ignore letter case. The bytes are decoded from UTF-16LE or
 * UTF-8 and split into lines. After a version header, each line is a comment, a section header or
 * a value, and lines that are not understood are counted in skippedLines_. Sections of other roots
 * are parsed, but their values are ignored. OpenKey with canCreate can add a key and append its
 * section to the file on disk; it first rereads the file and then replaces it through a temporary
 * file.
 */
#include "platform/RegistryStore.h"

#include "platform/FileIo.h"

#include "platform/Text.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const DefaultStorePath = "/etc/ostrevin/registry.reg";
const char* const RootName = "HKEY_LOCAL_MACHINE";
const char* const Header5 = "Windows Registry Editor Version 5.00";
const char* const Header4 = "REGEDIT4";
// Settings files are small; anything larger is not one.
const off_t MaxStoreSize = 16 * 1024 * 1024;
const std::size_t MaxKeyPartLength = 255;

// ---- text encodings ----

void AppendUtf8(std::string& out, uint32_t cp) {
    // Writes one code point as 1 to 4 UTF-8 bytes; for example, U+00E9 becomes C3 A9.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16LE to UTF-8; a lone surrogate becomes U+FFFD, an odd last byte is dropped.
std::string Utf16LeToUtf8(std::string_view bytes) {
    std::string out;
    const std::size_t units = bytes.size() / 2;
    auto unit = [&](std::size_t i) {
        return static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i])) |
               static_cast<uint32_t>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
    };
    for (std::size_t i = 0; i < units; ++i) {
        const uint32_t u = unit(i);
        // A high surrogate followed by a low one forms one code point: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600.
        if (u >= 0xD800 && u < 0xDC00 && i + 1 < units && unit(i + 1) >= 0xDC00 &&
            unit(i + 1) < 0xE000) {
            AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (unit(i + 1) - 0xDC00));
            ++i;
        } else if (u >= 0xD800 && u < 0xE000) {
            AppendUtf8(out, 0xFFFD);
        } else {
            AppendUtf8(out, u);
        }
    }
    return out;
}

// UTF-8 to UTF-16LE; a byte that does not start a valid sequence stands for itself.
std::string Utf8ToUtf16Le(std::string_view text) {
    std::string out;
    auto put = [&out](uint32_t u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many continuation bytes follow. Bytes C0, C1, F5 to FF and a
        // stray continuation byte (80 to BF) start no sequence.
        const int extra = b >= 0xF0 && b < 0xF5   ? 3
                          : b >= 0xE0 && b < 0xF0 ? 2
                          : b >= 0xC2 && b < 0xE0 ? 1
                                                  : 0;
        uint32_t cp = b;
        // The test i + extra < size makes sure every continuation byte exists.
        bool valid = b < 0x80 || (extra > 0 && i + extra < text.size());
        if (valid && extra > 0) {
            // 0x3F >> extra keeps the payload bits of the lead byte: 5 bits for a two-byte
            // sequence, 4 for three and 3 for four.
            cp = b & (0x3F >> extra);
            for (int k = 1; k <= extra && valid; ++k) {
                const auto c = static_cast<unsigned char>(text[i + k]);
                valid = (c & 0xC0) == 0x80;
                cp = (cp << 6) | (c & 0x3F);
            }
        }
        if (!valid) {
            // An invalid byte becomes the 16-bit unit of its own value, so 0xFF is written as FF
            // 00.
            put(b);
            ++i;
            continue;
        }
        // Code points above U+FFFF become a surrogate pair, the reverse of the join in
        // Utf16LeToUtf8.
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
        i += static_cast<std::size_t>(extra) + 1;
    }
    return out;
}

struct TDecodedText {
    std::string Text;
    bool Utf16 = false;
};

// An FF FE mark selects UTF-16LE and an EF BB BF mark is stripped; anything else is taken as UTF-8
// as it stands. Utf16 records the choice, so a later append writes in the same encoding.
TDecodedText DecodeFile(std::string_view bytes) {
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
        return {Utf16LeToUtf8(bytes.substr(2)), true};
    if (bytes.size() >= 3 && bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return {std::string(bytes.substr(3)), false};
    return {std::string(bytes), false};
}

// ---- small lexical helpers ----

bool IsBlank(char c) {
    // \r counts as blank, so CRLF lines trim like LF lines.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view TrimBlanks(std::string_view s) {
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && SameTextAscii(s.substr(0, prefix.size()), prefix);
}

// 1 to maxDigits hex digits, nothing else.
bool ParseHexNumber(std::string_view s, std::size_t maxDigits, uint32_t& value) {
    if (s.empty() || s.size() > maxDigits)
        return false;
    value = 0;
    for (char c : s) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return false;
        // With at most 8 digits the value fits in 32 bits; "ffffffff" is the largest.
        value = value << 4 | static_cast<uint32_t>(d);
    }
    return true;
}

// "01,ab,ff" (possibly empty) into bytes; a trailing comma is allowed.
bool ParseHexBytes(std::string_view s, std::string& bytes) {
    s = TrimBlanks(s);
    while (!s.empty()) {
        const auto comma = s.find(',');
        // Each token must have one or two hex digits: "1,ab" gives bytes 01 AB, while "1,,2" fails
        // on the empty token.
        const std::string_view token = TrimBlanks(s.substr(0, comma));
        uint32_t value = 0;
        if (!ParseHexNumber(token, 2, value))
            return false;
        bytes += static_cast<char>(value);
        if (comma == std::string_view::npos)
            break;
        s = TrimBlanks(s.substr(comma + 1));
    }
    return true;
}

// A quoted string starting at s[0] == '"', with regedit's \\ and \" escapes;
// any other backslash stands for itself. `rest` receives what follows it.
bool ParseQuoted(std::string_view s, std::string& text, std::string_view& rest) {
    if (s.empty() || s[0] != '"')
        return false;
    for (std::size_t i = 1; i < s.size(); ++i) {
        const char c = s[i];
        if (c == '"') {
            rest = s.substr(i + 1);
            return true;
        }
        // Only a backslash before a backslash or a quote is an escape; a backslash followed by n
        // keeps both characters.
        if (c == '\\' && i + 1 < s.size() && (s[i + 1] == '\\' || s[i + 1] == '"'))
            text += s[++i];
        else
            text += c;
    }
    // The line has no closing quote.
    return false;
}

// Splits `"Name"=data` or `@=data`.
bool SplitValueLine(std::string_view line, std::string& name, std::string_view& data) {
    std::string_view rest;
    // @ stands for the key's default value, whose name stays empty.
    if (!line.empty() && line[0] == '@')
        rest = line.substr(1);
    else if (!ParseQuoted(line, name, rest))
        return false;
    rest = TrimBlanks(rest);
    if (rest.empty() || rest[0] != '=')
        return false;
    data = TrimBlanks(rest.substr(1));
    return true;
}

bool IsHexData(std::string_view data) {
    // Matches both hex: and hex(n): data, the forms that ParseLines joins across lines ending in a
    // backslash.
    return StartsWithNoCase(data, "hex");
}

std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    // Splits on \n only; a \r left at a line end is removed later by TrimBlanks. A final newline
    // adds no empty line.
    while (!text.empty()) {
        const auto lf = text.find('\n');
        lines.push_back(text.substr(0, lf));
        if (lf == std::string_view::npos)
            break;
        text.remove_prefix(lf + 1);
    }
    return lines;
}

// ---- key paths ----

// Upper-case form of a key path below the root, or false when it is invalid.
bool NormaliseKeyPath(std::string_view path, std::string& upper) {
    // One leading backslash and all trailing ones are dropped, so "" and "\" both name the root
    // and give an empty path.
    if (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    upper.clear();
    if (path.empty())
        return true;
    std::size_t partLength = 0;
    for (char c : path) {
        const auto u = static_cast<unsigned char>(c);
        // Control characters are refused in key names.
        if (u < 0x20 || u == 0x7F)
            return false;
        if (c == '\\') {
            // An empty part makes the path invalid, as with two backslashes in a row or a second
            // leading backslash.
            if (partLength == 0)
                return false;
            partLength = 0;
        } else if (++partLength > MaxKeyPartLength) {
            return false;
        }
    }
    if (partLength == 0)
        return false;
    // Keys are stored under this upper-case form, which is why lookups ignore letter case.
    upper = UpperCase(path);
    return true;
}

// Trims the same way as NormaliseKeyPath but keeps the caller's letter case for writing into the
// file.
std::string_view DisplayKeyPath(std::string_view path) {
    if (!path.empty() && path.front() == '\\')
        path.remove_prefix(1);
    while (!path.empty() && path.back() == '\\')
        path.remove_suffix(1);
    return path;
}

// ---- files ----

bool ReadFileBytes(const std::string& path, std::string& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat st {};
    // Anything that is not a regular file, or that is larger than 16 MiB, is refused before
    // reading.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= MaxStoreSize;
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        // The size is checked again while reading, because the file may grow after fstat; a read
        // that would pass the limit fails.
        if (n <= 0 || bytes.size() + static_cast<std::size_t>(n) > MaxStoreSize) {
            ok = n == 0;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok;
}

// Makes a rename in the file's directory durable; failure only costs durability.
void SyncDirectoryOf(const std::string& file) {
    const auto slash = file.rfind('/');
    // Keeps the trailing slash, which open accepts for a directory; a bare file name syncs the
    // current directory.
    const std::string dir = slash == std::string::npos ? "." : file.substr(0, slash + 1);
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

// Replaces `target` by `bytes` through a temporary file renamed over it,
// keeping the original's permissions and, where allowed, its owner.
bool ReplaceFileAtomically(const std::string& target, std::string_view bytes) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0)
        return false;
    // The temporary file sits beside the target, so the rename stays on one file system; mkostemp
    // replaces XXXXXX with a unique suffix.
    std::string temp = target + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = ::fchmod(fd, st.st_mode & 07777) == 0;
    if (ok && ::fchown(fd, st.st_uid, st.st_gid) != 0) {
        // Only root may give a file away; the permissions still hold.
    }
    ok = ok && WriteAll(fd, bytes) && ::fsync(fd) == 0;
    // The result of close is checked as well, since a write error may only show there. On any
    // failure the temporary file is unlinked.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    SyncDirectoryOf(target);
    return true;
}

std::string SectionAddition(const std::string& text, std::string_view keyPath) {
    // Reuses the file's own line ending: CRLF if one appears anywhere, otherwise LF.
    const std::string eol = text.find("\r\n") != std::string::npos ? "\r\n" : "\n";
    auto endsWith = [&text](const std::string& tail) {
        return text.size() >= tail.size() &&
               text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    std::string addition;
    // Pads so that exactly one blank line comes before the new section: text ending in "x" gets
    // two line ends, "x\n" gets one and "x\n\n" none.
    if (!endsWith(eol + eol))
        addition = endsWith(eol) ? eol : eol + eol;
    addition += "[" + std::string(RootName) + "\\" + std::string(DisplayKeyPath(keyPath)) + "]";
    return addition + eol + eol;
}

} // namespace

std::string TRegistryStore::DefaultPath() {
    // A set, non-empty OSTREVIN_REGISTRY overrides the built-in path.
    const char* env = std::getenv("OSTREVIN_REGISTRY");
    return env && *env ? env : DefaultStorePath;
}

TRegistryStore::TRegistryStore(std::string path) : path_(std::move(path)) {
    std::string bytes;
    // A file that cannot be read leaves the store empty and not recognised.
    if (ReadFileBytes(path_, bytes))
        Parse(bytes);
}

TRegistryStore TRegistryStore::FromText(std::string_view bytes) {
    TRegistryStore store;
    store.Parse(bytes);
    return store;
}

void TRegistryStore::Parse(std::string_view bytes) {
    const TDecodedText decoded = DecodeFile(bytes);
    utf16_ = decoded.Utf16;
    ParseLines(decoded.Text);
}

void TRegistryStore::ParseLines(const std::string& text) {
    const std::vector<std::string_view> lines = SplitLines(text);
    std::size_t i = 0;
    // Blank lines before the header are skipped. A missing or unknown header leaves the store
    // unrecognised and without keys.
    while (i < lines.size() && TrimBlanks(lines[i]).empty())
        ++i;
    if (i == lines.size())
        return;
    const std::string_view header = TrimBlanks(lines[i++]);
    if (header != Header5 && header != Header4)
        return;
    recognised_ = true;
    // The version decides whether text-typed hex(n) data is taken as UTF-16LE in ParseValue.
    version_ = header == Header5 ? 5 : 4;
    TKey* section = nullptr;   // where value lines go
    bool ignoreValues = false; // values of another root or of a section not understood
    while (i < lines.size()) {
        const std::string_view line = TrimBlanks(lines[i++]);
        bool understood = true;
        if (line.empty() || line[0] == ';') {
            continue;
        } else if (line[0] == '[') {
            understood = ParseSection(line, section, ignoreValues);
        } else {
            std::string name;
            std::string_view data;
            understood = SplitValueLine(line, name, data);
            std::string joined;
            // A hex value that ends in a backslash continues on the next lines. Each trailing
            // backslash is removed and the next trimmed line appended, until a line does not end
            // in one or the text runs out.
            if (understood && IsHexData(data) && data.back() == '\\') {
                joined = data;
                while (!joined.empty() && joined.back() == '\\' && i < lines.size()) {
                    joined.pop_back();
                    joined += TrimBlanks(lines[i++]);
                }
                data = joined;
            }
            // Continuation lines have already been consumed, so even an ignored value does not
            // leave them to be read as lines of their own.
            if (ignoreValues)
                continue;
            understood = understood && ParseValue(name, data, section);
        }
        // Counts malformed section headers and unparsable values in sections being read; lines in
        // ignored sections are never counted.
        if (!understood)
            ++skippedLines_;
    }
}

bool TRegistryStore::ParseSection(std::string_view line, TKey*& section, bool& ignoreValues) {
    // Values stay ignored until the header is accepted as a key of this root, so a malformed
    // header also drops the values that follow it.
    section = nullptr;
    ignoreValues = true;
    if (line.size() < 2 || line.back() != ']')
        return false;
    std::string_view inner = line.substr(1, line.size() - 2);
    // A header of the form [-HKEY_LOCAL_MACHINE\X] deletes key X and its subkeys, and the values
    // after it are ignored.
    const bool remove = !inner.empty() && inner[0] == '-';
    if (remove)
        inner.remove_prefix(1);
    const auto slash = inner.find('\\');
    const std::string_view root = inner.substr(0, slash);
    if (root.empty())
        return false;
    // The root name is compared without regard to ASCII letter case.
    if (!SameTextAscii(root, RootName))
        return true; // another root: its values are of no concern here
    const std::string_view below =
        slash == std::string_view::npos ? std::string_view() : inner.substr(slash + 1);
    std::string upper;
    if (!NormaliseKeyPath(below, upper))
        return false;
    if (remove) {
        RemoveKey(upper);
        return true;
    }
    AddKey(upper);
    // Value lines go into this key until the next section header.
    section = &keys_[upper];
    ignoreValues = false;
    return true;
}

bool TRegistryStore::ParseValue(std::string_view name, std::string_view data, TKey* section) {
    if (!section)
        return false;
    const std::string upperName = UpperCase(name);
    TRegValue value;
    std::string_view rest;
    uint32_t number = 0;
    // "Name"=- deletes the value.
    if (data == "-") {
        section->Values.erase(upperName);
        return true;
    } else if (!data.empty() && data[0] == '"') {
        // Anything other than blanks after the closing quote makes the line invalid.
        if (!ParseQuoted(data, value.Data, rest) || !TrimBlanks(rest).empty())
            return false;
        value.Type = RegSz;
    } else if (StartsWithNoCase(data, "dword:")) {
        if (!ParseHexNumber(data.substr(6), 8, number))
            return false;
        value.Type = RegDword;
        // A dword is stored as 4 little-endian bytes: dword:00000102 gives 02 01 00 00.
        for (int b = 0; b < 4; ++b)
            value.Data += static_cast<char>((number >> (8 * b)) & 0xFF);
    } else if (StartsWithNoCase(data, "hex:")) {
        if (!ParseHexBytes(data.substr(4), value.Data))
            return false;
        value.Type = RegBinary;
    } else if (StartsWithNoCase(data, "hex(")) {
        // The type number is written in hex between the parentheses, so hex(b): gives type 11.
        const auto close = data.find("):");
        if (close == std::string_view::npos ||
            !ParseHexNumber(data.substr(4, close - 4), 8, number) ||
            !ParseHexBytes(data.substr(close + 2), value.Data))
            return false;
        value.Type = number;
        const bool text = number == RegSz || number == RegExpandSz || number == RegMultiSz;
        // In a version 5 file, text types written in hex form are UTF-16LE and are converted to
        // UTF-8; a REGEDIT4 file keeps the bytes as they are.
        if (text && version_ == 5)
            value.Data = Utf16LeToUtf8(value.Data);
    } else {
        return false;
    }
    // A later line for the same name replaces the earlier value.
    section->Values[upperName] = std::move(value);
    return true;
}

void TRegistryStore::AddKey(const std::string& upperPath) {
    // A key brings its parents into being, as in the registry itself.
    for (auto slash = upperPath.find('\\'); slash != std::string::npos;
         slash = upperPath.find('\\', slash + 1))
        keys_.try_emplace(upperPath.substr(0, slash));
    keys_.try_emplace(upperPath);
}

void TRegistryStore::RemoveKey(const std::string& upperPath) {
    // An empty path is the root, so removing it drops every key.
    if (upperPath.empty()) {
        keys_.clear();
        return;
    }
    // Matching on the path plus a backslash removes the subkeys of A without touching a sibling
    // named AB.
    const std::string prefix = upperPath + "\\";
    for (auto it = keys_.begin(); it != keys_.end();) {
        if (it->first == upperPath || it->first.compare(0, prefix.size(), prefix) == 0)
            it = keys_.erase(it);
        else
            ++it;
    }
}

bool TRegistryStore::ValidKeyPath(std::string_view keyPath) {
    std::string upper;
    return NormaliseKeyPath(keyPath, upper);
}

bool TRegistryStore::KeyExists(std::string_view keyPath) const {
    std::string upper;
    if (!NormaliseKeyPath(keyPath, upper))
        return false;
    // The root always exists.
    return upper.empty() || keys_.count(upper) > 0;
}

bool TRegistryStore::OpenKey(std::string_view keyPath, bool canCreate) {
    std::string upper;
    if (!NormaliseKeyPath(keyPath, upper))
        return false;
    if (upper.empty() || keys_.count(upper) > 0)
        return true;
    if (!canCreate)
        return false;
    AddKey(upper);
    // The key is added in memory even when the file is not written. Only a recognised store that
    // was loaded from a path writes back.
    if (recognised_ && !path_.empty())
        AppendKeyToFile(keyPath);
    return true;
}

const TRegValue* TRegistryStore::FindValue(std::string_view keyPath, std::string_view name) const {
    std::string upper;
    if (!NormaliseKeyPath(keyPath, upper))
        return nullptr;
    const auto key = keys_.find(upper);
    if (key == keys_.end())
        return nullptr;
    const auto value = key->second.Values.find(UpperCase(name));
    return value == key->second.Values.end() ? nullptr : &value->second;
}

void TRegistryStore::AppendKeyToFile(std::string_view keyPath) const {
    // Work on the file as it is now, so that an edit made since loading survives.
    char resolved[PATH_MAX];
    // realpath resolves symbolic links, so the rename replaces the real file rather than the link.
    // A file without write access is left alone.
    if (!::realpath(path_.c_str(), resolved) || ::access(resolved, W_OK) != 0)
        return;
    std::string bytes;
    if (!ReadFileBytes(resolved, bytes))
        return;
    const TRegistryStore current = FromText(bytes);
    // A file that is no longer recognised, or that already holds the key, is not changed.
    if (!current.Recognised() || current.KeyExists(keyPath))
        return;
    const std::string addition = SectionAddition(DecodeFile(bytes).Text, keyPath);
    // The addition is written in the encoding the file on disk already uses.
    bytes += current.utf16_ ? Utf8ToUtf16Le(addition) : addition;
    ReplaceFileAtomically(resolved, bytes);
}
