/*
 * Builds the SQL for the parts of an order and reshapes the rows that come back. Callers first
 * make a key with keyOf or keyIn, or pass a ready " in (…)" text, and the readers paste it into
 * their query. Row sets are JSON objects keyed "0", "1" and so on, so later lookups add their
 * results to each row in place through changeRows. Nothing is cached here; each call reads the
 * database again.
 */
#include "billing/orders/OrderSections.h"

#include "db/Database.h"
#include "db/RowSet.h"
#include "services/IdList.h"

namespace OrderSections {

namespace {

    // A select-list fragment that ends in its own alias, so it must stand last before " from".
    // Both payment readers share it, which keeps the wording of "name" the same in the two lists.
    const QString kPayTypeName = QStringLiteral(
        "CASE WHEN pay_type == 1 THEN '微信' WHEN pay_type == 2 THEN '支付宝' WHEN pay_type == 3 THEN '现金' "
        "WHEN pay_type == 4 THEN '银联' WHEN pay_type == 5 THEN '聚合' WHEN pay_type == 6 THEN '聚合固码' "
        "ELSE '未知' END AS name");

} // namespace

QString keyOf(qint64 id)
{
    return QStringLiteral("payRecord.billing_record_id = ") + QString::number(id);
}

QString keyIn(const QString &ids)
{
    // The list is read into ids and joined again rather than pasted in as text, so only what
    // IdList accepts as an id reaches the query.
    return QStringLiteral("payRecord.billing_record_id in (") + IdList::join(IdList::read(ids))
        + QLatin1Char(')');
}

QJsonObject payments(int type, const QString &key)
{
    return Database::selectList(QStringLiteral("select *,") + kPayTypeName
        + QStringLiteral(" from payRecord where payRecord.type = ") + QString::number(type)
        + QStringLiteral(" and ") + key + QStringLiteral(" order by id"));
}

QJsonObject groupedPayments(int type, const QString &key)
{
    // The sum is filtered outside the subquery because it exists only after grouping. A bill with
    // 50 and -50 in one pay type sums to 0 and drops out; 50 and -20 stays as 30. Columns that are
    // not summed, such as id and date, come from one row of the group and do not describe the
    // whole group.
    return Database::selectList(
        QStringLiteral("select * from (select id,billing_record_id,type,sum(money) as money,pay_type,status,date,"
                       "job_id,is_online_pay,user_id,dateTime,is_pay,return_pay_id,online_id,source,")
        + kPayTypeName + QStringLiteral(" from payRecord where payRecord.type = ") + QString::number(type)
        + QStringLiteral(" and ") + key
        + QStringLiteral(" GROUP BY billing_record_id,pay_type) where money > 0 order by billing_record_id,pay_type"));
}

QJsonObject purchaseRow(QJsonObject line)
{
    const QString specification = RowSet::text(line, "specification");
    const QString attribute = RowSet::text(line, "attribute");
    line.insert(QStringLiteral("specification_str"), specification);
    line.insert(QStringLiteral("attribute_str"), attribute);
    // With only one of the two lists filled, neither is looked up, and "specification" and
    // "attribute" stay the stored text. A reader of these keys must therefore expect either text
    // or a row set. The line came in by value, so the caller's copy is unchanged.
    if (!specification.isEmpty() && !attribute.isEmpty()) {
        // Stored id lists; anything in them that is no id is passed over.
        line.insert(QStringLiteral("specification"),
            Database::selectList(QStringLiteral("select * from commoditySpecification where id in (")
                + IdList::join(IdList::read(specification)) + QLatin1Char(')')));
        line.insert(QStringLiteral("attribute"),
            Database::selectList(QStringLiteral("select * from commoditySpecificationAttribute where id in (")
                + IdList::join(IdList::read(attribute)) + QLatin1Char(')')));
    }
    return line;
}

qint64 beforOrderId(const QJsonObject &row)
{
    const QString merged = RowSet::text(row, "orders_id");
    // "12,15" gives 12 and " 12 ,15" does too, thanks to the trim. Text that is no number gives 0,
    // the same as no list.
    return merged.isEmpty() ? 0 : merged.section(QLatin1Char(','), 0, 0).trimmed().toLongLong();
}

QJsonObject commodityLines(qint64 orderId, int status)
{
    const QString head = QStringLiteral("select userBuyRecord.*,commodity.head_pic");
    const QString from = QStringLiteral(
        " from userBuyRecord join commodity on commodity.id = userBuyRecord.commodity_id where ");
    // Carries the "order by", so it has to be the last piece of the statement. Extra conditions go
    // in front of it and extra columns between head and from.
    const QString order = QStringLiteral("userBuyRecord.order_id = ") + QString::number(orderId)
        + QStringLiteral(" order by userBuyRecord.id");
    QString sql;
    // Status 4 takes every returned line, status 5 only those returned after being paid. Status 0
    // reads the open lines with the commodity's current member and interior prices added; the
    // remaining statuses read the same lines without them.
    if (status == 4)
        sql = head + from + QStringLiteral("userBuyRecord.is_refund = 1 and ") + order;
    else if (status == 5)
        sql = head + from + QStringLiteral("userBuyRecord.is_refund = 1 and userBuyRecord.is_pay = 1 and ") + order;
    else if (status == 0)
        sql = head + QStringLiteral(",commodity.member_price,commodity.interior_price,commodity.allow_mumber_card_pay")
            + from + QStringLiteral("userBuyRecord.is_refund = 0 and ") + order;
    else
        sql = head + from + QStringLiteral("userBuyRecord.is_refund = 0 and ") + order;
    QJsonObject lines = Database::selectList(sql);
    changeRows(lines, [](QJsonObject &line) {
        // Runs one more lookup for each line, keyed by the purchase line's id and not by the
        // order.
        const QJsonObject earner = Database::divideWorker(int(RowSet::integer(line, "id")));
        line.insert(QStringLiteral("is_divide"), RowSet::integer(earner, "is_divide"));
        line.insert(QStringLiteral("divideName"), RowSet::text(earner, "divideName"));
        line.insert(QStringLiteral("worker_id"), RowSet::text(earner, "worker_id"));
        line.insert(QStringLiteral("beforOrderId"), beforOrderId(line));
    });
    return lines;
}

QJsonObject assistantOrderRecords(qint64 orderId)
{
    QJsonObject rows = Database::selectList(
        QStringLiteral("select assistantRecord.*,coach.name as coachName,coach.tel as coachTel,coach.gender as "
                       "coachGender,assistantLevel.single_assistant_price from assistantRecord left join coach on "
                       "coach.id = assistantRecord.coach_id left join assistantLevel on assistantLevel.id = "
                       "assistantRecord.assistant_level_id where assistantRecord.order_id = ")
        + QString::number(orderId) + QStringLiteral(" order by assistantRecord.id;"));
    changeRows(rows, [](QJsonObject &row) { row.insert(QStringLiteral("beforOrderId"), beforOrderId(row)); });
    return rows;
}

double paidPrice(const QString &cardSql, int type, qint64 key, double erase)
{
    // The key is appended directly, so cardSql must end where a number can follow, for example in
    // "… = ". Card value 30, payments 65 and erase 5 give 100.
    return Database::selectPrice(cardSql + QString::number(key))
        + Database::selectPrice(QStringLiteral("select sum(money) as price from payRecord where type = ")
            + QString::number(type) + QStringLiteral(" and billing_record_id = ") + QString::number(key))
        + erase;
}

double paidTablePrice(double stored, double erase, const QString &in)
{
    // The text of `in` follows the column name at once and so needs its leading space. A stored
    // price of 80 with erase 5 and coupons of 15 gives back 100.
    return stored + erase
        + Database::selectPrice(
            QStringLiteral("select sum(realCostOfBill) as price from billingCouponRecord where billing_id")
            + in);
}

QList<QJsonObject> rowsOf(const QJsonObject &rows)
{
    QList<QJsonObject> out;
    // Stops at the first missing number, so a set keyed "0", "1", "3" gives two rows.
    for (int i = 0; rows.contains(QString::number(i)); ++i)
        out << rows.value(QString::number(i)).toObject();
    return out;
}

void changeRows(QJsonObject &rows, const std::function<void(QJsonObject &)> &change)
{
    RowSet::change(rows, change);
}

QJsonObject couponRecords(const QString &in)
{
    QJsonObject coupons = Database::selectList(
        QStringLiteral("select billingCouponRecord.*,thirdPartyTicket.name as thirdName from billingCouponRecord "
                       "left join thirdPartyTicket on billingCouponRecord.ticket_id = thirdPartyTicket.id where "
                       "billingCouponRecord.billing_id")
        + in + QStringLiteral(" order by billingCouponRecord.id"));
    changeRows(coupons, [](QJsonObject &coupon) {
        // Remembered before the field is reset below. A coupon marked online keeps that mark only
        // if its antiVerifyCoupon row is found; otherwise it goes out as 0 with empty receipt
        // fields, which are present either way.
        const qint64 online = RowSet::integer(coupon, "is_online");
        if (RowSet::integer(coupon, "ticket_id") == 0)
            coupon.insert(QStringLiteral("ticketName"), QStringLiteral("本地券"));
        coupon.insert(QStringLiteral("receipt_code"), QString());
        coupon.insert(QStringLiteral("deal_id"), QString());
        coupon.insert(QStringLiteral("timestamp"), QString());
        coupon.insert(QStringLiteral("is_online"), 0);
        if (online == 0)
            return;
        const QJsonObject anti
            = firstOf(Database::selectList(QStringLiteral("select * from antiVerifyCoupon where billingCouponRecordId = ")
                + QString::number(RowSet::integer(coupon, "id"))));
        if (anti.isEmpty())
            return;
        coupon.insert(QStringLiteral("receipt_code"), RowSet::text(anti, "receipt_code"));
        coupon.insert(QStringLiteral("deal_id"), RowSet::text(anti, "deal_id"));
        coupon.insert(QStringLiteral("timestamp"), RowSet::text(anti, "timestamp"));
        coupon.insert(QStringLiteral("is_online"), online);
    });
    return coupons;
}

QJsonObject tableAssistants(const QString &in)
{
    // The join on assistantUser drops a record that has no such user, while the left join keeps
    // one without a coach and leaves the coach columns null.
    return Database::selectList(
        QStringLiteral("select assistantRecord.*,assistantUser.head_pic,coach.name as coachName,coach.tel as "
                       "coachTel,coach.gender as coachGender from assistantRecord join assistantUser on "
                       "assistantUser.id = assistantRecord.assistant_user_id left join coach on coach.id = "
                       "assistantRecord.coach_id where assistantRecord.type = 0 and assistantRecord.status in "
                       "(0,1,2,3) and assistantRecord.billing_record_id")
        + in + QStringLiteral(" order by assistantRecord.id"));
}

QJsonObject firstOf(const QJsonObject &rows)
{
    return rows.value(QLatin1String("0")).toObject();
}

} // namespace OrderSections
