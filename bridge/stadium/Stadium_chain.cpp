/*
 * Keeps the local copies of the chain's members, and the venue's own chain settings, in step with
 * the cloud. Requests are built as PeerAsk chains: the handler of a cloud answer returns either a
 * finished reply or, through `done`, the work that writes to the database, and run() in the slot
 * yields the final reply. The full download asks for the member list and then the card use before
 * it writes. The callback slots start from a list the page fetched and share the same storing
 * step. Joining and the single member lookup ask once and write only after a usable answer.
 */
#include "bridge/stadium/Stadium.h"

#include "app/state/globals.h"
#include "billing/members/ChainCardUse.h"
#include "billing/members/ChainMembers.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/PeerAsk.h"

#include <QDebug>
#include <QJsonDocument>
#include <QUrl>

#include <functional>

namespace {

// Makes a value fit for a query string: "+86 138" becomes "%2B86%20138", where a bare plus could
// be read as a space and an ampersand would start a new parameter.
QString encoded(const QString &value)
{
    return QString::fromUtf8(QUrl::toPercentEncoding(value));
}

// An empty object means there is no venue row; callers test for that before they read a field.
QJsonObject venueRow()
{
    return Database::selectListOne(QStringLiteral("select * from stadium where id != 0;"));
}

// A member list the copies may be replaced with: the cloud's success with its "data". A failed
// or refused request leaves the copies as they were.
bool replaceable(const QJsonObject &reply)
{
    // Both conditions count: status 200 with an array or null as "data" is refused too, since the
    // download takes an object.
    return JsonRead::integerOr(reply.value(QStringLiteral("status")), 0) == 200
        && reply.value(QStringLiteral("data")).isObject();
}

// Stores the list in one short transaction; false when nothing was changed.
bool replaceCopies(const QJsonObject &reply, int form, const char *function)
{
    // Tested before the transaction opens, so a refused reply never touches the database.
    if (!replaceable(reply))
        return false;
    TransactionScope tx(function);
    // A download that fails may have changed some rows already; the rollback brings the former
    // copies back whole.
    if (!ChainMembers::download(reply.value(QStringLiteral("data")).toObject(), form)) {
        tx.rollback();
        return false;
    }
    // A list that could not be committed counts as not stored.
    return tx.commit();
}

} // namespace

namespace {

// The chain's members fetched again for the form and main store asked: the network's member list,
// then the use of this venue's cards at the others, each asked of the cloud in turn. The venue's
// chain settings, the list and the use are stored when both answers are in, as the reply's work
// (`finish` makes the reply of the use's answer): a cloud that does not answer the list is told as
// such, nothing written.
PeerAsk chainMembersAsked(const QJsonObject &value, const std::function<QJsonObject(QJsonObject)> &finish)
{
    // The handlers below copy this pointer and may run after the function has returned; it stays
    // valid because a string literal lives as long as the program.
    const char *const function = "Stadium::getSubbranchAllUserMember";
    QLOG_ERROR() << function << "重新刷新连锁店数据";
    const int form = static_cast<int>(JsonRead::integerOr(value.value(QStringLiteral("is_chain")), 0));
    const QJsonObject venue = venueRow();
    // Without a venue row the chain ends here with a finished reply, and the cloud is not asked.
    if (venue.isEmpty())
        return PeerAsk::reply(QJsonObject {
            { QStringLiteral("status"), 400 }, { QStringLiteral("msg"), QStringLiteral("本地数据有误！") } });
    const QString stored = venue.value(QStringLiteral("userCloudTime")).toString();
    // Start of the period for which card use is asked. A venue with no stored time begins at the
    // fixed early date, and that same text later goes into g_strUserCloudTime.
    const QString since = stored.isEmpty() ? QStringLiteral("2019-01-01 00:00:00") : stored;
    const qint64 mainStore = JsonRead::integerOr(value.value(QStringLiteral("main_store_id")), 0);
    const QString storeName = JsonRead::textOr(value.value(QStringLiteral("store_name")));
    // The list is fetched before anything is replaced: a failed request keeps the copies.
    qDebug() << SystemClock::now().toString(TimeText::kLogStamp) << "请求开始";
    // The URL is put together now, while the handler keeps its values by copy, because the locals
    // are gone when a later answer arrives. The whole list is asked for as one page.
    return PeerAsk::cloudGet(g_strCloudUrl
            + QStringLiteral("api/single/get_chain_statium_member_list?venue_id=") + encoded(g_strStadiumId)
            + QStringLiteral("&main_store_id=") + QString::number(mainStore)
            + QStringLiteral("&page=1&limit=99999999999"),
        QString(), [=](const QJsonObject &list) {
            qDebug() << SystemClock::now().toString(TimeText::kLogStamp) << "请求结束";
            // Only 408 stops the chain. After any other status, a refusal included, the card use
            // is still asked and the settings are stored; replaceCopies then turns the refused
            // list away.
            if (list.value(QStringLiteral("status")).toInt() == 408)
                return PeerAsk::reply(list);
            return ChainCardUse::ask(since, [=](const QJsonObject &use, const QString &stamp) {
                return PeerAsk::done([=] {
                    g_strIsChain = QString::number(form);
                    g_strUserCloudTime = since;
                    {
                        // The inner block ends this transaction before replaceCopies opens its
                        // own. The settings therefore stay stored when the list is refused or its
                        // download is rolled back.
                        TransactionScope tx(function);
                        if (!Write::run(QStringLiteral("update stadium set main_store_id = ")
                                    + SqlQuote::integer(mainStore) + QStringLiteral(",is_chain=")
                                    + SqlQuote::integer(form) + QStringLiteral(",store_name = ")
                                    + SqlQuote::text(storeName) + QStringLiteral(" where id!=0"),
                                Mirror::Update, function, __LINE__))
                            tx.rollback();
                        else
                            tx.commit();
                    }
                    // With a list of status 400 this changes nothing, and the card use is still
                    // kept below; the reply is built from that use.
                    replaceCopies(list, form, function);
                    const QJsonObject reply = ChainCardUse::keep(use, stamp, function);
                    // Comes after both storing steps, so that it can load what they have just
                    // written.
                    ChainMembers::loadVenueNames();
                    return finish(reply);
                });
            });
        });
}

} // namespace

