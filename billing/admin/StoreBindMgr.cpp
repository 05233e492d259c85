/*
 * Registers this PC with the approval service under its hardware address and keeps the result in
 * m_bBound for the run. BindStore sets the flag when the service accepts, and queryBindStatus sets
 * it when the venue's device list already holds this address. IsBound reads the flag only while
 * the service can be reached. The remaining calls fetch the venues on offer and write account
 * records into the admin table.
 */
#include "billing/admin/StoreBindMgr.h"

#include "app/state/globals.h"
#include "db/DBTableMgr.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QDebug>
#include <QJsonArray>
#include <QNetworkInterface>
#include <QSysInfo>

namespace {

// Takes the first interface, in the order Qt lists them, that is up, running, not loopback and has
// an address. With none the result is empty. A different active adapter on the next run can
// therefore give a different address.
std::string firstActiveHardwareAddress()
{
    for (const QNetworkInterface &i : QNetworkInterface::allInterfaces()) {
        const auto flags = i.flags();
        if (flags.testFlag(QNetworkInterface::IsUp) && flags.testFlag(QNetworkInterface::IsRunning)
            && !flags.testFlag(QNetworkInterface::IsLoopBack) && !i.hardwareAddress().isEmpty())
            return i.hardwareAddress().toStdString();
    }
    return {};
}

// A whole number as it is; a text, a fraction or anything else is 0.
qint64 wholeOrZero(const QJsonValue &value)
{
    qint64 whole = 0;
    return JsonRead::sentAsInteger(value, &whole) ? whole : 0;
}

} // namespace

// The description is taken once, so the address sent by BindStore is the same one queryBindStatus
// compares with.
StoreBindMgr::StoreBindMgr()
    : m_pSystemInfo(std::make_shared<SystemInfo>())
{
    m_pSystemInfo->hostName = QSysInfo::machineHostName().toStdString();
    m_pSystemInfo->osName = QSysInfo::prettyProductName().toStdString();
    m_pSystemInfo->macAddress = firstActiveHardwareAddress();
}

// The request is taken by value because the device fields are added to it before it is sent.
// Refusals made here answer in status and message, while the outcome of the service call is
// answered in code and msg.
void StoreBindMgr::BindStore(QJsonObject request, QJsonObject &reply)
{
    if (m_bBound) {
        reply.insert(QStringLiteral("status"), 400);
        reply.insert(QStringLiteral("message"), QStringLiteral("已经绑定门店"));
        return;
    }
    if (!request.contains(QStringLiteral("stadium_id"))) {
        reply.insert(QStringLiteral("status"), 400);
        reply.insert(QStringLiteral("message"), QStringLiteral("绑定门店id为空"));
        return;
    }
    // insert() replaces the page's value, so both fields go out as whole numbers; a type that was
    // not sent goes out as 0.
    request.insert(QStringLiteral("stadium_id"), wholeOrZero(request.value(QStringLiteral("stadium_id"))));
    request.insert(QStringLiteral("type"), wholeOrZero(request.value(QStringLiteral("type"))));
    request.insert(QStringLiteral("device_model"), QString::fromStdString(m_pSystemInfo->hostName));
    request.insert(QStringLiteral("device_id"), QString::fromStdString(m_pSystemInfo->macAddress));
    request.insert(QStringLiteral("os"), QString::fromStdString(m_pSystemInfo->osName));
    request.insert(QStringLiteral("version"), QString::number(g_nAppVersion));
    const QJsonObject answer = HttpMgr::GetInstance().SyncPostToWeb(WebStoreBindUrl::g_strDeviceUrl, {}, request);
    // Going through QVariant accepts the code as a number or as text such as "200"; a missing code
    // reads as 0, which is not success here.
    const int code = answer.value(QStringLiteral("code")).toVariant().toInt();
    if (code == 200) {
        m_bBound = true;
        reply.insert(QStringLiteral("code"), 200);
        reply.insert(QStringLiteral("msg"), QStringLiteral("绑定门店成功"));
        return;
    }
    qDebug() << "Bind store failed, code:" << code;
    reply.insert(QStringLiteral("code"), 400);
    reply.insert(QStringLiteral("msg"), answer.value(QStringLiteral("message")));
}

