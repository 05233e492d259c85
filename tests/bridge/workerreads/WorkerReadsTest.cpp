#include "app/state/ProgramStateText.h"
#include "app/state/globals.h"
#include "bridge/statement/Statement.h"
#include "db/Database.h"
#include "db/ReadWorker.h"
#include "export/ExportAssistantStatements.h"
#include "export/ExportBusinessReport.h"
#include "export/ExportCommodity.h"
#include "export/ExportCouponStatements.h"
#include "export/ExportEraseStatements.h"
#include "export/ExportFinanceStatements.h"
#include "export/ExportMemberStatements.h"
#include "export/ExportPointsStatements.h"
#include "export/ExportSetMealStatements.h"
#include "export/ExportStaffStatements.h"
#include "export/ExportStockLists.h"
#include "export/ExportTableBusiness.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/YearOfSales.h"

#include <QJsonDocument>
#include <QSemaphore>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <sqlite3.h>

// Every long read the page can ask for (a statement over more than a day, an export's rows) run
// on the worker in WAL, as the program runs it, while the GUI thread replaces the venue's hours,
// names and every lookup map a reader takes from the program-wide state: the reply is the one
// read in place before, and the program-wide state after is what the GUI thread left, untouched
// by the worker.
class WorkerReadsTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statementOnAWorker_data();
    void statementOnAWorker();
    void exportRowsOnAWorker_data();
    void exportRowsOnAWorker();

private:
    void readWhileReplaced(const std::function<QJsonObject()> &read);

    std::unique_ptr<TestAppDir> m_dir;
};

namespace {

using Reader = std::function<ExportOperation::Rows(const QJsonObject &request)>;

// The week read: ended before the pinned day, so no reader refreshes (writes) a day row of it.
const char *const kWeek = R"({"type": 0, "startTime": "2024-05-20", "endTime": "2024-05-26",
    "page": {"page": 1, "limit": 20}, "payType": 0})";

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

// The settings and maps as start-up leaves them (`replaced` false), or as a page call served
// meanwhile leaves them: other hours (the day turns at 06 instead of 10), other names.
void setState(bool replaced)
{
    g_strOpenTime = replaced ? "06" : "10";
    g_strCloseTime = replaced ? "23" : "01";
    g_bCloseNextDay = !replaced;
    g_nPoolTableCount = replaced ? 3 : 20;
    g_dAssistantCount = replaced ? 1 : 4;
    g_dStadiumAssistantPrice = replaced ? 99 : 60;
    g_strIsChain = replaced ? "1" : "0";
    g_strStadiumName = replaced ? "改名台球" : "星光台球";
    g_strSuperAssistantMessage = replaced ? "病假" : "事假";
    const QString suffix = replaced ? "·新" : "";
    g_jsonThirdPartyTicketType
        = QJsonObject { { "1000", "美团团购" + suffix }, { "2000", "抖音团购" + suffix } };
    QJsonObject alias;
    QJsonObject number;
    for (int table = 1; table <= 20; ++table) {
        alias.insert(QString::number(table), QString("%1号台%2").arg(table).arg(suffix));
        number.insert(QString::number(table), QString::number(replaced ? 100 + table : table));
    }
    g_jsonPoolTableAlias = alias;
    g_jsonPoolTableNumber = number;
    g_jsonCommodityArea
        = QJsonObject { { "1", "吧台" + suffix }, { "2", "仓库" + suffix }, { "3", "二楼" + suffix } };
    QJsonObject types;
    for (int commodity = 1; commodity <= 50; ++commodity)
        types.insert(QString::number(commodity), (commodity % 2 ? "零食" : "饮料") + suffix);
    g_jsonCommodityTypeName = types;
    g_jsonCharge = QJsonObject { { "1", QJsonObject { { "name", "标准计费" + suffix } } } };
    g_jsonChargeSetting = QJsonObject { { "11", QJsonObject { { "price", replaced ? 90 : 60 } } } };
    g_jsonChainStadium = QJsonObject { { "7", "本店" + suffix }, { "8", "分店" + suffix } };
}

