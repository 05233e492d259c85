/*
 * Answers the cloud's HTTP calls for a local run, partly from a MySQL database and partly from
 * replies and states set in memory beforehand. The routes unpack a request into plain values, hand
 * them to a method and send back the JSON object it returns. Several methods also record the call,
 * so that a caller can read afterwards what arrived. Requests run on server threads: m_mutex
 * guards the in-memory state, while m_uploadMutex and m_registrationMutex put database writes in
 * sequence. Each request that needs the database opens its own connection and drops it when the
 * method returns.
 */
#include "tools/devcloud/CloudService.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QMessageAuthenticationCode>

#include <chrono>
#include <thread>

#include "app/state/globals.h"
#include "services/SystemClock.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

namespace {

// One connection for one request, on the server thread that handles it.
class Connection
{
public:
    // Takes over a connection name that openConnection has already registered; from here on this
    // object is what removes it.
    explicit Connection(const QString &name) : m_name(name) {}
    // The inner block lets the handle go before removeDatabase, which expects no copies in use.
    // For the same reason a method declares its queries after its Connection: locals are destroyed
    // in reverse order, so the queries go first.
    ~Connection()
    {
        {
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    // The false keeps Qt from trying to open a connection that failed to open; the first query on
    // it fails instead.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

// SHA-256 over the salt followed by the password, as 64 hex digits, which is the width of the hash
// column in devcloud_owner. Registration and login both go through here, so a change of order or
// encoding would lock out the owners already stored.
QString passwordHash(const QString &salt, const QString &password)
{
    return QString::fromLatin1(
        QCryptographicHash::hash((salt + password).toUtf8(), QCryptographicHash::Sha256).toHex());
}

// The HTTP status and the "status" field inside the JSON are separate things. Most refusals travel
// with HTTP 200 and say 400 in the body; a route that needs another HTTP status passes it
// explicitly.
void answer(httplib::Response &res, const QJsonObject &object, int status = 200)
{
    res.status = status;
    res.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// A missing parameter and an empty one both end up as an empty string, so the methods test them
// the same way.
QString param(const httplib::Request &req, const char *name)
{
    return req.has_param(name) ? QString::fromStdString(req.get_param_value(name)) : QString();
}

} // namespace

// Until setLatestVersion is called, the service announces the running program's own version, so
// there is nothing newer to offer.
CloudService::CloudService(const Database &database) : m_database(database), m_latestVersion(g_nAppVersion) {}

// Registers a connection under a name of its own and opens it. Qt allows a connection to be used
// only in the thread that made it, so a request cannot borrow one from another. The name is
// returned even if opening fails; the caller then meets the error at its first query.
QString CloudService::openConnection()
{
    int n = 0;
    {
        // The lock covers the counter alone, so that a slow connect does not hold up other
        // requests.
        std::lock_guard<std::mutex> lock(m_mutex);
        n = ++m_connections;
    }
    const QString name = QStringLiteral("cloud-service-%1").arg(n);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), name);
    db.setHostName(m_database.host);
    db.setPort(m_database.port);
    db.setDatabaseName(m_database.name);
    db.setUserName(m_database.user);
    db.setPassword(m_database.password);
    db.open();
    return name;
}

// The handlers capture this, so the service has to outlive the server's use of them. m_mutex is
// not recursive: a handler that holds it must not call a method that locks it again, which is why
// some handlers lock here and others leave it to the method.
void CloudService::install(HttpStandIn &http)
{
    http.get("/api/single/get_stadium_info", [this](const httplib::Request &req, httplib::Response &res) {
        answer(res, stadiumInfo(param(req, "venue_id")));
    });
    http.get("/api/management_list", [this](const httplib::Request &req, httplib::Response &res) {
        answer(res, lightControllers(param(req, "stadium_id")));
    });
    http.post("/api/initialize/logins", [this](const httplib::Request &req, httplib::Response &res) {
        answer(res, firstLogin(param(req, "phone"), param(req, "password")));
    });
    // Takes the same upload in two forms, JSON with a checksum or plain form fields, and passes
    // both to syncNewData. That method sets the HTTP status only where it imitates a broken
    // service.
    http.postForm("/api/single/sync_new_data", [this](const httplib::Request &req, httplib::Response &res) {
        int status = 200;
        // Searching backwards from position 0 makes this a prefix test, so a content type followed
        // by a charset still counts as JSON.
        if (req.get_header_value("Content-Type").rfind("application/json", 0) == 0) {
            // The page posts JSON with the MD5 of the batch.
            const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
            const QString batch = body.value("querysql").toString();
            const QString hash = QString::fromLatin1(
                QCryptographicHash::hash(batch.toUtf8(), QCryptographicHash::Md5).toHex());
            // The checksum is over the UTF-8 bytes of the batch text itself, not of the whole
            // body. A mismatch ends here, before syncNewData, so it does not use up one of the
            // refusals set by refuseUploads.
            if (body.value("sqlHash").toString() != hash) {
                answer(res, QJsonObject{{"status", 400}, {"msg", QStringLiteral("校验失败")}});
                return;
            }
            const QJsonObject reply = syncNewData(batch, body.value("stadium_id").toVariant().toString(), &status,
                                                  body.value("sqlIds").toArray(), body.value("queueKey").toString());
            // Only accepted uploads are counted. One whose answer is lost on purpose carries
            // status 500 and is left out, although its statements were stored.
            if (reply.value("status").toInt() == 200) {
                std::lock_guard<std::mutex> lock(m_mutex);
                ++m_jsonUploads;
            }
            answer(res, reply, status);
            return;
        }
        // In the form variant the ids arrive as JSON text in one field. Text that does not parse
        // gives an empty array, which syncNewData takes as no ids.
        const QJsonObject reply
            = syncNewData(param(req, "querysql"), param(req, "stadium_id"), &status,
                          QJsonDocument::fromJson(param(req, "sqlIds").toUtf8()).array(), param(req, "queueKey"));
        answer(res, reply, status);
    });
    http.get("/api/version_update", [this](const httplib::Request &, httplib::Response &res) {
        answer(res, versionUpdate());
    });
    http.get("/api/single/soft_version", [this](const httplib::Request &, httplib::Response &res) {
        answer(res, softVersion());
    });
    // A type that is not a number becomes 0, which activeWindow refuses.
    http.get("/api/get_active_window", [this](const httplib::Request &req, httplib::Response &res) {
        answer(res, activeWindow(param(req, "type").toInt()));
    });
    http.postForm("/api/wechat/getPayOrder", [this](const httplib::Request &req, httplib::Response &res) {
        answer(res, payOrder(param(req, "order_id")));
    });
    const auto form = [](const httplib::Request &req) {
        QJsonObject fields;
        for (const auto &item : req.params)
            fields.insert(QString::fromStdString(item.first), QString::fromStdString(item.second));
        return fields;
    };
    // The lambda form is captured by value because the original is a local that ends with install.
    http.postForm("/api/wechat/pay", [this, form](const httplib::Request &req, httplib::Response &res) {
        answer(res, wechatPay(form(req)));
    });
    http.postForm("/api/wechat/revokePayOrder", [this](const httplib::Request &req, httplib::Response &res) {
        answer(res, revokePayOrder(param(req, "order_id")));
    });
    http.postForm("/api/order/pay/reverse_scan", [this, form](const httplib::Request &req, httplib::Response &res) {
        answer(res, reverseScan(form(req)));
    });
    // One pattern takes every notice route that begins with send_; the part matched in brackets is
    // recorded as the path. Each notice is accepted, and nothing is sent on.
    http.postForm(R"(/api/wechat/(send_\w+))", [this](const httplib::Request &req, httplib::Response &res) {
        QJsonObject fields;
        for (const auto &item : req.params)
            fields.insert(QString::fromStdString(item.first), QString::fromStdString(item.second));
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_wechatNotices.append(
                QJsonObject { { "path", QString::fromStdString(req.matches[1]) }, { "fields", fields } });
        }
        answer(res, QJsonObject { { "status", 200 } });
    });
    // Shared by the GET routes and the form posts of the WeChat binding. The bracketed part of
    // each route's pattern becomes the path by which wechatBind tells them apart.
    const auto bindCall = [this](const httplib::Request &req, httplib::Response &res) {
        QJsonObject fields;
        for (const auto &item : req.params)
            fields.insert(QString::fromStdString(item.first), QString::fromStdString(item.second));
        answer(res, wechatBind(QString::fromStdString(req.matches[1]), fields));
    };
    http.get(R"(/api/(crCode|scanCode|bindStadium|cancelCode))", bindCall);
    http.get("/api/single/get_statium_member_info", [this](const httplib::Request &req, httplib::Response &res) {
        QJsonObject fields;
        for (const auto &item : req.params)
            fields.insert(QString::fromStdString(item.first), QString::fromStdString(item.second));
        answer(res, chainMemberInfo(fields));
    });
    http.get("/api/single/get_main_store_list", [this](const httplib::Request &, httplib::Response &res) {
        std::lock_guard<std::mutex> lock(m_mutex);
        answer(res, m_mainStores);
    });
    // The call is recorded and answered under one lock, so the reply belongs to the state in which
    // the call was noted. The reply is whatever setChainEnrolmentReply stored.
    http.get("/api/single/up_statidum_chain", [this](const httplib::Request &req, httplib::Response &res) {
        QJsonObject fields;
        for (const auto &item : req.params)
            fields.insert(QString::fromStdString(item.first), QString::fromStdString(item.second));
        std::lock_guard<std::mutex> lock(m_mutex);
        m_chainEnrolmentCalls.append(fields);
        answer(res, m_chainEnrolmentReply);
    });
    http.get("/api/single/get_chain_statium_member_list", [this](const httplib::Request &, httplib::Response &res) {
        answer(res, chainMemberList());
    });
    http.get("/api/single/getVenueMemberRecord", [this](const httplib::Request &req, httplib::Response &res) {
        QJsonObject fields;
        for (const auto &item : req.params)
            fields.insert(QString::fromStdString(item.first), QString::fromStdString(item.second));
        answer(res, venueMemberRecords(fields));
    });
    // Unlike most of the form routes, these two carry a JSON body. Text that is not a JSON object
    // becomes an empty object.
    http.post(R"(/api/(refillChainMemberPending|refillChainMemberPay))",
        [this](const httplib::Request &req, httplib::Response &res) {
            answer(res,
                chainRefill(QString::fromStdString(req.matches[1]),
                    QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object()));
        });
    http.get(R"(/api/(userCode|getUserCode))", [this](const httplib::Request &req, httplib::Response &res) {
        QJsonObject fields;
        for (const auto &item : req.params)
            fields.insert(QString::fromStdString(item.first), QString::fromStdString(item.second));
        answer(res, memberCode(QString::fromStdString(req.matches[1]), fields));
    });
    http.postForm(R"(/api/(qt_bind_notice|dj_bind_wechat))", bindCall);
    // The signed values come from the headers and not from the body. A header that is absent
    // enters the map as an empty string and is then part of what the signature check sees.
    http.post("/api/set_refund_order", [this](const httplib::Request &req, httplib::Response &res) {
        QMap<QString, QString> headers;
        for (const char *name : { "account", "nonce", "sign", "timestamp", "version" })
            headers.insert(name, QString::fromStdString(req.get_header_value(name)));
        answer(res, setRefundOrder(headers, QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object()));
    });
    http.postForm("/api/single/setVenueUpSql", [this](const httplib::Request &req, httplib::Response &res) {
        answer(res, deductChainMember(param(req, "sqlarray")));
    });
    // The venue transfer: the code is texted to the phone and handed back to the venue, which
    // compares it at its counter; the transfer checks it here as well.
    http.postForm("/api/register/yzverify", [this](const httplib::Request &req, httplib::Response &res) {
        const QString phone = param(req, "phone");
        if (phone.isEmpty())
            return answer(res, QJsonObject { { "status", 400 }, { "msg", "手机号不能为空" } });
        std::lock_guard<std::mutex> lock(m_mutex);
        // The upper bound is exclusive, so the code runs from 100000 to 999999 and has six digits
        // without padding.
        const int code = int(QRandomGenerator::global()->bounded(100000, 1000000));
        // A new request replaces the phone's earlier code and starts its time and its count of
        // tries afresh.
        m_transferCodes.insert(phone, TransferCode { code, QDateTime::currentMSecsSinceEpoch(), 0 });
        answer(res,
            QJsonObject {
                { "status", 200 }, { "msg", "发送成功" }, { "data", QJsonObject { { "code", code } } } });
    });
    http.postForm("/api/up_venue", [this](const httplib::Request &req, httplib::Response &res) {
        answer(res, upVenue(req));
    });
}

// Checks the codes of the old and the new owner and records the transfer in m_transfers. The
// venue's row in the database is not touched here.
QJsonObject CloudService::upVenue(const httplib::Request &req)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString oldPhone = param(req, "old_phone"), phone = param(req, "phone");
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // A code holds for 600000 ms, ten minutes, and for five tries. The try is counted before the
    // comparison, so after five wrong entries the sixth is refused even if it is right, until a
    // new code is requested.
    auto valid = [&](const QString &who, const QString &code) {
        auto it = m_transferCodes.find(who);
        if (it == m_transferCodes.end() || now - it->sentMs > 600000 || it->tries >= 5)
            return false;
        ++it->tries;
        return QString::number(it->code) == code;
    };
    // Both codes are checked before either result is used. Joining the calls with && would skip
    // the second after a wrong first one, and its try would not be counted.
    const bool ownerRight = valid(oldPhone, param(req, "code1"));
    const bool newOwnerRight = valid(phone, param(req, "code2"));
    // If both are wrong, the message names the old owner's code. The codes remain stored, so the
    // venue can try again within their limits.
    if (!ownerRight || !newOwnerRight)
        return QJsonObject { { "status", 400 }, { "msg", ownerRight ? "新老板验证码错误" : "原老板验证码错误" } };
    // Used codes are removed, so repeating the same request is refused.
    m_transferCodes.remove(oldPhone);
    m_transferCodes.remove(phone);
    m_transfers.append(QJsonObject { { "phone", phone }, { "venue_id", param(req, "venue_id") },
        { "linkMan", param(req, "linkMan") } });
    return QJsonObject { { "status", 200 }, { "msg", "转让成功" } };
}

