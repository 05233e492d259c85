#include "billing/session/CouponBinding.h"

#include "app/state/globals.h"
#include "billing/coupons/CouponConditions.h"
#include "billing/kernel/Money.h"
#include "billing/session/CostRefresh.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/orders.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QJsonDocument>
#include <QList>
#include <QSqlQuery>
#include <QSqlRecord>

namespace CouponBinding {

namespace {

    const char *const kFunction = "PoolTable::bindingCoupon";
    constexpr int kEnded = 7;

    struct Entry
    {
        qint64 couponId = 0;
        qint64 pieces = 0;
        qint64 verification = 0; // the voucher's antiVerifyCoupon row; 0: the newest unbound one
        // From the coupon row.
        QString name;
        double price = 0; // in cents: the row, the statement and the ticket value use this figure
        double payPrice = 0;
        qint64 ticketId = 0;
        qint64 online = 0;
        QString conditions;
    };

    QJsonObject noCoupon()
    {
        return BridgeReply::fail(QStringLiteral("未获取到券信息"));
    }

    // The entries "0", "1", … of the request, in order; false when one is not a coupon id with a
    // whole positive number of pieces.
    bool readEntries(const QJsonObject &coupons, QList<Entry> *entries)
    {
        for (int i = 0; i < coupons.size(); ++i) {
            const QJsonObject item = coupons.value(QString::number(i)).toObject();
            Entry e;
            if (!JsonRead::integer(item.value(QStringLiteral("id")), &e.couponId)
                || !JsonRead::integer(item.value(QStringLiteral("page")), &e.pieces) || e.pieces < 1)
                return false;
            const QJsonValue verification = item.value(QStringLiteral("antiVerifyCouponId"));
            if (!verification.isUndefined() && !verification.isNull()
                && !JsonRead::integer(verification, &e.verification))
                return false;
            *entries << e;
        }
        return true;
    }

    bool optionalId(const QJsonObject &value, const char *key, qint64 *out)
    {
        const QJsonValue v = value.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            *out = 0;
            return true;
        }
        return JsonRead::integer(v, out) && *out >= 0;
    }

    struct Session
    {
        qint64 table = 0;
        int type = 0;
        qint64 way = 0;
        qint64 played = 0; // seconds played up to the last count (`timer`)
    };

    std::optional<Session> readSession(qint64 billingId)
    {
        const auto row = firstRow(
            QStringLiteral(
                "select number,type,way,start,timer,stop_billing_second from billingRecord where id = ?"),
            { billingId }, kFunction);
        if (!row)
            return std::nullopt;
        Session s;
        s.table = row->value(0).toLongLong();
        s.type = row->value(1).toInt();
        s.way = row->value(2).toLongLong();
        const QDateTime start = TimeText::parse(row->value(3).toString());
        const QDateTime timer = TimeText::parse(row->value(4).toString());
        // The countdown is stored as of `timer`: what was played until then.
        if (start.isValid() && timer.isValid())
            s.played = start.secsTo(timer) - row->value(5).toLongLong();
        return s;
    }

