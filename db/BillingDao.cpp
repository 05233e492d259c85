/*
 * Reads the rows a billing calculation needs and writes its results back. Open records are turned
 * from JSON rows into structs, and each record with an order also gets its bound cards, whose
 * figures come from getMemberInfo. The other getters take the ids held in such a record and return
 * an empty object or array when the id is not positive. Updates of records, balances and seconds
 * all pass through updateRow, which checks column names and confirms that a row was changed. The
 * member updates first read the current value, then store the new total, not a difference.
 */
#include "db/BillingDao.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/DaoFactory.h"
#include "db/Database.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/chargeSnapshot.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlQuery>

#include <exception>

namespace {

// Passed to Write together with __LINE__, so a write carries the class name and the line it came
// from.
const char *const kFunction = "BillingDao";

// Goes through QVariant so that a number stored as text converts too: "12" gives 12, where
// QJsonValue::toInt would give 0. A missing or null column gives 0.
int intOf(const QJsonObject &row, const char *column)
{
    return row.value(QLatin1String(column)).toVariant().toInt();
}

// Rule hours as whole hours of a day: 25 → 1, 24 → 0.
int dayHour(int h)
{
    // Takes off one day at most, so the result is an hour of the day for inputs from 0 to 48.
    if (h > 24)
        h -= 24;
    // Also catches 48, which the subtraction has just turned into 24.
    return h == 24 ? 0 : h;
}

} // namespace

// An id of 0 or less selects the list of type 0 records. A given id still has to have is_charging
// = 0, so a record in any other state gives an empty list.
QList<AutoBillingRecord> BillingDao::getOpenBillingRecords(int billingId)
{
    const QString sql = billingId > 0
        ? QStringLiteral("SELECT * FROM billingRecord WHERE is_charging = 0 AND id = %1").arg(billingId)
        : QStringLiteral("SELECT * FROM billingRecord WHERE is_charging = 0 AND type = 0");
    const QJsonArray rows = DaoFactory::instance()->getDao(QStringLiteral("billingRecord"))->query(sql);
    QList<AutoBillingRecord> records;
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        AutoBillingRecord r;
        r.id = intOf(row, "id");
        r.type = intOf(row, "type");
        r.member_id = intOf(row, "member_id");
        r.charge_id = intOf(row, "charge_id");
        r.setting_id = intOf(row, "setting_id");
        r.start = row.value(QStringLiteral("start")).toString();
        r.billing_time = row.value(QStringLiteral("billing_time")).toString();
        r.timer = row.value(QStringLiteral("timer")).toString();
        // QJsonValue::toString gives an empty string for a null column, which is how a session
        // without an end shows up.
        r.end = row.value(QStringLiteral("end")).toString();
        r.is_pay = intOf(row, "is_pay");
        r.stop_billing_second = intOf(row, "stop_billing_second");
        r.way_second = intOf(row, "way_second");
        r.way_type = intOf(row, "way_type");
        r.poolNumber = intOf(row, "poolNumber");
        r.pool_table_type_id = intOf(row, "pool_table_type_id");
        // Read through QVariant like the integers, so a price held as text converts as well.
        r.original_price = row.value(QStringLiteral("original_price")).toVariant().toDouble();
        r.set_meal_in_out = intOf(row, "set_meal_in_out");
        r.member_time = intOf(row, "member_time");
        r.set_meal_second = intOf(row, "set_meal_second");
        r.exchange_id = intOf(row, "exchange_id");
        r.member_type = intOf(row, "member_type");
        r.order_id = intOf(row, "order_id");
        // Has to come after order_id is filled, since that is what the cards are looked up by, and
        // before the record is copied into the list.
        loadBoundCards(r);
        records << r;
    }
    return records;
}

