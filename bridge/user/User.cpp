/*
 * Answers calls about members and their cards: records, card sales, refills, refunds, chain
 * lookups and balance deductions. The writing methods check what they must, open a
 * TransactionScope, let a billing class do the work and hand back its reply. Refilling another
 * venue's card takes two calls, one for the order and one for the payment; each records its state
 * in a multipleShopMemberDeduct row, starts a job and returns at once. The job's queued signal
 * stores the outcome, which refillMemberCloudInfo reads. The m_busy flag marks a chain lookup in
 * progress.
 */
#include "bridge/user/User.h"

#include "app/state/globals.h"
#include "billing/members/CardOrders.h"
#include "billing/members/ChainMembers.h"
#include "billing/members/ChainRefillOutcome.h"
#include "billing/members/CrossStoreCards.h"
#include "billing/members/MemberCards.h"
#include "billing/members/MemberList.h"
#include "billing/members/MemberRecords.h"
#include "billing/members/MemberSale.h"
#include "billing/members/MemberSearch.h"
#include "billing/members/WechatBinding.h"
#include "billing/rights/MoneyRights.h"
#include "billing/rights/RolePermissions.h"
#include "billing/sale/PurchaseList.h"
#include "billing/statements/ChainRefills.h"
#include "billing/statements/ShiftHandover.h"
#include "bridge/CommittedReply.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/orders/Orders.h"
#include "bridge/stadium/Stadium.h"
#include "bridge/xprinter/Xprinter.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "pay/PayMgr.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/NoRight.h"
#include "services/SubmitGuard.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/jobs/ChainMemberJob.h"
#include "services/remote/PeerAsk.h"
#include "services/remote/RemoteCaller.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>

#include <functional>


User::User(QObject *parent)
    : QObject(parent)
{
}

QJsonObject User::addUser(QJsonObject value)
{
    // MemberRecords::addUser is evaluated as an argument, after tx opens and before
    // commitOnSuccess is entered, so its write belongs to tx and its reply is there when the
    // commit is decided.
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberRecords::addUser(value), QStringLiteral("添加失败"));
}

QJsonObject User::select(QJsonObject value)
{
    return MemberList::select(value);
}

QJsonObject User::delUser(int id)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberRecords::delUser(id), QStringLiteral("删除失败"));
}

QJsonObject User::buy(int billing_record_id)
{
    // Only a read: the purchase lines of one billing record are wrapped in a success reply, also
    // when there are none.
    return BridgeReply::ok(QStringLiteral("查询成功！"), PurchaseList::lines(billing_record_id, "User::buy"));
}

QJsonObject User::checkTelExist(QJsonObject value)
{
    return MemberRecords::checkTelExist(value);
}

namespace {

// A card given away, or refilled free, is value without money behind it: only the cashier at the
// counter who holds the member-card right gives it, never a terminal. The refusal, or nothing.
std::optional<QJsonObject> freeRefused(const QJsonObject &value)
{
    // An absent is_free counts as 0, an ordinary paid sale, which passes here without a look at
    // caller or role.
    if (JsonRead::integerOr(value.value(QStringLiteral("is_free")), 0) == 0)
        return std::nullopt;
    // Only the presence of the "server" key is tested, not its value: a request that carries it is
    // refused even when RemoteCaller reports no remote caller.
    if (RemoteCaller::kind() != RemoteCaller::kNone || value.contains(QStringLiteral("server")))
        return BridgeReply::fail(NoRight::text());
    // An empty result lets the gift go on like a paid sale; a refusal is returned to the page
    // unchanged.
    return RolePermissions::requireActing(QStringLiteral("vip"));
}

} // namespace

// The payments may also come from the payment client, inside its own transaction: a refusal then
// undoes only this operation's part, never the client's.
QJsonObject User::memberPending(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO, TransactionScope::Savepoint);
    return CommittedReply::commitOnSuccess(tx, CardOrders::salePending(value), QStringLiteral("添加失败"));
}

QJsonObject User::memberPay(QJsonObject value)
{
    // Both refusals return before tx is opened, so a refused payment leaves no savepoint behind
    // and never reaches CardOrders::salePay. refillMemberPay checks in the same order.
    if (const auto refusal = freeRefused(value))
        return *refusal;
    if (const auto refusal = MoneyRights::checkCardSale(value))
        return *refusal;
    TransactionScope tx(Q_FUNC_INFO, TransactionScope::Savepoint);
    return CommittedReply::commitOnSuccess(tx, CardOrders::salePay(value), QStringLiteral("支付失败"));
}

