/*
 * Runs the business report job against two back ends and checks what each receives or saves. A
 * recording automation logs its calls as short strings, which pin the order and place of the
 * cells; the default back end writes a real workbook, which is read back. reportData() builds the
 * input, and runJob() runs the job on the test's own thread, so log and file are final when it
 * returns. The last test goes through ExportJob::start() instead, to catch the failure pushed by
 * the monitor. The tests share one temporary folder, so each uses its own file name.
 */
#include "export/ExportBusinessReport.h"
#include "export/ExportMonitor.h"
#include "support/TestClasses.h"
#include "support/Workbook.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

// The business report: the cells and formats it asks of the spreadsheet application, the grid
// the libxlsxwriter back end saves, and what becomes of the chosen file when saving fails.
class ExportBusinessReportTest : public QObject
{
    Q_OBJECT

private slots:
    void proposedName_data();
    void proposedName();
    void cellsInOrder();
    void emptyTicketsAndHeaders();
    void backEndGridReadBack();
    void existingTargetReplacedByCompleteFile();
    void saveFailureLeavesTargetAndIsReported();

private:
    QTemporaryDir m_dir;
};

namespace {

// Records every call it gets, in order; can be told to fail the save.
class RecordingAutomation : public SpreadsheetAutomation
{
public:
    // The log is borrowed, not owned: it belongs to the test and must outlive the job that holds
    // this object.
    RecordingAutomation(QStringList *log, bool failSave)
        : m_log(log)
        , m_failSave(failSave)
    {
    }
    bool openWorkbook() override
    {
        *m_log << QStringLiteral("open");
        return true;
    }
    // An entry is "row,column value", then " @" for text and " #" for highlight. An empty plain
    // value at row 9, column 1 gives "9,1 " with its trailing blank, which the expected lists
    // repeat.
    void setCell(int row, int column, const QString &value, bool asText, bool highlight) override
    {
        *m_log << QStringLiteral("%1,%2 %3%4%5")
                      .arg(row)
                      .arg(column)
                      .arg(value, asText ? QStringLiteral(" @") : QString(),
                          highlight ? QStringLiteral(" #") : QString());
    }
    // The call is logged before the failure is decided, so "save" appears in the log either way.
    // On success five bytes are really written, which leaves the job a file at the path it asked
    // for.
    bool saveAs(const QString &path) override
    {
        *m_log << QStringLiteral("save");
        if (m_failSave)
            return false;
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write("whole") == 5;
    }
    void quit() override { *m_log << QStringLiteral("quit"); }
    QString error() const override { return m_failSave ? QStringLiteral("磁盘已满") : QString(); }

private:
    QStringList *m_log;
    bool m_failSave;
};

// Without tickets the thirdPartyTicket key is absent altogether, while statementConfig is present
// but empty, so both forms of "nothing there" are covered. openPool is a JSON number on purpose;
// the other figures are strings.
QJsonObject reportData(bool withTickets)
{
    QJsonObject figures { { "wechatPay", "120.50" }, { "aliPay", "0.00" }, { "openPool", 12 },
        { "memberReturn", "5.00" }, { "sqlStartTime", "2026-12-14 08:00:00" },
        { "sqlEndTime", "2026-12-15 07:59:59" } };
    if (withTickets)
        figures.insert("thirdPartyTicket",
            QJsonObject { { "0", QJsonObject { { "name", "美团" }, { "v", "30.00" } } },
                { "1", QJsonObject { { "name", "抖音" }, { "v", "12.00" } } } });
    QJsonObject headers;
    if (withTickets)
        headers = { { "0", QJsonObject { { "name", "A" }, { "sort", 1 } } },
            { "1", QJsonObject { { "name", "B" }, { "sort", 2 } } },
            { "2", QJsonObject { { "name", "C" }, { "sort", 3 } } } };
    return { { "data", figures }, { "statementConfig", headers } };
}

// With auto-delete off the job stays owned here, and it is deleted once, after run() has returned.
void runJob(ExportStatement *job, const QJsonObject &data, const QString &path)
{
    job->setAutoDelete(false);
    job->setData(QFileInfo(path).fileName(), data, path);
    job->run();
    delete job;
}

// The job gets a factory, not a finished object. It captures the log pointer by value, so the list
// itself must live until the job is gone.
ExportStatement::Automation recorder(QStringList *log, bool failSave = false)
{
    return [log, failSave] { return std::make_unique<RecordingAutomation>(log, failSave); };
}

} // namespace

