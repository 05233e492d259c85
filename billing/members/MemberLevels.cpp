/*
 * Answers list, add, change and delete requests for userMemberLevel and keeps the price rows
 * hanging off a level in step with it. Adding a level inserts its row first, since the new id goes
 * into the chargeMemberLevel rows and their copies in chargeMemberLevel_copy1 that follow.
 * Changing and deleting first look for open sessions, live plans or active cards that still depend
 * on the level. The two static lists of factor and switch names drive the insert, the update and
 * the pricing comparison alike, so a new fee kind starts there. Statements run one after another
 * and stop at the first failure, leaving earlier ones for the caller to roll back.
 */
#include "billing/members/MemberLevels.h"

#include "billing/charge/RequestSql.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

namespace {

// These tags go with each write so that a failure can be traced to its operation; kAdd also marks
// a failed read of the charge settings.
const char *const kAdd = "MemberCard::addUserMemberLevel";
const char *const kUp = "MemberCard::upUserMemberLevel";
const char *const kDe = "MemberCard::deUserMemberLevel";

// The ten discount factors and their ten switches, in the insert's column order.
const QStringList kFactors { QStringLiteral("play_discount"), QStringLiteral("comm_discount"),
    QStringLiteral("play_with_discount"), QStringLiteral("rent_out_discount"),
    QStringLiteral("serve_discount"), QStringLiteral("zero_play_discount"),
    QStringLiteral("zero_comm_discount"), QStringLiteral("zero_play_with_discount"),
    QStringLiteral("zero_rent_out_discount"), QStringLiteral("zero_serve_discount") };
const QStringList kSwitches { QStringLiteral("play_status"), QStringLiteral("comm_status"),
    QStringLiteral("play_with_status"), QStringLiteral("rent_out_status"), QStringLiteral("serve_status"),
    QStringLiteral("zero_play_status"), QStringLiteral("zero_comm_status"),
    QStringLiteral("zero_play_with_status"), QStringLiteral("zero_rent_out_status"),
    QStringLiteral("zero_serve_status") };

// The text starts with the name and adds the first five factors, so the "zero_" factors and the
// switches do not show up in the operation log.
void log(const char *title, const QJsonObject &level)
{
    QStringList parts { QStringLiteral("名称：") + level.value(QStringLiteral("name")).toString() };
    // Indexes 0 to 4 are play_discount to serve_discount; reordering kFactors would change what is
    // logged here.
    for (int i = 0; i < 5; ++i)
        parts << kFactors[i] + QLatin1Char(':')
                + RequestSql::money(level, kFactors[i].toLatin1().constData());
    Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), QString::fromUtf8(title),
        parts.join(QLatin1Char(';')));
}

// Whether the request changes a discount or a switch of the stored level.
bool changesPricing(const QJsonObject &request, const QJsonObject &stored)
{
    // Only keys present in the request count, so a form that leaves a factor out does not change
    // it. Comparing at cent precision keeps floating point noise from looking like a new discount:
    // a stored 0.9 sent back as 0.9 is no change.
    for (const QString &factor : kFactors)
        if (request.contains(factor)
            && !Money::equal(
                request.value(factor).toDouble(), stored.value(factor).toDouble(), Money::Precision::Cents))
            return true;
    for (const QString &flag : kSwitches)
        if (request.contains(flag) && request.value(flag).toInt() != stored.value(flag).toInt())
            return true;
    return false;
}

// A table session in play, paused or pending (types 0, 4, 5) bound to a card of the level.
bool sessionOpenOn(qint64 levelId)
{
    // The subselect takes the level's cards whatever their status, so a session opened on a card
    // that has since been retired still counts.
    return Database::selectExists(
        QStringLiteral("select id from billingRecord where type in (0,4,5) and member_id in "
                       "(select id from userMember where level_id = ")
        + SqlQuote::integer(levelId) + QStringLiteral(") limit 1"));
}

} // namespace

QJsonObject MemberLevels::list()
{
    return BridgeReply::ok(QStringLiteral("查询成功"),
        Database::selectList(QStringLiteral("select * from userMemberLevel where is_del = 0;")));
}

