#pragma once

#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QDateTime>

#include <ctime>
#include <memory>

// A venue whose tables are settled at 12:00 on 2026-12-14 (Asia/Shanghai, the clock pinned): table
// type 1 "中式" billed by the standard charge setting 1 (60.00 an hour), the cashier 前台小王.
inline bool openChargedVenue(std::unique_ptr<TestAppDir> &dir)
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    dir = std::make_unique<TestAppDir>();
    if (!dir->buildDatabase(false))
        return false;
    g_strStadiumId = QStringLiteral("7");
    g_strOperatorName = QStringLiteral("前台小王");
    g_strStartDate = QStringLiteral("2026-12-14");
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(12, 0)));
    return LocalSql::runAll({
               "delete from poolTableType",
               "delete from chargeSetting",
               "delete from chargeRule",
               "insert into poolTableType (id,name,default_set,else_choose_set) values (1,'中式',1,'')",
           })
        && LocalSql::runAll(TestAppDir::standardCharge());
}
