/*
 * Splits a sold item's commission rate among the workers named on it and stores a divideRecord row
 * for each; the rest reads such a row back, logs logins, looks up permissions and works out a
 * member's new balance. addDivede settles the rate and the list of workers before it writes,
 * because each share depends on how many workers there are. divideWorker later finds those rows by
 * the item's id in parent_id. Commission rows and login log take the operator from the
 * program-wide g_str values. calculateMemberBalance changes no member row; it hands the new
 * figures back as text.
 */
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/JsonRead.h"

#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace {

// Digits after the point that a worker's share keeps: enough that share × total is exact to
// the cent for totals of that size.
int sharePrecision(double total)
{
    // With no digits a share is a whole number: a 30 % rate on a total of 0.05 gives a share of 0.
    if (total < 0.1)
        return 0;
    if (total < 1)
        return 1;
    // 35.5 has two digits before the point, so its shares keep three decimals; 120 gives four.
    return QString::number(static_cast<qint64>(std::floor(total))).size() + 1;
}

double rounded(double value, int decimals)
{
    return Money::roundBinary(value, decimals);
}

} // namespace

// Also answers true when no listed worker exists, as then nothing is written.
bool Database::addDivede(const QJsonObject &item)
{
    const qint64 id = JsonRead::integerOr(item.value(QStringLiteral("id")), 0);
    const bool isPay = JsonRead::integerOr(item.value(QStringLiteral("is_pay")), 0) != 0;
    const bool isFree = JsonRead::integerOr(item.value(QStringLiteral("is_free")), 0) != 0;
    const qint64 number = JsonRead::integerOr(item.value(QStringLiteral("number")), 0);
    const qint64 orderId = JsonRead::integerOr(item.value(QStringLiteral("order_id")), 0);
    const qint64 unitsId = JsonRead::integerOr(item.value(QStringLiteral("units_id")), 0);
    const qint64 itemType = JsonRead::integerOr(item.value(QStringLiteral("ItemType")), 0);
    // The commission setting's item: the units' own id unless the item names another (a
    // commodity's rate belongs to its type, while the line records its unit).
    const qint64 itemId = JsonRead::integerOr(item.value(QStringLiteral("ItemId")), unitsId);
    const QString name = JsonRead::textOr(item.value(QStringLiteral("name")));
    const QString unitsName = JsonRead::textOr(item.value(QStringLiteral("units_name")));
    const double unitPrice = JsonRead::moneyOr(item.value(QStringLiteral("unit_price")), 0);
    const double totalPrice = JsonRead::moneyOr(item.value(QStringLiteral("total_price")), 0);

    const QString status = isPay ? QStringLiteral("1") : QStringLiteral("0");
    const QString time = isPay ? currentDateTimeText() : QString();
    const QStringList parts
        = JsonRead::textOr(item.value(QStringLiteral("divedePerson"))).split(QLatin1Char(','));
    const int p = sharePrecision(totalPrice);

    QSqlQuery query(g_dbLocal);
    // Stays 0 when no rate is configured; the rows are still written then, with a share of 0.
    double rate = 0;
    if (query.exec(QStringLiteral("select divideRate from divide_config where ItemId = ")
            + SqlQuote::integer(itemId) + QStringLiteral(" and ItemType = ") + SqlQuote::integer(itemType))
        && query.next())
        rate = query.value(0).toDouble();

    // The rate is shared among the workers that exist: an unknown id would otherwise keep a part
    // of it that nobody earns.
    struct Worker
    {
        qint64 id;
        QString name;
    };
    QList<Worker> workers;
    // An id listed twice is kept twice and counts as two workers in n.
    for (const QString &part : parts) {
        qint64 workerId = 0;
        if (!JsonRead::integer(part, &workerId))
            continue;
        if (!query.exec(QStringLiteral("select * from worker where id=") + SqlQuote::integer(workerId))
            || !query.next())
            continue;
        workers.append({ workerId, query.value(QStringLiteral("name")).toString() });
    }
    const int n = workers.size();

    bool stored = true;
    for (int i = 0; i < n; ++i) {
        // At a rate of 10 and a total of 35.5, three workers start from rounded(0.0333, 3) =
        // 0.033; the last one gets 0.1 − 2 × 0.033 = 0.034. In that last round share still holds
        // the common rounded part, so i * share is what the earlier rows took.
        double share = rate > 0 ? rounded(rate / 100 / n, p) : 0;
        // The last position takes what rounding left, so the shares add up to the rate.
        if (i == n - 1)
            share = rounded(rounded(rate / 100, p) - i * share, p);
        // The amount keeps every digit of share × total (0.034 × 35.5 is 1.207).
        const double dividePrice = isFree ? 0 : share * totalPrice;
        // Each worker's row carries the full total here, not the worker's part.
        const double actualPrice = !isFree && isPay ? totalPrice : 0;

        // Values stand in the order of the column list, so the two change together. The item's id
        // goes to parent_id, and units_id keeps the unit even when ItemId chose the rate.
        // dividePrice gets p plus the cent digits, as a share of p decimals times a total in cents
        // needs no more.
        const QString sql
            = QStringLiteral(
                  "insert into divideRecord (order_id ,actual_price,time,type,status,admin_id,worker_id,"
                  "admin_name,worker_name,name,unit_price,total_price,divideRate,divideNumber,"
                  "dividePrice,parent_id,units_name,units_id,number) values(")
            + QStringList { SqlQuote::integer(orderId), SqlQuote::money(actualPrice), SqlQuote::text(time),
                  SqlQuote::integer(itemType), status, SqlQuote::integer(g_strAdminId.toLongLong()),
                  SqlQuote::integer(workers[i].id), SqlQuote::text(g_strOperatorName),
                  SqlQuote::text(workers[i].name), SqlQuote::text(name), SqlQuote::money(unitPrice),
                  SqlQuote::money(totalPrice), SqlQuote::money(share, p), QString::number(n),
                  SqlQuote::money(dividePrice, std::max(Money::kIntermediate, p + Money::kCents)),
                  SqlQuote::integer(id), SqlQuote::text(unitsName), SqlQuote::integer(unitsId),
                  SqlQuote::integer(number) }
                  .join(QLatin1Char(','))
            + QLatin1Char(')');
        // A failed row does not stop the loop; the false result tells the caller to undo the rows
        // that were written.
        if (!Write::insert(sql, QStringLiteral("divideRecord"), "Database::addDivede", __LINE__))
            stored = false;
    }
    return stored;
}

