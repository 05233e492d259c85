/*
 * Takes money from a member card and links cards to orders, as SQL run through Write and Database.
 * A charge checks its amounts, opens a savepoint, lowers the card with one guarded update, reads
 * the new balance back, records the use and commits; the notice and the balance event follow only
 * after that commit. Chain cards take their own branch on userMemberCloud, where the same change
 * can also go to the home venue. Binding takes two steps: prepareMemberOrderBinding clears the
 * order's old cards, then bindMemberToOrder adds the new one without looking for others. The class
 * keeps no state between calls.
 */
#include "billing/members/MemberCardMgr.h"

#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <cmath>

namespace {

const char *const kDeduct = "MemberCardMgr::updateMemberCardBalance";
const char *const kBind = "MemberCardMgr::bindMemberToOrder";

// Balances are kept at two decimals: a card holds an amount when it is short of it by less than
// half a cent, and what is left is rounded back to cents, so repeated uses never drift.
QString heldAtLeast(const QString &column, const QString &amount)
{
    // For an amount of 50.00 the floor is 49.995, so a balance of 49.996 passes and 49.99 does
    // not.
    return column + QStringLiteral(" >= ") + amount + QStringLiteral(" - 0.005");
}

QString lowered(const QString &column, const QString &amount)
{
    // 70.10 less 30.05 is stored as 40.05, without the tail that a binary subtraction may leave.
    return column + QStringLiteral(" = round(") + column + QStringLiteral(" - ") + amount
        + QStringLiteral(", 2)");
}

QString notice(const QString &amount, double left)
{
    return QStringLiteral("会员卡扣除") + amount + QStringLiteral("元，会员卡剩余") + Money::fixed(left)
        + QStringLiteral("元");
}

// A guarded update that must change exactly the one card.
bool changedOneCard(const QString &sql, Mirror mirror)
{
    // No count means the statement failed; a count of 0 means the where clause matched no card,
    // for example because it is inactive or short of money. Only a statement that ran but missed
    // its one card is logged here.
    const auto changed = Write::runCounted(sql, mirror, kDeduct, __LINE__);
    if (changed && *changed != 1)
        qWarning().noquote() << kDeduct << "card not charged:" << sql;
    return changed && *changed == 1;
}

// Removes the bindings the order has; nothing is queued when it has none.
bool dropOrderBindings(int orderId, const char *function)
{
    if (Database::selectCount(
            QStringLiteral("select count(*) as count from memberBindingOrder where order_id = ")
            + SqlQuote::integer(orderId))
        == 0)
        return true;
    return Write::run(
        QStringLiteral("delete from memberBindingOrder where order_id = ") + SqlQuote::integer(orderId),
        Mirror::Delete, function, __LINE__);
}

} // namespace

bool MemberCardMgr::journalPoints(qint64 memberId, qint64 points, int kind, qint64 orderId,
    const QString &time, const char *function, int line)
{
    // The values must stay in the column order of the insert. The time comes from the caller, so a
    // points row can carry the same moment as the record it belongs to, as updateMemberCardBalance
    // does.
    return Write::insert(
        QStringLiteral("insert into userMemberIntegral (member_id,integral,type,order_id,time) "
                       "values (")
            + QStringList { SqlQuote::integer(memberId), SqlQuote::integer(points), SqlQuote::integer(kind),
                SqlQuote::integer(orderId), SqlQuote::text(time) }
                  .join(QLatin1Char(','))
            + QLatin1Char(')'),
        QStringLiteral("userMemberIntegral"), function, line)
        .has_value();
}

