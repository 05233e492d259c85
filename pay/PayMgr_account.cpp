// The venue's account at the payment service, its services and the pay type the counter offers.
#include "pay/PayMgr.h"

#include "app/state/globals.h"
#include "db/DBTableMgr.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SnowflakeGuidMgr.h"
#include "services/endpoints/ApiEndpoints.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace {

// One account row is looked up by stadium_id, while service rows are looked up by account_id, and
// by account_id plus service when one is written. The account therefore has to be known before its
// services can be read from the table.
const QByteArray kAccountTable = "online_pay_bind_account";
const QByteArray kServiceTable = "online_pay_subscription_service";

// A missing or non-numeric code also reads as 0, the success value. Callers that must tell an
// empty answer from a success need a check of their own, as handleRegisterResponse and
// handleAccountInfoResponse have.
int code(const QJsonObject &answer)
{
    return answer.value(QStringLiteral("code")).toInt();
}

// A refused or failed request: the operation's own message, or the cause when the request was
// never sent.
QString failureText(const QJsonObject &answer, const QString &operationText)
{
    return code(answer) == PayMgr::kRefusedLocally ? answer.value(QStringLiteral("message")).toString()
                                                   : operationText;
}

// Text that cannot be read as an integer gives 0, so an empty column and a stored "0" look the
// same to callers.
int decimal(const QByteArray &text)
{
    qint64 value = 0;
    return JsonRead::integer(QString::fromUtf8(text), &value) ? int(value) : 0;
}

// Passing the id through toLongLong keeps the condition numeric whatever the global text holds.
// Text that is no number becomes 0, which is why loadOrRegisterPayAccount refuses to start on 0.
QByteArray venueCondition()
{
    return "stadium_id = " + SqlQuote::integer(g_strStadiumId.toLongLong()).toUtf8();
}

} // namespace

// Copies the venue's stored row into m_account. Without a row the account in memory stays as it
// was, so callers test hasAccount() afterwards.
void PayMgr::loadPayAccount()
{
    const DbRecordList rows = DBTableMgr::GetInstance().DbSelect(kAccountTable, {}, venueCondition());
    if (rows.isEmpty())
        return;
    const DbRecord &row = rows.first();
    m_account->accountId = row.value("account_id").toStdString();
    m_account->privateKey = row.value("ras_private_key").toStdString();
    m_account->publicKey = row.value("ras_public_key").toStdString();
    m_account->inUse = row.value("is_use") == "1";
    m_account->accountState = decimal(row.value("account_state"));
}

// Returns an empty string on success and otherwise the message to show. Registration happens only
// when the venue has no row yet; an existing row is loaded instead, and the pay configuration is
// fetched once an account is in memory.
QString PayMgr::loadOrRegisterPayAccount()
{
    if (g_strStadiumId.toLongLong() == 0)
        return QStringLiteral("场馆信息未加载，无法注册支付账户");
    if (DBTableMgr::GetInstance().DbSelectCount(kAccountTable, venueCondition()) == 0)
        return registerAccount();
    loadPayAccount();
    if (!hasAccount())
        return QStringLiteral("账户未注册");
    fetchPayConfig();
    return QString();
}

// Waits for the service's answer and passes on the result of handleRegisterResponse, so an empty
// string means the account is registered and stored.
QString PayMgr::registerAccount()
{
    // The answer carries the account's private key: only over a verified https link.
    if (QUrl(QString::fromStdString(WebPayUrl::g_strRegisterUrl)).scheme() != QLatin1String("https")) {
        QLOG_ERROR() << "PayMgr: no registration, the payment service address is not https";
        return QStringLiteral("支付服务地址不安全，账户未注册");
    }
    const QJsonObject body { { QStringLiteral("app_id"), QStringLiteral("1") },
        { QStringLiteral("name"), g_strStadiumName },
        { QStringLiteral("ext"), QJsonObject { { QStringLiteral("stadium_id"), g_strStadiumId } } } };
    return handleRegisterResponse(
        HttpMgr::GetInstance().SyncPostToWeb(WebPayUrl::g_strRegisterUrl, {}, body));
}

