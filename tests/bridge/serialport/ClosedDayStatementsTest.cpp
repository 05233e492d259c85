#include "CounterDay.h"
#include "app/RemoteCommands.h"
#include "app/ShellChannels.h"
#include "app/StartUp.h"
#include "billing/members/CardOrders.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/excel/Excel.h"
#include "bridge/joblogging/JobLogging.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/statement/Statement.h"
#include "export/ExportMonitor.h"
#include "platform/XlsxReader.h"
#include "services/FileChooser.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "support/Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMetaMethod>
#include <QtTest>

#include <memory>

// Every statement, report, handover and export the page reaches, read for a closed day and its
// handed-over shifts, then read again after later days reversed, paid again and gave back what
// that day took: each reads what was paid then, figure by figure.
class ClosedDayStatementsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyStatementOfAClosedDayStaysAsClosed();

private:
    std::unique_ptr<TestAppDir> m_dir;
    CounterDay m_day;
};

static RegisterTestClass<ClosedDayStatementsTest> registered;

namespace {

QString g_exportPath;

QString chosenFile(const QString &, const QString &, const QString &)
{
    return g_exportPath;
}

// The channels whose every operation is a statement, a report, a handover or an export.
const QStringList kReadChannels { "statement", "jobLogging", "excel" };

// The lists of a closed day that other channels carry beside their writes.
const QMap<QString, QStringList> kListsElsewhere {
    { "orders", { "orderList" } },
    { "billingRecord", { "billingRecordList", "visitorBuyRecord" } },
};

// Operations of those channels that read no closed day, each with why.
const QMap<QString, QString> kNoClosedDay {
    { "survey", "today's figures and the cards held now" },
    { "statementConfig", "the export's report headers" },
    { "insertStatementConfig", "writes a report header" },
    { "updateStatementConfig", "writes a report header" },
    { "deleteStatementConfig", "writes a report header" },
    { "getNamesByEraseBusines", "the operators' names, no period" },
    { "assistantViewAllStatement", "who serves at which table now" },
    { "exportAssistantViewAllStatement", "who serves at which table now" },
    { "handover", "hands the open shift over" },
    { "unHandoverList", "the open shift" },
    { "getLogTypeAndClassify", "the kinds of the operation log" },
    { "loginfo", "the operation log, which later days' actions extend" },
    { "requestTimeRecord", "the page's own request timings" },
    { "importData", "reads a workbook into the venue" },
    { "importCommodity", "reads a workbook into the venue" },
    { "openExcel", "opens a file" },
    { "downPictureHander", "downloads pictures" },
    { "exportCommodityList", "the goods and their stock now" },
    { "exportCommodityInventoryRecord", "the stock rows now" },
    { "exportMember", "the members and their cards now" },
    { "printHandover", "prints" },
    { "printHandoverInfo", "prints" },
};

// Operations read only with the card screens' own request ("card" below), each with why.
const QMap<QString, QString> kCardRequestOnly {
    { "exportUserMemberShowOrder", "without a card and \"timeType\" it lists every order up to now" },
};

// Readings that still show a closed day's orders, bills or lines as they stand, each with what
// moves; they are compared all the same, and the test says when one holds. None is left.
const QMap<QString, QString> kLeftForLater {};

// Figures that show a thing's live state rather than what the day took, each with why. A path
// matches when it contains the text.
const QList<QPair<QString, QString>> kLive {
    { "/balance", "a card's balance now" },
    { "/give_balance", "a card's gift balance now" },
    { "/already_pay_price", "what a running bill holds now" },
    { "newBusinesColumn/openNumber", "the tables playing now" },
    { "newBusinesColumn/openTotal", "the tables playing now" },
    { "newBusinesColumn/leisureNumber", "the tables idle now" },
    { "newBusinesColumn/pendding", "the bills waiting for their payment now" },
    { "/use_type", "whether a table is in use now" },
    { "newBusinesColumn/assistantWorkHour", "the assistants' hours of today, whatever the period" },
    // The sessions opened in the period, each as it stands: one running at the close shows its
    // later end and fee.
    { "billingRecord.billingRecordList", "a session's state now" },
};

// Every figure of a reply, flattened to "path: value".
void flatten(const QJsonValue &value, const QString &path, QMap<QString, QString> &into)
{
    if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            flatten(it.value(), path + "/" + it.key(), into);
    } else if (value.isArray()) {
        const QJsonArray array = value.toArray();
        for (int i = 0; i < array.size(); ++i)
            flatten(array.at(i), path + "/" + QString::number(i), into);
    } else if (value.isDouble()) {
        into.insert(path, QString::number(value.toDouble(), 'f', 2));
    } else {
        into.insert(path, value.toVariant().toString());
    }
}