    // The free table seconds of the coupons already bound to the record, every row counted.
    std::optional<qint64> boundSeconds(qint64 billingId)
    {
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select coupon.conditions from billingCouponRecord join "
                                 "coupon on coupon.id = billingCouponRecord.coupon_id where "
                                 "billingCouponRecord.billing_id = ?"));
        q.addBindValue(billingId);
        if (!q.exec()) {
            Database::recordError(q.lastQuery(), QString::fromLatin1(kFunction), __LINE__);
            return std::nullopt;
        }
        qint64 seconds = 0;
        while (q.next())
            seconds += freeSeconds(q.value(0).toString());
        return seconds;
    }

    // Every coupon exists, has its pieces left (all entries of it together) and may be used on
    // the table now; a named verification belongs to the coupon and is not bound yet.
    QJsonObject check(QList<Entry> &entries, qint64 table)
    {
        QHash<qint64, qint64> wanted;
        for (Entry &e : entries) {
            const auto row = firstRow(
                QStringLiteral("select name,price,pay_price,ticket_id,is_online,conditions,page from coupon "
                               "where id = ?"),
                { e.couponId }, kFunction);
            if (!row)
                return noCoupon();
            e.name = row->value(0).toString();
            e.price = Money::cents(row->value(1).toDouble(), Money::Rounding::Decimal);
            e.payPrice = row->value(2).toDouble();
            e.ticketId = row->value(3).toLongLong();
            e.online = row->value(4).toLongLong();
            e.conditions = row->value(5).toString();
            wanted[e.couponId] += e.pieces;
            if (row->value(6).toLongLong() < wanted.value(e.couponId))
                return BridgeReply::fail(QStringLiteral("券库存不足，请及时补充"));

            const QJsonObject verdict = CouponConditions::verify(
                QJsonObject { { QStringLiteral("id"), e.couponId }, { QStringLiteral("table_id"), table } });
            // The check's own answer (4002 with its reason), as an opening with the coupon gets it.
            if (verdict.value(QStringLiteral("status")).toInt() != 200)
                return verdict;

            // A unit used at the platform stands for one piece of its coupon.
            if (e.verification != 0
                && (e.pieces != 1
                    || !firstRow(
                        QStringLiteral("select id from antiVerifyCoupon where id = ? and couponId = ? and "
                                       "billingCouponRecordId = 0"),
                        { e.verification, e.couponId }, kFunction)))
                return BridgeReply::fail(QStringLiteral("参数错误"));
        }
        return {};
    }

    // A platform voucher's verification points at the row that bound it and at its session: the
    // one named, else the newest of this coupon not bound yet that is this session's own or no
    // session's, this session's first (another table's verification of the same deal stays
    // with that table). None: nothing to link.
    bool linkVerification(const Entry &e, qint64 rowId, qint64 billingId)
    {
        qint64 verification = e.verification;
        if (verification == 0) {
            const auto newest = firstRow(
                QStringLiteral(
                    "select id from antiVerifyCoupon where couponId = ? and billingCouponRecordId = 0 "
                    "and billing_id in (0, ?) order by billing_id = ? desc, id desc limit 1"),
                { e.couponId, billingId, billingId }, kFunction);
            if (!newest) {
                qWarning().noquote() << kFunction << "online coupon" << e.couponId
                                     << "without a verification";
                return true;
            }
            verification = newest->value(0).toLongLong();
        }
        QString set = QStringLiteral("billingCouponRecordId = ") + SqlQuote::integer(rowId);
        if (billingId > 0)
            set += QStringLiteral(",billing_id = ") + SqlQuote::integer(billingId);
        const std::optional<int> linked = Write::runCounted(QStringLiteral("update antiVerifyCoupon set ")
                + set + QStringLiteral(" where id = ") + SqlQuote::integer(verification)
                + QStringLiteral(" and billingCouponRecordId = 0"),
            Mirror::Update, kFunction, __LINE__);
        return linked && *linked == 1;
    }

    // One coupon: its stock, the ticket kind's day value, the row and the verification. The new
    // row's id.
    double faceValue(const Entry &e)
    {
        return Money::cents(e.price * e.pieces, Money::Rounding::Decimal);
    }

    std::optional<qint64> write(const Entry &e, qint64 billingId, qint64 orderId, const QString &now)
    {
        const double value = faceValue(e);
        const std::optional<int> taken = Write::runCounted(QStringLiteral("update coupon set page = page - ")
                + SqlQuote::integer(e.pieces) + QStringLiteral(" where id = ") + SqlQuote::integer(e.couponId)
                + QStringLiteral(" and page >= ") + SqlQuote::integer(e.pieces),
            Mirror::Update, kFunction, __LINE__);
        if (!taken || *taken == 0)
            return std::nullopt;
        const auto ticket
            = firstRow(QStringLiteral("select thirdPartyTicket.id,thirdPartyTicket.is_record_cost from "
                                      "coupon join thirdPartyTicket on thirdPartyTicket.id = "
                                      "coupon.ticket_id where coupon.id = ?"),
                { e.couponId }, kFunction);
        if (ticket && ticket->value(1).toLongLong() != 0
            && !Database::thirdPartyTicketStatementValue(now.left(10), ticket->value(0).toString(), value, 1))
            return std::nullopt;

        const std::optional<qint64> rowId = Write::insert(
            Write::Statement(
                QStringLiteral("insert into billingCouponRecord (is_online,coupon_id,name,price,page,"
                               "total_price,billing_id,order_id,pay_price,time,ticket_id) values(")
                    + QStringList { SqlQuote::integer(e.online), SqlQuote::integer(e.couponId),
                        QStringLiteral("?"), SqlQuote::money(e.price), SqlQuote::integer(e.pieces),
                        SqlQuote::money(value), SqlQuote::integer(billingId), SqlQuote::integer(orderId),
                        SqlQuote::money(e.payPrice * e.pieces), QStringLiteral("?"),
                        SqlQuote::integer(e.ticketId) }
                          .join(QLatin1Char(','))
                    + QStringLiteral(");"),
                { e.name, now }),
            QStringLiteral("billingCouponRecord"), kFunction, __LINE__);
        if (!rowId)
            return std::nullopt;
        if (e.online == 1 && !linkVerification(e, *rowId, billingId))
            return std::nullopt;
        return rowId;
    }

    // The session runs timed for the coupons' free minutes (the cost pass counts them down and
    // pauses it when they are up); an ended session is left alone. The cloud's copy follows, as it
    // does when a removal takes the seconds back.
    bool timeSession(qint64 billingId, const Session &s, qint64 before, qint64 added)
    {
        if (s.type == kEnded || added <= 0)
            return true;
        QString columns;
        if (s.way == -1) {
            columns = QStringLiteral("way_second = way_second + %1,total_way_second = total_way_second + %1")
                          .arg(added);
        } else {
            const qint64 covered = before + added;
            if (s.played > covered)
                return true;
            columns = QStringLiteral(
                "way = -1,way_second = %1,way_type = 1,total_way_second = total_way_second + %2")
                          .arg(covered - s.played)
                          .arg(added);
        }
        return Write::run(QStringLiteral("update billingRecord set ") + columns
                + QStringLiteral(" where id = ") + SqlQuote::integer(billingId),
            Mirror::Update, kFunction, __LINE__);
    }

} // namespace

