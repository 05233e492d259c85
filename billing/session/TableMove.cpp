/*
 * Moves an open session to another table by closing its billing record and starting a new one that
 * carries on the order, timed end and prepaid rest. The request is parsed first, then a checking
 * stage that stores no rows works out everything the writing stage will use, including one common
 * time and the charge rule. That is why writing must follow a check that returned no reply, with
 * the same Move. The check can be run again as a replay, which reuses the cashier's remembered
 * answer. Lights, pricing and the log come last and also read values the writing stage has
 * changed.
 */
#include "billing/session/TableMove.h"

#include "app/state/globals.h"
#include "billing/pass/BillingMgr.h"
#include "billing/lights/TableLights.h"
#include "billing/session/CostRefresh.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/CashierQuestion.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/WebsocketC.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <algorithm>

namespace {

// One tag for every query, write and transaction of the move.
const char *const kFunction = "MySerialPort::exchange";

// NULL and missing columns come out as 0, which the checks below read as "not set".
qint64 column(const QSqlRecord &row, const char *name)
{
    return row.value(QLatin1String(name)).toLongLong();
}

QString text(const QSqlRecord &row, const char *name)
{
    return row.value(QLatin1String(name)).toString();
}

qint64 secondsOf(const QString &time)
{
    return TimeText::parse(time).toSecsSinceEpoch();
}

// The leading :: picks the shared three-argument function instead of this wrapper, which only
// fills in the tag.
std::optional<QSqlRecord> firstRow(const QString &sql, const QVariantList &values)
{
    return ::firstRow(sql, values, kFunction);
}

// The inner join means a table without a type row counts as not found. type_name keeps the type's
// name apart from the columns that poolTable.* brings.
std::optional<QSqlRecord> tableRow(qint64 table)
{
    return firstRow(QStringLiteral("select poolTable.*,poolTableType.default_set,poolTableType.name as type_name "
                                   "from poolTable join poolTableType on poolTableType.id = "
                                   "poolTable.pool_table_type_id where poolTable.id = ?"),
        { table });
}

// The newest snapshot of a charge setting: its id and mode; nothing when there is none.
std::optional<QSqlRecord> newestSnapshot(qint64 chargeId)
{
    // The highest setting_id counts as the newest.
    return firstRow(QStringLiteral("select setting_id,mode_id from chargeSetting_copy1 where id = ? order by "
                                   "setting_id desc limit 0, 1;"),
        { chargeId });
}

// False means that the question could not be put; the choice itself comes back in newRule.
bool asksRule(const TableMove::Move &m, TableSwitch::Asking asking, std::optional<bool> &newRule)
{
    // A replay takes the stored answer as it is, even when there is none; check() reads an empty
    // one as the old rule.
    if (asking == TableSwitch::Asking::Replay) {
        newRule = m.newRule;
        return true;
    }
    // No dialog is opened on this PC for a remote command. The test comes after the replay case,
    // so a remembered answer is not refused.
    if (WebsocketC::servingRemoteCommand())
        return false;
    const QString byNew = QStringLiteral("按新规则");
    const QString answer = CashierQuestion::ask(QStringLiteral("塔维计费系统"),
        QStringLiteral("<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: "
                       "300px;align-content: center;color: red'><b>当前计费规则存在修改，请选择规则</b></text></body>"),
        { byNew, QStringLiteral("按旧规则") });
    // Only the first button selects the new rule; any other answer keeps the old one.
    newRule = answer == byNew;
    return true;
}

// A missing table or table type gives a bare ":" so that the log line can still be written.
QString tableLabel(qint64 table)
{
    const auto row = tableRow(table);
    return row ? text(*row, "type_name") + QLatin1Char(':') + text(*row, "number") : QStringLiteral(":");
}

} // namespace

