#include "CounterDay.h"
#include "app/RemoteCommands.h"
#include "app/ShellChannels.h"
#include "app/StartUp.h"
#include "app/state/globals.h"
#include "billing/members/CardOrders.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/excel/Excel.h"
#include "bridge/joblogging/JobLogging.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/statement/Statement.h"
#include "db/Database.h"
#include "export/ExportMonitor.h"
#include "platform/XlsxReader.h"
#include "services/FileChooser.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/remote/RemoteCommandTable.h"
#include "support/LocalSql.h"
#include "support/PageRefunds.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "support/Workbook.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMap>
#include <QMetaMethod>
#include <QtTest>

#include <algorithm>
#include <memory>
#include <tuple>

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
    QJsonObject m_labels, m_areas; // the maps as the test found them
};

static RegisterTestClass<ClosedDayStatementsTest> registered;

namespace {

QString g_exportPath;
// The columns an export heads and leaves empty in every row of a workbook, and those a workbook
// fills.
QStringList g_emptyColumns;
QSet<QString> g_filledColumns;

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
    { "memberCard", { "userMemberShow", "returnMemberList", "refillRecord" } },
};

// Operations also read with the day's first and last moment, as their screens ask.
const QStringList kWithMoments { "commidityByNumAndPrice", "commidityByTable", "commidityByTableType" };

// Signatures of the operations read that no request makes, each with why.
const QMap<QString, QString> kNotCalled {};

// The staff app's commands of the channels it reads statements and shifts through.
const QStringList kAppChannels { "statement", "jobLogging" };
// Its commands that read no closed day, each with why.
const QMap<QString, QString> kAppNoClosedDay {
    { "insertStatementConfigs", "writes a report header" },
    { "updateStatementConfigs", "writes a report header" },
    { "deleteStatementConfigs", "writes a report header" },
    { "statementConfigs", "the export's report headers" },
    { "surveys", "today's figures and the cards held now" },
    { "getNamesByEraseBusiness", "the operators' names, no period" },
    { "assistantViewAllStatements", "who serves at which table now" },
    { "handovers", "hands the open shift over" },
    { "unHandoverLists", "the open shift" },
    { "loginfos", "the operation log, which later days' actions extend" },
    { "getLogTypeAndClassifys", "the kinds of the operation log" },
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
    { "userMemberShow", "without a card it lists every card held now" },
};

// Readings that still show a closed day's orders, bills or lines as they stand, by the path their
// figures start with, each with what moves; they are compared all the same, and the test says when
// one holds.
const QMap<QString, QString> kLeftForLater {};

// Columns an export heads that no row of this venue's day fills, each with why.
const QMap<QString, QString> kEmptyColumns {
    { "excel.exportCommodity/销售流水: 分类", "the venue names no kinds of goods" },
    { "excel.exportCommodity/台内商品销售流水: 分类", "the venue names no kinds of goods" },
    { "excel.exportCommodity/销售排行(数量): 分类", "the venue names no kinds of goods" },
    { "excel.exportCommodity/销售排行(金额): 分类", "the venue names no kinds of goods" },
    { "excel.exportCommodity/台内商品销售排行(数量: 分类", "the venue names no kinds of goods" },
    { "excel.exportCommodity/台内商品销售排行(金额: 分类", "the venue names no kinds of goods" },
    { "excel.exportCommodityOrdersStatement/商品订单: 备注", "no order carries a remark" },
    { "excel.exportEraseBusinesStatement/桌台费订单: 备注", "no order carries a remark" },
    { "excel.exportOrderStatement/订单报表: 备注", "no order carries a remark" },
    { "excel.exportOrderStatement/订单报表: 其他支付方式", "every payment is of a named kind" },
    { "excel.exportCouponStatement/优惠券流水记录: 券码", "the coupon was bound without a code" },
    { "excel.exportDataAssistant/助教流水: 助教分类", "the assistant is in no group" },
    { "excel.exportDataAssistant/助教排行（按时长）: 助教分类", "the assistant is in no group" },
    { "excel.exportDataAssistant/助教排行（按金额）: 助教分类", "the assistant is in no group" },
    { "excel.exportDataAssistant/按抽成排行: 助教分类", "the assistant is in no group" },
    { "excel.exportDataAssistant/按提成排行: 助教分类", "the assistant is in no group" },
    { "excel.exportDataAssistant/助教流水: 球台别名", "no table has an alias" },
    { "excel.exportDataRunningTab/充值记录: 2027-07-02 09:59:59",
        "the first row names the period, not columns" },
    { "excel.exportDataRunningTab/各种桌台消费比例: 2027-07-02 09:59:59",
        "the first row names the period, not columns" },
    { "excel.exportDataRunningTab/商品销售: 2027-07-02 09:59:59",
        "the first row names the period, not columns" },
    { "excel.exportDataRunningTab/收入统计: 2027-07-02 09:59:59",
        "the first row names the period, not columns" },
    { "excel.exportDataRunningTab/充值记录: 2027-07-03 09:59:59",
        "the first row names the period, not columns" },
    { "excel.exportDataRunningTab/各种桌台消费比例: 2027-07-03 09:59:59",
        "the first row names the period, not columns" },
    { "excel.exportDataRunningTab/商品销售: 2027-07-03 09:59:59",
        "the first row names the period, not columns" },
    { "excel.exportDataRunningTab/收入统计: 2027-07-03 09:59:59",
        "the first row names the period, not columns" },
    { "excel.exportIntegralRankingStatement/积分排行榜: 会员名", "the customers gave no name" },
    { "excel.exportmemberActivityStatement/用户活跃: 姓名", "the customers gave no name" },
    { "excel.exportMemberCardUseRecordStatement/使用记录: 连锁店", "no card of another store was used" },
};
// Columns an export heads and never fills, left for later, each with what is missing.
const QMap<QString, QString> kEmptyLeftForLater {};

