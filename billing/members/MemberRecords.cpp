/*
 * Adds, edits, deletes and looks up members in table user, lists their bills and queues card
 * balances again. The editing functions build their SQL from quoted pieces, run it through Write
 * with a mirror mode, and answer with a failure at the first statement that does not run; what ran
 * before it stays until the caller rolls back. Adding and editing share heldByAnother, so an
 * active member's telephone and member number are checked by the same rule on both paths. The
 * fingerprint travels in a statement of its own, because that one must not reach the mirror.
 */
#include "billing/members/MemberRecords.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/billingRecord.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/PasswordHash.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlQuery>

#include <optional>

namespace {

// Labels handed to Write together with __LINE__. They name the operation and not the C++ function,
// so a search for the label leads here and not to a class User.
const char *const kAdd = "User::addUser";
const char *const kDel = "User::delUser";
const char *const kUp = "User::upUser";
const char *const kSync = "User::syncUser";

// A missing key, or a value that is not a JSON string, reads as an empty text; a telephone sent as
// a number therefore counts as not given.
QString textOf(const QJsonObject &value, const char *key)
{
    return value.value(QLatin1String(key)).toString();
}

// The refusal of a telephone number or member number another active member holds (the number
// is checked only when given); empty when both are free.
QString heldByAnother(const std::optional<QString> &tel, const QString &serialNumber, qint64 memberId)
{
    // Exempts the member being edited, who may keep their own numbers. addUser passes 0, the value
    // that stands for no member.
    const QString others = QStringLiteral(" and id <> ") + SqlQuote::integer(memberId);
    // The optional separates "not sent" from "sent empty": an edit without a telephone skips this
    // query, while an empty one is looked up like any other value.
    if (tel
        && Database::selectExists(
            QStringLiteral("select id from user where status = 1 and tel = ") + SqlQuote::text(*tel) + others))
        return QStringLiteral("会员手机号已存在");
    // Members without a member number are allowed side by side, so an empty one is not compared.
    if (!serialNumber.isEmpty()
        && Database::selectExists(QStringLiteral("select id from user where status = 1 and serialNumber = ")
            + SqlQuote::text(serialNumber) + others))
        return QStringLiteral("会员编号已存在");
    return QString();
}

// The heading is fixed to the deletion of a member, so this helper fits delUser alone.
void log(const QString &detail)
{
    Database::operationLog(
        QStringLiteral("重要"), QStringLiteral("会员"), QStringLiteral("删除会员"), detail);
}

} // namespace

// Registers a member in steps that depend on each other: the checks, the user row, the day's
// count, the log entry, then the fingerprint, which needs the new row's id. A failure after the
// insert answers 400 with the row still in the open transaction, so the caller has to roll back.
QJsonObject MemberRecords::addUser(const QJsonObject &value)
{
    // The request carries the card password: only the member's name and number are logged.
    const QString name = textOf(value, "name");
    const QString tel = textOf(value, "tel");
    qDebug() << "User::addUser" << name << tel;
    if (name.isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));
    const QString serialNumber = textOf(value, "serialNumber");

    // No row exists yet, hence 0: every active member counts as another one.
    const QString held = heldByAnother(tel, serialNumber, 0);
    if (!held.isEmpty())
        return BridgeReply::fail(held);

    // One reading of the clock gives both add_time and the day that is counted below, so a
    // registration around midnight cannot be stamped with one day and counted in the next.
    const QDateTime now = SystemClock::now();
    const QString nowText = now.toString(TimeText::kDateTime);
    // The statement is put together as text, so each value sent must pass SqlQuote::text; a quote
    // in a name would otherwise end the literal. The row starts with sync_type 0, which upUser or
    // syncUser later sets to 1, and with status 1, the state the lookups for active members ask
    // for.
    const QString sql
        = QStringLiteral(
              "insert into user (sync_type,name,tel,add_time,pay_pwd,birthday,serialNumber,status,remark) "
              "values (0,")
        + SqlQuote::text(name) + QLatin1Char(',') + SqlQuote::text(tel) + QLatin1Char(',')
        + SqlQuote::text(nowText) + QLatin1Char(',')
        + SqlQuote::text(PasswordHash::make(textOf(value, "pay_pwd"))) + QLatin1Char(',')
        + SqlQuote::text(textOf(value, "birthday")) + QLatin1Char(',') + SqlQuote::text(serialNumber)
        + QStringLiteral(",1,") + SqlQuote::text(textOf(value, "remark")) + QStringLiteral(");");
    // The statement holds only the password's hash.
    qDebug() << sql;
    // The id is needed for the fingerprint update and for the reply.
    const std::optional<qint64> id = Write::insert(sql, QStringLiteral("user"), kAdd, __LINE__);
    if (!id)
        return BridgeReply::fail(QStringLiteral("添加失败"));
    // Counts the new member in the statement row of the same day as add_time.
    if (!Database::statement(nowText,
            QStringLiteral("update statement set newUser = newUser +1 where date = '")
                + now.date().toString(TimeText::kDate) + QStringLiteral("';")))
        return BridgeReply::fail(QStringLiteral("添加失败"));
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"), QStringLiteral("添加会员"),
        QStringLiteral("添加姓名：") + name + QStringLiteral(";手机号：") + tel + QStringLiteral("成功"));
    // The fingerprint is written after the row was copied for the mirror, and is not mirrored.
    if (!Write::run(QStringLiteral("update user set `keys` = ") + SqlQuote::text(textOf(value, "keys"))
                + QStringLiteral(" where id = ") + SqlQuote::integer(*id),
            Mirror::None, kAdd, __LINE__))
        return BridgeReply::fail(QStringLiteral("添加失败"));

    QJsonObject reply = BridgeReply::ok(QStringLiteral("添加成功"));
    // Both keys carry the same number; MemberSale::quickIssue reads "id" to sell the card to the
    // member just added.
    reply.insert(QStringLiteral("id"), *id);
    reply.insert(QStringLiteral("user_id"), *id);
    return reply;
}