QJsonObject User::refillMemberPending(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO, TransactionScope::Savepoint);
    return CommittedReply::commitOnSuccess(
        tx, CardOrders::refillPending(value), QStringLiteral("生成订单错误"));
}

QJsonObject User::refillMemberPay(QJsonObject value)
{
    if (const auto refusal = freeRefused(value))
        return *refusal;
    if (const auto refusal = MoneyRights::checkCardSale(value))
        return *refusal;
    TransactionScope tx(Q_FUNC_INFO, TransactionScope::Savepoint);
    // Filled in by refillPay through the pointer; the callback below needs it to find the card's
    // sessions.
    qint64 cardId = 0;
    const QJsonObject reply = CardOrders::refillPay(value, &cardId);
    // The follow-up work is registered while tx is still open, before commitOnSuccess can commit.
    // A reply with any other status registers nothing.
    if (reply.value(QStringLiteral("status")).toInt() == 200) {
        // Once the credit is stored, the member's running sessions are priced with the card's new
        // value, and a chain store sends the queued changes to the cloud at once.
        TransactionScope::afterCommit([cardId] {
            // cardId is captured by copy, so the callback does not depend on this method's locals.
            // The unpaid records are read when the callback runs, not when it is registered, so
            // the list is current at that moment.
            const QJsonObject open = Database::selectList(
                QStringLiteral("select id from billingRecord where is_pay = 0 and member_id = ")
                + SqlQuote::integer(cardId));
            // toVariant().toInt() reads the id whether the row carries it as a JSON number or as
            // text; QJsonValue::toInt alone would turn the text "17" into 0.
            for (const QJsonValue &row : open)
                Initialize::instance().CalculateCost(
                    row.toObject().value(QStringLiteral("id")).toVariant().toInt(), 0);
            // A value of 0 means the venue belongs to no chain, and CloudSql is skipped;
            // equipmentUserSearch makes the same test.
            if (g_nMainStoreId != 0) {
                Stadium stadium;
                stadium.CloudSql();
            }
        });
    }
    return CommittedReply::commitOnSuccess(tx, reply, QStringLiteral("支付失败"));
}

QJsonObject User::returnMemberPending(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO, TransactionScope::Savepoint);
    // Handed to refundPending as a function, so the payment record is read only for an order it
    // asks about. Without a record the default OnlinePayment comes back; otherwise it carries the
    // record's id and the amount PayMgr derives from that id and pay_amt.
    const auto paymentOf = [](qint64 ordersId) {
        std::map<std::string, std::string> record;
        PayMgr::GetInstance().GetPayOrderRecord(std::to_string(ordersId), record);
        CardOrders::OnlinePayment payment;
        if (!record.empty()) {
            payment.transactionId = JsonRead::integerOr(QJsonValue(QString::fromStdString(record["id"])), 0);
            payment.refundable = PayMgr::refundableAmount(
                payment.transactionId, JsonRead::moneyOr(QString::fromStdString(record["pay_amt"]), 0));
        }
        return payment;
    };
    return CommittedReply::commitOnSuccess(
        tx, CardOrders::refundPending(value, paymentOf), QStringLiteral("会员退费挂单失败"));
}

QJsonObject User::returnMemberPay(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO, TransactionScope::Savepoint);
    return CommittedReply::commitOnSuccess(tx, CardOrders::refundPay(value), QStringLiteral("退款失败"));
}

QJsonObject User::show(int user_id)
{
    return MemberRecords::show(user_id);
}

QJsonObject User::upUser(QJsonObject value)
{
    // Set by MemberRecords::upUser through the pointer. It decides whether the cloud is told at
    // all: a failed update, or one that leaves the flag false, returns the local reply directly.
    bool unbound = false;
    QJsonObject reply;
    {
        // The inner block ends tx before the cloud is contacted, so this scope does not stay open
        // while a network answer is awaited.
        TransactionScope tx(Q_FUNC_INFO);
        reply = CommittedReply::commitOnSuccess(
            tx, MemberRecords::upUser(value, &unbound), QStringLiteral("修改失败"));
    }
    if (reply.value(QStringLiteral("status")).toInt() != 200 || !unbound)
        return reply;
    // The cloud drops the member's binding too; the local change (committed above) stands whatever
    // it answers, and a terminal is answered once it did.
    const QString tel = Database::selectValue(QStringLiteral("select tel from user where id = ")
            + SqlQuote::integer(JsonRead::integerOr(value.value(QStringLiteral("id")), 0)),
        QStringLiteral("tel"));
    // The callback receives the cloud's refusal text, empty when there is none. A refusal replaces
    // only the message; the status stays 200 because the local change is already committed.
    return WechatBinding::tellCloudUnbound(tel, [reply](const QString &refusal) {
        QJsonObject told = reply;
        if (!refusal.isEmpty())
            told.insert(QStringLiteral("message"), refusal);
        return told;
    }).run();
}