// The statement bridge's reads over a period; those that take a kind get 1.
const char *const kStatements[] = { "business", "newBusiness", "doBusines", "poolBusines", "payBusines",
    "commidityBusines", "payRecordStatement", "poolCommidityBusines", "areaBusines", "commodityProfit",
    "assistant", "assistantBusines", "coach", "coachBusines", "lease", "leaseBusines", "assistantConfluence",
    "superAssistant", "superRestCheckBill", "superRestCheckBillFinal", "setMeal", "setMealDesc",
    "eraseBusines", "couponStatement", "couponRankingStatement", "couponStatementForOnline",
    "commidityByNumAndPrice", "commidityByTable", "commidityByTableType", "serviceChargeBusines",
    "temporaryLightBusines", "memberBusines", "memberIntegralBusines", "integralExchangeDesc",
    "userMemberIntegralStatement", "userIntegralExchangeRecordStatement", "divideStatement",
    "memberWorkerDivideRecord", "assistantWorkerDivideRecord", "runningTab", "memberCardUseRecordStatement",
    "memberCardRefillRecordStatement", "membercardDeductionPayStatement", "memberCardCancelStatement",
    "comeStore", "goneStore", "memberCardUseRecordCloud", "memberCardUseRecordCloudDesc",
    "memberActivityStatement", "userBuyRecordStatement", "attendanceStatement", "memberRunningTab",
    "orderStatement", "statistics" };

// The readers the export operations hand to the worker, as the Excel bridge names them.
const QList<QPair<const char *, Reader>> &exportReaders()
{
    static const QList<QPair<const char *, Reader>> all {
        { "commodity", &ExportCommodity::gather },
        { "statement", &ExportStatement::gather },
        { "coupons", &ExportStatementCoupon::gather },
        { "couponRanking", &ExportCouponRankingStatement::gather },
        { "businessDuration", &TableBusinessRows::gather },
        { "serviceCharges", &ExportServiceChargeBusines::gather },
        { "temporaryLights", &ExportTemporaryLightBusines::gather },
        { "setMealJournal", &SetMealRows::journal },
        { "setMealByNumber", [](const QJsonObject &r) { return SetMealRows::ranking(r, "countDesc"); } },
        { "setMealByAmount", [](const QJsonObject &r) { return SetMealRows::ranking(r, "priceDesc"); } },
        { "erase", [](const QJsonObject &r) { return EraseRows::gather(r, true); } },
        { "commodityOrders", [](const QJsonObject &r) { return EraseRows::gather(r, false); } },
        { "assistants", &ExportStatementAssistant::gather },
        { "assistantViewAll", &ExportAssistantViewAllStatement::gather },
        { "superAssistant", &ExportSuperAssistant::gather },
        { "assistantWorkers", &ExportAssistantWorkerStatement::gather },
        { "memberWorkers", &ExportMemberWorkerStatement::gather },
        { "divide", &ExportDivideStatement::gather },
        { "attendance", &ExportAttendanceStatement::gather },
        { "memberActivity", &ExportmemberActivityStatement::gather },
        { "jobLogging", &ExportJobLogging::gather },
        { "finance", &ExportStatementCaiwu::gather },
        { "orders", &ExportOrder::gather },
        { "orderStatement", &ExportOrderStatement::gather },
        { "payRecords", &ExportPayRecordStatement::gather },
        { "runningTab", &ExportRunningTabStatement::gather },
        { "statementRunningTab", &ExportStatementRunningTab::gather },
        { "members", &ExportMember::gather },
        { "memberStatement", &ExportMemberStatement::gather },
        { "memberCards", &ExportMemberCardStatement::gather },
        { "cardUses", &ExportMemberCardUseRecordStatement::gather },
        { "cardCancels", &ExportMemberCardCancelStatement::gather },
        { "cardDeductions", &ExportmembercardDeductionPayStatement::gather },
        { "memberOrders", &ExportUserMemberShowOrder::gather },
        { "userBuyRecords", &ExportUserBuyRecordStatement::gather },
        { "pointsJournal", &ExportIntegralJournalAccountStatement::gather },
        { "pointsRanking", &ExportIntegralRankingStatement::gather },
        { "exchangeRanking", &ExportIntegralExchangeRankingStatement::gather },
        { "exchangeRecords", &ExportIntegralExchangeRecordStatement::gather },
        { "memberPoints", &ExportUserMemberIntegralStatement::gather },
        { "commodityList", &ExportCommodityList::gather },
        { "inventoryRecords", &ExportCommodityInventoryRecord::gather },
    };
    return all;
}