// The member's cards decide the outcome, and the order of the two checks matters: with one active
// and two retired cards the first check refuses, whereas asking for retired cards first would flag
// the member deleted while a card is still usable.
QJsonObject MemberRecords::delUser(qint64 id)
{
    const QString user = SqlQuote::integer(id);
    // Read before anything is changed, because the log entries name the member and the row may be
    // gone by then.
    const QJsonObject stored
        = Database::selectListOne(QStringLiteral("select name, tel from user where id = ") + user);
    const QString who = QStringLiteral("姓名:") + stored.value(QStringLiteral("name")).toString()
        + QStringLiteral(";手机号:") + stored.value(QStringLiteral("tel")).toString();

    if (Database::selectExists(
            QStringLiteral("select id from userMember where status = 1 and user_id = ") + user)) {
        log(QStringLiteral("删除") + who + QStringLiteral("失败,会员有会员卡"));
        return BridgeReply::fail(QStringLiteral("请先删除会员对应的会员卡 然后才能删除会员"));
    }
    // Retired cards still point to the member through user_id, so the row stays with status 0. The
    // checks for a held telephone look at status 1 only, which frees the number for a new member.
    if (Database::selectExists(
            QStringLiteral("select id from userMember where status = 0 and user_id = ") + user)) {
        if (!Write::run(QStringLiteral("update user set status = 0 where id = ") + user, Mirror::Update, kDel,
                __LINE__)) {
            log(QStringLiteral("逻辑删除") + who + QStringLiteral("失败"));
            return BridgeReply::fail(QStringLiteral("会员逻辑删除失败"));
        }
        log(QStringLiteral("逻辑删除") + who + QStringLiteral("成功"));
        return BridgeReply::ok(QStringLiteral("会员逻辑删除成功"));
    }
    // Reached only when no card with status 0 or 1 belongs to the member, so the row itself can
    // go.
    if (!Write::run(QStringLiteral("delete from user where id = ") + user, Mirror::Delete, kDel, __LINE__))
        return BridgeReply::fail(QStringLiteral("会员物理删除失败"));
    log(QStringLiteral("物理删除") + who + QStringLiteral("成功"));
    return BridgeReply::ok(QStringLiteral("会员物理删除成功"));
}

// Picks the table by "type", then appends the number and, for an edit, the exempted row to the
// same query. Each case must therefore end in "tel = ".
QJsonObject MemberRecords::checkTelExist(const QJsonObject &value)
{
    QString sql;
    switch (value.value(QStringLiteral("type")).toInt()) {
    // This table is asked without an is_del condition, so each of its rows blocks the number.
    case 3:
        sql = QStringLiteral("select id from assistantheads where tel = ");
        break;
    case 2:
        sql = QStringLiteral("select id from coach where is_del = 0 and tel = ");
        break;
    case 1:
        sql = QStringLiteral("select id from assistantUser where is_del = 0 and tel = ");
        break;
    // A missing "type" reads as 0 and lands here, with the members.
    default:
        sql = QStringLiteral("select id from user where status = 1 and tel = ");
    }
    sql += SqlQuote::text(value.value(QStringLiteral("telphone")).toString());
    // Without an "id" the number belongs to a new entry and no row is exempted.
    const int id = value.value(QStringLiteral("id")).toInt();
    if (id != 0)
        sql += QStringLiteral(" and id != ") + SqlQuote::integer(id);
    // A hit is the failure: 400 means the number is taken, 200 that it is free.
    if (Database::selectExists(sql))
        return BridgeReply::fail(QStringLiteral("手机号已存在"));
    return BridgeReply::ok(QStringLiteral("手机号不存在"));
}

