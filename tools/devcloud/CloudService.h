#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <QByteArray>
#include <QList>
#include <QMap>

#include <functional>
#include <mutex>
#include <optional>

class HttpStandIn;
namespace httplib {
struct Request;
}

// The cloud service's endpoints that the program calls, answered from the cloud database: venue
// facts, the statement upload into the mirror tables, the version check and the first-run login
// (which registers an unknown owner's phone as a new venue). Shared by tav-devcloud and tests.
class CloudService
{
public:
    struct Database
    {
        QString host = QStringLiteral("127.0.0.1");
        int port = 3306;
        QString name;
        QString user;
        QString password;
    };

    explicit CloudService(const Database &database);

    // Registers the handlers; call before the server starts.
    void install(HttpStandIn &http);

    // The venue transfer's verification codes as texted to each phone; 0 when none waits.
    int transferCode(const QString &phone) const;
    // The transfers the cloud recorded: {"phone", "venue_id", "linkMan"} each.
    QList<QJsonObject> transfers() const;

    // A statement batch as the cloud pushes it down the websocket, {"0": {"sql", "notice_qt"}, …},
    // with its "time" (now, unless given) and "batch_id" (a new one, unless given) and its
    // "sign": HMAC-SHA256 (hex) under the venue's key of the batch written as compact JSON, keys
    // in order.
    static QJsonObject signedBatch(QJsonObject statements, const QByteArray &venueKey);

    // The version the version check announces, and whether the update is forced.
    void setLatestVersion(int version, bool forced);
    // The next `count` uploads are answered with a server error and store nothing.
    void refuseUploads(int count);
    // The next `count` uploads are stored, and then answered with a server error, as when the
    // answer is lost or the program ends before it acknowledges the batch.
    void loseUploadAnswers(int count);
    // Statements stored by the upload so far, in the order they were stored.
    QStringList received() const;
    // Uploads stored from a JSON post whose sqlHash matched, as the page sends them.
    int jsonUploads() const;

    // The WeChat notices posted to "/api/wechat/send_…" (each answered {"status": 200}), in the
    // order received: {"path": the path's last part ("send_recharge_msg" …), "fields": the form}.
    QList<QJsonObject> wechatNotices() const;

    // The official account's followers by telephone number, for the binding paths: a person who
    // scanned this venue's code ("api/scanCode" then names the openid), or one who follows the
    // account for another venue ("api/scanCode" answers status 400, "api/bindStadium" names the
    // openid). "api/crCode" makes a code for any scene; "api/cancelCode" forgets the follower.
    void setWechatFollower(const QString &tel, const QString &openid, bool scannedHere);
    void forgetWechatFollowers();
    // "api/dj_bind_wechat" (members registered for the binding) answers a refusal with this
    // message while it is not empty.
    void refuseMemberRegistration(const QString &message);
    // The binding calls received, in order: {"path": "crCode" …, "fields": query or form fields}.
    QList<QJsonObject> wechatBindCalls() const;
    QJsonObject wechatBind(const QString &path, const QJsonObject &fields);

    // The chain's members "api/single/get_statium_member_info" answers, by the "phone" asked
    // (an empty phone asks for every member of the chain): the whole reply as the service
    // gives it. An unknown number is answered {"status": 400, "msg": "未查询到会员"}.
    void setChainMemberReply(const QString &tel, const QJsonObject &reply);
    // The query fields of every member lookup received, in order.
    QList<QJsonObject> chainMemberCalls() const;
    // Member codes: "api/userCode" gives the venue's code (a scene of its own each time),
    // "api/getUserCode" names the member who scanned a scene ({"status": 200, "tel", "msg", and
    // the member's rows in "data" when the chain knows the number}), or answers status 400
    // "未扫码". The query fields of both are recorded with their "path".
    void setMemberCodeScan(const QString &scene, const QString &tel);
    QList<QJsonObject> memberCodeCalls() const;
    QJsonObject memberCode(const QString &path, const QJsonObject &fields);

