#include "billing/session/AaSplit.h"

#include "app/state/globals.h"
#include "billing/pass/DividedTimeStops.h"
#include "billing/assistants/AssistantRecords.h"
#include "billing/lights/TableLights.h"
#include "billing/session/CostRefresh.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/billingRecord.h"
#include "db/tables/orders.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>

namespace {

const char *const kStart = "BillingRecord::aaBillingRecord";
const char *const kEnd = "BillingRecord::endAaBillingRecord";
const char *const kSplit = "BillingRecord::updateAloneAaBillingRecord";

qint64 column(const QSqlRecord &row, const char *name)
{
    return row.value(QLatin1String(name)).toLongLong();
}

// An integer key of the request; an absent key reads as 0, anything but a whole number is refused.
bool readInteger(const QJsonObject &value, const char *key, qint64 *out)
{
    const QJsonValue v = value.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) {
        *out = 0;
        return true;
    }
    return JsonRead::integer(v, out);
}

// The member a stretch is booked to, as the request gives it.
struct Member
{
    qint64 userId = 0;
    qint64 memberId = 0;
    qint64 memberType = 0;
    qint64 userCloudId = 0;

    bool read(const QJsonObject &value)
    {
        return readInteger(value, "user_id", &userId) && readInteger(value, "member_id", &memberId)
            && readInteger(value, "member_type", &memberType)
            && readInteger(value, "user_cloud_id", &userCloudId);
    }

    QString columns() const
    {
        return QStringLiteral("member_id=") + SqlQuote::integer(memberId) + QStringLiteral(", member_type = ")
            + SqlQuote::integer(memberType) + QStringLiteral(",user_id = ") + SqlQuote::integer(userId)
            + QStringLiteral(",user_cloud_id=") + SqlQuote::integer(userCloudId);
    }
};

// Raises the day's count of table uses (the virtual count for a table marked so).
bool countTableUse(qint64 table, const QString &now)
{
    const QString counter = g_jsonPoolTableAaFlag.value(QString::number(table)).toInt() != 0
        ? QStringLiteral("usePoolTableFrequencyVirtual")
        : QStringLiteral("usePoolTableFrequency");
    return Database::statement(now,
        QStringLiteral("update statement set ") + counter + QStringLiteral(" = ") + counter
            + QStringLiteral(" +1 where date = ") + SqlQuote::text(now.left(10)) + QLatin1Char(';'));
}

// Finishes the running and paused assistants of a record as it leaves play. Each stands alone:
// one the assistant service refuses is undone by itself, its notices with it, and the switch
// goes on.
bool finishAssistants(qint64 record)
{
    QList<QJsonObject> bookings;
    {
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select assistantRecord.id,chargeSetting.mode_id from assistantRecord join "
                                 "chargeSetting on assistantRecord.charge_id = chargeSetting.id where "
                                 "assistantRecord.billing_record_id = ? and assistantRecord.status in (0,3) "
                                 "order by assistantRecord.id"));
        q.addBindValue(record);
        if (!q.exec()) {
            Database::recordError(q.lastQuery(), QLatin1String(kStart), __LINE__);
            return false;
        }
        while (q.next())
            bookings.append({ { QStringLiteral("assistant_id"), q.value(0).toLongLong() },
                { QStringLiteral("mode_id"), QJsonValue::fromVariant(q.value(1)) } });
    }
    for (const QJsonObject &booking : bookings) {
        TransactionScope part(kStart, TransactionScope::Savepoint);
        const AssistantRecords::Outcome done = AssistantRecords::finish(booking);
        if (!done.succeeded()) {
            part.rollback();
            continue;
        }
        part.commit();
    }
    return true;
}

// The order of the first record of `ids` (in id order) that has one; 0 when none has.
qint64 orderOf(const QString &ids, const char *function)
{
    const auto row = firstRow(QStringLiteral("select order_id from billingRecord where id in (") + ids
            + QStringLiteral(") and order_id > 0 order by id limit 1"),
        {}, function);
    return row ? row->value(0).toLongLong() : 0;
}

