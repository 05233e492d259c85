#include "billing/coupons/CouponCatalogue.h"

#include "billing/charge/RequestSql.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/TimeText.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QStringList>
#include <QTime>

namespace CouponCatalogue {

namespace {

    const char *const kInsert = "Coupon::insertCoupon";
    const char *const kUpdate = "Coupon::updateCoupon";
    const char *const kDelete = "Coupon::deleteCoupon";

    enum class Kind { Integer, Money, Text, Rules, Windows };

    struct Column
    {
        const char *name;
        Kind kind;
    };

    // The columns a coupon form writes; `minute` and `id` are the program's own.
    const Column kColumns[] = {
        { "name", Kind::Text },
        { "price", Kind::Money },
        { "pay_price", Kind::Money },
        { "page", Kind::Integer },
        { "ticket_id", Kind::Integer },
        { "is_online", Kind::Integer },
        { "is_union", Kind::Integer },
        { "dealgroup_id", Kind::Integer },
        { "deal_id", Kind::Integer },
        { "sku_id", Kind::Text },
        { "conditions", Kind::Rules },
        { "deduct_times", Kind::Windows },
        { "verify_times", Kind::Windows },
    };

    QStringList editableColumns()
    {
        QStringList names;
        for (const Column &c : kColumns)
            names << QLatin1String(c.name);
        return names;
    }

    // A window's end may be "24:00", the end of the day; every other time is "HH:mm" of a day.
    // Anything else would be read as no time, which sorts before midnight and so turns the
    // window into one that holds at any hour.
    bool isTimeOfDay(const QJsonValue &value, bool isEnd)
    {
        const QString text = value.toString();
        if (isEnd && text == QLatin1String("24:00"))
            return true;
        return text.size() == 5 && QTime::fromString(text, TimeText::kHourMinute).isValid();
    }

    bool windowsFit(const QJsonArray &windows)
    {
        for (const QJsonValue &w : windows) {
            const QJsonObject window = w.toObject();
            if (!w.isObject() || !isTimeOfDay(window.value(QStringLiteral("start_time")), false)
                || !isTimeOfDay(window.value(QStringLiteral("end_time")), true))
                return false;
        }
        return true;
    }

    // Rules and windows come as JSON values, or from remote terminals as their JSON text.
    QJsonValue jsonOf(const QJsonValue &value)
    {
        if (!value.isString())
            return value;
        const QJsonDocument doc = QJsonDocument::fromJson(value.toString().toUtf8());
        return doc.isObject() ? QJsonValue(doc.object())
            : doc.isArray()   ? QJsonValue(doc.array())
                              : QJsonValue();
    }

    QString compact(const QJsonValue &value)
    {
        return QString::fromUtf8(value.isObject()
                ? QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact)
                : QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }

    // One value of the request as its column stores it: integers exactly, money in cents, the
    // rules and windows as compact JSON text. Empty text in `problem` when it fits.
    QJsonValue columnValue(const Column &column, const QJsonValue &value, QString *problem)
    {
        switch (column.kind) {
        case Kind::Integer: {
            qint64 n = 0;
            if (JsonRead::integer(value, &n))
                return n;
            break;
        }
        case Kind::Money: {
            double amount = 0;
            // A negative face value or price would add to the bill it is bound to.
            if (JsonRead::money(value, &amount) && amount >= 0)
                return amount;
            break;
        }
        case Kind::Text:
            if (value.isString() || value.isDouble())
                return JsonRead::textOr(value);
            break;
        case Kind::Rules: {
            const QJsonValue rules = jsonOf(value);
            if (rules.isObject())
                return compact(rules);
            break;
        }
        case Kind::Windows: {
            const QJsonValue windows = jsonOf(value);
            if (windows.isArray() && windowsFit(windows.toArray()))
                return compact(windows);
            *problem = QStringLiteral("时间段格式不正确");
            return {};
        }
        }
        *problem = QStringLiteral("格式不正确");
        return {};
    }

    QString logDetail(qint64 id, const QJsonObject &row)
    {
        const qint64 ticketId = JsonRead::integerOr(row.value(QStringLiteral("ticket_id")), 0);
        return QStringLiteral("优惠券 id ") + QString::number(id) + QStringLiteral(" 名称 ")
            + row.value(QStringLiteral("name")).toString() + QStringLiteral(" 库存 ")
            + JsonRead::textOr(row.value(QStringLiteral("page")), QStringLiteral("0"))
            + QStringLiteral(" 售价 ")
            + SqlQuote::money(JsonRead::moneyOr(row.value(QStringLiteral("pay_price")), 0))
            + QStringLiteral(" 面值 ")
            + SqlQuote::money(JsonRead::moneyOr(row.value(QStringLiteral("price")), 0))
            + QStringLiteral(" 券类型 ")
            + (ticketId == 0
                    ? QStringLiteral("本地")
                    : Database::selectValue(QStringLiteral("select name from thirdPartyTicket where id = ")
                            + SqlQuote::integer(ticketId),
                        QStringLiteral("name")));
    }

    void log(const QString &title, const QString &detail)
    {
        Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), title, detail);
    }

} // namespace

