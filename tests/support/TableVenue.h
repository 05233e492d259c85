#pragma once

#include "app/state/globals.h"
#include "support/LocalSql.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <ctime>

// What the table-session tests share: the pinned moment, and a venue whose table type 1
// ("中式") is charged 60 an hour.
namespace TableVenue {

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

// The venue's time zone, its id and the day its statements start.
inline void pinVenue()
{
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    g_strStadiumId = QStringLiteral("7");
    g_strStartDate = QStringLiteral("2024-05-01");
}

// Call once the test's database is built; `extra` rows are stored after the pricing.
inline bool seedPricing(const QStringList &extra)
{
    pinVenue();
    QStringList rows{
        "insert into poolTableType (id,name) values (1,'中式')",
        "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
        "exceed_type,section_type,section_charge_type) values (1,1,0,0,0,0,1,1,1)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (11,1,0,24,60)",
    };
    rows += extra;
    return LocalSql::runAll(rows);
}

} // namespace TableVenue