// Hands out the chain without running it, so the caller can place it after its own asks. `finish`
// is called last, after the writes; the early replies, for a missing venue row or a 408 list, do
// not pass through it.
PeerAsk Stadium::chainMembersAsk(
    const QJsonObject &value, const std::function<QJsonObject(QJsonObject)> &finish)
{
    return chainMembersAsked(value, finish);
}

QJsonObject Stadium::getSubbranchAllUserMember(QJsonObject value)
{
    return chainMembersAsk(value, [](QJsonObject reply) { return reply; }).run();
}

QJsonObject Stadium::getChainData(QJsonObject value)
{
    // The global holds text, and only exactly "0" is turned away here.
    if (g_strIsChain == QLatin1String("0"))
        return BridgeReply::fail(QStringLiteral("不是加盟店或连锁店，无需获取会员信息"));
    const QJsonObject venue = venueRow();
    if (venue.isEmpty())
        return BridgeReply::fail(QStringLiteral("本地数据有误！"));
    // These three replace whatever the page sent under the same keys, so the download writes the
    // row's own settings back. Going through a variant accepts a number or numeric text: 2 and "2"
    // both give 2, and null gives 0.
    value.insert(QStringLiteral("is_chain"), venue.value(QStringLiteral("is_chain")).toVariant().toInt());
    value.insert(QStringLiteral("main_store_id"), venue.value(QStringLiteral("main_store_id")).toVariant().toInt());
    value.insert(QStringLiteral("store_name"), venue.value(QStringLiteral("store_name")).toString());
    // Only the message is replaced; the status remains that of the card use's reply.
    return chainMembersAsked(value, [](QJsonObject reply) {
        reply.insert(QStringLiteral("message"), QStringLiteral("获取成功，请确保对方数据已同步"));
        return reply;
    }).run();
}

// Common end of the page's callbacks. The request brings no chain settings, so the form comes from
// g_strIsChain, where text that is not a number gives 0. Card use and venue names are refreshed
// even when the list is refused, but the list alone decides the answer.
QJsonObject Stadium::storeMemberList(const QJsonObject &reply, const char *function)
{
    qDebug() << "接口开始" << function;
    const bool stored = replaceCopies(reply, g_strIsChain.toInt(), function);
    ChainCardUse::pull(function);
    ChainMembers::loadVenueNames();
    qDebug() << "接口结束" << function;
    // Only a list that was stored ends the page's series of attempts.
    return stored ? BridgeReply::ok(QStringLiteral("连锁店数据添加成功！"))
                  : BridgeReply::fail(QStringLiteral("连锁店数据添加失败"));
}

QJsonObject Stadium::getSubbranchAllUserMemberCallBack(QJsonObject str)
{
    return storeMemberList(str, "Stadium::getSubbranchAllUserMemberCallBack");
}

QJsonObject Stadium::getSubbranchAllUserMemberCallBack(QString str)
{
    // Text that is not a JSON object parses to an empty one; its status then reads as 0, so the
    // list is refused and the copies stay.
    return storeMemberList(QJsonDocument::fromJson(str.toUtf8()).object(), "Stadium::getSubbranchAllUserMemberCallBack");
}

QJsonObject Stadium::getSubbranchAllUserMemberCallBack2(QJsonObject str)
{
    return storeMemberList(str, "Stadium::getSubbranchAllUserMemberCallBack2");
}

