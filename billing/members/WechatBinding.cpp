/*
 * Links people's rows to their WeChat openid by asking the cloud, storing what it answers and
 * telling the person or the cloud afterwards. Cloud requests are built as PeerAsk values, and the
 * public functions that start them call run() for the reply. Answers that may carry an openid,
 * whether fetched here or handed in as text by the page, go through bindStep, which writes the row
 * and sends the notice. Unbinding works the other way round: relieve clears the row and commits
 * before the cloud is told. pushedBinding stands apart, choosing its rows by its own lookups.
 */
#include "billing/members/WechatBinding.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/jobs/Construct.h"
#include "services/remote/PeerAsk.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QUrl>

namespace WechatBinding {

namespace {

// Notice type of a binding (Construct::runMessageNotification).
constexpr int kBindNotice = 4;

// The table of a person type; `strict` refuses the types outside 0 to 3 with an empty name.
QString tableOf(qint64 type, bool strict = false)
{
    // The result is one of four fixed names or empty, which lets callers join it into SQL text. A
    // strict caller must test for empty before doing so.
    switch (type) {
    case 0:
        return QStringLiteral("user");
    case 1:
        return QStringLiteral("assistantUser");
    case 2:
        return QStringLiteral("coach");
    case 3:
        return QStringLiteral("assistantheads");
    default:
        return strict ? QString() : QStringLiteral("user");
    }
}

// Percent-encodes one query value, so that characters such as "&" or "+" inside it cannot change
// the structure of the URL.
QString encoded(const QString &value)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(value));
}

// A GET of a cloud path (g_httpGetTimeoutMs) whose answer `next` takes. A network failure (HTTP
// error statuses included) replies {errorKey: the error number, "status": 400}, a time-out that
// the cloud did not answer (408); nothing is written then.
PeerAsk cloudGet(const QString &url, const QString &errorKey, PeerAsk::CloudNext next)
{
    // The callback holds copies of errorKey and next, since the answer may arrive after this
    // function has returned.
    return PeerAsk::get(QNetworkRequest { QUrl(url) }, g_httpGetTimeoutMs,
        [errorKey, next](const QJsonObject &answer, const HttpOutcome &outcome) {
            // Tested before the network error, so a time-out gets its own reply whatever error
            // number comes with it.
            if (outcome.timedOut)
                return PeerAsk::reply(BridgeReply::timeOut());
            if (outcome.networkError != QNetworkReply::NoError) {
                qDebug() << "WeChat binding request failed" << outcome.networkError;
                return PeerAsk::reply(QJsonObject { { errorKey, outcome.networkError }, { "status", 400 } });
            }
            return next(answer);
        });
}

// Text that is not JSON gives an empty object. The callbacks then find no openid in it:
// scanCodeCallBack answers "未绑定" and bindStadiumCallBack "绑定失败".
QJsonObject parsed(const QString &text)
{
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (doc.isNull())
        qDebug() << "String NULL" << text;
    return doc.object();
}

QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// The first element of the answer's "data" array: carries "openid" once the person is known.
QJsonObject firstData(const QJsonObject &answer)
{
    // A missing or empty "data" is harmless here: Qt's at(0) gives an undefined value for an empty
    // array, and that becomes an empty object without an openid.
    return answer.value(QStringLiteral("data")).toArray().at(0).toObject();
}

QString telOf(const QJsonObject &request)
{
    // Trimming also turns a number of blanks into an empty one, which bindStep and relieve test
    // for before they write.
    return JsonRead::textOr(request.value(QStringLiteral("telphone"))).trimmed();
}

// The fallback decides what a missing type means: binding passes 0, a member, while relieve passes
// -1, which the strict tableOf refuses.
qint64 typeOf(const QJsonObject &request, qint64 fallback)
{
    return JsonRead::integerOr(request.value(QStringLiteral("type")), fallback);
}

