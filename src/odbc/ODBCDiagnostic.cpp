#include "odbc/ODBCDiagnostic.h"

#include "odbc/ODBCBinding.h"

#include <cstring>

namespace {
constexpr int MessageBufferSize = 512;
}

bool ReadDiagnostic(SQLSMALLINT handleType, SQLHANDLE handle, int recordNumber, std::string& text) {
    text.clear();
    SQLCHAR state[6] = {};
    SQLINTEGER nativeError = 0;
    SQLCHAR message[MessageBufferSize] = {};
    SQLSMALLINT messageLength = 0;
    const auto record = static_cast<SQLSMALLINT>(recordNumber);
    SQLRETURN code = OdbcApi::SQLGetDiagRec(handleType, handle, record, state, &nativeError,
                                            message, MessageBufferSize, &messageLength);
    const std::string stateText(reinterpret_cast<char*>(state),
                                strnlen(reinterpret_cast<char*>(state), 5));
    if (SQL_SUCCEEDED(code) && stateText == "HY000")
        code = OdbcApi::SQLGetDiagField(handleType, handle, record, SQL_DIAG_MESSAGE_TEXT, message,
                                        MessageBufferSize, &messageLength);
    if (!SQL_SUCCEEDED(code) || stateText == "IM001")
        return false;
    const char* messageText = reinterpret_cast<char*>(message);
    text.assign(messageText, strnlen(messageText, MessageBufferSize));
    text += ". State:  " + stateText;
    return true;
}

bool IsConnectionGone(const std::string& state, SQLINTEGER nativeError) {
    // Class 08 is the standard's connection exception. PostgreSQL ends the
    // sessions of a server that shuts down or crashes with class 57P; MariaDB's
    // client reports a lost or unreachable server as a general error with its
    // own error number.
    static const struct {
        const char* State;      // a whole SQLSTATE, or a class when two characters
        SQLINTEGER NativeError; // 0: any
    } Rules[] = {
        {"08", 0},       // connection exception, any
        {"57P01", 0},    // admin_shutdown, also psqlODBC's "connection has been lost"
        {"57P02", 0},    // crash_shutdown
        {"57P03", 0},    // cannot_connect_now
        {"HY000", 2002}, // CR_CONNECTION_ERROR: "Can't connect to server"
        {"HY000", 2003}, // CR_CONN_HOST_ERROR
        {"HY000", 2006}, // CR_SERVER_GONE_ERROR: "Server has gone away"
        {"HY000", 2013}, // CR_SERVER_LOST: "Lost connection to server during query"
        {"HY000", 2055}, // CR_SERVER_LOST_EXTENDED
        {"HY000", 5013}, // CR_ERR_NET_READ: "Read error"
        {"HY000", 5014}, // CR_ERR_NET_WRITE: "Write error: Broken pipe", the first
                         // statement on a connection whose server has restarted
    };
    for (const auto& rule : Rules) {
        const bool stateMatches = state.compare(0, std::strlen(rule.State), rule.State) == 0;
        if (stateMatches && (rule.NativeError == 0 || rule.NativeError == nativeError))
            return true;
    }
    return false;
}

bool DiagnosticsSayConnectionGone(SQLSMALLINT handleType, SQLHANDLE handle) {
    if (!handle)
        return false;
    // A driver that queues diagnostics without end must not hold the caller.
    constexpr SQLSMALLINT MaxRecords = 16;
    for (SQLSMALLINT record = 1; record <= MaxRecords; ++record) {
        SQLCHAR state[6] = {};
        SQLINTEGER nativeError = 0;
        SQLCHAR message[MessageBufferSize] = {};
        SQLSMALLINT messageLength = 0;
        if (!SQL_SUCCEEDED(OdbcApi::SQLGetDiagRec(handleType, handle, record, state, &nativeError,
                                                  message, MessageBufferSize, &messageLength)))
            return false;
        const char* stateText = reinterpret_cast<char*>(state);
        if (IsConnectionGone(std::string(stateText, strnlen(stateText, 5)), nativeError))
            return true;
    }
    return false;
}
