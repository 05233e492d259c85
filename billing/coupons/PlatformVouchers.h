#pragma once

// What the vouchers bought on the coupon platforms need of the local database.

// Whether the ticket kind `id` is stored (Meituan 1000 and Douyin 1001 are inserted by the
// catalogue syncs when missing). A statement that fails counts as "not stored".
bool thirdPartyTicketExists(int id);
