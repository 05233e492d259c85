#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/statements/BusinessOverview.h"
#include "db/PlannerStatistics.h"
#include "db/ReadWorker.h"
#include "export/ExportCommodity.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "support/BenchmarkRuns.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <xlsxwriter.h>

// month_export_new_and_grown: the reads of the commodity sales workbook of a month, on a file that
// holds the month alone and again once it has grown by years of sales (the start's statistics
// taken again), against a hand-written read of the same lines by their date index. Ratios
// printed, never asserted; TAV_BENCHMARK=full grows the file by 300,000 lines. On the grown file a
// page call (today's overview) is asked every 5 ms while the month's reads run on a worker, and
// once while they run in place: each call's answer counts from when it was asked, against one
// frame (16 ms) plus the call's own work.
//
// export_rows: the commodity sales workbook of 100,000 sale lines written by its export job,
// against a bare libxlsxwriter loop that writes the same cells from the same rows (the journal
// sheet, constant-memory mode, no progress, no column description). Each side runs in a child
// process of its own, so its peak memory is its own; the ratios are printed, nothing is timed
// against a limit.
class ExportRowsBenchmarkTest : public QObject
{
    Q_OBJECT

private slots:
    void exportRows();
    void month_export_new_and_grown();
};

namespace {

constexpr int kLines = 100000;

QJsonObject salesData()
{
    QJsonObject lines;
    for (int i = 0; i < kLines; ++i) {
        lines.insert(QString::number(i),
            QJsonObject { { "order_id", 4000000 + i }, { "trade_no", QString("C%1").arg(4000000 + i) },
                { "typeName", "饮料" }, { "commodity_name", QString("商品%1").arg(i % 500) },
                { "area", "吧台" }, { "number", 1 + i % 7 }, { "unit_price", 12.5 },
                { "total_price", 12.5 * (1 + i % 7) }, { "cost_price", "3.00" }, { "profit", "9.50" },
                { "payType", "微信" }, { "buy_time", "2026-12-14 10:00:00" },
                { "pay_time", "2026-12-14 11:00:00" }, { "set_meal_in_out", i % 3 == 0 ? 1 : 0 } });
    }
    return { { "commidityBusines", QJsonObject { { "status", 200 }, { "data", lines } } } };
}

// The journal written by hand: the same rows, the same cells.
bool bareLoop(const QJsonObject &data, const QString &path)
{
    lxw_workbook_options options {};
    options.constant_memory = LXW_TRUE;
    const QByteArray file = path.toUtf8();
    lxw_workbook *book = workbook_new_opt(file.constData(), &options);
    lxw_worksheet *sheet = workbook_add_worksheet(book, "销售流水");
    worksheet_freeze_panes(sheet, 1, 0);
    const char *headers[] = { "订单流水号", "订单号", "分类", "商品名", "区域", "数量", "单价", "总价",
        "总成本", "利润", "支付方式", "下单时间", "支付时间", "套餐" };
    for (int c = 0; c < 14; ++c)
        worksheet_write_string(sheet, 0, lxw_col_t(c), headers[c], nullptr);
    const QJsonObject lines = data.value("commidityBusines").toObject().value("data").toObject();
    auto text = [&](int r, int c, const QString &s) {
        const QByteArray u = s.toUtf8();
        worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), u.constData(), nullptr);
    };
    for (int i = 0; i < lines.size(); ++i) {
        const QJsonObject row = lines.value(QString::number(i)).toObject();
        const int r = i + 1;
        text(r, 0, QString::number(JsonRead::integerOr(row.value("order_id"), 0)));
        text(r, 1, row.value("trade_no").toString());
        text(r, 2, row.value("typeName").toString());
        text(r, 3, row.value("commodity_name").toString());
        text(r, 4, row.value("area").toString());
        worksheet_write_number(
            sheet, lxw_row_t(r), 5, double(JsonRead::integerOr(row.value("number"), 0)), nullptr);
        text(r, 6, Money::fixed(row.value("unit_price").toDouble()));
        text(r, 7, Money::fixed(row.value("total_price").toDouble()));
        text(r, 8, row.value("cost_price").toString());
        text(r, 9, row.value("profit").toString());
        text(r, 10, row.value("payType").toString());
        text(r, 11, row.value("buy_time").toString());
        text(r, 12, row.value("pay_time").toString());
        text(r, 13, row.value("set_meal_in_out").toInt() ? QStringLiteral("是") : QStringLiteral("否"));
    }
    for (const char *title :
        { "销售排行(数量)", "销售排行(金额)", "台内商品销售流水", "台内商品销售排行(数量",
            "台内商品销售排行(金额", "销售排行(按区域总量)", "销售排行(按区域金额)" })
        worksheet_freeze_panes(workbook_add_worksheet(book, title), 1, 0);
    return workbook_close(book) == LXW_NO_ERROR;
}

struct Run
{
    double ms = 0;
    long peakKb = 0;
    bool ok = false;
};

