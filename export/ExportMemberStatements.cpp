#include "export/ExportMemberStatements.h"

#include "app/state/globals.h"
#include "billing/members/MemberCardLists.h"
#include "billing/members/MemberCards.h"
#include "billing/members/MemberList.h"
#include "billing/members/MemberSale.h"
#include "billing/statements/MemberCardJournal.h"
#include "billing/statements/MemberStatement.h"
#include "billing/statements/StatementPeriod.h"
#include "db/Database.h"
#include "services/DurationText.h"
#include "services/JsonRead.h"
#include "services/jobs/Construct.h"

#include <QDebug>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace {

using Compute = std::function<QJsonValue(const QJsonObject &)>;

ExportColumn column(const char *header, const char *key, CellKind kind = CellKind::Text)
{
    return { QString::fromUtf8(header), QLatin1String(key), kind };
}

ExportColumn computed(const char *header, Compute compute, CellKind kind = CellKind::Text)
{
    return { QString::fromUtf8(header), QString(), kind, Fallback::Empty, std::move(compute) };
}

// The value under `outer`."0".`key` (or `outer`.`key` when `first` is false).
Compute nested(const char *outer, const char *key, bool first = true)
{
    return [outer, key, first](const QJsonObject &row) {
        QJsonObject inner = row.value(QLatin1String(outer)).toObject();
        if (first)
            inner = inner.value(QLatin1String("0")).toObject();
        return inner.value(QLatin1String(key));
    };
}

qint64 whole(const QJsonObject &row, const char *key)
{
    return JsonRead::integerOr(row.value(QLatin1String(key)), 0);
}

double amount(const QJsonValue &value)
{
    double out = 0;
    return JsonRead::money(value, &out) ? out : 0;
}

QString payTypeText(qint64 payType)
{
    static const char *const names[] = { "微信", "支付宝", "现金", "银联", "聚合", "聚合固码" };
    return payType >= 1 && payType <= 6 ? QString::fromUtf8(names[payType - 1]) : QStringLiteral("未知");
}

// Rows numbered "1", "2", … as the lists hand them to their jobs.
void appendNumbered(QJsonObject &rows, const QJsonObject &row)
{
    rows.insert(QString::number(rows.size() + 1), row);
}

ExportOperation::Rows wholeReply(const QJsonObject &reply)
{
    return ExportOperation::fromReply(reply, reply);
}

QVector<QJsonObject> dataRows(const QJsonObject &reply)
{
    return rowsInKeyOrder(reply.value(QLatin1String("data")).toObject());
}

// The period's card lists of MemberCardLists, or the refusal of times that are none.
QJsonObject inPeriod(
    const QJsonObject &request, QJsonObject (*list)(const QJsonObject &, const QString &, const QString &))
{
    const QJsonObject period = StatementPeriod::window(request);
    if (!period.contains(QStringLiteral("sqlStartTime")))
        return period;
    return list(request, period.value(QStringLiteral("sqlStartTime")).toString(),
        period.value(QStringLiteral("sqlEndTime")).toString());
}

} // namespace

QString cardKindText(qint64 kind, const QString &other)
{
    const QString name = kind >= 1 && kind <= 6 ? MemberSale::kindName(int(kind)) : QString();
    return name.isEmpty() ? other : name;
}

ExportOperation::Rows ExportMember::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    const QJsonObject business = MemberStatement::business(request);
    request.insert(QStringLiteral("cardType"), 1);
    const QJsonObject refill = inPeriod(request, &MemberCardLists::refillList);
    request.insert(QStringLiteral("cardType"), 2);
    const QJsonObject renew = inPeriod(request, &MemberCardLists::refillList);
    request.remove(QStringLiteral("cardType"));
    const QJsonObject returns = inPeriod(request, &MemberCardLists::returnList);
    for (const QJsonObject &reply : { business, refill, renew, returns })
        if (reply.value(QLatin1String("status")).toInt() != 200)
            return ExportOperation::fromReply(reply, {});
    return { { { QStringLiteral("memberBusines"), business }, { QStringLiteral("refill"), refill },
                 { QStringLiteral("renew"), renew }, { QStringLiteral("returnMemberList"), returns } },
        {} };
}

