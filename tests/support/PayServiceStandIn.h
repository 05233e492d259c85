#pragma once

#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

class HttpStandIn;
struct evp_pkey_st;

// The online payment service on loopback over TLS (certificate files of TestCertificates).
// Registration makes a fresh RSA key pair for every new account and hands out its private key;
// every other request must carry the five envelope headers, and is verified like the service
// does: the signature against the account's public key over the canonical text (compact JSON of
// account, body, nonce, timestamp and version, keys sorted), the timestamp within 300 s of now,
// the nonce never seen before. Its clock is the wall clock unless a test gives it another. A refused request
// is answered {"code": 401xx, "message"} and counted by its cause. Account and service states are scripted by
// the test.
class PayServiceStandIn
{
public:
    enum Refusal { BadSign, StaleTimestamp, ReplayedNonce, UnknownAccount };

    PayServiceStandIn(const QString &certificate, const QString &key);
    ~PayServiceStandIn();

    // port 0 picks a free one; stop() and start(port()) bring the same service back.
    bool start(int port = 0);
    void stop();
    int port() const { return m_port; }
    QString baseUrl() const; // "https://127.0.0.1:<port>", no trailing "/"

    // The service's clock, in seconds since the epoch: a test that pins the program's clock at a
    // fixed moment gives the service the same clock, as a service whose clock agrees with the
    // venue's. Empty: the wall clock.
    void setClock(std::function<qint64()> secondsNow);

    // Scripts. A failing registration answers {"code": 500, "message": "注册失败"}.
    void setRegistrationFails(bool fails);
    void setAccountState(int state);
    void setServiceStatus(const QString &service, int status);
    void setPayQrRaw(const QString &text);
    // The account information answer waits this long first (a slow service).
    void setInfoDelayMs(int ms);
    // While held, a transaction's query (/api/pay/transaction) waits to be answered, until let go
    // or the service stops: a client that gives up first never hears it.
    void holdTransactionAnswers(bool hold);
    // The same for a batch refund (/api/pay/batchRefund): held before anything is refunded; a
    // batch still held when the service stops refunds nothing.
    void holdRefundAnswers(bool hold);

    // Payments by payment code. Each order number is charged once; the transaction is paid at
    // once, after so many refreshes, fails, or is refused outright; with ChargedReplyLost the
    // charge is made and the answer to the payment request is lost.
    // ChargedAnswerHeld: the customer is charged (paid at once) and the answer is held back for
    // a while, then lost: a client waits for it meanwhile.
    enum PayScript { PaidAtOnce, PaidAfterPolls, Fails, Refused, ChargedReplyLost, ChargedAnswerHeld };
    void setPayScript(PayScript script, int polls = 0);
    int charges() const;
    // The transaction of an order number, as the service knows it; empty when unknown.
    QJsonObject transaction(const QString &orderNo) const;
    // The body of the last payment request.
    QJsonObject lastPayment() const;

    // A paid transaction the service knows, as if charged earlier (no charge is counted).
    void addTransaction(const QString &orderNo, qint64 id, double amount, int orderType = 1);
    // A known transaction's state from now on: 1 under way, 8 paid, 9 failed.
    void setTransactionStatus(const QString &orderNo, int status);

    // Refunds. A batch is refunded once per request key (the same key answers what it answered
    // first, refunding nothing more) and never above a transaction's remainder (its payment less
    // its refunds that did not fail): such a batch is refused whole. Each line becomes a refund
    // reported in state `answered` (8 unless scripted); its state query then reports the line's
    // outcome (8, 9, or 1 for a refund that stays applied), 8 for lines beyond the list. With
    // replyLost the next batch is refunded and its answer lost.
    void setRefundScript(int answered, const QList<int> &outcomes, bool replyLost = false);
    // The same in short: every refund made at once (8), the batch refused outright, answered
    // with its last refund failed (9), after which the payment client asks for a refund by hand,
    // or answered with its last line left out (and not refunded), or every refund made and the
    // batch answered "success" without its list.
    enum RefundScript { RefundsMade, RefundRefused, RefundFailsOne, RefundOmitsLast, RefundMadeUnlisted };
    void setRefundScript(RefundScript script);
    void setRefundState(qint64 refundId, int status);
    // Refunds made so far; the bodies of the batch requests received, in order, and the last.
    QList<QJsonObject> refunds() const;
    QList<QJsonObject> refundRequests() const;
    int batches() const;
    QJsonObject lastBatch() const;

    int refusals(Refusal cause) const;
    int totalRefusals() const;
    // Paths of the requests received, in order ("/api/account/info", …).
    QStringList paths() const;
    int count(const QString &path) const;
    void clearSeen();
    // The last request as received: headers by lower-case name, and its body.
    QMap<QString, QString> lastHeaders() const;
    QByteArray lastBody() const;
    // The canonical text the service verified for the last accepted request.
    QByteArray lastCanonicalText() const;
    // Private key text handed out at the last registration.
    QString lastPrivateKey() const;

    // Verifies text against the public key of an account (the service's own check).
    bool verify(const QString &accountId, const QByteArray &text, const QByteArray &base64Signature) const;

private:
    struct Request;
    void install(HttpStandIn &server);
    // Checks the envelope; an empty object when accepted, otherwise the refusal to answer.
    QJsonObject check(Request &request);

    QString m_certificate;
    QString m_key;
    std::unique_ptr<HttpStandIn> m_server;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::atomic<bool> m_stopping { false }; // a held answer stops waiting
    std::atomic<bool> m_transactionsHeld { false };
    std::atomic<bool> m_refundsHeld { false };
    std::function<qint64()> m_clock; // empty: the wall clock
    std::map<std::string, evp_pkey_st *> m_keys; // account id -> key pair
    std::set<std::string> m_nonces;
    std::map<int, int> m_refusals;
    QStringList m_paths;
    QMap<QString, QString> m_lastHeaders;
    QByteArray m_lastBody;
    QByteArray m_lastCanonical;
    QString m_lastPrivateKey;
    qint64 m_nextAccount = 10001;
    bool m_registrationFails = false;
    int m_accountState = 1;
    std::map<QString, int> m_services;
    QString m_payQrRaw = QStringLiteral("https://pay.example/q/venue-88");
    int m_infoDelayMs = 0;
    PayScript m_payScript = PaidAtOnce;
    int m_payPolls = 0;
    int m_charges = 0;
    qint64 m_nextTransaction = 70001;
    std::map<QString, QJsonObject> m_transactions; // by order number
    std::map<QString, int> m_refreshes; // by order number
    QJsonObject m_lastPayment;
    int m_refundAnswered = 8;
    QList<int> m_refundOutcomes;
    bool m_refundReplyLost = false;
    bool m_refundRefused = false;
    bool m_refundFailsLast = false;
    bool m_refundOmitsLast = false;
    bool m_refundUnlisted = false;
    qint64 m_nextRefund = 90001;
    std::map<qint64, QJsonObject> m_refunds; // by refund id
    std::map<QString, QJsonObject> m_batchAnswers; // by request key
    QList<QJsonObject> m_refundRequests;
    QJsonObject m_lastBatch;
};