QJsonObject Stadium::getSubbranchUserMember(QJsonObject value)
{
    const QJsonObject venue = venueRow();
    if (venue.isEmpty())
        return QJsonObject { { QStringLiteral("status"), 400 }, { QStringLiteral("msg"), QStringLiteral("本地数据有误！") } };
    // A missing or null flag converts to 0 and counts as not franchised, so no request is sent.
    if (venue.value(QStringLiteral("isFranchisedOutle")).toVariant().toInt() == 0)
        return QJsonObject { { QStringLiteral("status"), 400 }, { QStringLiteral("msg"), QStringLiteral("未加盟连锁店") } };
    return PeerAsk::cloudGet(g_strCloudUrl + QStringLiteral("api/single/get_statium_member_info?venue_id=")
            + encoded(g_strStadiumId) + QStringLiteral("&phone=")
            + encoded(JsonRead::textOr(value.value(QStringLiteral("phone"))))
            + QStringLiteral("&main_store_id=1"),
        QString(),
        [](QJsonObject reply) {
            // A cloud that did not answer is told as such, not as a member it does not know.
            if (reply.value(QStringLiteral("status")).toInt() == 408)
                return PeerAsk::reply(reply);
            // "data" that is missing or not an object becomes empty here and is reported as an
            // unknown member. Status and msg are overwritten for that, while the reply's other
            // fields remain.
            const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
            if (data.isEmpty()) {
                reply.insert(QStringLiteral("status"), 400);
                reply.insert(QStringLiteral("msg"), QStringLiteral("未查询到此用户"));
                return PeerAsk::reply(reply);
            }
            return PeerAsk::done([reply, data] {
                const qint64 ids = JsonRead::integerOr(data.value(QStringLiteral("ids")), 0);
                TransactionScope tx("Stadium::getSubbranchUserMember");
                // Looked up inside the transaction, because the result decides between update and
                // insert.
                const bool known = !Database::selectListOne(
                    QStringLiteral("select id from userCloud where id = ") + QString::number(ids))
                                        .isEmpty();
                // Starts as true for the case that writes nothing. A known member with balance 50
                // is left alone, one with balance 0 or none given loses is_discount, and an
                // unknown member is inserted with is_discount 1.
                bool written = true;
                if (known && JsonRead::moneyOr(data.value(QStringLiteral("balance")), 0) == 0)
                    written = Write::run(
                        Write::Statement(
                            QStringLiteral("update userCloud set is_discount = 0 where id = ?"), { ids }),
                        Mirror::None, "Stadium::getSubbranchUserMember", __LINE__);
                else if (!known)
                    written = Write::run(
                        Write::Statement(QStringLiteral("insert into userCloud (id,name,openid,tel,"
                                                        "is_discount) values(?,?,?,?,1)"),
                            { ids, JsonRead::textOr(data.value(QStringLiteral("name"))),
                                JsonRead::textOr(data.value(QStringLiteral("openid"))),
                                JsonRead::textOr(data.value(QStringLiteral("tel"))) }),
                        Mirror::None, "Stadium::getSubbranchUserMember", __LINE__);
                if (!written || !tx.commit())
                    tx.rollback();
                return reply;
            });
        })
        .run();
}

// Passes the cloud's answer on as it came, failures included, and stores nothing.
QJsonObject Stadium::franchisedOutletList(QJsonObject value)
{
    Q_UNUSED(value)
    return PeerAsk::cloudGet(g_strCloudUrl + QStringLiteral("api/single/get_main_store_list"), QString(),
        [](const QJsonObject &reply) {
            qDebug() << reply << "data";
            return PeerAsk::reply(reply);
        })
        .run();
}

QJsonObject Stadium::joinApply(QJsonObject value)
{
    // Read once, so the cloud's request and the local flag work from the same value; a missing
    // type counts as 0.
    const qint64 type = JsonRead::integerOr(value.value(QStringLiteral("type")), 0);
    return PeerAsk::cloudGet(g_strCloudUrl + QStringLiteral("api/single/up_statidum_chain?venue_id=")
            + encoded(g_strStadiumId) + QStringLiteral("&type=") + QString::number(type)
            + QStringLiteral("&main_store_id=")
            + QString::number(JsonRead::integerOr(value.value(QStringLiteral("id")), 0)),
        QString(),
        [type](const QJsonObject &reply) {
            // Any status but 200, including 408 for no answer, goes back unchanged and leaves the
            // flag as it was.
            if (JsonRead::integerOr(reply.value(QStringLiteral("status")), 0) != 200)
                return PeerAsk::reply(reply);
            return PeerAsk::done([reply, type] {
                TransactionScope tx("Stadium::joinApply");
                // Type 1 sets the flag to 1, and any other value, such as 0 or 2, clears it. Only
                // those two digits can enter the statement.
                if (Write::run(
                        QStringLiteral("update stadium set isFranchisedOutle = %1;").arg(type == 1 ? 1 : 0),
                        Mirror::Update, "Stadium::joinApply", __LINE__))
                    tx.commit();
                else
                    tx.rollback();
                return reply;
            });
        })
        .run();
}