// Appends to boundCards without clearing it, so calling it twice on one record would list each
// card twice. A record without an order keeps its list as it is.
void BillingDao::loadBoundCards(AutoBillingRecord &record)
{
    if (record.order_id <= 0)
        return;
    const QJsonArray rows = DaoFactory::instance()
                                ->getDao(QStringLiteral("memberBindingOrder"))
                                ->findWhere(QStringLiteral("order_id = ?"), { record.order_id });
    qDebug() << "订单" << record.order_id << "查询到" << rows.size() << "个绑定卡";
    for (const QJsonValue &value : rows) {
        const QJsonObject row = value.toObject();
        BoundCardInfo card;
        card.id = intOf(row, "id");
        card.member_id = intOf(row, "member_id");
        card.user_id = intOf(row, "user_id");
        card.member_type = intOf(row, "member_type");
        card.order_type = intOf(row, "order_type");
        card.origin_stadium = intOf(row, "origin_stadium");
        card.order_id = intOf(row, "order_id");
        // A binding without a member id is still listed, with zero figures and an empty
        // memberIdText.
        if (card.member_id > 0) {
            // The binding's origin_stadium decides where the member is read: 0 means the local
            // table, 5 means the cloud table with stadium 5.
            const bool cloud = card.origin_stadium > 0;
            // For a member that is missing or not active this returns defaults, so the card stays
            // in the list with balance 0 and 0 seconds. card.member_type is the binding's value
            // and is not replaced by member.type.
            const MemberInfo member = getMemberInfo(card.member_id, cloud, card.origin_stadium);
            card.balance = member.balance;
            card.second = member.second;
            card.level_id = member.level_id;
            card.name = member.name;
            card.memberIdText = QString::number(card.member_id);
            qDebug().noquote() << QStringLiteral("绑定卡 - 会员ID:%1 %2会员 余额:%3 剩余时长:%4")
                                      .arg(card.member_id)
                                      .arg(cloud ? QStringLiteral("云端") : QStringLiteral("本地"))
                                      .arg(card.balance)
                                      .arg(card.second);
        }
        record.boundCards << card;
    }
}

// chargeSnapshot::of picks table and condition from the two ids. The bind list is empty, so the
// condition text must already contain its values.
QJsonArray BillingDao::getChargeRules(int chargeId, int settingId)
{
    if (chargeId <= 0)
        return {};
    const tables::chargeSnapshot::Source source = tables::chargeSnapshot::of(
        QStringLiteral("chargeRule"), QStringLiteral("set_id"), chargeId, settingId);
    const QJsonArray rows = DaoFactory::instance()->getDao(source.table)->findWhere(source.condition, {});
    QJsonArray rules;
    for (const QJsonValue &value : rows) {
        QJsonObject rule = value.toObject();
        // Both ends are brought into one day, so an end can be smaller than its start: 22 to 26
        // becomes 22 to 2, and 18 to 24 becomes 18 to 0. Code that uses the rules must not expect
        // start_time < end_time.
        rule.insert(QStringLiteral("start_time"), dayHour(intOf(rule, "start_time")));
        rule.insert(QStringLiteral("end_time"), dayHour(intOf(rule, "end_time")));
        rules.append(rule);
    }
    qDebug() << "获取计费规则，charge_id:" << chargeId << "规则数:" << rules.size();
    return rules;
}

// Here chargeId is matched against the row's own id, while the rules refer to it through set_id.
QJsonObject BillingDao::getChargeSetting(int chargeId, int settingId)
{
    if (chargeId <= 0)
        return {};
    const tables::chargeSnapshot::Source source = tables::chargeSnapshot::of(
        QStringLiteral("chargeSetting"), QStringLiteral("id"), chargeId, settingId);
    const QJsonObject row = DaoFactory::instance()->getDao(source.table)->findOne(source.condition, {});
    if (row.isEmpty())
        qWarning() << "未找到计费设置，charge_id:" << chargeId << "setting_id:" << settingId;
    return row;
}