// A new table order, as opening a table makes one; 0 when it could not be written.
qint64 newOrder(const QString &now, const char *function = kSplit)
{
    const std::optional<qint64> id
        = tables::orders::insertTableOrder(now, Database::createOrderNumber(1), function, __LINE__);
    return id ? *id : 0;
}

// The order of the records `ids`, or a new one when none of them has one; 0 on failure.
qint64 findOrMakeOrder(const QString &ids, const QString &now, const char *function = kSplit)
{
    const qint64 found = orderOf(ids, function);
    return found > 0 ? found : newOrder(now, function);
}

// A paused session leaving play: the pause up to now joins its paused seconds and its open pause
// row is closed, as when a paused bill is parked. Time-of-day pricing books the last stretch of
// the pause per window first, while the record is still paused.
bool endPause(qint64 id, const QSqlRecord &record, const QString &now, const char *function)
{
    if (column(record, "type") != 4)
        return true;
    if (!DividedTimeStops::stopBilling(id, now))
        return false;
    const QDateTime timer = TimeText::parse(record.value(QStringLiteral("timer")).toString());
    const qint64 paused = timer.isValid() ? std::max<qint64>(0, timer.secsTo(TimeText::parse(now))) : 0;
    if (!Write::run(QStringLiteral("update billingRecord set timer = ") + SqlQuote::text(now)
                + QStringLiteral(", stop_billing_second = stop_billing_second + ") + SqlQuote::integer(paused)
                + QStringLiteral(" where id = ") + SqlQuote::integer(id),
            Mirror::Update, function, __LINE__))
        return false;
    return !firstRow(QStringLiteral(
                         "select id from stopRecord where switchType = 0 and type = 0 and parent_id = ?"),
               { id }, function)
        || Database::stopRecord(1, 0, 0, static_cast<int>(id), QString(), QString())
               .value(QStringLiteral("status"))
               .toInt()
        == 200;
}

} // namespace