// Lets a caller read the code sent to a phone without using up a try. An unknown phone gives the
// code of a default TransferCode.
int CloudService::transferCode(const QString &phone) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transferCodes.value(phone).code;
}

QList<QJsonObject> CloudService::transfers() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_transfers;
}

// Both values change under one lock, so versionUpdate cannot pair a new version with the old
// forced flag.
void CloudService::setLatestVersion(int version, bool forced)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_latestVersion = version;
    m_forced = forced;
}

// Without a check, setRefundOrder refuses every request. The check is called while m_mutex is
// held, so it must not call back into methods of this service that take the lock.
void CloudService::setEnvelopeCheck(EnvelopeCheck check)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_envelopeCheck = std::move(check);
}

// Registers a payment that can be refunded, with its whole amount still open. A second call for
// the same order replaces the entry, including what earlier refunds took off.
void CloudService::setSmartScreenPayment(const QString &orderId, qint64 transactionId, double amount)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_smartScreenPayments.insert(orderId, SmartScreenPayment { transactionId, amount });
}

QList<QJsonObject> CloudService::refundOrders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refundOrders;
}

// Rebuilds the signed text from the headers and the body, has it checked, and then books the
// refunds in two passes. The refusals use "code" and "message" where most other replies have
// "status" and "msg".
QJsonObject CloudService::setRefundOrder(const QMap<QString, QString> &headers, const QJsonObject &body)
{
    QJsonObject signedObject { { "account", headers.value("account") }, { "nonce", headers.value("nonce") },
        { "timestamp", headers.value("timestamp") }, { "version", headers.value("version") } };
    // An empty body is left out of the signed text altogether, so the signer has to leave it out
    // too.
    if (!body.isEmpty())
        signedObject.insert("body", body);
    // QJsonObject keeps its keys sorted, so the compact text is account, body, nonce, timestamp,
    // version, whatever the order of insertion. Spacing in the request does not matter, because
    // the body is written out again.
    const QByteArray canonical = QJsonDocument(signedObject).toJson(QJsonDocument::Compact);
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_envelopeCheck || !m_envelopeCheck(headers.value("account"), canonical, headers.value("sign").toLatin1()))
        return QJsonObject { { "code", 40101 }, { "message", QStringLiteral("签名错误") } };
    const QJsonArray lines = body.value("order_list").toArray();
    // The first pass only looks. A refusal at the last line therefore leaves the open amounts of
    // the earlier ones as they were.
    for (const QJsonValue &line : lines) {
        const QString orderId = line.toObject().value("order_id").toVariant().toString();
        const auto it = m_smartScreenPayments.constFind(orderId);
        // Half a cent of tolerance absorbs the rounding of doubles. With 10.00 left, a refund of
        // 10.004 passes and one of 10.01 is refused.
        if (it == m_smartScreenPayments.constEnd() || line.toObject().value("amount").toDouble() > it->left + 0.005)
            return QJsonObject { { "code", 500 }, { "message", QStringLiteral("退款金额超过可退金额") } };
    }
    m_refundOrders << body;
    QJsonArray made;
    for (const QJsonValue &line : lines) {
        const QString orderId = line.toObject().value("order_id").toVariant().toString();
        // The first pass found each order, so this reference is to an existing entry and the
        // subtraction is kept in the map.
        SmartScreenPayment &payment = m_smartScreenPayments[orderId];
        const double amount = line.toObject().value("amount").toDouble();
        payment.left -= amount;
        // The counter gives each refund line its own id, and the request number is made from it:
        // id 7 becomes QR7.
        const qint64 id = m_nextQprRefund++;
        made.append(QJsonObject { { "id", id }, { "qpr_order_id", orderId }, { "req_id", QStringLiteral("QR%1").arg(id) },
            { "status", 1 }, { "transaction_id", payment.transactionId }, { "refund_amt", amount } });
    }
    return QJsonObject { { "code", 0 }, { "message", QStringLiteral("成功") }, { "data", made } };
}

