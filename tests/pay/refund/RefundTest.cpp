#include "app/RemoteCommands.h"
#include "billing/members/MemberCardLists.h"
#include "billing/statements/BusinessOverview.h"
#include "billing/statements/ShiftReport.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/orders/Orders.h"
#include "bridge/stadium/Stadium.h"
#include "bridge/user/User.h"
#include "db/TransactionScope.h"
#include "db/tables/paymentAsk.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/remote/MoneyGate.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/PageRefunds.h"
#include "support/PayVenue.h"
#include "support/SmartScreenCloud.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>

#include <QtTest>

// Refunds of online payments against the payment service's stand-in (which refunds a request key
// once and never above a transaction's remainder) and the cloud's smart-screen refund endpoint:
// the remainder kept here, the outcomes of the wait, a lost answer retried, the state of one
// refund and the re-check of open ones.
class RefundTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void remainder_data();
    void remainder();
    void oneTransactionAsThePageSendsIt();
    void outcome_data();
    void outcome();
    void failedRefundFreesItsAmount();
    void aRefundUnderWayHoldsNoOne();
    void lostAnswerRetriedOnce_data();
    void lostAnswerRetriedOnce();
    void requestThatNeverArrived();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void requestAsSent_data();
    void requestAsSent();
    void amountsInTwoDecimals();
    void stateOfOneRefund_data();
    void stateOfOneRefund();
    void recheckOfOpenRefunds();
    void smartScreenRefund();
    void smartScreenRefundDoesNotWait();
    void smartScreenResult_data();
    void smartScreenResult();
    void smartScreenResultLeavesFinishedRefunds();
    void refusedInsideAnOpenTransaction();
    void prepaymentRefundedOnline_data();
    void prepaymentRefundedOnline();
    void aPrepaymentsRefundWhoseAnswerIsLostIsBookedOnceFound();
    void cardRefundBookedOnceGivenBack_data();
    void cardRefundBookedOnceGivenBack();

private:
    static PayMgr &pay() { return PayMgr::GetInstance(); }
    static QString value(const QString &sql) { return PayVenue::value(sql); }
    static QJsonObject refund(qint64 ordersId, const QList<QPair<qint64, double>> &lines,
        const QString &remark = QStringLiteral("反结账"));
    static QJsonObject line(qint64 transactionId, double money, qint64 ordersId)
    {
        return QJsonObject { { "transaction_id", transactionId }, { "money", money },
            { "orders_tb_id", ordersId } };
    }
    static QString states()
    {
        return LocalSql::column(
            QStringLiteral("select status from online_pay_refund_record order by transaction_id, primary_id"))
            .join(',');
    }
    static QString queued() { return LocalSql::column(QStringLiteral("select value from sql")).join('\n'); }

    PayVenue m_venue;
};

void RefundTest::initTestCase()
{
    QVERIFY(m_venue.makeOnce());
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void RefundTest::init()
{
    QVERIFY(m_venue.open());
    pay().setRefundWaitMs(30000);
    QVERIFY(m_venue.paid(7001, QStringLiteral("P7001"), 100, 501));
    QVERIFY(m_venue.paid(7002, QStringLiteral("P7002"), 50, 501));
}

void RefundTest::cleanup()
{
    m_venue.service.reset();
}

QJsonObject RefundTest::refund(
    qint64 ordersId, const QList<QPair<qint64, double>> &lines, const QString &remark)
{
    QJsonArray transaction;
    double amount = 0;
    for (const auto &entry : lines) {
        transaction.append(line(entry.first, entry.second, ordersId));
        amount += entry.second;
    }
    Orders orders;
    return pageRefund(QJsonObject { { "transaction", transaction }, { "amount", amount },
        { "orders_id", ordersId }, { "remark", remark } });
}

// ---- never beyond what was paid -------------------------------------------------------------

void RefundTest::remainder_data()
{
    QTest::addColumn<double>("second");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<double>("refunded");
    QTest::newRow("50 of the 40 left refused")
        << 50.0 << 400 << QStringLiteral("退款金额超过可退金额") << 60.0;
    QTest::newRow("the 40 left refunded") << 40.0 << 200 << QStringLiteral("退款成功") << 100.0;
    QTest::newRow("a cent too much") << 40.01 << 400 << QStringLiteral("退款金额超过可退金额") << 60.0;
}

void RefundTest::remainder()
{
    QFETCH(double, second);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(double, refunded);
    const QJsonObject first = refund(501, { { 7001, 60 } });
    QCOMPARE(first.value("status").toInt(), 200);
    QCOMPARE(first.value("message").toString(), QStringLiteral("退款成功"));
    QCOMPARE(m_venue.service->batches(), 1);

    const QJsonObject reply = refund(501, { { 7001, second } });
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    // A refused line sends nothing at all.
    QCOMPARE(m_venue.service->batches(), status == 200 ? 2 : 1);
    QCOMPARE(PayVenue::refundedOf(7001).toDouble(), refunded);
}

void RefundTest::oneTransactionAsThePageSendsIt()
{
    Orders orders;
    const QJsonObject above { { "orders_id", 501 }, { "transaction_id", 7002 }, { "amount", 50.01 },
        { "remark", "" } };
    QCOMPARE(pageRefund(above), BridgeReply::fail(QStringLiteral("退款金额超过可退金额")));
    QCOMPARE(m_venue.service->batches(), 0);
    QJsonObject all = above;
    all.insert("amount", 50);
    QCOMPARE(pageRefund(all).value("message").toString(), QStringLiteral("退款成功"));
    QCOMPARE(PayVenue::refundedOf(7002).toDouble(), 50.0);
}

// ---- what the wait ends with ----------------------------------------------------------------

void RefundTest::outcome_data()
{
    QTest::addColumn<int>("answered");
    QTest::addColumn<QList<int>>("outcomes");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("rowStates");
    QTest::addColumn<double>("refunded7002");
    QTest::newRow("8/8") << 1 << QList<int> { 8, 8 } << 200 << QStringLiteral("退款成功") << "8,8" << 20.0;
    QTest::newRow("8/9") << 1 << QList<int> { 8, 9 } << 200 << QStringLiteral("退款失败，请手动进行退款")
                         << "8,9" << 0.0;
    // Still under way when the wait is over: never "failed", the outcome is being checked.
    QTest::newRow("stuck") << 1 << QList<int> { 8, 1 } << 400 << PayMgr::checkingText() << "8,1" << 20.0;
    QTest::newRow("failed at once, no wait")
        << 9 << QList<int> { 8, 8 } << 400 << QStringLiteral("退款被拒绝") << "9,9" << 0.0;
}

void RefundTest::outcome()
{
    QFETCH(int, answered);
    QFETCH(QList<int>, outcomes);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, rowStates);
    QFETCH(double, refunded7002);
    pay().setRefundWaitMs(2500);
    m_venue.service->setRefundScript(answered, outcomes);
    m_venue.service->clearSeen();
    const QJsonObject reply = refund(501, { { 7001, 30 }, { 7002, 20 } });
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    QVERIFY(reply.contains("data") && reply.value("data").isNull());
    QCOMPARE(states(), rowStates);
    QCOMPARE(PayVenue::refundedOf(7001).toDouble(), answered == 9 ? 0.0 : 30.0);
    QCOMPARE(PayVenue::refundedOf(7002).toDouble(), refunded7002);
    QCOMPARE(m_venue.service->count("/api/pay/refundStatus") > 0, answered != 9);
    // The rows name their order and carry the reason.
    QCOMPARE(LocalSql::column(QStringLiteral(
                 "select distinct orders_tb_id || '/' || reason from online_pay_refund_record")),
        QStringList { QStringLiteral("501/聚合支付退款") });
}