QJsonObject MemberLevels::list(const QJsonObject &value)
{
    const int soldOut = value.value(QStringLiteral("is_sold_out")).toInt();
    // A missing "is_sold_out" reads as 0 through toInt; to get both states a caller has to send
    // some other number, such as 2, which adds no condition.
    QString sql = QStringLiteral("select * from userMemberLevel where userMemberLevel.is_del = 0");
    if (soldOut == 0 || soldOut == 1)
        sql += QStringLiteral(" and userMemberLevel.is_sold_out = ") + SqlQuote::integer(soldOut);
    return BridgeReply::ok(QStringLiteral("查询成功"), Database::selectList(sql));
}

QJsonObject MemberLevels::insert(const QJsonObject &value)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("添加失败"));
    const QString name = value.value(QStringLiteral("name")).toString();
    // Trimming serves the check only: a name of blanks is refused, while an accepted name is
    // stored with its spaces as typed.
    if (name.trimmed().isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败,请输入名称"));

    // Values are positional: sale state, name, ten factors, ten switches, 22 in all. The column
    // list below is joined from the same two lists, so both sides stay aligned as long as the
    // loops keep this order.
    QStringList values { RequestSql::integer(value, "is_sold_out"), SqlQuote::text(name) };
    for (const QString &factor : kFactors)
        values << RequestSql::money(value, factor.toLatin1().constData());
    for (const QString &flag : kSwitches)
        values << RequestSql::integer(value, flag.toLatin1().constData());
    const QString sql = QStringLiteral("insert into userMemberLevel (is_sold_out,name,")
        + kFactors.join(QLatin1Char(',')) + QLatin1Char(',') + kSwitches.join(QLatin1Char(','))
        + QStringLiteral(") values(") + values.join(QLatin1Char(',')) + QStringLiteral(");");
    qDebug() << sql;
    const std::optional<qint64> levelId
        = Write::insert(sql, QStringLiteral("userMemberLevel"), kAdd, __LINE__);
    if (!levelId)
        return failed;

    // Every live setting with its member-price switch (its first member-price row's) and its
    // newest snapshot, read at once.
    struct Setting
    {
        // The id of the live charge setting, written as set_id into the new price rows.
        qint64 id;
        // The switch copied from the setting's oldest member price row, so the new level joins in
        // the state the other levels have; 0 when the setting has no such row.
        qint64 onOff;
        // The highest setting_id among the setting's copies in chargeSetting_copy1; 0 means there
        // is none, and then no copy of the price row is written.
        qint64 snapshot;
    };
    // Rows are gathered here before the first price is inserted, because the select reads
    // chargeMemberLevel, the very table the loop below writes to.
    QVector<Setting> settings;
    const QString read
        = QStringLiteral("select s.id, coalesce((select status from chargeMemberLevel where set_id = s.id "
                         "order by id limit 1), 0), "
                         "coalesce((select max(setting_id) from chargeSetting_copy1 where id = s.id), 0) "
                         "from chargeSetting s where s.is_del = 0 order by s.id");
    QSqlQuery q(g_dbLocal);
    if (!q.exec(read)) {
        Database::recordError(read, QString::fromLatin1(kAdd), __LINE__);
        return failed;
    }
    while (q.next())
        settings.append({ q.value(0).toLongLong(), q.value(1).toLongLong(), q.value(2).toLongLong() });

    // Turns 1 as soon as one setting has its member prices on, and then selects the message that
    // asks for the charging rules to be adjusted.
    int isSkip = 0;
    const QString level = SqlQuote::integer(*levelId);
    for (const Setting &s : settings) {
        // The part both inserts share. Level 7, setting 3, switch on gives "7,3,1,0": the price
        // starts at 0 until someone sets it.
        const QString row = level + QLatin1Char(',') + SqlQuote::integer(s.id) + QLatin1Char(',')
            + SqlQuote::integer(s.onOff) + QStringLiteral(",0");
        const std::optional<qint64> priceId = Write::insert(
            QStringLiteral("insert into chargeMemberLevel (member_level_id,set_id,status,price) values(")
                + row + QStringLiteral(");"),
            QStringLiteral("chargeMemberLevel"), kAdd, __LINE__);
        if (!priceId)
            return failed;
        // The copy repeats the live row's id and adds the snapshot it belongs to. With price row
        // 41 and snapshot 12 the example above becomes "41,12,7,3,1,0".
        if (s.snapshot != 0
            && !Write::insert(QStringLiteral("insert into chargeMemberLevel_copy1 "
                                             "(id,setting_id,member_level_id,set_id,status,price) values(")
                    + SqlQuote::integer(*priceId) + QLatin1Char(',') + SqlQuote::integer(s.snapshot)
                    + QLatin1Char(',') + row + QStringLiteral(");"),
                QStringLiteral("chargeMemberLevel_copy1"), QStringLiteral("setting_ids"), kAdd, __LINE__))
            return failed;
        if (s.onOff == 1)
            isSkip = 1;
    }

    QJsonObject reply
        = BridgeReply::ok(isSkip ? QStringLiteral("添加成功，请及时修改计费规则中使用到的自定义计费规则")
                                 : QStringLiteral("添加成功"));
    reply.insert(QStringLiteral("is_skip"), isSkip);
    qDebug() << QJsonDocument(reply).toJson(QJsonDocument::Compact);
    log("新增会员卡等级", value);
    return reply;
}