void ExportBusinessReportTest::proposedName_data()
{
    QTest::addColumn<QString>("venue");
    QTest::addColumn<QString>("name");
    QTest::newRow("venue") << "Hall"
                           << "Hall 2024年03月05报表 09时07分导出";
    // An empty venue keeps the separating blank, so the expected name starts with a space. Month,
    // day, hour and minute are padded to two digits; the 30 seconds do not show.
    QTest::newRow("no venue") << ""
                              << " 2024年03月05报表 09时07分导出";
}

void ExportBusinessReportTest::proposedName()
{
    QFETCH(QString, venue);
    QFETCH(QString, name);
    QCOMPARE(ExportStatement::proposedName(venue, QDateTime(QDate(2024, 3, 5), QTime(9, 7, 30))), name);
}

void ExportBusinessReportTest::cellsInOrder()
{
    QStringList log;
    runJob(new ExportStatement(recorder(&log)), reportData(true), m_dir.filePath("order.xlsx"));
    QCOMPARE(log.first(), QStringLiteral("open"));
    // The application is quit after the save, as the very last call.
    QCOMPARE(log.mid(log.size() - 2), (QStringList { "save", "quit" }));
    // 35 labels, highlighted, row by row.
    QCOMPARE(log.at(1), QStringLiteral("1,1 微信支付 #"));
    QCOMPARE(log.at(10), QStringLiteral("1,10 手动优惠 #"));
    QCOMPARE(log.at(11), QStringLiteral("3,1 开台次数 #"));
    QCOMPARE(log.at(35), QStringLiteral("7,5 会员卡退费 #"));
    // Entry 0 is "open" and entries 1 to 35 are the labels, so 36 is the first call after them.
    // The 17 taken are eleven calls for tickets, time labels and headers, then the first six
    // figures. Cells 9,1 and 11,1 are written empty first and then again with a name.
    const QStringList rest = log.mid(36, 17);
    QCOMPARE(rest,
        (QStringList { "9,1 ", "10,1 ", "9,1 美团 #", "9,2 抖音 #", "13,1 查询开始时间 #",
            "13,2 查询结束时间 #", "11,1 ", "11,1 A #", "11,2 B #", "11,3 C #", "12,1 ", "2,1 120.50",
            "2,2 0.00", "2,3 ", "2,4 ", "2,5 ", "2,6 " }));
    // The figures: a missing one is an empty cell; a count sent as a number is still written.
    QCOMPARE(log.at(36 + 11 + 10), QStringLiteral("4,1 12"));
    // Figures sit one row below their labels: the last label is at 7,5, so the last of the 35
    // figures lands at 8,5.
    QCOMPARE(log.at(36 + 11 + 35 - 1), QStringLiteral("8,5 5.00"));
    QCOMPARE(log.mid(36 + 11 + 35, 4),
        (QStringList {
            "10,1 30.00", "10,2 12.00", "14,1 2026-12-14 08:00:00 @", "14,2 2026-12-15 07:59:59 @" }));
    // The sum is 88 calls: open, labels, ticket and header calls, figures, ticket amounts with
    // times, then save and quit. A stray or doubled call breaks it.
    QCOMPARE(log.size(), 1 + 35 + 11 + 35 + 4 + 2);
}

void ExportBusinessReportTest::emptyTicketsAndHeaders()
{
    QStringList log;
    runJob(new ExportStatement(recorder(&log)), reportData(false), m_dir.filePath("plain.xlsx"));
    // Six calls remain of the eleven. The time labels stay in row 13, so missing tickets do not
    // pull later rows up.
    QCOMPARE(log.mid(36, 6),
        (QStringList { "9,1 ", "10,1 ", "13,1 查询开始时间 #", "13,2 查询结束时间 #", "11,1 ", "12,1 " }));
}

