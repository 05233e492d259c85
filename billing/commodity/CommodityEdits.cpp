/*
 * Adds and edits a commodity in three steps that pass a Change along. A prepare function checks
 * the request, stores a newly picked picture after the other checks and collects the columns and
 * the log text; the matching write function turns them into statements; settle then deletes the
 * picture file that is no longer needed and, after a success, logs the change and refreshes the
 * type map. settle goes by change.reply, so the write's answer has to be put there first. Since a
 * deleted file cannot be rolled back, settle belongs after the outcome of the transaction is
 * known.
 */
#include "billing/commodity/CommodityEdits.h"

#include "app/state/globals.h"
#include "billing/commodity/StockIn.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/TextUtilities.h"
#include "services/media/SystemPhotoMgr.h"

#include <QDebug>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

#include <cmath>

namespace {

const char *const kAdd = "Commodity::addCommodity";
const char *const kUpdate = "Commodity::updateCommodity";

// A file of exactly this size still passes.
constexpr qint64 kPhotoLimit = 1048576; // 1 MiB

using StoredPhotos::StoredFile;

// Apart from the picture and the specifications array, these three lists are what prepareUpdate
// copies from a request; other keys are ignored there. The list a column is in decides its check:
// text, non-negative money rounded to cents, or a whole number.
const QStringList kTextColumns { "name", "detail", "barcode", "specification_id", "default_attr_id" };
const QStringList kMoneyColumns { "price", "member_price", "interior_price", "award_value" };
const QStringList kWholeColumns { "type", "units", "sort", "award_type", "allow_mumber_card_pay",
    "is_allow_discount", "exchange_integral", "is_del" };

QJsonObject refused(const QString &message)
{
    return BridgeReply::fail(message);
}

// A whole JSON number; anything else reads as 0.
qint64 whole(const QJsonObject &request, const char *key)
{
    qint64 out = 0;
    return JsonRead::sentAsInteger(request.value(QLatin1String(key)), &out) ? out : 0;
}

double amount(const QJsonObject &request, const char *key)
{
    return request.value(QLatin1String(key)).toDouble();
}

QString text(const QJsonObject &request, const char *key)
{
    return request.value(QLatin1String(key)).toString();
}

// Prices are kept in cents.
double cents(double value)
{
    // 3.456 becomes 345.6, rounds to 346 and returns 3.46.
    return std::round(value * 100.0) / 100.0;
}

QString yuan(double value)
{
    return SqlQuote::money(value) + QStringLiteral("元");
}

// The name and the three prices, as both sides of an edit's log line name them.
QString priceText(const QString &name, double price, double member, double staff)
{
    return QStringLiteral("名称:") + name + QStringLiteral(" 零售价:") + yuan(price) + QStringLiteral(" 会员价:")
        + yuan(member) + QStringLiteral(" 员工价:") + yuan(staff);
}

// A barcode held by a live or an off-sale commodity other than `self`.
bool barcodeTaken(const QString &barcode, qint64 self, const char *function)
{
    if (barcode.isEmpty())
        return false;
    // An edit passes its own id so that sending an unchanged barcode back is no clash; an add
    // passes 0, having no row yet.
    return firstRow(QStringLiteral("select id from commodity where is_del in (0,1) and barcode = ? and id != ?"),
        { barcode, self }, function)
        .has_value();
}

// Stores the picture the cashier picked, once every other check passed: a refusal when it is
// too large, was not picked on this computer or could not be stored (nothing is stored then).
QJsonObject storePicked(const QString &picked, const QString &failMessage, StoredFile *stored)
{
    // The size is tested before savePhoto so that an oversized file is not stored. A path that
    // names no existing file skips the size test and is left to mayStore.
    const QFileInfo file(picked);
    if (file.exists() && file.size() > kPhotoLimit)
        return refused(QStringLiteral("请上传1M以内的图片"));
    if (!StoredPhotos::mayStore(picked))
        return refused(failMessage);
    *stored = StoredPhotos::savePhoto(ProductHead, picked);
    // An empty object stands for success; callers put it into change.reply and ask ready() before
    // going on.
    return stored->path.isEmpty() ? refused(failMessage) : QJsonObject();
}

// "specifications" [{id, defaultAttributeId}] as the row keeps them: "(3),(5)" and
// "(3):(12),(5):(20)".
void putSpecifications(const QJsonArray &items, QJsonObject &values)
{
    QStringList ids;
    QStringList defaults;
    for (const QJsonValue &item : items) {
        const QJsonObject spec = item.toObject();
        const QString id = spec.value(QStringLiteral("id")).toVariant().toString();
        // An entry without an id is left out of both texts, one without a default just out of the
        // second: ids 3 and 5 with default 20 for 5 give "(3),(5)" and "(5):(20)".
        if (id.isEmpty())
            continue;
        ids << QLatin1Char('(') + id + QLatin1Char(')');
        const QString attribute = spec.value(QStringLiteral("defaultAttributeId")).toVariant().toString();
        if (!attribute.isEmpty())
            defaults << QLatin1Char('(') + id + QStringLiteral("):(") + attribute + QLatin1Char(')');
    }
    // Both keys are set even for an empty array, which clears the stored specifications, and they
    // replace plain texts of the same name taken from the request earlier.
    values.insert(QStringLiteral("specification_id"), ids.join(QLatin1Char(',')));
    values.insert(QStringLiteral("default_attr_id"), defaults.join(QLatin1Char(',')));
}

} // namespace