// Without a settingId the row comes from chargeServeCost, otherwise from chargeServeCost_copy1,
// where both ids must match. For 7 and 0 that is set_id 7 in the first table; for 7 and 3 it is
// set_id 7 with setting_id 3 in the second. An absent copy does not fall back to the first table.
QJsonObject BillingDao::getServeCost(int chargeId, int settingId)
{
    if (chargeId <= 0)
        return {};
    const QJsonObject row = settingId < 1
        ? DaoFactory::instance()
              ->getDao(QStringLiteral("chargeServeCost"))
              ->findOne(QStringLiteral("set_id = ?"), { chargeId })
        : DaoFactory::instance()
              ->getDao(QStringLiteral("chargeServeCost_copy1"))
              ->findOne(QStringLiteral("set_id = ? AND setting_id = ?"), { chargeId, settingId });
    if (row.isEmpty())
        qDebug() << "未找到服务费信息，charge_id:" << chargeId;
    return row;
}

// An unset id of 0 gives an empty object without a query, so a record's field can be passed
// straight in. getPoolTable and getPoolTableType keep the same rule.
QJsonObject BillingDao::getSetMeal(int id)
{
    return id <= 0 ? QJsonObject() : DaoFactory::instance()->getDao(QStringLiteral("setMeal"))->findById(id);
}

QJsonObject BillingDao::getPoolTable(int id)
{
    return id <= 0 ? QJsonObject()
                   : DaoFactory::instance()->getDao(QStringLiteral("poolTable"))->findById(id);
}

QJsonObject BillingDao::getPoolTableType(int id)
{
    return id <= 0 ? QJsonObject()
                   : DaoFactory::instance()->getDao(QStringLiteral("poolTableType"))->findById(id);
}

// stadiumId counts only for cloud levels. Below 1 the cloud row is found by its id alone,
// otherwise stadium and id must both match.
QJsonObject BillingDao::getMemberLevel(int levelId, bool cloud, int stadiumId)
{
    if (levelId <= 0)
        return {};
    if (!cloud)
        return DaoFactory::instance()
            ->getDao(QStringLiteral("userMemberLevel"))
            ->findOne(QStringLiteral("id = ?"), { levelId });
    const auto dao = DaoFactory::instance()->getDao(QStringLiteral("userMemberLevelCloud"));
    return stadiumId < 1 ? dao->findOne(QStringLiteral("id = ?"), { levelId })
                         : dao->findOne(QStringLiteral("stadium_id = ? AND id = ?"), { stadiumId, levelId });
}

// A result does not prove that the member exists: member_id and isCloud are set before the lookup,
// and a missing or inactive member leaves the rest at defaults. Callers that must tell a zero
// balance from no member have to check for the row themselves, as updateMemberBalance does.
MemberInfo BillingDao::getMemberInfo(int memberId, bool cloud, int stadiumId)
{
    MemberInfo info;
    info.member_id = memberId;
    info.isCloud = cloud;
    if (memberId <= 0)
        return info;
    QJsonObject row;
    if (cloud) {
        const auto dao = DaoFactory::instance()->getDao(QStringLiteral("userMemberCloud"));
        row = stadiumId < 1 ? dao->findOne(QStringLiteral("status = 1 AND id = ?"), { memberId })
                            : dao->findOne(QStringLiteral("status = 1 AND stadium_id = ? AND id = ?"),
                                { stadiumId, memberId });
    } else {
        row = DaoFactory::instance()
                  ->getDao(QStringLiteral("userMember"))
                  ->findOne(QStringLiteral("status = 1 AND id = ?"), { memberId });
    }
    if (row.isEmpty()) {
        qWarning().noquote() << "未找到会员信息 ID:" << memberId << (cloud ? "(云端)" : "(本地)");
        return info;
    }
    info.type = intOf(row, "type");
    info.name = row.value(QStringLiteral("name")).toString();
    info.balance = row.value(QStringLiteral("balance")).toVariant().toDouble();
    info.second = intOf(row, "second");
    info.times = intOf(row, "times");
    info.level_id = intOf(row, "level_id");
    info.origin_stadium = intOf(row, "origin_stadium");
    const QString end = row.value(QStringLiteral("end_time")).toString();
    // Left as an invalid QDateTime when the column is empty, so test isValid before comparing.
    if (!end.isEmpty())
        info.end_time = TimeText::parse(end);
    return info;
}

