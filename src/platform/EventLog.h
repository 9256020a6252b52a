// Error entries in the system log (syslog, facility daemon), each under the
// name of the source that reports it.
#pragma once

#include <functional>
#include <string>

class TEventLog {
public:
    explicit TEventLog(std::string source) : source_(std::move(source)) {}

    // One LOG_ERR entry with this log's source as the ident.
    void LogError(const std::string& message) const;

    // The file name of the running executable, the source for errors that
    // the program itself, not the service, reports.
    static std::string ExecutableSource();

    // Where entries go instead of syslog; tests read them there. An empty
    // function restores syslog.
    using TSink = std::function<void(const std::string& source, const std::string& message)>;
    static void SetSink(TSink sink);

private:
    std::string source_;
};
