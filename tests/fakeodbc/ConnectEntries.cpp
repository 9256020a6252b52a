// Entry points of environments and connections.
#include "EntryPoints.h"
#include "State.h"
#include "TextOut.h"

#include <cstdint>
#include <cstring>

using namespace fakeodbc;

namespace {

// Integer-valued attributes arrive as the pointer value itself.
long long attributeNumber(SQLPOINTER value) {
    // Goes through intptr_t so that the pointer's bits become a signed number. For example,
    // SQL_AUTOCOMMIT_OFF passed as (SQLPOINTER)0 shows as 0.
    return static_cast<long long>(reinterpret_cast<std::intptr_t>(value));
}

// SQL_ATTR_CURRENT_CATALOG is a string; other attributes are strings when
// their length says so.
bool textAttribute(SQLINTEGER attribute, SQLINTEGER length) {
    // A positive length or SQL_NTS marks text. A length of 0, or another negative marker such as
    // SQL_IS_INTEGER, makes the value show as a number.
    return attribute == SQL_ATTR_CURRENT_CATALOG || length == SQL_NTS || length > 0;
}

// A width of 0 means a text answer, 2 writes the number narrowed to SQLUSMALLINT, and any other
// width copies answer.number at its full size. With a null value nothing is written, but the width
// is still reported as the length.
SQLRETURN writeInfo(const InfoAnswer& answer, SQLPOINTER value, SQLSMALLINT bufferLength,
                    SQLSMALLINT* length) {
    if (answer.width == 0) {
        return answerText(answer.text, value, bufferLength, length);
    }
    if (value != nullptr) {
        if (answer.width == 2) {
            auto number = static_cast<SQLUSMALLINT>(answer.number);
            std::memcpy(value, &number, sizeof number);
        } else {
            std::memcpy(value, &answer.number, sizeof answer.number);
        }
    }
    if (length != nullptr) {
        *length = static_cast<SQLSMALLINT>(answer.width);
    }
    return SQL_SUCCESS;
}

} // namespace

extern "C" {

// A connection needs a known environment and a statement needs a known connection, both checked
// before proceed. An environment takes no parent, so input is not looked at.
SQLRETURN SQLAllocHandle(SQLSMALLINT type, SQLHANDLE input, SQLHANDLE* output) {
    Call call("SQLAllocHandle", args({type}));
    Handle* parent = nullptr;
    if (type == SQL_HANDLE_DBC || type == SQL_HANDLE_STMT) {
        parent = call.handle(input, type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV : SQL_HANDLE_DBC);
        if (parent == nullptr) {
            return SQL_INVALID_HANDLE;
        }
    }
    bool ok = call.proceed();
    // A null output is an error. Otherwise *output is set to null first, so any failure below
    // leaves it null.
    if (output == nullptr) {
        return SQL_ERROR;
    }
    *output = nullptr;
    if (!ok) {
        return call.result();
    }
    // Other handle types, which get no parent here, are refused, and so is a statement on an
    // unconnected connection.
    if ((type != SQL_HANDLE_ENV && parent == nullptr) ||
        (type == SQL_HANDLE_STMT && !parent->connected)) {
        return SQL_ERROR;
    }
    *output = call.state().handles.allocate(type, parent);
    return call.result();
}

SQLRETURN SQLGetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER, SQLINTEGER, SQLINTEGER*) {
    return scriptedOnly("SQLGetEnvAttr", args({attribute}), env, SQL_HANDLE_ENV);
}

SQLRETURN SQLSetEnvAttr(SQLHENV env, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER) {
    return scriptedOnly("SQLSetEnvAttr", args({attribute, attributeNumber(value)}), env,
                        SQL_HANDLE_ENV);
}

SQLRETURN SQLDrivers(SQLHENV env, SQLUSMALLINT direction, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                     SQLCHAR*, SQLSMALLINT, SQLSMALLINT*) {
    return scriptedOnly("SQLDrivers", args({direction}), env, SQL_HANDLE_ENV);
}

// Each environment keeps its own place in the data source list. SQL_FETCH_FIRST rewinds it to 0,
// SQL_FETCH_NEXT goes on, any other direction is an error, and going past the end gives
// SQL_NO_DATA.
SQLRETURN SQLDataSources(SQLHENV env, SQLUSMALLINT direction, SQLCHAR* name,
                         SQLSMALLINT nameCapacity, SQLSMALLINT* nameLength, SQLCHAR* description,
                         SQLSMALLINT descriptionCapacity, SQLSMALLINT* descriptionLength) {
    Call call("SQLDataSources", args({direction}));
    Handle* handle = call.handle(env, SQL_HANDLE_ENV);
    if (handle == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    if (direction == SQL_FETCH_FIRST) {
        handle->nextDataSource = 0;
    } else if (direction != SQL_FETCH_NEXT) {
        return SQL_ERROR;
    }
    const auto& sources = call.state().dataSources;
    if (handle->nextDataSource >= sources.size()) {
        return SQL_NO_DATA;
    }
    // The place advances even when a text does not fit, so the next fetch moves on.
    const auto& [sourceName, sourceDescription] = sources[handle->nextDataSource++];
    SQLRETURN first = answerText(sourceName, name, nameCapacity, nameLength);
    SQLRETURN second =
        answerText(sourceDescription, description, descriptionCapacity, descriptionLength);
    // The name's result wins when it is not SQL_SUCCESS, e.g. a truncated name; otherwise the
    // description's result is returned.
    return call.result(first != SQL_SUCCESS ? first : second);
}

SQLRETURN SQLGetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER, SQLINTEGER,
                            SQLINTEGER*) {
    return scriptedOnly("SQLGetConnectAttr", args({attribute}), dbc, SQL_HANDLE_DBC);
}

