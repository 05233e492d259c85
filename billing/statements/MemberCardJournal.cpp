/*
 * Answers five report requests about member cards by reading the database and shaping the rows for
 * display. Each function first builds a frame from the request and returns its refusal when the
 * period does not resolve, so no query runs without a valid period. The rows then come either
 * straight from the frame or from a page list that also supplies the total and the sums. Where a
 * row needs names from other tables or global data, these are added after the read. The reply
 * leaves through the frame's logging call, which is given the name of the report.
 */
#include "billing/statements/MemberCardJournal.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/statements/RecordPage.h"
#include "billing/statements/ReportFrame.h"
#include "db/Database.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/JsonRead.h"

#include <QHash>
#include <QSqlQuery>
#include <QVariant>

using Form = ReportFrame::Form;

namespace {

// The integer ids a column of a page's rows holds, for one set read.
QList<qint64> idsOf(const QJsonObject &rows, const char *key)
{
    // Ids that occur on several rows stay repeated, and they follow the text order of the row
    // keys. Neither matters for the "in (...)" list they are meant for.
    QList<qint64> ids;
    for (auto it = rows.begin(); it != rows.end(); ++it)
        ids << RowSet::integer(it.value().toObject(), key);
    return ids;
}

} // namespace

QJsonObject MemberCardJournal::runningTab(const QJsonObject &request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    // Both joins are inner, so a use whose card or holder no longer has a row is left out. The
    // date column is qualified because three tables are joined. There is no limit: the whole
    // period is returned at once.
    QJsonObject rows = frame.rows(
        QStringLiteral(
            "SELECT memberCardUseRecord.*,user.name,user.tel,userMember.name as memberName,userMember.type "
            "as memberType FROM memberCardUseRecord join userMember on userMember.id = "
            "memberCardUseRecord.member_id join user on user.id = userMember.user_id WHERE "
            "memberCardUseRecord.type = 1 and ")
        + frame.within(QStringLiteral("memberCardUseRecord.date"))
        + QStringLiteral(" order by memberCardUseRecord.id"));
    // Inserting under an existing key replaces it, so the numeric "balance" of the table becomes
    // its display text in place, while the type name is added beside the numeric type.
    RowSet::change(rows, [](QJsonObject &row) {
        row.insert(QStringLiteral("memberTypeName"),
            Database::cardTypeName(int(RowSet::integer(row, "memberType"))));
        row.insert(
            QStringLiteral("balance"), ReportFrame::figure(RowSet::number(row, "balance"), Form::Money));
    });
    return frame.loggedReply(
        "Statement::memberRunningTab", QStringLiteral("查询成功！"), { { "data", rows } });
}

QJsonObject MemberCardJournal::useRecords(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QJsonObject paging = request.value(QLatin1String("page")).toObject();
    // The names in braces are the columns a request may filter on; a new filter has to be added
    // here before it can match.
    RecordPage list(frame, QStringLiteral("memberCardUseRecord"), QStringLiteral("date"),
        RecordPage::filtersOf(request),
        { "id", "member_id", "billing_id", "type", "status", "is_our", "gone_stadium", "origin_stadium" });
    QJsonObject rows = list.rows(QStringLiteral("id asc"), Database::pageWindow(paging));
    // The venue table is keyed by the id written as text, hence the conversion. An id it does not
    // hold gives an empty name, and the key is still present in the row.
    RowSet::change(rows, [](QJsonObject &row) {
        row.insert(QStringLiteral("stadiumName"),
            ReaderCopy::of(g_jsonChainStadium)
                .value(QString::number(RowSet::integer(row, "gone_stadium")))
                .toString());
    });
    QJsonObject reply { { "data", rows } };
    ReportFrame::put(reply, "total", double(list.total()), Form::Count);
    return frame.loggedReply("Statement::memberCardUseRecordStatement", QStringLiteral("查询成功"), reply);
}