// Checks the answer, stores the account, and only then updates m_account and fetches the pay
// configuration. An error return leaves the account in memory unchanged.
QString PayMgr::handleRegisterResponse(const QJsonObject &answer)
{
    // The answer holds the private key, so it must go through RedactedForLog before it is printed.
    qDebug().noquote() << "Create Account Response: "
                       << QJsonDocument(HttpMgr::RedactedForLog(answer)).toJson(QJsonDocument::Compact);
    // This test has to come before the code test: an empty object has no code, which code() would
    // read as 0 and take for success.
    if (answer.isEmpty())
        return QStringLiteral("账户注册失败：网络异常，请检查网络或稍后再试。");
    if (code(answer) != 0) {
        qDebug() << "Create Account Failed: " << answer.value(QStringLiteral("message")).toString();
        return QStringLiteral("账户注册失败：%1").arg(answer.value(QStringLiteral("message")).toString());
    }
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    qint64 accountId = 0;
    // The result of the read is not needed here: accountId starts at 0, and the check below turns
    // away zero and negative ids together with an empty key.
    JsonRead::integer(data.value(QStringLiteral("account_id")), &accountId);
    const QString privateKey = data.value(QStringLiteral("private_key")).toString();
    if (accountId <= 0 || privateKey.isEmpty())
        return QStringLiteral("账户注册失败：支付中台返回数据错误");

    const QByteArray accountText = QByteArray::number(accountId);
    {
        // The row is inserted first and the key is written to it by a second statement, both
        // inside one transaction, so the account row and its key are committed together.
        TransactionScope tx("PayMgr::handleRegisterResponse");
        DbRecord row { { "account_id", accountText }, { "ras_public_key", QByteArray() },
            { "stadium_id", g_strStadiumId.toUtf8() }, { "stadium_name", g_strStadiumName.toUtf8() },
            { "is_use", "1" }, { "account_state", "1" } };
        // The key is stored here alone: bound, never in the log, the error table or the mirror.
        const bool stored = DBTableMgr::GetInstance().DbInsert(kAccountTable, row)
            && Write::run(
                Write::Statement(
                    QStringLiteral("update online_pay_bind_account set ras_private_key = ? where %1")
                        .arg(QString::fromUtf8(venueCondition())),
                    { privateKey }),
                Mirror::None, "PayMgr::handleRegisterResponse", __LINE__);
        if (!stored || !tx.commit())
            return QStringLiteral("账户注册失败：数据保存失败");
    }
    // Memory follows the database only after the commit, and takes the same values as the new row:
    // in use, with account state 1.
    m_account->privateKey = privateKey.toStdString();
    m_account->accountId = accountText.toStdString();
    m_account->inUse = true;
    m_account->accountState = 1;
    qDebug() << "Create Account Success: AccountId = " << accountId;
    fetchPayConfig();
    return {};
}

// Merges the account's stored services into m_services and returns the status of the last row
// read, or -1 when there is none. The -1 lets the caller tell "nothing stored" from a stored
// status 0.
int PayMgr::loadKnownServices()
{
    const QByteArray accountCondition
        = "account_id = " + SqlQuote::text(QString::fromStdString(m_account->accountId)).toUtf8();
    const DbRecordList rows = DBTableMgr::GetInstance().DbSelect(kServiceTable, {}, accountCondition);
    int lastStatus = 0;
    for (const DbRecord &row : rows) {
        PayServiceInfo &entry = m_services[row.value("service").toStdString()];
        entry.service = row.value("service").toStdString();
        entry.status = lastStatus = decimal(row.value("status"));
    }
    return rows.isEmpty() ? -1 : lastStatus;
}

// The refresh is skipped only when the caller put getServiceStatus into reply and the stored
// status is 8. For example, status 8 without that key still asks the service, as does status 3
// with it. When skipped, reply is left as the caller passed it.
void PayMgr::UpdateAccountInfo(QJsonObject &reply)
{
    const int lastStatus = loadKnownServices();
    // The page's status query needs no account refresh once the service is open.
    if (lastStatus < 0 || !reply.contains(QStringLiteral("getServiceStatus")) || lastStatus != 8)
        handleAccountInfoResponse(GetPayToWeb(WebPayUrl::g_strAccountInfoUrl, QJsonObject()), reply);
    qDebug() << reply << "_oResData"
             << "PayMgr::UpdateAccountInfo" << __LINE__;
}