// Leaves out refunded purchases and those with set_meal_in_out other than 0. The inner join also
// drops a purchase whose commodity row is gone.
CommoditySummary BillingDao::getCommoditySummary(int billingId)
{
    CommoditySummary summary;
    if (billingId <= 0)
        return summary;
    try {
        const auto dao = DaoFactory::instance()->getGenericDao();
        // The card flag is read from the commodity as it is now, not from the purchase. %1 takes
        // the flag and ? the billing id; arg returns a new string, so the template serves both
        // calls.
        const QString sum = QStringLiteral(
            "SELECT SUM(ubr.total_price) as total_price FROM userBuyRecord ubr "
            "JOIN commodity c ON c.id = ubr.commodity_id WHERE ubr.billing_record_id = ? "
            "AND ubr.is_refund = 0 AND c.allow_mumber_card_pay = %1 AND ubr.set_meal_in_out = 0");
        // SUM over no rows still returns one row holding null, which converts to 0.0.
        const auto total = [&](int cardPayable) {
            const QJsonArray rows = dao->query(sum.arg(cardPayable), { billingId });
            return !rows.isEmpty() && rows.first().isObject()
                ? rows.first().toObject().value(QStringLiteral("total_price")).toVariant().toDouble()
                : 0.0;
        };
        // The total grows step by step, so an exception in a later query leaves the figures read
        // so far: with 30 payable by card and 12 not, a failure of the second sum returns a total
        // of 30 instead of 42.
        summary.cardPayable = total(1);
        summary.total += summary.cardPayable;
        summary.notCardPayable = total(0);
        summary.total += summary.notCardPayable;
        // Repeats the refund and set-meal conditions of the sums; change them together, or the
        // listed items no longer match the totals.
        summary.items = dao->query(
            QStringLiteral("SELECT ubr.*, c.name as commodity_name, c.allow_mumber_card_pay FROM "
                           "userBuyRecord ubr JOIN commodity c ON c.id = ubr.commodity_id WHERE "
                           "ubr.billing_record_id = ? AND ubr.is_refund = 0 AND ubr.set_meal_in_out = 0 "
                           "ORDER BY ubr.created_at"),
            { billingId });
        qDebug() << "获取商品汇总，billing_id:" << billingId << "总计:" << summary.total;
    } catch (const std::exception &e) {
        qCritical() << "获取商品汇总异常，billing_id:" << billingId << "错误:" << e.what();
    }
    return summary;
}

// One unknown column, or "id" itself, refuses the whole update before anything is written. The
// values must not be empty, because SET needs at least one assignment.
bool BillingDao::updateRow(const QString &table, int id, const QJsonObject &values)
{
    // Column names are the caller's; only those of the table reach the statement.
    const QStringList columns = Database::tableColumns(table);
    QStringList assignments;
    QVariantList binds;
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key() == QLatin1String("id") || !columns.contains(it.key()))
            return false;
        assignments << it.key() + QStringLiteral(" = ?");
        binds << it.value().toVariant();
    }
    // Placeholders are filled by position: the loop adds each bind along with its assignment, and
    // the id comes last for the WHERE.
    binds << id;
    if (!Write::run({ QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                            .arg(table, assignments.join(QStringLiteral(", "))),
                        binds },
            Mirror::None, kFunction, __LINE__))
        return false;
    // A statement that matches no row still succeeds, so the row count decides. changes() reports
    // the latest write on its own connection, so this relies on Write::run using g_dbLocal and on
    // no other write coming in between. A row set to the values it already had counts as changed.
    QSqlQuery changed(g_dbLocal);
    return changed.exec(QStringLiteral("select changes()")) && changed.next() && changed.value(0).toInt() > 0;
}

