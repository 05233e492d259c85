#pragma once

// The state of a table session, column `type` of `billingRecord`.
enum class BillingRecordType {
    InPlay = 0, // opened, or the continuation of an un-merged or moved session
    CheckedOut = 1,
    Transferred = 2, // the session goes on in the record named by exchange_id
    Merged = 3, // merged into the record named by merge_id
    Paused = 4,
    Pending = 5, // parked, unpaid
    Split = 6, // split between players (AA)
    Ended = 7, // ended, awaiting checkout
};
