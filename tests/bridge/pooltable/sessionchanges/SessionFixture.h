#pragma once

#include "app/state/globals.h"
#include "support/LocalSql.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <ctime>

// What the tests of this folder share: the pinned moment, and a venue with table 1 (number 8,
// type "中式", relay 10 of board 1), charged 60 an hour, and the order 101 of its session.
namespace SessionFixture {

inline const QDateTime kNow(QDate(2024, 5, 1), QTime(10, 0, 0));

inline QString at(qint64 seconds)
{
    return kNow.addSecs(seconds).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

inline QJsonObject json(const QString &text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

inline QString value(const QString &sql)
{
    return LocalSql::column(sql).value(0);
}

// Call once the test's database is built.
inline bool seedVenue()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    g_strStadiumId = QStringLiteral("7");
    g_strStartDate = QStringLiteral("2024-05-01");
    return LocalSql::runAll({
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into poolTable (id,number,alias,pool_table_type_id,comNumber,comChannel) values "
        "(1,8,'',1,10,1)",
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,0,0,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)",
        "insert into orders (id,type,status) values (101,1,6)",
    });
}

} // namespace SessionFixture
