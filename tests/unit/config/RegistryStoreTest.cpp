/*
 * Tests TRegistryStore, an in-memory reading of regedit .reg text that also appends newly created
 * keys to its file. FromText parses text directly, while the path constructor loads a file and
 * writes to it when OpenKey creates a key the file lacks. Parsing needs a known header and accepts
 * UTF-16LE and UTF-8 byte order marks. It skips malformed lines and carries on, and it applies
 * value and key deletions in file order. Key paths and value names match without regard to case.
 */
#include "platform/RegistryStore.h"

#include "RegistryFiles.h"

#include <random>

#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const Key = "\\Software\\Quintarre\\Velmora\\";

// One expected value: the registry type code and the raw data bytes FindValue should hold.
struct ValueCase {
    const char* name;
    uint32_t type;
    std::string data;
};

// Holds one value of each form, including escaped quoted text, dwords written in lower- and
// upper-case hex, and several typed hex lists. It also has a hex list continued onto an indented
// line by a trailing backslash, an empty hex(4), and the unnamed @ value.
std::string AllTypesBody() {
    return "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora]\r\n"
           "\"Sz\"=\"plain text\"\r\n"
           "\"Escaped\"=\"C:\\\\Data\\\\ \\\"quoted\\\"\"\r\n"
           "\"Empty\"=\"\"\r\n"
           "\"Num\"=dword:0000001e\r\n"
           "\"Max\"=dword:FFFFFFFF\r\n"
           "\"Exp\"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00\r\n"
           "\"Wide\"=hex(1):43,00,61,00,66,00,e9,00,00,00\r\n"
           "\"Multi\"=hex(7):61,00,00,00,62,00,00,00,00,00\r\n"
           "\"Bin\"=hex:01,02,ff\r\n"
           "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n"
           "\"Long\"=hex:01,02,\\\r\n"
           "  03,04\r\n"
           "\"NoData\"=hex(4):\r\n"
           "@=\"unnamed\"\r\n";
}

// The expected data shows how values are stored. A dword is four little-endian bytes. hex(2),
// hex(1) and hex(7) are converted from UTF-16LE to UTF-8 with their NUL terminators kept, and
// hex(1) is reported as RegSz. The continued list is joined, and @ is stored under the empty name.
TEST(RegistryStore, ReadsEveryValueForm) {
    const TRegistryStore store = TRegistryStore::FromText(Header5 + AllTypesBody());
    ASSERT_TRUE(store.Recognised());
    EXPECT_EQ(store.SkippedLines(), 0);
    const ValueCase cases[] = {
        {"Sz", RegSz, "plain text"},
        {"Escaped", RegSz, "C:\\Data\\ \"quoted\""},
        {"Empty", RegSz, ""},
        {"Num", RegDword, std::string("\x1e\0\0\0", 4)},
        {"Max", RegDword, "\xff\xff\xff\xff"},
        {"Exp", RegExpandSz, std::string("%TMP%\0", 6)},
        {"Wide", RegSz, std::string("Caf\xc3\xa9\0", 6)},
        {"Multi", RegMultiSz, std::string("a\0b\0\0", 5)},
        {"Bin", RegBinary, "\x01\x02\xff"},
        {"Quad", RegQword, std::string("\x01\0\0\0\0\0\0\0", 8)},
        {"Long", RegBinary, "\x01\x02\x03\x04"},
        {"NoData", RegDword, ""},
        {"", RegSz, "unnamed"},
        {"sZ", RegSz, "plain text"}, // names ignore case
    };
    for (const ValueCase& c : cases) {
        const TRegValue* value = store.FindValue(Key, c.name);
        ASSERT_NE(value, nullptr) << c.name;
        EXPECT_EQ(value->Type, c.type) << c.name;
        EXPECT_EQ(value->Data, c.data) << c.name;
    }
    EXPECT_EQ(store.FindValue(Key, "Absent"), nullptr);
}