void CloudService::setPayOrder(const QString &orderId, const QJsonObject &order)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payOrders.insert(orderId, order);
}

// The order_id is added to a copy, so the stored order keeps the fields it was given. An order
// that was not set or paid before is answered with 400.
QJsonObject CloudService::payOrder(const QString &orderId) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_payOrders.contains(orderId))
        return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("未查询到订单") } };
    QJsonObject order = m_payOrders.value(orderId).toObject();
    order.insert(QStringLiteral("order_id"), orderId);
    return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("查询成功") }, { "data", order } };
}

// Sets the state that later payments start in. Orders already stored keep theirs; setPayOrderState
// changes those.
void CloudService::setWechatPayState(int state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wechatPayState = state;
}

// Changes the status and leaves the other fields. For an unknown id it creates an order that holds
// nothing but the status.
void CloudService::setPayOrderState(const QString &orderId, int state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QJsonObject order = m_payOrders.value(orderId).toObject();
    order.insert(QStringLiteral("status"), state);
    m_payOrders.insert(orderId, order);
}

// Accepts a payment code and stores the form as an order in the current state. The caller can then
// follow it with payOrder or cancel it with revokePayOrder, since all of them use m_payOrders.
QJsonObject CloudService::wechatPay(const QJsonObject &form)
{
    // A price that is not a number converts to 0, so it is refused here together with zero and
    // negative amounts.
    if (form.value("auth_code").toString().isEmpty() || form.value("price").toString().toDouble() <= 0)
        return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("付款码或金额错误") } };
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString orderId = QStringLiteral("WX%1").arg(m_nextWechatPay++);
    QJsonObject order = form;
    // Inserted after the copy, so a status field sent in the form is overwritten.
    order.insert(QStringLiteral("status"), m_wechatPayState);
    m_payOrders.insert(orderId, order);
    // State 8 is the paid state: it selects the success message here and blocks a cancellation in
    // revokePayOrder. Any other state is reported as still being paid.
    return QJsonObject { { "status", 200 },
        { "msg", m_wechatPayState == 8 ? QStringLiteral("支付成功") : QStringLiteral("正在支付") },
        { "data", QJsonObject { { "order_id", orderId }, { "status", m_wechatPayState } } } };
}

// Moves an order to state 9 unless it is already paid. Cancelling a second time succeeds again,
// because only state 8 is refused.
QJsonObject CloudService::revokePayOrder(const QString &orderId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_payOrders.contains(orderId))
        return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("未查询到订单") } };
    QJsonObject order = m_payOrders.value(orderId).toObject();
    if (order.value("status").toInt() == 8)
        return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("订单已支付，不能撤销") } };
    order.insert(QStringLiteral("status"), 9);
    m_payOrders.insert(orderId, order);
    return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("撤销成功") } };
}