QJsonObject AaSplit::start(const QJsonObject &value, Switch &s)
{
    QLOG_INFO() << kStart << QJsonDocument(value).toJson(QJsonDocument::Compact);
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("AA重新计费失败"));
    qint64 id = 0;
    Member member;
    if (!readInteger(value, "id", &id) || id <= 0 || !member.read(value))
        return failed;
    const auto record = tables::billingRecord::row(id, kStart);
    if (!record)
        return failed;
    if (column(*record, "way") != 0 || column(*record, "is_quota") != 0)
        return BridgeReply::fail(QStringLiteral("AA开始失败，不允许存在定时定额"));
    const int type = static_cast<int>(column(*record, "type"));
    if (type == 7)
        return BridgeReply::fail(QStringLiteral("已结束，无法AA记账"));
    // Only a session in play splits: a paid, parked, moved or merged record would be billed a
    // second time, and a paused one would start billing again in the continuing record.
    if (type != 0)
        return failed;

    if (!finishAssistants(id))
        return failed;
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const qint64 chargeId = column(*record, "charge_id");
    const qint64 table = column(*record, "number");
    const auto snapshot = firstRow(
        QStringLiteral(
            "select setting_id from chargeSetting_copy1 where id = ? order by setting_id desc limit 0, 1;"),
        { chargeId }, kStart);
    const qint64 setting = snapshot ? snapshot->value(0).toLongLong() : 0;

    const std::optional<qint64> fresh = Write::insert(
        QStringLiteral(
            "insert into billingRecord (setting_id,poolNumber,number,start_admin_id,start,timer,type,"
            "charge_id,way,way_second,way_type) values(")
            + SqlQuote::integer(setting) + QLatin1Char(',') + SqlQuote::integer(column(*record, "poolNumber"))
            + QStringLiteral(",'") + SqlQuote::integer(table) + QStringLiteral("', ")
            + SqlQuote::text(g_strOperatorName) + QStringLiteral(", ") + SqlQuote::text(now)
            + QStringLiteral(", ") + SqlQuote::text(record->value(QStringLiteral("timer")).toString())
            + QStringLiteral(", '0',") + SqlQuote::integer(chargeId) + QStringLiteral(",0,")
            + SqlQuote::integer(column(*record, "way_second")) + QLatin1Char(',')
            + SqlQuote::integer(column(*record, "way_type")) + QStringLiteral(");"),
        QStringLiteral("billingRecord"), kStart, __LINE__);
    if (!fresh || *fresh <= 0)
        return failed;
    const QString newId = SqlQuote::integer(*fresh);
    const QString oldId = SqlQuote::integer(id);
    // The whole chain, and what was merged into the running record, follows the new running record.
    if (!Write::run(QStringLiteral("update billingRecord set exchange_id = ") + newId
                + QStringLiteral(" where (id in (") + newId + QLatin1Char(',') + oldId
                + QStringLiteral(") or exchange_id = ") + oldId + QStringLiteral(" or merge_id = ") + oldId
                + QStringLiteral(");"),
            Mirror::Update, kStart, __LINE__)
        || !Write::run(QStringLiteral("update billingRecord set ") + member.columns()
                + QStringLiteral(",message = 'AA', exchange_id = ") + newId
                + QStringLiteral(", type = 6, end = ") + SqlQuote::text(now)
                + QStringLiteral(", end_admin_id = ") + SqlQuote::text(g_strOperatorName)
                + QStringLiteral(" where id = ") + oldId + QLatin1Char(';'),
            Mirror::Update, kStart, __LINE__)
        || !countTableUse(table, now))
        return failed;
    s.reprice = *fresh;
    s.owner = kStart;
    return BridgeReply::ok(QStringLiteral("AA重新计费成功"));
}

QJsonObject AaSplit::end(const QJsonObject &value, Switch &s)
{
    QLOG_INFO() << kEnd << QJsonDocument(value).toJson(QJsonDocument::Compact);
    const QJsonObject wrongRecord = BridgeReply::fail(QStringLiteral("台费记录错误，请刷新后重试"));
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("结束AA错误"));
    qint64 id = 0;
    Member member;
    if (!readInteger(value, "id", &id) || id <= 0 || !member.read(value))
        return wrongRecord;
    // Only the running record of an AA chain ends AA: it holds its own id as the chain's link, or,
    // once the session was moved to another table, the moved record points at it and the chain
    // has AA parts. Any other record (paid, parked, never split) would be turned into a pending
    // bill again.
    const auto record = firstRow(
        QStringLiteral("select * from billingRecord where id = ? and type in (0,4)"), { id }, kEnd);
    if (!record)
        return wrongRecord;
    QList<qint64> group;
    if (!IdList::parse(Database::relatedBillingIds(QString::number(id)), &group) || group.isEmpty())
        return failed;
    const QString ids = IdList::join(group);
    if (column(*record, "exchange_id") != id
        && !(firstRow(QStringLiteral("select id from billingRecord where exchange_id = ? and id != ?"),
                 { id, id }, kEnd)
            && firstRow(QStringLiteral("select id from billingRecord where type = 6 and id in (") + ids
                    + QLatin1Char(')'),
                {}, kEnd)))
        return wrongRecord;
    const qint64 table = column(*record, "number");
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const QString oldId = SqlQuote::integer(id);
    if (!endPause(id, *record, now, kEnd))
        return failed;

    // A record without a table frees none.
    if (table != 0
        && !Write::run(
            QStringLiteral("update poolTable set use_type = 0,fee_time = '',is_free = 0 where id='")
                + SqlQuote::integer(table) + QStringLiteral("';"),
            Mirror::Update, kEnd, __LINE__))
        return failed;
    if (!Write::run(QStringLiteral("update billingRecord set exchange_id=0,") + member.columns()
                + QStringLiteral(",message = 'AA', type = 5, end = ") + SqlQuote::text(now)
                + QStringLiteral(", end_admin_id = ") + SqlQuote::text(g_strOperatorName)
                + QStringLiteral(" where id = ") + oldId + QLatin1Char(';'),
            Mirror::Update, kEnd, __LINE__)
        || !countTableUse(table, now))
        return failed;

    // The pending bill is settled against its head's order: the head takes the chain's first
    // order and the order waits as pending. A bill whose parts all belong to this member becomes
    // that one order; parts of other members keep their own.
    const bool oneMember = !firstRow(QStringLiteral("select id from billingRecord where id in (") + ids
            + QStringLiteral(") and user_id != ?"),
        { member.userId }, kEnd);
    const qint64 order = findOrMakeOrder(ids, now, kEnd);
    if (order <= 0
        || !Write::run(QStringLiteral("update billingRecord set order_id = ") + SqlQuote::integer(order)
                + QStringLiteral(" where id in (") + (oneMember ? ids : oldId) + QLatin1Char(')'),
            Mirror::Update, kEnd, __LINE__)
        || !Write::run(QStringLiteral("update orders set status = 0 where id = ") + SqlQuote::integer(order),
            Mirror::Update, kEnd, __LINE__))
        return failed;
    s.reprice = id;
    s.owner = kEnd;
    TransactionScope::afterCommit([table] {
        if (table != 0 && g_nComStatus != 0)
            TableLights::command(table, 0);
    });
    return BridgeReply::ok(QStringLiteral("结束AA成功，请在挂单中结账"));
}