void StoreBindMgr::GetCanBindStoreInfo(const QJsonObject &request, QJsonObject &reply)
{
    HttpTextMap query;
    HttpMgr::GetInstance().JsonObjectToMap(request, query);
    const QJsonObject answer = HttpMgr::GetInstance().SyncGetRequest(
        WebStoreBindUrl::g_strCanBindStoreInfoUrl, { { "machine_code", m_pSystemInfo->macAddress } }, query);
    // This endpoint signals success with 0, unlike the two device calls, which expect 200.
    if (answer.value(QStringLiteral("code")).toVariant().toInt() == 0) {
        reply.insert(QStringLiteral("status"), 200);
        reply.insert(QStringLiteral("data"), answer.value(QStringLiteral("data")));
        return;
    }
    reply.insert(QStringLiteral("status"), 400);
    reply.insert(QStringLiteral("message"), QStringLiteral("获取可绑定的门店信息失败"));
    // The failure reply still carries an array, so the page can go through data in the same way.
    reply.insert(QStringLiteral("data"), QJsonArray());
}

// Inserts or updates each account by its id, all in one transaction. The array test comes before
// the transaction is opened, so a malformed request touches nothing.
void StoreBindMgr::UpdateAccountInfo(const QJsonObject &request)
{
    const QJsonValue data = request.value(QStringLiteral("data"));
    if (!data.isArray()) {
        qDebug() << "Get account info failed, data is not array";
        return;
    }
    DBTableMgr &tables = DBTableMgr::GetInstance();
    TransactionScope tx("StoreBindMgr::UpdateAccountInfo");
    for (const QJsonValue &element : data.toArray()) {
        HttpTextMap fields;
        HttpMgr::GetInstance().JsonObjectToMap(element.toObject(), fields);
        DbRecord record;
        for (const auto &field : fields)
            record.insert(QByteArray::fromStdString(field.first), QByteArray::fromStdString(field.second));
        // The row is named by its id as a literal, whatever the record holds.
        const QByteArray condition = "id = " + SqlQuote::text(QString::fromUtf8(record.value("id"))).toUtf8();
        // The count decides between insert and update, so an account handed over again updates its
        // row.
        const bool written = tables.DbSelectCount("admin", condition) == 0 ? tables.DbInsert("admin", record)
                                                                            : tables.DbUpdate("admin", record, condition);
        if (!written)
            return; // the scope rolls the accounts back whole
    }
    tx.commit();
}

// Can only raise m_bBound: a failed call, or a list without this PC, leaves the flag as it was.
void StoreBindMgr::queryBindStatus()
{
    const QJsonObject answer = HttpMgr::GetInstance().SyncGetRequest(
        WebStoreBindUrl::g_strDevicesUrl, {}, { { "stadium_id", g_strStadiumId.toStdString() } });
    const int code = answer.value(QStringLiteral("code")).toVariant().toInt();
    if (code != 200) {
        qDebug() << "Get store bind status failed, code:" << code;
        return;
    }
    for (const QJsonValue &device : answer.value(QStringLiteral("data")).toArray())
        if (device.toObject().value(QStringLiteral("device_id")).toString().toStdString() == m_pSystemInfo->macAddress)
            m_bBound = true;
}

// With the service out of reach the PC counts as bound, whatever m_bBound holds. Each call sends a
// network request through IsNetOnline, so it is not a cheap getter.
bool StoreBindMgr::IsBound()
{
    return IsNetOnline() ? m_bBound : true;
}

bool StoreBindMgr::IsNetOnline()
{
    qDebug() << "StoreBindMgr::IsNetOnline" << SystemClock::now().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
    HttpOutcome outcome;
    HttpMgr::GetInstance().SyncGetRequest(g_strServiceUrl + "/api/check_network", {}, {}, &outcome);
    // The body of the answer is not looked at: a request that ends without a network error or
    // timeout is enough.
    return outcome.networkError == 0 && !outcome.timedOut;
}