void RefundTest::failedRefundFreesItsAmount()
{
    m_venue.service->setRefundScript(1, { 9 });
    QCOMPARE(refund(501, { { 7002, 50 } }).value("message").toString(),
        QStringLiteral("退款失败，请手动进行退款"));
    QCOMPARE(PayVenue::refundedOf(7002).toDouble(), 0.0);
    // The whole 50 can be refunded again.
    m_venue.service->setRefundScript(1, { 8 });
    QCOMPARE(refund(501, { { 7002, 50 } }).value("message").toString(), QStringLiteral("退款成功"));
    QCOMPARE(PayVenue::refundedOf(7002).toDouble(), 50.0);
    QCOMPARE(states(), QStringLiteral("9,8"));
}

void RefundTest::aRefundUnderWayHoldsNoOne()
{
    // The service answers the refund "under way" and keeps saying so. While the page's refund
    // waits for its final state, the cashier's thread serves a timer and another page call at
    // once; the refund's answer comes after them, once the wait is over.
    pay().setRefundWaitMs(2500);
    m_venue.service->setRefundScript(1, { 1 });
    m_venue.service->clearSeen();
    QStringList events;
    int queriesWhenServed = -1;
    Orders page;
    QJsonObject answered;
    connect(&page, &Orders::refundAnswered, this, [&events, &answered](const QJsonObject &reply) {
        events << QStringLiteral("refund answered");
        answered = reply;
    });
    const QJsonObject now = page.refund(QJsonObject { { "transaction", QJsonArray { line(7001, 30, 501) } },
        { "amount", 30 }, { "orders_id", 501 }, { "remark", "" } });
    QVERIFY(now.contains("answerLater"));
    events << QStringLiteral("asked");
    QTimer::singleShot(0, this, [this, &events, &queriesWhenServed] {
        events << QStringLiteral("timer");
        if (BillingRecord().payType().value("status").toInt() == 200)
            events << QStringLiteral("page served");
        queriesWhenServed = m_venue.service->count("/api/pay/refundStatus");
    });
    QTRY_VERIFY_WITH_TIMEOUT(events.contains(QStringLiteral("refund answered")), 15000);
    QCOMPARE(events,
        QStringList({ QStringLiteral("asked"), QStringLiteral("timer"), QStringLiteral("page served"),
            QStringLiteral("refund answered") }));
    // Served while the refund still waited: its state was asked again after that.
    QVERIFY(queriesWhenServed >= 0);
    QVERIFY(m_venue.service->count("/api/pay/refundStatus") > queriesWhenServed);
    QCOMPARE(answered.value("answerOf"), now.value("answerLater"));
    QCOMPARE(answered.value("message").toString(), PayMgr::checkingText());
    // Under way it stays on file, its money counted as on its way.
    QCOMPARE(states(), QStringLiteral("1"));
    QCOMPARE(PayMgr::refundableAmount(7001, 100), 70.0);
}

void RefundTest::lostAnswerRetriedOnce_data()
{
    QTest::addColumn<QString>("key");
    QTest::newRow("key made from the batch") << QString();
    QTest::newRow("the caller's key") << QStringLiteral("regret-501-1");
}

void RefundTest::lostAnswerRetriedOnce()
{
    QFETCH(QString, key);
    m_venue.service->setRefundScript(1, { 8 }, true);
    auto refundOf = [&key](double money) {
        QJsonObject request { { "transaction", QJsonArray { line(7001, money, 501) } }, { "amount", money },
            { "orders_id", 501 }, { "remark", QStringLiteral("反结账") } };
        if (!key.isEmpty())
            request.insert("request_key", key);
        return pageRefund(request);
    };
    const QJsonObject lost = refundOf(60);
    QCOMPARE(lost.value("status").toInt(), 400);
    // Never "failed": the outcome is being checked.
    QCOMPARE(lost.value("message").toString(), PayMgr::checkingText());
    QCOMPARE(m_venue.service->refunds().size(), 1);
    // Recorded as asked before it went: the retry first learns from the service that it went.
    QCOMPARE(states(), QStringLiteral("2"));
    const QString firstKey = m_venue.service->lastBatch().value("request_key").toString();
    QVERIFY(!firstKey.isEmpty());
    if (!key.isEmpty())
        QCOMPARE(firstKey, key);

    // Asked again once the lost answer's time-out is over.
    SystemClock::advance(HttpMgr::RequestTimeoutMs() + 2000);
    const QJsonObject retried = refundOf(60);
    QCOMPARE(retried.value("message").toString(), QStringLiteral("退款成功"));
    QCOMPARE(m_venue.service->lastBatch().value("request_key").toString(), firstKey);
    QCOMPARE(m_venue.service->refunds().size(), 1);
    QCOMPARE(states(), QStringLiteral("8"));
    QCOMPARE(PayVenue::refundedOf(7001).toDouble(), 60.0);

    // A later refund of the rest is a new one, with a new key.
    if (key.isEmpty()) {
        QCOMPARE(refundOf(40).value("message").toString(), QStringLiteral("退款成功"));
        QVERIFY(m_venue.service->lastBatch().value("request_key").toString() != firstKey);
        QCOMPARE(m_venue.service->refunds().size(), 2);
    }
}

