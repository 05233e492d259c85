#include "billing/members/MemberList.h"

#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace MemberList {

namespace {

    const char *const kFunction = "User::select";
    // The most members one page lists, and the highest page number read: their product stays
    // far inside 64 bits.
    constexpr qint64 kMostRows = 1000000;
    // A set payment password shows only as set.
    const QString kPasswordMask = QStringLiteral("******");

} // namespace

QJsonObject select(const QJsonObject &value)
{
    qDebug() << "接口开始" << kFunction;
    const QJsonObject page = value.value(QStringLiteral("page")).toObject();

    // The search text and the span are values, never statement text.
    QString where = QStringLiteral(" from user where status = 1");
    QVariantList values;
    if (value.contains(QStringLiteral("tel"))) {
        // A "%" or "_" typed by the cashier is a character to find, not a wildcard.
        QString text = JsonRead::textOr(value.value(QStringLiteral("tel")));
        text.replace(QLatin1Char('\\'), QStringLiteral("\\\\"))
            .replace(QLatin1Char('%'), QStringLiteral("\\%"))
            .replace(QLatin1Char('_'), QStringLiteral("\\_"));
        where += QStringLiteral(" and (tel like '%'||?||'%' escape '\\' or name like '%'||?||'%' escape '\\' "
                                "or serialNumber like '%'||?||'%' escape '\\')");
        values << text << text << text;
    } else if (JsonRead::integerOr(value.value(QStringLiteral("type")), 0) != 9) {
        where += QStringLiteral(" and add_time BETWEEN ? and ?");
        values << JsonRead::textOr(value.value(QStringLiteral("startTime")))
               << JsonRead::textOr(value.value(QStringLiteral("endTime")));
    }

    qint64 total = 0;
    eachRow(QStringLiteral("select count(*) as count") + where, values, kFunction,
        [&total](const QSqlQuery &q) { total = q.value(0).toLongLong(); });

    // Without a page every member comes, from the first; a limit that is no whole number lists none.
    qint64 limit = kMostRows;
    if (page.contains(QStringLiteral("limit")))
        limit = qBound<qint64>(0, JsonRead::integerOr(page.value(QStringLiteral("limit")), 0), kMostRows);
    const qint64 pageNumber = qMin(JsonRead::integerOr(page.value(QStringLiteral("page")), 0), kMostRows);
    const qint64 offset = pageNumber < 2 ? 0 : limit * (pageNumber - 1);

    QJsonObject data;
    QList<qint64> ids;
    eachRow(QStringLiteral("select *") + where + QStringLiteral(" order by id desc limit ?, ?"),
        values + QVariantList { offset, limit }, kFunction, [&](const QSqlQuery &q) {
            QJsonObject row = RowSet::row(q, q.record());
            if (!row.value(QStringLiteral("pay_pwd")).toString().isEmpty())
                row.insert(QStringLiteral("pay_pwd"), kPasswordMask);
            ids << q.value(QStringLiteral("id")).toLongLong();
            RowSet::append(data, row);
        });

    // The cards of the whole page in one read.
    QHash<qint64, QJsonObject> cards;
    if (!ids.isEmpty()) {
        QStringList list;
        for (const qint64 id : qAsConst(ids))
            list << SqlQuote::integer(id);
        cards = RowSet::grouped(QStringLiteral("select * from userMember where status = 1 and user_id in (")
                + list.join(QLatin1Char(',')) + QStringLiteral(") order by id"),
            QStringLiteral("user_id"), kFunction);
    }
    for (int i = 0; i < ids.size(); ++i) {
        const QString key = QString::number(i);
        QJsonObject row = data.value(key).toObject();
        row.insert(QStringLiteral("member"), cards.value(ids.at(i)));
        data.insert(key, row);
    }

    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"), data);
    reply.insert(QStringLiteral("total"), total);
    qDebug() << "接口结束" << kFunction;
    return reply;
}

} // namespace MemberList