// Runs the task in a child on rows the child builds first (off the clock): the task's wall
// time (over the pipe) and the child's peak resident memory.
Run inChild(const std::function<bool(const QJsonObject &)> &task)
{
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return {};
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        const QJsonObject data = salesData();
        QElapsedTimer clock;
        clock.start();
        const bool ok = task(data);
        const double ms = clock.nsecsElapsed() / 1e6;
        const double out[2] = { ms, ok ? 1.0 : 0.0 };
        (void)!write(pipeEnds[1], out, sizeof out);
        _exit(0);
    }
    close(pipeEnds[1]);
    double in[2] = { 0, 0 };
    const bool read_ok = read(pipeEnds[0], in, sizeof in) == sizeof in;
    close(pipeEnds[0]);
    int status = 0;
    rusage usage {};
    wait4(child, &status, 0, &usage);
    return { in[0], usage.ru_maxrss, read_ok && in[1] == 1.0 };
}

class TimedJob : public ExportCommodity
{
public:
    bool write(const QJsonObject &d, const QString &path)
    {
        setAutoDelete(false);
        setData(QFileInfo(path).fileName(), d, path);
        run();
        return QFileInfo(path).size() > 0;
    }
};

// Goods sold from `first` on, one line every `step` minutes from `since`: a counter order with its
// line and profit row; every third line at a table.
QStringList goodsSeed(qint64 first, qint64 count, const QString &since, qint64 step)
{
    const QString from = QStringLiteral(
        " from (with recursive n(i) as (select %1 union all select i + 1 from n where i < %2) "
        "select i, datetime('%3', '+' || ((i - %1) * %4) || ' minutes') as t from n)")
                             .arg(first)
                             .arg(first + count - 1)
                             .arg(since)
                             .arg(step);
    return {
        "insert into orders (id, type, status, pay_time, order_price, pay_price, trade_no) select i, 2, 1, "
        "t, "
        "12, 12, 'C' || i"
            + from,
        "insert into userBuyRecord (order_id, billing_record_id, commodity_id, commodity_name, area_id, "
        "is_pay, is_refund, buy_time, pay_time, number, unit_price, total_price, org_unit_price, "
        "buy_unit_price, set_meal_in_out) select i, case when i % 3 = 0 then i else 0 end, 1 + i % 40, "
        "'商品' || (1 + i % 40), 1, 1, 0, t, t, 1 + i % 3, 12, 12 * (1 + i % 3), 12, 12, 0"
            + from,
        "insert into commodityProfit (order_id, commodity_id, price, time) select i, 1 + i % 40, "
        "9 * (1 + i % 3), t"
            + from,
    };
}

// The month's lines by hand: the journal, and the sums by commodity and by area.
void goodsByHand(const QString &start, const QString &end)
{
    const QString in = QStringLiteral(" between '") + start + QStringLiteral("' and '") + end
        + QStringLiteral("' and is_pay = 1 and is_refund = 0");
    for (const QString &sql :
        { QStringLiteral("select u.order_id, o.trade_no, u.commodity_name, u.number, u.unit_price, "
                         "u.total_price, u.buy_time, u.pay_time from userBuyRecord u indexed by "
                         "idx_ubr_pay_time join orders o on o.id = u.order_id where u.pay_time")
                + in,
            QStringLiteral("select commodity_id, sum(number), sum(total_price) from userBuyRecord "
                           "indexed by idx_ubr_pay_time where pay_time")
                + in + QStringLiteral(" group by commodity_id"),
            QStringLiteral("select area_id, sum(number), sum(total_price) from userBuyRecord indexed by "
                           "idx_ubr_pay_time where pay_time")
                + in + QStringLiteral(" group by area_id"),
            QStringLiteral("select order_id, commodity_id, sum(price) from commodityProfit indexed by "
                           "idx_cp_time where time between '")
                + start + QStringLiteral("' and '") + end
                + QStringLiteral("' group by order_id, commodity_id") }) {
        QSqlQuery q(g_dbLocal);
        q.exec(sql);
        while (q.next()) { }
    }
}

// Page calls asked every 5 ms on the GUI thread while `longRead` runs: the worst and the median
// time from asking to the answer.
struct PageCalls
{
    int count = 0;
    double worstMs = 0;
    double medianMs = 0;
};

PageCalls pageCallsDuring(const std::function<void()> &longRead, const std::function<void()> &call)
{
    QElapsedTimer clock;
    clock.start();
    QVector<double> answers;
    bool reading = true;
    double asked = 5;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        call();
        answers << clock.nsecsElapsed() / 1e6 - asked;
        if (reading) {
            asked = clock.nsecsElapsed() / 1e6 + 5;
            timer.start(5);
        }
    });
    timer.start(5);
    longRead();
    reading = false;
    // A call asked while the GUI thread was held is answered only now.
    if (timer.isActive() && clock.nsecsElapsed() / 1e6 >= asked) {
        timer.stop();
        call();
        answers << clock.nsecsElapsed() / 1e6 - asked;
    }
    timer.stop();
    PageCalls out;
    out.count = answers.size();
    if (answers.isEmpty())
        return out;
    std::sort(answers.begin(), answers.end());
    out.worstMs = answers.last();
    out.medianMs = answers.at(answers.size() / 2);
    return out;
}

} // namespace