// The counterpart of wechatPay where the caller brings the order number. The order is stored under
// that number, so a repeated number replaces the earlier order and takes the current payment
// state.
QJsonObject CloudService::reverseScan(const QJsonObject &form)
{
    if (form.value("auth_code").toString().isEmpty() || form.value("amount").toString().toDouble() <= 0)
        return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("付款码或金额错误") } };
    std::lock_guard<std::mutex> lock(m_mutex);
    const QString orderNo = form.value("order_no").toString();
    QJsonObject order = form;
    order.insert(QStringLiteral("status"), m_wechatPayState);
    m_payOrders.insert(orderNo, order);
    // The result sits one level deeper than in wechatPay, in "data" inside "data".
    return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("请求成功") },
        { "data", QJsonObject { { "data", QJsonObject { { "order_no", orderNo }, { "status", m_wechatPayState } } } } } };
}

// The next uploads are turned away before their batch is read, so nothing of them is stored. The
// call sets the number and does not add to it; 0 ends the refusals.
void CloudService::refuseUploads(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refusals = count;
}

// The next uploads are stored and then answered as if the connection had broken. A sender that
// repeats such a batch under the same queue key and ids finds it skipped, which is the case this
// makes possible to try.
void CloudService::loseUploadAnswers(int count)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_lostAnswers = count;
}

// The statements that were run and committed, in that order. Skipped repeats are missing from it,
// while batches whose answer was lost are included.
QStringList CloudService::received() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

int CloudService::jsonUploads() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_jsonUploads;
}

QJsonObject CloudService::versionUpdate() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QJsonObject{{"status", 200}, {"version", m_latestVersion}, {"is_update", m_forced ? 1 : 0}};
}

void CloudService::setReleaseNote(const QJsonObject &note)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_releaseNote = note;
}

// A list can be stored under any type, but activeWindow serves types 1 and 2 only.
void CloudService::setActiveWindows(int type, const QJsonArray &items)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_activeWindows.insert(QString::number(type), items);
}

QJsonObject CloudService::softVersion() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return QJsonObject{{"status", 200}, {"msg", QStringLiteral("获取成功")}, {"data", m_releaseNote}};
}

// A valid type with no list set is a success with an empty array, not an error.
QJsonObject CloudService::activeWindow(int type) const
{
    if (type != 1 && type != 2)
        return QJsonObject{{"status", 400}, {"msg", QStringLiteral("类型错误")}};
    std::lock_guard<std::mutex> lock(m_mutex);
    return QJsonObject{{"status", 200},
                       {"msg", QStringLiteral("获取成功")},
                       {"data", m_activeWindows.value(QString::number(type)).toArray()}};
}

// Tells a malformed venue from one without controllers: text that is not a number is refused with
// 400, whereas a number without rows gets status 200 and an empty list.
QJsonObject CloudService::lightControllers(const QString &venueId)
{
    bool isNumber = false;
    const qint64 venue = venueId.toLongLong(&isNumber);
    if (!isNumber)
        return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("场馆不存在") } };
    Connection c(openConnection());
    QSqlQuery q(c.db());
    q.prepare(
        QStringLiteral("select device_serial, device_number, device_type, num from cloud_light_controller "
                       "where stadium_id = ? order by id"));
    // Fields are read by position below, so the order of the select list and these indexes have to
    // change together.
    q.addBindValue(venue);
    if (!q.exec())
        return QJsonObject { { "status", 500 }, { "msg", q.lastError().text() } };
    QJsonArray list;
    while (q.next())
        list.append(QJsonObject { { "device_serial", q.value(0).toLongLong() },
            { "device_number", q.value(1).toString() }, { "device_type", q.value(2).toInt() },
            { "num", q.value(3).toInt() } });
    return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("获取成功") },
        { "data", QJsonObject { { "list", list } } } };
}

// Combines the venue's row from the database with the chain state kept in memory. A failed query
// and a missing row give the same answer, that the venue does not exist.
QJsonObject CloudService::stadiumInfo(const QString &venueId)
{
    Connection c(openConnection());
    QSqlQuery q(c.db());
    q.prepare(QStringLiteral("select id, name from mirt_sync_alone_cloud_stadium where id = ?"));
    q.addBindValue(venueId.toLongLong());
    if (!q.exec() || !q.next())
        return QJsonObject{{"status", 400}, {"msg", QStringLiteral("场馆不存在")}};
    // The value is copied so that both fields built from it agree. A main store id of 0 stands for
    // a venue outside a chain and gives is_chain 0.
    int mainStoreId = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        mainStoreId = m_mainStoreId;
    }
    const QJsonObject data { { "venueList", q.value(0).toString() }, { "is_chain", mainStoreId != 0 ? 1 : 0 },
        { "main_store_id", mainStoreId }, { "refreshMeituanTokenGroupId", 0 }, { "requestTimeRecord", 0 },
        { "main_store_info",
            QJsonObject {
                { "store_name", q.value(1).toString() }, { "vip_discount", QStringLiteral("1.00") } } } };
    return QJsonObject{{"status", 200}, {"msg", QStringLiteral("获取成功")}, {"data", data}};
}