void AaSplit::reprice(const Switch &s)
{
    if (s.reprice > 0) {
        TransactionScope tx(s.owner);
        if (tx.isActive() && CostRefresh::refresh(QString::number(s.reprice)))
            tx.commit();
    }
}

QJsonObject AaSplit::view(const QJsonObject &value)
{
    QList<qint64> chosen;
    if (!IdList::parse(JsonRead::textOr(value.value(QStringLiteral("id"))), &chosen) || chosen.isEmpty())
        return BridgeReply::fail(QStringLiteral("aa单独结账绑定会员传参错误！"));
    const QString first = SqlQuote::integer(chosen.first());
    QJsonObject data
        = Database::selectList(QStringLiteral("select * from billingRecord where id = ") + first);
    if (!data.contains(QStringLiteral("0")))
        return BridgeReply::ok(QStringLiteral("列表查询成功"), data);
    QJsonObject head = data.value(QStringLiteral("0")).toObject();

    const QJsonObject table = Database::selectList(
        QStringLiteral(
            "select poolTable.number,poolTableType.name,poolTable.alias from poolTable join poolTableType "
            "on  poolTable.pool_table_type_id = poolTableType.id where poolTable.id =")
        + SqlQuote::integer(head.value(QStringLiteral("number")).toVariant().toLongLong()));
    if (table.contains(QStringLiteral("0"))) {
        const QJsonObject t = table.value(QStringLiteral("0")).toObject();
        head.insert(QStringLiteral("alias"), t.value(QStringLiteral("alias")));
        head.insert(
            QStringLiteral("poolTableNumber"), t.value(QStringLiteral("number")).toVariant().toLongLong());
        head.insert(QStringLiteral("poolTableTypeName"), t.value(QStringLiteral("name")));
    }

    const auto userOf = [](qint64 userId) {
        return Database::selectList(
            QStringLiteral("select * from user where id = ") + SqlQuote::integer(userId));
    };
    const auto cardOf = [](qint64 memberId) {
        return Database::selectList(QStringLiteral("select * from userMember where status = 1 and id = ")
            + SqlQuote::integer(memberId));
    };
    const auto integer = [](const QJsonObject &row, const char *key) {
        return row.value(QLatin1String(key)).toVariant().toLongLong();
    };

    QJsonObject child = Database::selectList(tables::billingRecord::rowsOf(IdList::join(chosen)));
    for (auto it = child.begin(); it != child.end(); ++it) {
        QJsonObject row = it.value().toObject();
        const qint64 rowId = integer(row, "id");
        row.insert(QStringLiteral("userBuyRecord"),
            Database::selectList(
                QStringLiteral("select userBuyRecord.*,commodity.repertory from userBuyRecord join "
                               "commodity ON commodity.id = userBuyRecord.commodity_id where "
                               "userBuyRecord.is_refund = 0 and userBuyRecord.billing_record_id = ")
                + SqlQuote::integer(rowId)));
        if (chosen.size() > 1) {
            if (integer(row, "user_id") != 0)
                row.insert(QStringLiteral("user"), userOf(integer(row, "user_id")));
            if (integer(row, "member_id") != 0)
                row.insert(QStringLiteral("userMember"), cardOf(integer(row, "member_id")));
        }
        it.value() = row;
    }
    head.insert(QStringLiteral("child"), child);

    if (integer(head, "type") == 5) {
        if (integer(head, "user_id") != 0 && integer(head, "member_id") != 0) {
            head.insert(QStringLiteral("user"), userOf(integer(head, "user_id")));
            head.insert(QStringLiteral("userMember"), cardOf(integer(head, "member_id")));
        }
        if (integer(head, "user_cloud_id") != 0) {
            head.insert(QStringLiteral("user"),
                Database::selectList(QStringLiteral("select * from userCloud where id = ")
                    + SqlQuote::integer(integer(head, "user_cloud_id"))));
            const QJsonObject chainCard { { "balance", 0 }, { "buy_time", "" }, { "card_id", 0 },
                { "end_time", "" }, { "hour", 0 }, { "id", 0 }, { "integral", 0 }, { "key", 0 },
                { "level_id", 0 }, { "name", QStringLiteral("加盟店会员") }, { "pay_type", 1 },
                { "price", 0 }, { "remark", "" }, { "second", 0 }, { "start_time", "" }, { "status", 1 },
                { "times", "" }, { "type", 0 }, { "user_id", 0 }, { "value", "" },
                { "typeName", QStringLiteral("加盟店会员") } };
            head.insert(QStringLiteral("userMember"), QJsonObject { { QStringLiteral("0"), chainCard } });
        }
    }
    data.insert(QStringLiteral("0"), head);
    return BridgeReply::ok(QStringLiteral("列表查询成功"), data);
}