QVector<ExportSheet> ExportMember::sheets() const
{
    const QJsonObject rankings
        = data.value(QLatin1String("memberBusines")).toObject().value(QLatin1String("data")).toObject();
    const auto ranking = [&rankings](const char *title, const char *key) {
        return ExportSheet { QString::fromUtf8(title),
            { rankColumn(QStringLiteral("排名")), computed("会员", nested("member", "userName")),
                computed("电话", nested("member", "tel")),
                computed("余额",
                    [](const QJsonObject &row) {
                        return QJsonValue(ExportJob::text(row.value(QLatin1String("balance"))));
                    }),
                computed("消费时长",
                    [](const QJsonObject &row) {
                        return QJsonValue(DurationText::clockMinutes(whole(row, "duration")));
                    }),
                column("消费金额", "expense", CellKind::MoneyText),
                computed("会员注册时间", nested("member", "add_time")) },
            rowsInKeyOrder(rankings.value(QLatin1String(key)).toObject()), {} };
    };
    const auto refills = [this](const char *title, const char *key) {
        return ExportSheet { QString::fromUtf8(title),
            { column("订单号", "order_id", CellKind::Id), column("会员手机号", "tel"),
                column("会员姓名", "userName"), column("会员等级", "levelName"),
                computed("会员卡类型",
                    [](const QJsonObject &row) {
                        return QJsonValue(cardKindText(whole(row, "card_type"), QStringLiteral("未知")));
                    }),
                column("会员卡名称", "name"),
                computed(
                    "收取金额",
                    [](const QJsonObject &row) {
                        double paid = 0;
                        for (const QJsonObject &pay :
                            rowsInKeyOrder(row.value(QLatin1String("payRecord")).toObject()))
                            paid += amount(pay.value(QLatin1String("money")));
                        return QJsonValue(paid);
                    },
                    CellKind::Money),
                column("赠送金额", "give", CellKind::Money),
                computed(
                    "实际充入金额",
                    [](const QJsonObject &row) {
                        return QJsonValue(amount(row.value(QLatin1String("give")))
                            + amount(row.value(QLatin1String("top_up"))));
                    },
                    CellKind::Money),
                column("发卡时间", "time"), column("备注", "remark"), column("操作员工", "admin") },
            dataRows(data.value(QLatin1String(key)).toObject()), {} };
    };
    const ExportSheet returns { QStringLiteral("会员卡退费"),
        { column("订单号", "order_id", CellKind::Id), computed("姓名", nested("user", "name", false)),
            computed("手机号", nested("user", "tel", false)),
            computed("会员卡类型",
                [](const QJsonObject &row) {
                    return QJsonValue(cardKindText(whole(row, "type"), QStringLiteral("未知")));
                }),
            column("扣除", "balance", CellKind::Money),
            computed("是否退费",
                [](const QJsonObject &row) {
                    return QJsonValue(
                        whole(row, "is_return") != 0 ? QStringLiteral("是") : QStringLiteral("否"));
                }),
            computed("退费支付类型",
                [](const QJsonObject &row) {
                    return QJsonValue(payTypeText(JsonRead::integerOr(nested("pay", "pay_type")(row), 0)));
                }),
            computed(
                "退费金额（￥）",
                [](const QJsonObject &row) { return QJsonValue(amount(nested("pay", "money")(row))); },
                CellKind::Money),
            column("操作时间", "time") },
        dataRows(data.value(QLatin1String("returnMemberList")).toObject()), {} };
    return { ranking("会员卡消费时长", "durationDesc"), ranking("会员卡消费金额", "expenseDesc"),
        refills("发卡记录", "refill"), refills("充值记录", "renew"), returns };
}

