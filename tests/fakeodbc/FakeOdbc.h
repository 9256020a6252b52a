// Test-side access to the fake ODBC driver manager. FakeOdbc loads the same
// library file that the code under test will load (FAKEODBC_LIBRARY_PATH, set
// by the CMake function fakeodbc_use), so both share one copy of its state:
//
//   fakeodbc::FakeOdbc fake;
//   fake.reset();
//   fake.scriptReturnFor("SQLSetStmtAttr(7,3)", SQL_ERROR);
//   fake.result("SELECT * FROM card").column("ID", SQL_INTEGER, 11).row({"7"});
//   fake.useAsDriverManager();          // OSTREVIN_ODBC_LIBRARY = the fake
//   ... run the code under test ...
//   EXPECT_EQ(fake.count("SQLSetStmtAttr"), 5);
#pragma once

#include "FakeOdbcControl.h"

#include <dlfcn.h>

#include <cstdlib>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fakeodbc {

using Cell = std::optional<std::string>; // std::nullopt is an SQL NULL

class FakeOdbc {
public:
#ifdef FAKEODBC_LIBRARY_PATH
    FakeOdbc() : FakeOdbc(FAKEODBC_LIBRARY_PATH) {}
    static const char* libraryPath() {
        return FAKEODBC_LIBRARY_PATH;
    }
#endif
#ifdef FAKEODBC_INCOMPLETE_LIBRARY_PATH
    // The copy that lacks SQLBrowseConnect.
    static const char* incompleteLibraryPath() {
        return FAKEODBC_INCOMPLETE_LIBRARY_PATH;
    }
#endif

    explicit FakeOdbc(std::string path) : path_(std::move(path)), library_(open(path_)) {}
    ~FakeOdbc() {
        dlclose(library_);
    }
    FakeOdbc(const FakeOdbc&) = delete;
    FakeOdbc& operator=(const FakeOdbc&) = delete;

    const std::string& path() const {
        return path_;
    }
    void* library() const {
        return library_;
    }
    // Points the code under test at this library.
    void useAsDriverManager() const {
        setenv("OSTREVIN_ODBC_LIBRARY", path_.c_str(), 1);
    }
    // An exported entry point, e.g. entry<PSQLFetch>("SQLFetch"); null when missing.
    template <class F> F entry(const char* name) const {
        return reinterpret_cast<F>(dlsym(library_, name));
    }

    void reset() {
        reset_();
    }

    // The call log as one text, one line per call, each ending in '\n'.
    std::string log() const {
        return callLog_();
    }
    std::vector<std::string> calls() const {
        std::vector<std::string> lines;
        std::istringstream in(log());
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }
    // Number of logged calls of `function`.
    int count(const std::string& function) const {
        int found = 0;
        for (const std::string& line : calls()) {
            found += line.rfind(function + "(", 0) == 0 ? 1 : 0;
        }
        return found;
    }
    void clearLog() {
        clearCallLog_();
    }

    FakeOdbc& setDefaultReturn(const std::string& function, int code) {
        setDefaultReturn_(function.c_str(), code);
        return *this;
    }
    FakeOdbc& scriptReturn(const std::string& function, int code) {
        scriptReturn_(function.c_str(), code);
        return *this;
    }
    // `pattern` is a whole call-log line, or its start followed by '*'.
    FakeOdbc& scriptReturnFor(const std::string& pattern, int code, int times = 1) {
        scriptReturnFor_(pattern.c_str(), code, times);
        return *this;
    }
    FakeOdbc& scriptExec(const std::string& sql, int code, bool prefix = false, int times = -1) {
        scriptExec_(sql.c_str(), prefix ? 1 : 0, code, times);
        return *this;
    }
    // The next `times` SQLAllocHandle calls for `handleType` fail with SQL_ERROR.
    FakeOdbc& failAllocation(int handleType, int times = 1) {
        return scriptReturnFor("SQLAllocHandle(" + std::to_string(handleType) + ")", -1, times);
    }

    FakeOdbc& execDelay(int milliseconds) {
        setExecDelay_(milliseconds);
        return *this;
    }
    void releaseExecutions() {
        releaseExecutions_();
    }
    int executingCount() const {
        return executingCount_();
    }
    int cancelCount() const {
        return cancelCount_();
    }

