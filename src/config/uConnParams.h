// TConnParams: the daemon's configuration, read once from the registry store
// when constructed. Only the connection values are used by the daemon; the
// web-site, backup, e-mail and logging values belong to the wider product.
#pragma once

#include <cstdint>
#include <string>

extern const char* const ProductKeyPath;
extern const char* const JavaKeyPath;
extern const char* const TomcatKeyPath;

class TConnParams {
public:
    // Reads every value in a fixed order; a missing value takes its default.
    TConnParams();

    // ODBCOptions with "%h", "%d", "%u" and "%p" replaced, in that order, by
    // Host, Database, User and Pass. Holds the password: never log it.
    std::string ConnectOptions() const;

    std::string DSNName;
    std::string Host;
    std::string Database;
    std::string User;
    std::string Pass; // clear text
    std::string ODBCDriver;
    std::string ODBCOptions;
    std::string SMTPServer;
    std::string FromEmail;
    std::string EmailUser;
    std::string EmailPass; // clear text
    bool WebSiteEnabled = false;
    bool AuthReq = false;
    std::string WebSiteLocation;
    std::string BackupEmailAddress;
    bool BackupNotify = false;
    bool DebugLog = false;
    int32_t BackupDays = 0;
    int32_t BackupTime = 0;
    std::string BackupDest;
    bool BackupUnique = false;
    bool JavaInstalled = false;
    int32_t DTLFreq = 0;
};