ExportOperation::Rows ExportMemberStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    const QJsonObject reply = MemberList::select(request);
    QVector<QJsonObject> members = dataRows(reply);
    // Newest member first whatever order the list came in.
    std::stable_sort(members.begin(), members.end(),
        [](const QJsonObject &a, const QJsonObject &b) { return whole(a, "id") > whole(b, "id"); });
    QJsonObject rows;
    for (const QJsonObject &member : qAsConst(members)) {
        // Only whether a payment password is set leaves here; every key is present, so a member
        // without a birthday keeps an empty cell and the later columns stay under their headers.
        const bool hasPassword = !JsonRead::textOr(member.value(QLatin1String("pay_pwd"))).isEmpty();
        appendNumbered(rows,
            { { QStringLiteral("id"), member.value(QLatin1String("id")) },
                { QStringLiteral("serialNumber"), member.value(QLatin1String("serialNumber")) },
                { QStringLiteral("name"), JsonRead::textOr(member.value(QLatin1String("name"))) },
                { QStringLiteral("tel"), ExportJob::text(member.value(QLatin1String("tel"))) },
                { QStringLiteral("birthday"), JsonRead::textOr(member.value(QLatin1String("birthday"))) },
                { QStringLiteral("pay_pwd"),
                    hasPassword ? QStringLiteral("已设置密码") : QStringLiteral("未设置密码") },
                { QStringLiteral("add_time"), JsonRead::textOr(member.value(QLatin1String("add_time"))) } });
    }
    qDebug() << "ExportMemberStatement members" << rows.size();
    return ExportOperation::fromReply(reply, rows);
}

QVector<ExportSheet> ExportMemberStatement::sheets() const
{
    return { { QStringLiteral("会员报表"),
        { column("ID", "id", CellKind::Id), column("会员编号", "serialNumber", CellKind::Id),
            column("姓名", "name"), column("手机号", "tel"), column("会员生日", "birthday"),
            column("密码设置", "pay_pwd"), column("注册时间", "add_time") },
        rowsInKeyOrder(data), {} } };
}

ExportOperation::Rows ExportMemberCardStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    const QJsonObject reply = MemberCards::select(request);
    // Every level in one read, deleted ones too: a card keeps the level it was sold with.
    QHash<qint64, QString> levels;
    for (const QJsonObject &level : rowsInKeyOrder(Database::selectList(
             QStringLiteral("select id,name,play_discount,comm_discount from userMemberLevel"))))
        levels.insert(whole(level, "id"),
            JsonRead::textOr(level.value(QLatin1String("name"))) + QStringLiteral(" 台费")
                + QString::number(amount(level.value(QLatin1String("play_discount"))) * 10, 'f', 2)
                + QStringLiteral("折 商品")
                + QString::number(amount(level.value(QLatin1String("comm_discount"))) * 10, 'f', 2)
                + QStringLiteral("折"));
    QJsonObject rows;
    for (const QJsonObject &card : dataRows(reply)) {
        const QJsonObject owner
            = card.value(QLatin1String("data")).toObject().value(QLatin1String("0")).toObject();
        const QString endTime = JsonRead::textOr(card.value(QLatin1String("end_time")));
        const qint64 status = JsonRead::integerOr(card.value(QLatin1String("status")), -1);
        appendNumbered(rows,
            { { QStringLiteral("bindMember"),
                  JsonRead::textOr(owner.value(QLatin1String("name"))) + QLatin1Char(':')
                      + ExportJob::text(owner.value(QLatin1String("tel"))) },
                { QStringLiteral("level_id"), levels.value(whole(card, "level_id")) },
                { QStringLiteral("type"), cardKindText(whole(card, "type"), QString()) },
                { QStringLiteral("cardname"), JsonRead::textOr(card.value(QLatin1String("name"))) },
                { QStringLiteral("integral"), card.value(QLatin1String("integral")) },
                { QStringLiteral("balance"), card.value(QLatin1String("balance")) },
                { QStringLiteral("times"), endTime.isEmpty() ? QStringLiteral("无") : endTime },
                { QStringLiteral("buy_time"), JsonRead::textOr(card.value(QLatin1String("buy_time"))) },
                { QStringLiteral("status"),
                    status == 0       ? QStringLiteral("已用完")
                        : status == 1 ? QStringLiteral("正常")
                                      : QString() },
                { QStringLiteral("remark"), JsonRead::textOr(card.value(QLatin1String("remark"))) } });
    }
    qDebug() << "ExportMemberCardStatement cards" << rows.size();
    return ExportOperation::fromReply(reply, rows);
}

