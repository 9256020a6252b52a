// GoogleTest glue for tests that run against every database kind:
//
//   class CardTable : public ::testing::TestWithParam<std::string> {};
//   TEST_P(CardTable, Works) {
//       OSTREVIN_TARGET_OR_SKIP(target, GetParam());
//       LoadSchema(target);
//       ... connect with target.Dsn / target.User / target.Password ...
//   }
//   INSTANTIATE_TEST_SUITE_P(Db, CardTable, ::testing::ValuesIn(TargetKinds()));
#pragma once

#include "support/NativeClient.h"
#include "support/OdbcConfig.h"
#include "support/Targets.h"

#include <gtest/gtest.h>

// Declares `const TDbTarget& var`, a fresh database of that kind, or skips the
// test when the kind is not available here (fails instead on CI).
#define OSTREVIN_TARGET_OR_SKIP(var, kind)                                                         \
    std::string var##Reason;                                                                       \
    const std::optional<TDbTarget> var##Made = MakeTarget(kind, &var##Reason);                     \
    if (!var##Made)                                                                                \
        GTEST_SKIP() << var##Reason;                                                               \
    const TDbTarget& var = *var##Made