// Figures that show a thing's live state rather than what the day took, each by its exact path,
// with why.
const QMap<QString, QString> kLive {
    { "statement.doBusines (day)/data/newBusinesColumn/openNumber", "the tables playing now" },
    { "statement.doBusines (day)/data/newBusinesColumn/openTotal", "the tables playing now" },
    { "statement.doBusines (day)/data/newBusinesColumn/leisureNumber", "the tables idle now" },
    { "statement.doBusines (day)/data/newBusinesColumn/pendding", "the bills waiting for their payment now" },
    { "statement.doBusines (day)/data/newBusinesColumn/assistantWorkHour",
        "the assistants' hours of today, whatever the period" },
    { "statement.poolBusines (day)/data/0/data/3/use_type", "whether a table is in use now" },
    { "statement.doBusines (member)/data/newBusinesColumn/openNumber", "the tables playing now" },
    { "statement.doBusines (member)/data/newBusinesColumn/openTotal", "the tables playing now" },
    { "statement.doBusines (member)/data/newBusinesColumn/leisureNumber", "the tables idle now" },
    { "statement.doBusines (member)/data/newBusinesColumn/pendding",
        "the bills waiting for their payment now" },
    { "statement.doBusines (member)/data/newBusinesColumn/assistantWorkHour",
        "the assistants' hours of today, whatever the period" },
    { "statement.poolBusines (member)/data/0/data/3/use_type", "whether a table is in use now" },
    { "statement.doBusines (card)/data/newBusinesColumn/openNumber", "the tables playing now" },
    { "statement.doBusines (card)/data/newBusinesColumn/openTotal", "the tables playing now" },
    { "statement.doBusines (card)/data/newBusinesColumn/leisureNumber", "the tables idle now" },
    { "statement.doBusines (card)/data/newBusinesColumn/pendding",
        "the bills waiting for their payment now" },
    { "statement.doBusines (card)/data/newBusinesColumn/assistantWorkHour",
        "the assistants' hours of today, whatever the period" },
    { "statement.poolBusines (card)/data/0/data/3/use_type", "whether a table is in use now" },
    { "app statement.doBusiness (day)/data/newBusinesColumn/openNumber", "the tables playing now" },
    { "app statement.doBusiness (day)/data/newBusinesColumn/openTotal", "the tables playing now" },
    { "app statement.doBusiness (day)/data/newBusinesColumn/leisureNumber", "the tables idle now" },
    { "app statement.doBusiness (day)/data/newBusinesColumn/pendding",
        "the bills waiting for their payment now" },
    { "app statement.doBusiness (day)/data/newBusinesColumn/assistantWorkHour",
        "the assistants' hours of today, whatever the period" },
    { "app statement.poolBusiness (day)/data/0/data/3/use_type", "whether a table is in use now" },
    { "memberCard.userMemberShow (card)/data/0/payPrice", "what the customer has paid up to now" },
    { "memberCard.userMemberShow (card)/data/0/balance", "the card's balance now" },
    { "memberCard.userMemberShow (card)/data/0/haveDeductedBalance", "what the card has paid up to now" },
    // The table fee of the sessions opened in the period, each as it stands: one running at the
    // close shows its later fee.
    { "statement.commidityByTable (moments)/data/nTableFee",
        "the fee of the sessions opened, as they stand" },
    { "statement.commidityByTableType (moments)/data/nTableFee",
        "the fee of the sessions opened, as they stand" },
};
// Readings or lists whose every figure is a thing's state now, by the exact path they start with,
// with why.
const QMap<QString, QString> kLiveReadings {
    // The sessions opened in the period each as billed by its end; one still running then (table
    // 2) was billed after it, and shows its end, fee and state now.
    { "billingRecord.billingRecordList (day)/data/1/", "a session running at the close" },
    { "billingRecord.billingRecordList (member)/data/1/", "a session running at the close" },
    { "billingRecord.billingRecordList (card)/data/1/", "a session running at the close" },
    { "app billingRecord.billingRecordLists (day)/data/1/", "a session running at the close" },
    { "memberCard.userMemberShow (card)/data/0/billingRecord/", "the card's every session up to now" },
    { "memberCard.userMemberShow (card)/data/0/memberCardUseRecord/", "the card's every use up to now" },
    { "memberCard.userMemberShow (card)/data/0/recharge/", "the card's refills and refunds up to now" },
    { "statement.doBusines (day)/data/memberIntegralDesc/", "the cards held now, by their points" },
    { "statement.doBusines (member)/data/memberIntegralDesc/", "the cards held now, by their points" },
    { "statement.doBusines (card)/data/memberIntegralDesc/", "the cards held now, by their points" },
    { "app statement.doBusiness (day)/data/memberIntegralDesc/", "the cards held now, by their points" },
    { "excel.exportIntegralRankingStatement (day) workbook/积分排行榜/",
        "the cards held now, by their points" },
    { "excel.exportIntegralRankingStatement (member) workbook/积分排行榜/",
        "the cards held now, by their points" },
    { "excel.exportIntegralRankingStatement (card) workbook/积分排行榜/",
        "the cards held now, by their points" },
};