// The public slot `slot` of `object` called with one request; false when it takes no request.
bool call(QObject *object, const QString &slot, const QJsonObject &request, QJsonObject *reply)
{
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Slot || QString::fromLatin1(m.name()) != slot)
            continue;
        if (m.parameterCount() == 1 && m.parameterType(0) == QMetaType::QJsonObject)
            return m.invoke(object, Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, *reply),
                Q_ARG(QJsonObject, request));
        if (m.parameterCount() == 3 && m.parameterType(0) == QMetaType::Int
            && m.parameterType(1) == QMetaType::QString)
            return m.invoke(object, Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, *reply), Q_ARG(int, 0),
                Q_ARG(QString, request.value("startTime").toString() + " 00:00:00"),
                Q_ARG(QString, request.value("endTime").toString() + " 23:59:59"));
    }
    return false;
}

// A fresh bridge object of a channel that carries statements.
std::unique_ptr<QObject> bridge(const ShellChannels::Channel &channel)
{
    const QByteArray name = channel.bridge->className();
    if (name == Statement::staticMetaObject.className())
        return std::make_unique<Statement>();
    if (name == JobLogging::staticMetaObject.className())
        return std::make_unique<JobLogging>();
    if (name == Excel::staticMetaObject.className())
        return std::make_unique<Excel>();
    if (name == Orders::staticMetaObject.className())
        return std::make_unique<Orders>();
    if (name == BillingRecord::staticMetaObject.className())
        return std::make_unique<BillingRecord>();
    return nullptr;
}

// An export's workbook as the texts of its rows, sheet by sheet.
void exported(const QString &file, const QString &path, QMap<QString, QString> &into)
{
    XlsxReader book;
    if (!ExportMonitor::instance().waitForIdle(20000) || !book.open(file)) {
        into.insert(path, "no workbook");
        return;
    }
    for (int s = 0; s < book.sheetNames().size(); ++s) {
        const auto rows = book.rows(s);
        for (int r = 0; r < rows.size(); ++r)
            into.insert(QString("%1/%2/%3").arg(path, book.sheetNames().at(s)).arg(r, 3, 10, QChar('0')),
                Workbook::texts(rows.at(r)).join(" | "));
    }
}

} // namespace

void ClosedDayStatementsTest::initTestCase()
{
    QVERIFY(m_day.startBoard());
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    QVERIFY(m_day.useBoard(*m_dir));
    CounterDay::venueState();
    RemoteCommands::fill(Remote::CommandTable::instance());
    StartUp::connectEngineHooks();
    FileChooser::saveAs = &chosenFile;
    QStringList venue = CounterDay::venueRows(4);
    venue += QStringList {
        // A coupon of face 30 (the platform pays 19.90) taken off the table time.
        "insert into coupon (id,name,price,pay_price,page,conditions) values (5,'台费券',30,19.9,10,"
        "'{\"table\":{\"state\":1,\"deduct\":1,\"whole\":1,\"deduct_price\":30}}')",
        // An assistant level priced on the standard charge when timed, 30 an hour by the hour.
        "insert into assistantLevel (id,name,type,charge_id,single_assistant_price) values "
        "(9,'计时',0,1,30)",
        "insert into assistantUser (id,name,tel,type,status,assistant_level_id,group_id) values "
        "(9,'小雅','',0,0,9,0)",
    };
    QVERIFY(LocalSql::runAll(venue));
}