void User::userBindNotice(QString openid, QString phone)
{
    WechatBinding::pushedBinding(openid, phone);
}

QJsonObject User::switchAccount()
{
    // g_pXprinter may be null, so the flag is reset only when the object exists; the answer is a
    // success either way.
    if (g_pXprinter)
        g_pXprinter->setStaffLoginDone(false);
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("切换成功"));
    qDebug() << reply << "returnData" << "User::switchAccount";
    return reply;
}

QJsonObject User::notSyncUser()
{
    // There is no paging: every user row whose sync_type is 0 comes back, reduced to id and tel.
    return BridgeReply::ok(QStringLiteral("查询成功"),
        Database::selectList(QStringLiteral("select id,tel from user where sync_type = 0")));
}

QJsonObject User::syncUser(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, MemberRecords::syncUser(value), QStringLiteral("同步错误"));
}

QJsonObject User::syncMemeberBalance(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    // The bool only decides whether tx is committed; the reply is an empty object in both cases.
    if (MemberRecords::syncMemeberBalance(value))
        tx.commit();
    return QJsonObject();
}

QJsonObject User::addUserMember(QJsonObject value)
{
    TransactionScope tx(Q_FUNC_INFO);
    // This guard and the rights check both return before quickIssue runs, so a refused call issues
    // no card. The guard comes first, so a call that follows too quickly does not get as far as
    // the rights check.
    if (!SubmitGuard::pass())
        return BridgeReply::fail(QStringLiteral("点击过快，1秒内存在多次请求"));
    if (const auto refusal = MoneyRights::checkCardSale(value))
        return *refusal;
    return CommittedReply::commitOnSuccess(tx, MemberSale::quickIssue(value), QStringLiteral("添加失败"));
}

QJsonObject User::aloneSelUserCloud(QJsonObject value)
{
    // A second click during a lookup is answered at once. The flag is only tested here;
    // lookUpChainMember sets it.
    if (m_busy)
        return BridgeReply::fail(QStringLiteral("请勿重复点击"));
    return lookUpChainMember(JsonRead::textOr(value.value(QStringLiteral("tel"))), 0, true);
}

QJsonObject User::aloneAddUserCloud(QJsonObject value)
{
    // Whatever rows the page passes are left unread: card balances that checkout trusts come
    // only from the cloud's own reply.
    if (m_busy)
        return BridgeReply::fail(QStringLiteral("请勿重复点击"));
    // Differs from aloneSelUserCloud only in passing on is_wx, where the other method sends 0; the
    // number goes into the time record and the final listing.
    return lookUpChainMember(JsonRead::textOr(value.value(QStringLiteral("tel"))),
        int(JsonRead::integerOr(value.value(QStringLiteral("is_wx")), 0)), true);
}

QJsonObject User::userCloud(QJsonObject value)
{
    // lookUpChainMember calls this with tel and is_wx alone, and page is then an empty object.
    // is_wx is read as a flag here: any number other than 0 counts as true.
    const QJsonObject reply = ChainMembers::listing(JsonRead::textOr(value.value(QStringLiteral("tel"))),
        value.value(QStringLiteral("page")).toObject(),
        JsonRead::integerOr(value.value(QStringLiteral("is_wx")), 0) != 0);
    // Also releases the flag for lookUpChainMember, whose path through this method does not clear
    // it itself. Without this line later page lookups would be refused as repeated clicks.
    m_busy = false;
    return reply;
}