// Logs an owner in, or registers a new venue when the phone is unknown; both ways end by reading
// the venue's row back. Its replies put the text under "message", not "msg".
QJsonObject CloudService::firstLogin(const QString &phone, const QString &password)
{
    if (phone.isEmpty() || password.isEmpty())
        return QJsonObject{{"status", 400}, {"message", QStringLiteral("手机号或密码不能为空")}};
    Connection c(openConnection());
    QSqlDatabase db = c.db();
    QSqlQuery q(db);
    // Created on demand and before any transaction starts, since MySQL commits implicitly at DDL.
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS devcloud_owner (phone VARCHAR(64) PRIMARY KEY, "
                          "salt VARCHAR(32), hash VARCHAR(64), stadium_id BIGINT) DEFAULT CHARSET=utf8mb4"));

    // One registration at a time: the new venue id is the next free one.
    std::lock_guard<std::mutex> registration(m_registrationMutex);
    qint64 venueId = 0;
    q.prepare(QStringLiteral("select salt, hash, stadium_id from devcloud_owner where phone = ?"));
    q.addBindValue(phone);
    if (!q.exec())
        return QJsonObject{{"status", 500}, {"message", q.lastError().text()}};
    if (q.next()) {
        // The salt stored with the owner is put through the same function as at registration, so
        // only the hashes are compared.
        if (passwordHash(q.value(0).toString(), password) != q.value(1).toString())
            return QJsonObject{{"status", 401}, {"message", QStringLiteral("账号或密码错误")}};
        venueId = q.value(2).toLongLong();
    } else {
        // An unknown phone registers a new venue.
        q.exec(QStringLiteral("select coalesce(max(id), 10000) + 1 from mirt_sync_alone_cloud_stadium"));
        // New venues start at 10001. An empty table gives 10000 + 1; a highest id of 10007 gives
        // 10008; a highest id of 8 gives 9, which is raised to 10001.
        venueId = q.next() ? qMax<qint64>(q.value(0).toLongLong(), 10001) : 10001;
        // A 64-bit random number in hex has at most 16 digits and fits the salt column.
        const QString salt = QString::number(QRandomGenerator::global()->generate64(), 16);
        // The venue and its owner are stored together. Without the transaction, a failed second
        // insert would leave a venue that no phone leads to.
        db.transaction();
        QSqlQuery venue(db);
        venue.prepare(QStringLiteral("insert into mirt_sync_alone_cloud_stadium (id, version, business_hours, "
                                     "linkMan, name, tel) values (?, ?, '', ?, ?, ?)"));
        venue.addBindValue(venueId);
        venue.addBindValue(g_nAppVersion);
        venue.addBindValue(phone);
        venue.addBindValue(QStringLiteral("新场馆%1").arg(venueId));
        venue.addBindValue(phone);
        QSqlQuery owner(db);
        owner.prepare(QStringLiteral("insert into devcloud_owner (phone, salt, hash, stadium_id) values (?, ?, ?, ?)"));
        owner.addBindValue(phone);
        owner.addBindValue(salt);
        owner.addBindValue(passwordHash(salt, password));
        owner.addBindValue(venueId);
        if (!venue.exec() || !owner.exec()) {
            db.rollback();
            return QJsonObject{{"status", 500}, {"message", QStringLiteral("注册失败")}};
        }
        db.commit();
    }

    // Reading the row again gives a returning owner the name and contact now in the table, and a
    // new one exactly what was inserted.
    q.prepare(QStringLiteral("select id, name, linkMan, tel from mirt_sync_alone_cloud_stadium where id = ?"));
    q.addBindValue(venueId);
    if (!q.exec() || !q.next())
        return QJsonObject{{"status", 400}, {"message", QStringLiteral("场馆不存在")}};
    const QJsonObject stadium{{"id", q.value(0).toLongLong()},
                              {"name", q.value(1).toString()},
                              {"linkMan", q.value(2).toString()},
                              {"tel", q.value(3).toString()},
                              {"openTime", QStringLiteral("10")},
                              {"closeTime", QStringLiteral("24")},
                              {"version", g_nAppVersion}};
    // The password stays with the service; the program stores what the owner typed.
    const QJsonObject admin{{"id", 1},      {"gender", 0},    {"role_id", 1},        {"status", 1},
                            {"type", 1},    {"account", phone}, {"id_card", QString()}};
    // The admin and the venue are each wrapped in an array, although there is one of each.
    return QJsonObject{{"status", 200},
                       {"message", QStringLiteral("认证成功")},
                       {"admin", QJsonArray{admin}},
                       {"stadium", QJsonArray{stadium}}};
}

// Stores one batch of a venue's statements, all or nothing, and skips those already run under the
// same queue key. Refusals for content keep the HTTP status the caller passed in and say 400 in
// the body; httpStatus changes only for the refusals and lost answers set beforehand.
QJsonObject CloudService::syncNewData(const QString &batch, const QString &stadiumId, int *httpStatus,
                                      const QJsonArray &ids, const QString &queueKey)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_refusals > 0) {
            --m_refusals;
            *httpStatus = 503;
            return QJsonObject{{"status", 503}, {"msg", QStringLiteral("服务繁忙")}};
        }
    }
    // The batch is a JSON array of SQL strings. A venue id that is not a number converts to 0 and
    // is refused with the other bad parameters.
    const QJsonDocument doc = QJsonDocument::fromJson(batch.toUtf8());
    if (!doc.isArray() || stadiumId.toLongLong() <= 0)
        return QJsonObject{{"status", 400}, {"msg", QStringLiteral("参数错误")}};
    // The mirror tables are the only ones a venue writes.
    static const QRegularExpression mirror(
        QStringLiteral("^\\s*(insert\\s+into|update|delete\\s+from)\\s+`?mirt_sync_\\w+`?[\\s(]"),
        QRegularExpression::CaseInsensitiveOption);
    // The whole batch is examined before anything runs, so one statement that does not fit refuses
    // all of them. An update of mirt_sync_order matches, an update of order does not. An element
    // that is not a string reads as empty and is refused too.
    QStringList statements;
    for (const QJsonValue &v : doc.array()) {
        const QString s = v.toString();
        if (!mirror.match(s).hasMatch())
            return QJsonObject{{"status", 400}, {"msg", QStringLiteral("非法语句")}, {"errorSql", s}};
        statements << s;
    }

    // With ids, the queue's key and the last id run under it decide what is new; an upload
    // without them (an older program) runs whole.
    const bool counted = !queueKey.isEmpty() && ids.size() == statements.size();
    // With a key, each statement needs its own id, because the loop below pairs them by position.
    // Ids without a key are ignored and the batch runs whole.
    if (!queueKey.isEmpty() && !counted)
        return QJsonObject{{"status", 400}, {"msg", QStringLiteral("参数错误")}};

    Connection c(openConnection());
    QSqlDatabase db = c.db();
    // Uploads are stored one batch at a time, in the order they arrive.
    std::lock_guard<std::mutex> upload(m_uploadMutex);
    QSqlQuery q(db);
    // The last id run under every key a venue's queue has had, not only its newest: a batch of an
    // older key that arrives late (sent by a run of the program that ended before its answer) is
    // still known.
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS devcloud_sync_seen (stadium_id BIGINT NOT NULL, "
                          "queue_key VARCHAR(64) NOT NULL, last_id BIGINT NOT NULL, "
                          "PRIMARY KEY (stadium_id, queue_key)) DEFAULT CHARSET=utf8mb4"));
    // Begins after the CREATE TABLE, whose implicit commit would otherwise end it. The statements
    // and the new last id then take effect together, so a batch cannot be stored without being
    // remembered.
    db.transaction();
    qint64 seen = 0;
    if (counted) {
        // The row is locked until the commit, so another connection using the same key has to wait
        // for the new last id.
        q.prepare(
            QStringLiteral("select last_id from devcloud_sync_seen where stadium_id = ? and queue_key = ? "
                           "for update"));
        q.addBindValue(stadiumId.toLongLong());
        q.addBindValue(queueKey);
        // A key seen for the first time has no row and leaves the mark at 0, so its ids have to be
        // above 0 to run.
        if (q.exec() && q.next())
            seen = q.value(0).toLongLong();
    }
    QStringList run;
    qint64 last = seen;
    for (int i = 0; i < statements.size(); ++i) {
        const qint64 id = counted ? ids.at(i).toVariant().toLongLong() : 0;
        // With a last id of 5, a batch with ids 4, 5 and 6 runs only the last statement and moves
        // the mark to 6. The comparison is with the mark from before the batch, so ids inside one
        // batch are not measured against each other.
        if (counted && id <= seen)
            continue;
        // One failing statement undoes those before it, and the reply names it. The mark has not
        // moved, so the same ids can be sent again.
        if (!q.exec(statements.at(i))) {
            const QString error = q.lastError().text();
            db.rollback();
            return QJsonObject{{"status", 400}, {"msg", error}, {"errorSql", statements.at(i)}};
        }
        run << statements.at(i);
        last = qMax(last, id);
    }
    // Written even when every statement was skipped; the mark then keeps its old value.
    if (counted) {
        q.prepare(QStringLiteral(
            "replace into devcloud_sync_seen (stadium_id, queue_key, last_id) values (?, ?, ?)"));
        q.addBindValue(stadiumId.toLongLong());
        q.addBindValue(queueKey);
        q.addBindValue(last);
        if (!q.exec()) {
            db.rollback();
            return QJsonObject{{"status", 400}, {"msg", q.lastError().text()}};
        }
    }
    if (!db.commit())
        return QJsonObject{{"status", 400}, {"msg", db.lastError().text()}};
    // Recorded only after the commit, so received() does not list statements that were rolled
    // back. The lock is taken this late so that reading or setting other state does not wait for
    // the database.
    std::lock_guard<std::mutex> lock(m_mutex);
    m_received += run;
    // The batch is already committed here, so the sender hears of a failure although its
    // statements are in the tables.
    if (m_lostAnswers > 0) {
        --m_lostAnswers;
        *httpStatus = 500;
        return QJsonObject{{"status", 500}, {"msg", QStringLiteral("连接中断")}};
    }
    return QJsonObject{{"status", 200}, {"msg", QStringLiteral("同步成功")},
                       {"data", QJsonObject{{"syncTime", 30}, {"syncNum", 100}}}};
}

