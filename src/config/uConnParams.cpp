/*
 * Builds the daemon's configuration from three registry keys through one TRegistryEx whose key
 * path is switched between reads. It reads the Java key to set JavaInstalled and the web server
 * key to get its install path, then reads every product value from ProductKeyPath. Each Def read
 * falls back to its default when the read leaves Missing set. ConnectOptions later fills the ODBC
 * option template with the connection values. Missing reflects only the latest read, so every
 * check of it must come straight after its own read.
 */
#include "config/uConnParams.h"

#include "config/BuildSettings.h"
#include "config/uReg.h"
#include "platform/ExecutablePath.h"
#include "platform/Text.h"

const char* const ProductKeyPath = "\\Software\\Quintarre\\Velmora\\";
const char* const JavaKeyPath = "\\SOFTWARE\\JavaSoft\\Java Runtime Environment\\";
const char* const TomcatKeyPath = "\\SOFTWARE\\Apache Software Foundation\\Tomcat\\5.5\\";

namespace {

const char* const DefaultHost = "127.0.0.1";
const char* const DefaultDatabase = "torvane";
const char* const DefaultUser = "drovask";
const char* const DefaultDriver = "MySQL ODBC 3.51 Driver";
const char* const DefaultOptions = "SERVER=%h;database=%d";
// The product's default web root when no Java web server is installed.
const char* const DefaultWebRoot = "c:\\inetpub\\wwwroot";

} // namespace

TConnParams::TConnParams() {
    TRegistryEx reg(JavaKeyPath);
    // An absent key, an absent value, a non-string value and an empty string all give empty text
    // here, so each of them counts as no Java.
    JavaInstalled = !reg.ReadString("CurrentVersion").empty();
    reg.SetKeyPath(TomcatKeyPath);
    // Read before the key path moves on, because the WebSiteLocation default below needs it.
    const std::string tomcatPath = reg.ReadString("InstallPath");

    reg.SetKeyPath(ProductKeyPath);
    Host = reg.ReadStringDef("Host", DefaultHost);
    DTLFreq = reg.ReadInteger("DTLFreq");
    DSNName = reg.ReadString("DSNName");
    Database = reg.ReadStringDef("Database", DefaultDatabase);
    User = reg.ReadStringDef("User", DefaultUser);
    Pass = reg.ReadPassword("Pass");
    // A value that exists with empty data leaves Missing false, so it keeps its decoded empty form
    // and does not take this default.
    if (reg.Missing())
        Pass = OSTREVIN_DEFAULT_PASSWORD; // taken as it stands, not decoded
    ODBCDriver = reg.ReadStringDef("ODBCDriver", DefaultDriver);
    ODBCOptions = reg.ReadStringDef("ODBCOptions", DefaultOptions);
    DebugLog = reg.ReadBoolDef("DebugLog", true);
    WebSiteEnabled = reg.ReadBool("WebSiteEnabled");
    WebSiteLocation =
        reg.ReadStringDef("WebSiteLocation", JavaInstalled ? tomcatPath : DefaultWebRoot);
    BackupDays = reg.ReadIntegerDef("BackupDays", 0);
    BackupEmailAddress = reg.ReadString("BackupEmailAddress");
    BackupNotify = reg.ReadBool("BackupNotify");
    BackupUnique = reg.ReadBool("BackupUnique");
    BackupDest = reg.ReadStringDef("BackupDest", ExecutableDirectory() + "Backup");
    BackupTime = reg.ReadInteger("BackupTime");
    SMTPServer = reg.ReadString("SMTPServer");
    FromEmail = reg.ReadString("FromEmail");
    AuthReq = reg.ReadBool("AuthReq");
    EmailUser = reg.ReadString("EmailUser");
    EmailPass = reg.ReadPassword("EmailPass");
}

std::string TConnParams::ConnectOptions() const {
    std::string text = ReplaceAll(ODBCOptions, "%h", Host);
    text = ReplaceAll(text, "%d", Database);
    text = ReplaceAll(text, "%u", User);
    return ReplaceAll(text, "%p", Pass);
}
