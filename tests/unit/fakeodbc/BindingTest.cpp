/*
 * Checks how the fake library exposes its entry points: the full build exports each of the 40
 * names, the incomplete build lacks only SQLBrowseConnect, and a second dlopen of the fake's path
 * reaches the same state the test object inspects.
 */
#include "OdbcApi.h"

#include <dlfcn.h>

#include <vector>

namespace {

// Expands the entry-point list into the stringized names, in binding order.
std::vector<const char*> entryPointNames() {
    std::vector<const char*> names;
#define ODBC_NAME(name) names.push_back(#name);
    ODBC_ENTRY_POINTS(ODBC_NAME)
#undef ODBC_NAME
    return names;
}

TEST(FakeOdbcBinding, ExportsAllFortyEntryPoints) {
    fakeodbc::FakeOdbc fake;
    auto names = entryPointNames();
    ASSERT_EQ(names.size(), 40u);
    for (const char* name : names) {
        EXPECT_NE(dlsym(fake.library(), name), nullptr) << name;
    }
}

TEST(FakeOdbcBinding, IncompleteCopyLacksOnlySQLBrowseConnect) {
    fakeodbc::FakeOdbc incomplete(fakeodbc::FakeOdbc::incompleteLibraryPath());
    for (const char* name : entryPointNames()) {
        bool expected = std::string(name) != "SQLBrowseConnect";
        EXPECT_EQ(dlsym(incomplete.library(), name) != nullptr, expected) << name;
    }
}

TEST(FakeOdbcBinding, TestAndLoaderShareOneState) {
    fakeodbc::FakeOdbc fake;
    fake.reset();
    // A second load of the same path, as the code under test makes, sees the
    // same call log.
    void* again = dlopen(fakeodbc::FakeOdbc::libraryPath(), RTLD_NOW);
    ASSERT_NE(again, nullptr);
    auto alloc = reinterpret_cast<PSQLAllocHandle>(dlsym(again, "SQLAllocHandle"));
    SQLHANDLE env = nullptr;
    EXPECT_EQ(alloc(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    // The log holds just this call, so the library handle from dlopen shares its state with fake.
    EXPECT_EQ(fake.log(), "SQLAllocHandle(1)\n");
    EXPECT_EQ(fake.liveHandles(SQL_HANDLE_ENV), 1);
    // Balances the dlopen above so the extra reference is dropped.
    dlclose(again);
}

} // namespace