// Asynchronous variant for callers with no reply to fill: the shared handler still updates tables
// and memory, and its reply is thrown away. m_initRunning is cleared after success and failure
// alike, so a failed request does not leave it set. The callback uses this, so the object must
// still exist when the answer arrives.
void PayMgr::askAccountInfo()
{
    AskPayToWeb(WebPayUrl::g_strAccountInfoUrl, QJsonObject(), [this](const QJsonObject &answer) {
        QJsonObject dropped;
        handleAccountInfoResponse(answer, dropped);
        m_initRunning = false;
    });
}

// Writes the account state and services to the tables and to memory, then reports the service list
// in reply. An empty answer passes the code test as 0 and is caught by the check for the account
// object.
void PayMgr::handleAccountInfoResponse(const QJsonObject &answer, QJsonObject &reply)
{
    if (code(answer) != 0)
        return fill(reply, BridgeReply::fail(failureText(answer, QStringLiteral("查询账户信息失败"))));
    const QJsonObject data = answer.value(QStringLiteral("data")).toObject();
    const QJsonValue account = data.value(QStringLiteral("account"));
    if (!account.isObject())
        return fill(reply, BridgeReply::fail(QStringLiteral("支付中台返回数据错误")));

    TransactionScope tx("PayMgr::handleAccountInfoResponse");
    DBTableMgr &tables = DBTableMgr::GetInstance();
    const int state = account.toObject().value(QStringLiteral("state")).toInt();
    // A missing or non-numeric state reads as 0 and leaves the stored state alone.
    if (state > 0) {
        DbRecord row { { "account_state", QByteArray::number(state) } };
        tables.DbUpdate(kAccountTable, row, venueCondition());
        m_account->accountState = state;
    }
    const QJsonValue services = data.value(QStringLiteral("services"));
    if (!services.isArray()) {
        // The account state was valid even though the service list is not, so it is committed
        // before the failure is reported.
        tx.commit();
        return fill(reply, BridgeReply::fail(QStringLiteral("支付中台返回数据错误")));
    }
    QJsonArray list;
    for (const QJsonValue &value : services.toArray()) {
        const QJsonObject service = value.toObject();
        HttpTextMap texts;
        // Each key of the service object becomes a column name in the row, so the keys sent by the
        // service have to match the columns of the table.
        HttpMgr::GetInstance().JsonObjectToMap(service, texts);
        list.append(service);
        DbRecord row;
        for (const auto &entry : texts)
            row.insert(QByteArray::fromStdString(entry.first), QByteArray::fromStdString(entry.second));
        // Account and service name together identify a row; the count below uses them to choose
        // between insert and update.
        const QByteArray condition
            = "account_id = " + SqlQuote::text(QString::fromUtf8(row.value("account_id"))).toUtf8()
            + " AND service = " + SqlQuote::text(QString::fromUtf8(row.value("service"))).toUtf8();
        const std::optional<qint64> primaryId = SnowflakeGuidMgr::GetInstance().tryNextId();
        if (!primaryId) {
            // Without an id the whole batch is given up, including the services already written in
            // this loop and the account state.
            tx.rollback();
            return fill(reply, BridgeReply::fail(QString::fromUtf8(SnowflakeGuidMgr::kClockBackMessage)));
        }
        row.insert("primary_id", QByteArray::number(*primaryId));
        if (tables.DbSelectCount(kServiceTable, condition) == 0)
            tables.DbInsert(kServiceTable, row);
        else
            tables.DbUpdate(kServiceTable, row, condition);
        PayServiceInfo &entry = m_services[service.value(QStringLiteral("service")).toString().toStdString()];
        entry.service = service.value(QStringLiteral("service")).toString().toStdString();
        entry.status = service.value(QStringLiteral("status")).toInt();
    }
    if (!tx.commit())
        return fill(reply, BridgeReply::fail(QStringLiteral("查询账户信息失败")));
    fill(reply, BridgeReply::ok(QStringLiteral("获取信息成功"), list));
}