// Turns each billing record into one entry under a running number "0", "1" and so on; a member
// without bills gets a success reply with no entries.
QJsonObject MemberRecords::show(qint64 userId)
{
    QSqlQuery q(g_dbLocal);
    QJsonObject rows;
    if (q.exec(
            QStringLiteral("select id,number,start_admin_id,end_admin_id,start,end,is_pay,price,site_use_fee,"
                           "round_amount,buy_fee,")
            + tables::billingRecord::heldCentsOf(QStringLiteral("billingRecord"))
            + QStringLiteral(" as held_cents from billingRecord where user_id = ")
            + SqlQuote::integer(userId))) {
        // QJsonObject orders its keys as text, so "10" stands before "2"; a reader that wants the
        // query's order has to go by the number.
        int n = 0;
        while (q.next()) {
            // A NULL column converts to 0, so an open bill without amounts still gives numbers.
            const auto real = [&q](const char *column) { return q.value(QLatin1String(column)).toDouble(); };
            // Paid is what the bill still holds: money the staff app gave back is no longer paid.
            rows.insert(QString::number(n++),
                QJsonObject { { "id", q.value(QStringLiteral("id")).toLongLong() },
                    { "number", q.value(QStringLiteral("number")).toLongLong() },
                    { "start_admin_id", q.value(QStringLiteral("start_admin_id")).toString() },
                    { "end_admin_id", q.value(QStringLiteral("end_admin_id")).toString() },
                    { "start", q.value(QStringLiteral("start")).toString() },
                    { "end", q.value(QStringLiteral("end")).toString() },
                    { "type",
                        q.value(QStringLiteral("is_pay")).toInt() == 1 ? QStringLiteral("已支付")
                                                                       : QStringLiteral("未支付") },
                    { "price", real("price") },
                    { "site_use_fee", real("site_use_fee") - real("round_amount") },
                    { "buy_fee", real("buy_fee") },
                    { "already_pay_price",
                        double(q.value(QStringLiteral("held_cents")).toLongLong()) / 100 } });
        }
    }
    return BridgeReply::ok(QStringLiteral("查询成功！"), rows);
}

// One pass over the request collects the assignments, then the numbers are checked, then at most
// two updates run. `*unbound` is set during the pass, so it can be true although the edit is
// refused afterwards; the caller should heed it only with a 200 reply.
QJsonObject MemberRecords::upUser(const QJsonObject &value, bool *unbound)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败"));
    *unbound = false;
    qint64 id = 0;
    if (!JsonRead::sentAsInteger(value.value(QStringLiteral("id")), &id))
        return failed;
    // Serves twice: an empty result means there is no such member, and the old name and telephone
    // go into the log after the row has changed.
    const QJsonObject before = Database::selectListOne(
        QStringLiteral("select name, tel from user where id = ") + SqlQuote::integer(id));
    if (before.isEmpty())
        return failed;

    // These keys are copied into the SQL as column names without quoting, so a key may reach that
    // line only by being on this list.
    static const QStringList editable { "name", "tel", "birthday", "serialNumber", "remark" };
    QStringList sets;
    QString fingerprint;
    bool hasFingerprint = false;
    std::optional<QString> tel;
    QString serialNumber;
    for (auto it = value.begin(); it != value.end(); ++it) {
        const QString key = it.key();
        // toString() on a JSON number gives an empty text, which would blank the column; numbers
        // therefore go through QVariant.
        const QString text
            = it.value().isDouble() ? it.value().toVariant().toString() : it.value().toString();
        if (key == QLatin1String("id"))
            continue;
        if (editable.contains(key)) {
            sets << key + QLatin1Char('=') + SqlQuote::text(text);
            if (key == QLatin1String("tel"))
                tel = text;
            else if (key == QLatin1String("serialNumber"))
                serialNumber = text;
        } else if (key == QLatin1String("keys")) {
            // Kept out of `sets`, because that statement is mirrored.
            hasFingerprint = true;
            fingerprint = text;
        } else if (key == QLatin1String("openid") && text.isEmpty()) {
            // Only an empty value is taken. One with content matches no branch and ends in the
            // refusal, so an edit can remove the binding but not create one.
            sets << QStringLiteral("openid=''");
            *unbound = true;
        } else if (key == QLatin1String("sync_type") && JsonRead::integerOr(it.value(), 0) == 1) {
            sets << QStringLiteral("sync_type=1");
        } else if (key == QLatin1String("pay_pwd")) {
            // Empty or the list's mask keeps the stored password; a new one is stored as when the
            // member was added, hashed.
            if (!text.isEmpty() && text != QLatin1String("******"))
                sets << QStringLiteral("pay_pwd=") + SqlQuote::text(PasswordHash::make(text));
        } else {
            // One unknown key refuses the whole edit before anything is written. The key is
            // logged, its value is not.
            qDebug() << "User::upUser refused key" << key;
            return failed;
        }
    }
    const QString held = heldByAnother(tel, serialNumber, id);
    if (!held.isEmpty())
        return BridgeReply::fail(held);
    const QString where = QStringLiteral(" where id = ") + SqlQuote::integer(id);
    // `sets` is empty when only the fingerprint was sent or the password was left masked; an
    // UPDATE without an assignment would be a syntax error.
    if (!sets.isEmpty()
        && !Write::run(QStringLiteral("update user set ") + sets.join(QLatin1Char(',')) + where,
            Mirror::Update, kUp, __LINE__))
        return failed;
    // The fingerprint stays on this PC.
    if (hasFingerprint
        && !Write::run(QStringLiteral("update user set `keys` = ") + SqlQuote::text(fingerprint) + where,
            Mirror::None, kUp, __LINE__))
        return failed;
    // The new side comes from the request, so a field that was not sent shows up empty in the log.
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("会员"), QStringLiteral("修改会员"),
        QStringLiteral("修改前姓名:") + before.value(QStringLiteral("name")).toString()
            + QStringLiteral(";手机:") + before.value(QStringLiteral("tel")).toString()
            + QStringLiteral("___修改后姓名:") + textOf(value, "name") + QStringLiteral(";手机:")
            + textOf(value, "tel") + QLatin1Char(';'));
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