QJsonObject MemberCardJournal::refillRecords(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QJsonObject paging = request.value(QLatin1String("page")).toObject();
    // The period is applied to "time" here, not to "date" as for the uses. The rows go out as they
    // were read, with no names added.
    RecordPage list(frame, QStringLiteral("memberCardRefillRecord"), QStringLiteral("time"),
        RecordPage::filtersOf(request), { "id", "user_id", "member_id", "type", "order_id", "admin" });
    QJsonObject reply { { "data", list.rows(QStringLiteral("id asc"), Database::pageWindow(paging)) } };
    ReportFrame::put(reply, "total", double(list.total()), Form::Count);
    return frame.loggedReply("Statement::memberCardRefillRecordStatement", QStringLiteral("查询成功"), reply);
}

QJsonObject MemberCardJournal::deductions(QJsonObject request)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    const QJsonObject paging = request.value(QLatin1String("page")).toObject();
    // "orderType" is the request's name for the column `type`, so "orderType": 2 becomes the
    // filter type = 2 and replaces a "type" sent along with it. Its presence decides: a value that
    // is not an integer filters on 0, while a "cardType" of 0 below means no restriction.
    QJsonObject filters = RecordPage::filtersOf(request);
    if (request.contains(QLatin1String("orderType")))
        filters.insert(
            QStringLiteral("type"), JsonRead::integerOr(request.value(QLatin1String("orderType")), 0));
    const qint64 cardType = JsonRead::integerOr(request.value(QLatin1String("cardType")), 0);
    // These keys are not columns of the list. Left among the filters they would match nothing and
    // empty the page, so they go once their values have been read.
    for (const char *key : { "orderType", "between", "name", "cardType" })
        filters.remove(QLatin1String(key));

    // The card kind is not stored with the use, so it is checked through a subselect on the cards.
    // The condition is handed to the list, of which the rows, the total and the sum are all asked
    // below.
    QString condition = QStringLiteral("memberCardUseRecord.status in (1,2,4)");
    if (cardType != 0)
        condition += QStringLiteral(" and memberCardUseRecord.member_id in (select id from userMember where "
                                    "status = 1 and type = ")
            + SqlQuote::integer(cardType) + QLatin1Char(')');
    RecordPage list(frame, QStringLiteral("memberCardUseRecord"), QStringLiteral("date"), filters,
        { "member_id", "billing_id", "type" }, condition);
    const QJsonObject page = list.rows(QStringLiteral("id desc"), Database::pageWindow(paging, true));

    // The cards with their holders, and the bills' orders, each read once for the page.
    struct Card
    {
        QString holder;
        int kind = 0;
        QString name;
    };
    QHash<qint64, Card> cards;
    QHash<qint64, qint64> billOrders;
    QList<qint64> bills;
    // Only a use of status 1 refers to a bill whose order has to be looked up, so only those ids
    // are collected.
    for (auto it = page.begin(); it != page.end(); ++it) {
        const QJsonObject row = it.value().toObject();
        if (RowSet::integer(row, "status") == 1)
            bills << RowSet::integer(row, "billing_id");
    }
    if (!page.isEmpty()) {
        // Left joins keep a card whose holder or card product is missing; that part of its text is
        // then empty. The callback reads columns by position, so the order in the select must
        // match the fields of `Card`.
        frame.forEachRow(
            QStringLiteral("select userMember.id, user.name, userMember.type, memberCard.name from "
                           "userMember left join user on user.id = userMember.user_id left join "
                           "memberCard on memberCard.id = userMember.card_id where userMember.id in (")
                + SqlQuote::integers(idsOf(page, "member_id")) + QLatin1Char(')'),
            [&cards](const QSqlQuery &q) {
                cards.insert(q.value(0).toLongLong(),
                    Card { q.value(1).toString(), q.value(2).toInt(), q.value(3).toString() });
            });
    }
    // A page can have rows and still no bill of status 1, so this read has a test of its own.
    if (!bills.isEmpty()) {
        frame.forEachRow(QStringLiteral("select id, order_id from billingRecord where id in (")
                + SqlQuote::integers(bills) + QLatin1Char(')'),
            [&billOrders](
                const QSqlQuery &q) { billOrders.insert(q.value(0).toLongLong(), q.value(1).toLongLong()); });
    }

    QJsonObject data;
    // Counting up by index keeps the newest-first order and gives the new rows the same keys as
    // the page; iterating the object would put "10" before "2".
    for (int i = 0; i < page.size(); ++i) {
        const QJsonObject use = page.value(QString::number(i)).toObject();
        const double value = RowSet::number(use, "value");
        const qint64 status = RowSet::integer(use, "status");
        QJsonObject row;
        // For an unknown card the key "combinedField" is left out altogether. Otherwise the text
        // has the form holder:kind:card name.
        const auto card = cards.constFind(RowSet::integer(use, "member_id"));
        if (card != cards.constEnd())
            row.insert(QStringLiteral("combinedField"),
                card->holder + QLatin1Char(':') + Database::cardTypeName(card->kind) + QLatin1Char(':')
                    + card->name);
        // With status 1, `billing_id` names a bill and is translated to that bill's order; if the
        // bill was not found, the row has no "order_id".
        if (status == 1) {
            const auto order = billOrders.constFind(RowSet::integer(use, "billing_id"));
            if (order != billOrders.constEnd())
                row.insert(QStringLiteral("order_id"), *order);
        } else if (status >= 2 && status <= 4) {
            // Here `billing_id` is passed on as the order id itself, without a lookup.
            row.insert(QStringLiteral("order_id"), RowSet::integer(use, "billing_id"));
        }
        // The sign is tested first: a value of -30 shows as 反结账 whatever the status, and 0 does
        // not count as negative.
        row.insert(QStringLiteral("payStatus"),
            value < 0         ? QStringLiteral("反结账")
                : status == 3 ? QStringLiteral("扣款")
                              : QStringLiteral("收入"));
        row.insert(QStringLiteral("cardType"), QStringLiteral("会员卡"));
        row.insert(QStringLiteral("endtime"), RowSet::text(use, "date"));
        row.insert(QStringLiteral("id"), RowSet::integer(use, "id"));
        row.insert(QStringLiteral("status"), status);
        row.insert(QStringLiteral("payprice"), ReportFrame::figure(value, Form::Money));
        data.insert(QString::number(i), row);
    }
    QJsonObject reply { { "data", data } };
    ReportFrame::put(reply, "total", double(list.total()), Form::Count);
    // Negative values lower the sum: uses of 80, 50 and -50 give 80.
    ReportFrame::put(reply, "totalMoney", list.figure(QStringLiteral("sum(value)")), Form::Money);
    return frame.loggedReply("Statement::membercardDeductionPayStatement", QStringLiteral("查询成功"), reply);
}

