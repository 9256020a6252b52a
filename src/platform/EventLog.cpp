#include "platform/EventLog.h"

#include "platform/ExecutablePath.h"

#include <mutex>
#include <syslog.h>
#include <system_error>

namespace {
// openlog keeps the ident pointer; one entry at a time keeps it valid.
std::mutex SyslogLock;
TEventLog::TSink Sink; // guarded by SyslogLock
} // namespace

void TEventLog::LogError(const std::string& message) const {
    std::lock_guard guard(SyslogLock);
    if (Sink) {
        Sink(source_, message);
        return;
    }
    openlog(source_.c_str(), LOG_PID, LOG_DAEMON);
    syslog(LOG_ERR, "%s", message.c_str());
    closelog();
}

std::string TEventLog::ExecutableSource() {
    const std::string path = ExecutablePath();
    if (path.empty())
        return "ostrevin";
    return path.substr(path.rfind('/') + 1);
}

void TEventLog::SetSink(TSink sink) {
    std::lock_guard guard(SyslogLock);
    Sink = std::move(sink);
}
