/*
 * Builds a service object on a real database for tests. The constructor loads the schema, opens an
 * auto-commit main connection and a manual-commit import connection, and opens the message log in
 * a temporary directory; the destructor frees the import connection, then the log, then the main
 * connection. Messages reads the log file from disk again on each call, cuts off the fixed-width
 * stamp and the start and end markers, and MessagesStartingWith filters that list.
 */
#include "integration/harness/ServiceHarness.h"

#include "log/MessLog.h"
#include "odbc/ODBC.h"
#include "support/Files.h"
#include "support/NativeClient.h"

#include <filesystem>
#include <sstream>
#include <stdexcept>

namespace {

// "hh:nn:ss.zzz dd/mm/yy - " before every message text.
constexpr std::size_t StampLength = 24;

// Throws with the target's description instead of returning an unconnected object, so a harness
// never exists without both connections.
std::unique_ptr<TODBC> ConnectTo(const TDbTarget& target, bool manualCommit) {
    auto connection = std::make_unique<TODBC>();
    if (!connection->Connect(target.Dsn, target.User, target.Password, "", manualCommit, "", ""))
        throw std::runtime_error("cannot connect to " + target.Describe());
    return connection;
}

} // namespace

TServiceHarness::TServiceHarness(const TDbTarget& target, bool withSample)
    : Target(target), Dir("ostrevin-service") {
    LoadSchema(target, withSample);
    // MainConnection is a raw pointer, so ownership is released here and the destructor deletes
    // it.
    MainConnection = ConnectTo(target, false).release();
    Service.ImportConnection = ConnectTo(target, true);
    Service.Log = std::make_unique<TMessLog>(LogPath(), false, false, false);
}

TServiceHarness::~TServiceHarness() {
    // The import connection and the log go first; the main connection is deleted last.
    Service.ImportConnection.reset();
    Service.Log.reset();
    delete MainConnection;
    MainConnection = nullptr;
}

std::string TServiceHarness::LogPath() const {
    return Dir.File("ostrevin.log");
}

std::vector<std::string> TServiceHarness::Messages() const {
    std::vector<std::string> messages;
    // Before anything is logged there is no file, which gives an empty list rather than a read
    // failure.
    if (!std::filesystem::exists(LogPath()))
        return messages;
    std::istringstream lines(ReadTextFile(LogPath()));
    std::string line;
    while (std::getline(lines, line)) {
        // A log written with CR LF endings would otherwise leave a '\r' at the end of every text.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Lines shorter than the stamp, such as blank ones, carry no message and are skipped.
        if (line.size() < StampLength)
            continue;
        std::string text = line.substr(StampLength);
        if (text != "Start Log" && text != "End Log")
            messages.push_back(text);
    }
    return messages;
}

std::vector<std::string> TServiceHarness::MessagesStartingWith(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& message : Messages())
        if (message.rfind(prefix, 0) == 0)
            found.push_back(message);
    return found;
}

std::string TServiceHarness::Sql(const std::string& sql) const {
    return RunSql(Target, sql);
}