SQLRETURN SQLSetConnectAttr(SQLHDBC dbc, SQLINTEGER attribute, SQLPOINTER value,
                            SQLINTEGER length) {
    // The argument text is the attribute number, a comma, then either the quoted text or the
    // number.
    std::string shown = textAttribute(attribute, length)
                            ? quoted(inputText(static_cast<SQLCHAR*>(value), length))
                            : std::to_string(attributeNumber(value));
    return scriptedOnly("SQLSetConnectAttr", std::to_string(attribute) + "," + shown, dbc,
                        SQL_HANDLE_DBC);
}

SQLRETURN SQLConnect(SQLHDBC dbc, SQLCHAR* dsn, SQLSMALLINT dsnLength, SQLCHAR* user,
                     SQLSMALLINT userLength, SQLCHAR* password, SQLSMALLINT passwordLength) {
    // All three texts, password included, go into the call's argument text.
    Call call("SQLConnect", quoted(inputText(dsn, dsnLength)) + "," +
                                quoted(inputText(user, userLength)) + "," +
                                quoted(inputText(password, passwordLength)));
    Handle* handle = call.handle(dbc, SQL_HANDLE_DBC);
    if (handle == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    // Connecting a handle that is already connected fails and leaves the handle unchanged.
    if (handle->connected) {
        return SQL_ERROR;
    }
    handle->connected = true;
    return call.result();
}

SQLRETURN SQLDriverConnect(SQLHDBC dbc, SQLHWND, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR* out,
                           SQLSMALLINT outCapacity, SQLSMALLINT* outLength, SQLUSMALLINT) {
    std::string input = inputText(in, inLength);
    Call call("SQLDriverConnect", quoted(input));
    Handle* handle = call.handle(dbc, SQL_HANDLE_DBC);
    if (handle == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    if (handle->connected) {
        return SQL_ERROR;
    }
    // The handle counts as connected before the output is written, so a truncated output still
    // leaves it connected.
    handle->connected = true;
    const auto& scripted = call.state().driverConnectOutput;
    // The output echoes the input connection string unless a scripted output is set.
    return call.result(answerText(scripted ? *scripted : input, out, outCapacity, outLength));
}

#ifndef FAKEODBC_OMIT_BROWSE_CONNECT
SQLRETURN SQLBrowseConnect(SQLHDBC dbc, SQLCHAR* in, SQLSMALLINT inLength, SQLCHAR*, SQLSMALLINT,
                           SQLSMALLINT*) {
    return scriptedOnly("SQLBrowseConnect", quoted(inputText(in, inLength)), dbc, SQL_HANDLE_DBC);
}
#endif

SQLRETURN SQLGetInfo(SQLHDBC dbc, SQLUSMALLINT type, SQLPOINTER value, SQLSMALLINT bufferLength,
                     SQLSMALLINT* length) {
    // The argument text carries the buffer length as well.
    Call call("SQLGetInfo", std::to_string(type) + ",buflen=" + std::to_string(bufferLength));
    if (call.handle(dbc, SQL_HANDLE_DBC) == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    auto found = call.state().info.find(type);
    // An info type with no scripted answer is an error.
    if (found == call.state().info.end()) {
        return SQL_ERROR;
    }
    return call.result(writeInfo(found->second, value, bufferLength, length));
}

SQLRETURN SQLEndTran(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT completion) {
    Call call("SQLEndTran", args({type, completion}));
    Handle* found = call.handle(handle, type);
    // Only connection and environment handles end transactions. A connection must be connected; an
    // environment need not be.
    if (found == nullptr || (type != SQL_HANDLE_DBC && type != SQL_HANDLE_ENV)) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    if (type == SQL_HANDLE_DBC && !found->connected) {
        return SQL_ERROR;
    }
    return call.result();
}

SQLRETURN SQLDisconnect(SQLHDBC dbc) {
    Call call("SQLDisconnect", "");
    Handle* handle = call.handle(dbc, SQL_HANDLE_DBC);
    if (handle == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    // Disconnecting a handle that is not connected fails and releases nothing.
    if (!handle->connected) {
        return SQL_ERROR;
    }
    // Disconnecting frees the statements of the connection.
    call.state().handles.releaseChildren(handle);
    handle->connected = false;
    return call.result();
}

// A handle unknown for the given type is invalid before anything else is checked.
SQLRETURN SQLFreeHandle(SQLSMALLINT type, SQLHANDLE handle) {
    Call call("SQLFreeHandle", args({type}));
    Handle* found = call.handle(handle, type);
    if (found == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    // A connected connection, or an environment with connections, is still in use.
    if (found->connected || (type == SQL_HANDLE_ENV && call.state().handles.hasChildren(found))) {
        return SQL_ERROR;
    }
    call.state().handles.release(found);
    return call.result();
}

} // extern "C"
