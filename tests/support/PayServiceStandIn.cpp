/*
 * Answers the payment API over HTTPS from tables in memory, so that a test can script accounts,
 * payments and refunds and read back what a client sent. install() binds the routes; a signed
 * request passes through read(), which records it, and check(), which verifies its envelope,
 * before its handler touches the tables. An account has to be registered first, since registration
 * makes the key that check() verifies against. Handlers may run beside the test's own calls, so
 * the tables are guarded by m_mutex. That mutex is not recursive: check() and verify() lock it
 * themselves and must be called without it. Waits and delays sleep with the mutex released, so
 * other requests and the setters go on meanwhile.
 */
#include "support/PayServiceStandIn.h"

#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

// One parsed request. check() may replace `params` by `texts`, so a handler must accept a number
// in either form, 70001 or "70001".
struct PayServiceStandIn::Request
{
    std::string path;
    // The five envelope headers by lower-case name; one the client left out is there with an empty
    // value.
    QMap<QString, QString> headers;
    QJsonObject params; // the body (POST) or the query read back into JSON (GET)
    QJsonObject texts; // GET: the query's values as strings, as when the client sent strings
};

namespace {

// Refusals and scripted errors go out with HTTP 200 too: the client tells them by the "code" in
// the body. A handler that loses its answer sets 502 itself instead of calling this.
void answer(httplib::Response &res, const QJsonObject &object)
{
    res.status = 200;
    // No connection is kept open, so that stopping the service never waits for an idle one.
    res.set_header("Connection", "close");
    res.set_content(QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

// Without an argument "data" is an empty object; a null QJsonValue keeps the key with the value
// null, which /api/pay/refundRecord uses for an unknown refund.
QJsonObject ok(const QJsonValue &data = QJsonObject())
{
    return QJsonObject { { "code", 0 }, { "message", QStringLiteral("成功") }, { "data", data } };
}

// A query value as the service types it: JSON objects and arrays, numbers and booleans by
// their text, anything else a string.
QJsonValue typedValue(const QString &text)
{
    // Text that begins like JSON but does not parse falls through and stays a string.
    if (text.startsWith(QLatin1Char('{')) || text.startsWith(QLatin1Char('['))) {
        const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
        if (doc.isObject())
            return doc.object();
        if (doc.isArray())
            return doc.array();
    }
    // "12.50" becomes 12.5 and "007" becomes 7, so the original text cannot be rebuilt from the
    // typed value; this is why a request keeps its texts as well. "1e3" and "+5" do not match and
    // stay strings.
    static const QRegularExpression number(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    if (number.match(text).hasMatch())
        return text.toDouble();
    if (text == QLatin1String("true") || text == QLatin1String("false"))
        return text == QLatin1String("true");
    return text;
}

// The key as unencrypted PEM text: no cipher and no passphrase are given.
std::string privatePem(EVP_PKEY *key)
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char *data = nullptr;
    // `data` points into the BIO's own buffer, which has no terminating zero: the size is needed,
    // and the copy must be made before BIO_free().
    const long size = BIO_get_mem_data(bio, &data);
    std::string text(data, static_cast<size_t>(size));
    BIO_free(bio);
    return text;
}

} // namespace

PayServiceStandIn::PayServiceStandIn(const QString &certificate, const QString &key)
    : m_certificate(certificate)
    , m_key(key)
{
}

PayServiceStandIn::~PayServiceStandIn()
{
    // The service stops before the keys are freed, because a handler still at work may be
    // verifying with one of them.
    stop();
    for (auto &entry : m_keys)
        EVP_PKEY_free(entry.second);
}

// Each start builds a new HttpStandIn, while accounts, nonces, transactions and refunds live in
// this object: a client registered before a stop is still known after the next start.
bool PayServiceStandIn::start(int port)
{
    m_server = std::make_unique<HttpStandIn>(m_certificate, m_key);
    // The routes are in place before the server listens, so the first request already finds its
    // handler.
    install(*m_server);
    if (!m_server->start(port))
        return false;
    // Read back from the server, since port 0 leaves the choice to it. The value outlives stop(),
    // which is what makes start(port()) possible.
    m_port = m_server->port();
    return true;
}

void PayServiceStandIn::stop()
{
    // Set before the server is stopped: handlers waiting in a hold loop look at this flag and
    // leave within one sleep step, so stopping does not have to sit out their wait.
    m_stopping = true;
    if (m_server)
        m_server->stop();
    m_server.reset();
}

// The port in it is 0 until a start has succeeded.
QString PayServiceStandIn::baseUrl() const
{
    return QStringLiteral("https://127.0.0.1:%1").arg(m_port);
}

void PayServiceStandIn::setRegistrationFails(bool fails)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_registrationFails = fails;
}

void PayServiceStandIn::setAccountState(int state)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_accountState = state;
}