// Fetches a member from the cloud, stores the rows here and then answers. With listing true the
// result is a reply for the page. With listing false an empty object means the caller may go on,
// and anything else is a failure to pass on; a member of this venue only, for whom nothing is
// stored, gives the empty object too.
QJsonObject User::lookUpChainMember(const QString &tel, int isWx, bool listing)
{
    qDebug() << "接口开始" << "User::aloneSelUserCloud" << tel;
    // An empty number would ask the cloud for every member of the chain.
    if (tel.isEmpty())
        return BridgeReply::fail(QStringLiteral("请输入完整手机号"));
    // Set after the check for an empty number, so that refusal leaves the flag alone. From here on
    // each return has to clear it, directly or through userCloud.
    m_busy = true;
    QJsonObject record { { QStringLiteral("start_timestamp"), SystemClock::now().toString(TimeText::kLogStamp) },
        { QStringLiteral("tel"), tel }, { QStringLiteral("is_wx"), isWx } };
    const QJsonObject reply = ChainMembers::fetch(tel);
    // A failed fetch goes back whole, with its own status and message, and nothing is stored.
    if (JsonRead::integerOr(reply.value(QStringLiteral("status")), 0) != 200) {
        m_busy = false;
        return reply;
    }
    // A member who belongs to this venue only: the cards here, nothing stored.
    if (reply.contains(QStringLiteral("is_chain"))
        && JsonRead::integerOr(reply.value(QStringLiteral("is_chain")), 1) == 0) {
        // Reached only when is_chain is present and 0; a reply without the field goes on as a
        // chain member.
        m_busy = false;
        return listing ? MemberCards::select(QJsonObject { { QStringLiteral("tel"), tel } }) : QJsonObject();
    }
    // A reply that fails this test is stopped before a transaction opens, so store is called only
    // with data that passed it.
    if (!ChainMembers::storable(reply)) {
        m_busy = false;
        return BridgeReply::fail(QStringLiteral("未查询到连锁会员"));
    }
    {
        // The block closes tx before loadVenueNames and the listing run, so both come after the
        // commit. store and commit can each fail; either way the flag is cleared and the page gets
        // the same message.
        TransactionScope tx(Q_FUNC_INFO);
        if (!ChainMembers::store(reply.value(QStringLiteral("data")).toObject(), ChainMembers::Store::Refresh)) {
            tx.rollback();
            m_busy = false;
            return BridgeReply::fail(QStringLiteral("连锁会员保存失败"));
        }
        if (!tx.commit()) {
            m_busy = false;
            return BridgeReply::fail(QStringLiteral("连锁会员保存失败"));
        }
    }
    ChainMembers::loadVenueNames();
    if (!listing) {
        m_busy = false;
        // No answer is built on this path whose message could be copied, so the time record gets
        // an empty one and no end_timestamp; the listing path fills in both.
        record.insert(QStringLiteral("message"), QString());
        ShiftHandover::requestTimeRecord(record);
        return {};
    }
    const QJsonObject answer
        = userCloud(QJsonObject { { QStringLiteral("tel"), tel }, { QStringLiteral("is_wx"), isWx } });
    record.insert(QStringLiteral("end_timestamp"), SystemClock::now().toString(TimeText::kLogStamp));
    record.insert(QStringLiteral("message"), answer.value(QStringLiteral("message")));
    ShiftHandover::requestTimeRecord(record);
    qDebug() << "接口结束" << "User::aloneSelUserCloud";
    return answer;
}

QJsonObject User::chainRefillMemberList(QJsonObject value)
{
    return ChainRefills::list(value);
}

namespace {

// Runs one write in a transaction of its own: true from write leads to the commit, false to a
// rollback. The callers return nothing, so a failed commit shows only in the log.
void storeOutcome(const char *owner, const std::function<bool()> &write)
{
    TransactionScope tx(owner);
    if (!write()) {
        tx.rollback();
        return;
    }
    if (!tx.commit())
        qWarning() << owner << "not stored";
}

} // namespace

// Called from a queued connection whose receiver is the application object, so it runs in that
// object's thread and not in the job's. rowId is the multipleShopMemberDeduct row that holds the
// request; the three methods below work the same way.
void User::refillCloudPendingSucceed(qint64 rowId, QJsonObject reply)
{
    storeOutcome(Q_FUNC_INFO, [&] { return ChainRefillOutcome::pendingSucceeded(rowId, reply); });
}

// requestTime is the moment the order was asked for, taken before the job started, not the time of
// the failure.
void User::refillCloudPendingFail(QString requestTime, qint64 rowId, QJsonObject failure)
{
    storeOutcome(Q_FUNC_INFO, [&] { return ChainRefillOutcome::pendingFailed(requestTime, rowId, failure); });
}

void User::refillCloudPayFail(qint64 rowId, QJsonObject failure)
{
    storeOutcome(Q_FUNC_INFO, [&] { return ChainRefillOutcome::payFailed(rowId, failure); });
}

void User::refillCloudPaySucceed(qint64 venueId, QJsonObject request, qint64 rowId, QJsonObject reply)
{
    storeOutcome(Q_FUNC_INFO, [&] {
        // Two separate results come back: written decides between commit and rollback, changed
        // whether running sessions need new prices. This runs inside storeOutcome's transaction,
        // so afterCommit is called while that is still open.
        const ChainRefillOutcome::Paid paid = ChainRefillOutcome::paySucceeded(venueId, request, rowId, reply);
        if (paid.changed) {
            // The card's running sessions are priced with its new balance once it is stored.
            TransactionScope::afterCommit([paid] {
                // Sessions are looked up by card and venue together, because the same card id can
                // occur at several venues.
                for (const qint64 id : ChainRefillOutcome::openSessionsOf(paid.cardId, paid.venueId))
                    Initialize::instance().CalculateCost(static_cast<int>(id), 0);
            });
        }
        return paid.written;
    });
}