void sendBindNotice(const QString &table, const QString &tel, const QString &openid)
{
    // The row is read again for the person's name. For members only an active row counts, so a
    // number found solely on inactive members sends no notice.
    QString sql = QStringLiteral("select name, tel from ") + table + QStringLiteral(" where tel = ?");
    if (table == QLatin1String("user"))
        sql += QStringLiteral(" and status = 1");
    const auto row = firstRow(sql + QStringLiteral(" order by id limit 1"), { tel }, "WechatBinding::sendBindNotice");
    if (!row)
        return;
    // The notice service posts only notices that name the person's telephone number.
    Construct::runMessageNotification(kBindNotice,
        QJsonObject { { "openid", openid }, { "keyword1", g_strStadiumName },
            { "keyword2", SystemClock::now().toString(TimeText::kDateTime) },
            { "keyword3", row->value(QStringLiteral("name")).toString() }, { "tel", tel } });
}

// Stores the openid of `answer` in every row of the person's table with that number (an empty
// openid clears it). Nothing when the answer names no openid: false then.
bool bindStep(const QJsonObject &answer, const QString &tel, qint64 type, const char *function, bool noticeAlways)
{
    const QJsonObject first = firstData(answer);
    // Tests that the key is present, not that it has a value: an empty openid is still an answer
    // and goes on to clear the column.
    if (!first.contains(QStringLiteral("openid")))
        return false;
    const QString openid = JsonRead::textOr(first.value(QStringLiteral("openid")));
    const QString table = tableOf(type);
    bool stored = false;
    if (tel.isEmpty()) {
        // Every row without a number would be bound.
        Database::recordError(QStringLiteral("缺少手机号，未绑定 ") + openid, QLatin1String(function), __LINE__);
    } else {
        // The transaction lives in this block alone and is over before the notice is sent. The
        // commit is tried only after a successful write, and stored is true only when both went
        // through.
        TransactionScope tx(function);
        stored = Write::run(QStringLiteral("update ") + table + QStringLiteral(" set openid = ")
                                 + SqlQuote::text(openid) + QStringLiteral(" where tel = ") + SqlQuote::text(tel),
                     Mirror::Update, function, __LINE__)
            && tx.commit();
    }
    // noticeAlways lifts just the condition that the row was stored; an empty openid or number
    // sends nothing either way.
    if (!openid.isEmpty() && !tel.isEmpty() && (stored || noticeAlways))
        sendBindNotice(table, tel, openid);
    // True means that the cloud named an openid, not that a row was changed. Callers use it to
    // choose between the bound reply and the next step.
    return true;
}

// Works on a copy and replaces only status and message, so the cloud's other fields still reach
// the terminal.
QJsonObject withStatus(QJsonObject object, int status, const QString &message)
{
    object.insert(QStringLiteral("status"), status);
    object.insert(QStringLiteral("message"), message);
    return object;
}

// Here scene_str is the number alone and the venue travels in stadium_id, unlike the joined scene
// that qrCode sends.
QUrl cancelCodeUrl(const QString &tel)
{
    return QUrl(g_strCloudUrl + QStringLiteral("api/cancelCode?stadium_id=") + encoded(g_strStadiumId)
        + QStringLiteral("&scene_str=") + encoded(tel));
}

// Empty when the cloud agreed to an unbinding, else its words of refusal.
QString refusalOf(const QJsonObject &answer)
{
    if (answer.value(QStringLiteral("status")).toInt() == 200)
        return QString();
    // Goes through a variant so that a msg sent as a number also becomes text.
    const QString msg = answer.value(QStringLiteral("msg")).toVariant().toString();
    return msg.isEmpty() ? QStringLiteral("云端解绑失败") : msg;
}

