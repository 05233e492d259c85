#include "billing/coupons/EntireDiscounts.h"

#include "billing/charge/RequestSql.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QDate>
#include <QStringList>

namespace EntireDiscounts {

namespace {

    const char *const kInsert = "Coupon::insertDiscount";
    const char *const kUpdate = "Coupon::updateDiscount";
    const char *const kDelete = "Coupon::deleteDiscount";

    // The factor, as stored: a number from 0 to 1 in hundredths.
    bool discountOf(const QJsonValue &value, double *out)
    {
        double discount = 0;
        if (!JsonRead::money(value, &discount) || discount < 0 || discount > 1)
            return false;
        *out = Money::cents(discount, Money::Rounding::Binary);
        return true;
    }

    bool zeroOrOne(const QJsonValue &value, qint64 *out)
    {
        return JsonRead::integer(value, out) && (*out == 0 || *out == 1);
    }

    // A date discount names a day "yyyy-MM-dd", a weekday discount one digit, 1 Monday to 7 Sunday.
    bool dayFits(qint64 type, const QString &time)
    {
        if (type == 1)
            return time.size() == 10 && QDate::fromString(time, TimeText::kDate).isValid();
        if (type == 2)
            return time.size() == 1 && time >= QLatin1String("1") && time <= QLatin1String("7");
        return false;
    }

    QString rowText(const QString &prefix, const QJsonObject &row)
    {
        const qint64 type = JsonRead::integerOr(row.value(QStringLiteral("type")), 0);
        const qint64 isAuto = JsonRead::integerOr(row.value(QStringLiteral("is_auto")), -1);
        return prefix + JsonRead::textOr(row.value(QStringLiteral("discount"))) + QStringLiteral("折 ")
            + (type == 1        ? QStringLiteral("日期")
                    : type == 2 ? QStringLiteral("星期")
                                : QString())
            + row.value(QStringLiteral("time")).toString() + QLatin1Char(' ')
            + (isAuto == 1        ? QStringLiteral("自动折扣")
                    : isAuto == 0 ? QStringLiteral("不自动折扣")
                                  : QString());
    }

    void log(const QString &title, const QString &detail)
    {
        Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), title, detail);
    }

    // The automatic map follows the stored table.
    void reloadAfterCommit()
    {
        TransactionScope::afterCommit([] { Database::loadAutoDiscounts(); });
    }

} // namespace

QJsonObject index(const QJsonObject &value)
{
    const qint64 type = JsonRead::integerOr(value.value(QStringLiteral("type")), 0);
    const QString sql = type != 0 ? QStringLiteral("select * from entireDiscount where type = ")
            + SqlQuote::integer(type) + QStringLiteral(" order by id desc;")
                                  : QStringLiteral("select * from entireDiscount order by id desc;");
    return BridgeReply::ok(QStringLiteral("查询成功！"), Database::selectList(sql));
}

QJsonObject show(qint64 id)
{
    return BridgeReply::ok(QStringLiteral("查询成功！"),
        Database::selectList(
            QStringLiteral("select * from entireDiscount where id =") + SqlQuote::integer(id)));
}

