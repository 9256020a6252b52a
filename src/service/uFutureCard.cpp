#include "service/uMain.h"

// The sweep of the future-card queue arrives with the card application work.
void TOstrevin::ApplyFutureCards() {}

void TOstrevin::ApplyFutureCard(TODBCStatement&) {}

void TOstrevin::WriteCardRow(int, bool, TSql&, TODBCStatement&) {}

bool IsNextMonth(TDateTime, TDateTime) {
    return false;
}