QJsonObject AaSplit::splitAlone(const QJsonObject &value)
{
    QLOG_INFO() << kSplit << QJsonDocument(value).toJson(QJsonDocument::Compact);
    const QJsonObject badRequest = BridgeReply::fail(QStringLiteral("aa单独结账绑定会员传参错误！"));
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("AA单独支付失败"));
    QList<qint64> parts;
    qint64 userId = 0;
    qint64 pageType = 0;
    if (!IdList::parse(JsonRead::textOr(value.value(QStringLiteral("id"))), &parts) || parts.isEmpty()
        || !readInteger(value, "user_id", &userId) || !readInteger(value, "type", &pageType))
        return badRequest;
    const qint64 first = parts.first();
    QList<qint64> chain;
    if (!IdList::parse(Database::relatedBillingIds(QString::number(first)), &chain) || chain.isEmpty())
        return badRequest;
    // The chosen parts are records of one bill; a record of another bill would be dragged into it.
    QList<qint64> rest = chain;
    for (const qint64 part : parts) {
        if (!chain.contains(part))
            return badRequest;
        rest.removeOne(part);
    }

    // The bill as it stands, not as the page last saw it: a paid record would be billed again, and
    // while a record of the chain is still at the table the rest stays linked to it. A record at
    // the table is not a part to split off.
    bool playing = false;
    {
        QSqlQuery q(g_dbLocal);
        if (!q.exec(QStringLiteral("select id,type,is_pay from billingRecord where id in (")
                + IdList::join(chain) + QLatin1Char(')'))) {
            Database::recordError(q.lastQuery(), QLatin1String(kSplit), __LINE__);
            return failed;
        }
        while (q.next()) {
            const int type = q.value(1).toInt();
            if (type == 1 || q.value(2).toLongLong() != 0)
                return failed;
            if (type == 0 || type == 4 || type == 7) {
                if (parts.contains(q.value(0).toLongLong()))
                    return failed;
                playing = true;
            }
        }
    }

    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const QString user = SqlQuote::integer(userId);
    const QString head = SqlQuote::integer(first);
    const QString others = IdList::join(parts.mid(1));
    const QString chosen = IdList::join(parts);
    const QString restIds = IdList::join(rest);
    const QJsonObject done { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("AA单独成功") }, { QStringLiteral("id"), first } };

    // The chosen parts become a pending bill settled against the order its head carries.
    const qint64 order = findOrMakeOrder(chosen, now);
    if (order <= 0
        || !Write::run(QStringLiteral("update billingRecord set type = 5,exchange_id = 0,user_id=") + user
                + QStringLiteral(",order_id= ") + SqlQuote::integer(order) + QStringLiteral(" where id = ")
                + head,
            Mirror::Update, kSplit, __LINE__)
        || (!others.isEmpty()
            && !Write::run(QStringLiteral("update billingRecord set ")
                    + (playing ? QString() : QStringLiteral("type = 6 ,")) + QStringLiteral("exchange_id = ")
                    + head + QStringLiteral(",user_id=") + user + QStringLiteral(",order_id= ")
                    + SqlQuote::integer(order) + QStringLiteral(" where id in (") + others
                    + QStringLiteral(");"),
                Mirror::Update, kSplit, __LINE__)))
        return failed;
    if (rest.isEmpty())
        return done;

    // The rest is a bill of its own with an order of its own: two bills on one order would have
    // the second payment overwrite the first.
    qint64 restOrder = orderOf(restIds, kSplit);
    const bool shared = restOrder == order;
    if (restOrder <= 0 || shared) {
        restOrder = newOrder(now);
        if (restOrder <= 0)
            return failed;
    }
    const QString restOrderId = SqlQuote::integer(restOrder);
    if (shared
        && !Write::run(QStringLiteral("update billingRecord set order_id = ") + restOrderId
                + QStringLiteral(" where order_id = ") + SqlQuote::integer(order)
                + QStringLiteral(" and id in (") + restIds + QLatin1Char(')'),
            Mirror::Update, kSplit, __LINE__))
        return failed;

    if (playing) {
        // The rest stays linked to the record at the table, which carries the rest's order.
        if (!Write::run(QStringLiteral("update billingRecord set order_id = ") + restOrderId
                    + QStringLiteral(" where type in (0,4,7) and order_id != ") + restOrderId
                    + QStringLiteral(" and id in (") + restIds + QLatin1Char(')'),
                Mirror::Update, kSplit, __LINE__))
            return failed;
        return done;
    }

    // The bill's play has ended: the first of the rest heads the second pending bill.
    const qint64 restHead = rest.first();
    const QString r0 = SqlQuote::integer(restHead);
    const QString restOthers = IdList::join(rest.mid(1));
    if (!Write::run(QStringLiteral("update billingRecord set type = 5,exchange_id=0,order_id= ") + restOrderId
                + QStringLiteral(" where id = ") + r0,
            Mirror::Update, kSplit, __LINE__)
        || (!restOthers.isEmpty()
            && !Write::run(QStringLiteral("update billingRecord set type = 6 ,exchange_id = ") + r0
                    + QStringLiteral(" where id in (") + restOthers + QStringLiteral(");"),
                Mirror::Update, kSplit, __LINE__)))
        return failed;
    return QJsonObject { { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("AA单独成功") }, { QStringLiteral("id"), restHead } };
}