// Takes amounts off chain members' cards, all of them or none. The statements sent are only read
// for their values; the update that runs is prepared here with those values bound. A request key
// makes a repeat return the first reply without a second deduction.
QJsonObject CloudService::deductChainMember(const QString &sqlArray)
{
    const QJsonObject request = QJsonDocument::fromJson(sqlArray.toUtf8()).object();
    const QJsonObject refused{{"status", 400}, {"msg", QStringLiteral("参数错误")}};
    // The one statement a venue may send: a card's balance taken off where it still covers it.
    static const QRegularExpression shape(QStringLiteral(
        "^update mirt_sync_userMember set balance = balance - (\\d+\\.\\d{2}) where id = (\\d+) "
        "and stadium_id = (\\d+) and balance >= (\\d+\\.\\d{2})$"));
    // The amount stays text from the match to the binding, so it does not pass through a double on
    // the way.
    struct Deduction
    {
        QString amount;
        qint64 member;
        qint64 venue;
    };
    QList<Deduction> deductions;
    // The entries are keyed "0", "1", "2" and so on, and reading ends at the first gap: with "0"
    // and "2" present, only "0" is taken.
    for (int i = 0; request.contains(QString::number(i)); ++i) {
        const QString sql = request.value(QString::number(i)).toObject().value("sql").toString();
        const QRegularExpressionMatch m = shape.match(sql);
        // The amount taken off and the amount required must be the same text. Taking 12.50 where
        // at least 12.50 is left passes; requiring only 1.00 for it is refused, as is an amount
        // without two decimals.
        if (!m.hasMatch() || m.captured(1) != m.captured(4))
            return QJsonObject{{"status", 400}, {"msg", QStringLiteral("非法语句")}, {"errorSql", sql}};
        deductions.append({m.captured(1), m.captured(2).toLongLong(), m.captured(3).toLongLong()});
    }
    if (deductions.isEmpty())
        return refused;
    // The key is read from the first entry and stands for the whole request.
    const QString key = request.value("0").toObject().value("request_key").toString();

    Connection c(openConnection());
    QSqlDatabase db = c.db();
    // The same lock as for uploads, so a deduction and a batch do not run into each other. It also
    // covers the lookup of the key and its insertion below, so two copies of a request cannot both
    // find the key unused.
    std::lock_guard<std::mutex> upload(m_uploadMutex);
    QSqlQuery q(db);
    q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS devcloud_chain_deduction (request_key VARCHAR(64) "
                          "PRIMARY KEY, reply TEXT) DEFAULT CHARSET=utf8mb4"));
    if (!key.isEmpty()) {
        q.prepare(QStringLiteral("select reply from devcloud_chain_deduction where request_key = ?"));
        q.addBindValue(key);
        // The stored reply is returned as it was, a refusal included. A request refused once stays
        // refused under its key, even if the card has been topped up since.
        if (q.exec() && q.next())
            return QJsonDocument::fromJson(q.value(0).toString().toUtf8()).object();
    }
    QJsonObject reply{{"status", 200}, {"msg", QStringLiteral("扣款成功")}};
    db.transaction();
    for (const Deduction &d : deductions) {
        q.prepare(QStringLiteral("update mirt_sync_userMember set balance = balance - ? where id = ? and "
                                 "stadium_id = ? and balance >= ?"));
        q.addBindValue(d.amount);
        q.addBindValue(d.member);
        q.addBindValue(d.venue);
        q.addBindValue(d.amount);
        // The condition on the balance is part of the update, so one affected row means the card
        // existed and covered the amount. If 20.00 comes off a first card and a second holds 10.00
        // of the 30.00 asked, the second update changes no row and the rollback gives the 20.00
        // back.
        if (!q.exec() || q.numRowsAffected() != 1) {
            // The card no longer covers it (or is not there): nothing of the request is taken.
            db.rollback();
            reply = QJsonObject{{"status", 402}, {"msg", QStringLiteral("会员余额不足")}};
            // A new transaction for the refusal itself, so that it can be stored under the key and
            // committed below like a success.
            db.transaction();
            break;
        }
    }
    if (!key.isEmpty()) {
        q.prepare(QStringLiteral("insert into devcloud_chain_deduction (request_key, reply) values (?, ?)"));
        q.addBindValue(key);
        q.addBindValue(QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Compact)));
        // If the reply cannot be stored, the deductions are undone as well. Otherwise a repeat
        // would not find the key and would deduct again.
        if (!q.exec()) {
            db.rollback();
            return QJsonObject{{"status", 500}, {"msg", q.lastError().text()}};
        }
    }
    if (!db.commit())
        return QJsonObject{{"status", 500}, {"msg", db.lastError().text()}};
    return reply;
}

QList<QJsonObject> CloudService::wechatNotices() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wechatNotices;
}

// Makes a phone count as a follower for wechatBind. With scannedHere false, scanCode reports it as
// bound to another venue.
void CloudService::setWechatFollower(const QString &tel, const QString &openid, bool scannedHere)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wechatFollowers.insert(tel, WechatFollower { openid, scannedHere });
}

void CloudService::forgetWechatFollowers()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wechatFollowers.clear();
}

// The message is returned by dj_bind_wechat as the reason of a 400; setting an empty one lets
// registrations through again.
void CloudService::refuseMemberRegistration(const QString &message)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_registrationRefusal = message;
}

QList<QJsonObject> CloudService::wechatBindCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_wechatBindCalls;
}