QJsonObject MemberLevels::update(const QJsonObject &value)
{
    const qint64 id = value.value(QStringLiteral("id")).toInt();
    // Read before the write, as both the pricing comparison and the log entry need the values from
    // before the change.
    const QJsonObject stored = Database::selectListOne(
        QStringLiteral("select * from userMemberLevel where id = ") + SqlQuote::integer(id));
    // The session query runs only when the pricing really differs, so a rename or a change of the
    // sale state goes through while tables are in play.
    if (!stored.isEmpty() && changesPricing(value, stored) && sessionOpenOn(id))
        return BridgeReply::fail(QStringLiteral("正在使用该类型会员卡开台，修改折扣会导致计费错误！"));

    // The column list limits what a request can change; is_del is not in it, so deletion has to
    // pass the checks in remove.
    const QString sql = RequestSql::update(QStringLiteral("userMemberLevel"), value, id,
        QStringList { QStringLiteral("name"), QStringLiteral("is_sold_out") } + kFactors + kSwitches);
    qDebug() << sql;
    // An empty statement is answered as a failure and never reaches the database.
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, kUp, __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败"));
    log("修改会员卡等级", stored);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject MemberLevels::remove(const QJsonObject &value)
{
    const qint64 id = value.value(QStringLiteral("id")).toInt();
    const QString level = SqlQuote::integer(id);
    // The first live plan on this level, fetched only so the refusal below can tell the user which
    // plan to delete first.
    const QString plan
        = Database::selectValue(QStringLiteral("select name from memberCard where is_del = 0 and level_id = ")
                + level + QStringLiteral(" order by id limit 1"),
            QStringLiteral("name"));
    if (Database::selectExists(
            QStringLiteral("select id from memberCard where is_del = 0 and level_id = ") + level))
        return BridgeReply::fail(
            QStringLiteral("删除失败，已绑定会员卡不允许删除，请先删除(") + plan + QLatin1Char(')'));
    const QJsonObject stored
        = Database::selectListOne(QStringLiteral("select * from userMemberLevel where id = ") + level);
    // Only cards with status 1 block the deletion; retired cards keep pointing at the level, whose
    // row stays in the table with is_del set.
    if (Database::selectExists(QStringLiteral("select id from userMember where status = 1 and level_id = ")
            + level + QStringLiteral(" limit 1")))
        return BridgeReply::fail(QStringLiteral("删除失败，有会员卡正在使用此会员等级"));

    // Rows are flagged and not removed, so ids stored elsewhere still resolve. The price rows go
    // by member_level_id in both the live table and the copies, otherwise they would outlive their
    // level.
    for (const QString &sql : { QStringLiteral("update userMemberLevel set is_del = 1 where id = ") + level,
             QStringLiteral("update chargeMemberLevel set is_del = 1 where member_level_id = ") + level,
             QStringLiteral("update chargeMemberLevel_copy1 set is_del = 1 where member_level_id = ") + level,
             QStringLiteral("update memberCard set level_id = 0 where is_del = 0 and level_id = ") + level })
        if (!Write::run(sql, Mirror::Update, kDe, __LINE__))
            return BridgeReply::fail(QStringLiteral("删除失败"));

    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功"));
    // The id goes back exactly as the request sent it, not as the integer read from it.
    reply.insert(QStringLiteral("id"), value.value(QStringLiteral("id")));
    log("删除会员卡等级", stored);
    return reply;
}