TableSwitch::Reply TableMove::read(const QJsonObject &value, Move &m)
{
    QLOG_INFO() << kFunction << QJsonDocument(value).toJson(QJsonDocument::Compact);
    // Only the record id is demanded here. A missing pool_id becomes 0 and is left to the table
    // lookup in check().
    if (!JsonRead::integer(value.value(QStringLiteral("id")), &m.record) || m.record <= 0)
        return BridgeReply::fail(QStringLiteral("台费记录错误，请刷新后重试"));
    m.targetTable = JsonRead::integerOr(value.value(QStringLiteral("pool_id")), 0);
    m.timed = static_cast<int>(JsonRead::integerOr(value.value(QStringLiteral("timer_close_lights")), 0));
    // The mere presence of "light" keeps the lights as they are, so even a value of 0 has that
    // effect.
    m.keepLights = value.contains(QStringLiteral("light"));
    // Brings the old record's fees up to date before the move; a timed end goes without this pass.
    if (m.timed == 0)
        BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(m.record), 0);
    return std::nullopt;
}

TableSwitch::Reply TableMove::check(Move &m, TableSwitch::Asking asking)
{
    // Type 7 is let through the query only so that it gets its own message below instead of "wrong
    // record".
    const auto record = firstRow(
        QStringLiteral("select * from billingRecord where (type = 0 or type = 4 or type = 7) and id = ?"), { m.record });
    if (!record)
        return BridgeReply::fail(QStringLiteral("台费记录错误，请刷新后重试"));
    m.type = static_cast<int>(column(*record, "type"));
    if (m.type == 7)
        return BridgeReply::fail(QStringLiteral("状态已结束，无法转台"));
    // This single reading becomes both the old record's end and the new one's start, so no second
    // is lost or billed twice between them.
    const QDateTime now = SystemClock::now();
    m.now = now.toString(TimeText::kDateTime);
    m.nowSeconds = now.toSecsSinceEpoch();
    m.oldSetting = column(*record, "setting_id");
    m.orderId = column(*record, "order_id");
    m.sourceTable = column(*record, "number");
    const QString start = text(*record, "start");
    m.way = static_cast<int>(column(*record, "way"));
    m.waySecond = static_cast<int>(column(*record, "way_second"));
    m.timer = text(*record, "timer");
    m.wayType = static_cast<int>(column(*record, "way_type"));
    m.setMealInOut = static_cast<int>(column(*record, "set_meal_in_out"));
    m.interiorId = column(*record, "interior_id");
    m.oldCharge = column(*record, "charge_id");
    // The old charge setting is the starting assumption; it is replaced below when the table type
    // differs or the source table is gone.
    m.chargeId = m.oldCharge;
    m.setMealSecond = column(*record, "set_meal_second");
    m.memberTime = static_cast<int>(column(*record, "member_time"));
    // Paused seconds push the prepaid end back. Started at 18:00 with 7200 prepaid and 600 paused,
    // the session is covered until 20:10, so at 19:10 there are 3600 seconds to carry over; past
    // the end it is 0.
    const qint64 stopped = column(*record, "stop_billing_second");

    // The prepaid time left, and a timed end already passed, go with the session.
    if (m.setMealInOut != 0 || m.memberTime != 0)
        m.setMealSecond = std::max<qint64>(0, secondsOf(start) + stopped + m.setMealSecond - m.nowSeconds);
    // A negative way_second is a timed end that has gone by; all three fields are cleared so that
    // the new record does not inherit it.
    if (m.waySecond < 0)
        m.way = m.waySecond = m.wayType = 0;

    // The target: a table that is there, enabled and free (a timed end stays on its own table).
    const auto target = tableRow(m.targetTable);
    if (!target)
        return BridgeReply::fail(QStringLiteral("转台的球桌不存在，无法换台！"));
    m.targetVirtual = static_cast<int>(column(*target, "is_virtual"));
    m.targetNumber = text(*target, "number");
    const qint64 defaultSet = column(*target, "default_set");
    if (column(*target, "status") == 0)
        return BridgeReply::fail(QStringLiteral("转台的球桌为禁用状态，无法换台！"));
    // Both the table's flag and any open unpaid record count as occupied. A move onto the same
    // table skips this, since the session's own use of the table would refuse it.
    if (m.targetTable != m.sourceTable
        && (column(*target, "use_type") == 1
            || firstRow(QStringLiteral("select id from billingRecord where number = ? and (type = 0 or type = 4 or "
                                       "type = 7) and is_pay = 0 and id != ?"),
                { m.targetTable, m.record })))
        return BridgeReply::fail(QStringLiteral("转台的球桌已被占用，无法换台！"));

    m.continuous = 0;
    // 0 stays as the setting id whenever no snapshot is found below.
    m.settingId = 0;
    const auto source = tableRow(m.sourceTable);
    // Without the source's type there is nothing to compare, so the target type's default charge
    // setting applies.
    if (!source) {
        m.chargeId = defaultSet;
    } else if (column(*source, "pool_table_type_id") == column(*target, "pool_table_type_id")) {
        // Tables of the same type keep the charge setting, and only the snapshot of it may change.
        if (const auto snapshot = newestSnapshot(m.oldCharge)) {
            const qint64 newest = column(*snapshot, "setting_id");
            bool takesNew = false;
            // With the record on snapshot 12 and 15 the newest, the cashier chooses between them.
            // A timed end asks nothing and stays on 12, and so does a record already on the
            // newest.
            if (newest != m.oldSetting && m.timed == 0) {
                std::optional<bool> answer;
                if (!asksRule(m, asking, answer))
                    return BridgeReply::fail(WebsocketC::counterOnlyMessage());
                // Kept in the Move so that a later replay gives the same result without a second
                // dialog.
                if (asking == TableSwitch::Asking::Ask)
                    m.newRule = answer;
                takesNew = answer.value_or(false);
            }
            m.settingId = takesNew ? newest : m.oldSetting;
            // Mode 4 goes on as one stretch only while the rule is unchanged; under a new rule the
            // old stretch is closed.
            if (column(*snapshot, "mode_id") == 4 && !takesNew)
                m.continuous = 1;
        }
    } else {
        // A different table type brings its own default charge setting, always at its newest
        // snapshot and without a question.
        m.chargeId = defaultSet;
        if (const auto snapshot = newestSnapshot(m.chargeId))
            m.settingId = column(*snapshot, "setting_id");
    }

    // A set meal with no time left goes on as an ordinary session.
    if (m.setMealInOut != 0 && m.waySecond <= 0)
        m.setMealInOut = m.way = m.waySecond = m.wayType = 0;

    // Continuity under the old charge setting: a session still in its starting stretch, or
    // priced as one stretch, goes on as one stretch on the new table.
    m.mode = 0;
    // When a setting has several rules, the one with the lowest id decides. With no rule at all,
    // mode stays 0 and continuity remains as set above.
    const auto rule = firstRow(QStringLiteral("select chargeSetting.mode_id,chargeSetting.starting_time,"
                                              "chargeRule.section_time from chargeSetting join chargeRule on "
                                              "chargeRule.set_id = chargeSetting.id where chargeSetting.id = ? "
                                              "order by chargeRule.id limit 1"),
        { m.oldCharge });
    if (rule) {
        m.mode = static_cast<int>(column(*rule, "mode_id"));
        qint64 paused = 0;
        QString chainStart = start;
        QSqlQuery q(g_dbLocal);
        // Finds the earlier records that an exchange closed in favour of this one, so that the
        // starting stretch is measured from the first table.
        q.prepare(QStringLiteral("select start,stop_billing_second from billingRecord where type = 2 and exchange_id "
                                 "= ? order by id"));
        q.addBindValue(m.record);
        if (q.exec()) {
            bool first = true;
            while (q.next()) {
                // Ordered by id, so the first row holds the start of the chain; the pauses of all
                // rows are added up.
                if (first)
                    chainStart = q.value(0).toString();
                first = false;
                paused += q.value(1).toLongLong();
            }
        }
        // An earlier record from 18:00 with 300 paused seconds gives, at 18:20, 1200 - 300 = 900
        // seconds played.
        const qint64 played = m.nowSeconds - secondsOf(chainStart) - paused;
        // Rounds to the minute with half a minute going down: 930 seconds are 15 minutes, 931 are
        // 16.
        const qint64 minutes = played / 60 + (played % 60 > 30 ? 1 : 0);
        // Fifteen minutes against a starting_time of 30 continue as one stretch; exactly 30 do
        // not.
        if (minutes < column(*rule, "starting_time"))
            m.continuous = 1;
        // This holds only while the charge setting is the same, because a stretch cannot go on
        // under a different one.
        if (m.chargeId == m.oldCharge
            && ((m.mode == 1 && column(*rule, "section_time") == 0) || m.mode == 2 || m.mode == 5))
            m.continuous = 1;
    }
    return std::nullopt;
}