// Under the REGEDIT4 header, hex(2) bytes are taken one per character rather than as UTF-16, so
// four bytes in give four bytes out.
TEST(RegistryStore, Regedit4TextValuesAreEightBit) {
    const TRegistryStore store = TRegistryStore::FromText(
        "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"Exp\"=hex(2):25,54,25,00\n");
    const TRegValue* value = store.FindValue("\\A\\", "Exp");
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->Type, RegExpandSz);
    EXPECT_EQ(value->Data, std::string("%T%\0", 4));
}

// The root name and every key name match in any case. A section naming a deep key makes each
// ancestor exist without a section of its own.
TEST(RegistryStore, KeyPathsIgnoreCaseAndImplyTheirParents) {
    const TRegistryStore store = TRegistryStore::FromText(
        std::string(Header5) +
        "[hkey_local_machine\\SOFTWARE\\quintarre\\VELMORA]\r\n\"X\"=\"1\"\r\n");
    EXPECT_NE(store.FindValue("\\Software\\Quintarre\\Velmora\\", "x"), nullptr);
    EXPECT_NE(store.FindValue("Software\\Quintarre\\Velmora", "X"), nullptr);
    EXPECT_TRUE(store.KeyExists("\\Software\\"));
    EXPECT_TRUE(store.KeyExists("\\Software\\Quintarre\\"));
    EXPECT_FALSE(store.KeyExists("\\Software\\Other\\"));
}

// "Name"=- deletes a value already read. [-...] deletes the key together with every subkey below
// it, while its parent remains.
TEST(RegistryStore, LaterLinesRemoveValuesAndKeys) {
    const TRegistryStore store =
        TRegistryStore::FromText(std::string(Header5) + "[HKEY_LOCAL_MACHINE\\A]\r\n"
                                                        "\"Gone\"=\"1\"\r\n"
                                                        "\"Kept\"=\"1\"\r\n"
                                                        "\"Gone\"=-\r\n"
                                                        "[HKEY_LOCAL_MACHINE\\A\\B\\C]\r\n"
                                                        "\"V\"=\"1\"\r\n"
                                                        "[-HKEY_LOCAL_MACHINE\\A\\B]\r\n");
    EXPECT_EQ(store.FindValue("\\A\\", "Gone"), nullptr);
    EXPECT_NE(store.FindValue("\\A\\", "Kept"), nullptr);
    EXPECT_FALSE(store.KeyExists("\\A\\B\\"));
    EXPECT_FALSE(store.KeyExists("\\A\\B\\C\\"));
    EXPECT_TRUE(store.KeyExists("\\A\\"));
}

// In a UTF-16LE file, quoted text comes back as UTF-8, and hex(2) data is still decoded from
// UTF-16LE, giving %T plus its NUL.
TEST(RegistryStore, ReadsUtf16FileWithByteOrderMark) {
    const std::string text = std::string(Header5) +
                             "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora]\r\n"
                             "\"Host\"=\"Caf\xc3\xa9\"\r\n"
                             "\"Exp\"=hex(2):25,00,54,00,00,00\r\n";
    const TRegistryStore store = TRegistryStore::FromText("\xff\xfe" + Utf16(text));
    ASSERT_TRUE(store.Recognised());
    const TRegValue* host = store.FindValue(Key, "Host");
    ASSERT_NE(host, nullptr);
    EXPECT_EQ(host->Data, "Caf\xc3\xa9");
    const TRegValue* exp = store.FindValue(Key, "Exp");
    ASSERT_NE(exp, nullptr);
    EXPECT_EQ(exp->Data, std::string("%T\0", 3));
}

TEST(RegistryStore, ReadsUtf8FileWithByteOrderMark) {
    const TRegistryStore store = TRegistryStore::FromText("\xef\xbb\xbf" + std::string(Header5) +
                                                          "[HKEY_LOCAL_MACHINE\\A]\n\"X\"=\"y\"\n");
    ASSERT_NE(store.FindValue("\\A\\", "X"), nullptr);
    EXPECT_EQ(store.FindValue("\\A\\", "X")->Data, "y");
}

