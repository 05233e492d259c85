/*
 * Turns codes and numbers into the texts shown or stored elsewhere, and writes rows to the local
 * error table. The card and pay names come from fixed arrays, while table labels and platform
 * error messages live in global JSON objects keyed by text. Database::Initialize calls the two
 * message loaders first, ahead of its configuration check, so both maps are filled even when
 * start-up stops early. Error rows and order numbers take their time from SystemClock, each in its
 * own TimeText format.
 */
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/ReadWorker.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QRandomGenerator>
#include <QSqlQuery>

#include <cmath>

// Returns false on both paths, so the result says nothing about whether a row was stored.
bool Database::recordError(const QString &value, const QString &function, int line)
{
    // A reader's connection stores nothing: its work runs again where the row can be written.
    if (ReadWorker::onWorker()) {
        ReadWorker::refusedWrite("Database::recordError", line);
        return false;
    }
    // Taken once, so the inserted row and the copy handed to keepErrorRow carry the same time.
    const QString time = currentDateTimeText();
    QSqlQuery query(g_dbLocal);
    // Bound values let error text that contains quotes or SQL go in unchanged; the binds must
    // follow the column order value, function, line, time.
    query.prepare(QStringLiteral("insert into error (value,function,line,time) values(?,?,?,?);"));
    query.addBindValue(value);
    query.addBindValue(function);
    query.addBindValue(line);
    query.addBindValue(time);
    query.exec();
    TransactionScope::keepErrorRow(g_dbLocal, value, function, line, time);
    return false;
}

// Joins the time digits, stadium id, random part and kind. The random part is not padded, so the
// length of the result varies.
QString Database::createOrderNumber(int kind)
{
    const quint64 r = QRandomGenerator::global()->generate();
    // Scales a 32-bit draw to 0..999999 without a modulo: 2147483648 (half the range) gives
    // 500000. The product needs 64 bits, which is why r is a quint64.
    const quint64 random = (r * 1000000ULL) >> 32;
    return QStringLiteral("ORDER_") + SystemClock::now().toString(TimeText::kDigitsMsecs)
        + QStringLiteral("VX_") + g_strStadiumId + QLatin1Char('_') + QString::number(random)
        + QLatin1Char('_') + QString::number(kind);
}

QString Database::currentDateTimeText()
{
    return SystemClock::now().toString(TimeText::kDateTime);
}

// Types count from 1, so type 1 reads names[0] and type 6 reads names[5]; 0, 7 or a negative type
// gets the fallback text. A name added to the array needs the upper bound raised too.
QString Database::cardTypeName(int type)
{
    static const char *const names[] = { "储值卡", "次卡", "小时卡", "期限卡", "台费卡", "折扣卡" };
    return type >= 1 && type <= 6 ? QString::fromUtf8(names[type - 1]) : QStringLiteral("未知");
}

// Same numbering from 1 and same fallback as cardTypeName, with its own array and bound.
QString Database::payTypeName(int type)
{
    static const char *const names[] = { "微信", "支付宝", "现金", "银联", "聚合", "聚合固码" };
    return type >= 1 && type <= 6 ? QString::fromUtf8(names[type - 1]) : QStringLiteral("未知");
}

// JSON object keys are text, hence the conversion of the id. An id without an entry, or with a
// value that is not a string, gives an empty string.
QString Database::poolTableLabel(int id)
{
    return g_jsonPoolTableLabel.value(QString::number(id)).toString();
}

// The tolerance is absolute and does not grow with the values: 0.1 + 0.2 against 0.3 differs by
// about 5.6e-17 and passes, but once both values are 1 or more only identical doubles do. A NaN on
// either side gives false.
bool Database::almostEqual(double a, double b)
{
    return std::fabs(a - b) < 2.220446049250313e-16;
}