// The service never got the refund: the asked row holds its amount until the re-check learns
// so from the service's transaction; then the money may be refunded, once.
void RefundTest::requestThatNeverArrived()
{
    const int port = m_venue.service->port();
    m_venue.service->stop();
    QCOMPARE(refund(501, { { 7001, 60 } }).value("status").toInt(), 400);
    QCOMPARE(states(), QStringLiteral("2"));
    QCOMPARE(PayMgr::refundableAmount(7001, 100), 40.0);
    // Unknown yet: nothing more is sent meanwhile.
    QCOMPARE(refund(501, { { 7001, 60 } }).value("message").toString(),
        QStringLiteral("上一笔退款结果未知，请稍后再试"));

    QVERIFY(m_venue.service->start(port));
    SystemClock::advance(HttpMgr::RequestTimeoutMs() + 2000);
    pay().loadRefundRecords();
    QTRY_COMPARE_WITH_TIMEOUT(states(), QStringLiteral("9"), 10000);
    QCOMPARE(PayMgr::refundableAmount(7001, 100), 100.0);
    QCOMPARE(refund(501, { { 7001, 60 } }).value("message").toString(), QStringLiteral("退款成功"));
    QCOMPARE(m_venue.service->refunds().size(), 1);
    QCOMPARE(PayVenue::refundedOf(7001).toDouble(), 60.0);
}

void RefundTest::refusedBeforeSending_data()
{
    QTest::addColumn<int>("accountState");
    QTest::addColumn<qint64>("transaction");
    QTest::addColumn<QJsonValue>("money");
    QTest::addColumn<QString>("message");
    QTest::newRow("account not active")
        << 2 << qint64(7001) << QJsonValue(10) << QStringLiteral("账户状态未激活");
    QTest::newRow("unknown transaction")
        << 1 << qint64(7999) << QJsonValue(10) << QStringLiteral("退款失败，未查询到支付记录");
    QTest::newRow("nothing") << 1 << qint64(7001) << QJsonValue(0) << QStringLiteral("退款金额错误");
    QTest::newRow("negative") << 1 << qint64(7001) << QJsonValue(-5) << QStringLiteral("退款金额错误");
    QTest::newRow("a third decimal") << 1 << qint64(7001) << QJsonValue(1.005)
                                     << QStringLiteral("退款金额错误");
    QTest::newRow("text") << 1 << qint64(7001) << QJsonValue("ten") << QStringLiteral("退款金额错误");
}

void RefundTest::refusedBeforeSending()
{
    QFETCH(int, accountState);
    QFETCH(qint64, transaction);
    QFETCH(QJsonValue, money);
    QFETCH(QString, message);
    const_cast<PayAccountInfo &>(pay().account()).accountState = accountState;
    Orders orders;
    const QJsonObject reply = pageRefund(QJsonObject {
        { "transaction",
            QJsonArray { QJsonObject { { "transaction_id", transaction }, { "money", money } } } },
        { "orders_id", 501 } });
    QCOMPARE(reply, BridgeReply::fail(message));
    QCOMPARE(m_venue.service->batches(), 0);
    QCOMPARE(states(), QString());
}

void RefundTest::requestAsSent_data()
{
    QTest::addColumn<QJsonValue>("ordersId");
    QTest::addColumn<QJsonValue>("remark");
    QTest::addColumn<QJsonValue>("sentRemark");
    QTest::addColumn<QString>("rowOrder");
    QTest::newRow("reversal") << QJsonValue(501) << QJsonValue("反结账") << QJsonValue("反结账") << "501";
    QTest::newRow("empty remark") << QJsonValue(501) << QJsonValue("") << QJsonValue("聚合支付退款") << "501";
    QTest::newRow("no remark, no order")
        << QJsonValue(QJsonValue::Undefined) << QJsonValue(QJsonValue::Undefined) << QJsonValue() << "0";
}

void RefundTest::requestAsSent()
{
    QFETCH(QJsonValue, ordersId);
    QFETCH(QJsonValue, remark);
    QFETCH(QJsonValue, sentRemark);
    QFETCH(QString, rowOrder);
    QJsonObject request { { "transaction", QJsonArray { line(7001, 12.5, 501) } }, { "amount", 12.5 } };
    if (!ordersId.isUndefined())
        request.insert("orders_id", ordersId);
    if (!remark.isUndefined())
        request.insert("remark", remark);
    Orders orders;
    QCOMPARE(pageRefund(request).value("message").toString(), QStringLiteral("退款成功"));
    const QJsonObject sent = m_venue.service->lastBatch();
    QVERIFY(!sent.contains("orders_id"));
    QVERIFY(sent.contains("remark"));
    QCOMPARE(sent.value("remark"), sentRemark);
    QCOMPARE(sent.value("transaction").toArray().first().toObject().value("money").toDouble(), 12.5);
    QCOMPARE(value(QStringLiteral("select orders_tb_id from online_pay_refund_record")), rowOrder);
}