// A service named here also appears in the list of /api/account/info; one never named is absent
// there, and /api/service/status reports it as 1.
void PayServiceStandIn::setServiceStatus(const QString &service, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_services[service] = status;
}

void PayServiceStandIn::setPayQrRaw(const QString &text)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payQrRaw = text;
}

void PayServiceStandIn::setInfoDelayMs(int ms)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_infoDelayMs = ms;
}

// An atomic instead of a field under the mutex: the waiting handler polls it every 20 ms without a
// lock.
void PayServiceStandIn::holdTransactionAnswers(bool hold)
{
    m_transactionsHeld = hold;
}

void PayServiceStandIn::holdRefundAnswers(bool hold)
{
    m_refundsHeld = hold;
}

// check() calls the function while handling a request, outside the mutex, so it must be callable
// from the server's side and stay valid as long as requests can arrive.
void PayServiceStandIn::setClock(std::function<qint64()> secondsNow)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_clock = std::move(secondsNow);
}

// Looked up with find(), as operator[] would add an entry; a cause that never occurred counts 0.
int PayServiceStandIn::refusals(Refusal cause) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_refusals.find(cause);
    return it == m_refusals.end() ? 0 : it->second;
}

int PayServiceStandIn::totalRefusals() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    int total = 0;
    for (const auto &entry : m_refusals)
        total += entry.second;
    return total;
}

QStringList PayServiceStandIn::paths() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_paths;
}

// Takes no lock of its own because paths() does. Refused requests count too, since read() records
// a path before the envelope is checked.
int PayServiceStandIn::count(const QString &path) const
{
    return paths().count(path);
}

// Forgets the paths alone. The last headers and body, the refusal counts and the used nonces stay.
void PayServiceStandIn::clearSeen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_paths.clear();
}

QMap<QString, QString> PayServiceStandIn::lastHeaders() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastHeaders;
}

QByteArray PayServiceStandIn::lastBody() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastBody;
}

QByteArray PayServiceStandIn::lastCanonicalText() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastCanonical;
}

QString PayServiceStandIn::lastPrivateKey() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastPrivateKey;
}

// False for an unknown account, for undecodable base64 and for a signature that does not match;
// the caller cannot tell these apart.
bool PayServiceStandIn::verify(
    const QString &accountId, const QByteArray &text, const QByteArray &base64Signature) const
{
    EVP_PKEY *key = nullptr;
    {
        // The lock covers just the lookup. The key stays valid afterwards, as keys are freed only
        // in the destructor and a new account never reuses an id.
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_keys.find(accountId.toStdString());
        if (it == m_keys.end())
            return false;
        key = it->second;
    }
    // With this option one invalid character gives an empty array instead of a partly decoded one.
    // A missing "sign" header ends up empty as well, and both are turned down below.
    const QByteArray signature
        = QByteArray::fromBase64(base64Signature, QByteArray::AbortOnBase64DecodingErrors);
    if (signature.isEmpty())
        return false;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    // Both calls are compared with 1 because OpenSSL also reports errors by other values, negative
    // ones among them, which would pass as true.
    const bool valid = EVP_DigestVerifyInit(context, nullptr, EVP_sha256(), nullptr, key) == 1
        && EVP_DigestVerify(context, reinterpret_cast<const unsigned char *>(signature.constData()),
               size_t(signature.size()), reinterpret_cast<const unsigned char *>(text.constData()),
               size_t(text.size()))
            == 1;
    EVP_MD_CTX_free(context);
    return valid;
}

// Refreshes are counted per order number and not reset here. With PaidAfterPolls and polls = 3, a
// new order reports 1 on its first two refreshes and 8 on the third.
void PayServiceStandIn::setPayScript(PayScript script, int polls)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_payScript = script;
    m_payPolls = polls;
}

int PayServiceStandIn::charges() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_charges;
}