// Takes the request by value, so adding the default service "pay" does not alter the caller's
// object.
void PayMgr::ApplyOpenService(QJsonObject request, QJsonObject &reply)
{
    if (!request.contains(QStringLiteral("service")))
        request.insert(QStringLiteral("service"), QStringLiteral("pay"));
    const QJsonObject answer = PostPayToWeb(WebPayUrl::g_strApplyOpenUrl, request);
    if (code(answer) == 0)
        fill(reply,
            QJsonObject { { QStringLiteral("status"), 200 },
                { QStringLiteral("message"), QStringLiteral("申请开通服务成功") } });
    else
        fill(reply, BridgeReply::fail(failureText(answer, QStringLiteral("申请开通服务失败"))));
}

void PayMgr::GetServiceStatus(QJsonObject request, QJsonObject &reply)
{
    if (!request.contains(QStringLiteral("service")))
        request.insert(QStringLiteral("service"), QStringLiteral("pay"));
    // The path is worked out on the first query and kept in m_account for later ones.
    if (m_account->payCodeImagePath.empty())
        m_account->payCodeImagePath = payCodeImagePath().toStdString();
    const std::string service = request.value(QStringLiteral("service")).toString().toStdString();
    const int known = serviceStatus("pay");
    // This is the answer prepared from local state. A status of 0 is reported as 1, any other
    // value as it stands; a successful query below replaces it.
    QJsonObject data { { QStringLiteral("is_open"), m_account->inUse },
        { QStringLiteral("static_code"), QString::fromStdString(m_account->payCodeImagePath) },
        { QStringLiteral("status"), known == 0 ? 1 : known } };
    if (reply.contains(QStringLiteral("getServiceStatus")))
        fetchPayConfig();
    const QJsonObject answer = GetPayToWeb(WebPayUrl::g_strServiceStatusUrl, request);
    if (code(answer) == 0) {
        const int status
            = answer.value(QStringLiteral("data")).toObject().value(QStringLiteral("status")).toInt();
        data.insert(QStringLiteral("status"), status);
        // Indexing creates the entry if the service was not known yet, so later serviceStatus
        // calls see the fresh value.
        PayServiceInfo &entry = m_services[service];
        entry.service = service;
        entry.status = status;
    }
    // Without an answer the locally known state is the answer.
    fill(reply, BridgeReply::ok(QStringLiteral("获取服务状态成功"), data));
}

void PayMgr::GetPayType(QJsonObject &reply)
{
    // Type 1 stands unless the pay service has status 8. With status 8 the type is 2 when the
    // account is in use and the network was online, and 3 when either is not the case.
    int type = 1;
    if (serviceStatus("pay") == 8)
        type = m_account->inUse && m_netWasOnline ? 2 : 3;
    fill(reply,
        BridgeReply::ok(
            QStringLiteral("获取支付类型成功"), QJsonObject { { QStringLiteral("type"), type } }));
}

void PayMgr::SetUseOnline(const QJsonObject &request, QJsonObject &reply)
{
    const QJsonValue value = request.value(QStringLiteral("is_open"));
    // Accepts a JSON bool or a number: true and 1 switch on, false and 0 switch off. A missing
    // value or a text such as "1" reads as 0 and switches off.
    const bool inUse = value.isBool() ? value.toBool() : value.toInt() != 0;
    DbRecord row { { "is_use", inUse ? "1" : "0" } };
    if (!DBTableMgr::GetInstance().DbUpdate(kAccountTable, row, venueCondition()))
        return fill(reply, BridgeReply::fail(QStringLiteral("设置失败")));
    // Set only after the table was updated, so a failed write leaves the setting in memory as it
    // was.
    m_account->inUse = inUse;
    fill(reply, BridgeReply::ok(QStringLiteral("设置成功")));
}