QVector<ExportSheet> ExportMemberCardStatement::sheets() const
{
    return { { QStringLiteral("会员卡报表"),
        { column("绑定会员", "bindMember"), column("卡类型", "type"), column("卡名称", "cardname"),
            column("余额(元)", "balance", CellKind::Money), column("积分", "integral", CellKind::Count),
            column("会员卡等级", "level_id"), column("有效日期", "times"), column("开卡时间", "buy_time"),
            column("卡状态", "status"), column("备注", "remark") },
        rowsInKeyOrder(data), {} } };
}

ExportOperation::Rows ExportMemberCardCancelStatement::gather(QJsonObject request)
{
    const QJsonObject reply = MemberCardJournal::cancellations(request, true);
    return ExportOperation::fromReply(reply, reply.value(QLatin1String("data")).toObject());
}

QVector<ExportSheet> ExportMemberCardCancelStatement::sheets() const
{
    // The latest cancellation first: the list comes in the order cancelled.
    QVector<QJsonObject> rows = rowsInKeyOrder(data);
    std::reverse(rows.begin(), rows.end());
    return { { QStringLiteral("卡注销"),
        { column("卡注销流水号", "id", CellKind::Id), column("用户名", "username"),
            column("用户手机号", "usertelphone"), column("卡类型", "card_type"),
            column("卡等级", "card_level"), column("卡名称", "card_name"),
            column("开卡时间", "startcardtime"), column("注销时间", "canceltime"),
            column("注销金额", "cancelmoney", CellKind::Money), column("注销人", "canceluser") },
        rows, {} } };
}

ExportOperation::Rows ExportmembercardDeductionPayStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    const QJsonObject reply = MemberCardJournal::deductions(request);
    return ExportOperation::fromReply(reply, reply.value(QLatin1String("data")).toObject());
}

QVector<ExportSheet> ExportmembercardDeductionPayStatement::sheets() const
{
    return { { QStringLiteral("卡抵扣"),
        { column("订单号", "order_id", CellKind::Id), column("抵扣金额", "payprice", CellKind::Money),
            column("支付状态", "payStatus"), column("抵扣信息", "combinedField"),
            column("支付方式", "cardType"), column("交易时间", "endtime") },
        rowsInKeyOrder(data), {} } };
}

ExportOperation::Rows ExportMemberCardUseRecordStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    const QJsonObject uses = MemberCardJournal::useRecords(request);
    const QJsonObject refills = MemberCardJournal::refillRecords(request);
    for (const QJsonObject &reply : { uses, refills })
        if (reply.value(QLatin1String("status")).toInt() != 200)
            return ExportOperation::fromReply(reply, {});
    return { { { QStringLiteral("use"), uses }, { QStringLiteral("refill"), refills } }, {} };
}

QString ExportMemberCardUseRecordStatement::refillPath(const QString &filePath)
{
    const int slash = filePath.lastIndexOf(QLatin1Char('/'));
    const QString folder = filePath.left(slash + 1);
    QString name = filePath.mid(slash + 1);
    if (name.endsWith(QLatin1String(".xlsx"), Qt::CaseInsensitive))
        name.chop(5);
    return folder + name + QStringLiteral("充值记录.xlsx");
}

void ExportMemberCardUseRecordStatement::launch(QString fileName, QJsonObject data, QString filePath)
{
    const QString second = refillPath(filePath);
    Construct::exportMemberCardUseRecordStatement(
        std::move(fileName), data.value(QLatin1String("use")).toObject(), filePath);
    Construct::exportMemberCardRefillRecordStatement(
        ExportOperation::fileNameOf(second), data.value(QLatin1String("refill")).toObject(), second);
}