void RefundTest::amountsInTwoDecimals()
{
    // Refunded so far: 999999 of a payment of 1000100.
    QVERIFY(m_venue.paid(7003, QStringLiteral("P7003"), 1000100, 502));
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into online_pay_refund_record (primary_id, id, req_id, "
                       "transaction_id, refund_amt, status) values ('1', '80001', 'RQ-old', 7003, "
                       "999999, 8)")));
    QVERIFY(LocalSql::run(QStringLiteral("delete from sql")));
    m_venue.service->setRefundScript(1, { 8 });
    // The service's own record of the earlier refund is not there: it refunds against its payment.
    QCOMPARE(refund(502, { { 7003, 2 } }).value("message").toString(), QStringLiteral("退款成功"));
    QCOMPARE(PayVenue::refundedOf(7003).toDouble(), 1000001.0);
    QVERIFY2(queued().contains(QStringLiteral("refund_amt = '1000001.00'")), qPrintable(queued()));
    QVERIFY(!queued().contains(QStringLiteral("e+06")));
    // 99 is left: 100 is refused.
    QCOMPARE(
        refund(502, { { 7003, 100 } }).value("message").toString(), QStringLiteral("退款金额超过可退金额"));
}

// ---- the state of one refund, and the re-check -----------------------------------------------

void RefundTest::stateOfOneRefund_data()
{
    QTest::addColumn<QJsonValue>("id");
    QTest::addColumn<int>("result");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("rowState");
    QTest::addColumn<bool>("sent");
    QTest::newRow("known, as text") << QJsonValue("90001") << 8 << 200 << QStringLiteral("获取交易详情成功")
                                    << "8" << true;
    QTest::newRow("known, as a number")
        << QJsonValue(90001) << 8 << 200 << QStringLiteral("获取交易详情成功") << "8" << true;
    QTest::newRow("unknown to the service")
        << QJsonValue("4242") << 0 << 400 << QStringLiteral("获取交易详情失败") << "1" << true;
    QTest::newRow("no id") << QJsonValue(QJsonValue::Undefined) << 0 << 400
                           << QStringLiteral("退款编号不能为空") << "1" << false;
    QTest::newRow("empty id") << QJsonValue("") << 0 << 400 << QStringLiteral("退款编号不能为空") << "1"
                              << false;
}

void RefundTest::stateOfOneRefund()
{
    QFETCH(QJsonValue, id);
    QFETCH(int, result);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, rowState);
    QFETCH(bool, sent);
    // A refund applied, its answer stored; the service has since refunded it.
    pay().setRefundWaitMs(0);
    m_venue.service->setRefundScript(1, { 1 });
    refund(501, { { 7001, 30 } });
    QCOMPARE(states(), QStringLiteral("1"));
    m_venue.service->setRefundState(90001, 8);
    // A row of another refund with an empty id is never touched by a query without an id.
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into online_pay_refund_record (primary_id, id, req_id, "
                       "transaction_id, refund_amt, status) values ('2', '', 'RQ-x', 7002, 5, 1)")));
    m_venue.service->clearSeen();
    QJsonObject request;
    if (!id.isUndefined())
        request.insert("id", id);
    Orders orders;
    QJsonObject reply = answeredNowOrLater(&orders, &Orders::getRefundStatusAnswered,
        [&orders, &request] { return orders.getRefundStatus(request); });
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    if (status == 200)
        QCOMPARE(reply.value("data").toObject().value("status").toInt(), 8);
    reply
        = replyOf([&request](const PayMgr::ReplyDone &done) { return pay().GetRefundStatus(request, done); });
    QCOMPARE(reply.value("data").toObject().value("status").toInt(), result);
    QCOMPARE(
        value(QStringLiteral("select status from online_pay_refund_record where id = '90001'")), rowState);
    QCOMPARE(value(QStringLiteral("select status from online_pay_refund_record where id = ''")),
        QStringLiteral("1"));
    QCOMPARE(m_venue.service->count("/api/pay/refundStatus") > 0, sent);
}

void RefundTest::recheckOfOpenRefunds()
{
    // Three refunds applied: the service has refunded one, failed one, and does not know one.
    pay().setRefundWaitMs(0);
    m_venue.service->setRefundScript(1, { 1, 1 });
    refund(501, { { 7001, 30 }, { 7002, 20 } });
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into online_pay_refund_record (primary_id, id, req_id, "
                       "transaction_id, refund_amt, status) values ('3', '4242', 'RQ-y', 7001, 5, 1)")));
    QCOMPARE(states(), QStringLiteral("1,1,1"));
    QCOMPARE(PayVenue::refundedOf(7001).toDouble(), 30.0);
    m_venue.service->setRefundState(90001, 8);
    m_venue.service->setRefundState(90002, 9);

    // No answer at all: nothing changes.
    const int port = m_venue.service->port();
    m_venue.service->stop();
    m_venue.service->clearSeen();
    pay().loadRefundRecords();
    QTest::qWait(500);
    QCOMPARE(states(), QStringLiteral("1,1,1"));

    QVERIFY(m_venue.service->start(port));
    pay().loadRefundRecords();
    QTRY_COMPARE_WITH_TIMEOUT(states(), QStringLiteral("8,9,9"), 10000);
    QCOMPARE(m_venue.service->count("/api/pay/refundRecord"), 3);
    // The failed refunds gave their amounts back.
    QCOMPARE(PayVenue::refundedOf(7001).toDouble(), 30.0);
    QCOMPARE(PayVenue::refundedOf(7002).toDouble(), 0.0);
    // Nothing open any more: nothing is sent.
    m_venue.service->clearSeen();
    pay().loadRefundRecords();
    QTest::qWait(300);
    QCOMPARE(m_venue.service->count("/api/pay/refundRecord"), 0);
}

// ---- smart screen ---------------------------------------------------------------------------