// Without a recognised header, including one with an unknown version number, nothing is read even
// when the rest of the text is valid.
TEST(RegistryStore, TextWithoutHeaderGivesAnEmptyStore) {
    const std::string texts[] = {
        "",
        "\r\n\r\n",
        "[HKEY_LOCAL_MACHINE\\A]\r\n\"X\"=\"y\"\r\n",
        "Windows Registry Editor Version 9.99\r\n[HKEY_LOCAL_MACHINE\\A]\r\n\"X\"=\"y\"\r\n",
        std::string("\x00\x01\x02\xfe\xff", 5),
    };
    for (const std::string& text : texts) {
        const TRegistryStore store = TRegistryStore::FromText(text);
        EXPECT_FALSE(store.Recognised());
        EXPECT_FALSE(store.KeyExists("\\A\\"));
        EXPECT_EQ(store.FindValue("\\A\\", "X"), nullptr);
    }
}

// Values before any section are dropped, and so are sections with an empty key name or under
// another root, along with their values. A later valid section for the same key resumes reading,
// as Good3 shows, and a comment line does not stop parsing.
TEST(RegistryStore, BadLinesAreSkippedAndTheRestIsRead) {
    const TRegistryStore store =
        TRegistryStore::FromText(std::string(Header5) + "\"Orphan\"=\"no section yet\"\r\n"
                                                        "[HKEY_LOCAL_MACHINE\\A]\r\n"
                                                        "; a comment\r\n"
                                                        "\"Good1\"=\"1\"\r\n"
                                                        "\"Open\"=\"no closing quote\r\n"
                                                        "\"Trailing\"=\"x\" junk\r\n"
                                                        "\"TooLong\"=dword:123456789\r\n"
                                                        "\"NotHex\"=hex:1g\r\n"
                                                        "\"NoType\"=hex(zz):01\r\n"
                                                        "\"Unknown\"=qword:1\r\n"
                                                        "just words\r\n"
                                                        "\"Good2\"=dword:2\r\n"
                                                        "[HKEY_LOCAL_MACHINE\\A\\\\B]\r\n"
                                                        "\"UnderBadSection\"=\"1\"\r\n"
                                                        "[HKEY_CURRENT_USER\\A]\r\n"
                                                        "\"OtherRoot\"=\"1\"\r\n"
                                                        "[HKEY_LOCAL_MACHINE\\A]\r\n"
                                                        "\"Good3\"=\"3\"\r\n");
    EXPECT_TRUE(store.Recognised());
    EXPECT_EQ(store.SkippedLines(), 9);
    for (const char* name : {"Good1", "Good2", "Good3"})
        EXPECT_NE(store.FindValue("\\A\\", name), nullptr) << name;
    for (const char* name : {"Orphan", "Open", "Trailing", "TooLong", "NotHex", "NoType", "Unknown",
                             "UnderBadSection", "OtherRoot"})
        EXPECT_EQ(store.FindValue("\\A\\", name), nullptr) << name;
}

// Rejected paths have an empty key name inside or at the start, a 256-character name, or a control
// character such as newline or NUL. A 255-character name is accepted, and so is the root path
// alone.
TEST(RegistryStore, InvalidKeyPathsCanBeNeitherOpenedNorCreated) {
    const std::string invalid[] = {
        "\\A\\\\B\\",
        "\\\\A",
        "\\" + std::string(256, 'k') + "\\",
        "\\A\nB\\",
        std::string("\\A\0B", 4),
    };
    TRegistryStore store;
    for (const std::string& path : invalid) {
        EXPECT_FALSE(TRegistryStore::ValidKeyPath(path));
        EXPECT_FALSE(store.OpenKey(path, true));
        EXPECT_FALSE(store.KeyExists(path));
    }
    EXPECT_TRUE(store.OpenKey("\\" + std::string(255, 'k') + "\\", true));
    EXPECT_TRUE(store.OpenKey("\\", false)); // the root itself
}