// An early return is enough to give up a charge: neither branch touches `message` or announces a
// balance before commit() has succeeded.
bool MemberCardMgr::updateMemberCardBalance(int orderId, int memberId, double amount, double giveAmount,
    int points, QString &message, int originStadium, int status, int integralType, int times,
    bool homeVenueDeducted)
{
    if (memberId < 1)
        return false;
    // Bad amounts are refused, never clamped: a negative one would fill the card up.
    if (!std::isfinite(amount) || !std::isfinite(giveAmount) || amount < 0 || giveAmount < 0 || points < 0) {
        qWarning().noquote() << kDeduct << "refused amounts" << amount << giveAmount << points;
        return false;
    }
    // A refusal part way (a guard that held, a write that failed) takes back what this charge
    // wrote and queued, and leaves the caller's work as it was.
    TransactionScope step(kDeduct, TransactionScope::Savepoint);
    if (!step.isActive())
        return false;
    // One timestamp serves the use record and the points row, so both show the same moment.
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    // Formatted once, so that the subtraction, the record and the notice work with the same amount
    // in cents.
    const QString pay = Money::fixed(amount);
    const QString card = SqlQuote::integer(memberId);

    // On this branch `giveAmount`, `points` and `integralType` play no part: a chain card has one
    // balance lowered here and no points row written.
    if (originStadium > 0) {
        const QString venue = SqlQuote::integer(originStadium);
        // The home venue keeps the card's money: its local copy is lowered without a floor and
        // the same change goes to the home venue, which settles it, unless it has already taken
        // the amount itself (a second change would take it twice).
        const QString sql = QStringLiteral("update userMemberCloud set ")
            + lowered(QStringLiteral("balance"), pay) + QStringLiteral(" where stadium_id = ") + venue
            + QStringLiteral(" and id = ") + card + QStringLiteral(" and status = 1");
        // The order matters: the home venue is told only after the local copy was found active and
        // lowered. The local write asks for no mirroring, because syncCloudUpdate carries the
        // statement to that venue.
        if (!changedOneCard(sql, Mirror::None) || (!homeVenueDeducted && !Database::syncCloudUpdate(sql, venue)))
            return false;
        // Read after the update, so the record and the notice show the rounded balance that was
        // really stored.
        const double left = Database::selectPrice(
            QStringLiteral("select balance as price from userMemberCloud where stadium_id = ") + venue
            + QStringLiteral(" and id = ") + card);
        if (!Write::insert(
                QStringLiteral("insert into memberCardUseRecordCloud (origin_stadium,billing_id,value,"
                               "member_id,date,type,status,balance,times,is_our,gone_stadium) values (")
                    + QStringList { venue, SqlQuote::integer(orderId), pay, card, SqlQuote::text(now),
                        QStringLiteral("1"), SqlQuote::integer(status), Money::fixed(left),
                        SqlQuote::integer(times), QStringLiteral("1"), venue }
                          .join(QLatin1Char(','))
                    + QLatin1Char(')'),
                QStringLiteral("memberCardUseRecordCloud"), kDeduct, __LINE__))
            return false;
        if (!step.commit())
            return false;
        message += notice(pay, left);
        // The first id stands for a card of this venue and the second for a chain card, so the
        // local branch below fills them the other way round.
        Database::memberBalanceChanged(0, memberId, Money::fixed(left), originStadium);
        return true;
    }

    const QString give = Money::fixed(giveAmount);
    // Check and debit are one statement, so balance, gift and points change together or not at
    // all. A card with 100.00, gift 20.00 and 10 points, charged 30.00 and 5.00 and earning 3
    // points, ends at 70.00, 15.00 and 13.
    const QString sql = QStringLiteral("update userMember set ") + lowered(QStringLiteral("balance"), pay)
        + QStringLiteral(",") + lowered(QStringLiteral("give_balance"), give)
        + QStringLiteral(",integral = integral + ") + QString::number(points) + QStringLiteral(" where id = ")
        + card + QStringLiteral(" and status = 1 and ") + heldAtLeast(QStringLiteral("balance"), pay)
        + QStringLiteral(" and ") + heldAtLeast(QStringLiteral("give_balance"), give);
    if (!changedOneCard(sql, Mirror::Update))
        return false;
    // Both balances go into the use record as they stand after the debit.
    const auto row = firstRow(
        QStringLiteral("select balance,give_balance from userMember where id = ?"), { memberId }, kDeduct);
    if (!row)
        return false;
    const double left = row->value(0).toDouble();
    const double giftLeft = row->value(1).toDouble();
    if (!Write::insert(
            QStringLiteral("insert into memberCardUseRecord (billing_id,value,member_id,date,type,status,"
                           "balance,give_value,give_balance,times) values (")
                + QStringList { SqlQuote::integer(orderId), pay, card, SqlQuote::text(now),
                    QStringLiteral("1"), SqlQuote::integer(status), Money::fixed(left), give,
                    Money::fixed(giftLeft), SqlQuote::integer(times) }
                      .join(QLatin1Char(','))
                + QLatin1Char(')'),
            QStringLiteral("memberCardUseRecord"), kDeduct, __LINE__))
        return false;
    // A charge that earns nothing leaves no row in the points journal.
    if (points != 0 && !journalPoints(memberId, points, integralType, orderId, now, kDeduct, __LINE__))
        return false;
    if (!step.commit())
        return false;
    message = notice(pay, left);
    Database::memberBalanceChanged(memberId, 0, Money::fixed(left), 0);
    return true;
}

bool MemberCardMgr::prepareMemberOrderBinding(int orderId, int memberId, QString &message)
{
    if (memberId < 1 || orderId < 1) {
        message = QStringLiteral("会员ID或订单ID无效");
        return false;
    }
    // Looks for this very card on this order. Other cards on the order do not refuse the call;
    // they are removed at the end.
    const auto bound = firstRow(
        QStringLiteral(
            "select count(*) as count from memberBindingOrder where member_id = ? and order_id = ?"),
        { memberId, orderId }, "MemberCardMgr::prepareMemberOrderBinding");
    if (bound && bound->value(0).toLongLong() > 0) {
        message = QStringLiteral("该会员已绑定此订单，不能重复绑定");
        return false;
    }
    // Clears the order, so that the row bindMemberToOrder inserts next does not join an older one.
    return dropOrderBindings(orderId, "MemberCardMgr::prepareMemberOrderBinding");
}

bool MemberCardMgr::bindMemberToOrder(int memberId, int userId, int orderId, int orderType, int originStadium)
{
    if (memberId < 1)
        return dropOrderBindings(orderId, kBind);
    // The user id is part of the lookup, so a card's type is taken only when the card is held by
    // that user.
    const auto card = originStadium > 0
        ? firstRow(QStringLiteral(
                       "select type from userMemberCloud where user_id = ? and stadium_id = ? and id = ?"),
            { userId, originStadium, memberId }, kBind)
        : firstRow(QStringLiteral("select type from userMember where user_id = ? and id = ?"),
            { userId, memberId }, kBind);
    // Without a matching row member_type is stored as 0.
    const qint64 kind = card ? card->value(0).toLongLong() : 0;
    return Write::insert(
        QStringLiteral("insert into memberBindingOrder (member_id,user_id,order_id,member_type,"
                       "order_type,origin_stadium) values (")
            + QStringList { SqlQuote::integer(memberId), SqlQuote::integer(userId),
                SqlQuote::integer(orderId), SqlQuote::integer(kind), SqlQuote::integer(orderType),
                SqlQuote::integer(originStadium) }
                  .join(QLatin1Char(','))
            + QLatin1Char(')'),
        QStringLiteral("memberBindingOrder"), kBind, __LINE__)
        .has_value();
}