QJsonObject User::equipmentUserSearch(QJsonObject value)
{
    qDebug() << "接口开始" << "User::equipmentUserSearch";
    const QString text = JsonRead::textOr(value.value(QStringLiteral("text")));
    if (text.isEmpty())
        return BridgeReply::fail(QStringLiteral("请输入查询内容"));
    const qint64 where = JsonRead::integerOr(value.value(QStringLiteral("outletType")), 0);
    // 1 goes straight to the search, 2 insists on a successful cloud lookup first, 3 tries one and
    // ignores its result. A missing outletType reads as 0 and is refused. The check also keeps the
    // cast to MemberSearch::Where within 1 to 3.
    if (where < 1 || where > 3)
        return BridgeReply::fail(QStringLiteral("请选择本店或连锁方式查询"));
    if (where == 2) {
        if (g_nMainStoreId == 0)
            return BridgeReply::fail(QStringLiteral("非连锁店"));
        // The text is sent to the cloud as a member's tel, so a fragment is turned away: 4 digits
        // get the refusal, 11 characters go on to the lookup.
        if (text.size() != 11)
            return BridgeReply::fail(QStringLiteral("连锁店搜索请输入完整的手机号"));
        // The member's rows fetched into the chain copies first; a failed fetch is the answer.
        const QJsonObject fetched = lookUpChainMember(text, 0, false);
        if (!fetched.isEmpty())
            return fetched;
    } else if (where == 3) {
        // Without the cloud the search answers from the copies stored earlier.
        lookUpChainMember(text, 0, false);
    }
    const QJsonObject answer = MemberSearch::search(value, static_cast<MemberSearch::Where>(where));
    qDebug() << "接口结束" << "User::equipmentUserSearch" << answer.value(QStringLiteral("total"));
    return answer;
}

namespace {

// The cloud's "msg" as the answer's message; a failed request keeps its own message.
QJsonObject withCloudMessage(QJsonObject reply)
{
    if (reply.contains(QStringLiteral("msg")))
        reply.insert(QStringLiteral("message"), JsonRead::textOr(reply.value(QStringLiteral("msg"))));
    return reply;
}

QJsonObject notBoundHere(QJsonObject reply)
{
    // Status and both message fields are overwritten, since a cloud reply may carry its own msg;
    // its other fields stay. getMemberSreachTypeCallBack passes an empty object and so gets just
    // these three.
    reply.insert(QStringLiteral("status"), 400);
    reply.insert(QStringLiteral("message"), QStringLiteral("未绑定本店！"));
    reply.insert(QStringLiteral("msg"), QStringLiteral("未绑定本店！"));
    return reply;
}

} // namespace

QJsonObject User::getMemberSreachQRCode()
{
    return ChainMembers::memberCode([](const QJsonObject &answer) {
        return PeerAsk::reply(withCloudMessage(answer));
    }).run();
}

QJsonObject User::getMemberSreachType(QJsonObject value)
{
    const QString scene = JsonRead::textOr(value.value(QStringLiteral("scene_rand")));
    return ChainMembers::scannedMember(scene, [](const QJsonObject &answer) {
        // The member is looked up here when the reply is made: the venue's rows as they are then.
        return PeerAsk::done([answer] {
            // A failed cloud answer returns before the local lookup. A member the cloud knows but
            // boundTel does not find here therefore ends with 400 instead of the cloud's 200.
            QJsonObject reply = withCloudMessage(answer);
            if (JsonRead::integerOr(reply.value(QStringLiteral("status")), 0) != 200)
                return reply;
            const QString tel = MemberSearch::boundTel(JsonRead::textOr(reply.value(QStringLiteral("tel"))));
            if (tel.isEmpty())
                return notBoundHere(reply);
            // The tel found by boundTel replaces the one the cloud sent.
            reply.insert(QStringLiteral("tel"), tel);
            return reply;
        });
    }).run();
}