QJsonObject PayServiceStandIn::transaction(const QString &orderNo) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    const auto it = m_transactions.find(orderNo);
    return it == m_transactions.end() ? QJsonObject() : it->second;
}

QJsonObject PayServiceStandIn::lastPayment() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastPayment;
}

// Replaces whatever was stored under the order number. Queries and refunds search by id, so `id`
// must differ from the others in use, including those given to charges, which run upward from
// 70001.
void PayServiceStandIn::addTransaction(const QString &orderNo, qint64 id, double amount, int orderType)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transactions[orderNo] = QJsonObject { { "id", id }, { "order_no", orderNo },
        { "order_type", orderType }, { "status", 8 }, { "pay_amt", amount }, { "trans_amt", amount } };
}

// The order number must be known: operator[] would otherwise create an entry with a status and no
// id, which the payment route would then take for an order already charged.
void PayServiceStandIn::setTransactionStatus(const QString &orderNo, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_transactions[orderNo].insert("status", status);
}

// Clears the switches of the short form, so the two overloads do not mix. With answered = 1 and
// outcomes {8, 9}, a batch of three lines is answered with three refunds in state 1; their first
// state queries then report 8, 9 and, beyond the list, 8.
void PayServiceStandIn::setRefundScript(int answered, const QList<int> &outcomes, bool replyLost)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refundAnswered = answered;
    m_refundOutcomes = outcomes;
    m_refundReplyLost = replyLost;
    m_refundRefused = false;
    m_refundFailsLast = false;
    m_refundOmitsLast = false;
    m_refundUnlisted = false;
}

void PayServiceStandIn::setRefundState(qint64 refundId, int status)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refunds[refundId].insert("status", status);
    // Without its outcome the refund keeps the state set here; a state of 1 would otherwise change
    // at the next state query.
    m_refunds[refundId].remove("outcome");
}

// In the order they were made, as the map is sorted by rising id. The entries still carry the
// internal "outcome", which answers to the client leave out.
QList<QJsonObject> PayServiceStandIn::refunds() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    QList<QJsonObject> list;
    for (const auto &entry : m_refunds)
        list << entry.second;
    return list;
}

// Counts repeated keys and refused amounts too, but not requests turned down by check() or dropped
// by a stop while held.
int PayServiceStandIn::batches() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refundRequests.size();
}

QJsonObject PayServiceStandIn::lastBatch() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lastBatch;
}

// Goes from account to signature to timestamp to nonce, and the first failure decides the answer.
// The nonce comes last so that a request refused for another cause does not use it up. On success
// `params` holds the values in the form that was signed.
QJsonObject PayServiceStandIn::check(Request &request)
{
    const QString account = request.headers.value("account");
    // QJsonObject keeps its keys sorted, so "body" lands between "account" and "nonce" wherever it
    // is inserted. Without parameters the key is left out altogether, and the client must sign it
    // that way. The timestamp stays a string, as it came in the header.
    auto canonicalOf = [&request, &account](const QJsonObject &params) {
        QJsonObject signedObject { { "account", account }, { "nonce", request.headers.value("nonce") },
            { "timestamp", request.headers.value("timestamp") },
            { "version", request.headers.value("version") } };
        if (!params.isEmpty())
            signedObject.insert("body", params);
        return QJsonDocument(signedObject).toJson(QJsonDocument::Compact);
    };
    QByteArray canonical = canonicalOf(request.params);

    // Locks the mutex itself, so it cannot be used where the lock is already held; the unknown
    // account and the replayed nonce are therefore counted by hand.
    auto refuse = [this](Refusal cause, int code, const QString &message) {
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_refusals[cause];
        return QJsonObject { { "code", code }, { "message", message } };
    };
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // verify() would fail for an unknown account as well; asking first gives that case its own
        // code and count.
        if (m_keys.count(account.toStdString()) == 0) {
            ++m_refusals[UnknownAccount];
            return QJsonObject { { "code", 40100 }, { "message", QStringLiteral("账户不存在") } };
        }
    }
    const QByteArray signature = request.headers.value("sign").toLatin1();
    // For id=70001 the first try signs "id":70001 and the second "id":"70001". The second turns
    // every value into a string, so a client that mixes both forms is refused.
    if (!verify(account, canonical, signature)) {
        // A query carries no types: the client may have signed its numbers as strings.
        const QByteArray asTexts = canonicalOf(request.texts);
        // `texts` is empty for a POST and for a GET without a query, where a second try would have
        // nothing different to verify.
        if (request.texts.isEmpty() || !verify(account, asTexts, signature))
            return refuse(BadSign, 40101, QStringLiteral("签名错误"));
        canonical = asTexts;
        request.params = request.texts;
    }
    // A missing or unreadable timestamp becomes 0 and is then refused as stale under any
    // present-day clock.
    const qint64 timestamp = request.headers.value("timestamp").toLongLong();
    std::function<qint64()> clock;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Copied under the lock and called after it, so that a clock function may use this object
        // without a deadlock.
        clock = m_clock;
    }
    const qint64 now = clock ? clock() : qint64(std::time(nullptr));
    // The limit holds in both directions and includes its edge: 300 seconds early or late is
    // accepted, 301 is refused.
    if (qAbs(now - timestamp) > 300)
        return refuse(StaleTimestamp, 40102, QStringLiteral("请求已过期"));
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Testing and recording are one step under the lock, so two simultaneous requests with the
        // same nonce cannot both pass. Nonces are shared by all accounts and kept for the life of
        // this object.
        if (!m_nonces.insert(request.headers.value("nonce").toStdString()).second) {
            ++m_refusals[ReplayedNonce];
            return QJsonObject { { "code", 40103 }, { "message", QStringLiteral("重复的请求") } };
        }
        m_lastCanonical = canonical;
    }
    return QJsonObject();
}