// Serves all binding routes: it records the call, finds the follower and answers by path. Paths
// without a branch of their own fall through to the plain success at the end.
QJsonObject CloudService::wechatBind(const QString &path, const QJsonObject &fields)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_wechatBindCalls.append(QJsonObject { { "path", path }, { "fields", fields } });
    const QString scene = fields.value("scene_str").toString();
    // Only bindStadium sends the phone in a field of its own. Elsewhere it is the part of
    // scene_str before the first comma, so 555,8 gives 555.
    const QString tel = path == QLatin1String("bindStadium") ? fields.value("telephone").toString()
                                                              : scene.section(QLatin1Char(','), 0, 0);
    const auto follower = m_wechatFollowers.constFind(tel);
    const QJsonArray named { QJsonObject { { "openid", follower == m_wechatFollowers.constEnd() ? QString()
                                                                                                : follower->openid } } };
    if (path == QLatin1String("crCode")) {
        // A picture of its own in place of WeChat's code image, so that nothing leaves loopback.
        const QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200'>"
                                           "<rect width='200' height='200' fill='#fff' stroke='#000'/>"
                                           "<text x='100' y='105' font-size='14' text-anchor='middle'>%1</text></svg>")
                                .arg(scene.toHtmlEscaped());
        // The image comes in two parts: urlTicket is the head of a data URL and ticket the base64
        // text that completes it.
        return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("获取成功") },
            { "data", QJsonObject { { "ticket", QString::fromLatin1(svg.toUtf8().toBase64()) },
                          { "urlTicket", QStringLiteral("data:image/svg+xml;base64,") } } } };
    }
    if (path == QLatin1String("scanCode")) {
        // Three outcomes: no follower yet is a status 200 with an empty list, a follower of
        // another venue is a 400, and a scan made here returns the openid. A caller that polls has
        // to look at the list and not only at the status.
        if (follower == m_wechatFollowers.constEnd())
            return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("未扫码") }, { "data", QJsonArray() } };
        if (!follower->scannedHere)
            return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("已绑定其他场馆") }, { "data", QJsonArray() } };
        return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("已扫码") }, { "data", named } };
    }
    if (path == QLatin1String("bindStadium")) {
        if (follower == m_wechatFollowers.constEnd())
            return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("未关注公众号") }, { "data", QJsonArray() } };
        return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("绑定成功") }, { "data", named } };
    }
    // Removes the entry keyed by the whole scene_str. The iterator found above may be invalid from
    // here on and is not used again.
    if (path == QLatin1String("cancelCode"))
        m_wechatFollowers.remove(scene);
    if (path == QLatin1String("dj_bind_wechat") && !m_registrationRefusal.isEmpty())
        return QJsonObject { { "status", 400 }, { "msg", m_registrationRefusal } };
    return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("成功") } };
}

// Besides answering chainMemberInfo, these replies supply memberCode with the member of a scanned
// code and chainRefill with the opening balance of a card.
void CloudService::setChainMemberReply(const QString &tel, const QJsonObject &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chainMembers.insert(tel, reply);
}

QList<QJsonObject> CloudService::chainMemberCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chainMemberCalls;
}

// The call is recorded before the lookup, so chainMemberCalls also shows the phones that were not
// found.
QJsonObject CloudService::chainMemberInfo(const QJsonObject &fields)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chainMemberCalls.append(fields);
    const QString tel = fields.value("phone").toString();
    if (!m_chainMembers.contains(tel))
        return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("未查询到会员") } };
    return m_chainMembers.value(tel).toObject();
}

// Stores one member with a card, a level and a venue whose ids refer to each other: the card 31
// belongs to user 21, has level 2 and lies in venue 8. It goes through setChainMemberReply, which
// locks, so it must not hold m_mutex itself.
void CloudService::seedChainMembers()
{
    const QJsonObject user { { "ids", 1 }, { "id", 21 }, { "stadium_id", 8 }, { "name", QStringLiteral("O'Brien 林") },
        { "tel", "13900000009" }, { "status", 1 } };
    const QJsonObject card { { "ids", 1 }, { "id", 31 }, { "user_id", 21 }, { "stadium_id", 8 }, { "level_id", 2 },
        { "type", 1 }, { "status", 1 }, { "name", QStringLiteral("储值卡") }, { "balance", 300 } };
    const QJsonObject level { { "ids", 1 }, { "id", 2 }, { "stadium_id", 8 }, { "name", QStringLiteral("金卡") },
        { "play_discount", 0.8 }, { "play_status", 1 } };
    const QJsonObject venue { { "ids", 1 }, { "id", 8 }, { "name", QStringLiteral("二店") } };
    const QJsonObject data { { "user", QJsonArray { user } }, { "userMember", QJsonArray { card } },
        { "userMemberLevel", QJsonArray { level } }, { "venueList", QJsonArray { venue } } };
    const QJsonObject reply { { "status", 200 }, { "is_chain", 1 }, { "data", data } };
    QJsonObject one = reply;
    one.insert("tel", "13900000009");
    setChainMemberReply("13900000009", one);
    // Stored without a phone as its key, this reply serves a lookup that names none.
    setChainMemberReply(QString(), reply);
}

// Plays the member's scan: from now on memberCode answers for this scene with the member of that
// phone. The scene has to be one that userCode handed out, or one the caller asks for itself.
void CloudService::setMemberCodeScan(const QString &scene, const QString &tel)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_memberCodeScans.insert(scene, tel);
}

QList<QJsonObject> CloudService::memberCodeCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_memberCodeCalls;
}

// The userCode path hands out a scene with its picture; the other path asks whether that scene has
// been scanned. Until setMemberCodeScan names the scene, the answer is 400.
QJsonObject CloudService::memberCode(const QString &path, const QJsonObject &fields)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_memberCodeCalls.append(QJsonObject { { "path", path }, { "fields", fields } });
    if (path == QLatin1String("userCode")) {
        // The counter makes each scene different, even for one venue: venue 8 with the counter at
        // 3 gets scene-8&3.
        const QString scene = QStringLiteral("scene-%1&%2").arg(fields.value("stadium_id").toString()).arg(m_nextScene++);
        const QString svg = QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='200' height='200'>"
                                           "<rect width='200' height='200' fill='#fff' stroke='#000'/>"
                                           "<text x='100' y='105' font-size='12' text-anchor='middle'>%1</text></svg>")
                                .arg(scene.toHtmlEscaped());
        return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("获取成功") },
            { "data", QJsonObject { { "scene_rand", scene },
                          { "url", QStringLiteral("data:image/svg+xml;base64,") + QString::fromLatin1(svg.toUtf8().toBase64()) } } } };
    }
    const auto scan = m_memberCodeScans.constFind(fields.value("scene_rand").toString());
    if (scan == m_memberCodeScans.constEnd())
        return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("未扫码") } };
    // Works on a copy of the member's reply and overwrites its status, phone and message. A phone
    // without a stored reply gives just these three fields and no member data.
    QJsonObject reply = m_chainMembers.value(*scan).toObject();
    reply.insert("status", 200);
    reply.insert("tel", *scan);
    reply.insert("msg", QStringLiteral("查询成功"));
    return reply;
}

// The reply is used for one call on that path and then removed; it goes before the relay and
// before the built-in answer.
void CloudService::setNextChainRefillReply(const QString &path, const QJsonObject &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_nextChainRefillReplies.insert(path, reply);
}

QList<QJsonObject> CloudService::chainRefillCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chainRefillCalls;
}

