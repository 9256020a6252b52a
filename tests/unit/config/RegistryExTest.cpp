/*
 * Tests TRegistryEx, which reads typed values under one key of the store named by
 * OSTREVIN_REGISTRY. Every read sets Missing() to whether the value was absent, of an unsuitable
 * type or unreadable. Each Def variant returns its fallback exactly when Missing() is true.
 * Strings accept only text types, integers accept only dwords of up to four bytes, and booleans
 * follow the integer rules.
 */
#include "config/genkey.h"
#include "config/uReg.h"

#include "RegistryFiles.h"

namespace {

const char* const Key = "\\Software\\Quintarre\\Velmora\\";

class RegistryEx : public RegistryFiles {
protected:
    void WriteValues(const std::string& lines) const {
        WriteStore(std::string(Header5) + "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora]\r\n" +
                   lines);
    }
};

// One value of each shape the readers must sort out, including an empty hex(4), one with a single
// byte and one with five bytes.
const char* const Values = "\"Sz\"=\"text\"\r\n"
                           "\"Digits\"=\"30\"\r\n"
                           "\"Empty\"=\"\"\r\n"
                           "\"Num\"=dword:0000001e\r\n"
                           "\"Zero\"=dword:00000000\r\n"
                           "\"Neg\"=dword:ffffffff\r\n"
                           "\"Exp\"=hex(2):25,00,54,00,4d,00,50,00,25,00,5c,00,78,00,00,00\r\n"
                           "\"Nul\"=hex(1):61,00,62,00,00,00,63,00,64,00,00,00\r\n"
                           "\"Bin\"=hex:01\r\n"
                           "\"Quad\"=hex(b):01,00,00,00,00,00,00,00\r\n"
                           "\"NoData\"=hex(4):\r\n"
                           "\"Short\"=hex(4):05\r\n"
                           "\"Wide\"=hex(4):01,00,00,00,00\r\n";

// Names ignore case. Missing is checked after every read because it describes only the latest one.
// An empty string value counts as present, not missing.
TEST_F(RegistryEx, ReadStringTakesOnlyTextTypes) {
    struct Case {
        const char* name;
        std::string text;
        bool missing;
    };
    const Case cases[] = {
        {"Sz", "text", false}, {"sz", "text", false},
        {"Empty", "", false},  {"Exp", "%TMP%\\x", false}, // not expanded
        {"Nul", "ab", false},                              // ends at the first NUL
        {"Absent", "", true},  {"Num", "", true},          // a DWORD is not text
        {"Bin", "", true},     {"Quad", "", true},
        {"NoData", "", false}, // no data reads as empty text, whatever the type
    };
    WriteValues(Values);
    TRegistryEx reg(Key);
    EXPECT_FALSE(reg.Missing());
    for (const Case& c : cases) {
        EXPECT_EQ(reg.ReadString(c.name), c.text) << c.name;
        EXPECT_EQ(reg.Missing(), c.missing) << c.name;
        EXPECT_EQ(reg.ReadStringDef(c.name, "fallback"), c.missing ? "fallback" : c.text) << c.name;
    }
}

// ffffffff reads as -1 because the result is a signed 32-bit value. A one-byte dword gives its
// byte and no data gives zero, while five bytes count as missing.
TEST_F(RegistryEx, ReadIntegerTakesOnlyDwords) {
    struct Case {
        const char* name;
        int32_t number;
        bool missing;
    };
    const Case cases[] = {
        {"Num", 30, false},  {"Zero", 0, false},   {"Neg", -1, false},
        {"Short", 5, false}, {"NoData", 0, false}, {"Digits", 0, true}, // text is not a number
        {"Absent", 0, true}, {"Bin", 0, true},     {"Quad", 0, true},
        {"Wide", 0, true}, // more than four bytes
    };
    WriteValues(Values);
    TRegistryEx reg(Key);
    for (const Case& c : cases) {
        EXPECT_EQ(reg.ReadInteger(c.name), c.number) << c.name;
        EXPECT_EQ(reg.Missing(), c.missing) << c.name;
        EXPECT_EQ(reg.ReadIntegerDef(c.name, 77), c.missing ? 77 : c.number) << c.name;
    }
}

// Any non-zero dword, even -1, is true. A text value counts as missing, so ReadBoolDef returns its
// default.
TEST_F(RegistryEx, ReadBoolIsTrueForEveryNonZeroNumber) {
    struct Case {
        const char* name;
        bool value;
        bool missing;
    };
    const Case cases[] = {
        {"Num", true, false}, {"Neg", true, false},    {"Zero", false, false},
        {"Sz", false, true},  {"Absent", false, true},
    };
    WriteValues(Values);
    TRegistryEx reg(Key);
    for (const Case& c : cases) {
        EXPECT_EQ(reg.ReadBool(c.name), c.value) << c.name;
        EXPECT_EQ(reg.Missing(), c.missing) << c.name;
        EXPECT_EQ(reg.ReadBoolDef(c.name, true), c.missing ? true : c.value) << c.name;
    }
}

// The stored form may hold backslashes or quotes, so it is escaped for the .reg string syntax
// before writing. ReadPassword returns the decoded text, and an empty value gives empty text
// rather than missing.
TEST_F(RegistryEx, ReadPasswordDecodesAndKeepsMissing) {
    std::string stored;
    ASSERT_TRUE(EncodePassword("s3cr\\et", stored));
    std::string escaped;
    for (char c : stored) {
        if (c == '\\' || c == '"')
            escaped += '\\';
        escaped += c;
    }
    WriteValues("\"Pass\"=\"" + escaped + "\"\r\n\"Blank\"=\"\"\r\n");
    TRegistryEx reg(Key);
    EXPECT_EQ(reg.ReadPassword("Pass"), "s3cr\\et");
    EXPECT_FALSE(reg.Missing());
    EXPECT_EQ(reg.ReadPassword("Blank"), "");
    EXPECT_FALSE(reg.Missing());
    EXPECT_EQ(reg.ReadPassword("Absent"), "");
    EXPECT_TRUE(reg.Missing());
}

// The doubled backslash makes an empty key name, so the key cannot be opened and every read is
// missing. The Def calls give their fallbacks, including true for Zero even though its stored
// value is 0.
TEST_F(RegistryEx, KeyThatCannotBeOpenedCountsAsMissing) {
    WriteValues(Values);
    TRegistryEx reg(Key);
    EXPECT_EQ(reg.ReadString("Sz"), "text");
    ASSERT_FALSE(reg.Missing());
    reg.SetKeyPath("\\Software\\\\Broken\\");
    EXPECT_EQ(reg.KeyPath(), "\\Software\\\\Broken\\");
    EXPECT_EQ(reg.ReadStringDef("Sz", "fallback"), "fallback");
    EXPECT_TRUE(reg.Missing());
    EXPECT_EQ(reg.ReadIntegerDef("Num", 9), 9);
    EXPECT_TRUE(reg.ReadBoolDef("Zero", true));
}

// The reader keeps the path it saw when it was made. Changing OSTREVIN_REGISTRY afterwards affects
// only readers made later.
TEST_F(RegistryEx, StorePathIsTakenWhenTheReaderIsMade) {
    WriteValues("\"Sz\"=\"first\"\r\n");
    TRegistryEx reg(Key);
    const std::string other = dir_ + "/other.reg";
    WriteFileBytes(
        other, std::string(Header5) +
                   "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora]\r\n\"Sz\"=\"second\"\r\n");
    ::setenv("OSTREVIN_REGISTRY", other.c_str(), 1);
    EXPECT_EQ(reg.ReadString("Sz"), "first");
    EXPECT_EQ(TRegistryEx(Key).ReadString("Sz"), "second");
}

// Reading from an absent key in a recognised store appends that key's section to the file, while
// the read itself still reports missing.
TEST_F(RegistryEx, MissingKeyIsCreatedInTheStoreFile) {
    WriteStore(std::string(Header5));
    TRegistryEx reg(Key);
    EXPECT_EQ(reg.ReadStringDef("Host", "fallback"), "fallback");
    EXPECT_TRUE(reg.Missing());
    EXPECT_EQ(ReadStore(),
              std::string(Header5) + "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora]\r\n\r\n");
}

// Empty, binary, unterminated-section and bad UTF-16 files must not throw, and they give
// fallbacks. A store that does not exist is not created, unlike the header-only file in the test
// above.
TEST_F(RegistryEx, BrokenStoreFilesGiveDefaults) {
    const std::string files[] = {
        "", "garbage\x01\x02",
        std::string(Header5) +
            "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora\r\n\"Sz\"=\"x\"\r\n",
        "\xff\xfe" + std::string("\x00\xd8", 2), // a lone surrogate
    };
    for (const std::string& bytes : files) {
        WriteStore(bytes);
        EXPECT_NO_THROW({
            TRegistryEx reg(Key);
            EXPECT_EQ(reg.ReadStringDef("Sz", "fallback"), "fallback");
            EXPECT_EQ(reg.ReadIntegerDef("Num", 4), 4);
        });
    }
    std::filesystem::remove(store_);
    TRegistryEx reg(Key);
    EXPECT_EQ(reg.ReadStringDef("Sz", "fallback"), "fallback");
    EXPECT_FALSE(std::filesystem::exists(store_));
}

} // namespace