PeerAsk bindStadiumStep(const QJsonObject &request)
{
    const QString tel = telOf(request);
    const qint64 type = typeOf(request, 0);
    return cloudGet(g_strCloudUrl + QStringLiteral("api/bindStadium?telephone=") + encoded(tel)
            + QStringLiteral("&stadium_id=") + encoded(g_strStadiumId),
        QStringLiteral("mes"), [tel, type](const QJsonObject &answer) {
            // The database work is handed to PeerAsk::done as a function, while replies that are
            // ready at once use PeerAsk::reply.
            return PeerAsk::done([answer, tel, type] {
                if (bindStep(answer, tel, type, "Wechat::bindingStadium", true))
                    return answer;
                // Keeps the cloud's whole answer, because the reply's own status and message are
                // overwritten on the next line.
                Database::recordError(compact(answer), QStringLiteral("Wechat::bindingStadium"), __LINE__);
                return withStatus(answer, 400, QStringLiteral("绑定失败"));
            });
        });
}

} // namespace

QJsonObject qrCode(const QString &tel)
{
    // Number and venue are encoded separately and joined by a plain comma: number 123 at venue 9
    // gives scene_str=123,9.
    return cloudGet(g_strCloudUrl + QStringLiteral("api/crCode?scene_str=") + encoded(tel) + QLatin1Char(',')
            + encoded(g_strStadiumId),
        QStringLiteral("message"), [](const QJsonObject &answer) { return PeerAsk::reply(answer); })
        .run();
}

QJsonObject scanCode(const QJsonObject &request)
{
    const QString tel = telOf(request);
    const qint64 type = typeOf(request, 0);
    const QString url = g_strCloudUrl + QStringLiteral("api/scanCode?scene_str=") + encoded(tel)
        + QStringLiteral("&stadium_id=") + encoded(g_strStadiumId);
    qDebug().noquote() << url;
    return cloudGet(url, QStringLiteral("mes"), [request, tel, type](const QJsonObject &answer) {
        // The openid is looked for before the status, so an answer with both is stored rather than
        // sent on to bindStadiumStep.
        if (firstData(answer).contains(QStringLiteral("openid")))
            return PeerAsk::done([answer, tel, type] {
                bindStep(answer, tel, type, "Wechat::wxScanCode", false);
                return answer;
            });
        // A follower of another venue is bound here directly.
        if (answer.value(QStringLiteral("status")).toInt() == 400)
            return bindStadiumStep(request);
        // The status becomes 200 whatever the cloud sent: the question was answered, and the
        // person is simply not bound yet.
        return PeerAsk::reply(withStatus(answer, 200, QStringLiteral("未绑定")));
    }).run();
}

QJsonObject bindStadium(const QJsonObject &request)
{
    return bindStadiumStep(request).run();
}

QJsonObject scanCodeCallBack(const QString &text)
{
    const QJsonObject answer = parsed(text);
    // Number and type are read from the answer itself, where the page has added them.
    const QString tel = telOf(answer);
    const qint64 type = typeOf(answer, 0);
    if (bindStep(answer, tel, type, "Wechat::wxScanCodeCallBack", false)) {
        qDebug() << answer << "jsonObject" << "Wechat::wxScanCodeCallBack";
        return withStatus(answer, 200, QStringLiteral("绑定成功"));
    }
    // Starts a new cloud request with a request object rebuilt from the two added fields; its
    // reply becomes the reply of this callback.
    if (answer.value(QStringLiteral("status")).toInt() == 400)
        return bindStadium(QJsonObject { { "type", type }, { "telphone", tel } });
    return withStatus(answer, 200, QStringLiteral("未绑定"));
}

QJsonObject bindStadiumCallBack(const QString &text)
{
    const QJsonObject answer = parsed(text);
    if (bindStep(answer, telOf(answer), typeOf(answer, 0), "Wechat::bindingStadiumCallBack", true))
        return withStatus(answer, 200, QStringLiteral("绑定成功"));
    Database::recordError(text, QStringLiteral("Wechat::bindingStadiumCallBack"), __LINE__);
    return withStatus(answer, 400, QStringLiteral("绑定失败"));
}

