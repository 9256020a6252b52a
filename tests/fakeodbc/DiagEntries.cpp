// Diagnostic entry points: the records posted on a handle, else the scripted
// records for its handle type.
#include "EntryPoints.h"
#include "State.h"
#include "TextOut.h"

#include <cstring>

using namespace fakeodbc;

namespace {

// These are field identifiers that SQLGetDiagField compares against `field`.
constexpr SQLSMALLINT kDiagNumber = 2;
constexpr SQLSMALLINT kDiagNative = 5;
constexpr SQLSMALLINT kDiagSqlState = 4;

// Records posted on the handle take the place of all scripted records. Otherwise the scripted
// records are used, filtered to this handle type or type 0 and kept in the order they were added.
// The returned pointers point into those containers.
std::vector<const DiagRecord*> recordsFor(const State& state, const Handle& handle) {
    std::vector<const DiagRecord*> records;
    if (!handle.posted.empty()) {
        for (const DiagRecord& record : handle.posted) {
            records.push_back(&record);
        }
        return records;
    }
    for (const DiagRecord& record : state.diagnostics) {
        if (record.handleType == 0 || record.handleType == handle.type) {
            records.push_back(&record);
        }
    }
    return records;
}

// A null target is skipped. memcpy makes no alignment assumption about the caller's buffer.
void writeInteger(SQLPOINTER target, SQLINTEGER value) {
    if (target != nullptr) {
        std::memcpy(target, &value, sizeof value);
    }
}

} // namespace

extern "C" {

SQLRETURN SQLGetDiagRec(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLCHAR* state,
                        SQLINTEGER* native, SQLCHAR* message, SQLSMALLINT capacity,
                        SQLSMALLINT* length) {
    Call call("SQLGetDiagRec", args({type, number}));
    // A handle that diagHandle rejects returns SQL_INVALID_HANDLE before call.proceed() is
    // consulted.
    Handle* found = call.diagHandle(handle, type);
    if (found == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    auto records = recordsFor(call.state(), *found);
    // Record numbers are 1-based. With two records, number 2 reads records[1], number 3 gives
    // SQL_NO_DATA, and 0 or a negative number gives SQL_ERROR.
    if (number < 1) {
        return SQL_ERROR;
    }
    if (static_cast<std::size_t>(number) > records.size()) {
        return SQL_NO_DATA;
    }
    const DiagRecord& record = *records[number - 1];
    // The state buffer is copied with a fixed size of 6, because SQLGetDiagRec passes no capacity
    // for it.
    copyText(record.state, state, 6);
    if (native != nullptr) {
        *native = record.nativeError;
    }
    // answerText copies the message within `capacity` and reports the full length. Its return code
    // is then passed to call.result.
    return call.result(answerText(record.message, message, capacity, length));
}

SQLRETURN SQLGetDiagField(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT number, SQLSMALLINT field,
                          SQLPOINTER value, SQLSMALLINT capacity, SQLSMALLINT* length) {
    Call call("SQLGetDiagField", args({type, number, field}));
    Handle* found = call.diagHandle(handle, type);
    if (found == nullptr) {
        return SQL_INVALID_HANDLE;
    }
    if (!call.proceed()) {
        return call.result();
    }
    auto records = recordsFor(call.state(), *found);
    // Number 0 with the count field is a header query. It succeeds even with no records, writing 0
    // in that case.
    if (number == 0 && field == kDiagNumber) {
        writeInteger(value, static_cast<SQLINTEGER>(records.size()));
        return call.result();
    }
    if (number < 1) {
        return SQL_ERROR;
    }
    if (static_cast<std::size_t>(number) > records.size()) {
        return SQL_NO_DATA;
    }
    const DiagRecord& record = *records[number - 1];
    switch (field) {
    case SQL_DIAG_MESSAGE_TEXT:
        // A non-empty fieldMessage takes precedence over message for this field only.
        return call.result(
            answerText(record.fieldMessage.empty() ? record.message : record.fieldMessage, value,
                       capacity, length));
    case kDiagSqlState:
        return call.result(answerText(record.state, value, capacity, length));
    case kDiagNative:
        writeInteger(value, record.nativeError);
        return call.result();
    // Any other field returns SQL_ERROR directly, without going through call.result.
    default:
        return SQL_ERROR;
    }
}

} // extern "C"