void ClosedDayStatementsTest::cleanupTestCase()
{
    FileChooser::saveAs = nullptr;
    RelayPort::close();
    SystemClock::release();
    m_dir.reset();
}

// Day 1: a card sold; a table bill with a table fee, goods, a coupon, an erase, an hourly and a
// timed assistant, paid by the card and cash; the app's prepayment on another table still running;
// a counter sale with an erase, another given back later; a free bill; two shifts handed over.
// Day 2: the bill and the free bill reversed, the prepayment partly given back by the app and its
// table closed, one counter sale reversed, the other given back, the card refunded, the bill paid
// again; day 3: the bill reversed again. Day 1 and its shifts, read through every statement the page reaches, read as they did.
void ClosedDayStatementsTest::everyStatementOfAClosedDayStaysAsClosed()
{
    const auto at = &CounterDay::at;
    const auto ok = &CounterDay::ok;
    const auto json = &CounterDay::json;
    const auto value = &CounterDay::value;
    const auto session = &CounterDay::session;
    const auto handover = [](const QString &moment) {
        CounterDay::at(moment);
        return CounterDay::ok(JobLogging().handover(CounterDay::json(
            QString(R"({"current":"前台小王","accept":"前台小李","end_time":"%1","hand_in_money":"0",)"
                    R"("be_extant_money":0,"remark":"","print":0})")
                .arg(moment))));
    };
    const int user = 11;

    // ---- day 1, shift 1 ----
    QVERIFY(handover("2027-07-01 09:00:00"));
    const qint64 firstShift = value("select max(id) from jobLogging").toLongLong() + 1;
    at("2027-07-01 10:00:00");
    const QJsonObject sale
        = CardOrders::salePending(QJsonObject { { "user_id", user }, { "card_id", 3 }, { "level_id", 1 } });
    QVERIFY(ok(sale));
    QVERIFY(ok(CardOrders::salePay(QJsonObject {
        { "id", sale.value("order_id") }, { "data", CounterDay::cash(3, 100) }, { "erase_price", 0 } })));
    const qint64 card = value(QString("select max(id) from userMember where user_id = %1").arg(user)).toLongLong();
    QVERIFY(card > 0);
    QVERIFY(LocalSql::run(QString("update userMember set balance = 20, give_balance = 0 where id = %1").arg(card)));
    QVERIFY(ok(m_day.open(1)));
    const qint64 bill = session(1);
    const qint64 order = value(QString("select order_id from billingRecord where id = %1").arg(bill)).toLongLong();
    QVERIFY(ok(Commodity().buyRecord(json(QString(R"({"billing_record_id":%1,"is_pay":0,"data":{"0":{"area_id":1,)"
                                                  R"("commodity_id":5,"commodity_name":"可乐","number":2,"unit_price":10}}})")
                                          .arg(bill)))));
    // An hour of an assistant booked by the hour (30) and twelve minutes of a timed one.
    QVERIFY(LocalSql::run(QString(
        "insert into assistantRecord (billing_record_id,order_id,assistant_user_id,assistant_user_name,"
        "assistant_level_id,charge_id,setting_id,single_assistant_price,type,status,number,start_time,end_time,"
        "timer,assistant_money,assistant_origin_money,origin_billing_price,assistant_pirce,stadium_price) values "
        "(%1,0,9,'小雅',9,1,0,30,0,2,1,'2027-07-01 10:00:00','2027-07-01 11:00:00','2027-07-01 11:00:00',"
        "30,30,30,21,9),(%1,0,9,'小雅',9,1,0,30,0,2,0,'2027-07-01 10:00:00','2027-07-01 10:12:00',"
        "'2027-07-01 10:12:00',12,12,12,8.4,3.6)")
                              .arg(bill)));
    QVERIFY(ok(PoolTable().bindingMember(
        json(QString(R"({"id":%1,"user_id":%2,"member_id":%3})").arg(bill).arg(user).arg(card)))));
    QVERIFY(ok(PoolTable().bindingCoupon(
        json(QString(R"({"coupon":{"0":{"id":5,"page":1}},"billing_record_id":%1})").arg(bill)))));
    // 10:30 table 2 opened, the staff app takes 100 in cash in advance.
    at("2027-07-01 10:30:00");
    QVERIFY(ok(m_day.open(2)));
    const qint64 prepaid = session(2);
    QVERIFY(ok(BillingRecord().payBalance(json(QString(R"({"id":%1,"price":100,"type":3})").arg(prepaid)))));
    // 10:40 two counter sales: three colas with 1.00 waived, two colas by WeChat.
    at("2027-07-01 10:40:00");
    const QJsonObject erased = Commodity().buyRecord(
        json(R"({"billing_record_id":0,"is_pay":1,"erase_price":1,"data":{"0":{"area_id":1,"commodity_id":5,)"
             R"("commodity_name":"可乐","number":3,"unit_price":10}},"pay":{"0":{"money":29,"type":3,"is_online_pay":0}}})"));
    QVERIFY(ok(erased));
    const QJsonObject counter = Commodity().buyRecord(
        json(R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐",)"
             R"("number":2,"unit_price":10}},"pay":{"0":{"money":20,"type":1,"is_online_pay":0}}})"));
    QVERIFY(ok(counter));
    // 11:00 the bill closed: 5 waived, the card's 20 and cash.
    at("2027-07-01 11:00:00");
    QVERIFY(ok(m_day.close(1, R"("erase_price":5,"pay":{"0":{"type":3,"money":"300.00","is_online_pay":0}})")));
    const auto cashAfter = [bill](qint64 after) {
        return CounterDay::value(QString("select ifnull(sum(money), 0) from payRecord where type = 1 and "
                                         "billing_record_id = %1 and id > %2")
                                     .arg(bill)
                                     .arg(after))
            .toDouble();
    };
    const double firstCash = cashAfter(0);
    QVERIFY(firstCash > 0);
    QVERIFY(handover("2027-07-01 12:00:00"));
    // ---- day 1, shift 2: table 3 given free for an hour ----
    at("2027-07-01 12:30:00");
    QVERIFY(ok(m_day.open(3)));
    const qint64 freeOrder
        = value(QString("select order_id from billingRecord where id = %1").arg(session(3))).toLongLong();
    at("2027-07-01 13:30:00");
    QVERIFY(ok(m_day.close(3, R"("is_free":1)")));
    QVERIFY(handover("2027-07-01 20:00:00"));
    const qint64 secondShift = value("select max(id) from jobLogging").toLongLong();
    QCOMPARE(secondShift, firstShift + 1);

    // Every statement of day 1 and every report of its shifts, by channel, operation and figure.
    QStringList covered;
    const auto readAll = [&](QStringList *coverage) {
        QMap<QString, QString> all;
        // A day as the statements take it; one card's figures as the member screens do; the days
        // picked as the order journals take them.
        const QJsonObject period { { "type", 0 }, { "startTime", "2027-07-01" }, { "endTime", "2027-07-01" } };
        QJsonObject ofMember = period;
        ofMember.insert("member_id", card);
        // The card screens' own request: the card by "id", the period's kind by "timeType" (without
        // it, every day up to now).
        QJsonObject ofCard = period;
        ofCard.insert("id", card);
        ofCard.insert("timeType", 0);
        const QJsonObject picked { { "timeType", 0 },
            { "between",
                QJsonObject { { "column", "pay_time" }, { "start_time", "2027-07-01 00:00:00" },
                    { "end_time", "2027-07-01 23:59:59" } } } };
        int files = 0;
        for (const ShellChannels::Channel &channel : ShellChannels::channels()) {
            const bool whole = kReadChannels.contains(channel.id);
            if (!whole && !kListsElsewhere.contains(channel.id))
                continue;
            for (const ShellChannels::Operation &op : ShellChannels::operations(channel)) {
                if (!whole && !kListsElsewhere.value(channel.id).contains(op.slot))
                    continue;
                if (kNoClosedDay.contains(op.slot))
                    continue;
                QList<QPair<QString, QJsonObject>> requests;
                if (channel.id == "jobLogging" && op.slot != "handoverList") {
                    for (qint64 job : { firstShift, secondShift })
                        requests << qMakePair(QString("shift %1").arg(job - firstShift + 1),
                            QJsonObject { { "id", job } });
                } else {
                    requests << qMakePair(QString("day"), period) << qMakePair(QString("member"), ofMember)
                             << qMakePair(QString("card"), ofCard)
                             << qMakePair(QString("days picked"), picked);
                }
                for (const auto &r : requests) {
                    if (kCardRequestOnly.contains(op.slot) && r.first != "card")
                        continue;
                    const std::unique_ptr<QObject> object = bridge(channel);
                    const QString path = QString("%1.%2 (%3)").arg(channel.id, op.slot, r.first);
                    g_exportPath = m_dir->filePath(QString("导出%1.xlsx").arg(++files));
                    QFile::remove(g_exportPath);
                    QJsonObject reply;
                    if (!object || !call(object.get(), op.slot, r.second, &reply)) {
                        all.insert(path, "not called");
                        continue;
                    }
                    // Days picked are read only where the reply says it read day 1's window; other
                    // readings of that shape read today.
                    if (r.first == "days picked"
                        && !reply.value("sqlStartTime").toString().startsWith("2027-07-01"))
                        continue;
                    if (coverage && reply.value("status").toInt() == 200)
                        *coverage << path;
                    flatten(reply, path, all);
                    if (channel.id == "excel")
                        exported(g_exportPath, path + " workbook", all);
                }
            }
        }
        return all;
    };
    at("2027-07-01 20:00:00");
    const QMap<QString, QString> closed = readAll(&covered);
    // The member screens read the card's day: its bill's goods, its payments, its hours, its orders.
    for (const char *figure : { "statement.userBuyRecordStatement (member)/data/0/billing_record_id",
             "statement.payRecordStatement (member)/data/0/money",
             "statement.memberBusines (day)/data/durationDesc/0/duration",
             "excel.exportUserMemberShowOrder (card) workbook/用户订单记录/001" })
        QVERIFY2(closed.contains(figure), figure);
    QCOMPARE(closed.value("statement.userBuyRecordStatement (member)/data/0/billing_record_id"),
        QString::number(double(bill), 'f', 2));
    QVERIFY2(closed.value("excel.exportUserMemberShowOrder (card) workbook/用户订单记录/001")
                 .startsWith("台费订单"),
        qPrintable(closed.value("excel.exportUserMemberShowOrder (card) workbook/用户订单记录/001")));

    // ---- day 2 ----
    // 11:00 the bill reversed, its cash given back; the card taken off it.
    const auto reverse = [&](const QString &moment, double money) {
        at(moment);
        return ok(Orders().regret(
            json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":%2,"type":3,"is_online_pay":0}}})")
                     .arg(order)
                     .arg(money))));
    };
    QVERIFY(reverse("2027-07-02 11:00:00", firstCash));
    const QString bindings
        = value(QString("select group_concat(id) from memberBindingOrder where order_id = %1").arg(order));
    QVERIFY(!bindings.isEmpty());
    QVERIFY(ok(PoolTable().unBindingMoreMember(QJsonObject { { "id", bindings } })));
    // 11:10 the counter sale with the erase reversed; the other's colas given back.
    at("2027-07-02 11:10:00");
    QVERIFY(ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":29,"type":3,"is_online_pay":0}}})")
                 .arg(erased.value("order_id").toVariant().toLongLong())))));
    QVERIFY(ok(Orders().commoditySalesReturn(
        json(QString(R"({"order_id":%1,"commodity_id":5,"attribute":"","specification":"",)"
                     R"("pay":{"0":{"money":20,"type":1}}})")
                 .arg(counter.value("order_id").toVariant().toLongLong())))));
    // 11:15 the free bill reversed.
    at("2027-07-02 11:15:00");
    QVERIFY(ok(Orders().regret(json(QString(R"({"id":%1,"is_return":0,"pay":{}})").arg(freeOrder)))));
    // 11:20 the app gives 94 of the prepayment back; the table closed in cash.
    at("2027-07-02 11:20:00");
    QVERIFY(ok(BillingRecord().returnBalance(int(prepaid), 94, 3, 0, 0)));
    QVERIFY(ok(m_day.close(2, R"("pay":{"0":{"type":3,"money":"2000.00","is_online_pay":0}})")));
    // 11:30 the card refunded in cash.
    at("2027-07-02 11:30:00");
    QVERIFY(ok(MemberCard().returnMember(QJsonObject { { "id", card }, { "user_id", user }, { "type", 1 },
        { "balance", 20 }, { "price", -20 }, { "is_return", 1 }, { "remark", "退卡" },
        { "pay", CounterDay::cash(3, 20) } })));
    QVERIFY(handover("2027-07-02 12:00:00"));
    // 14:00 the bill paid again in cash, 2 waived.
    at("2027-07-02 14:00:00");
    const qint64 beforeSecond = value("select max(id) from payRecord").toLongLong();
    QVERIFY(ok(BillingRecord().pendingOrderPay(
        QJsonObject { { "id", bill }, { "pay", CounterDay::cash(3, 1000) }, { "erase_price", 2 } })));
    const double secondCash = cashAfter(beforeSecond);
    QVERIFY(handover("2027-07-02 15:00:00"));
    // ---- day 3: reversed again ----
    QVERIFY(reverse("2027-07-03 11:00:00", secondCash));
    QVERIFY(handover("2027-07-03 12:00:00"));

    at("2027-07-03 20:00:00");
    const QMap<QString, QString> now = readAll(nullptr);
    // Each figure that moved: of a live state (named above), of a reading left for later (by its
    // operation, named above), or wrong.
    QStringList wrong, live;
    QMap<QString, int> later;
    const auto sort = [&](const QString &path, const QString &line) {
        for (const auto &l : kLive)
            if (path.contains(l.first))
                return void(live << line + " (" + l.second + ")");
        const QString op = path.section(' ', 0, 0).section('.', 1);
        if (kLeftForLater.contains(op)) {
            // TAV_LIST_LATER=1 lists each of their figures.
            if (qEnvironmentVariableIsSet("TAV_LIST_LATER"))
                qDebug().noquote() << "left for later:" << line;
            return void(++later[op]);
        }
        wrong << line;
    };
    for (auto it = closed.begin(); it != closed.end(); ++it)
        if (now.value(it.key()) != it.value())
            sort(it.key(), QString("%1: %2, when closed %3").arg(it.key(), now.value(it.key(), "(gone)"), it.value()));
    for (auto it = now.begin(); it != now.end(); ++it)
        if (!closed.contains(it.key()))
            sort(it.key(), QString("%1: %2, not there when closed").arg(it.key(), it.value()));
    for (const QString &w : live)
        qDebug().noquote() << "live:" << w;
    for (auto it = later.begin(); it != later.end(); ++it)
        qDebug().noquote() << "left for later:" << it.key() << it.value() << "figures," << kLeftForLater.value(it.key());
    for (const QString &w : wrong)
        qWarning().noquote() << w;
    qDebug().noquote() << covered.size() << "readings of day 1 and its shifts compared";
    QVERIFY2(covered.size() > 150, qPrintable(QString::number(covered.size())));
    QVERIFY2(wrong.isEmpty(), qPrintable(QString("%1 figures of day 1 moved").arg(wrong.size())));
    // Once a reading left for later holds, its name goes from the list.
    for (auto it = kLeftForLater.begin(); it != kLeftForLater.end(); ++it)
        QVERIFY2(later.contains(it.key()), qPrintable(it.key() + " holds: take it off kLeftForLater"));
    QVERIFY(later.isEmpty());
}

#include "ClosedDayStatementsTest.moc"