QJsonObject relieve(const QJsonObject &request)
{
    const QString tel = telOf(request);
    // Clearing must hit the right table, so a missing or unknown type ends up as an empty name and
    // is refused instead of falling back to members.
    const QString table = tableOf(typeOf(request, -1), true);
    if (tel.isEmpty() || table.isEmpty())
        return BridgeReply::fail(QStringLiteral("参数错误！"));
    {
        // The inner block ends the transaction before the cloud is asked, so it is not held open
        // during the request. A failed write or commit returns here, and the cloud is not told.
        TransactionScope tx(Q_FUNC_INFO);
        if (!Write::run(QStringLiteral("update ") + table + QStringLiteral(" set openid = '' where tel = ")
                        + SqlQuote::text(tel),
                Mirror::Update, "Wechat::relieveWechat", __LINE__)
            || !tx.commit())
            return BridgeReply::fail(QStringLiteral("解绑失败！"));
    }
    // The local unbinding stands whatever the cloud answers; a refusal is told.
    return tellCloudUnbound(tel, [](const QString &refusal) {
        return BridgeReply::ok(refusal.isEmpty() ? QStringLiteral("解绑成功！") : refusal);
    }).run();
}

void pushedBinding(const QString &openid, const QString &phone)
{
    // Only the test is trimmed; the lookups below compare the number exactly as it was pushed.
    if (phone.trimmed().isEmpty())
        return;
    // Each entry is a table with the condition that selects its eligible rows. Both parts are
    // fixed text, and the number is bound.
    static const char *const lookups[][2] = {
        { "user", " where status = 1 and tel = ?" },
        { "assistantUser", " where type = 0 and tel = ?" },
        { "assistantheads", " where tel = ?" },
        { "coach", " where tel = ?" },
    };
    // All four tables are tried, since one person can hold several roles: a number found as member
    // and as coach updates two rows and sends two notices to the cloud.
    for (const auto &lookup : lookups) {
        const QString table = QLatin1String(lookup[0]);
        const auto row = firstRow(QStringLiteral("select id from ") + table + QLatin1String(lookup[1])
                + QStringLiteral(" order by id limit 1"),
            { phone }, "User::userBindNotice");
        if (!row)
            continue;
        bool stored = false;
        {
            TransactionScope tx(Q_FUNC_INFO);
            // Updates by id, so one row per table changes, whereas bindStep updates all rows with
            // the number.
            stored = Write::run(QStringLiteral("update ") + table + QStringLiteral(" set openid = ")
                                     + SqlQuote::text(openid) + QStringLiteral(" where id = ")
                                     + SqlQuote::integer(row->value(QStringLiteral("id")).toLongLong()),
                         Mirror::Update, "User::userBindNotice", __LINE__)
                && tx.commit();
        }
        // Sent only after the commit, so the cloud hears of a binding that is really stored.
        if (stored)
            Construct::httpRequestNotBack(g_strCloudUrl + QStringLiteral("api/qt_bind_notice"),
                HttpMgr::FormBody({ { "phone", phone.toStdString() }, { "stadium_id", g_strStadiumId.toStdString() },
                    { "openid", openid.toStdString() } }));
    }
}

// Writes nothing itself; clearing the row is the caller's part, as relieve does beforehand.
PeerAsk tellCloudUnbound(const QString &tel, const std::function<QJsonObject(const QString &refusal)> &reply)
{
    return PeerAsk::get(QNetworkRequest { cancelCodeUrl(tel) }, g_httpGetTimeoutMs,
        [reply](const QJsonObject &answer, const HttpOutcome &) {
            // The network outcome is not consulted: an answer without status 200, an empty one
            // included, counts as a refusal, so reply always gets words it can show.
            const QString refusal = refusalOf(answer);
            return PeerAsk::done([reply, refusal] { return reply(refusal); });
        });
}

} // namespace WechatBinding