void Database::meituanErrorMessageFunc()
{
    qDebug() << "Database::meituanErrorMessageFunc";
    const QString verifyFailed = QStringLiteral("验证失败，请更换券码或请联系系统开发商");
    const QString partly = QStringLiteral("部分验证成功");
    const QString reverseBusy = QStringLiteral("反核销失败，美团系统反核销验证失败，请稍后重试");
    const QList<QPair<const char *, QString>> entries = {
        { "316", QStringLiteral("美团提示您的操作太快了，请稍后重试") },
        { "1001", verifyFailed },
        { "1007", verifyFailed },
        { "1019", verifyFailed },
        { "1020", verifyFailed },
        { "1021", verifyFailed },
        { "1022", verifyFailed },
        { "1025", verifyFailed },
        { "1002", QStringLiteral("美团系统验证失败，请稍后重试") },
        { "1003", QStringLiteral("验证失败，此券库存不足，请移步开店宝检查库存量") },
        { "1004", partly },
        { "1017", partly },
        { "1018", partly },
        { "1006", QStringLiteral("验证失败，此券号不存在，请与消费者确认券号是否正确") },
        { "1014", QStringLiteral("验证失败，商家门店关联错误，请联系美团责任销售进行修改") },
        { "1026", QStringLiteral("请输入券号，券号为空或券号已反核销") },
        { "1027", QStringLiteral("反核销失败，不是本店核验等美团券") },
        { "1028", QStringLiteral("反核销失败，已没有美团可反核销的券") },
        { "1029", QStringLiteral("反核销失败，核销已超过10分钟，超过可撤销时间") },
        { "1030", reverseBusy },
        { "1031", reverseBusy },
        { "1032", QStringLiteral("反核销失败，美团有券号错误，不属于已验证数据") },
        { "1033", QStringLiteral("反核销失败，美团系统提示分销单，无法退款") },
        { "1035", QStringLiteral("撤销验证失败") },
        // Inserted in this order the second text wins, as the platform list has it.
        { "1036", QStringLiteral("反核销失败，核销已隔天，超过可撤销时间") },
        { "1036", QStringLiteral("美团无有效团购信息，请移步到开店宝中进行检查") },
        { "1044", QStringLiteral("美团优惠券获取失败请稍后重试") },
        { "OP_UNIAUTH_FAILED", QStringLiteral("令牌已过期, 请重新绑定美团") },
        { "408", QStringLiteral("网络请求超时，请检查网络") },
    };
    // Inserting replaces the text of a key already present, so a repeated call leaves the same
    // entries.
    for (const auto &e : entries)
        g_jsonMeituanErrorMessage.insert(QLatin1String(e.first), e.second);
}

// Reads the configuration through its own EasyIni, because Initialize calls this before creating
// its own.
void Database::douyinErrorMessageFunc()
{
    qDebug() << "Database::douyinErrorMessageFunc";
    // Goes only into the text for 2190004, and is fixed there until this method runs again.
    const QString developerSite = Ini::EasyIni(Ini::EasyIni::configPath(), 2)
                                      .value(QStringLiteral("DOUYIN"), QStringLiteral("developerUrl"))
                                      .toString();
    const QString authLost = QStringLiteral("反核销失败，抖音绑定授权已失效，请重新绑定");
    const QString busy = QStringLiteral("反核销失败，抖音系统繁忙，请稍后再试");
    const QString byBusiness = QStringLiteral("根据实际业务错误返回");
    const QList<QPair<const char *, QString>> entries = {
        { "2190002", authLost },
        { "2190004", QStringLiteral("应用未获得该能力, 请去") + developerSite + QStringLiteral("申请") },
        { "2190008", authLost },
        { "2119001", QStringLiteral("参数不合法") },
        { "2119002", busy },
        { "2119003", busy },
        { "2119005", authLost },
        { "3000001", byBusiness },
        { "4000001", byBusiness },
        { "4000002", byBusiness },
        { "5000001", byBusiness },
        { "3000003", QStringLiteral("反核销失败，核销已超过1小时，超过可撤销时间") },
        { "2100001", QStringLiteral("未知错误") },
        { "2100004", QStringLiteral("系统繁忙，此时请开发者稍候再试") },
        { "2100005", QStringLiteral("反核销失败，请联系系统提供商") },
        { "400", QStringLiteral("验券准备查询失败，请检查券码是否正确或已使用") },
        { "402", QStringLiteral("该券不在可用时间段范围内") },
        { "405", QStringLiteral("此券号不存在，请与消费者确认提供的券号是否正确！") },
        { "408", QStringLiteral("网络请求超时，请检查网络") },
    };
    for (const auto &e : entries)
        g_jsonDouyinErrorMessage.insert(QLatin1String(e.first), e.second);
}