    // The two steps of refilling a chain card here: "api/refillChainMemberPending" answers
    // {"status": 200, "data": {"time", "order_id"}}; "api/refillChainMemberPay" adds the
    // "order_price" to the card named by "stadium_id", "member_id" and "user_id" of the payment or
    // else of its order's pending request (its balance taken from the member replies set above)
    // and answers {"status": 200, "data":
    // {"member_id", "user_id", "userMember": {"balance" (text), "end_time", "integral",
    // "times"}}}. A reply set for a path answers the next request of that path instead.
    void setNextChainRefillReply(const QString &path, const QJsonObject &reply);
    // With a relay, the two steps go on to the card's home venue (the body's "stadium_id") as
    // the websocket commands "refillChainMemberPending" and "refillChainMemberPay" of channel
    // "user", and the home venue's answer A comes back as {"status": A's status, "msg": A's
    // message, "data": A}. The relay answers nothing when the venue is not reached.
    using ChainRelay = std::function<std::optional<QJsonObject>(
        const QString &venue, const QString &signal, const QJsonObject &body)>;
    void setChainRelay(ChainRelay relay);
    // The next answer of `path` is held back `ms` after the relay ran, as a reply lost on the
    // way: the home venue has done the work, the caller has given up waiting.
    void holdNextChainRefillReply(const QString &path, int ms);
    QList<QJsonObject> chainRefillCalls() const;
    QJsonObject chainRefill(const QString &path, const QJsonObject &body);

    // The use of a venue's cards at the chain's other venues, "api/single/getVenueMemberRecord"
    // (by "stadium_id"): the whole reply as set, {"status": 200, "data": []} when none is. The
    // query fields of every call are recorded.
    void setVenueMemberRecords(const QString &venue, const QJsonObject &reply);
    // The network's whole member list, "api/single/get_chain_statium_member_list": the reply as
    // set, answered after `delayMs` ({"status": 200, "data": {}} when none is set).
    void setChainMemberList(const QJsonObject &reply, int delayMs = 0);
    // Every venue belongs to the chain of main store `mainStoreId` ("is_chain" 1 in its
    // "api/single/get_stadium_info"); 0, the default, to none.
    void setChainVenue(int mainStoreId);
    // "api/single/get_main_store_list" answers the list set; "api/single/up_statidum_chain"
    // answers the reply set (200 by default) and records its query fields.
    void setMainStores(const QJsonObject &reply);
    void setChainEnrolmentReply(const QJsonObject &reply);
    QList<QJsonObject> chainEnrolmentCalls() const;
    QJsonObject chainMemberList();
    QList<QJsonObject> venueMemberRecordCalls() const;
    QJsonObject venueMemberRecords(const QJsonObject &fields);

    // A member of a second venue of the chain (13900000009, a stored-value card), for local runs.
    void seedChainMembers();
    QJsonObject chainMemberInfo(const QJsonObject &fields);

    // The online-payment orders "/api/wechat/getPayOrder" knows, by order id.
    void setPayOrder(const QString &orderId, const QJsonObject &order);
    QJsonObject payOrder(const QString &orderId) const;
    // The WeChat payment by payment code "api/wechat/pay" (form stadium_id, price, payType,
    // auth_code, orderType, payId): a new order "WX<n>" holding the form and "status" (the state
    // set here, 8 paid unless told otherwise; 1 waits until setPayOrderState), answered {"status":
    // 200, "msg", "data": {"order_id", "status"}}; an empty code or price is refused (400).
    // "/api/wechat/revokePayOrder" revokes an order not paid (its state 9); "api/order/pay/
    // reverse_scan" (order_no, venue_id, amount, auth_code) answers {"data": {"data": {"status"}}}
    // in the same state.
    void setWechatPayState(int state);
    void setPayOrderState(const QString &orderId, int state);
    QJsonObject wechatPay(const QJsonObject &form);
    QJsonObject revokePayOrder(const QString &orderId);
    QJsonObject reverseScan(const QJsonObject &form);

    // Smart-screen refunds "/api/set_refund_order". The request carries the payment envelope's
    // headers, checked by `check` over the canonical text (compact JSON of account, body, nonce,
    // timestamp, version, keys sorted); a refused one is answered {"code": 40101}. Each entry of
    // "order_list" becomes a refund {"id", "qpr_order_id" (its "order_id"), "req_id", "status" 1,
    // "transaction_id", "refund_amt"} of a payment set here, never above what the payment has left.
    using EnvelopeCheck
        = std::function<bool(const QString &account, const QByteArray &canonical, const QByteArray &sign)>;
    void setEnvelopeCheck(EnvelopeCheck check);
    void setSmartScreenPayment(const QString &orderId, qint64 transactionId, double amount);
    // Bodies of the refund requests accepted, in order.
    QList<QJsonObject> refundOrders() const;
    QJsonObject setRefundOrder(const QMap<QString, QString> &headers, const QJsonObject &body);