QJsonObject MemberCardJournal::cancellations(const QJsonObject &request, bool everyRow)
{
    ReportFrame frame(request);
    if (!frame.resolved())
        return frame.refusal();
    RecordPage list(frame, QStringLiteral("memberCardCancelStatement"), QStringLiteral("canceltime"), {}, {});
    // The full listing ignores the request's "page". In the paged one, `id desc` settles cards
    // cancelled at the same time, so their order stays fixed from page to page.
    const QJsonObject rows = everyRow
        ? list.rows(QStringLiteral("id asc"), { 0, -1 })
        : list.rows(QStringLiteral("canceltime desc, id desc"),
            RecordPage::everyRowWithoutLimit(request.value(QLatin1String("page")).toObject()));
    QJsonObject reply { { "data", rows } };
    ReportFrame::put(reply, "total", double(list.total()), Form::Count);
    // This sum goes by the time of cancelling and the refund below by the time of payment. A card
    // cancelled on the last day of a period and paid back the day after counts in two different
    // periods, so the two figures need not agree.
    ReportFrame::put(reply, "logOff", list.figure(QStringLiteral("sum(cancelmoney)")), Form::Money);
    // Card returns paid back in the same period, not every one ever made.
    ReportFrame::put(reply, "refund",
        frame.price(QStringLiteral("select sum(pay_price) as price from orders where type = 5 and ")
            + frame.within(QStringLiteral("pay_time"))),
        Form::Money);
    return frame.loggedReply("Statement::memberCardCancelStatement", QStringLiteral("查询成功"), reply);
}