CommodityEdits::Change CommodityEdits::prepareAdd(const QJsonObject &request)
{
    qDebug() << "data" << request << kAdd;
    Change change;
    change.values = request;
    const QString name = text(request, "name");
    if (name.isEmpty()) {
        change.reply = refused(QStringLiteral("添加失败,请输入名称"));
        return change;
    }
    change.openingCount = whole(request, "repertory");
    // Kept as sent, so that a missing cost stays distinguishable from a cost of 0; writeAdd hands
    // it to StockIn only when there was one.
    change.openingCost = request.value(QStringLiteral("cost_price"));
    double cost = 0;
    if (change.openingCount < 0
        || (!change.openingCost.isUndefined() && (!JsonRead::money(change.openingCost, &cost) || cost < 0))) {
        change.reply = refused(QStringLiteral("添加失败"));
        return change;
    }
    // Comes before the picture is stored, so a duplicate barcode leaves no file behind.
    if (barcodeTaken(text(request, "barcode"), 0, kAdd)) {
        change.reply = refused(QStringLiteral("添加失败，条形码已存在"));
        return change;
    }
    const QString picked = text(request, "head_pic");
    if (!picked.isEmpty()) {
        change.reply = storePicked(picked, QStringLiteral("添加失败"), &change.added);
        if (!change.ready())
            return change;
    }
    change.logTitle = QStringLiteral("新增商品");
    change.logText = QStringLiteral("新增商品 ") + name + QStringLiteral(" 库存:") + QString::number(change.openingCount)
        + QStringLiteral(" 成本价:") + QString::number(cost, 'g', QLocale::FloatingPointShortest)
        + QStringLiteral("元 ") + priceText(name, amount(request, "price"), amount(request, "member_price"),
            amount(request, "interior_price"));
    return change;
}

