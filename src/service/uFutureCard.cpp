// The sweep of the futurecard queue into card: every due row (or any row whose
// card exists) is applied or refused, then deleted from the queue.
#include "service/uMain.h"

#include "log/MessLog.h"
#include "odbc/ODBC.h"
#include "odbc/Transaction.h"
#include "odbc/sql.h"
#include "platform/Text.h"
#include "service/CardRules.h"

#include <array>
#include <optional>

namespace {

// The holder's details, copied from the queued row to the card in this order.
constexpr std::array<const char*, 14> PersonalFields = {
    "DESCR",     "LAST_NAME", "FIRST_NAME", "STR_EET", "CI_TY",  "POST_CODE", "PHONE_RES",
    "PHONE_BUS", "LICENSE_1", "LICENSE_2",  "MISC_1",  "MISC_2", "MISC_3",    "MISC_4"};

// What the sweep needs of the card a row names, read once.
struct TExistingCard {
    bool Exists = false;
    int TypeId = 0;
    int DebitLeft = 0;
    TDateTime Expiry = 0;
};

// The type written into the card and the flags that choose its rule; Id -1
// when no type was found.
struct TCardType {
    int Id = -1;
    bool Monthly = false;
    bool Debit = false;
    bool GlobalExpiry = false;
};

void Report(TMessLog* log, const std::string& message) {
    if (log)
        log->WriteMessage(message);
}

// A and C in either case are applied alike; any other command, the empty one
// included, stays queued.
bool IsApplyCommand(const std::string& command) {
    const std::string upper = UpperCase(command);
    return !upper.empty() && (upper[0] == 'A' || upper[0] == 'C');
}

// The lookups only read, so their statements ask for read-only cursors: an
// updatable one costs psqlODBC a PREPARE and a DEALLOCATE of a row-refresh
// query around every SELECT, two extra round trips per lookup.
TExistingCard FindCard(int number) {
    TExistingCard card;
    TODBCStatement lookup(*MainConnection, true, false);
    card.Exists = lookup.ExecuteFmt("SELECT * FROM card WHERE number = %d", {number});
    if (card.Exists) {
        card.TypeId = lookup.FieldAsInteger("type_id");
        card.DebitLeft = lookup.FieldAsInteger("debit_left");
        card.Expiry = lookup.FieldAsDateTime("exp_iry");
    }
    return card;
}

TCardType TypeOfRow(TODBCStatement& typeRow, int id) {
    return {id, typeRow.FieldAsBoolean("monthly_flg"), typeRow.FieldAsBoolean("debit_flg"),
            typeRow.FieldAsBoolean("global_expiry")};
}

// The existing card's own type, unless the row names another type that exists;
// a name that is not found leaves the card's type in use.
TCardType ResolveType(const TExistingCard& card, const std::string& upperName,
                      const TSql& builder) {
    TCardType type;
    TODBCStatement lookup(*MainConnection, true, false);
    if (card.Exists) {
        type.Id = card.TypeId;
        if (lookup.ExecuteFmt("SELECT * FROM card_type WHERE id = %d", {card.TypeId}))
            type = TypeOfRow(lookup, card.TypeId);
    }
    if (!upperName.empty() && lookup.Execute("SELECT * FROM card_type WHERE Upper(name) = '" +
                                             builder.EscapeValue(upperName) + "'"))
        type = TypeOfRow(lookup, lookup.FieldAsInteger("id"));
    return type;
}

// A pool that is not found is only a warning: the card is written without it.
void AddPool(TODBCStatement& queue, int number, TSql& builder, TMessLog* log) {
    const std::string group = queue.FieldAsString("group_name");
    if (group.empty())
        return;
    TODBCStatement lookup(*MainConnection, true, false);
    if (lookup.Execute("SELECT id FROM cardpool WHERE name = '" + builder.EscapeValue(group) + "'"))
        builder.AddInteger("group_id", lookup.FieldAsInteger("id"));
    else if (!MainConnection->Lost())
        Report(log, "Warning! Invalid group name for card " + std::to_string(number));
}

// A top-up, an extension by days or a monthly pass, by the type's flags. False
// when the row names no month.
bool AddValidity(TODBCStatement& queue, TDateTime now, const TExistingCard& card,
                 const TCardType& type, TSql& builder) {
    const int addValue = queue.FieldAsInteger("add_value");
    if (type.Debit && addValue > 0) {
        // In 64 bits: a balance beyond the column's range is the database's to refuse.
        const long long balance = (card.Exists ? card.DebitLeft : 0LL) + addValue;
        builder.AddField("debit_left", std::to_string(balance), false);
        return true;
    }
    if (!type.Monthly || type.GlobalExpiry) {
        builder.AddDateTime("exp_iry", DayRuleExpiry(now, queue.FieldAsDateTime("exp_iry"),
                                                     card.Exists, card.Expiry, addValue));
        return true;
    }
    const std::optional<TMonthPass> pass =
        MonthRulePass(now, card.Exists ? card.Expiry : now, addValue);
    if (!pass)
        return false;
    if (pass->Start)
        builder.AddDateTime("start_dt", *pass->Start);
    builder.AddDateTime("exp_iry", pass->Expiry);
    return true;
}

// Fills the builder with every card column but the personal fields. Returns
// the message that refuses the row, if it is refused.
std::optional<std::string> ComposeCardChange(TODBCStatement& queue, int number,
                                             const TExistingCard& card, TSql& builder,
                                             TMessLog* log) {
    const std::string typeName = UpperCase(Trim(queue.FieldAsString("card_type")));
    if (!card.Exists && typeName.empty())
        return "A card type must be supplied for a non-existant card with number of " +
               std::to_string(number);
    const TCardType type = ResolveType(card, typeName, builder);
    if (type.Id == -1)
        return "Non-existant card type " + typeName;
    builder.AddInteger("type_id", type.Id);
    if (!type.Monthly)
        builder.AddDateTime("start_dt", queue.FieldAsDateTime("start_dt"));
    builder.AddInteger("number", number);
    AddPool(queue, number, builder, log);
    if (!AddValidity(queue, Now(), card, type, builder))
        return "Invalid month number for card " + std::to_string(number);
    return std::nullopt;
}

bool DeleteQueuedRow(int id) {
    TODBCStatement statement(*MainConnection);
    return statement.ExecuteFmt("DELETE FROM futurecard WHERE id = %d", {id});
}

} // namespace