QJsonObject insert(const QJsonObject &data)
{
    if (data.value(QStringLiteral("name")).toString().trimmed().isEmpty()) {
        log(QStringLiteral("新增优惠券"), QStringLiteral("添加失败,名称不能为空"));
        return BridgeReply::fail(QStringLiteral("添加失败,名称不能为空！"));
    }

    // Every column, from the request or its default.
    QJsonObject row;
    for (const Column &column : kColumns) {
        const QString name = QLatin1String(column.name);
        const QJsonValue given = data.value(name);
        if (given.isUndefined() || given.isNull()) {
            row.insert(name,
                column.kind == Kind::Text          ? QJsonValue(QString())
                    : column.kind == Kind::Rules   ? QJsonValue(QStringLiteral("{}"))
                    : column.kind == Kind::Windows ? QJsonValue(QStringLiteral("[]"))
                                                   : QJsonValue(0));
            continue;
        }
        QString problem;
        const QJsonValue value = columnValue(column, given, &problem);
        if (!problem.isEmpty()) {
            log(QStringLiteral("新增优惠券"), QStringLiteral("添加失败"));
            return BridgeReply::fail(QStringLiteral("添加失败,") + problem + QStringLiteral("！"));
        }
        row.insert(name, value);
    }

    const auto whole
        = [&row](const char *key) { return row.value(QLatin1String(key)).toVariant().toLongLong(); };
    const auto integer = [&whole](const char *key) { return SqlQuote::integer(whole(key)); };
    const auto money
        = [&row](const char *key) { return SqlQuote::money(row.value(QLatin1String(key)).toDouble()); };
    const auto text
        = [&row](const char *key) { return SqlQuote::text(row.value(QLatin1String(key)).toString()); };

    if (whole("is_union") == 1
        && firstRow(QStringLiteral("select id from coupon where dealgroup_id = ? and deal_id = ? and "
                                   "ifnull(sku_id, '') = ?"),
            { whole("dealgroup_id"), whole("deal_id"), row.value(QStringLiteral("sku_id")).toString() },
            kInsert))
        return BridgeReply::fail(QStringLiteral("添加失败,优惠券已存在！"));

    const QString sql
        = QStringLiteral("insert into coupon (dealgroup_id,deal_id,is_online,is_union,sku_id,minute,"
                         "name,price,page,ticket_id,pay_price,conditions,deduct_times,verify_times) "
                         "values(")
        + QStringList { integer("dealgroup_id"), integer("deal_id"), integer("is_online"),
              integer("is_union"), text("sku_id"), QStringLiteral("0"), text("name"), money("price"),
              integer("page"), integer("ticket_id"), money("pay_price"), text("conditions"),
              text("deduct_times"), text("verify_times") }
              .join(QLatin1Char(','))
        + QStringLiteral(");");
    const std::optional<qint64> id = Write::insert(sql, QStringLiteral("coupon"), kInsert, __LINE__);
    if (!id) {
        log(QStringLiteral("新增优惠券"), QStringLiteral("添加失败"));
        return BridgeReply::fail(QStringLiteral("添加失败！"));
    }
    log(QStringLiteral("新增优惠券"), QStringLiteral("新增") + logDetail(*id, row));
    return BridgeReply::ok(QStringLiteral("添加成功！"));
}

QJsonObject update(const QJsonObject &data)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败！"));
    qint64 id = 0;
    const QJsonObject stored = RequestSql::storedRow(QStringLiteral("coupon"), data, &id);
    if (stored.isEmpty())
        return failed;

    // Only what the request names changes; a key that is no editable column refuses it all.
    const QStringList editable = editableColumns();
    QJsonObject change;
    for (auto it = data.constBegin(); it != data.constEnd(); ++it) {
        if (it.key() == QLatin1String("id"))
            continue;
        const int at = editable.indexOf(it.key());
        if (at < 0)
            return failed;
        if (it.value().isNull())
            continue;
        QString problem;
        const QJsonValue value = columnValue(kColumns[at], it.value(), &problem);
        if (!problem.isEmpty())
            return BridgeReply::fail(QStringLiteral("修改失败,") + problem + QStringLiteral("！"));
        if (it.key() == QLatin1String("name") && value.toString().trimmed().isEmpty())
            return BridgeReply::fail(QStringLiteral("修改失败,名称不能为空！"));
        change.insert(it.key(), value);
    }
    const QString sql = RequestSql::update(QStringLiteral("coupon"), change, id, editable);
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, kUpdate, __LINE__)) {
        log(QStringLiteral("修改优惠券"), QStringLiteral("修改失败"));
        return failed;
    }
    QJsonObject after = stored;
    for (auto it = change.constBegin(); it != change.constEnd(); ++it)
        after.insert(it.key(), it.value());
    log(QStringLiteral("修改优惠券"),
        QStringLiteral("修改后") + logDetail(id, after) + QStringLiteral("________修改前")
            + logDetail(id, stored));
    return BridgeReply::ok(QStringLiteral("修改成功！"));
}

QJsonObject remove(qint64 id)
{
    // A coupon still bound to a bill that is not paid would vanish from that bill's deduction.
    if (firstRow(QStringLiteral("select b.id from billingCouponRecord b "
                                "left join billingRecord r on r.id = b.billing_id "
                                "left join orders o on o.id = b.order_id "
                                "where b.coupon_id = ? and ((b.billing_id > 0 and r.is_pay = 0) "
                                "or (b.billing_id = 0 and b.order_id > 0 and o.status = 0)) limit 1"),
            { id }, kDelete))
        return BridgeReply::fail(QStringLiteral("删除失败,优惠券已绑定在未结账的账单中！"));

    const QJsonObject stored
        = Database::selectListOne(QStringLiteral("select * from coupon where id = ") + SqlQuote::integer(id));
    if (!Write::run(QStringLiteral("delete from coupon where id = ") + SqlQuote::integer(id), Mirror::Delete,
            kDelete, __LINE__)) {
        log(QStringLiteral("删除优惠券"), QStringLiteral("删除") + logDetail(id, stored));
        return BridgeReply::fail(QStringLiteral("删除失败！"));
    }
    log(QStringLiteral("删除优惠券"), QStringLiteral("删除") + logDetail(id, stored));
    return BridgeReply::ok(QStringLiteral("删除成功！"));
}

} // namespace CouponCatalogue