void ExportBusinessReportTest::backEndGridReadBack()
{
    const QString path = m_dir.filePath("grid.xlsx");
    runJob(new ExportStatement, reportData(true), path);
    XlsxReader book;
    QVERIFY2(book.open(path), qPrintable(book.error()));
    QCOMPARE(book.sheetNames().size(), 1);
    // The reader counts rows from zero, the recorder from one: rows.at(8) here is row 9 there.
    const auto rows = book.rows(0);
    QCOMPARE(rows.size(), 14);
    QCOMPARE(Workbook::texts(rows.at(0)).size(), 10);
    QCOMPARE(Workbook::texts(rows.at(0)).first(), QStringLiteral("微信支付"));
    QCOMPARE(Workbook::texts(rows.at(1)).mid(0, 2), (QStringList { "120.50", "0.00" }));
    QCOMPARE(Workbook::texts(rows.at(3)).first(), QStringLiteral("12"));
    QCOMPARE(Workbook::texts(rows.at(6)),
        (QStringList { "线下收入", "线上收入", "合计金额", "实际收入", "会员卡退费" }));
    QCOMPARE(Workbook::texts(rows.at(8)), (QStringList { "美团", "抖音" }));
    QCOMPARE(Workbook::texts(rows.at(9)), (QStringList { "30.00", "12.00" }));
    QCOMPARE(Workbook::texts(rows.at(10)), (QStringList { "A", "B", "C" }));
    QCOMPARE(Workbook::texts(rows.at(12)), (QStringList { "查询开始时间", "查询结束时间" }));
    QCOMPARE(Workbook::texts(rows.at(13)), (QStringList { "2026-12-14 08:00:00", "2026-12-15 07:59:59" }));
    // Both times must come back as text cells.
    QCOMPARE(Workbook::kinds(rows.at(13)), QStringLiteral("TT"));
}

void ExportBusinessReportTest::existingTargetReplacedByCompleteFile()
{
    const QString path = m_dir.filePath("replace.xlsx");
    {
        // The inner scope closes the file before the job starts, so the old bytes are on disk and
        // no handle is left open on the target.
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old report");
    }
    runJob(new ExportStatement, reportData(false), path);
    XlsxReader book;
    QVERIFY2(book.open(path), qPrintable(book.error()));
    QCOMPARE(Workbook::texts(book.rows(0).at(0)).first(), QStringLiteral("微信支付"));
    // Hidden files are listed too, since a partial file with a leading dot would otherwise go
    // unseen.
    QCOMPARE(
        QDir(m_dir.path()).entryList(QStringList { "*.part" }, QDir::Files | QDir::Hidden), QStringList());
}

void ExportBusinessReportTest::saveFailureLeavesTargetAndIsReported()
{
    const QString path = m_dir.filePath("keep.xlsx");
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old report");
    }
    // The spy has to exist before the job starts, or an early push would be lost.
    QSignalSpy progress(&ExportMonitor::instance(), &ExportMonitor::exportProgress);
    QStringList log;
    auto *job = new ExportStatement(recorder(&log, true));
    job->setAutoDelete(false);
    ExportJob::start(job, "ExportStatement", QFileInfo(path).fileName(), reportData(true), path);
    QTRY_VERIFY(!progress.isEmpty()
        && progress.last().at(0).toJsonObject().value("state").toString() == QStringLiteral("failed"));
    // The "failed" push may arrive while the job is still finishing. Deleting the job or reading
    // the log is in order once nothing is pending.
    QTRY_COMPARE(ExportMonitor::instance().pending(), 0);
    delete job;
    const QJsonObject outcome = progress.last().at(0).toJsonObject();
    QVERIFY(outcome.value("message").toString().contains(QStringLiteral("磁盘已满")));
    QVERIFY(outcome.value("message").toString().startsWith(QStringLiteral("导出失败:") + path));
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("old report"));
    // A failed save must still be followed by quit.
    QCOMPARE(log.mid(log.size() - 2), (QStringList { "save", "quit" }));
    QCOMPARE(
        QDir(m_dir.path()).entryList(QStringList { "*.part" }, QDir::Files | QDir::Hidden), QStringList());
}

static RegisterTestClass<ExportBusinessReportTest> registerExportBusinessReportTest;

#include "ExportBusinessReportTest.moc"