void RefundTest::smartScreenRefund()
{
    SmartScreenCloud screen;
    QVERIFY(screen.start(m_venue.certificates, m_venue.service.get()));
    // A prepayment of billing record 41 (order 503) taken at the smart screen.
    QVERIFY(m_venue.paid(7101, QStringLiteral("QS-88"), 80, 503, 1));
    QVERIFY(LocalSql::run(QStringLiteral("insert into billingRecord (id, order_id) values (41, 503)")));
    screen.cloud.setSmartScreenPayment(QStringLiteral("QS-88"), 7101, 80);
    const QJsonObject request {
        { "order_list", QJsonArray { QJsonObject { { "amount", 30 }, { "order_id", "QS-88" } } } },
        { "venue_id", "88" }, { "remark", QStringLiteral("智慧屏预付款退款") }, { "refund_type", 1 },
        { "billing_id", "41" }, { "port_type", 1 }
    };
    Orders orders;
    QCOMPARE(screenRefund(request),
        QJsonDocument::fromJson(R"({"status":200,"message":"已申请退款","data":null})").object());
    QCOMPARE(screen.cloud.refundOrders().size(), 1);
    QVERIFY(!screen.cloud.refundOrders().first().contains("billing_id"));
    // The row is the cloud's order, of the local order the billing record belongs to.
    QCOMPARE(LocalSql::column(QStringLiteral(
                 "select id || '/' || orders_tb_id || '/' || status from online_pay_refund_record")),
        QStringList { QStringLiteral("QS-88/503/1") });
    QCOMPARE(PayVenue::refundedOf(7101).toDouble(), 30.0);

    // 50 is left: 60 is refused without asking the cloud.
    QJsonObject more = request;
    more.insert("order_list", QJsonArray { QJsonObject { { "amount", 60 }, { "order_id", "QS-88" } } });
    QCOMPARE(screenRefund(more), BridgeReply::fail(QStringLiteral("退款金额超过可退金额")));
    QCOMPARE(screen.cloud.refundOrders().size(), 1);

    // A request whose signature the cloud does not accept stores nothing.
    screen.cloud.setEnvelopeCheck(
        [](const QString &, const QByteArray &, const QByteArray &) { return false; });
    QCOMPARE(screenRefund(request),
        QJsonDocument::fromJson(R"({"status":400,"message":"签名错误","data":null})").object());
    QCOMPARE(LocalSql::column(QStringLiteral("select count(*) from online_pay_refund_record")).value(0),
        QStringLiteral("1"));
    const_cast<PayAccountInfo &>(pay().account()).accountState = 2;
    QCOMPARE(screenRefund(request), BridgeReply::fail(QStringLiteral("账户状态未激活")));
    QCOMPARE(screen.cloud.refundOrders().size(), 1);
}

void RefundTest::smartScreenRefundDoesNotWait()
{
    // The cloud's refund is answered as the cloud applied it: its final state comes later as the
    // cloud's command, and nobody waits for it meanwhile.
    SmartScreenCloud screen;
    QVERIFY(screen.start(m_venue.certificates, m_venue.service.get()));
    QVERIFY(m_venue.paid(7101, QStringLiteral("456"), 80, 503, 1));
    screen.cloud.setSmartScreenPayment(QStringLiteral("456"), 7101, 80);
    m_venue.service->clearSeen();
    const QJsonObject reply = screenRefund(
        QJsonObject { { "order_list", QJsonArray { QJsonObject { { "amount", 30 }, { "order_id", 456 } } } },
            { "order_id", 503 }, { "remark", QStringLiteral("智慧屏单卖退款") }, { "refund_type", 1 },
            { "port_type", 5 } });
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("已申请退款"));
    QCOMPARE(m_venue.service->count("/api/pay/refundStatus"), 0);
    QCOMPARE(LocalSql::column(QStringLiteral(
                 "select id || '/' || orders_tb_id || '/' || status from online_pay_refund_record")),
        QStringList { QStringLiteral("456/503/1") });
}

void RefundTest::smartScreenResult_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("rows");
    QTest::addColumn<double>("refunded");
    QTest::addColumn<int>("answered"); // the status the cloud is answered: a result not stored is told
    QTest::newRow("refunded") << R"({"order_id": 456, "status": 8})"
                              << "456:8,0:1" << 30.0 << 200;
    QTest::newRow("failed") << R"({"order_id": 456, "status": 9})"
                            << "456:9,0:1" << 0.0 << 200;
    QTest::newRow("no order id") << R"({"status": 9})"
                                 << "456:1,0:1" << 30.0 << 400;
    QTest::newRow("unknown refund") << R"({"order_id": 457, "status": 9})"
                                    << "456:1,0:1" << 30.0 << 400;
    QTest::newRow("order id not a number") << R"({"order_id": "abc", "status": 9})"
                                           << "456:1,0:1" << 30.0 << 400;
}

void RefundTest::smartScreenResult()
{
    QFETCH(QString, command);
    QFETCH(QString, rows);
    QFETCH(double, refunded);
    SmartScreenCloud screen;
    QVERIFY(screen.start(m_venue.certificates, m_venue.service.get()));
    QVERIFY(m_venue.paid(7101, QStringLiteral("456"), 80, 503, 1));
    screen.cloud.setSmartScreenPayment(QStringLiteral("456"), 7101, 80);
    // The smart screen's order id comes as a number.
    Orders orders;
    QCOMPARE(screenRefund(
                 QJsonObject {
                     { "order_list", QJsonArray { QJsonObject { { "amount", 30 }, { "order_id", 456 } } } },
                     { "orders_id", 503 }, { "remark", "" } })
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(screen.cloud.refundOrders().first().value("remark").toString(), QStringLiteral("聚合支付退款"));
    // Another refund row whose id is 0, which a command without an order id must not reach.
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into online_pay_refund_record (primary_id, id, req_id, "
                       "transaction_id, refund_amt, status) values ('5', '0', 'RQ-z', 7001, 5, 1)")));
    // A customer's terminal may not send it; the cloud may.
    g_bHasRemoteClient = true;
    const QJsonObject result = QJsonDocument::fromJson(command.toUtf8()).object();
    QCOMPARE(WebsocketC::instance()
                 ->fsend("stadium", "qprRefundPayments", result, WebsocketC::SmartScreen, "screen-1", true)
                 .value("status")
                 .toInt(),
        400);
    QCOMPARE(value(QStringLiteral("select status from online_pay_refund_record where id = '456'")),
        QStringLiteral("1"));
    const QJsonObject fromCloud = WebsocketC::instance()->fsend(
        "stadium", "qprRefundPayments", result, WebsocketC::Pc, "cloud", true);
    QFETCH(int, answered);
    QCOMPARE(fromCloud.value("status").toInt(), answered);
    QCOMPARE(fromCloud.value("message").toString(), answered == 200 ? QStringLiteral("成功") : QStringLiteral("失败"));
    QCOMPARE(LocalSql::column(
                 QStringLiteral("select id || ':' || status from online_pay_refund_record order by id desc"))
                 .join(','),
        rows);
    QCOMPARE(PayVenue::refundedOf(7101).toDouble(), refunded);
}