    FakeOdbc& infoUShort(int infoType, unsigned value) {
        setInfoUShort_(infoType, value);
        return *this;
    }
    FakeOdbc& infoUInt(int infoType, unsigned value) {
        setInfoUInt_(infoType, value);
        return *this;
    }
    FakeOdbc& infoText(int infoType, const std::string& value) {
        setInfoText_(infoType, value.c_str());
        return *this;
    }
    FakeOdbc& removeInfo(int infoType) {
        removeInfo_(infoType);
        return *this;
    }
    FakeOdbc& stmtAttrReadBack(int attribute, long long value) {
        setStmtAttrReadBack_(attribute, value);
        return *this;
    }
    // std::nullopt: echo the input string.
    FakeOdbc& driverConnectOutput(const std::optional<std::string>& text) {
        setDriverConnectOutput_(text ? text->c_str() : nullptr);
        return *this;
    }
    FakeOdbc& dataSource(const std::string& name, const std::string& description) {
        addDataSource_(name.c_str(), description.c_str());
        return *this;
    }
    // handleType 0: for every handle type. An empty fieldMessage repeats the message.
    FakeOdbc& diag(const std::string& state, int nativeError, const std::string& message,
                   int handleType = 0, const std::string& fieldMessage = "") {
        addDiagRecord_(handleType, state.c_str(), nativeError, message.c_str(),
                       fieldMessage.c_str());
        return *this;
    }

    // Starts a result set for executions of `sql` (std::nullopt: any other text).
    FakeOdbc& result(const std::optional<std::string>& sql, bool prefix = false, int times = -1) {
        scriptResult_(sql ? sql->c_str() : nullptr, prefix ? 1 : 0, times);
        return *this;
    }
    FakeOdbc& column(const std::string& name, int conciseType, long long displaySize) {
        addColumn_(name.c_str(), conciseType, displaySize);
        return *this;
    }
    FakeOdbc& row(const std::vector<Cell>& cells) {
        std::vector<const char*> values;
        for (const Cell& cell : cells) {
            values.push_back(cell ? cell->c_str() : nullptr);
        }
        addRow_(static_cast<int>(values.size()), values.data());
        return *this;
    }
    FakeOdbc& singleRead(bool enabled) {
        setGetDataSingleRead_(enabled ? 1 : 0);
        return *this;
    }
    int liveHandles(int handleType) const {
        return liveHandleCount_(handleType);
    }

private:
    // Runs before the control functions are resolved.
    static void* open(const std::string& path) {
        void* library = dlopen(path.c_str(), RTLD_NOW);
        if (library == nullptr) {
            throw std::runtime_error("cannot load " + path + ": " + dlerror());
        }
        return library;
    }

    template <class F> F resolve(const char* name) const {
        auto found = reinterpret_cast<F>(dlsym(library_, name));
        if (found == nullptr) {
            throw std::runtime_error(path_ + " lacks " + name);
        }
        return found;
    }

    std::string path_;
    void* library_;

#define FAKEODBC_BIND(member, name) decltype(&::name) member = resolve<decltype(&::name)>(#name)
    FAKEODBC_BIND(reset_, FakeOdbc_Reset);
    FAKEODBC_BIND(callLog_, FakeOdbc_CallLog);
    FAKEODBC_BIND(clearCallLog_, FakeOdbc_ClearCallLog);
    FAKEODBC_BIND(setDefaultReturn_, FakeOdbc_SetDefaultReturn);
    FAKEODBC_BIND(scriptReturn_, FakeOdbc_ScriptReturn);
    FAKEODBC_BIND(scriptReturnFor_, FakeOdbc_ScriptReturnFor);
    FAKEODBC_BIND(scriptExec_, FakeOdbc_ScriptExec);
    FAKEODBC_BIND(setExecDelay_, FakeOdbc_SetExecDelay);
    FAKEODBC_BIND(releaseExecutions_, FakeOdbc_ReleaseExecutions);
    FAKEODBC_BIND(executingCount_, FakeOdbc_ExecutingCount);
    FAKEODBC_BIND(cancelCount_, FakeOdbc_CancelCount);
    FAKEODBC_BIND(setInfoUShort_, FakeOdbc_SetInfoUShort);
    FAKEODBC_BIND(setInfoUInt_, FakeOdbc_SetInfoUInt);
    FAKEODBC_BIND(setInfoText_, FakeOdbc_SetInfoText);
    FAKEODBC_BIND(removeInfo_, FakeOdbc_RemoveInfo);
    FAKEODBC_BIND(setStmtAttrReadBack_, FakeOdbc_SetStmtAttrReadBack);
    FAKEODBC_BIND(setDriverConnectOutput_, FakeOdbc_SetDriverConnectOutput);
    FAKEODBC_BIND(addDataSource_, FakeOdbc_AddDataSource);
    FAKEODBC_BIND(addDiagRecord_, FakeOdbc_AddDiagRecord);
    FAKEODBC_BIND(scriptResult_, FakeOdbc_ScriptResult);
    FAKEODBC_BIND(addColumn_, FakeOdbc_AddColumn);
    FAKEODBC_BIND(addRow_, FakeOdbc_AddRow);
    FAKEODBC_BIND(setGetDataSingleRead_, FakeOdbc_SetGetDataSingleRead);
    FAKEODBC_BIND(liveHandleCount_, FakeOdbc_LiveHandleCount);
#undef FAKEODBC_BIND
};

} // namespace fakeodbc
