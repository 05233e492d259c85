/*
 * Prices the assistant and lease bookings of the given billing records and stores the amounts.
 * run() turns the id list into integers, endedBookings() loads the matching bookings with their
 * member's card data, and price() handles them one by one inside a single transaction. For each,
 * the member level may replace rule prices before the billing engine computes the fee, and may
 * scale the fee afterwards. The fee before and after scaling goes to assistantRecord, the
 * breakdown by section to billingSectionRecord.
 */
#include "billing/assistants/AssistantCostPass.h"

#include "app/state/globals.h"
#include "billing/pass/Billing.h"
#include "billing/pass/BillingMgr.h"
#include "billing/kernel/Money.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDateTime>
#include <QDebug>
#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

namespace {

const char kFunction[] = "Initialize::CalculateCostAssistantRecord";

// One assistantRecord row with the card data needed to price it. A booking without a matching card
// has NULL in the joined columns, which read as levelId 0 and balance 0.
struct Booking
{
    qint64 id = 0;
    int type = 0; // 0 assistant, 1 lease
    int chargeId = 0;
    int settingId = 0;
    QString start;
    QString end;
    qint64 pausedSeconds = 0;
    qint64 member = 0;
    qint64 levelId = 0;
    double balance = 0;
};

// A missing field reads as 0, so an absent setting means mode 0, no starting time and no card
// discount.
qint64 whole(const QJsonValue &value)
{
    return JsonRead::integerOr(value, 0);
}

// The ids go into the SQL as text, so they must already be a plain integer list, as run() passes.
// The inner join drops bookings without a billing record, while the left join keeps those without
// a card. Only named columns come from the joined tables, so id and type are the booking's own. A
// failed query gives an empty list and nothing is priced.
QVector<Booking> endedBookings(const QString &ids)
{
    QVector<Booking> bookings;
    QSqlQuery q(g_dbLocal);
    const QString sql = QStringLiteral(
        "select assistantRecord.*,billingRecord.member_id as member,billingRecord.user_member_cloud_id,"
        "billingRecord.origin_stadium,userMember.level_id,userMember.balance from assistantRecord join "
        "billingRecord on billingRecord.id = assistantRecord.billing_record_id left join userMember on "
        "userMember.id = billingRecord.member_id where assistantRecord.status = 2 and "
        "assistantRecord.set_meal_in_out = 0 and assistantRecord.billing_record_id in (%1) and "
        "assistantRecord.number = 0 order by assistantRecord.id;")
                            .arg(ids);
    if (!q.exec(sql)) {
        qWarning().noquote() << kFunction << q.lastError().text();
        return bookings;
    }
    while (q.next()) {
        Booking b;
        b.id = q.value(QStringLiteral("id")).toLongLong();
        b.type = q.value(QStringLiteral("type")).toInt();
        b.chargeId = q.value(QStringLiteral("charge_id")).toInt();
        b.settingId = q.value(QStringLiteral("setting_id")).toInt();
        b.start = q.value(QStringLiteral("start_time")).toString();
        b.end = q.value(QStringLiteral("end_time")).toString();
        b.pausedSeconds = q.value(QStringLiteral("stop_billing_second")).toLongLong();
        b.member = q.value(QStringLiteral("member")).toLongLong();
        b.levelId = q.value(QStringLiteral("level_id")).toLongLong();
        b.balance = q.value(QStringLiteral("balance")).toDouble();
        bookings << b;
    }
    return bookings;
}

// The level's price of a rule, when the level has an active one.
bool levelPrice(const Booking &b, qint64 setId, int modeId, qint64 ruleId, double *price)
{
    // A booking with a setting id takes its price from the copied table, where setting_id is part
    // of the key; the others read the current table.
    const bool snapshot = b.settingId != 0;
    QString sql = QStringLiteral("select status, price from ")
        + (snapshot ? QStringLiteral("chargeMemberLevel_copy1") : QStringLiteral("chargeMemberLevel"))
        + QStringLiteral(" where member_level_id = ? and set_id = ?");
    QVariantList values { b.levelId, setId };
    // Only mode 4 prices by rule. In the other modes ruleId is ignored and each rule of the set
    // gets the same level price. The placeholders are positional, so values must be appended in
    // the order the conditions are.
    if (modeId == 4) {
        sql += QStringLiteral(" and rule_id = ?");
        values << ruleId;
    }
    if (snapshot) {
        sql += QStringLiteral(" and setting_id = ?");
        values << b.settingId;
    }
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    // A failed query, no row or status 0 leaves the price unset, and the rule then keeps its own.
    if (!q.exec() || !q.next() || q.value(0).toInt() == 0)
        return false;
    *price = q.value(1).toDouble();
    return true;
}

// Multipliers on the fee: 1.0 leaves it as it is, 0.8 turns 100 into 80.
struct Factors
{
    double assistant = 1.0;
    double lease = 1.0;
};

// The level's assistant and lease factors; a member with nothing on the card gets the zero-balance
// ones.
Factors levelFactors(const Booking &b)
{
    Factors f;
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select * from userMemberLevel where id = ?"));
    q.addBindValue(b.levelId);
    if (!q.exec() || !q.next())
        return f;
    // The prefix picks the column set: balance 20 reads play_with_discount, balance 0 reads
    // zero_play_with_discount. A status of 0 in the chosen set means factor 1.0.
    const QString prefix = b.balance > 0 ? QString() : QStringLiteral("zero_");
    const auto factor = [&](const QString &name) {
        return q.value(prefix + name + QStringLiteral("_status")).toInt() != 0
            ? q.value(prefix + name + QStringLiteral("_discount")).toDouble()
            : 1.0;
    };
    f.assistant = factor(QStringLiteral("play_with"));
    f.lease = factor(QStringLiteral("rent_out"));
    return f;
}

// Stores the charged sections of a booking, each with its own amount after the booking's factor.
void storeSections(const Booking &b, QJsonObject sections, double factor)
{
    for (auto it = sections.begin(); it != sections.end(); ++it) {
        QJsonObject entry = it.value().toObject();
        // sectionPrice stays as the engine gave it and price holds the scaled amount: 25 at factor
        // 0.8 stores price 20. Each section is formatted by itself, so the sum need not match
        // assistant_money to the cent.
        const double own = JsonRead::moneyOr(entry.value(QStringLiteral("sectionPrice")), 0.0);
        entry.insert(QStringLiteral("price"), Money::fixed(own * factor));
        it.value() = entry;
    }
    const QString json = QString::fromUtf8(QJsonDocument(sections).toJson(QJsonDocument::Compact));
    // Assistant and lease sections share the table, and billing_id holds the booking's id here.
    // Type and id together find the row, so pricing a booking again replaces its text instead of
    // adding a second row.
    const int sectionType = b.type == 1 ? 2 : 1;

    QSqlQuery existing(g_dbLocal);
    existing.prepare(
        QStringLiteral("select id as count from billingSectionRecord where type = ? and billing_id = ?"));
    existing.addBindValue(sectionType);
    existing.addBindValue(b.id);
    const bool found = existing.exec() && existing.next();
    // Ends the select before the same table is written.
    existing.finish();
    if (found)
        Write::run(
            Write::Statement(
                QStringLiteral("update billingSectionRecord set text = ? where type = ? and billing_id = ?"),
                { json, sectionType, b.id }),
            Mirror::None, kFunction, __LINE__);
    else
        Write::insert(
            Write::Statement(QStringLiteral("insert into billingSectionRecord (billing_id,text,type) "
                                            "values (?,?,?)"),
                { b.id, json, sectionType }),
            Mirror::None, kFunction, __LINE__);
}

// The order matters: level prices must be in the rules before site() reads them, and the level's
// factor is applied to the finished fee. Pricing the same booking again overwrites its amounts.
void price(const Booking &b)
{
    BillingMgr &engine = BillingMgr::GetInstance();
    // Rule hours come folded into the day (26 is 2, 24 is 0).
    QPair<QJsonObject, QJsonObject> charge = engine.getChargeSettingAndRules(b.chargeId, b.settingId);
    QJsonObject rules = charge.first;
    const QJsonObject settingRows = charge.second;
    const QJsonObject setting = settingRows.value(QStringLiteral("0")).toObject();
    const int modeId = static_cast<int>(whole(setting.value(QStringLiteral("mode_id"))));

    Factors factors;
    if (b.member != 0 && b.levelId != 0) {
        const qint64 setId = whole(setting.value(QStringLiteral("id")));
        // The rules are a local copy, so the level's prices affect this booking only.
        for (auto it = rules.begin(); it != rules.end(); ++it) {
            QJsonObject rule = it.value().toObject();
            double level = 0;
            if (levelPrice(b, setId, modeId, whole(rule.value(QStringLiteral("id"))), &level)) {
                rule.insert(QStringLiteral("price"), level);
                it.value() = rule;
            }
        }
        // Level prices apply without this flag; it governs only the factors on the fee.
        if (whole(setting.value(QStringLiteral("member_card_discount"))) != 0)
            factors = levelFactors(b);
    }

    const QDateTime start = TimeText::parse(b.start);
    const QDateTime end = TimeText::parse(b.end);
    qint64 seconds = start.secsTo(end) - b.pausedSeconds;
    qint64 minutes = seconds / 60;
    const qint64 startingTime = whole(setting.value(QStringLiteral("starting_time")));
    // From the starting time (in minutes) upwards, the time is rounded to whole minutes, and more
    // than 30 left-over seconds count as one more. With starting time 10, 3631 seconds become 61
    // minutes and 3660 seconds, while 3630 become 60 and 3600. Below the starting time, seconds
    // stay exact and minutes are cut off.
    if (seconds >= startingTime * 60) {
        if (seconds % 60 > 30)
            minutes += 1;
        seconds = minutes * 60;
    }

    // Priced under the booking's own id, so that its pause rows and its member's level are found
    // as the periodic pass finds them.
    QJsonObject sections;
    Bill::Billing billing;
    const double fee
        = billing.site(settingRows, rules, static_cast<int>(minutes / 60), static_cast<int>(minutes % 60),
            b.start, b.end, QString::number(b.id), static_cast<int>(seconds), 1, sections, 0);
    // The fee is rounded to cents before the factor is applied, and the product is rounded again,
    // so the stored discount follows from the stored origin. A fee of 50 at factor 0.85 stores 50
    // and 42.5. A type other than 0 or 1 is stored undiscounted.
    const double origin = Money::cents(fee, Money::Rounding::Binary);
    const double factor = b.type == 0 ? factors.assistant : b.type == 1 ? factors.lease : 1.0;
    const double money
        = b.type == 0 || b.type == 1 ? Money::cents(origin * factor, Money::Rounding::Binary) : origin;

    if (!sections.isEmpty())
        storeSections(b, sections, factor);

    Write::run(Write::Statement(QStringLiteral("update assistantRecord set assistant_origin_money = %1, "
                                               "assistant_money = %2 where id = %3")
                                    .arg(Money::fixed(origin), Money::fixed(money))
                                    .arg(b.id)),
        Mirror::None, kFunction, __LINE__);
}

} // namespace

// An id list that cannot be parsed, or is empty, ends the pass before a transaction is opened.
void AssistantCostPass::run(const QString &billingIds)
{
    QList<qint64> ids;
    if (!IdList::parse(billingIds, &ids) || ids.isEmpty()) {
        qDebug().noquote() << kFunction << "no billing records in" << billingIds;
        return;
    }
    TransactionScope tx(kFunction);
    // The bookings are read into memory first, so the select has ended before price() updates the
    // same rows.
    for (const Booking &b : endedBookings(IdList::join(ids)))
        price(b);
    if (!tx.commit())
        qWarning().noquote() << kFunction << "提交事务失败";
}
