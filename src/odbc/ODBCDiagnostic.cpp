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
