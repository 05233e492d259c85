#include "billing/coupons/PlatformVouchers.h"

#include "db/Database.h"

bool thirdPartyTicketExists(int id)
{
    return Database::selectExists(
        QStringLiteral("select * from thirdPartyTicket where id = ") + QString::number(id));
}