// With several workers on one item, the first row the query yields is the one reported. A failed
// read looks like an item without commission.
QJsonObject Database::divideWorker(int parentId)
{
    QSqlQuery query(g_dbLocal);
    if (query.exec(QStringLiteral("select * from divideRecord where type = 1 and parent_id = ")
            + QString::number(parentId))
        && query.next())
        return { { QStringLiteral("divideName"), query.value(QStringLiteral("worker_name")).toString() },
            { QStringLiteral("is_divide"), 1 },
            { QStringLiteral("worker_id"), query.value(QStringLiteral("worker_id")).toString() } };
    return { { QStringLiteral("is_divide"), 0 } };
}

void Database::adminLoginLog(int status)
{
    // Reads as 0 when the text is empty or no number; nothing is logged then.
    const qint64 adminId = g_strAdminId.toLongLong();
    if (adminId == 0)
        return;
    const QString sql
        = QStringLiteral(
              "insert into adminLoginLog (role_name,name,tel,status,time,role_id,admin_id) values(")
        + QStringList { SqlQuote::text(g_strRoleName), SqlQuote::text(g_strOperatorName),
              SqlQuote::text(g_strLastLoginAccount), QString::number(status),
              SqlQuote::text(currentDateTimeText()), SqlQuote::integer(g_strRoleId.toLongLong()),
              SqlQuote::integer(adminId) }
              .join(QLatin1Char(','))
        + QLatin1Char(')');
    Write::insert(sql, QStringLiteral("adminLoginLog"), "Database::adminLoginLog", __LINE__);
}

// A matching row is the permission itself; without one, or when the statement fails, the answer is
// no.
bool Database::hasPermission(int roleId, int type, int permissionId)
{
    return selectExists(QStringLiteral("select * from adminPermission where r_u_id = ")
        + QString::number(roleId) + QStringLiteral(" and type = ") + QString::number(type)
        + QStringLiteral(" and permission_id = ") + QString::number(permissionId));
}

QJsonObject Database::calculateMemberBalance(
    const QString &memberId, const QString &amount, int points, int subtract, const QString &giveAmount)
{
    qint64 id = 0;
    const bool validId = JsonRead::integer(memberId, &id);
    // For an id that is no integer this text is made for the error record alone; the test below
    // stops before running it.
    const QString sql = QStringLiteral("select * from userMember where id = ")
        + (validId ? SqlQuote::integer(id) : SqlQuote::text(memberId));
    QSqlQuery query(g_dbLocal);
    if (!validId || !query.exec(sql) || !query.next()) {
        recordError(sql, QStringLiteral("Database::calculateMemberBalance"), __LINE__);
        return {};
    }
    double balance = query.value(QStringLiteral("balance")).toDouble();
    double giveBalance = query.value(QStringLiteral("give_balance")).toDouble();
    const qint64 integral = query.value(QStringLiteral("integral")).toLongLong();
    if (subtract) {
        balance -= JsonRead::moneyOr(amount, 0);
        giveBalance -= JsonRead::moneyOr(giveAmount, 0);
        // Whatever does not end above 0 becomes 0: 30 less 50 gives 0, not −20, so the result does
        // not show that the balance was too small.
        if (!Money::exceeds(balance, 0, Money::Precision::TenthOfCent))
            balance = 0;
        if (!Money::exceeds(giveBalance, 0, Money::Precision::TenthOfCent))
            giveBalance = 0;
    } else {
        balance += JsonRead::moneyOr(amount, 0);
        giveBalance += JsonRead::moneyOr(giveAmount, 0);
    }
    // points is added whichever way the money goes, so taking points off needs a negative number;
    // 10 with −15 ends at 0.
    return { { QStringLiteral("integral"), QString::number(std::max<qint64>(0, integral + points)) },
        { QStringLiteral("balance"), SqlQuote::money(balance) },
        { QStringLiteral("give_balance"), SqlQuote::money(giveBalance) } };
}