// Figures that show a thing's live state wherever they are read, by how their path ends, with why.
const QMap<QString, QString> kLiveEndings {
    { "/member/0/balance", "the card's balance now" },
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

// Every overload of the public slot `slot` of `object`, each called with what its arguments take
// from `request`: the request itself, a kind (a screen's tab: 0 and 1 after a request, 0 before a
// period), the period's first and last moment. Each reply with what names its call beside the
// slot's (nothing for a request alone); a signature none of these makes goes into `uncalled`.
QList<QPair<QString, QJsonObject>> callEvery(
    QObject *object, const QString &slot, const QJsonObject &request, QStringList *uncalled)
{
    QList<QPair<QString, QJsonObject>> replies;
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod m = meta->method(i);
        if (m.methodType() != QMetaMethod::Slot || m.access() != QMetaMethod::Public
            || QString::fromLatin1(m.name()) != slot)
            continue;
        const QString signature = QString::fromLatin1(m.methodSignature());
        QList<int> types;
        for (int p = 0; p < m.parameterCount(); ++p)
            types << m.parameterType(p);
        bool callable = m.returnType() == QMetaType::QJsonObject && !types.isEmpty() && types.size() <= 3;
        for (int t : types)
            callable
                = callable && (t == QMetaType::QJsonObject || t == QMetaType::Int || t == QMetaType::QString);
        if (!callable) {
            *uncalled << signature;
            continue;
        }
        const bool afterRequest = types.first() == QMetaType::QJsonObject && types.contains(QMetaType::Int);
        for (int kind : afterRequest ? QList<int> { 0, 1 } : QList<int> { 0 }) {
            const QString from = request.value("startTime").toString() + " 00:00:00";
            const QString to = request.value("endTime").toString() + " 23:59:59";
            QGenericArgument args[3];
            int moments = 0;
            for (int p = 0; p < types.size(); ++p) {
                if (types.at(p) == QMetaType::QJsonObject)
                    args[p] = Q_ARG(QJsonObject, request);
                else if (types.at(p) == QMetaType::Int)
                    args[p] = Q_ARG(int, kind);
                else
                    args[p] = Q_ARG(QString, moments++ == 0 ? from : to);
            }
            QJsonObject reply;
            if (!m.invoke(object, Qt::DirectConnection, Q_RETURN_ARG(QJsonObject, reply), args[0], args[1],
                    args[2])) {
                *uncalled << signature;
                break;
            }
            QString named;
            if (afterRequest)
                named = QString("(kind %1)").arg(kind);
            else if (types.size() == 3 && types.first() == QMetaType::QJsonObject)
                named = "(row, from, to)";
            replies << qMakePair(named, reply);
        }
    }
    return replies;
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
    if (name == MemberCard::staticMetaObject.className())
        return std::make_unique<MemberCard>();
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
        // A column its first row heads that no row below fills, in any of the export's workbooks
        // (a card's reading may hold no table bill).
        if (rows.size() < 2)
            continue;
        const QStringList heads = Workbook::texts(rows.at(0));
        for (int c = 0; c < heads.size(); ++c) {
            bool filled = heads.at(c).isEmpty();
            for (int r = 1; r < rows.size() && !filled; ++r)
                filled = !Workbook::texts(rows.at(r)).value(c).isEmpty();
            const QString column
                = QString("%1/%2: %3").arg(path.section(' ', 0, 0), book.sheetNames().at(s), heads.at(c));
            if (filled)
                g_filledColumns.insert(column);
            else
                g_emptyColumns << column;
        }
    }
}

