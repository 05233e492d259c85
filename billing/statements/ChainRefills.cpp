/*
 * Reads stored refill rows whose `data` column holds JSON, and answers with one page of them plus
 * totals. The first query walks every matching row for the count and the two cent sums; the second
 * repeats the same condition for the page alone. Both share `where` and `values`, so a placeholder
 * added to the text needs its value appended in the same order. Without a period no time condition
 * is added, and the two sql times come back empty.
 */
#include "billing/statements/ChainRefills.h"

#include "billing/kernel/Money.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QVariant>

namespace ChainRefills {

namespace {
    const char *const kList = "User::chainRefillMemberList";
} // namespace

QJsonObject list(const QJsonObject &value)
{
    qDebug() << "接口开始" << kList << value;
    QString where = QStringLiteral(" from multipleShopMemberDeduct where type=8 and status=4");
    QVariantList values;
    QString start;
    QString end;
    const qint64 timeType = JsonRead::integerOr(value.value(QStringLiteral("timeType")), 0);
    const QJsonObject between = value.value(QStringLiteral("between")).toObject();
    // A `timeType` of 1 or more wins over "between". A range of the page's own counts only with
    // both ends present; with one end missing the list is not limited by time.
    const bool ranged = timeType >= 1
        || (between.contains(QStringLiteral("start_time")) && between.contains(QStringLiteral("end_time")));
    if (ranged) {
        // A range of the page's own is read as moments (a bare day from its first to its last
        // second): refill times carry the time of day, so a range of days must cover whole days.
        QJsonObject request { { QStringLiteral("type"), double(timeType < 1 ? -1 : timeType) } };
        if (timeType < 1) {
            request.insert(QStringLiteral("startTime"), between.value(QStringLiteral("start_time")));
            request.insert(QStringLiteral("endTime"), between.value(QStringLiteral("end_time")));
        }
        const QJsonObject span = StatementPeriod::window(request);
        start = span.value(QStringLiteral("sqlStartTime")).toString();
        end = span.value(QStringLiteral("sqlEndTime")).toString();
        where += QStringLiteral(" and utime between ? and ?");
        values << start << end;
    }

    const QJsonObject page = value.value(QStringLiteral("page")).toObject();
    const qint64 n = JsonRead::integerOr(page.value(QStringLiteral("page")), 1);
    qint64 m
        = JsonRead::integerOr(page.contains(QStringLiteral("limit")) ? page.value(QStringLiteral("limit"))
                                                                     : page.value(QStringLiteral("size")),
            10000);
    // A size of zero or less falls back to the default, so the offset below cannot turn negative.
    if (m <= 0)
        m = 10000;
    // Page 3 with a size of 20 skips 20 * 2 = 40 rows; page 1, 0 or a negative page starts at the
    // newest row.
    const qint64 first = n >= 2 ? m * (n - 1) : 0;

    // The sums cover every refill of the period, not only the page shown.
    qint64 total = 0;
    // Summed in whole cents, so many refills add up to the cent.
    qint64 freeCents = 0;
    qint64 orderCents = 0;
    eachRow(QStringLiteral("select data") + where, values, kList, [&](const QSqlQuery &q) {
        // Text that is no JSON object parses to an empty one, so its row still counts in `total`
        // and takes its place on the page.
        const QJsonObject data = QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
        ++total;
        // Rounded rather than cut: 0.29 * 100 is slightly under 29 in binary, and truncation would
        // lose a cent.
        freeCents += qRound64(JsonRead::moneyOr(data.value(QStringLiteral("erase_price")), 0) * 100);
        orderCents += qRound64(JsonRead::moneyOr(data.value(QStringLiteral("order_price")), 0) * 100);
    });

    QJsonArray rows;
    eachRow(QStringLiteral("select data") + where + QStringLiteral(" order by id desc limit ")
            + SqlQuote::integer(first) + QLatin1Char(',') + SqlQuote::integer(m),
        values, kList, [&rows](const QSqlQuery &q) {
            rows.append(QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object());
        });

    const QJsonObject reply { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("查询成功") }, { QStringLiteral("total"), double(total) },
        { QStringLiteral("data"), rows }, { QStringLiteral("freePrice"), Money::fixed(freeCents / 100.0) },
        { QStringLiteral("orderTotalPrice"), Money::fixed(orderCents / 100.0) },
        { QStringLiteral("sqlStartTime"), start }, { QStringLiteral("sqlEndTime"), end } };
    qDebug() << "接口结束" << kList;
    return reply;
}

} // namespace ChainRefills