QJsonObject insert(const QJsonObject &data)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("添加失败！"));
    double discount = 0;
    if (!discountOf(data.value(QStringLiteral("discount")), &discount))
        return BridgeReply::fail(QStringLiteral("添加失败！折扣为0~1之间"));
    qint64 type = 0;
    qint64 isAuto = 0;
    qint64 nextDay = 0;
    const QString time = data.value(QStringLiteral("time")).toString();
    if (!JsonRead::integer(data.value(QStringLiteral("type")), &type) || !dayFits(type, time))
        return failed;
    for (const auto &[key, out] :
        { std::pair<const char *, qint64 *> { "is_auto", &isAuto }, { "next_day", &nextDay } }) {
        const QJsonValue v = data.value(QLatin1String(key));
        if (!v.isUndefined() && !v.isNull() && !zeroOrOne(v, out))
            return failed;
    }

    if (firstRow(
            QStringLiteral("select id from entireDiscount where discount = ? and type = ? and time = ? and "
                           "is_auto = ?"),
            { discount, type, time, isAuto }, kInsert))
        return BridgeReply::fail(QStringLiteral("添加失败，当天台费整单折扣已存在！"));

    const QString sql
        = QStringLiteral("insert into entireDiscount (type,time,discount,is_auto,next_day) values(")
        + QStringList { SqlQuote::integer(type), SqlQuote::text(time), SqlQuote::money(discount),
              SqlQuote::integer(isAuto), SqlQuote::integer(nextDay) }
              .join(QLatin1Char(','))
        + QStringLiteral(");");
    if (!Write::insert(sql, QStringLiteral("entireDiscount"), kInsert, __LINE__))
        return failed;
    log(QStringLiteral("新增桌台整场打折"),
        rowText(QStringLiteral("新增桌台整场打折 折扣 "),
            QJsonObject { { QStringLiteral("discount"), discount }, { QStringLiteral("type"), type },
                { QStringLiteral("time"), time }, { QStringLiteral("is_auto"), isAuto } }));
    reloadAfterCommit();
    return BridgeReply::ok(QStringLiteral("添加成功！"));
}

QJsonObject update(const QJsonObject &data)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败！"));
    QJsonObject change = data;
    change.remove(QStringLiteral("id"));
    if (change.contains(QStringLiteral("discount"))) {
        double discount = 0;
        if (!discountOf(change.value(QStringLiteral("discount")), &discount))
            return BridgeReply::fail(QStringLiteral("修改失败！折扣为0~1之间"));
        change.insert(QStringLiteral("discount"), discount);
    }
    qint64 id = 0;
    const QJsonObject stored = RequestSql::storedRow(QStringLiteral("entireDiscount"), data, &id);
    if (stored.isEmpty())
        return failed;

    for (const char *key : { "type", "is_auto", "next_day" }) {
        const QString name = QLatin1String(key);
        if (!change.contains(name))
            continue;
        qint64 value = 0;
        if (name == QLatin1String("type") ? !JsonRead::integer(change.value(name), &value)
                                          : !zeroOrOne(change.value(name), &value))
            return failed;
        change.insert(name, value);
    }
    if (change.contains(QStringLiteral("time")) && !change.value(QStringLiteral("time")).isString())
        return failed;
    // The day must still fit the kind after the change, whichever of the two it names.
    QJsonObject after = stored;
    for (auto it = change.constBegin(); it != change.constEnd(); ++it)
        after.insert(it.key(), it.value());
    if ((change.contains(QStringLiteral("type")) || change.contains(QStringLiteral("time")))
        && !dayFits(JsonRead::integerOr(after.value(QStringLiteral("type")), 0),
            after.value(QStringLiteral("time")).toString()))
        return failed;

    const QString sql = RequestSql::update(QStringLiteral("entireDiscount"), change, id,
        { QStringLiteral("type"), QStringLiteral("time"), QStringLiteral("discount"),
            QStringLiteral("is_auto"), QStringLiteral("next_day") });
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, kUpdate, __LINE__))
        return failed;
    log(QStringLiteral("修改桌台整场打折"),
        rowText(QStringLiteral("修改桌台整场打折后 折扣 "), after) + QStringLiteral("_______")
            + rowText(QStringLiteral("修改桌台整场打折前 折扣 "), stored));
    reloadAfterCommit();
    return BridgeReply::ok(QStringLiteral("修改成功！"));
}

QJsonObject remove(qint64 id)
{
    const QJsonObject stored = Database::selectListOne(
        QStringLiteral("select * from entireDiscount where id = ") + SqlQuote::integer(id));
    if (!Write::run(QStringLiteral("delete from entireDiscount where id = ") + SqlQuote::integer(id),
            Mirror::Delete, kDelete, __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败！"));
    log(QStringLiteral("删除桌台整场打折"), rowText(QStringLiteral("删除桌台整场打折 折扣 "), stored));
    reloadAfterCommit();
    return BridgeReply::ok(QStringLiteral("删除成功！"));
}

} // namespace EntireDiscounts