void ExportRowsBenchmarkTest::month_export_new_and_grown()
{
    TestAppDir dir;
    QVERIFY(dir.buildDatabase(false));
    QVERIFY(LocalSql::runAll({ "insert into stadium (id, openTime, closeTime) values (7, '00', '23')",
        "insert into commodityArea (id, name) values (1, '吧台')" }));
    SystemClock::pin(QDateTime(QDate(2024, 12, 20), QTime(21, 0)));
    const auto release = qScopeGuard([] { SystemClock::release(); });
    // The month: 3,000 lines from the first, one every nine minutes.
    QVERIFY(LocalSql::runAll(goodsSeed(10000001, 3000, QStringLiteral("2024-12-01 00:00:00"), 9)));
    QVERIFY(PlannerStatistics::refresh());

    const QJsonObject month { { "type", 5 }, { "startTime", "" }, { "endTime", "" } };
    const auto measure = [&] {
        return qMakePair(measureRuns(3, [&] { ExportCommodity::gather(month); }),
            measureRuns(3, [] { goodsByHand("2024-12-01 00:00:00", "2024-12-31 23:59:59"); }));
    };
    QVERIFY(!ExportCommodity::gather(month).data.isEmpty());
    const auto fresh = measure();

    const qint64 history = qgetenv("TAV_BENCHMARK") == "full" ? 300000 : 60000;
    const qint64 minutes
        = QDateTime(QDate(2021, 1, 1), QTime(10, 0)).secsTo(QDateTime(QDate(2024, 11, 30), QTime(23, 0)))
        / 60;
    QVERIFY(g_dbLocal.transaction());
    QVERIFY(
        LocalSql::runAll(goodsSeed(1, history, QStringLiteral("2021-01-01 10:00:00"), minutes / history)));
    QVERIFY(g_dbLocal.commit());
    QVERIFY(PlannerStatistics::refresh()); // as every start does
    const auto grown = measure();

    const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
    qInfo("month_export_new_and_grown: new file: export reads %.2f ms (%lld statements), by hand %.2f ms; "
          "grown by %lld lines: export reads %.2f ms (%lld statements), by hand %.2f ms; export %.2f× and "
          "%.2f× the hand-written reads; grown against new %.2f×",
        fresh.first.medianMs, fresh.first.statements, fresh.second.medianMs, history, grown.first.medianMs,
        grown.first.statements, grown.second.medianMs, ratio(fresh.first.medianMs, fresh.second.medianMs),
        ratio(grown.first.medianMs, grown.second.medianMs),
        ratio(grown.first.medianMs, fresh.first.medianMs));

    // The cashier's call while the export reads: on a worker (the file in WAL mode, as the program
    // sets it at start) and, for comparison, in place.
    QVERIFY(ReadWorker::useWal());
    const QJsonObject today { { "type", 1 } };
    const BenchmarkMeasure own = measureRuns(5, [&] { BusinessOverview::business(today); });
    const auto call = [&] { BusinessOverview::business(today); };
    bool apart = false;
    const PageCalls onWorker = pageCallsDuring(
        [&] { apart = ReadWorker::run([&](const ReadWorker::Report &) { ExportCommodity::gather(month); }); },
        call);
    QVERIFY(apart);
    const PageCalls inPlace = pageCallsDuring([&] { ExportCommodity::gather(month); }, call);
    qInfo("month_export_new_and_grown: a page call (today's overview, own work %.2f ms) while the export "
          "reads on a worker: %d calls, median %.2f ms, worst %.2f ms: %.2f× one frame plus its own work; "
          "while it reads in place: worst %.2f ms (%.2f×)",
        own.medianMs, onWorker.count, onWorker.medianMs, onWorker.worstMs,
        ratio(onWorker.worstMs, 16 + own.medianMs), inPlace.worstMs,
        ratio(inPlace.worstMs, 16 + own.medianMs));
}

void ExportRowsBenchmarkTest::exportRows()
{
    QTemporaryDir dir;
    const QString jobPath = dir.filePath("job.xlsx");
    const QString barePath = dir.filePath("bare.xlsx");
    const Run job = inChild([&](const QJsonObject &data) {
        TimedJob j;
        return j.write(data, jobPath);
    });
    const Run bare = inChild([&](const QJsonObject &data) { return bareLoop(data, barePath); });
    QVERIFY(job.ok);
    QVERIFY(bare.ok);
    qInfo().noquote() << QStringLiteral(
        "export_rows: %1 sale lines; job %2 ms, peak %3 MB; bare loop %4 ms, peak %5 MB; "
        "time ratio %6, memory ratio %7")
                             .arg(kLines)
                             .arg(job.ms, 0, 'f', 0)
                             .arg(job.peakKb / 1024.0, 0, 'f', 1)
                             .arg(bare.ms, 0, 'f', 0)
                             .arg(bare.peakKb / 1024.0, 0, 'f', 1)
                             .arg(job.ms / bare.ms, 0, 'f', 2)
                             .arg(double(job.peakKb) / bare.peakKb, 0, 'f', 2);
}

QTEST_GUILESS_MAIN(ExportRowsBenchmarkTest)
#include "ExportRowsBenchmarkTest.moc"