void TOstrevin::ApplyFutureCards() {
    if (!MainConnection)
        return;
    TODBCStatement queue(*MainConnection);
    TODBCStatement existence(*MainConnection, true, false);
    if (!queue.Execute("SELECT * FROM futurecard"))
        return;
    do {
        if (IsDue(Now(), queue.FieldAsDateTime("start_dt")) ||
            existence.ExecuteFmt("SELECT number FROM card WHERE number = %d",
                                 {queue.FieldAsInteger("number")}))
            ApplyFutureCard(queue);
        // Without the connection the remaining rows wait, queued, for the
        // sweep after the reconnect.
    } while (!MainConnection->Lost() && queue.Fetch(fdNext, 1));
}

void TOstrevin::ApplyFutureCard(TODBCStatement& Queue) {
    const int id = Queue.FieldAsInteger("id");
    if (!IsApplyCommand(Queue.FieldAsString("command")))
        return;
    const int number = Queue.FieldAsInteger("number");
    const TExistingCard card = FindCard(number);
    TSql builder(MainConnection->DatabaseKind());
    const auto refusal = ComposeCardChange(Queue, number, card, builder, Log.get());
    // A lookup that failed because the connection went away proves nothing
    // about the row: it stays queued as it is.
    if (MainConnection->Lost())
        return;
    if (refusal) {
        Report(Log.get(), *refusal);
        DeleteQueuedRow(id);
        return;
    }
    CommitCardRow(id, number, card.Exists, builder, Queue);
}

// The card write and the deletion of its row commit together or not at all,
// so no row is ever applied twice. A failed write is rolled back (PostgreSQL
// accepts nothing more in a failed transaction), stays logged, and its row is
// deleted on its own. A failed deletion takes the card write back with it and
// leaves the row queued for the next sweep.
void TOstrevin::CommitCardRow(int Id, int Number, bool Exists, TSql& Builder,
                              TODBCStatement& Queue) {
    TTransaction transaction(*MainConnection);
    if (!WriteCardRow(Number, Exists, Builder, Queue)) {
        if (MainConnection->Lost())
            return;
        transaction.Rollback();
    }
    if (DeleteQueuedRow(Id))
        transaction.Commit();
}

bool TOstrevin::WriteCardRow(int Number, bool Exists, TSql& Builder, TODBCStatement& Queue) {
    // An empty queued field never clears a stored one; a new card gets all
    // fourteen, empty ones as ''.
    for (const char* name : PersonalFields) {
        const std::string value = Queue.FieldAsString(name);
        if (!value.empty() || !Exists)
            Builder.AddField(name, value, true);
    }
    std::string sql;
    if (Exists) {
        sql = Builder.BuildUpdate("UPDATE card", " WHERE number = " + std::to_string(Number));
    } else {
        Builder.AddInteger("number", Number);
        sql = Builder.BuildInsert("INSERT INTO card", "Values", "");
    }
    TODBCStatement statement(*MainConnection);
    if (statement.Execute(sql))
        return true;
    // The row stays queued (its deletion cannot run either) and is applied
    // after the reconnect: the change is not lost, so it is not reported.
    if (MainConnection->Lost())
        return false;
    Report(Log.get(), "SQL err: " + sql);
    return false;
}

bool IsNextMonth(TDateTime Reference, TDateTime Target) {
    const int reference = DecodeDateTime(Reference).Month;
    const int target = DecodeDateTime(Target).Month;
    return (target - reference + 12) % 12 == 1;
}
