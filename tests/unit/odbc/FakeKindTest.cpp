// The database kind comes from the connection text, never from its password.
#include "FakeOdbcFixture.h"

namespace fakeodbctest {
namespace {

// Completed is the text the fake returns as the completed connection string, from which TODBC
// derives the kind; Expected is the kind that text must give.
struct TKindCase {
    const char* Name;
    const char* Completed;
    TDatabaseKind Expected;
};

class FakeKindTest : public FakeOdbcTest, public testing::WithParamInterface<TKindCase> {};

TEST_P(FakeKindTest, PasswordTextDoesNotDecideTheKind) {
    // Scripted before Connected, because the completed string is what Connected's driver connect
    // returns.
    fake.driverConnectOutput(std::string(GetParam().Completed));
    auto connection = Connected();
    EXPECT_EQ(connection->DatabaseKind(), GetParam().Expected);
}

// A password pair never names the kind, whatever the spelling of its key (PWD, pwd, Password) and
// even when braced with a semicolon and a doubled closing brace inside; only the other pairs, such
// as the DRIVER value, decide it.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeKindTest,
    testing::Values(
        TKindCase{"PasswordHoldsOracle", "DRIVER={MariaDB};SERVER=h;PWD=Oracle#1;UID=u", dkMySQL},
        TKindCase{"LowerCaseKey", "DRIVER={MariaDB};pwd=firebird", dkMySQL},
        TKindCase{"PasswordKeyword", "Password=oracle;Driver={PostgreSQL ANSI}", dkUnknown},
        TKindCase{"BracedPasswordWithSemicolon", "DRIVER={MariaDB};PWD={x;oracle}};y};UID=u",
                  dkMySQL},
        TKindCase{"OtherPairsStillCount", "DRIVER={Oracle in OraHome};PWD=mysql", dkOracle}),
    [](const testing::TestParamInfo<TKindCase>& info) { return info.param.Name; });

} // namespace
} // namespace fakeodbctest