// False covers invalid arguments, a refused column, an id without a row and a caught exception
// alike; only the log tells them apart.
bool BillingDao::updateBillingRecord(int id, const QJsonObject &values)
{
    if (id <= 0 || values.isEmpty()) {
        qWarning() << "更新计费记录参数无效，id:" << id;
        return false;
    }
    try {
        const bool ok = updateRow(QStringLiteral("billingRecord"), id, values);
        if (ok)
            qDebug() << "成功更新计费记录，id:" << id;
        else
            qWarning() << "更新计费记录失败，id:" << id;
        return ok;
    } catch (const std::exception &e) {
        qCritical() << "更新计费记录异常，id:" << id << "错误:" << e.what();
        return false;
    }
}

// With ids 3, 5 and 9, where 5 has no row, 3 is written, 5 fails, 9 is not tried and 3 is undone.
// Unlike updateBillingRecord this catches nothing, so an exception reaches the caller.
bool BillingDao::batchUpdateBillingRecords(const QMap<int, QJsonObject> &updates)
{
    if (updates.isEmpty())
        return true;
    // A savepoint can be set inside a transaction that is already open, where SQLite refuses a
    // second BEGIN.
    TransactionScope scope(Q_FUNC_INFO, TransactionScope::Savepoint);
    for (auto it = updates.begin(); it != updates.end(); ++it) {
        if (!updateRow(QStringLiteral("billingRecord"), it.key(), it.value())) {
            qWarning() << "批量更新失败，id:" << it.key();
            scope.rollback();
            return false;
        }
    }
    return scope.commit();
}

// Works on the local userMember table only; cloud members are not touched.
bool BillingDao::updateMemberBalance(int memberId, double amount, bool deduct)
{
    // Written as !(amount > 0) so that NaN is refused too; amount <= 0 would let it through.
    if (memberId < 1 || !(amount > 0)) {
        qWarning() << "更新会员余额参数无效，member_id:" << memberId << "amount:" << amount;
        return false;
    }
    try {
        // Without this check a missing member would read as balance 0, and a deduction would be
        // reported as insufficient funds.
        if (!DaoFactory::instance()
                 ->getDao(QStringLiteral("userMember"))
                 ->exists(QStringLiteral("status = 1 AND id = ?"), { memberId })) {
            qWarning() << "会员不存在，member_id:" << memberId;
            return false;
        }
        const MemberInfo member = getMemberInfo(memberId, false, 0);
        // Equal amounts pass, so a card can be emptied: 50 from a balance of 50 leaves 0.
        if (deduct && amount > member.balance) {
            qWarning() << "会员余额不足，当前余额:" << member.balance << "需扣款:" << amount;
            return false;
        }
        // The new balance is stored as the text Money::fixed gives, which getMemberInfo can read
        // back: 50 less 12.5 is written as the fixed form of 37.5.
        const double after = deduct ? member.balance - amount : member.balance + amount;
        const bool ok = updateRow(
            QStringLiteral("userMember"), memberId, { { QStringLiteral("balance"), Money::fixed(after) } });
        if (ok)
            qDebug().noquote() << QStringLiteral("更新会员余额成功，member_id:%1 操作:%2 %3元 余额:%4 -> %5")
                                      .arg(memberId)
                                      .arg(deduct ? QStringLiteral("扣款") : QStringLiteral("充值"))
                                      .arg(Money::fixed(amount), Money::fixed(member.balance),
                                          Money::fixed(after));
        else
            qWarning() << "更新会员余额失败，member_id:" << memberId;
        return ok;
    } catch (const std::exception &e) {
        qCritical() << "更新会员余额异常，member_id:" << memberId << "错误:" << e.what();
        return false;
    }
}