QJsonObject CommodityEdits::writeAdd(Change &change)
{
    const QJsonObject &r = change.values;
    const QString name = text(r, "name");
    auto money = [&r](const char *key) { return SqlQuote::money(amount(r, key)); };
    auto integer = [&r](const char *key) { return SqlQuote::integer(whole(r, key)); };
    auto quoted = [&r](const char *key) { return SqlQuote::text(text(r, key)); };
    // The order has to match the column list of the insert below, 21 entries each. The first fixed
    // "0" is repertory: the row starts without stock, and the opening count goes through StockIn
    // further down. The second is is_del, so a new commodity starts on sale.
    const QStringList values { quoted("specification_id"), SqlQuote::text(name), money("price"), QStringLiteral("0"),
        quoted("detail"), integer("type"), integer("units"), QStringLiteral("0"), integer("allow_mumber_card_pay"),
        integer("is_allow_discount"), integer("exchange_integral"), money("member_price"), money("interior_price"),
        SqlQuote::text(change.added.path), quoted("barcode"), integer("area_id"), integer("sort"),
        integer("award_type"), money("award_value"), SqlQuote::text(change.added.url),
        SqlQuote::text(toPinyinInitials(name)) };
    const std::optional<qint64> id = Write::insert(
        QStringLiteral("insert into commodity (specification_id,name,price,repertory,detail,type,units,is_del,"
                       "allow_mumber_card_pay,is_allow_discount,exchange_integral,member_price,interior_price,"
                       "head_pic,barcode,area_id,sort,award_type,award_value,ossPath,name_pinyin) values(")
            + values.join(QLatin1Char(',')) + QStringLiteral(")"),
        QStringLiteral("commodity"), kAdd, __LINE__);
    if (!id)
        return refused(QStringLiteral("添加失败"));
    change.id = *id;

    // The opening stock is the first batch of the commodity's own area.
    if (change.openingCount > 0) {
        QJsonObject batch { { QStringLiteral("id"), change.id }, { QStringLiteral("number"), change.openingCount },
            { QStringLiteral("area_id"), whole(r, "area_id") }, { QStringLiteral("commodity_name"), name } };
        if (!change.openingCost.isUndefined())
            batch.insert(QStringLiteral("cost_price"), change.openingCost);
        // The commodity row has been inserted by now, so a refusal here has to be followed by a
        // rollback, or the commodity would remain without its opening stock.
        if (StockIn::add(batch).value(QStringLiteral("status")).toInt() != 200)
            return refused(QStringLiteral("添加失败"));
    }
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

CommodityEdits::Change CommodityEdits::prepareUpdate(const QJsonObject &request)
{
    qDebug() << request.size();
    Change change;
    const QJsonObject failed = refused(QStringLiteral("修改失败"));
    if (!JsonRead::integer(request.value(QStringLiteral("id")), &change.id) || change.id <= 0) {
        change.reply = failed;
        return change;
    }
    const std::optional<QSqlRecord> stored
        = firstRow(QStringLiteral("select * from commodity where id = ?"), { change.id }, kUpdate);
    if (!stored) {
        change.reply = failed;
        return change;
    }
    auto was = [&stored](const char *column) { return stored->value(QLatin1String(column)); };

    // Only catalogue columns are taken from a request; the picture, the stock, its cost and the
    // area have their own ways in.
    QJsonObject &values = change.values;
    // A missing key leaves the column as it is; a value of the wrong kind refuses the whole edit
    // rather than just that column.
    for (const QString &key : kTextColumns) {
        const QJsonValue value = request.value(key);
        if (value.isUndefined())
            continue;
        if (!value.isString()) {
            change.reply = failed;
            return change;
        }
        values.insert(key, value);
    }
    for (const QString &key : kMoneyColumns) {
        const QJsonValue value = request.value(key);
        double number = 0;
        if (value.isUndefined())
            continue;
        if (!JsonRead::money(value, &number) || number < 0) {
            change.reply = failed;
            return change;
        }
        values.insert(key, cents(number));
    }
    for (const QString &key : kWholeColumns) {
        const QJsonValue value = request.value(key);
        qint64 number = 0;
        if (value.isUndefined())
            continue;
        if (!JsonRead::integer(value, &number)) {
            change.reply = failed;
            return change;
        }
        values.insert(key, number);
    }
    // The sale switch only; a commodity is deleted by its own operation, with its checks.
    const qint64 sale = values.value(QStringLiteral("is_del")).toVariant().toLongLong();
    // An absent is_del reads as 0 and passes; whether it was sent at all is asked with contains()
    // later on.
    if (sale != 0 && sale != 1) {
        change.reply = failed;
        return change;
    }
    if (request.value(QStringLiteral("specifications")).isArray())
        putSpecifications(request.value(QStringLiteral("specifications")).toArray(), values);
    // The initials are derived from the name, so they change together with it; without a name in
    // the request the stored ones stay.
    if (values.contains(QStringLiteral("name")))
        values.insert(QStringLiteral("name_pinyin"), toPinyinInitials(values.value(QStringLiteral("name")).toString()));

    if (barcodeTaken(values.value(QStringLiteral("barcode")).toString(), change.id, kUpdate)) {
        change.reply = refused(QStringLiteral("修改失败，条形码已存在"));
        return change;
    }

    // Terms of purchases not yet paid for stay as they were sold.
    const bool unpaid = firstRow(
        QStringLiteral("select id from userBuyRecord where is_pay = 0 and is_refund = 0 and commodity_id = ?"),
        { change.id }, kUpdate)
                            .has_value();
    // Compares with the stored row, so a form that sends its unchanged flags back is not refused.
    auto changes = [&](const char *column) {
        const QString key = QLatin1String(column);
        return values.contains(key) && values.value(key).toVariant().toLongLong() != was(column).toLongLong();
    };
    const double storedPrice = was("price").toDouble();
    // Both sides are rounded the same way, so a stored 12.3 and a sent 12.301 count as equal and
    // trigger neither the unpaid refusal nor the set-meal update in writeUpdate.
    change.priceChanged = values.contains(QStringLiteral("price"))
        && cents(storedPrice) != values.value(QStringLiteral("price")).toDouble();
    change.price = values.value(QStringLiteral("price")).toDouble();
    if (unpaid) {
        // One message is given, in this order: payment flags, taking off sale, price. Other
        // columns may change while purchases are unpaid.
        QString message;
        if (changes("allow_mumber_card_pay") || changes("is_allow_discount"))
            message = QStringLiteral("修改失败，该商品还有未结账的账单，无法修改是否允许会员卡扣除！");
        else if (values.contains(QStringLiteral("is_del")) && sale == 1)
            message = QStringLiteral("修改失败，该商品还有未结账的账单，无法下架商品！");
        else if (change.priceChanged)
            message = QStringLiteral("修改失败，该商品还有未结账的账单，无法修改商品价格！");
        if (!message.isEmpty()) {
            change.reply = refused(message);
            return change;
        }
    }

    // The picture last: the stored one is kept when the request names it, dropped for "", and
    // replaced by a picture the cashier picked.
    const StoredFile current { was("head_pic").toString(), was("ossPath").toString() };
    const QJsonValue head = request.value(QStringLiteral("head_pic"));
    const QString picked = head.toString();
    // A path is also recognised with the application folder in front, the form a client can build
    // from the runPath of the list answer. With neither a stored picture nor a sent one, "" is no
    // change.
    const bool keeps = head.isUndefined() || (picked.isEmpty() && current.path.isEmpty() && current.url.isEmpty())
        || (!current.url.isEmpty() && picked == current.url)
        || (!current.path.isEmpty() && (picked == current.path || picked == g_strAppDirPath + current.path));
    if (!keeps) {
        // For "" nothing is stored and change.added stays empty, so the two inserts below blank
        // both picture columns.
        if (!picked.isEmpty()) {
            change.reply = storePicked(picked, QStringLiteral("修改失败"), &change.added);
            if (!change.ready())
                return change;
        }
        values.insert(QStringLiteral("head_pic"), change.added.path);
        values.insert(QStringLiteral("ossPath"), change.added.url);
        // Only noted here; settle deletes the old picture after the edit has succeeded, so a
        // failed edit still has it.
        change.replaced = current;
    }
    // There is nothing to set. No new picture can be left over by this refusal, as storing one
    // adds two columns.
    if (values.isEmpty()) {
        change.reply = failed;
        return change;
    }

    const QString storedName = was("name").toString();
    // An is_del of 1 is logged as taking off sale whatever else changes with it. An is_del of 0 is
    // logged as putting on sale when it is the sole column, otherwise as an ordinary edit.
    if (values.contains(QStringLiteral("is_del")) && sale == 1) {
        change.logTitle = QStringLiteral("商品下架");
        change.logText = QStringLiteral("下架商品 ") + storedName;
    } else if (values.contains(QStringLiteral("is_del")) && values.size() == 1) {
        change.logTitle = QStringLiteral("商品上架");
        change.logText = QStringLiteral("上架商品 ") + storedName;
    } else {
        auto price = [&](const char *key) {
            return values.contains(QLatin1String(key)) ? values.value(QLatin1String(key)).toDouble()
                                                       : was(key).toDouble();
        };
        change.logTitle = QStringLiteral("修改商品");
        change.logText = QStringLiteral("修改商品前 ")
            + priceText(storedName, storedPrice, was("member_price").toDouble(), was("interior_price").toDouble())
            + QStringLiteral("_______修改商品后 ")
            + priceText(values.value(QStringLiteral("name")).toString(storedName), price("price"),
                price("member_price"), price("interior_price"));
    }
    return change;
}

QJsonObject CommodityEdits::writeUpdate(Change &change)
{
    const QJsonObject failed = refused(QStringLiteral("修改失败"));
    // Set meals hold their own copy of the unit price, which has to follow the commodity's. This
    // runs before the commodity's own update; if that one fails, the caller must roll both back.
    if (change.priceChanged
        && !Write::run(QStringLiteral("update setMealCommodity set unit_price = ") + SqlQuote::money(change.price)
                + QStringLiteral(" where commodity_id = ") + SqlQuote::integer(change.id),
            Mirror::Update, kUpdate, __LINE__))
        return failed;
    QJsonObject values = change.values;
    values.insert(QStringLiteral("id"), change.id);
    const QString sql = Database::buildUpdateSql(QStringLiteral("commodity"), values);
    if (sql.isEmpty() || !Write::run(sql, Mirror::Update, kUpdate, __LINE__))
        return failed;
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

QJsonObject CommodityEdits::settle(const Change &change)
{
    // Anything but 200 counts as not stored, including the refusal of a prepare function, so a
    // refused Change can be settled as well.
    const bool stored = change.reply.value(QStringLiteral("status")).toInt() == 200;
    if (stored) {
        if (!change.replaced.path.isEmpty() || !change.replaced.url.isEmpty())
            StoredPhotos::deleteStored(change.replaced);
        if (!change.logTitle.isEmpty())
            Database::operationLog(QStringLiteral("重要"), QStringLiteral("商品"), change.logTitle, change.logText);
        // Sales statements and exports name a commodity's type from this map: a commodity added
        // or retyped today is named too.
        Database::commodityIdForTypeFunc();
    } else if (!change.added.path.isEmpty()) {
        // The row that would have pointed to the new picture was not written, so the file goes
        // too; the picture it was to replace is left alone.
        StoredPhotos::deleteStored(change.added);
    }
    return change.reply;
}