QVector<ExportSheet> ExportMemberCardUseRecordStatement::sheets() const
{
    return { { QStringLiteral("使用记录"),
        { computed("扣除类型",
              [](const QJsonObject &row) {
                  static const char *const names[] = { "余额", "次数", "小时数" };
                  const qint64 type = whole(row, "type");
                  return QJsonValue(
                      type >= 1 && type <= 3 ? QString::fromUtf8(names[type - 1]) : QStringLiteral("未知"));
              }),
            column("扣除", "value", CellKind::MoneyText), column("连锁店", "stadiumName"),
            column("剩余", "balance", CellKind::MoneyText), column("消费时间", "date") },
        dataRows(data), {} } };
}

QVector<ExportSheet> ExportMemberCardRefillRecordStatement::sheets() const
{
    return { { QStringLiteral("充值记录"),
        { computed("类型",
              [](const QJsonObject &row) {
                  const qint64 type = whole(row, "type");
                  return QJsonValue(type == 1 ? QStringLiteral("开卡")
                          : type == 2         ? QStringLiteral("续费")
                                              : QString());
              }),
            column("充值", "top_up", CellKind::MoneyText), column("赠送", "give", CellKind::MoneyText),
            computed(
                "总冲余额",
                [](const QJsonObject &row) {
                    return QJsonValue(amount(row.value(QLatin1String("top_up")))
                        + amount(row.value(QLatin1String("give"))));
                },
                CellKind::MoneyText),
            column("当前余额", "balance", CellKind::MoneyText), column("消费时间", "time") },
        dataRows(data), {} } };
}

ExportOperation::Rows ExportUserBuyRecordStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    return wholeReply(MemberStatement::purchases(request));
}

QVector<ExportSheet> ExportUserBuyRecordStatement::sheets() const
{
    return { { QStringLiteral("购买记录"),
        { column("商品", "commodity_name"), column("区域", "areaName"),
            column("数量", "number", CellKind::Count), column("总价", "total_price", CellKind::MoneyText),
            column("交易时间", "pay_time") },
        dataRows(data), {} } };
}

ExportOperation::Rows ExportUserMemberShowOrder::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    // The period of the orders; without "timeType" the whole history.
    const QJsonObject period = StatementPeriod::window(
        { { QStringLiteral("type"),
              double(JsonRead::integerOr(request.value(QStringLiteral("timeType")), 9)) },
            { QStringLiteral("startTime"), request.value(QStringLiteral("startTime")) },
            { QStringLiteral("endTime"), request.value(QStringLiteral("endTime")) } });
    if (!period.contains(QStringLiteral("sqlStartTime")))
        return ExportOperation::fromReply(period, {});
    const QJsonObject reply
        = MemberCards::show(request, period.value(QStringLiteral("sqlStartTime")).toString(),
            period.value(QStringLiteral("sqlEndTime")).toString(), false);
    const QJsonObject card
        = reply.value(QLatin1String("data")).toObject().value(QLatin1String("0")).toObject();
    return ExportOperation::fromReply(reply,
        { { QStringLiteral("orders"), card.value(QLatin1String("orders")).toObject() },
            { QStringLiteral("label"), superAssistantLabel() } });
}

QVector<ExportSheet> ExportUserMemberShowOrder::sheets() const
{
    const QString label = data.value(QLatin1String("label")).toString();
    return { { QStringLiteral("用户订单记录"),
        { computed("订单类型",
              [label](const QJsonObject &row) {
                  static const char *const names[]
                      = { "台费订单", "商品订单", "会员卡开卡订单", "会员卡续费订单", "会员卡退费订单" };
                  const qint64 type = whole(row, "type");
                  if (type == 6)
                      return QJsonValue(label + QStringLiteral("订单"));
                  return QJsonValue(
                      type >= 1 && type <= 5 ? QString::fromUtf8(names[type - 1]) : QStringLiteral("未知"));
              }),
            column("订单金额", "order_price", CellKind::Money), column("操作员", "admin_name"),
            column("支付时间", "pay_time") },
        rowsInKeyOrder(data.value(QLatin1String("orders")).toObject()), {} } };
}