    // The newest release note "api/single/soft_version" gives ({"version", "title", "content",
    // "create_time"}), and the service's notices "api/get_active_window" gives by type: 1 the
    // pop-up notice, 2 the scrolling banner (each item {"id", "title", "content"}). None by default.
    void setReleaseNote(const QJsonObject &note);
    void setActiveWindows(int type, const QJsonArray &items);
    QJsonObject softVersion() const;
    QJsonObject activeWindow(int type) const;

    // JSON replies of the endpoints (also called by the handlers).
    QJsonObject stadiumInfo(const QString &venueId);
    // "api/management_list": the venue's network light controllers from table
    // `cloud_light_controller`, in the order registered: {"status": 200, "data": {"list": [
    // {"device_serial", "device_number", "device_type", "num"}, …]}}; a venue id that is no
    // number is refused (400).
    QJsonObject lightControllers(const QString &venueId);
    QJsonObject firstLogin(const QString &phone, const QString &password);
    // HTTP status of the answer goes to *httpStatus. With the queue ids of the statements and the
    // queue's key, a statement already run under that key is skipped: each runs once.
    QJsonObject syncNewData(const QString &batch, const QString &stadiumId, int *httpStatus,
                            const QJsonArray &ids = QJsonArray(), const QString &queueKey = QString());
    QJsonObject versionUpdate() const;
    // The chain-store deduction a venue asks of a member's home venue: the form field "sqlarray"
    // holds entries "0", "1", … whose "sql" is the guarded balance update of one card; only that
    // statement's shape is run (bound), all entries or none. Entry "0"'s "request_key" makes a
    // repeated request answer the first outcome without deducting again.
    QJsonObject deductChainMember(const QString &sqlArray);

private:
    QString openConnection();

    Database m_database;
    mutable std::mutex m_mutex;
    std::mutex m_registrationMutex;
    std::mutex m_uploadMutex;
    int m_latestVersion;
    bool m_forced = false;
    int m_refusals = 0;
    int m_lostAnswers = 0;
    int m_connections = 0;
    QStringList m_received;
    QJsonObject m_payOrders;
    int m_wechatPayState = 8;
    qint64 m_nextWechatPay = 1;
    int m_jsonUploads = 0;
    QJsonObject m_releaseNote;
    QJsonObject m_activeWindows;
    EnvelopeCheck m_envelopeCheck;
    struct SmartScreenPayment
    {
        qint64 transactionId = 0;
        double left = 0;
    };
    QMap<QString, SmartScreenPayment> m_smartScreenPayments;
    QList<QJsonObject> m_refundOrders;
    // Transfer codes: texted to a phone, good for ten minutes, five wrong tries and one transfer.
    struct TransferCode
    {
        int code = 0;
        qint64 sentMs = 0;
        int tries = 0;
    };
    QMap<QString, TransferCode> m_transferCodes;
    QList<QJsonObject> m_transfers;
    QJsonObject upVenue(const httplib::Request &req);
    QList<QJsonObject> m_wechatNotices;
    struct WechatFollower
    {
        QString openid;
        bool scannedHere = false;
    };
    QMap<QString, WechatFollower> m_wechatFollowers;
    QList<QJsonObject> m_wechatBindCalls;
    QString m_registrationRefusal;
    QJsonObject m_chainMembers;
    QList<QJsonObject> m_chainMemberCalls;
    QMap<QString, QString> m_memberCodeScans;
    QList<QJsonObject> m_memberCodeCalls;
    QMap<QString, QJsonObject> m_nextChainRefillReplies;
    ChainRelay m_chainRelay;
    // The pending request of each order made here: the payment names only the order.
    QMap<qint64, QJsonObject> m_chainRefillOrders;
    QMap<QString, QJsonObject> m_venueMemberRecords;
    QJsonObject m_chainMemberList { { "status", 200 }, { "data", QJsonObject() } };
    int m_chainMemberListDelayMs = 0;
    int m_mainStoreId = 0;
    QJsonObject m_mainStores { { "status", 200 }, { "data", QJsonArray() } };
    QJsonObject m_chainEnrolmentReply { { "status", 200 }, { "msg", "ok" } };
    QList<QJsonObject> m_chainEnrolmentCalls;
    QList<QJsonObject> m_venueMemberRecordCalls;
    QMap<QString, int> m_heldChainRefillReplies;
    QList<QJsonObject> m_chainRefillCalls;
    QMap<QString, double> m_chainCardBalances;
    qint64 m_nextChainRefillOrder = 9001;
    int m_nextScene = 1;
    qint64 m_nextQprRefund = 60001;
};