void RefundTest::smartScreenResultLeavesFinishedRefunds()
{
    // Two refunds of one smart-screen payment share its order id; the result of the second must
    // not undo the first, whose money has gone back.
    SmartScreenCloud screen;
    QVERIFY(screen.start(m_venue.certificates, m_venue.service.get()));
    QVERIFY(m_venue.paid(7101, QStringLiteral("456"), 80, 503, 1));
    screen.cloud.setSmartScreenPayment(QStringLiteral("456"), 7101, 80);
    const auto refundOf = [](double amount) {
        return screenRefund(
            QJsonObject {
                { "order_list", QJsonArray { QJsonObject { { "amount", amount }, { "order_id", 456 } } } },
                { "orders_id", 503 } })
            .value("status")
            .toInt();
    };
    QCOMPARE(refundOf(30), 200);
    pay().SmartScreenRefundUpdate(QJsonObject { { "order_id", 456 }, { "status", 8 } });
    QCOMPARE(refundOf(20), 200);
    pay().SmartScreenRefundUpdate(QJsonObject { { "order_id", 456 }, { "status", 9 } });
    QCOMPARE(LocalSql::column(QStringLiteral("select refund_amt || ':' || status from online_pay_refund_record "
                                             "order by refund_amt"))
                 .join(','),
        QStringLiteral("20.0:9,30.0:8"));
    QCOMPARE(PayVenue::refundedOf(7101).toDouble(), 30.0);
    // What is left is what was not given back.
    QCOMPARE(refundOf(50.01), 400);
}

void RefundTest::refusedInsideAnOpenTransaction()
{
    // The rows of a refund made must outlive whatever the caller's transaction does next.
    {
        TransactionScope tx("RefundTest");
        QCOMPARE(refund(501, { { 7001, 10 } }), BridgeReply::fail(QStringLiteral("退款失败，请重试")));
    }
    QCOMPARE(m_venue.service->batches(), 0);
}

// ---- a prepayment paid online, given back -------------------------------------------------------

void RefundTest::prepaymentRefundedOnline_data()
{
    QTest::addColumn<double>("price");
    QTest::addColumn<int>("accountState");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("refunds"); // id:status of the refund rows
    QTest::addColumn<QString>("prepaid"); // what the record holds afterwards
    QTest::addColumn<bool>("bookingFails");
    QTest::addColumn<bool>("screenRefuses");
    QTest::newRow("over the counter's payment and the smart screen's") << 40.0 << 1 << "200 退款成功！"
                                                                       << "90001:8,456:1"
                                                                       << "20" << false << false;
    QTest::newRow("more than the online payments hold") << 55.0 << 1 << "400 退款失败！"
                                                        << ""
                                                        << "60" << false << false;
    QTest::newRow("payment service refuses") << 40.0 << 2 << "400 退款失败！"
                                             << ""
                                             << "60" << false << false;
    // The money has gone back: the cashier must not be sent to try again.
    QTest::newRow("booking fails after the money went back")
        << 40.0 << 1 << "400 退款记录保存失败，在线支付已退款40.00元，请勿重复退款并联系管理员处理"
        << "90001:8,456:1"
        << "60" << true << false;
    // The counter's payment went back, the smart screen's did not: nothing is booked.
    QTest::newRow("smart screen refuses after the counter's money went back")
        << 40.0 << 1 << "400 退款未完成，在线支付已退款30.00元，请勿重复退款并联系管理员处理"
        << "90001:8"
        << "60" << false << true;
}