// The order journal's and the running tab's split of the day `date` against the day's own figures
// (the overview's): each a reversal or return took back counts negative on its day. False, with
// each figure that differs said, when they part.
bool journalSplitsAsTheDay(const QString &date)
{
    const QJsonObject period { { "type", 0 }, { "startTime", date }, { "endTime", date } };
    const QJsonObject picked { { "timeType", 0 },
        { "between",
            QJsonObject { { "column", "pay_time" }, { "start_time", date + " 00:00:00" },
                { "end_time", date + " 23:59:59" } } } };
    const QJsonObject overview = Statement().business(period).value("data").toObject();
    const QJsonObject journal = Statement().orderStatement(picked);
    const QJsonObject tab = Statement().runningTab(period);
    const auto cents = [](const QJsonValue &v) {
        return QString::number(v.isString() ? v.toString().toDouble() : v.toDouble(), 'f', 2);
    };
    bool same = true;
    // The journal's figure, the day's own, what they are.
    const QList<std::tuple<const char *, const char *, const char *>> pairs {
        { "poolActual", "site_use_fee", "台费" },
        { "commActual", "commodity", "商品" },
        { "member_deduct_balance", "storedPool", "会员卡" },
        { "erase_price", "erase", "抹零" },
        { "assActual", "assistantRecord", "助教" },
        { "superActual", "superAssistant", "事假" },
        { "leaseActual", "lease", "租赁" },
        { "serverActual", "serve", "服务费" },
    };
    for (const auto &[ours, theDays, name] : pairs) {
        const QString j = cents(journal.value(ours)), d = cents(overview.value(theDays));
        if (j != d) {
            qWarning().noquote() << date << name << "the journal's" << ours << j << "the day's" << theDays
                                 << d;
            same = false;
        }
        // 收支流水 heads the journal's figures.
        if (cents(tab.value(ours)) != j) {
            qWarning().noquote() << date << name << "the running tab's" << ours << cents(tab.value(ours))
                                 << "the journal's" << j;
            same = false;
        }
    }
    if (cents(tab.value("totalPrice")) != cents(journal.value("orderPrice"))) {
        qWarning().noquote() << date << "订单总额" << cents(tab.value("totalPrice"))
                             << cents(journal.value("orderPrice"));
        same = false;
    }
    return same;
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
        // The standard charge as the venue names it; an assistant level priced on it when timed, 30
        // an hour by the hour.
        "update chargeSetting set name = '标准计费' where id = 1",
        "insert into assistantLevel (id,name,type,charge_id,single_assistant_price) values "
        "(9,'计时',0,1,30)",
        "insert into assistantUser (id,name,tel,type,status,assistant_level_id,group_id) values "
        "(9,'小雅','',0,0,9,0)",
        // A sprite at 5, and another customer.
        "insert into commodity (id,name,price,repertory,allow_mumber_card_pay,type) values "
        "(6,'雪碧',5,100,1,1)",
        "insert into user (id,tel,status) values (12,'13800000001',1)",
    };
    QVERIFY(LocalSql::runAll(venue));
    // The names start-up reads into the program's maps: the tables' labels and the goods area.
    m_labels = g_jsonPoolTableLabel;
    m_areas = g_jsonCommodityArea;
    Database::loadPoolTableNames();
    g_jsonCommodityArea = QJsonObject { { "1", "吧台" } };
}

void ClosedDayStatementsTest::cleanupTestCase()
{
    FileChooser::saveAs = nullptr;
    g_jsonPoolTableLabel = m_labels;
    g_jsonCommodityArea = m_areas;
    RelayPort::close();
    SystemClock::release();
    m_dir.reset();
}