QJsonObject TableMove::write(Move &m)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("关台错误"));
    const QString old = SqlQuote::integer(m.record);
    // The source is freed before the target is marked in use. When both are the same table, this
    // order leaves it in use at the end.
    if (!Write::run(QStringLiteral("update poolTable set use_type = 0,fee_time = '',is_free = 0 where id='")
                + SqlQuote::integer(m.sourceTable) + QStringLiteral("';"),
            Mirror::Update, kFunction, __LINE__))
        return failed;

    // The type is a literal 0, so a paused session runs again on the new table. The bound values
    // must stay in column order around that literal.
    const std::optional<qint64> inserted = Write::insert(
        Write::Statement(QStringLiteral("insert into billingRecord (order_id,member_time,setting_id,set_meal_second,"
                                        "poolNumber,number,start_admin_id,start,startTime,timer,type,charge_id,way,"
                                        "way_second,way_type,set_meal_in_out,interior_id) "
                                        "values(?,?,?,?,?,?,?,?,?,?,0,?,?,?,?,?,?);"),
            { m.orderId, m.memberTime, m.settingId, m.setMealSecond, m.targetNumber, m.targetTable, g_strOperatorName,
                m.now, m.nowSeconds, m.timer, m.chargeId, m.way, m.waySecond, m.wayType, m.setMealInOut,
                m.interiorId }),
        QStringLiteral("billingRecord"), kFunction, __LINE__);
    // Without a usable new id the old record could not be linked to its successor, so the move
    // stops here.
    if (!inserted || *inserted == 0)
        return failed;
    m.newRecord = *inserted;
    const QString fresh = SqlQuote::integer(m.newRecord);

    // The old record's table fee: dropped when its time goes on in the new record's stretch or
    // prepaid time carries over.
    bool dropFee = true;
    // In mode 4 the booked segments of type 0 follow the stretch to the new record, where its time
    // will be priced.
    if (m.mode == 4 && m.continuous == 1) {
        if (!Write::run(QStringLiteral("update timePauseByDivided set billingRecordId = ") + fresh
                    + QStringLiteral(" where type = 0 and billingRecordId = ") + old,
                Mirror::Update, kFunction, __LINE__))
            return failed;
    } else if (m.continuous == 0 && m.setMealSecond == 0) {
        dropFee = false;
    }
    if (dropFee) {
        // Prepaid time takes precedence over a continued stretch. The flag is cleared in the Move
        // itself, so afterMove() sees the changed value too.
        if (m.setMealInOut != 0 || m.memberTime != 0)
            m.continuous = 0;
        // The fee leaves the price before it is zeroed: a price of 80 with a fee of 50 becomes 30,
        // which keeps the other charges.
        if (!Write::run(QStringLiteral("update billingRecord set price = price-site_use_fee,site_use_fee = "
                                       "0,original_price=0,is_charging = ")
                    + QString::number(m.continuous) + QStringLiteral(" where id = ") + old,
                Mirror::Update, kFunction, __LINE__))
            return failed;
    }

    if (!Write::run(QStringLiteral("update poolTable set use_type = 1 where id='") + SqlQuote::integer(m.targetTable)
                + QStringLiteral("';"),
            Mirror::Update, kFunction, __LINE__))
        return failed;
    // Closes a pause still open on the old record, since the new one starts running. A paused
    // record without an open pause row is moved as it is.
    if (m.type == 4
        && firstRow(QStringLiteral("select id from stopRecord where switchType = 0 and type = 0 and parent_id = ?"),
            { m.record })
        && Database::stopRecord(1, 0, 0, static_cast<int>(m.record), QString(), QString())
                .value(QStringLiteral("status"))
                .toInt()
            != 200)
        return failed;
    // exchange_id points from the old record to the new one; check() follows this link at the next
    // move.
    if (!Write::run(QStringLiteral("update billingRecord set exchange_id = ") + fresh
                + QStringLiteral(", type = 2, end = ") + SqlQuote::text(m.now) + QStringLiteral(",endTime=")
                + QString::number(m.nowSeconds) + QStringLiteral(", end_admin_id = ")
                + SqlQuote::text(g_strOperatorName) + QStringLiteral(" where id = ") + old + QLatin1Char(';'),
            Mirror::Update, kFunction, __LINE__))
        return failed;
    // Covers a set meal whose fee was kept above because no prepaid time was left. Where the fee
    // is already gone, this subtracts 0.
    if (m.setMealInOut != 0 && m.timed == 0
        && !Write::run(QStringLiteral("update billingRecord set price = price - site_use_fee, site_use_fee = 0, "
                                      "original_price = 0 where id = ")
                + old + QLatin1Char(';'),
            Mirror::Update, kFunction, __LINE__))
        return failed;

    const QString counter = m.targetVirtual != 0 ? QStringLiteral("usePoolTableFrequencyVirtual")
                                                 : QStringLiteral("usePoolTableFrequency");
    // The day's row is found by the first ten characters of the move's time. The assistants then
    // follow the session, so their records point at the new one.
    if (!Database::statement(m.now,
            QStringLiteral("update statement set ") + counter + QStringLiteral(" = ") + counter
                + QStringLiteral(" +1 where date = ") + SqlQuote::text(m.now.left(10)) + QLatin1Char(';'))
        || !Write::run(QStringLiteral("update assistantRecord set billing_record_id = ") + fresh
                + QStringLiteral(" where billing_record_id = ") + old,
            Mirror::Update, kFunction, __LINE__))
        return failed;
    // The whole row for the mirror; its answer tells nothing of the queue.
    Database::updateAll(QStringLiteral("billingRecord"), QString::number(m.record));
    return BridgeReply::ok(QStringLiteral("换台成功"));
}

