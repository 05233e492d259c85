#pragma once

namespace Ini {
class EasyIni;
}

// The ticket kinds of the two coupon platforms have fixed ids: 1000 "线上美团" (type 1) and 1001
// "线上抖音" (type 2). Once per installation (flag "thirdPartyTicket" of section SURPLUS) start-up
// makes the rows so: a row of the right name gets its type, a venue kind that held the id moves to
// a new id with its coupons, and a missing row is made. Every write is queued for the cloud
// mirror; each kind changes whole or not at all, and the flag is set only once every write ran
// and the start-up's work is stored.
namespace FixedTicketKinds {

// False when a kind could not be made (the flag stays for the next start).
bool ensure(Ini::EasyIni &ini);

} // namespace FixedTicketKinds