void RefundTest::prepaymentRefundedOnline()
{
    QFETCH(double, price);
    QFETCH(int, accountState);
    QFETCH(QString, reply);
    QFETCH(QString, refunds);
    QFETCH(QString, prepaid);
    QFETCH(bool, bookingFails);
    QFETCH(bool, screenRefuses);
    SmartScreenCloud screen;
    QVERIFY(screen.start(m_venue.certificates, m_venue.service.get()));
    // 60 taken in advance on record 41 (order 503): 30 by payment code, 20 at the smart screen.
    QVERIFY(LocalSql::runAll({ "insert into billingRecord (id,type,already_pay_price,order_id) values "
                               "(41,0,60,503)",
        "insert into payRecord (id,billing_record_id,type,status,money,pay_type) values (1,41,1,0,60,5)" }));
    QVERIFY(m_venue.paid(7201, QStringLiteral("P7201"), 30, 503));
    QVERIFY(m_venue.paid(7202, QStringLiteral("456"), 20, 503, 1));
    screen.cloud.setSmartScreenPayment(QStringLiteral("456"), 7202, 20);
    m_venue.service->setRefundScript(1, { 8 });
    const_cast<PayAccountInfo &>(pay().account()).accountState = accountState;
    if (screenRefuses)
        screen.cloud.setEnvelopeCheck([](const QString &, const QByteArray &, const QByteArray &) { return false; });
    if (bookingFails)
        QVERIFY(LocalSql::run("create trigger stop before insert on payRecord when new.money < 0 "
                              "begin select raise(abort, 'stop'); end"));

    const QJsonObject answer = pageReturnPayBalance(
        QJsonObject { { "id", 41 }, { "price", price }, { "type", 5 }, { "return_pay_id", 1 } });
    QCOMPARE(
        QString::number(answer.value("status").toInt()) + ' ' + answer.value("message").toString(), reply);
    QCOMPARE(LocalSql::column(
                 QStringLiteral(
                     "select id || ':' || status from online_pay_refund_record order by transaction_id"))
                 .join(','),
        refunds);
    QCOMPARE(value(QStringLiteral("select already_pay_price from billingRecord where id = 41")).toDouble(),
        prepaid.toDouble());
    if (refunds.isEmpty()) {
        QCOMPARE(m_venue.service->batches(), 0);
        QCOMPARE(value(QStringLiteral("select count(*) from payRecord")), QStringLiteral("1"));
        return;
    }
    QCOMPARE(PayVenue::refundedOf(7201).toDouble(), 30.0);
    if (screenRefuses) {
        QCOMPARE(PayVenue::refundedOf(7202).toDouble(), 0.0);
        QCOMPARE(value(QStringLiteral("select count(*) from payRecord")), QStringLiteral("1"));
        QCOMPARE(value(QStringLiteral("select count(*) from error where value like "
                                      "'预付款退款未入账：账单41，支付记录1，在线支付已退款30.00'")),
            QStringLiteral("1"));
        return;
    }
    QCOMPARE(PayVenue::refundedOf(7202).toDouble(), 10.0);
    const QJsonObject sent = screen.cloud.refundOrders().first();
    QCOMPARE(sent.value("remark").toString(), QStringLiteral("智慧屏预付款退款"));
    QCOMPARE(m_venue.service->lastBatch().value("remark").toString(), QStringLiteral("预付款退款"));
    if (bookingFails) {
        // Whoever settles it finds what went back on record.
        QCOMPARE(value(QStringLiteral("select count(*) from error where value like "
                                      "'预付款退款未入账：账单41，支付记录1，在线支付已退款40.00'")),
            QStringLiteral("1"));
        return;
    }
    // The refund row of the prepayment is booked.
    QCOMPARE(value(QStringLiteral("select money || '|' || pay_type from payRecord where return_pay_id = 1")),
        QStringLiteral("-40.0|5"));
}

// A running bill's prepayment given back online from the page, the service's answer lost: the
// cashier is told it is being checked (never that it failed), the bill's money commands wait at
// their door, the same refund asked again learns first what became of it, and the refund found
// made is taken off what the bill holds, once.
void RefundTest::aPrepaymentsRefundWhoseAnswerIsLostIsBookedOnceFound()
{
    QVERIFY(LocalSql::runAll({ "insert into billingRecord (id,type,already_pay_price,order_id) values "
                               "(41,0,30,503)",
        "insert into payRecord (id,billing_record_id,type,status,money,pay_type) values (1,41,1,0,30,5)" }));
    QVERIFY(m_venue.paid(7201, QStringLiteral("P7201"), 30, 503));
    m_venue.service->setRefundScript(8, { 8 }, true);
    const QJsonObject refund { { "id", 41 }, { "price", 30 }, { "type", 5 }, { "return_pay_id", 1 } };
    const QJsonObject lost = pageReturnPayBalance(refund);
    QCOMPARE(lost.value("message").toString(), PayMgr::checkingText());
    QCOMPARE(value("select status||'|'||road from online_pay_refund_record"), QStringLiteral("2|returnPayBalance"));
    QCOMPARE(value("select printf('%.2f', already_pay_price) from billingRecord where id = 41"), QStringLiteral("30.00"));
    // Another money command of the bill waits; the same refund sent again is let through.
    const auto refused = MoneyGate::refusal(
        QStringLiteral("billingRecord"), QStringLiteral("payBalance"), { QVariantMap { { "id", 41 } } });
    QVERIFY(refused && refused->value("message").toString().startsWith(tables::paymentAsk::busyText()));
    QVERIFY(!MoneyGate::refusal(
        QStringLiteral("billingRecord"), QStringLiteral("returnPayBalance"), { QVariantMap { { "id", 41 } } }));
    // Asked again within the ask's time-out: still being checked, nothing sent.
    QCOMPARE(pageReturnPayBalance(refund).value("message").toString(), PayMgr::checkingText());
    QCOMPARE(m_venue.service->batches(), 1);

    // Past it: the same refund asked again finds it made; it is booked off the bill, once.
    SystemClock::advance(HttpMgr::RequestTimeoutMs() + 2000);
    QCOMPARE(pageReturnPayBalance(refund).value("message").toString(),
        QStringLiteral("上一笔退款已完成并入账，请刷新后核对"));
    QVERIFY(settledAsked());
    QCOMPARE(m_venue.service->refunds().size(), 1);
    QCOMPARE(m_venue.service->batches(), 1);
    QCOMPARE(value("select status from online_pay_refund_record"), QStringLiteral("8"));
    QCOMPARE(value("select printf('%.2f', money) || '|' || pay_type from payRecord where return_pay_id = 1"),
        QStringLiteral("-30.00|5"));
    QCOMPARE(value("select printf('%.2f', already_pay_price) from billingRecord where id = 41"), QStringLiteral("0.00"));
    QVERIFY(!MoneyGate::refusal(
        QStringLiteral("billingRecord"), QStringLiteral("payBalance"), { QVariantMap { { "id", 41 } } }));
}

// ---- a member card refunded through the payment -----------------------------------------------

