// Binding of the driver manager: a library that cannot be bound leaves the
// connection unusable without a single call into it, and connections bound to
// the same library do not depend on each other.
#include "FakeOdbcFixture.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

namespace fakeodbctest {
namespace {

using FakeBindingTest = FakeOdbcTest;

// True while some part of the process holds a load reference of `path`.
bool IsLoaded(const std::string& path) {
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (handle == nullptr)
        return false;
    dlclose(handle);
    return true;
}

// A private copy of a fake library file, so that whether it is loaded shows
// only this test's references: the fake's call log pins a library that served
// it for the life of the thread.
class TLibraryCopy {
public:
    TLibraryCopy(const std::string& source, const std::string& tag)
        : Path(testing::TempDir() + "ostrevin-fakeodbc-" + tag + "-" + std::to_string(getpid()) +
               ".so") {
        std::filesystem::copy_file(source, Path, std::filesystem::copy_options::overwrite_existing);
    }
    ~TLibraryCopy() { std::filesystem::remove(Path); }
    TLibraryCopy(const TLibraryCopy&) = delete;
    TLibraryCopy& operator=(const TLibraryCopy&) = delete;

    const std::string Path;
};

// Every operation of a connection that could not be bound.
void UseUnboundConnection(TODBC& connection) {
    EXPECT_FALSE(connection.Usable());
    EXPECT_FALSE(connection.Connect("cards", "clerk", "not-a-secret", "db", true, "Drv", "X=1"));
    EXPECT_FALSE(connection.Connected());
    EXPECT_TRUE(connection.EndTransaction(true));
    connection.Disconnect();
    TODBCStatement statement(connection);
    EXPECT_FALSE(statement.HandleAllocated());
    EXPECT_FALSE(statement.Execute("SELECT * FROM card"));
}

TEST_F(FakeBindingTest, LibraryLackingOneEntryPointMakesNoCallAndHoldsNoReference) {
    const TLibraryCopy copy(fakeodbc::FakeOdbc::incompleteLibraryPath(), "incomplete");
    const std::string& incomplete = copy.Path;
    setenv("OSTREVIN_ODBC_LIBRARY", incomplete.c_str(), 1);
    ASSERT_FALSE(IsLoaded(incomplete));
    {
        TODBC connection;
        EXPECT_FALSE(IsLoaded(incomplete));
        UseUnboundConnection(connection);
    }
    EXPECT_FALSE(IsLoaded(incomplete));
}

TEST_F(FakeBindingTest, LibraryLackingOneEntryPointReceivesNoCall) {
    // The incomplete copy keeps a call log of its own; holding it open here
    // lets the test read that log.
    fakeodbc::FakeOdbc incomplete(fakeodbc::FakeOdbc::incompleteLibraryPath());
    incomplete.reset();
    incomplete.useAsDriverManager();
    {
        TODBC connection;
        UseUnboundConnection(connection);
    }
    EXPECT_EQ(incomplete.log(), "");
    EXPECT_EQ(fake.log(), "");
}

TEST_F(FakeBindingTest, MissingLibraryFileLeavesTheConnectionUnusable) {
    setenv("OSTREVIN_ODBC_LIBRARY", "/nonexistent/ostrevin/libodbc-missing.so.2", 1);
    {
        TODBC connection;
        UseUnboundConnection(connection);
    }
    EXPECT_EQ(fake.log(), "");
}

TEST_F(FakeBindingTest, ConstructionAllocatesTheEnvironmentForOdbc3) {
    TODBC connection;
    EXPECT_TRUE(connection.Usable());
    EXPECT_EQ(fake.calls(),
              (std::vector<std::string>{"SQLAllocHandle(1)", "SQLSetEnvAttr(200,3)"}));
}

// The configured library may change between constructions; a copy that
// cannot be bound must not disturb the entry points a live connection uses.
TEST_F(FakeBindingTest, FailedBindingOfAnotherLibraryLeavesABoundConnectionUsable) {
    fake.result("SELECT * FROM card").column("ID", kInteger, 11).row({"7"});
    auto bound = Connected();
    const TLibraryCopy copy(fakeodbc::FakeOdbc::incompleteLibraryPath(), "another");
    setenv("OSTREVIN_ODBC_LIBRARY", copy.Path.c_str(), 1);
    {
        TODBC unbound;
        EXPECT_FALSE(unbound.Usable());
    }
    ASSERT_FALSE(IsLoaded(copy.Path));
    TODBCStatement statement(*bound);
    EXPECT_TRUE(statement.Execute("SELECT * FROM card"));
    EXPECT_EQ(statement.FieldAsInteger("ID"), 7);
    EXPECT_TRUE(bound->EndTransaction(true));
}

struct TEnvironmentFailure {
    const char* Pattern;
    std::vector<std::string> Calls; // construction and destruction
};

class FakeEnvironmentFailure : public FakeOdbcTest,
                               public testing::WithParamInterface<TEnvironmentFailure> {};

TEST_P(FakeEnvironmentFailure, LeavesTheConnectionUnusableWithoutFurtherCalls) {
    fake.scriptReturnFor(GetParam().Pattern, kError);
    {
        TODBC connection;
        EXPECT_FALSE(connection.Usable());
        EXPECT_FALSE(connection.Connect("", "", "", "", false, "Drv", ""));
        EXPECT_TRUE(connection.EndTransaction(false));
    }
    EXPECT_EQ(fake.calls(), GetParam().Calls);
    EXPECT_EQ(fake.liveHandles(1), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FakeEnvironmentFailure,
    testing::Values(TEnvironmentFailure{"SQLAllocHandle(1)", {"SQLAllocHandle(1)"}},
                    TEnvironmentFailure{
                        "SQLSetEnvAttr(200,3)",
                        {"SQLAllocHandle(1)", "SQLSetEnvAttr(200,3)", "SQLFreeHandle(1)"}}));

// Runs without the fixture, whose FakeOdbc would hold a reference of its own,
// and never reads the call log of its copy.
TEST(FakeBindingReferences, DestroyingOneOfTwoConnectionsLeavesTheOtherUsable) {
    const TLibraryCopy copy(fakeodbc::FakeOdbc::libraryPath(), "references");
    const std::string& path = copy.Path;
    setenv("OSTREVIN_ODBC_LIBRARY", path.c_str(), 1);
    ASSERT_FALSE(IsLoaded(path));
    auto survivor = std::make_unique<TODBC>();
    {
        TODBC other;
        EXPECT_TRUE(other.Usable());
    }
    // The survivor's own reference keeps the library mapped.
    EXPECT_TRUE(IsLoaded(path));
    {
        // The copy is fresh, so its state needs no reset (which would also
        // invalidate the survivor's environment handle).
        fakeodbc::FakeOdbc fake(path);
        fake.result("SELECT * FROM card").column("ID", kInteger, 11).row({"7"});
        ASSERT_TRUE(survivor->Connect("", "", "", "", false, "Drv", ""));
        {
            TODBCStatement statement(*survivor);
            EXPECT_TRUE(statement.Execute("SELECT * FROM card"));
            EXPECT_EQ(statement.FieldAsInteger("id"), 7);
        }
        survivor.reset();
        EXPECT_EQ(fake.liveHandles(1), 0);
    }
    EXPECT_FALSE(IsLoaded(path));
}

} // namespace
} // namespace fakeodbctest