void CloudService::setVenueMemberRecords(const QString &venue, const QJsonObject &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_venueMemberRecords.insert(venue, reply);
}

QList<QJsonObject> CloudService::venueMemberRecordCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_venueMemberRecordCalls;
}

// A venue without stored records is answered with a success and an empty list.
QJsonObject CloudService::venueMemberRecords(const QJsonObject &fields)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_venueMemberRecordCalls.append(fields);
    return m_venueMemberRecords.value(fields.value("stadium_id").toString(),
        QJsonObject { { "status", 200 }, { "data", QJsonArray() } });
}

void CloudService::setMainStores(const QJsonObject &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mainStores = reply;
}

void CloudService::setChainEnrolmentReply(const QJsonObject &reply)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chainEnrolmentReply = reply;
}

QList<QJsonObject> CloudService::chainEnrolmentCalls() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_chainEnrolmentCalls;
}

// The id shows up in stadiumInfo; 0 takes the venue out of the chain.
void CloudService::setChainVenue(int mainStoreId)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_mainStoreId = mainStoreId;
}

// The delay applies to each later call until it is set again, unlike holdNextChainRefillReply,
// which is used once.
void CloudService::setChainMemberList(const QJsonObject &reply, int delayMs)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chainMemberList = reply;
    m_chainMemberListDelayMs = delayMs;
}

// Reply and delay are copied under the lock and the wait happens after its release. Sleeping
// inside would stall every other request that needs m_mutex.
QJsonObject CloudService::chainMemberList()
{
    QJsonObject reply;
    int delayMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        reply = m_chainMemberList;
        delayMs = m_chainMemberListDelayMs;
    }
    if (delayMs > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
    return reply;
}

void CloudService::setChainRelay(ChainRelay relay)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_chainRelay = std::move(relay);
}

// The hold is consumed by the next call on the path that has no scripted reply. It delays the
// answer only when a relay is set.
void CloudService::holdNextChainRefillReply(const QString &path, int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_heldChainRefillReplies.insert(path, ms);
}

// Answers from the first source that applies: a scripted reply, the relay to the venue, or a small
// ledger of orders and card balances kept here. The call is recorded in each case.
QJsonObject CloudService::chainRefill(const QString &path, const QJsonObject &body)
{
    ChainRelay relay;
    int holdMs = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_chainRefillCalls.append(QJsonObject { { "path", path }, { "body", body } });
        // Taking the reply removes it, so the following call goes on to the other sources. A hold
        // set for the path stays for that call.
        if (m_nextChainRefillReplies.contains(path))
            return m_nextChainRefillReplies.take(path);
        // A copy, so that setChainRelay can replace the relay while this call is still using the
        // old one.
        relay = m_chainRelay;
        holdMs = m_heldChainRefillReplies.take(path);
    }
    if (relay) {
        // The venue's answer arrives while the lock is free: it may take a while.
        const std::optional<QJsonObject> home
            = relay(body.value("stadium_id").toVariant().toString(), path, body);
        // The wait comes after the relay has returned, so what the venue did is already done while
        // its answer is still on the way.
        if (holdMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
        if (!home)
            return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("门店不在线") } };
        // The venue's text is under "message" and is passed on as "msg"; its whole answer goes
        // along as the data.
        return QJsonObject { { "status", home->value("status").toInt() },
            { "msg", home->value("message").toString() }, { "data", *home } };
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    // The first step only stores the request under a new order number. No balance changes until
    // the payment names that order.
    if (path == QLatin1String("refillChainMemberPending")) {
        const qint64 order = m_nextChainRefillOrder++;
        m_chainRefillOrders.insert(order, body);
        return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("创建成功") },
            { "data", QJsonObject { { "time", QDateTime::currentDateTime().toString("yyyy-MM-dd hh:mm:ss") },
                          { "order_id", order } } } };
    }
    // The card of the order, as its pending request named it, unless the payment names it.
    QJsonObject named = m_chainRefillOrders.value(body.value("order_id").toVariant().toLongLong());
    // Fields of the payment replace those of the pending request. An unknown order gives an empty
    // object, so then the payment has to name the card itself.
    for (auto it = body.constBegin(); it != body.constEnd(); ++it)
        named.insert(it.key(), it.value());
    // Going through QVariant accepts an id sent as a number or as a string.
    const auto number = [&named](const char *key) { return named.value(key).toVariant().toLongLong(); };
    const QString card = QStringLiteral("%1/%2").arg(number("stadium_id")).arg(number("member_id"));
    // On a card's first payment its balance is looked up in the stored member replies. Afterwards
    // the ledger keeps it under venue and card id, such as 8/31, and a later setChainMemberReply
    // no longer changes it.
    if (!m_chainCardBalances.contains(card)) {
        for (const QJsonValue &reply : m_chainMembers)
            for (const QJsonValue &row : reply.toObject().value("data").toObject().value("userMember").toArray()) {
                const QJsonObject c = row.toObject();
                if (c.value("stadium_id").toVariant().toLongLong() == number("stadium_id")
                    && c.value("id").toVariant().toLongLong() == number("member_id"))
                    m_chainCardBalances.insert(card, c.value("balance").toVariant().toDouble());
            }
    }
    if (!m_chainCardBalances.contains(card))
        return QJsonObject { { "status", 400 }, { "msg", QStringLiteral("未查询到会员卡") } };
    // For the seeded card, 300 plus an order of 50 gives 350, which the reply shows as the text
    // 350.00.
    m_chainCardBalances[card] += named.value("order_price").toVariant().toDouble();
    return QJsonObject { { "status", 200 }, { "msg", QStringLiteral("支付成功") },
        { "data", QJsonObject { { "member_id", number("member_id") }, { "user_id", number("user_id") },
                      { "userMember", QJsonObject { { "balance", QString::number(m_chainCardBalances.value(card), 'f', 2) },
                                          { "end_time", "" }, { "integral", 0 }, { "times", 0 } } } } } };
}

// Adds an HMAC-SHA256 in hex to a copy of the statements. It covers the compact JSON with sorted
// keys and without the sign field, so the receiver has to remove sign and write the object out the
// same way before comparing.
QJsonObject CloudService::signedBatch(QJsonObject statements, const QByteArray &venueKey)
{
    // An object that was signed before is signed anew; an old signature left in place would become
    // part of the signed text. A time or batch_id already present is kept, which allows a batch to
    // be repeated under the same id.
    statements.remove(QStringLiteral("sign"));
    // Each batch is signed with its time and its own id, which the venue takes once.
    if (!statements.contains(QStringLiteral("time")))
        statements.insert(QStringLiteral("time"), SystemClock::currentSecsSinceEpoch());
    if (!statements.contains(QStringLiteral("batch_id")))
        statements.insert(QStringLiteral("batch_id"), QUuid::createUuid().toString(QUuid::WithoutBraces));
    const QByteArray text = QJsonDocument(statements).toJson(QJsonDocument::Compact);
    statements.insert(QStringLiteral("sign"),
        QString::fromLatin1(QMessageAuthenticationCode::hash(text, venueKey, QCryptographicHash::Sha256).toHex()));
    return statements;
}
