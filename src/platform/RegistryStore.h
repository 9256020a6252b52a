// TRegistryStore: the machine's registry settings, kept in a file in the
// registry editor's export format so that an export taken on Windows loads as
// it stands:
//
//   Windows Registry Editor Version 5.00
//
//   [HKEY_LOCAL_MACHINE\Software\Quintarre\Velmora]
//   "Host"="db.example"            REG_SZ; \\ and \" are the only escapes
//   "DTLFreq"=dword:0000001e       REG_DWORD
//   "Path"=hex(2):25,00,41,00,00,00  REG_EXPAND_SZ, and hex(N): for type N
//   "Blob"=hex:01,02,\             REG_BINARY; "\" continues on the next line
//     03
//   "Old"=-                        removes a value given earlier
//   @="default value"              the key's unnamed value
//   [-HKEY_LOCAL_MACHINE\Software\X]  removes a key given earlier
//
// The file may be UTF-16LE with a byte-order mark (what regedit writes),
// UTF-8 with or without a mark, or plain 8-bit text. The data of hex(1),
// hex(2) and hex(7) values is UTF-16LE in a "Windows Registry Editor Version
// 5.00" file and 8-bit in a "REGEDIT4" file, as regedit writes them; UTF-16
// text is turned into UTF-8. Lines starting with ";" are comments.
//
// Only HKEY_LOCAL_MACHINE is looked at; sections of other roots are passed
// over. Key paths and value names compare without regard to ASCII case.
//
// Failures never stop the caller: an absent, unreadable, oversized or
// unrecognised file (no header line) gives an empty store; in a recognised
// file each line that cannot be understood is skipped, and the values under a
// section line that cannot be understood are skipped with it.
//
// OpenKey with creation allowed adds a missing key. When the file exists, is
// recognised and is writable, the new section is appended to the file's
// current bytes, everything else kept as it was, through a temporary file in
// the same directory renamed over the original. An absent file is not created.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

// Value types, numbered as the Windows registry numbers them.
constexpr uint32_t RegNone = 0;
constexpr uint32_t RegSz = 1;
constexpr uint32_t RegExpandSz = 2;
constexpr uint32_t RegBinary = 3;
constexpr uint32_t RegDword = 4;
constexpr uint32_t RegMultiSz = 7;
constexpr uint32_t RegQword = 11;

struct TRegValue {
    uint32_t Type = RegNone;
    // Text types: 8-bit text, NULs kept (data written as hex keeps its
    // terminator). Every other type: the raw bytes, a DWORD little-endian.
    std::string Data;
};

class TRegistryStore {
public:
    // $OSTREVIN_REGISTRY when set and not empty, else /etc/ostrevin/registry.reg.
    static std::string DefaultPath();
    // An empty store bound to no file.
    TRegistryStore() = default;
    // Loads the file; never fails (see above).
    explicit TRegistryStore(std::string path);
    // Parses export text held in memory; nothing is written back.
    static TRegistryStore FromText(std::string_view bytes);

    // Key paths lie below HKEY_LOCAL_MACHINE, "\" between the parts; one
    // leading and any trailing "\" are ignored. A path with an empty part, a
    // part longer than 255 characters or a control character is invalid: it
    // can be neither opened nor created.
    static bool ValidKeyPath(std::string_view keyPath);
    // True when the key exists or, with canCreate, has been added.
    bool OpenKey(std::string_view keyPath, bool canCreate);
    bool KeyExists(std::string_view keyPath) const;
    // The value, or nullptr when the key or the value does not exist.
    const TRegValue* FindValue(std::string_view keyPath, std::string_view name) const;

    const std::string& Path() const { return path_; }
    // The text carried a header line and may be written back.
    bool Recognised() const { return recognised_; }
    // Lines of a recognised text that were not understood and were skipped.
    int SkippedLines() const { return skippedLines_; }

private:
    struct TKey {
        std::map<std::string, TRegValue> Values; // by upper-case name
    };

    void Parse(std::string_view bytes);
    void ParseLines(const std::string& text);
    bool ParseSection(std::string_view line, TKey*& section, bool& ignoreValues);
    bool ParseValue(std::string_view name, std::string_view data, TKey* section);
    void AddKey(const std::string& upperPath);
    void RemoveKey(const std::string& upperPath);
    void AppendKeyToFile(std::string_view keyPath) const;

    std::string path_;
    std::map<std::string, TKey> keys_; // by upper-case path below the root
    bool recognised_ = false;
    bool utf16_ = false;
    int version_ = 5;
    int skippedLines_ = 0;
};