void RefundTest::cardRefundBookedOnceGivenBack_data()
{
    QTest::addColumn<int>("script"); // PayServiceStandIn::RefundScript, or -1: made, its answer lost
    QTest::addColumn<bool>("retried"); // the page asks for the refund again after the lost answer
    QTest::addColumn<QString>("first"); // the refund's first reply
    QTest::addColumn<bool>("booked");
    QTest::newRow("confirmed at once")
        << int(PayServiceStandIn::RefundsMade) << false << QStringLiteral("退款成功") << true;
    QTest::newRow("confirmed late after a lost reply")
        << -1 << false << PayMgr::checkingText() << true;
    QTest::newRow("refused by the service")
        << int(PayServiceStandIn::RefundRefused) << false << QStringLiteral("退款被拒绝") << false;
    QTest::newRow("confirmed twice") << -1 << true << PayMgr::checkingText()
                                     << true;
}

// The refund of a card's pending step counts nowhere (card, return list, overview, shift, cloud)
// until the service gave the money back; then it is booked once, whether the page settles it, the
// re-check learns it after a lost answer, or both.
void RefundTest::cardRefundBookedOnceGivenBack()
{
    QFETCH(int, script);
    QFETCH(bool, retried);
    QFETCH(QString, first);
    QFETCH(bool, booked);
    // A stored-value card of 100 sold through the payment service (transaction 7003 of order 601).
    QVERIFY(LocalSql::runAll({ "insert into user (id,name,tel,status) values (8,'王五','13800000000',1)",
        "insert into userMember (id,user_id,type,name,balance,give_balance,status) values "
        "(5,8,1,'储值卡',100,0,1)",
        "insert into orders (id,type,status,member_id,user_id,order_price,pay_price) values "
        "(601,3,1,5,8,100,100)",
        "insert into payRecord (billing_record_id,type,pay_type,money,user_id,status,is_pay) values "
        "(5,3,5,100,8,1,1)" }));
    QVERIFY(m_venue.paid(7003, QStringLiteral("P7003"), 100, 601));
    // Business days from midnight, for the overview's "today".
    QVERIFY(LocalSql::runAll(
        { "delete from stadium", "insert into stadium (id,openTime,closeTime) values (88,'0','0')" }));
    QVERIFY(LocalSql::run("delete from sql"));
    if (script < 0)
        m_venue.service->setRefundScript(1, { 8 }, true);
    else
        m_venue.service->setRefundScript(PayServiceStandIn::RefundScript(script));

    User user;
    const QJsonObject pending = user.returnMemberPending(
        QJsonObject { { "user_id", 8 }, { "member_id", 5 }, { "balance", 40 }, { "order_price", 40 } });
    QCOMPARE(pending.value("message").toString(), QStringLiteral("会员退费挂单成功"));
    const qint64 order = pending.value("order_id").toVariant().toLongLong();
    const QJsonObject asked { { "orders_id", order }, { "transaction_id", 7003 }, { "amount", 40 } };
    const QJsonObject settle { { "id", order },
        { "data",
            QJsonObject {
                { "0", QJsonObject { { "money", 40 }, { "type", 5 }, { "is_online_pay", 1 } } } } } };

    // Card, refund rows, the return list's money taken, the overview's card refunds and net
    // top-up, the open shift's card refunds, and what the cloud was sent of it.
    const auto figures = [] {
        const QJsonObject today { { "type", 1 } };
        const QJsonObject overview = BusinessOverview::business(today).value("data").toObject();
        const QString day = SystemClock::now().toString("yyyy-MM-dd");
        QStringList queued;
        for (const char *table : { "userMember", "memberCardUseRecord", "memberReturn", "payRecord" })
            queued << value(QStringLiteral("select count(*) from sql where value like '%mirt_sync_%1%'")
                                .arg(QLatin1String(table)));
        return QStringList { value("select printf('%.2f', balance) from userMember where id = 5"),
            value("select count(*) from memberReturn") + "/"
                + value("select count(*) from memberCardUseRecord") + "/"
                + value("select printf('%.2f', coalesce(sum(money),0)) from payRecord where type = 5"),
            MemberCardLists::returnList({}, day + " 00:00:00", day + " 23:59:59").value("balance").toString(),
            overview.value("memberReturn").toString() + "/" + overview.value("memberCleanTopUp").toString(),
            ShiftReport::open().value("memberReturn").toString(), queued.join('|') }
            .join(' ');
    };
    const QString untouched = figures();

    QCOMPARE(pageRefund(asked).value("message").toString(), first);
    if (script != int(PayServiceStandIn::RefundsMade))
        QCOMPARE(figures(), untouched); // not given back, or not known to be
    if (script < 0) {
        // The start-up's removal of unpaid temporary orders keeps a refund whose money may have
        // gone back.
        QCOMPARE(Orders().newOrderDel(QJsonObject { { "id", order } }).value("status").toInt(), 400);
        QCOMPARE(figures(), untouched);
    }
    // The re-check and a retry ask the service once the ask's own time-out is over.
    SystemClock::advance(HttpMgr::RequestTimeoutMs() + 2000);
    if (retried)
        QCOMPARE(pageRefund(asked).value("message").toString(), QStringLiteral("退款成功"));
    // The re-check (start-up, network back), the page's settlement, and both once more.
    for (int round = 0; round < 2; ++round) {
        pay().loadRefundRecords();
        QTRY_VERIFY_WITH_TIMEOUT(!pay().recheckingAskedRefunds(), 10000);
        const QJsonObject settled = user.returnMemberPay(settle);
        QCOMPARE(settled.value("message").toString(),
            booked ? QStringLiteral("退款成功") : QStringLiteral("退款失败，线上退款未完成"));
    }
    QCOMPARE(m_venue.service->refunds().size(), script == int(PayServiceStandIn::RefundRefused) ? 0 : 1);
    QCOMPARE(
        figures(), booked ? QStringLiteral("60.00 1/1/-40.00 40.00 40.00/-40.00 40.00 1|1|1|1") : untouched);
    QCOMPARE(value("select status from orders where id = " + QString::number(order)), booked ? "1" : "0");
    QCOMPARE(value("select count(*) from memberReturnPending"), booked ? "0" : "1");
}

QTEST_MAIN(RefundTest)
#include "RefundTest.moc"