// Checks the whole list before the single update: "12, 15" becomes in (12,15), while "12,x" is
// refused and marks nobody.
QJsonObject MemberRecords::syncUser(const QJsonObject &value)
{
    const QJsonValue sent = value.value(QStringLiteral("id"));
    // The ids must come as text; a bare number is treated like a missing value.
    const QString text = sent.isString() ? sent.toString() : QString();
    if (text.isEmpty())
        return BridgeReply::fail(QStringLiteral("参数为空！"));
    QStringList ids;
    for (const QString &part : text.split(QLatin1Char(','))) {
        qint64 id = 0;
        if (!JsonRead::integer(part.trimmed(), &id))
            return BridgeReply::fail(QStringLiteral("同步错误"));
        // The parsed number is written out again, so no text of the request enters the list.
        ids << SqlQuote::integer(id);
    }
    if (!Write::run(QStringLiteral("update user set sync_type = 1 where id in (") + ids.join(QLatin1Char(','))
                + QStringLiteral(");"),
            Mirror::Update, kSync, __LINE__))
        return BridgeReply::fail(QStringLiteral("同步错误"));
    return BridgeReply::ok(QStringLiteral("同步成功"));
}

// Reads the cards first, then queues one update for each. True also covers the cases with nothing
// to queue; false stops at the first entry the queue refuses.
bool MemberRecords::syncMemeberBalance(const QJsonObject &value)
{
    QString cards = QStringLiteral("select id, balance from userMember where status = 1 and type in (1,5)");
    if (value.contains(QStringLiteral("tel"))) {
        // Accepts the telephone as text or as a number.
        const QString tel = value.value(QStringLiteral("tel")).toVariant().toString();
        const QString member
            = Database::selectValue(QStringLiteral("select id from user where status = 1 and tel = ")
                    + SqlQuote::text(tel) + QStringLiteral(" order by id limit 1"),
                QStringLiteral("id"));
        // Going on here would leave the query without its user condition and queue the cards of
        // all members.
        if (member.isEmpty())
            return true;
        cards += QStringLiteral(" and user_id = ") + SqlQuote::integer(member.toLongLong());
    }
    QSqlQuery q(g_dbLocal);
    if (!q.exec(cards))
        return true;
    // Columns 0 and 1 are the id and balance selected above. The balance is sent as an absolute
    // amount, so queueing it twice ends in the same value.
    while (q.next())
        if (!Write::queueMirror(Mirror::Update,
                QStringLiteral("update userMember set balance = ") + SqlQuote::money(q.value(1).toDouble())
                    + QStringLiteral(" where id = ") + SqlQuote::integer(q.value(0).toLongLong())))
            return false;
    return true;
}