// Follows the steps of updateMemberBalance with whole seconds: 5400 less 3600 stores 1800. Taking
// exactly what is left is allowed.
bool BillingDao::updateMemberSeconds(int memberId, int seconds, bool deduct)
{
    if (memberId < 1 || seconds < 1) {
        qWarning() << "更新会员时长参数无效，member_id:" << memberId << "seconds:" << seconds;
        return false;
    }
    try {
        if (!DaoFactory::instance()
                 ->getDao(QStringLiteral("userMember"))
                 ->exists(QStringLiteral("status = 1 AND id = ?"), { memberId })) {
            qWarning() << "会员不存在，member_id:" << memberId;
            return false;
        }
        const MemberInfo member = getMemberInfo(memberId, false, 0);
        // Type 4 is the term card. The check applies to adding as well as deducting, so other
        // types never have their seconds changed here.
        if (member.type != 4) {
            qWarning() << "会员不是期限卡类型，member_id:" << memberId;
            return false;
        }
        if (deduct && member.second < seconds) {
            qWarning() << "会员剩余时长不足，当前时长:" << member.second << "需扣除:" << seconds;
            return false;
        }
        const int after = deduct ? member.second - seconds : member.second + seconds;
        const bool ok
            = updateRow(QStringLiteral("userMember"), memberId, { { QStringLiteral("second"), after } });
        if (ok)
            qDebug().noquote() << QStringLiteral("更新会员时长成功，member_id:%1 操作:%2 %3秒 时长:%4 -> %5")
                                      .arg(memberId)
                                      .arg(deduct ? QStringLiteral("扣除") : QStringLiteral("增加"))
                                      .arg(seconds)
                                      .arg(member.second)
                                      .arg(after);
        else
            qWarning() << "更新会员时长失败，member_id:" << memberId;
        return ok;
    } catch (const std::exception &e) {
        qCritical() << "更新会员时长异常，member_id:" << memberId << "错误:" << e.what();
        return false;
    }
}

// Adds one row per call, so a bill split over three cards takes three calls with the same
// billingId. It only records the payment: the member's balance is not changed here, and the
// discount is stored without a range check.
bool BillingDao::recordMultiCardPayment(
    int billingId, int memberId, double amount, double discount, const QString &paymentType)
{
    if (billingId < 1 || memberId < 1 || !(amount > 0)) {
        qWarning() << "记录多卡支付参数无效，billing_id:" << billingId << "member_id:" << memberId
                   << "amount:" << amount;
        return false;
    }
    try {
        // Declared with the schema; kept for a database made before it was.
        if (!DaoFactory::instance()->getGenericDao()->execute(QStringLiteral(
                "CREATE TABLE IF NOT EXISTS multi_card_payment (id INTEGER PRIMARY KEY AUTOINCREMENT, "
                "billing_record_id INTEGER NOT NULL, member_id INTEGER NOT NULL, payment_amount "
                "DECIMAL(10,2) NOT NULL "
                "DEFAULT 0.00, discount_applied DECIMAL(10,2) DEFAULT 0.00, payment_type VARCHAR(20) NOT "
                "NULL, "
                "payment_time DATETIME DEFAULT CURRENT_TIMESTAMP, FOREIGN KEY (billing_record_id) REFERENCES "
                "billingRecord(id), FOREIGN KEY (member_id) REFERENCES userMember(id))"))) {
            qWarning() << "创建多卡支付表失败";
            return false;
        }
        // id and payment_time are left out so that the table fills them. CURRENT_TIMESTAMP is UTC
        // in SQLite, which matters when comparing it with local times.
        if (!Write::insert(
                { QStringLiteral(
                      "INSERT INTO multi_card_payment (billing_record_id, member_id, payment_amount, "
                      "discount_applied, payment_type) VALUES (?, ?, ?, ?, ?)"),
                    { billingId, memberId, Money::fixed(amount), Money::fixed(discount), paymentType } },
                Mirror::None, kFunction, __LINE__)) {
            qWarning() << "插入多卡支付记录失败";
            return false;
        }
        qDebug().noquote() << QStringLiteral(
            "记录多卡支付成功，billing_id:%1 member_id:%2 amount:%3 discount:%4 type:%5")
                                  .arg(billingId)
                                  .arg(memberId)
                                  .arg(Money::fixed(amount), Money::fixed(discount), paymentType);
        return true;
    } catch (const std::exception &e) {
        qCritical() << "记录多卡支付异常，billing_id:" << billingId << "错误:" << e.what();
        return false;
    }
}