qint64 freeSeconds(const QString &conditions)
{
    return qint64(CouponConditions::tableDeductMinute(conditions)) * 60;
}

QJsonObject bind(const QJsonObject &value)
{
    qDebug() << value << kFunction;
    const QJsonObject coupons = value.value(QStringLiteral("coupon")).toObject();
    if (coupons.isEmpty())
        return noCoupon();
    QList<Entry> entries;
    qint64 billingId = 0;
    qint64 orderId = 0;
    if (!readEntries(coupons, &entries) || !optionalId(value, "billing_record_id", &billingId)
        || !optionalId(value, "order_id", &orderId) || (billingId == 0 && orderId == 0))
        return BridgeReply::fail(QStringLiteral("参数错误"));

    std::optional<Session> session;
    if (billingId > 0) {
        session = readSession(billingId);
        if (!session)
            return noCoupon();
    } else if (!tables::orders::exists(orderId, kFunction)) {
        return noCoupon();
    }
    const QJsonObject refused = check(entries, session ? session->table : 0);
    if (!refused.isEmpty())
        return refused;

    const QJsonObject failed = BridgeReply::fail(QStringLiteral("添加失败"));
    const std::optional<qint64> before = billingId > 0 ? boundSeconds(billingId) : std::optional<qint64>(0);
    if (!before)
        return failed;

    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    double sum = 0;
    qint64 added = 0;
    qint64 lastRow = 0;
    for (const Entry &e : qAsConst(entries)) {
        const std::optional<qint64> rowId = write(e, billingId, orderId, now);
        if (!rowId)
            return failed;
        lastRow = *rowId;
        sum += faceValue(e);
        added += freeSeconds(e.conditions);
    }
    if (sum > 0
        && !Database::statement(now,
            QStringLiteral("update statement set coupon = coupon + ") + SqlQuote::money(sum)
                + QStringLiteral(" where date = ") + SqlQuote::text(now.left(10))))
        return failed;

    if (session) {
        if (!timeSession(billingId, *session, *before, added))
            return failed;
        // The session and every record merged or moved with it, priced with the new coupons.
        if (!CostRefresh::refresh(Database::relatedBillingIds(QString::number(billingId))))
            return failed;
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("添加成功"));
    reply.insert(QStringLiteral("id"), lastRow);
    return reply;
}

} // namespace CouponBinding
