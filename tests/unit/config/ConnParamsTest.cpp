/*
 * Checks that TConnParams, made with no arguments, reads its settings from the store file that
 * OSTREVIN_REGISTRY points at. A value that is absent or of the wrong type falls back to a fixed
 * default. Each test writes the store first and builds TConnParams afterwards, because the fields
 * are filled and missing keys are created during construction. Passwords are written in their
 * encoded form through Stored and Quoted, and the fields are expected to hold the decoded text.
 */
#include "config/BuildSettings.h"
#include "config/genkey.h"
#include "config/uConnParams.h"

#include "RegistryFiles.h"

#include <filesystem>

namespace {

// Section headers in .reg syntax. Each ends in CRLF, so stores and expected file bytes can be
// built by plain concatenation.
const char* const ProductSection = "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora]\r\n";
const char* const JavaSection =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\JavaSoft\\Java Runtime Environment]\r\n";
const char* const TomcatSection =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Apache Software Foundation\\Tomcat\\5.5]\r\n";

// Default backup folder: the directory of the running test binary, found through the
// /proc/self/exe link, plus "/Backup". This needs a mounted /proc, as on Linux.
std::string ExpectedBackupDest() {
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().string() + "/Backup";
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// If EncodePassword refuses the text, the test fails and the empty starting string is returned,
// since a refused encode leaves its output untouched.
std::string Stored(const std::string& clear) {
    std::string stored;
    EXPECT_TRUE(EncodePassword(clear, stored));
    return stored;
}

class ConnParams : public RegistryFiles {
protected:
    // An empty values argument still leaves the product section in the file, so fields are then
    // read from a key that exists but is empty. Any further sections come after it in more.
    void WriteProduct(const std::string& values, const std::string& more = "") const {
        WriteStore(std::string(Header5) + ProductSection + values + "\r\n" + more);
    }
};

// The last check shows the default Host and Database filled into the default ODBCOptions.
void ExpectDefaults(const TConnParams& p) {
    EXPECT_EQ(p.Host, "127.0.0.1");
    EXPECT_EQ(p.DTLFreq, 0);
    EXPECT_EQ(p.DSNName, "");
    EXPECT_EQ(p.Database, "torvane");
    EXPECT_EQ(p.User, "drovask");
    EXPECT_EQ(p.Pass, OSTREVIN_DEFAULT_PASSWORD);
    EXPECT_EQ(p.ODBCDriver, "MySQL ODBC 3.51 Driver");
    EXPECT_EQ(p.ODBCOptions, "SERVER=%h;database=%d");
    EXPECT_TRUE(p.DebugLog);
    EXPECT_FALSE(p.WebSiteEnabled);
    EXPECT_EQ(p.WebSiteLocation, "c:\\inetpub\\wwwroot");
    EXPECT_EQ(p.BackupDays, 0);
    EXPECT_EQ(p.BackupEmailAddress, "");
    EXPECT_FALSE(p.BackupNotify);
    EXPECT_FALSE(p.BackupUnique);
    EXPECT_EQ(p.BackupDest, ExpectedBackupDest());
    EXPECT_EQ(p.BackupTime, 0);
    EXPECT_EQ(p.SMTPServer, "");
    EXPECT_EQ(p.FromEmail, "");
    EXPECT_FALSE(p.AuthReq);
    EXPECT_EQ(p.EmailUser, "");
    EXPECT_EQ(p.EmailPass, "");
    EXPECT_FALSE(p.JavaInstalled);
    EXPECT_EQ(p.ConnectOptions(), "SERVER=127.0.0.1;database=torvane");
}

// SetUp only names the store path, and reading must not create the file.
TEST_F(ConnParams, AbsentStoreGivesEveryDefault) {
    const TConnParams p;
    ExpectDefaults(p);
    EXPECT_FALSE(std::filesystem::exists(store_));
}

// An empty file and one lacking the regedit header are both unrecognised: every field keeps its
// default and the bytes stay exactly as written.
TEST_F(ConnParams, UnreadableOrForeignStoreGivesEveryDefault) {
    for (const std::string bytes : {"", "[HKEY_LOCAL_MACHINE\\Software\\Quintarre\\Velmora]\r\n"
                                        "\"Host\"=\"no header\"\r\n"}) {
        WriteStore(bytes);
        const TConnParams p;
        ExpectDefaults(p);
        EXPECT_EQ(ReadStore(), bytes); // never rewritten
    }
}

// A header-only store is recognised, so the absent Java, Tomcat and product keys are appended in
// that order, each followed by a blank line. The expected bytes depend on this order.
TEST_F(ConnParams, MissingKeysAreCreatedEmptyAndDefaultsApply) {
    WriteStore(std::string(Header5));
    const TConnParams p;
    ExpectDefaults(p);
    EXPECT_EQ(ReadStore(), std::string(Header5) + JavaSection + "\r\n" + TomcatSection + "\r\n" +
                               ProductSection + "\r\n");
}

// Every field gets a non-default value. The dwords are hexadecimal, so 0000001e reads as 30 and
// 00000384 as 900.
TEST_F(ConnParams, EveryValueIsReadIntoItsField) {
    WriteProduct("\"Host\"=\"db.example\"\r\n"
                 "\"DTLFreq\"=dword:0000001e\r\n"
                 "\"DSNName\"=\"cards\"\r\n"
                 "\"Database\"=\"cardsdb\"\r\n"
                 "\"User\"=\"intake\"\r\n"
                 "\"Pass\"=" +
                 Quoted(Stored("Xy7$pw")) +
                 "\r\n"
                 "\"ODBCDriver\"=\"MariaDB Unicode\"\r\n"
                 "\"ODBCOptions\"=\"SERVER=%h;PORT=3307\"\r\n"
                 "\"DebugLog\"=dword:00000000\r\n"
                 "\"WebSiteEnabled\"=dword:00000001\r\n"
                 "\"WebSiteLocation\"=\"/srv/www\"\r\n"
                 "\"BackupDays\"=dword:00000007\r\n"
                 "\"BackupEmailAddress\"=\"ops@example.org\"\r\n"
                 "\"BackupNotify\"=dword:00000001\r\n"
                 "\"BackupUnique\"=dword:00000001\r\n"
                 "\"BackupDest\"=\"/var/backups/cards\"\r\n"
                 "\"BackupTime\"=dword:00000384\r\n"
                 "\"SMTPServer\"=\"smtp.example.org\"\r\n"
                 "\"FromEmail\"=\"cards@example.org\"\r\n"
                 "\"AuthReq\"=dword:00000001\r\n"
                 "\"EmailUser\"=\"mailer\"\r\n"
                 "\"EmailPass\"=" +
                 Quoted(Stored("m41l!")) + "\r\n");
    const TConnParams p;
    EXPECT_EQ(p.Host, "db.example");
    EXPECT_EQ(p.DTLFreq, 30);
    EXPECT_EQ(p.DSNName, "cards");
    EXPECT_EQ(p.Database, "cardsdb");
    EXPECT_EQ(p.User, "intake");
    EXPECT_EQ(p.Pass, "Xy7$pw");
    EXPECT_EQ(p.ODBCDriver, "MariaDB Unicode");
    EXPECT_EQ(p.ODBCOptions, "SERVER=%h;PORT=3307");
    EXPECT_FALSE(p.DebugLog);
    EXPECT_TRUE(p.WebSiteEnabled);
    EXPECT_EQ(p.WebSiteLocation, "/srv/www");
    EXPECT_EQ(p.BackupDays, 7);
    EXPECT_EQ(p.BackupEmailAddress, "ops@example.org");
    EXPECT_TRUE(p.BackupNotify);
    EXPECT_TRUE(p.BackupUnique);
    EXPECT_EQ(p.BackupDest, "/var/backups/cards");
    EXPECT_EQ(p.BackupTime, 900);
    EXPECT_EQ(p.SMTPServer, "smtp.example.org");
    EXPECT_EQ(p.FromEmail, "cards@example.org");
    EXPECT_TRUE(p.AuthReq);
    EXPECT_EQ(p.EmailUser, "mailer");
    EXPECT_EQ(p.EmailPass, "m41l!");
    EXPECT_EQ(p.ConnectOptions(), "SERVER=db.example;PORT=3307");
}

// An empty line leaves DebugLog absent, which reads as true. Any non-zero dword, such as 0x100, is
// also true, and only an explicit zero turns logging off.
TEST_F(ConnParams, DebugLogIsOnUnlessZero) {
    struct Case {
        const char* line;
        bool expected;
    };
    const Case cases[] = {
        {"", true},
        {"\"DebugLog\"=dword:00000000", false},
        {"\"DebugLog\"=dword:00000001", true},
        {"\"DebugLog\"=dword:00000100", true},
        {"\"DebugLog\"=\"0\"", true}, // text is not a number: missing
    };
    for (const Case& c : cases) {
        WriteProduct(c.line);
        EXPECT_EQ(TConnParams().DebugLog, c.expected) << c.line;
    }
}

// An empty stored password is kept as empty text. The default replaces it only when the value is
// absent or, as with a dword, is not text.
TEST_F(ConnParams, PassFallsBackOnlyWhenAbsent) {
    struct Case {
        std::string line;
        std::string expected;
    };
    const Case cases[] = {
        {"", OSTREVIN_DEFAULT_PASSWORD},
        {"\"Pass\"=\"\"", ""},
        {"\"Pass\"=" + Quoted(Stored("abc")), "abc"},
        {"\"Pass\"=dword:00000001", OSTREVIN_DEFAULT_PASSWORD},
    };
    for (const Case& c : cases) {
        WriteProduct(c.line);
        EXPECT_EQ(TConnParams().Pass, c.expected) << c.line;
    }
}

TEST_F(ConnParams, DatabaseStoredAsNumberCountsAsMissing) {
    WriteProduct("\"Database\"=dword:00000005");
    EXPECT_EQ(TConnParams().Database, "torvane");
}

// JavaInstalled needs a non-empty CurrentVersion under JavaSection. With Java present,
// WebSiteLocation defaults to TomcatSection's InstallPath, or to empty text when that section is
// absent. Without Java, the fixed default applies even if TomcatSection is there. A stored
// WebSiteLocation wins over the Tomcat path, as the last check shows.
TEST_F(ConnParams, WebSiteDefaultFollowsJavaAndTomcat) {
    struct Case {
        std::string more;
        bool java;
        std::string location;
    };
    const Case cases[] = {
        {std::string(JavaSection) + "\"CurrentVersion\"=\"1.8\"\r\n", true, ""},
        {std::string(JavaSection) + "\"CurrentVersion\"=\"1.8\"\r\n" + TomcatSection +
             "\"InstallPath\"=\"/opt/tomcat\"\r\n",
         true, "/opt/tomcat"},
        {std::string(JavaSection) + "\"CurrentVersion\"=\"\"\r\n" + TomcatSection +
             "\"InstallPath\"=\"/opt/tomcat\"\r\n",
         false, "c:\\inetpub\\wwwroot"},
        {std::string(TomcatSection) + "\"InstallPath\"=\"/opt/tomcat\"\r\n", false,
         "c:\\inetpub\\wwwroot"},
    };
    for (const Case& c : cases) {
        WriteProduct("", c.more);
        const TConnParams p;
        EXPECT_EQ(p.JavaInstalled, c.java) << c.more;
        EXPECT_EQ(p.WebSiteLocation, c.location) << c.more;
    }
    WriteProduct("\"WebSiteLocation\"=\"/srv/site\"", cases[1].more);
    EXPECT_EQ(TConnParams().WebSiteLocation, "/srv/site");
}

TEST_F(ConnParams, ExpandableStringsStayUnexpanded) {
    // "%HOME%/cards" as regedit writes an expandable string.
    WriteProduct("\"DSNName\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,2f,00,63,00,61,00,72,00,"
                 "64,00,73,00,00,00");
    EXPECT_EQ(TConnParams().DSNName, "%HOME%/cards");
}

// Placeholders are case-sensitive, and each one is replaced throughout the string in turn, so text
// inserted earlier can be expanded later. A host of x%uy becomes xboby once %u is filled, and a
// database of %p becomes the password. A %h inside a password stays, because %h is handled before
// %p.
TEST_F(ConnParams, ConnectOptionsFillsPlaceholdersInOrder) {
    struct Case {
        std::string options, host, database, user, pass, expected;
    };
    const Case cases[] = {
        {"SERVER=%h;database=%d", "127.0.0.1", "torvane", "u", "p",
         "SERVER=127.0.0.1;database=torvane"},
        {"%h|%h", "h1", "d", "u", "p", "h1|h1"},
        {"S=%h;UID=%u;PWD=%p", "x%uy", "d", "bob", "pw", "S=xboby;UID=bob;PWD=pw"},
        {"PWD=%p;S=%h", "h", "d", "u", "a%hb", "PWD=a%hb;S=h"},
        {"D=%d", "h", "%p", "u", "pw", "D=pw"},
        {"S=%H;D=%D", "h", "d", "u", "p", "S=%H;D=%D"},
        {"", "h", "d", "u", "p", ""},
        {"no placeholders", "h", "d", "u", "p", "no placeholders"},
    };
    TConnParams p;
    for (const Case& c : cases) {
        p.ODBCOptions = c.options;
        p.Host = c.host;
        p.Database = c.database;
        p.User = c.user;
        p.Pass = c.pass;
        EXPECT_EQ(p.ConnectOptions(), c.expected) << c.options;
    }
}

} // namespace
