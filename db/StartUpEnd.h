#pragma once

class TransactionScope;

// The last steps of start-up, at every start: clock synchronisation, the cloud connection closed
// and the start-up transaction committed, then the tidy-ups and loaders that take effect one
// statement at a time.
namespace StartUpEnd {

void run(TransactionScope &startUp);

// Platform ticket kinds of a platform without credentials are removed.
void tidyPlatformCoupons();
// Table orders still open whose bill was merged into another and paid are closed (status 7).
void closeOrdersOfMergedBills();

} // namespace StartUpEnd