TEST(RegistryStore, ArbitraryTextNeverThrows) {
    // Fragments of the format shuffled together, so the parser meets them in every order.
    const std::string fragments[] = {
        Header5,    "REGEDIT4\n",
        "[",        "]",
        "[-",       "HKEY_LOCAL_MACHINE",
        "\\",       "\"",
        "\\\"",     "=",
        "@",        "-",
        "dword:",   "hex:",
        "hex(2):",  "hex(",
        "):",       "00,",
        "ff",       ",",
        "\r\n",     "\n",
        " ",        ";",
        "A",        std::string("\0", 1),
        "\xff\xfe", "\xef\xbb\xbf",
        "\xd8",
    };
    // A fixed seed keeps the rounds reproducible. Odd rounds, 1500 of the 3000, start with
    // Header5, and the final bound expects each of them to be recognised whatever fragments
    // follow.
    std::mt19937 random(20261217);
    std::uniform_int_distribution<std::size_t> pick(0, std::size(fragments) - 1);
    std::uniform_int_distribution<int> length(0, 60);
    int recognised = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string text = round % 2 ? std::string(Header5) : std::string();
        for (int n = length(random); n > 0; --n)
            text += fragments[pick(random)];
        EXPECT_NO_THROW({
            TRegistryStore store = TRegistryStore::FromText(text);
            recognised += store.Recognised();
            store.OpenKey("\\Software\\Quintarre\\Velmora\\", true);
            store.FindValue("\\A\\", "");
        });
    }
    EXPECT_GE(recognised, 1500);
}

// Fixture for tests that use a real store file at store_.
class RegistryStoreFile : public RegistryFiles {};

// OpenKey without create fails on an empty store. With create it succeeds in memory, yet no file
// appears because there was none to append to.
TEST_F(RegistryStoreFile, AbsentFileIsAnEmptyStoreAndIsNotCreated) {
    TRegistryStore store(store_);
    EXPECT_FALSE(store.Recognised());
    EXPECT_FALSE(store.OpenKey(Key, false));
    EXPECT_TRUE(store.OpenKey(Key, true));
    EXPECT_TRUE(store.KeyExists(Key));
    EXPECT_FALSE(std::filesystem::exists(store_));
}

// A directory at the store path reads as an empty store and does not stop keys being created in
// memory.
TEST_F(RegistryStoreFile, DirectoryInPlaceOfTheFileIsAnEmptyStore) {
    std::filesystem::create_directory(store_);
    TRegistryStore store(store_);
    EXPECT_FALSE(store.Recognised());
    EXPECT_TRUE(store.OpenKey(Key, true));
}

// OSTREVIN_REGISTRY wins when it is set and non-empty. An empty or unset variable falls back to
// the fixed path.
TEST_F(RegistryStoreFile, DefaultPathFollowsTheEnvironment) {
    EXPECT_EQ(TRegistryStore::DefaultPath(), store_);
    ::setenv("OSTREVIN_REGISTRY", "", 1);
    EXPECT_EQ(TRegistryStore::DefaultPath(), "/etc/ostrevin/registry.reg");
    ::unsetenv("OSTREVIN_REGISTRY");
    EXPECT_EQ(TRegistryStore::DefaultPath(), "/etc/ostrevin/registry.reg");
}