QJsonObject User::getMemberSreachTypeCallBack(QString str)
{
    // Text that is not a JSON object parses to an empty one, so the lookup then runs without a tel
    // instead of stopping at the parse.
    const QJsonObject value = QJsonDocument::fromJson(str.toUtf8()).object();
    const QString tel = MemberSearch::boundTel(JsonRead::textOr(value.value(QStringLiteral("tel"))));
    if (tel.isEmpty())
        return notBoundHere(QJsonObject());
    return QJsonObject { { QStringLiteral("tel"), tel }, { QStringLiteral("status"), 200 },
        { QStringLiteral("message"), QStringLiteral("查找成功") } };
}

namespace {

// The venue of the chain that asks about one of our cards, through the cloud only: it names
// itself under "target_stadium_id" or "origin_stadium_id" (both, when given, alike); 0 when the
// request comes from anyone else or names this venue, which never asks itself.
qint64 askingChainVenue(const QJsonObject &value)
{
    // The venue's own page gives 0 as well, so the calls guarded by this cannot be made from the
    // counter.
    if (RemoteCaller::kind() != RemoteCaller::kVenue)
        return 0;
    const bool named = value.contains(QStringLiteral("target_stadium_id"));
    // target_stadium_id goes first. For a chain venue 12, origin 12 alone gives 12, and so do
    // target 12 and origin 12 together; target 12 with origin 15 gives 0 in the last test. A
    // target that is present but reads as 0 is not replaced by the origin.
    const qint64 venue
        = JsonRead::integerOr(value.value(QLatin1String(named ? "target_stadium_id" : "origin_stadium_id")), 0);
    // The chain list and this venue's id are compared as text, hence the conversion. The trim
    // matters: with a stray space in g_strStadiumId this venue would pass for another one.
    if (venue == 0 || !g_listChainVenue.contains(QString::number(venue))
        || QString::number(venue) == g_strStadiumId.trimmed())
        return 0;
    if (value.contains(QStringLiteral("origin_stadium_id"))
        && JsonRead::integerOr(value.value(QStringLiteral("origin_stadium_id")), 0) != venue)
        return 0;
    return venue;
}

// Another venue asks us to refill one of our cards: never as a gift, which no one at that venue
// may give from our cards.
bool chainRequestRefused(const QJsonObject &value)
{
    // Either reason is enough to refuse. The balance and deduction calls use askingChainVenue
    // alone.
    return askingChainVenue(value) == 0 || JsonRead::integerOr(value.value(QStringLiteral("is_free")), 0) != 0;
}

QJsonObject chainRefused(const QJsonObject &value)
{
    qWarning() << "chain refill refused from kind" << RemoteCaller::kind()
               << value.value(QStringLiteral("target_stadium_id"));
    return BridgeReply::busy(value, NoRight::text());
}

// Gives the one-line JSON kept in a row's data column, which refillMemberCloudPay parses back into
// an object.
QString compactText(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace

QJsonObject User::refillChainMemberPending(QJsonObject value)
{
    if (chainRequestRefused(value))
        return chainRefused(value);
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(tx, CardOrders::chainRefillPending(value), QStringLiteral("生成订单错误"));
}

QJsonObject User::refillChainMemberPay(QJsonObject value)
{
    if (chainRequestRefused(value))
        return chainRefused(value);
    TransactionScope tx(Q_FUNC_INFO);
    qint64 cardId = 0;
    const QJsonObject reply = CardOrders::chainRefillPay(value, &cardId);
    // cardId stays 0 unless chainRefillPay sets it; without the second test a 0 would select the
    // unpaid records whose member_id is 0.
    if (reply.value(QStringLiteral("status")).toInt() == 200 && cardId != 0) {
        // The member's running sessions are priced with the credited card once it is stored.
        TransactionScope::afterCommit([cardId] {
            const QJsonObject open = Database::selectList(
                QStringLiteral("select id from billingRecord where is_pay = 0 and member_id = ")
                + SqlQuote::integer(cardId));
            for (const QJsonValue &row : open)
                Initialize::instance().CalculateCost(row.toObject().value(QStringLiteral("id")).toVariant().toInt(), 0);
        });
    }
    return CommittedReply::commitOnSuccess(tx, reply, QStringLiteral("支付失败"));
}

QJsonObject User::refillMemberCloudPending(QJsonObject value)
{
    qDebug() << value << "接口开始" << "User::refillMemberCloudPending";
    const qint64 userId = JsonRead::integerOr(value.value(QStringLiteral("user_id")), 0);
    const qint64 cardId = JsonRead::integerOr(value.value(QStringLiteral("member_id")), 0);
    const qint64 venueId = JsonRead::integerOr(value.value(QStringLiteral("stadium_id")), 0);
    // These inserts overwrite whatever the page sent. askingChainVenue reads this id to learn who
    // asks and wants origin_stadium_id, set further down, to be the same number.
    value.insert(QStringLiteral("target_stadium_id"), g_strStadiumId);
    value.insert(QStringLiteral("target_stadium_name"), g_strStadiumName);
    // Card ids repeat across venues: the copy is named by its venue too.
    if (Database::selectListOne(QStringLiteral("select id from userMemberCloud where status = 1 and user_id = ")
            + SqlQuote::integer(userId) + QStringLiteral(" and id = ") + SqlQuote::integer(cardId)
            + QStringLiteral(" and stadium_id = ") + SqlQuote::integer(venueId))
            .isEmpty())
        return BridgeReply::fail(QStringLiteral("未查询到会员卡信息"));
    if (JsonRead::integerOr(value.value(QStringLiteral("status")), 0) != 0)
        return BridgeReply::fail(QStringLiteral("前端传参错误"));
    const QString requestTime = SystemClock::now().toString(TimeText::kDateTime);
    value.insert(QStringLiteral("admin_name"), g_strOperatorName);
    value.insert(QStringLiteral("origin_stadium_id"), g_strStadiumId.toInt());
    // The trade number is the request's key at the home venue: a repeat after a lost reply finds
    // the order first made instead of making a second one.
    value.insert(QStringLiteral("order_id"), Database::createOrderNumber(9));

    // The row is written before the job starts, so there is a row for the outcome to refer to. Its
    // id is added to value only afterwards: the job and the page receive it, the stored text does
    // not contain it. Type 8 is what the pay and info methods select on.
    const QJsonObject row = Orders().insertMultipleShopMemberDeduct(QJsonObject {
        { QStringLiteral("data"), compactText(value) }, { QStringLiteral("order_id"), QStringLiteral("0") },
        { QStringLiteral("type"), QStringLiteral("8") } });
    if (row.value(QStringLiteral("status")).toInt() != 200)
        return BridgeReply::fail(QStringLiteral("续费失败"));
    const qint64 rowId = JsonRead::integerOr(row.value(QStringLiteral("id")), 0);
    value.insert(QStringLiteral("id"), rowId);

    auto *job = new ChainRefillMemberPending;
    // Both signals are connected before start(), since a job that ends quickly could otherwise
    // emit with no one listening. rowId is captured by copy because this method may have returned
    // by then.
    QObject::connect(job, &ChainRefillMemberPending::succeed, QCoreApplication::instance(),
        [rowId](QJsonObject reply) { User::refillCloudPendingSucceed(rowId, reply); }, Qt::QueuedConnection);
    QObject::connect(job, &ChainRefillMemberPending::fail, QCoreApplication::instance(),
        [rowId, requestTime](QJsonObject failure) { User::refillCloudPendingFail(requestTime, rowId, failure); },
        Qt::QueuedConnection);
    // The job deletes itself once its thread has finished, so no other code may delete it or keep
    // the pointer.
    QObject::connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->setData(value);
    job->start();

    // Accepted says only that the job was started. The id in value is what the page needs to ask
    // refillMemberCloudInfo for the result.
    const QJsonObject reply = BridgeReply::accepted(QStringLiteral("正在创建连锁店续费订单"), value);
    qDebug() << reply << "User::refillMemberCloudPending";
    return reply;
}

QJsonObject User::refillMemberCloudPay(QJsonObject value)
{
    qDebug() << value << "接口开始" << "User::refillMemberCloudPay";
    // The home venue gives nothing away from its cards at another venue's word.
    if (JsonRead::integerOr(value.value(QStringLiteral("is_free")), 0) != 0)
        return BridgeReply::fail(NoRight::text());
    const qint64 rowId = JsonRead::integerOr(value.value(QStringLiteral("id")), 0);
    const qint64 venueId = JsonRead::integerOr(value.value(QStringLiteral("stadium_id")), 0);
    value.insert(QStringLiteral("target_stadium_id"), g_strStadiumId);
    value.insert(QStringLiteral("target_stadium_name"), g_strStadiumName);

    // An order can be paid only in status 1. This read supplies the stored request; the update
    // below tests the status again, because another call could move the row in between.
    const QJsonObject row = Database::selectListOne(
        QStringLiteral("select * from multipleShopMemberDeduct where type = 8 and status = 1 and id = ")
        + SqlQuote::integer(rowId));
    if (row.isEmpty())
        return BridgeReply::fail(QStringLiteral("未查询到订单"));
    QJsonObject merged = QJsonDocument::fromJson(row.value(QStringLiteral("data")).toString().toUtf8()).object();
    // The order's trade number lets the home venue answer a repeated payment with its outcome.
    value.insert(QStringLiteral("trade_no"), JsonRead::textOr(merged.value(QStringLiteral("trade_no"))));
    // Fields in value win and stored fields it lacks survive: stored a = 1, b = 2 with b = 3 in
    // value gives a = 1, b = 3. trade_no was taken from the stored text just before, so one sent
    // by the page has no effect.
    for (auto it = value.constBegin(); it != value.constEnd(); ++it)
        merged.insert(it.key(), it.value());
    std::optional<int> moved;
    {
        TransactionScope tx(Q_FUNC_INFO);
        // This claims the order. Of two calls for the same row one finds status 1 and changes a
        // row; the other changes 0 rows and is refused as if the order did not exist.
        // refillMemberCloudInfo reports status 3 as still in progress.
        moved = Write::runCounted(
            Write::Statement(QStringLiteral("update multipleShopMemberDeduct set status = 3,data = ? "
                                            "where status = 1 and id = ?"),
                { compactText(merged), rowId }),
            Mirror::None, "User::refillMemberCloudPay", __LINE__);
        // The commit is tried only when exactly one row moved, and the job is created only after
        // it succeeded, so no payment request goes out for an order that is not marked.
        if (!moved || *moved != 1 || !tx.commit())
            return BridgeReply::fail(QStringLiteral("未查询到订单"));
    }

    auto *job = new ChainRefillMemberPay;
    // The success handler gets the request as the job does. Both receive value and not merged,
    // which is kept in the row alone.
    const QJsonObject request = value;
    QObject::connect(job, &ChainRefillMemberPay::succeed, QCoreApplication::instance(),
        [rowId, venueId, request](QJsonObject reply) { User::refillCloudPaySucceed(venueId, request, rowId, reply); },
        Qt::QueuedConnection);
    QObject::connect(job, &ChainRefillMemberPay::fail, QCoreApplication::instance(),
        [rowId](QJsonObject failure) { User::refillCloudPayFail(rowId, failure); }, Qt::QueuedConnection);
    QObject::connect(job, &QThread::finished, job, &QObject::deleteLater);
    job->setData(value);
    job->start();

    const QJsonObject reply = BridgeReply::accepted(QStringLiteral("正在处理连锁店会员续费"), value);
    qDebug() << reply << "User::refillMemberCloudPay";
    return reply;
}

QJsonObject User::refillMemberCloudInfo(QJsonObject value)
{
    const qint64 rowId = JsonRead::integerOr(value.value(QStringLiteral("id")), 0);
    // type only has to be present and not 0; the query looks for type 8 whatever number was sent.
    if (rowId == 0 || JsonRead::integerOr(value.value(QStringLiteral("type")), 0) == 0)
        return BridgeReply::fail(QStringLiteral("前端传参错误"));
    const QJsonObject row = Database::selectListOne(
        QStringLiteral("select * from multipleShopMemberDeduct where type = 8 and id = ") + SqlQuote::integer(rowId));
    QJsonObject reply;
    if (row.isEmpty()) {
        reply = BridgeReply::fail(QStringLiteral("未查询到连锁店续费信息"));
    } else {
        // 0 and 3 mean that an outcome is still awaited. In any other status the reply saved as
        // JSON in the massage column is returned as it was stored, and an empty column counts as a
        // failed refill.
        const qint64 status = row.value(QStringLiteral("status")).toVariant().toLongLong();
        const QString result = row.value(QStringLiteral("massage")).toString();
        if (status == 0 || status == 3)
            reply = BridgeReply::accepted(QStringLiteral("正在续费中"));
        else if (result.isEmpty())
            reply = BridgeReply::fail(QStringLiteral("续费失败"));
        else
            reply = QJsonDocument::fromJson(result.toUtf8()).object();
    }
    qDebug() << reply << "User::refillMemberCloudInfo";
    return reply;
}

QJsonObject User::multipleShopMemberBalance(QJsonObject value)
{
    // A balance is given only to a recognised venue of the chain, by the same test as a deduction;
    // is_free plays no part, as nothing is credited.
    if (askingChainVenue(value) == 0)
        return chainRefused(value);
    return CrossStoreCards::balance(value);
}

QJsonObject User::multipleShopSubtractMemberBalance(QJsonObject value)
{
    // The number that passed the check is kept and handed to deduct, so the deduction is made for
    // that venue.
    const qint64 venue = askingChainVenue(value);
    if (venue == 0)
        return chainRefused(value);
    TransactionScope tx(Q_FUNC_INFO);
    return CommittedReply::commitOnSuccess(
        tx, CrossStoreCards::deduct(value, venue), QStringLiteral("卡扣失败，原店执行失败"));
}
