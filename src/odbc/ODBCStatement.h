// TODBCStatement: one statement on a TODBC connection. It configures its
// cursor, runs SQL text on the connection's worker while the calling thread
// keeps its event loop alive, moves through the result and reads the values of
// the current row by column name.
#pragma once

#include "odbc/ColInfoList.h"
#include "odbc/ODBCDef.h"
#include "platform/DateTime.h"

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

class TODBC;

enum TFetchDirection : std::uint8_t {
    fdNext = 0,
    fdFirst = 1,
    fdLast = 2,
    fdPrior = 3,
    fdAbsolute = 4,
    fdRelative = 5,
};

using TodBytes = std::vector<std::uint8_t>;

// One argument of ExecuteFmt: an integer for %d, a text for %s.
using TFormatArgument = std::variant<long long, std::string>;

// %d and %s filled in order with the arguments, "%%" gives "%". Text is
// inserted unchanged: escape it before it goes into a string literal.
std::string FormatSql(std::string_view format, std::initializer_list<TFormatArgument> arguments);

// The word after the second blank, upper-cased and trimmed.
std::string ThirdWord(const std::string& sql);

// Texts as the drivers deliver them: YYYY-MM-DD, HH:MM:SS, YYYY-MM-DD HH:MM:SS.
TDateTime ParseDbDate(const std::string& text);
TDateTime ParseDbTime(const std::string& text);
TDateTime ParseDbDateTime(const std::string& text);

class TODBCStatement {
public:
    TODBCStatement(TODBC& connection, bool readOnly = false, bool plainHandle = false);
    ~TODBCStatement();
    TODBCStatement(const TODBCStatement&) = delete;
    TODBCStatement& operator=(const TODBCStatement&) = delete;

    // For a query: whether a first row came (and it is then the current row).
    bool Execute(const std::string& sql, bool forceFetch = false, bool prepared = false);
    bool ExecuteFmt(std::string_view format, std::initializer_list<TFormatArgument> arguments);
    bool Fetch(std::uint8_t direction, std::int32_t offset);

    bool Eof() const { return EofFlag; }
    bool Executing() const { return ExecutingFlag; }
    bool HandleAllocated() const { return HandleAllocatedFlag; }
    bool ForwardOnly() const { return ForwardOnlyFlag; }
    bool BindColumns() const { return BindColumnsFlag; }
    SQLHSTMT StatementHandle() const { return Handle; }
    const TColInfoList& Columns() const { return ColumnList; }
    const std::vector<TodBytes>& Buffers() const { return BufferList; }

    // Set by code that runs while an execution waits; the wait then cancels it.
    std::atomic<bool> CancelRequested{false};

    int FieldIndex(const std::string& name) const;
    std::string FieldAsString(const std::string& name);
    std::int32_t FieldAsInteger(const std::string& name);
    bool FieldAsBoolean(const std::string& name);
    TDateTime FieldAsDateTime(const std::string& name);

private:
    friend class TODBC;

    bool AllocatePlainHandle();
    bool AllocateCursorHandle(bool readOnly);
    SQLRETURN SetConcurrency(bool readOnly);
    SQLRETURN SetCursorType();
    std::int32_t RunExecDirect(SQLHSTMT handle, const std::string& sql);
    void ResetStatement();
    void FreeStatementHandle();
    void ReleaseFromConnection();
    void CheckStatementResult(SQLRETURN code);
    bool StatementDiagnostic(int recordNumber, std::string& text);

    void DescribeColumns();
    void DescribeColumn(SQLUSMALLINT columnNumber, std::string& name, SQLSMALLINT& type,
                        SQLLEN& size);
    void BindColumnBuffer(int index);
    void ClearBuffers();
    TColumnType ColumnTypeOf(int index) const;
    std::int32_t ColumnSizeOf(int index) const;
    std::string ColumnText(int index);
    std::string ReadColumnText(int index, TColumnType type);
    SQLLEN ColumnDataLength(int index, TColumnType type);
    SQLLEN ReadColumnData(int index, SQLSMALLINT cType, SQLPOINTER buffer, SQLLEN bufferLength);

    // Values read on demand from the current row. Some drivers (MariaDB) hand a
    // column out only once per row, so a second read is answered from here.
    struct TRowValue {
        bool HasText = false;
        std::string Text;
        bool HasInteger = false;
        std::int32_t Integer = 0;
    };
    void ForgetRowValues();

    TODBC* Connection;
    SQLHSTMT Handle = nullptr;
    bool HandleAllocatedFlag = false;
    TColInfoList ColumnList;
    bool BindColumnsFlag;
    std::vector<TodBytes> BufferList;
    std::vector<TRowValue> RowValues;
    bool ForwardOnlyFlag = false;
    bool EofFlag = false;
    std::atomic<bool> ExecutingFlag{false};
};