void TableMove::afterMove(const Move &m)
{
    // Off comes before on, so that a move within the same table ends with the light on.
    if (g_nComStatus != 0 && !m.keepLights) {
        TableLights::command(m.sourceTable, 0);
        TableLights::command(m.targetTable, 1);
    }
    // A set meal's new record is refreshed in a transaction of its own; if that fails, the stored
    // move is not affected.
    if (m.timed == 0 && m.setMealInOut != 0) {
        TransactionScope tx(kFunction);
        if (tx.isActive() && CostRefresh::refresh(QString::number(m.newRecord)))
            tx.commit();
    }
    // The new record gets a cost pass at once when it took over a set meal or a continued stretch,
    // as continuous stands after write().
    if (m.timed == 0 && (m.setMealInOut != 0 || m.continuous != 0))
        BillingMgr::GetInstance().CalculateCostHander(static_cast<int>(m.newRecord), 0);
    TableSwitch::pushTableBoard();
    // The labels are looked up again by table id, so they show the tables as they are named at
    // this moment.
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("营业"), QStringLiteral("转台"),
        QStringLiteral("从") + tableLabel(m.sourceTable) + QStringLiteral("号台转为") + tableLabel(m.targetTable)
            + QStringLiteral("号台"));
    qDebug() << "接口结束" << kFunction;
}