// The original ends in a single CRLF, so one more CRLF is added to leave a blank line before the
// new section. Files that already end in a blank line, as in the other tests, get none. File mode
// 0640 survives the write, and the directory holds only the store afterwards.
TEST_F(RegistryStoreFile, CreatedKeyIsAppendedAndTheRestKept) {
    const std::string original = std::string(Header5) + "[HKEY_LOCAL_MACHINE\\A]\r\n"
                                                        "; keep me\r\n"
                                                        "\"X\"=\"y\"\r\n"
                                                        "odd line kept as it is\r\n";
    WriteStore(original);
    ASSERT_EQ(::chmod(store_.c_str(), 0640), 0);
    TRegistryStore store(store_);
    EXPECT_TRUE(store.OpenKey(Key, true));
    EXPECT_EQ(ReadStore(),
              original + "\r\n[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora]\r\n\r\n");
    struct stat st {};
    ASSERT_EQ(::stat(store_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(FilesInDir(), 1); // no temporary file left behind
    EXPECT_TRUE(TRegistryStore(store_).KeyExists(Key));
}

// The key already exists as the parent of the Sub section, so opening it or Sub with create writes
// nothing.
TEST_F(RegistryStoreFile, ExistingKeyLeavesTheFileAlone) {
    const std::string original =
        std::string(Header5) + "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora\\Sub]\n";
    WriteStore(original);
    TRegistryStore store(store_);
    EXPECT_TRUE(store.OpenKey(Key, true));
    EXPECT_TRUE(store.OpenKey("\\Software\\Quintarre\\Velmora\\Sub\\", true));
    EXPECT_EQ(ReadStore(), original);
}

// The file changed after loading and already holds the key. OpenKey leaves the other writer's
// bytes exactly as they are rather than appending a second section.
TEST_F(RegistryStoreFile, KeyAddedByAnotherWriterSinceLoadingIsNotAddedTwice) {
    WriteStore(std::string(Header5));
    TRegistryStore store(store_);
    const std::string edited =
        std::string(Header5) +
        "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora]\r\n\"New\"=\"1\"\r\n";
    WriteStore(edited);
    EXPECT_TRUE(store.OpenKey(Key, true));
    EXPECT_EQ(ReadStore(), edited);
}

// Appended sections follow the file's encoding, so a key name holding é is written as UTF-16LE
// after the byte order mark, and a fresh store reads it back.
TEST_F(RegistryStoreFile, AppendsToUtf16FileInUtf16) {
    const std::string text =
        std::string(Header5) + "[HKEY_LOCAL_MACHINE\\A]\r\n\"X\"=\"y\"\r\n\r\n";
    WriteStore("\xff\xfe" + Utf16(text));
    TRegistryStore store(store_);
    EXPECT_TRUE(store.OpenKey("\\B\\", true));
    EXPECT_TRUE(store.OpenKey("\\Caf\xc3\xa9\\", true));
    EXPECT_EQ(ReadStore(), "\xff\xfe" + Utf16(text + "[HKEY_LOCAL_MACHINE\\B]\r\n\r\n" +
                                              "[HKEY_LOCAL_MACHINE\\Caf\xc3\xa9]\r\n\r\n"));
    EXPECT_TRUE(TRegistryStore(store_).KeyExists("\\Caf\xc3\xa9\\"));
}

// Creating a key in an unrecognised store succeeds in memory but leaves the file's bytes alone.
TEST_F(RegistryStoreFile, UnrecognisedFileIsNeverWritten) {
    const std::string original = "not a registry file\n";
    WriteStore(original);
    TRegistryStore store(store_);
    EXPECT_TRUE(store.OpenKey(Key, true));
    EXPECT_EQ(ReadStore(), original);
}

// The write changes the contents of the link's target, and store_ remains a symbolic link.
TEST_F(RegistryStoreFile, LinkedStoreUpdatesItsTargetAndStaysALink) {
    const std::string target = dir_ + "/real.reg";
    WriteFileBytes(target, std::string(Header5));
    ASSERT_EQ(::symlink(target.c_str(), store_.c_str()), 0);
    TRegistryStore store(store_);
    EXPECT_TRUE(store.OpenKey("\\B\\", true));
    EXPECT_TRUE(std::filesystem::is_symlink(store_));
    EXPECT_EQ(ReadFileBytes(target), std::string(Header5) + "[HKEY_LOCAL_MACHINE\\B]\r\n\r\n");
}

} // namespace