QJsonObject rowsOf(const ExportOperation::Rows &rows)
{
    return QJsonObject { { "data", rows.data }, { "refusal", rows.refusal } };
}

} // namespace

void WorkerReadsTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    g_strStadiumId = "7";
    SystemClock::pin(QDateTime(QDate(2024, 6, 1), QTime(15, 0)));
    YearOfSales::Size size;
    size.orders = 4000;
    QVERIFY(LocalSql::runAll(YearOfSales::statements(size)));
    QVERIFY(LocalSql::runAll({ "insert into stadium (id, openTime, closeTime) values (7, '10', '1')",
        "insert into commodityType (id, name) values (1, '饮料'), (2, '零食')",
        "update commodity set type = 1 + id % 2", "delete from sql" }));
    setState(false);
}

void WorkerReadsTest::cleanup()
{
    SystemClock::release();
    m_dir.reset();
}

// Reads in place, then on the worker while the GUI thread replaces the state once the worker has
// begun: the same reply, and the state the GUI thread left.
void WorkerReadsTest::readWhileReplaced(const std::function<QJsonObject()> &read)
{
    // Read in place first: outside WAL no read leaves the cashier's thread.
    const QJsonObject inPlace = read();
    // Then as the program runs: the file in WAL, so a long read goes to the worker.
    QVERIFY(ReadWorker::useWal());
    QSemaphore reading;
    QSemaphore replaced;
    QStringList stateLeft;
    QTimer::singleShot(0, [&] {
        if (!reading.tryAcquire(1, 10000))
            return;
        setState(true);
        stateLeft = programStateText();
        replaced.release();
    });
    bool onWorker = false;
    QJsonObject apart;
    const bool ranApart = ReadWorker::run([&](const ReadWorker::Report &) {
        onWorker = ReadWorker::onWorker();
        if (onWorker) {
            reading.release();
            replaced.tryAcquire(1, 10000);
        }
        apart = read();
    });
    QVERIFY(ranApart);
    QVERIFY(onWorker);
    QVERIFY(!stateLeft.isEmpty());
    QCOMPARE(apart, inPlace);
    const QStringList stateNow = programStateText();
    for (int i = 0; i < stateNow.size(); ++i)
        QCOMPARE(stateNow.at(i), stateLeft.value(i));
    // SQLite counted nothing: its allocations took no process-wide lock the worker could hold
    // while the cashier's thread waits.
    QCOMPARE(sqlite3_memory_used(), sqlite3_int64(0));
}

void WorkerReadsTest::statementOnAWorker_data()
{
    QTest::addColumn<QByteArray>("method");
    for (const char *method : kStatements)
        QTest::newRow(method) << QByteArray(method);
}

void WorkerReadsTest::statementOnAWorker()
{
    QFETCH(QByteArray, method);
    Statement statement;
    const QMetaObject &meta = Statement::staticMetaObject;
    const bool withKind = meta.indexOfMethod(method + "(QJsonObject,int)") >= 0;
    QVERIFY2(withKind || meta.indexOfMethod(method + "(QJsonObject)") >= 0, method.constData());
    const QJsonObject request = json(kWeek);
    readWhileReplaced([&] {
        QJsonObject reply;
        const bool called = withKind
            ? QMetaObject::invokeMethod(&statement, method.constData(), Qt::DirectConnection,
                Q_RETURN_ARG(QJsonObject, reply), Q_ARG(QJsonObject, request), Q_ARG(int, 1))
            : QMetaObject::invokeMethod(&statement, method.constData(), Qt::DirectConnection,
                Q_RETURN_ARG(QJsonObject, reply), Q_ARG(QJsonObject, request));
        return called ? reply : QJsonObject { { "not called", true } };
    });
}

void WorkerReadsTest::exportRowsOnAWorker_data()
{
    QTest::addColumn<int>("reader");
    for (int i = 0; i < exportReaders().size(); ++i)
        QTest::newRow(exportReaders().at(i).first) << i;
}

void WorkerReadsTest::exportRowsOnAWorker()
{
    QFETCH(int, reader);
    const Reader read = exportReaders().at(reader).second;
    const QJsonObject request = json(kWeek);
    readWhileReplaced([&] { return rowsOf(read(request)); });
}

QTEST_MAIN(WorkerReadsTest)

#include "WorkerReadsTest.moc"