// Day 1: a card sold; a table bill with a table fee, goods, a coupon, a whole-bill discount, an
// erase, an hourly and a timed assistant, paid by the card and cash; the app's prepayment on another
// table still running; a counter sale with an erase, another of two goods given back later; a table
// bill with a cola; a free bill; two shifts handed over. Day 2: the bill and the free bill
// reversed, the prepayment partly given back by the app and its table closed, one counter sale
// reversed, part of the other given back, the cola given back from its table's bill, the card
// refunded, the bill paid again by another customer's card with no erase and a whole-bill
// discount; day 3: the bill reversed again, the rest of the counter sale given back, and a bill
// numbered as day 1's counter sale paid by card, its cola given back to the card. Day 1 and day 2 and their
// shifts, read through every statement, list and export the page and the staff app reach, after each later
// day, read as they did; on each day the order journal's and the running tab's split is the day's own.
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
        "assistant_level_id,assistant_level_name,charge_id,setting_id,single_assistant_price,type,status,"
        "number,start_time,end_time,timer,add_time,assistant_money,assistant_origin_money,"
        "origin_billing_price,assistant_pirce,stadium_price) values (%1,0,9,'小雅',9,'计时',1,0,30,0,2,1,"
        "'2027-07-01 10:00:00','2027-07-01 11:00:00','2027-07-01 11:00:00','2027-07-01 10:00:00',30,30,30,"
        "21,9),(%1,0,9,'小雅',9,'计时',1,0,30,0,2,0,'2027-07-01 10:00:00','2027-07-01 10:12:00',"
        "'2027-07-01 10:12:00','2027-07-01 10:00:00',12,12,12,8.4,3.6)")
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
    // 10:35 sprites stocked in: the shift's stock line; a cola sold in cash and reversed at once.
    at("2027-07-01 10:35:00");
    QVERIFY(
        LocalSql::run("insert into commodityInventoryRecord (id,commodity_id,commodity_name,area_id,number,"
                      "surplus,cost_price,time,job_id,record_id) values (40,6,'雪碧',1,100,100,2,"
                      "'2027-07-01 10:35:00',0,0)"));
    const QJsonObject sameDay = Commodity().buyRecord(json(
        R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,)"
        R"("commodity_name":"可乐","number":1,"unit_price":10}},"pay":{"0":{"money":10,"type":3,"is_online_pay":0}}})"));
    QVERIFY(ok(sameDay));
    at("2027-07-01 10:36:00");
    QVERIFY(ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":10,"type":3,"is_online_pay":0}}})")
                 .arg(sameDay.value("order_id").toVariant().toLongLong())))));
    // 10:40 two counter sales: three colas with 1.00 waived, two colas and a sprite by WeChat.
    at("2027-07-01 10:40:00");
    const QJsonObject erased = Commodity().buyRecord(
        json(R"({"billing_record_id":0,"is_pay":1,"erase_price":1,"data":{"0":{"area_id":1,"commodity_id":5,)"
             R"("commodity_name":"可乐","number":3,"unit_price":10}},"pay":{"0":{"money":29,"type":3,"is_online_pay":0}}})"));
    QVERIFY(ok(erased));
    const QJsonObject counter = Commodity().buyRecord(json(
        R"({"billing_record_id":0,"is_pay":1,"data":{"0":{"area_id":1,"commodity_id":5,"commodity_name":"可乐",)"
        R"("number":2,"unit_price":10},"1":{"area_id":1,"commodity_id":6,"commodity_name":"雪碧","number":1,)"
        R"("unit_price":5}},"pay":{"0":{"money":25,"type":1,"is_online_pay":0}}})"));
    QVERIFY(ok(counter));
    // 11:00 the bill closed at 0.8 of the whole: 5 waived, the card's 20 and cash.
    at("2027-07-01 11:00:00");
    QVERIFY(ok(m_day.close(1,
        R"("entire_discount":0.8,"erase_price":5,"pay":{"0":{"type":3,"money":"300.00","is_online_pay":0}})")));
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
    // 12:40 table 4 opened for a cola, closed in cash at 13:40.
    at("2027-07-01 12:40:00");
    QVERIFY(ok(m_day.open(4)));
    const qint64 tableGoods = session(4);
    const qint64 tableGoodsOrder
        = value(QString("select order_id from billingRecord where id = %1").arg(tableGoods)).toLongLong();
    QVERIFY(ok(Commodity().buyRecord(
        json(QString(R"({"billing_record_id":%1,"is_pay":0,"data":{"0":{"area_id":1,)"
                     R"("commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}}})")
                 .arg(tableGoods)))));
    at("2027-07-01 13:30:00");
    QVERIFY(ok(m_day.close(3, R"("is_free":1)")));
    at("2027-07-01 13:40:00");
    QVERIFY(ok(m_day.close(4, R"("pay":{"0":{"type":3,"money":"300.00","is_online_pay":0}})")));
    QVERIFY(handover("2027-07-01 20:00:00"));
    const qint64 secondShift = value("select max(id) from jobLogging").toLongLong();
    QCOMPARE(secondShift, firstShift + 1);

    // Every statement of day 1 and every report of its shifts, by channel, operation and figure.
    QStringList covered;
    QStringList notCalled;
    // A closed day read: its date, the next day's, its two shifts and the card its member screens
    // read.
    struct ReadDay
    {
        QString date, next;
        QList<qint64> shifts;
        qint64 card;
    };
    const auto readAll = [&](const ReadDay &day, QStringList *coverage) {
        QMap<QString, QString> all;
        // A day as the statements take it; one card's figures as the member screens do; the days
        // picked as the order journals take them.
        const QJsonObject period { { "type", 0 }, { "startTime", day.date }, { "endTime", day.date } };
        QJsonObject ofMember = period;
        ofMember.insert("member_id", day.card);
        // The card screens' own request: the card by "id", the period's kind by "timeType" (without
        // it, every day up to now).
        QJsonObject ofCard = period;
        ofCard.insert("id", day.card);
        ofCard.insert("timeType", 0);
        // The business day by its first and last moment, as the table goods screens ask.
        const QJsonObject moments { { "type", 0 }, { "startTime", day.date + " 10:00:00" },
            { "endTime", day.next + " 09:59:59" } };
        // Its first half hour, whose sessions all closed within the day (the day's sessions read
        // as they stand, and one running at the close goes on).
        const QJsonObject firstHalfHour { { "type", 0 }, { "startTime", day.date + " 10:00:00" },
            { "endTime", day.date + " 10:29:59" } };
        const QJsonObject picked { { "timeType", 0 },
            { "between",
                QJsonObject { { "column", "pay_time" }, { "start_time", day.date + " 00:00:00" },
                    { "end_time", day.date + " 23:59:59" } } } };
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
                    for (int s = 0; s < day.shifts.size(); ++s)
                        requests << qMakePair(
                            QString("shift %1").arg(s + 1), QJsonObject { { "id", day.shifts.at(s) } });
                } else {
                    if (kWithMoments.contains(op.slot))
                        requests << qMakePair(QString("moments"), moments)
                                 << qMakePair(QString("first half hour"), firstHalfHour);
                    requests << qMakePair(QString("day"), period) << qMakePair(QString("member"), ofMember)
                             << qMakePair(QString("card"), ofCard)
                             << qMakePair(QString("days picked"), picked);
                }
                for (const auto &r : requests) {
                    if (kCardRequestOnly.contains(op.slot) && r.first != "card")
                        continue;
                    const std::unique_ptr<QObject> object = bridge(channel);
                    if (!object) {
                        notCalled << channel.id + "." + op.slot;
                        continue;
                    }
                    // Each export of a call to its own file, chosen as the call starts it.
                    g_exportPath = m_dir->filePath(QString("导出%1.xlsx").arg(++files));
                    QFile::remove(g_exportPath);
                    QStringList uncalled;
                    const auto replies = callEvery(object.get(), op.slot, r.second, &uncalled);
                    for (const QString &u : uncalled)
                        if (!kNotCalled.contains(u))
                            notCalled << channel.id + "." + u;
                    for (const auto &[named, reply] : replies) {
                        const QString path = QString("%1.%2%3 (%4)").arg(channel.id, op.slot, named, r.first);
                        // Days picked are read only where the reply says it read day 1's window;
                        // other readings of that shape read today.
                        if (r.first == "days picked"
                            && !reply.value("sqlStartTime").toString().startsWith(day.date))
                            continue;
                        if (coverage && reply.value("status").toInt() == 200)
                            *coverage << path;
                        flatten(reply, path, all);
                        if (channel.id == "excel") {
                            exported(g_exportPath, path + " workbook", all);
                            g_exportPath = m_dir->filePath(QString("导出%1.xlsx").arg(++files));
                            QFile::remove(g_exportPath);
                        }
                    }
                }
            }
        }
        // The staff app's commands of its statement and shift screens, each with the day's
        // request (a shift's by its id).
        const Remote::CommandTable &table = Remote::CommandTable::instance();
        for (const QString &name : kAppChannels) {
            const Remote::CommandTable::Channel *appChannel = table.channel(name);
            if (!appChannel) {
                notCalled << "app " + name;
                continue;
            }
            for (auto it = appChannel->routes.begin(); it != appChannel->routes.end(); ++it) {
                if (kAppNoClosedDay.contains(it.key()))
                    continue;
                QList<QPair<QString, QJsonObject>> requests { qMakePair(QString("day"), period) };
                if (name == "jobLogging")
                    for (int s = 0; s < day.shifts.size(); ++s)
                        requests << qMakePair(QString("shift %1").arg(s + 1),
                            QJsonObject { { "id", day.shifts.at(s) }, { "type", 0 },
                                { "startTime", day.date }, { "endTime", day.date } });
                for (const auto &r : requests) {
                    QObject *object = appChannel->make();
                    const Remote::Outcome outcome
                        = Remote::CommandTable::invoke(object, it.value(), r.second);
                    if (!appChannel->shared)
                        delete object;
                    const QString path = QString("app %1.%2 (%3)").arg(name, it.key(), r.first);
                    if (!outcome.found) {
                        notCalled << path;
                        continue;
                    }
                    const QJsonObject reply = outcome.result.toJsonObject();
                    if (coverage && reply.value("status").toInt() == 200)
                        *coverage << path;
                    flatten(reply, path, all);
                }
            }
        }
        // The staff app's list of the period's sessions, its three values by position.
        if (const Remote::CommandTable::Channel *records = table.channel("billingRecord")) {
            const auto route = records->routes.find("billingRecordLists");
            if (route == records->routes.end()) {
                notCalled << "app billingRecord.billingRecordLists";
            } else {
                QObject *object = records->make();
                const Remote::Outcome outcome = Remote::CommandTable::invoke(
                    object, route.value(), QJsonObject { { "0", 0 }, { "1", day.date }, { "2", day.date } });
                if (!records->shared)
                    delete object;
                const QJsonObject reply = outcome.result.toJsonObject();
                const QString path = "app billingRecord.billingRecordLists (day)";
                if (coverage && reply.value("status").toInt() == 200)
                    *coverage << path;
                flatten(reply, path, all);
            }
        } else {
            notCalled << "app billingRecord";
        }
        return all;
    };
    at("2027-07-01 20:00:00");
    const ReadDay firstDay { "2027-07-01", "2027-07-02", { firstShift, secondShift }, card };
    const QMap<QString, QString> closed = readAll(firstDay, &covered);
    QVERIFY(journalSplitsAsTheDay("2027-07-01"));
    // The order list takes what the day took, a sale and its reversal both listed, but for the money
    // a running table holds in advance, which no order has taken yet.
    const double advance
        = value("select sum(money) from payRecord where type = 1 and is_pay = 0 and date between "
                "'2027-07-01 10:00:00' and '2027-07-01 20:00:00'")
              .toDouble();
    QCOMPARE(QString::number(
                 closed.value("orders.orderList (days picked)/orderTotalPrice").toDouble() + advance, 'f', 2),
        closed.value("statement.business (day)/data/payRecord"));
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
    // Day 1 and its shifts read after each later day, every figure as it was read at the close.
    QStringList wrong, live;
    QMap<QString, int> later;
    const auto sort = [&](const QString &path, const QString &line) {
        if (kLive.contains(path))
            return void(live << line + " (" + kLive.value(path) + ")");
        for (auto it = kLiveReadings.begin(); it != kLiveReadings.end(); ++it)
            if (path.startsWith(it.key()))
                return void(live << line + " (" + it.value() + ")");
        for (auto it = kLiveEndings.begin(); it != kLiveEndings.end(); ++it)
            if (path.endsWith(it.key()))
                return void(live << line + " (" + it.value() + ")");
        for (auto it = kLeftForLater.begin(); it != kLeftForLater.end(); ++it)
            if (path.startsWith(it.key())) {
                // TAV_LIST_LATER=1 lists each of their figures.
                if (qEnvironmentVariableIsSet("TAV_LIST_LATER"))
                    qDebug().noquote() << "left for later:" << line;
                return void(++later[it.key()]);
            }
        wrong << line;
    };
    // Each closed day with its readings at its close.
    QList<QPair<ReadDay, QMap<QString, QString>>> closedDays { qMakePair(firstDay, closed) };
    const auto compare = [&](const QString &after) {
        for (const auto &[day, asClosed] : qAsConst(closedDays)) {
            const QMap<QString, QString> now = readAll(day, nullptr);
            const QString when = QString("after %1, %2").arg(after, day.date);
            for (auto it = asClosed.begin(); it != asClosed.end(); ++it)
                if (now.value(it.key()) != it.value())
                    sort(it.key(),
                        QString("%1: %2: %3, when closed %4")
                            .arg(when, it.key(), now.value(it.key(), "(gone)"), it.value()));
            for (auto it = now.begin(); it != now.end(); ++it)
                if (!asClosed.contains(it.key()))
                    sort(it.key(),
                        QString("%1: %2: %3, not there when closed").arg(when, it.key(), it.value()));
        }
    };
    // 11:00 the bill reversed, its cash given back; the card taken off it.
    const auto reverse = [&](const QString &moment, double money) {
        at(moment);
        const QString pay = money > 0 ? QString(R"({"0":{"money":%1,"type":3,"is_online_pay":0}})").arg(money)
                                      : QString("{}");
        return ok(Orders().regret(json(QString(R"({"id":%1,"is_return":0,"pay":%2})").arg(order).arg(pay))));
    };
    QVERIFY(reverse("2027-07-02 11:00:00", firstCash));
    const QString bindings
        = value(QString("select group_concat(id) from memberBindingOrder where order_id = %1").arg(order));
    QVERIFY(!bindings.isEmpty());
    QVERIFY(ok(PoolTable().unBindingMoreMember(QJsonObject { { "id", bindings } })));
    // 11:10 the counter sale with the erase reversed; the other's colas given back, its sprite kept.
    at("2027-07-02 11:10:00");
    QVERIFY(ok(Orders().regret(
        json(QString(R"({"id":%1,"is_return":0,"pay":{"0":{"money":29,"type":3,"is_online_pay":0}}})")
                 .arg(erased.value("order_id").toVariant().toLongLong())))));
    const auto giveBack = [&](qint64 goodsOrder, int commodity, double money, int type) {
        return ok(pageSalesReturn(
            json(QString(R"({"order_id":%1,"commodity_id":%2,"attribute":"","specification":"",)"
                         R"("pay":{"0":{"money":%3,"type":%4}}})")
                     .arg(goodsOrder)
                     .arg(commodity)
                     .arg(money)
                     .arg(type))));
    };
    const qint64 counterOrder = counter.value("order_id").toVariant().toLongLong();
    QVERIFY(giveBack(counterOrder, 5, 20, 1));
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
    // 11:40 table 4's cola given back in cash.
    at("2027-07-02 11:40:00");
    QVERIFY(giveBack(tableGoodsOrder, 5, 10, 3));
    QVERIFY(handover("2027-07-02 12:00:00"));
    // 13:50 another customer's card; 14:00 the bill paid again by it (the assistant's hour in
    // cash), with no erase and the whole bill at 0.8.
    at("2027-07-02 13:50:00");
    const int other = 12;
    const QJsonObject otherSale
        = CardOrders::salePending(QJsonObject { { "user_id", other }, { "card_id", 3 }, { "level_id", 1 } });
    QVERIFY(ok(otherSale));
    QVERIFY(ok(CardOrders::salePay(QJsonObject { { "id", otherSale.value("order_id") },
        { "data", CounterDay::cash(3, 100) }, { "erase_price", 0 } })));
    const qint64 otherCard
        = value(QString("select max(id) from userMember where user_id = %1").arg(other)).toLongLong();
    QVERIFY(otherCard > card);
    QVERIFY(LocalSql::run(QString("update userMember set balance = 1000 where id = %1").arg(otherCard)));
    QVERIFY(ok(PoolTable().bindingMember(
        json(QString(R"({"id":%1,"user_id":%2,"member_id":%3})").arg(bill).arg(other).arg(otherCard)))));
    at("2027-07-02 14:00:00");
    const qint64 beforeSecond = value("select max(id) from payRecord").toLongLong();
    QVERIFY(ok(BillingRecord().pendingOrderPay(QJsonObject { { "id", bill },
        { "pay", CounterDay::cash(3, 1000) }, { "erase_price", 0 }, { "entire_discount", 0.8 } })));
    const double secondCash = cashAfter(beforeSecond);
    QVERIFY(handover("2027-07-02 15:00:00"));
    at("2027-07-02 20:00:00");
    compare("day 2");
    // Day 2 closed too: its two shifts, read by the card that paid the bill again.
    const qint64 lastShift = value("select max(id) from jobLogging").toLongLong();
    QCOMPARE(lastShift, secondShift + 2);
    const ReadDay secondDay { "2027-07-02", "2027-07-03", { secondShift + 1, lastShift }, otherCard };
    const QMap<QString, QString> secondClosed = readAll(secondDay, &covered);
    QVERIFY(journalSplitsAsTheDay("2027-07-02"));
    closedDays << qMakePair(secondDay, secondClosed);
    // ---- day 3: the bill reversed again; the counter sale's sprite given back, the whole sale;
    // table 2's bill numbered as day 1's counter sale, paid by the other card ----
    QVERIFY(reverse("2027-07-03 11:00:00", secondCash));
    at("2027-07-03 11:10:00");
    QVERIFY(giveBack(counterOrder, 6, 5, 1));
    QVERIFY(counterOrder > value("select max(id) from billingRecord").toLongLong());
    QVERIFY(LocalSql::run(
        QString("update sqlite_sequence set seq = %1 where name = 'billingRecord'").arg(counterOrder - 1)));
    at("2027-07-03 11:20:00");
    QVERIFY(ok(m_day.open(2)));
    QCOMPARE(session(2), counterOrder);
    QVERIFY(ok(PoolTable().bindingMember(json(
        QString(R"({"id":%1,"user_id":%2,"member_id":%3})").arg(counterOrder).arg(other).arg(otherCard)))));
    QVERIFY(ok(Commodity().buyRecord(
        json(QString(R"({"billing_record_id":%1,"is_pay":0,"data":{"0":{"area_id":1,)"
                     R"("commodity_id":5,"commodity_name":"可乐","number":1,"unit_price":10}}})")
                 .arg(counterOrder)))));
    at("2027-07-03 11:50:00");
    QVERIFY(ok(m_day.close(2, R"("pay":{})")));
    QVERIFY(value(QString("select count(*) from memberCardUseRecord where status = 1 and billing_id = %1")
                      .arg(counterOrder))
                .toInt()
        == 1);
    // 11:55 its cola given back to the card.
    at("2027-07-03 11:55:00");
    const qint64 cardBill
        = value(QString("select order_id from billingRecord where id = %1").arg(counterOrder)).toLongLong();
    QVERIFY(ok(pageSalesReturn(json(
        QString(R"({"order_id":%1,"commodity_id":5,"attribute":"","specification":""})").arg(cardBill)))));
    QVERIFY(
        value(QString("select sum(value) from memberCardUseRecord where status = 1 and billing_id = %1 and "
                      "value < 0")
                  .arg(counterOrder))
            .toDouble()
        < 0);
    QVERIFY(handover("2027-07-03 12:00:00"));
    at("2027-07-03 20:00:00");
    compare("day 3");
    QVERIFY(journalSplitsAsTheDay("2027-07-03"));

    for (const QString &w : live)
        qDebug().noquote() << "live:" << w;
    for (auto it = later.begin(); it != later.end(); ++it)
        qDebug().noquote() << "left for later:" << it.key() << it.value() << "figures," << kLeftForLater.value(it.key());
    for (const QString &w : wrong)
        qWarning().noquote() << w;
    for (const QString &n : notCalled)
        qWarning().noquote() << "not called:" << n;
    g_emptyColumns.removeDuplicates();
    g_emptyColumns.erase(std::remove_if(g_emptyColumns.begin(), g_emptyColumns.end(),
                             [](const QString &e) { return g_filledColumns.contains(e); }),
        g_emptyColumns.end());
    QStringList emptyLeft;
    for (const QString &e : qAsConst(g_emptyColumns)) {
        if (kEmptyLeftForLater.contains(e))
            emptyLeft << e;
        else if (!kEmptyColumns.contains(e))
            qWarning().noquote() << "column left empty:" << e;
    }
    for (const QString &e : emptyLeft)
        qDebug().noquote() << "column left for later:" << e << kEmptyLeftForLater.value(e);
    // Once a column left for later is filled, its name goes from the list.
    for (auto it = kEmptyLeftForLater.begin(); it != kEmptyLeftForLater.end(); ++it)
        QVERIFY2(emptyLeft.contains(it.key()),
            qPrintable(it.key() + " is filled: take it off kEmptyLeftForLater"));
    g_emptyColumns.erase(
        std::remove_if(g_emptyColumns.begin(), g_emptyColumns.end(),
            [](const QString &e) { return kEmptyColumns.contains(e) || kEmptyLeftForLater.contains(e); }),
        g_emptyColumns.end());
    qDebug().noquote() << covered.size() << "readings of day 1, day 2 and their shifts compared";
    QVERIFY2(covered.size() > 150, qPrintable(QString::number(covered.size())));
    QVERIFY2(notCalled.isEmpty(), qPrintable(QString("%1 operations not called").arg(notCalled.size())));
    QVERIFY2(g_emptyColumns.isEmpty(),
        qPrintable(QString("%1 columns left empty: %2")
                       .arg(g_emptyColumns.size())
                       .arg(g_emptyColumns.join(QStringLiteral("; ")))));
    QVERIFY2(wrong.isEmpty(),
        qPrintable(QString("%1 figures of a closed day moved, the first: %2")
                       .arg(wrong.size())
                       .arg(wrong.value(0))));
    // Once a reading left for later holds, its name goes from the list.
    for (auto it = kLeftForLater.begin(); it != kLeftForLater.end(); ++it)
        QVERIFY2(later.contains(it.key()), qPrintable(it.key() + " holds: take it off kLeftForLater"));
}

#include "ClosedDayStatementsTest.moc"