// The routes outlive this call, so they capture `read` and their handlers by value; only `this` is
// shared. A handler has to take m_mutex itself, after check() has returned.
void PayServiceStandIn::install(HttpStandIn &server)
{
    // Every request is recorded, then checked and answered by its handler.
    auto read = [this](const httplib::Request &req, bool get) {
        Request request;
        request.path = req.path;
        for (const char *name : { "account", "nonce", "sign", "timestamp", "version" })
            request.headers.insert(name, QString::fromStdString(req.get_header_value(name)));
        if (get) {
            // A name given twice in the query keeps its last value, in both objects.
            for (const auto &param : req.params) {
                const QString name = QString::fromStdString(param.first);
                const QString text = QString::fromStdString(param.second);
                request.params.insert(name, typedValue(text));
                request.texts.insert(name, text);
            }
        } else {
            // A body that is not a JSON object gives empty parameters, and is then verified as a
            // request without a body.
            request.params = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
        }
        // Locked until the return, after the parsing. Recording happens before the check, so a
        // test also sees the headers and body of a request that was refused.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_paths << QString::fromStdString(req.path);
        m_lastHeaders = request.headers;
        m_lastBody = QByteArray::fromStdString(req.body);
        return request;
    };
    using Handler = std::function<QJsonObject(const Request &)>;
    // Wraps a handler that just returns its JSON. Payment and batch refund are written out
    // instead, because they sometimes answer with a bare 502.
    auto signedRoute = [this, read](bool get, const Handler &handler) {
        return [this, read, get, handler](const httplib::Request &req, httplib::Response &res) {
            Request request = read(req, get);
            const QJsonObject refusal = check(request);
            answer(res, refusal.isEmpty() ? handler(request) : refusal);
        };
    };

    // Recorded but not checked: the client has no key to sign with before this answer.
    server.post("/api/account/register", [this, read](const httplib::Request &req, httplib::Response &res) {
        const Request request = read(req, false);
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_registrationFails)
            return answer(res, QJsonObject { { "code", 500 }, { "message", QStringLiteral("注册失败") } });
        // m_keys takes ownership, and the destructor frees the key.
        EVP_PKEY *key = EVP_RSA_gen(2048);
        const qint64 id = m_nextAccount++;
        // Stored under the decimal text of the id, the form in which the "account" header names it
        // later.
        m_keys[std::to_string(id)] = key;
        m_lastPrivateKey = QString::fromStdString(privatePem(key));
        answer(res, ok(QJsonObject { { "account_id", id }, { "private_key", m_lastPrivateKey } }));
    });
    // Neither recorded nor checked, so these requests do not show in paths().
    server.get(
        "/api/check_network", [](const httplib::Request &, httplib::Response &res) { answer(res, ok()); });
    server.get("/api/account/info", signedRoute(true, [this](const Request &request) {
        int delay = 0;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            delay = m_infoDelayMs;
        }
        if (delay > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        std::lock_guard<std::mutex> lock(m_mutex);
        QJsonArray services;
        for (const auto &entry : m_services)
            services.append(QJsonObject { { "account_id", request.headers.value("account").toLongLong() },
                { "service", entry.first }, { "status", entry.second },
                { "remark", QStringLiteral("聚合支付") } });
        return ok(QJsonObject {
            { "account", QJsonObject { { "state", m_accountState } } }, { "services", services } });
    }));
    server.post("/api/service/applyOpen", signedRoute(false, [this](const Request &request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A service not seen before starts at 0 and becomes 2; one already at 8 stays there, so
        // applying again does not undo it.
        int &status = m_services[request.params.value("service").toString()];
        if (status != 8)
            status = 2;
        return ok();
    }));
    server.get("/api/service/status", signedRoute(true, [this](const Request &request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // find() keeps a mere question from adding the service to the account's list.
        const auto it = m_services.find(request.params.value("service").toString());
        return ok(QJsonObject { { "status", it == m_services.end() ? 1 : it->second } });
    }));
    server.get("/api/pay/config", signedRoute(true, [this](const Request &) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return ok(
            QJsonObject { { "pay_qr_raw", m_payQrRaw }, { "merchant_name", QStringLiteral("测试球房") } });
    }));
    server.post("/api/pay/reverseScanPay", [this, read](const httplib::Request &req, httplib::Response &res) {
        Request request = read(req, false);
        const QJsonObject refusal = check(request);
        if (!refusal.isEmpty())
            return answer(res, refusal);
        // A unique_lock, because the held answer below has to release it early.
        std::unique_lock<std::mutex> lock(m_mutex);
        // Kept before the script is looked at, so lastPayment() shows a refused payment too.
        m_lastPayment = request.params;
        if (m_payScript == Refused)
            return answer(
                res, QJsonObject { { "code", 500 }, { "message", QStringLiteral("付款码已过期") } });
        const QString orderNo = request.params.value("order_no").toString();
        // A new order number gets an empty entry here, and emptiness means not charged yet. A
        // client that repeats an order after a lost answer finds the entry filled: it is told the
        // stored transaction and charges() stays at 1.
        QJsonObject &transaction = m_transactions[orderNo];
        if (transaction.isEmpty()) {
            ++m_charges;
            const double amount = request.params.value("amount").toDouble();
            transaction = QJsonObject { { "id", m_nextTransaction++ }, { "order_no", orderNo },
                { "order_type", request.params.value("order_type") },
                { "status", m_payScript == PaidAtOnce || m_payScript == ChargedAnswerHeld ? 8 : 1 },
                { "pay_amt", amount },
                { "trans_amt", amount }, { "platform", request.params.value("platform") },
                { "desc", request.params.value("desc") }, { "result", QStringLiteral("raw") } };
        }
        if (m_payScript == ChargedAnswerHeld) {
            // The charge is already stored. Releasing the lock lets the client query the order
            // while it waits; `transaction` must not be touched from here on. The wait ends after
            // 300 steps of 50 ms, about 15 seconds, or when the service stops.
            lock.unlock();
            for (int waited = 0; waited < 15000 && !m_stopping; waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            res.status = 502;
            res.set_header("Connection", "close");
            return;
        }
        // The charge stands with state 1, and the client gets an error without a body; it can
        // learn of the transaction by its order number.
        if (m_payScript == ChargedReplyLost) {
            res.status = 502;
            res.set_header("Connection", "close");
            return;
        }
        answer(res, ok(transaction));
    });
    server.post("/api/pay/refreshTransaction", signedRoute(false, [this](const Request &request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Through QVariant the id is read from a number or from a string of digits.
        const qint64 id = request.params.value("id").toVariant().toLongLong();
        for (auto &entry : m_transactions) {
            QJsonObject &transaction = entry.second;
            if (qint64(transaction.value("id").toDouble()) != id)
                continue;
            const int seen = ++m_refreshes[entry.first];
            // Only a payment under way moves; 8 and 9 are final here. PaidAfterPolls waits for its
            // count, Fails ends in 9, and under any other script the first refresh pays. The
            // script in force now decides, not the one at the time of the charge.
            if (transaction.value("status").toInt() == 1) {
                if (m_payScript == Fails) {
                    transaction.insert("status", 9);
                    transaction.insert("resp_desc", QStringLiteral("余额不足"));
                } else if (m_payScript != PaidAfterPolls || seen >= m_payPolls) {
                    transaction.insert("status", 8);
                }
            }
            return ok(transaction);
        }
        return QJsonObject { { "code", 404 }, { "message", QStringLiteral("交易不存在") } };
    }));
    server.get("/api/pay/transaction", signedRoute(true, [this](const Request &request) {
        // Waits before locking, or letting go through a test's other calls would block. A stop
        // ends the wait as well, and the query is then answered normally.
        while (m_transactionsHeld && !m_stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::lock_guard<std::mutex> lock(m_mutex);
        const qint64 id = request.params.value("id").toVariant().toLongLong();
        for (const auto &entry : m_transactions)
            if (qint64(entry.second.value("id").toDouble()) == id) {
                // What it has given back: its refunds that did not fail.
                QJsonObject transaction = entry.second;
                // A refund still applied (1) counts as given back: with refunds of 30 (8), 20 (1)
                // and 10 (9), the sum is 50. It goes into a copy, and the stored transaction stays
                // as it was.
                double refunded = 0;
                for (const auto &r : m_refunds)
                    if (qint64(r.second.value("transaction_id").toDouble()) == id
                        && r.second.value("status").toInt() != 9)
                        refunded += r.second.value("refund_amt").toDouble();
                transaction.insert("refund_amt", refunded);
                return ok(transaction);
            }
        return QJsonObject { { "code", 404 }, { "message", QStringLiteral("交易不存在") } };
    }));
    server.get("/api/pay/orderTransactions", signedRoute(true, [this](const Request &request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        QJsonArray list;
        const QJsonValue orderNo = request.params.value("order_no");
        // An order number of digits alone was typed as a number and is turned back into the text
        // the map is keyed by. An unknown one is no error: the list is empty.
        const auto it = m_transactions.find(
            orderNo.isString() ? orderNo.toString() : QString::number(qint64(orderNo.toDouble())));
        if (it != m_transactions.end())
            list.append(QJsonObject { { "id", it->second.value("id") }, { "order_no", it->first } });
        return ok(list);
    }));
    server.post("/api/pay/batchRefund", [this, read](const httplib::Request &req, httplib::Response &res) {
        Request request = read(req, false);
        const QJsonObject refusal = check(request);
        if (!refusal.isEmpty())
            return answer(res, refusal);
        while (m_refundsHeld && !m_stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        // The loop ended with the hold still on, so it was the stop that ended it. Nothing has
        // been recorded or refunded at this point.
        if (m_refundsHeld) { // stopped while held
            res.status = 502;
            res.set_header("Connection", "close");
            return;
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_refundRequests << request.params;
        m_lastBatch = request.params;
        if (m_refundRefused)
            return answer(res, QJsonObject { { "code", 500 }, { "message", QStringLiteral("退款被拒绝") } });
        const QString key = request.params.value("request_key").toString();
        // A key already answered skips the whole block and gets its first answer again. Refused
        // batches are not remembered, so their key can be tried anew.
        auto known = m_batchAnswers.find(key);
        if (key.isEmpty() || known == m_batchAnswers.end()) {
            // What each transaction has left: its payment less its refunds that did not fail.
            QJsonArray lines = request.params.value("transaction").toArray();
            // A request without a list names one transaction and its amount directly; it is
            // treated as a batch of one line.
            if (!request.params.contains("transaction"))
                lines.append(QJsonObject { { "transaction_id", request.params.value("transaction_id") },
                    { "money", request.params.value("amount") } });
            // Lines are added up per transaction before comparing: two lines of 60 on a payment of
            // 100 would each fit alone, but 120 does not. All sums are checked before the first
            // refund is made, so a refused batch changes nothing.
            std::map<qint64, double> asked;
            for (const QJsonValue &line : lines)
                asked[qint64(line.toObject().value("transaction_id").toDouble())]
                    += line.toObject().value("money").toDouble();
            for (const auto &entry : asked) {
                // Stays negative when no transaction has this id, which refuses the batch.
                double left = -1;
                for (const auto &t : m_transactions)
                    if (qint64(t.second.value("id").toDouble()) == entry.first)
                        left = t.second.value("pay_amt").toDouble();
                for (const auto &r : m_refunds)
                    if (qint64(r.second.value("transaction_id").toDouble()) == entry.first
                        && r.second.value("status").toInt() != 9)
                        left -= r.second.value("refund_amt").toDouble();
                // The margin of half a hundredth absorbs the rounding of sums of doubles, so that
                // refunding exactly what is left passes.
                if (left < 0 || entry.second > left + 0.005)
                    return answer(res,
                        QJsonObject {
                            { "code", 500 }, { "message", QStringLiteral("退款金额超过可退金额") } });
            }
            QJsonArray made;
            int position = 0;
            for (const QJsonValue &line : lines) {
                // Left out of the answer, and not refunded either.
                if (m_refundOmitsLast && position == lines.size() - 1)
                    break;
                const qint64 id = m_nextRefund++;
                const int outcome = position < m_refundOutcomes.size() ? m_refundOutcomes.at(position) : 8;
                ++position;
                // `position` has already moved on, so it equals the size on the last line only: in
                // a batch of three, at the third.
                const bool failsHere = m_refundFailsLast && position == lines.size();
                const int state = failsHere ? 9 : m_refundAnswered;
                QJsonObject refund { { "id", id }, { "req_id", QStringLiteral("RQ%1").arg(id) },
                    { "status", state }, { "transaction_id", line.toObject().value("transaction_id") },
                    { "refund_amt", line.toObject().value("money") }, { "outcome", outcome },
                    { "resp_desc",
                        failsHere ? QStringLiteral("原路退回失败")
                                  : (state == 9 ? QStringLiteral("退款被拒绝") : QString()) } };
                // Stored with its outcome for the later state query; the copy in the answer goes
                // without it.
                m_refunds[id] = refund;
                refund.remove("outcome");
                made.append(refund);
            }
            // The refunds are in m_refunds either way, so refunds() shows them even when the
            // answer lists none.
            const QJsonObject reply = ok(m_refundUnlisted ? QJsonArray() : made);
            if (key.isEmpty())
                return answer(res, reply);
            // Remembered even if the answer is lost below: the client's repeat with the same key
            // then learns of these refunds instead of making new ones.
            known = m_batchAnswers.emplace(key, reply).first;
        }
        if (m_refundReplyLost) {
            // Works once, so the repeat gets through.
            m_refundReplyLost = false;
            res.status = 502;
            res.set_header("Connection", "close");
            return;
        }
        answer(res, known->second);
    });
    server.get("/api/pay/refundStatus", signedRoute(true, [this](const Request &request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_refunds.find(request.params.value("id").toVariant().toLongLong());
        if (it == m_refunds.end())
            return QJsonObject { { "code", 404 }, { "message", QStringLiteral("退款不存在") } };
        // A reference, so the change of state below is kept. An outcome of 1 leaves the refund
        // applied at every query.
        QJsonObject &refund = it->second;
        // An applied refund reaches its scripted outcome at its first state query.
        if (refund.value("status").toInt() == 1 && refund.contains("outcome"))
            refund.insert("status", refund.value("outcome").toInt());
        QJsonObject data = refund;
        data.remove("outcome");
        return ok(data);
    }));
    // Unlike the state query, this does not move an applied refund on to its outcome, and an
    // unknown id is a success with null data instead of a 404.
    server.get("/api/pay/refundRecord", signedRoute(true, [this](const Request &request) {
        std::lock_guard<std::mutex> lock(m_mutex);
        const auto it = m_refunds.find(request.params.value("id").toVariant().toLongLong());
        if (it == m_refunds.end())
            return ok(QJsonValue());
        QJsonObject data = it->second;
        data.remove("outcome");
        return ok(data);
    }));
    // Nothing but the envelope is tested here: an accepted signature gets an empty success, by GET
    // and by POST.
    const auto echo = [](const Request &) { return ok(); };
    server.get("/api/sign/test", signedRoute(true, echo));
    server.post("/api/sign/test", signedRoute(false, echo));
}

// Sets every refund switch anew, so at most one is on and nothing remains of an earlier script;
// RefundsMade leaves them all off.
void PayServiceStandIn::setRefundScript(RefundScript script)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_refundAnswered = 8;
    m_refundOutcomes.clear();
    m_refundReplyLost = false;
    m_refundRefused = script == RefundRefused;
    m_refundFailsLast = script == RefundFailsOne;
    m_refundOmitsLast = script == RefundOmitsLast;
    m_refundUnlisted = script == RefundMadeUnlisted;
}

QList<QJsonObject> PayServiceStandIn::refundRequests() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_refundRequests;
}
