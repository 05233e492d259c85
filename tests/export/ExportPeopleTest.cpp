/*
 * Runs the export jobs on small handmade JSON inputs and compares the workbooks they produce with
 * literal expected cells. Most checks go through one helper that runs a job on the calling thread,
 * deletes it and opens the resulting file, so a test deals only with input rows and the text read
 * back. The refill test instead queues its two jobs on the pool and waits for them. The last two
 * tests start a step earlier: they fill a database in a temporary application directory, pin the
 * clock, gather rows from it and then write them.
 */
#include "app/state/globals.h"
#include "export/ExportAssistantStatements.h"
#include "export/ExportMemberStatements.h"
#include "export/ExportMonitor.h"
#include "export/ExportPointsStatements.h"
#include "export/ExportStaffStatements.h"
#include "services/DurationText.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "support/Workbook.h"

#include <QTemporaryDir>
#include <QtTest>

#include <functional>
#include <memory>

// The staff, assistant, member and points workbooks read back: titles, headers and cells; the
// duration texts they share; the refill file beside the chosen one; no payment password written.
class ExportPeopleTest : public QObject
{
    Q_OBJECT

private slots:
    // QtTest runs the private slots as tests, and a slot with the _data suffix supplies the rows
    // for the slot of the same name. The two names must change together, or the test runs without
    // its rows.
    void durations_data();
    void durations();
    void oneSheetWorkbooks_data();
    void oneSheetWorkbooks();
    void superAssistantSettlement();
    void assistantBusiness();
    void memberReport();
    void refillFileBesideTheChosenOne_data();
    void refillFileBesideTheChosenOne();
    void paymentPasswordNeverWritten();
    void maskedTel_data();
    void maskedTel();
    void cardOrdersReadWithoutWriting();

private:
    // Takes ownership of the job and deletes it, so the pointer must not be used after the call.
    // Without a path the workbook gets a fresh numbered name in the shared directory.
    XlsxReader write(ExportJob *job, const QJsonObject &data, QString path = QString());
    // Lives as long as the test object, so the workbooks of earlier rows are still on disk while
    // later ones are written. The directory is removed with the object.
    QTemporaryDir m_dir;
    // Counts across tests and data rows alike. It is raised before use, so the first unnamed
    // workbook is number 1 and no later one lands on the same file.
    int m_files = 0;
};

namespace {

// Builds the object form in which the jobs take a list: the keys are positions written as text,
// starting at the given number. Two rows with first = 1 become "1" and "2". QJsonObject sorts its
// keys as text, so "10" comes before "2", and a job has to restore the numeric order itself.
QJsonObject rowSet(const QList<QJsonObject> &rows, int first = 0)
{
    QJsonObject set;
    for (int i = 0; i < rows.size(); ++i)
        set.insert(QString::number(first + i), rows.at(i));
    return set;
}

QStringList row(const XlsxReader &book, int sheet, int r)
{
    return Workbook::texts(book.rows(sheet).value(r));
}

using MakeJob = std::function<ExportJob *()>;

// Gives a data row a way to create its job instead of the job itself. The object comes into being
// only when the row is run, and the helper that writes the workbook then deletes it, so rows that
// are filtered out leave nothing behind.
template <typename Job> MakeJob make()
{
    return [] { return new Job; };
}

} // namespace

// QtTest keeps column values in QVariant, which needs the type declared as a metatype before
// addColumn and QFETCH can use it. The macro specialises a Qt template, so it has to stand outside
// the unnamed namespace.
Q_DECLARE_METATYPE(MakeJob)

XlsxReader ExportPeopleTest::write(ExportJob *job, const QJsonObject &data, QString path)
{
    // The path is a copy, so filling it in here does not touch the caller's string, and both
    // setData and open below see the same final value.
    if (path.isEmpty())
        path = m_dir.filePath(QStringLiteral("人员%1.xlsx").arg(++m_files));
    // Must come before run: the job is deleted by hand below, and a second owner would delete it
    // twice.
    job->setAutoDelete(false);
    job->setData(QFileInfo(path).fileName(), data, path);
    // Called directly and not through the pool, so the work is done by the time the file is
    // opened.
    job->run();
    delete job;
    XlsxReader book;
    // A workbook that cannot be opened is only logged here. The reader is returned all the same,
    // and it is up to the caller's comparisons to fail on it.
    if (!book.open(path))
        qWarning() << book.error();
    return book;
}

// The first column names a formatter, the second is its input in seconds. Several rows share an
// input such as 90061, which is 86400 + 3600 + 60 + 1 and so puts a 1 in each unit, to show how
// the formats differ.
void ExportPeopleTest::durations_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");
    // Whole minutes are cut, not rounded: 5430 / 60 is 90.5 and gives 90. In the same way 3599
    // seconds stay at 59 minutes.
    QTest::newRow("minutes") << "minutes" << qint64(5430) << "90分钟";
    QTest::newRow("minutes under one") << "minutes" << qint64(59) << "0分钟";
    QTest::newRow("paused minutes") << "minutes" << qint64(3599) << "59分钟";
    // Hours are rounded to two decimals, unlike the minutes: 5430 / 3600 is 1.5083 and gives 1.51.
    // Days are not split off, so 90061 seconds read 25.02.
    QTest::newRow("hours") << "hours" << qint64(5430) << "1.51";
    QTest::newRow("hours whole") << "hours" << qint64(5400) << "1.50";
    QTest::newRow("hours of nothing") << "hours" << qint64(0) << "0.00";
    QTest::newRow("hours past a day") << "hours" << qint64(90061) << "25.02";
    // Minutes do not roll over into hours: 3725 = 62 * 60 + 5.
    QTest::newRow("minutes and seconds") << "minutesSeconds" << qint64(3725) << "62分钟5秒";
    QTest::newRow("business day") << "dayClockMinutes" << qint64(86400) << "1天0时0分";
    QTest::newRow("an hour") << "dayClockMinutes" << qint64(3600) << "0天1时0分";
    QTest::newRow("spaced days") << "spacedDays" << qint64(90061) << "1 天 1 小时 1 分钟 1 秒";
    // This format leaves the day out below 86400 seconds but keeps zero hours and minutes. From
    // exactly one day on, the day appears with the zeros after it.
    QTest::newRow("clock under a day") << "clock" << qint64(300) << "0小时5分0秒";
    QTest::newRow("clock of one day") << "clock" << qint64(86400) << "1天0小时0分0秒";
    QTest::newRow("clock with days") << "clock" << qint64(90061) << "1天1小时1分1秒";
    QTest::newRow("clock of seconds") << "clock" << qint64(59) << "0小时0分59秒";
    QTest::newRow("clock without seconds") << "clockMinutes" << qint64(90061) << "1天1小时1分";
    QTest::newRow("clock without seconds under a day") << "clockMinutes" << qint64(3599) << "0小时59分";
    QTest::newRow("clock without seconds of one day") << "clockMinutes" << qint64(86400) << "1天0小时0分";
    // Here the day is written even when it is 0, which is what sets this format apart from the
    // clock rows above.
    QTest::newRow("day clock") << "dayClock" << qint64(3725) << "0天1时2分5秒";
    QTest::newRow("day clock with days") << "dayClock" << qint64(90061) << "1天1时1分1秒";
    // 86400000 / 86400 is exactly 1000, so the day count must neither wrap nor gain a digit
    // separator.
    QTest::newRow("day clock past 1000 days") << "dayClock" << qint64(86400000) << "1000天0时0分0秒";
    // A negative span counts as 0, so no minus sign reaches a cell.
    QTest::newRow("negative is nothing") << "clock" << qint64(-5) << "0小时0分0秒";
}

void ExportPeopleTest::durations()
{
    QFETCH(QString, format);
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    // Maps the names in the data rows to plain function pointers. A new format needs an entry here
    // as well as its rows.
    const QHash<QString, QString (*)(qint64)> formats { { "minutes", &DurationText::minutes },
        { "minutesSeconds", &DurationText::minutesSeconds }, { "hours", &DurationText::hours },
        { "spacedDays", &DurationText::spacedDays }, { "clock", &DurationText::clock },
        { "clockMinutes", &DurationText::clockMinutes }, { "dayClock", &DurationText::dayClock },
        { "dayClockMinutes", &DurationText::dayClockMinutes } };
    // Looking up an unknown name would give a null function pointer, and the next line calls
    // whatever it gets.
    QVERIFY(formats.contains(format));
    QCOMPARE(formats.value(format)(seconds), text);
}

// Each row holds a job factory, its input, the sheet title, the header and the lines expected
// below it. An expected line stops at its last filled cell, so {"3"} under ten headings means the
// other nine are empty. Gaps in the middle must be spelled out as empty strings to keep the later
// cells in their columns.
void ExportPeopleTest::oneSheetWorkbooks_data()
{
    QTest::addColumn<MakeJob>("job");
    QTest::addColumn<QJsonObject>("data");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QList<QStringList>>("rows");
    const QJsonObject tel { { "name", "李四" }, { "tel", 13800138000.0 } };

    // The second input row is an empty object. It still produces a line, with 0 in the number and
    // money columns and nothing in the names and times. The reserved amount is absent from the
    // first row too and reads 0.
    QTest::newRow("handover")
        << make<ExportJobLogging>()
        << QJsonObject { { "data",
               rowSet({ { { "order_id", 1234567 }, { "current", "张三" }, { "accept", "李四" },
                            { "start_time", "2026-12-14 08:00:00" }, { "end_time", "2026-12-14 20:00:00" },
                            { "practical_proceeds", 12345.67 }, { "hand_in_money", 100 } },
                   {} }) } }
        << "销售流水"
        << QStringList { "订单号", "当前员工", "接班员工", "上个班次开始时间", "上个班次结束时间",
               "上个班次总收入", "上缴金额", "预留金额" }
        << QList<QStringList> { { "1234567", "张三", "李四", "2026-12-14 08:00:00", "2026-12-14 20:00:00",
                                    "12345.67", "100", "0" },
               { "0", "", "", "", "", "0", "0", "0" } };
    // The employee id 3 has to stay in the fourth column although the role id before it is
    // missing.
    QTest::newRow("attendance, a missing role stays empty")
        << make<ExportAttendanceStatement>()
        << rowSet({ { { "id", 1234567 }, { "name", "王五" }, { "adminId", 3 },
               { "attendanceTime", "2026-12-14 09:00:00" }, { "attendanceType", "上班" } } })
        << "员工考勤" << QStringList { "流水号", "姓名", "角色ID", "员工ID", "打卡时间", "打卡类型" }
        << QList<QStringList> { { "1234567", "王五", "", "3", "2026-12-14 09:00:00", "上班" } };
    QList<QJsonObject> active;
    // Eleven rows are the fewest that expose text ordering of the keys: sorted as text, "10" would
    // follow "1" and put the last member in third place. The ids start at 500 so that a rank taken
    // from the id would be noticed.
    for (int i = 0; i < 11; ++i)
        active << QJsonObject { { "id", 500 + i }, { "name", QString("会员%1").arg(i) }, { "tel", "139" } };
    QTest::newRow("member activity ranks by position, in numeric key order")
        << make<ExportmemberActivityStatement>() << rowSet(active) << "用户活跃"
        << QStringList { "排名", "姓名", "手机号" }
        << QList<QStringList> { { "1", "会员0", "139" }, { "2", "会员1", "139" }, { "3", "会员2", "139" },
               { "4", "会员3", "139" }, { "5", "会员4", "139" }, { "6", "会员5", "139" },
               { "7", "会员6", "139" }, { "8", "会员7", "139" }, { "9", "会员8", "139" },
               { "10", "会员9", "139" }, { "11", "会员10", "139" } };
    // Covers the ways a unit price is put together. Mode 1 gives price/unit, mode 2 gives the
    // package form with the hour as its unit whatever charge_type says, and a row without a mode
    // falls back to price/unit. A numeric 15 gets the same two decimals as the text "15.00", while
    // the total "30.00" reads back as 30.
    QTest::newRow("assistant commission unit prices")
        << make<ExportAssistantWorkerStatement>()
        << rowSet({ { { "id", 1 }, { "type", 2 }, { "mode_id", 1 }, { "ass_price", "30.00" },
                        { "charge_type", "小时" }, { "min", 60 }, { "total_price", "30.00" } },
               { { "id", 2 }, { "type", 2 }, { "mode_id", 2 }, { "ass_price", "30.00" },
                   { "charge_type", "包段" } },
               { { "id", 3 }, { "type", 3 }, { "ass_price", "15.00" }, { "charge_type", "个" } },
               { { "id", 4 }, { "type", 1 }, { "mode_id", 1 }, { "ass_price", 15 },
                   { "charge_type", "小时" } } })
        << "分销报表"
        << QStringList { "分销编号", "分组", "类型", "名称", "等级", "单价", "计价量", "计价数量", "标价总价",
               "实付金额", "分销比例", "实际分销金额", "分销人", "操作人" }
        << QList<QStringList> { { "1", "", "助教", "", "", "30.00/小时", "60", "", "30" },
               { "2", "", "助教", "", "", "包段30.00/小时起" }, { "3", "", "事假", "", "", "15.00/个" },
               { "4", "", "", "", "", "15.00/小时" } };
    // Name and phone share one cell with a space between them, and the space remains when there is
    // no phone. The phone comes in as a double and must be written with its eleven digits, not
    // with an exponent.
    QTest::newRow("member-card commission")
        << make<ExportMemberWorkerStatement>()
        << rowSet({ QJsonObject { { "order_id", 77 }, { "name", "李四" }, { "tel", 13800138000.0 },
                        { "type", 4 }, { "actual_price", 12345.67 } },
               { { "order_id", 78 }, { "name", "赵六" }, { "type", 5 } } })
        << "分销报表"
        << QStringList { "订单编号", "会员", "类型", "卡类型", "卡名称", "卡等级", "原价", "实付金额",
               "分销比例", "实际分销金额", "分销人", "操作人" }
        << QList<QStringList> { { "77", "李四 13800138000", "办卡", "", "", "", "", "12345.67" },
               { "78", "赵六 ", "续费" } };
    // The rows carry no number of their own, and the first column counts 1, 2 along with keys that
    // start at 1. An empty table list leaves its cell empty without moving the total.
    QTest::newRow("overview of assistants serving")
        << make<ExportAssistantViewAllStatement>()
        << rowSet({ { { "assistant_user_name", "小红" }, { "total_time", "0天1时45分12秒" },
                        { "combined_dataJson", "3号台已服务0天0时40分0秒,5号台已服务0天1时5分12秒" } },
                      { { "assistant_user_name", "小兰" }, { "total_time", "0天0时0分0秒" },
                          { "combined_dataJson", "" } } },
               1)
        << "助教一览" << QStringList { "流水号", "助教姓名", "桌台号/单个时长", "总桌台时长" }
        << QList<QStringList> { { "1", "小红", "3号台已服务0天0时40分0秒,5号台已服务0天1时5分12秒",
                                    "0天1时45分12秒" },
               { "2", "小兰", "", "0天0时0分0秒" } };
    // The birthday is the missing value. The password column takes the ready phrase from the input
    // as it is.
    QTest::newRow("member list: a missing value keeps its column")
        << make<ExportMemberStatement>()
        << rowSet({ { { "id", 12 }, { "serialNumber", 1234567 }, { "name", "张三" }, { "tel", "13900000001" },
                      { "pay_pwd", "已设置密码" }, { "add_time", "2026-01-01 10:00:00" } } },
               1)
        << "会员报表"
        << QStringList { "ID", "会员编号", "姓名", "手机号", "会员生日", "密码设置", "注册时间" }
        << QList<QStringList> { { "12", "1234567", "张三", "13900000001", "", "已设置密码",
               "2026-01-01 10:00:00" } };
    // The lines come out in reverse of the input, 3, 2, 1. The amount "10.00" reads back as 10.
    QTest::newRow("card cancellations, latest first")
        << make<ExportMemberCardCancelStatement>()
        << rowSet({ { { "id", 1 }, { "cancelmoney", "10.00" } }, { { "id", 2 } }, { { "id", 3 } } })
        << "卡注销"
        << QStringList { "卡注销流水号", "用户名", "用户手机号", "卡类型", "卡等级", "卡名称", "开卡时间",
               "注销时间", "注销金额", "注销人" }
        << QList<QStringList> { { "3" }, { "2" }, { "1", "", "", "", "", "", "", "", "10" } };
    // The count may be a number or a text: -5 and "+5" both arrive unchanged, and the plus sign
    // has to survive.
    QTest::newRow("points journal")
        << make<ExportIntegralJournalAccountStatement>()
        << rowSet({ { { "id", 1234567 }, { "name", "张三" }, { "type", "商品" }, { "integralCount", -5 } },
                      { { "id", 2 }, { "integralCount", "+5" } } },
               1)
        << "积分流水记录" << QStringList { "积分流水号", "会员", "时间", "类型", "商品名", "积分数量" }
        << QList<QStringList> { { "1234567", "张三", "", "商品", "", "-5" }, { "2", "", "", "", "", "+5" } };
    // The known type ends in a space, which is part of the expected text. An unlisted type still
    // gets a line with the word for unknown, and its missing amount is left empty, not written as
    // 0.00.
    QTest::newRow("points added") << make<ExportUserMemberIntegralStatement>()
                                  << QJsonObject { { "data",
                                         rowSet({ { { "type", 4 }, { "integral", 5 }, { "time", "t" } },
                                             { { "type", 9 } } }) } }
                                  << "积分添加记录" << QStringList { "类型", "数量", "添加时间" }
                                  << QList<QStringList> { { "服务 ", "5.00", "t" }, { "未知" } };
    // The type is written as its bare number here, while the two commission sheets above turn it
    // into a word.
    QTest::newRow("commissions") << make<ExportDivideStatement>()
                                 << rowSet({ { { "id", 1234567 }, { "type", 1 }, { "name", "可乐" },
                                        { "unit_price", "5.50" }, { "number", 2 }, { "total_price", "11.00" },
                                        { "dividePrice", 12345.67 }, { "worker_name", "小王" } } })
                                 << "分销报表"
                                 << QStringList { "分销编号", "类型", "名称", "单价", "计价数量", "标价总价",
                                        "实付金额", "分销比例", "实际分销金额", "分销人", "操作人" }
                                 << QList<QStringList> { { "1234567", "1", "可乐", "5.5", "2", "11", "", "",
                                        "12345.67", "小王" } };
    QTest::newRow("card deductions, an unresolved order left empty")
        << make<ExportmembercardDeductionPayStatement>()
        << rowSet({ { { "payprice", "12345.67" }, { "payStatus", "收入" },
               { "combinedField", "张三:储值卡:金卡" }, { "cardType", "会员卡" },
               { "endtime", "2026-12-14 12:00:00" } } })
        << "卡抵扣" << QStringList { "订单号", "抵扣金额", "支付状态", "抵扣信息", "支付方式", "交易时间" }
        << QList<QStringList> { { "", "12345.67", "收入", "张三:储值卡:金卡", "会员卡",
               "2026-12-14 12:00:00" } };
    // The rank is not in the input, and the phone arrives already masked and passes through
    // untouched.
    QTest::newRow("points ranking")
        << make<ExportIntegralRankingStatement>()
        << rowSet({ { { "userName", "张三" }, { "tel", "139****0001" }, { "integral", 1234567 } } }, 1)
        << "积分排行榜" << QStringList { "排名", "会员名", "手机号", "积分" }
        << QList<QStringList> { { "1", "张三", "139****0001", "1234567" } };
    QTest::newRow("exchange ranking")
        << make<ExportIntegralExchangeRankingStatement>()
        << rowSet({ { { "name", "张三" }, { "integrals", 30 } }, { { "name", "李四" } } }, 1)
        << "积分兑换排行榜" << QStringList { "排名", "会员名", "兑换积分" }
        << QList<QStringList> { { "1", "张三", "30" }, { "2", "李四" } };
    QTest::newRow("exchange records")
        << make<ExportIntegralExchangeRecordStatement>()
        << QJsonObject { { "data",
               rowSet(
                   { { { "type", 2 }, { "subtract_integral", 10 }, { "number", 2 } }, { { "type", 8 } } }) } }
        << "积分兑换记录" << QStringList { "兑换类型", "使用积分", "兑换数量" }
        << QList<QStringList> { { "商品", "10.00", "2.00" }, { "未知" } };
    // The quantity keeps its plain form, 3, while the price gets two decimals, 30.00.
    QTest::newRow("purchases") << make<ExportUserBuyRecordStatement>()
                               << QJsonObject { { "data",
                                      rowSet({ { { "commodity_name", "可乐" }, { "number", 3 },
                                          { "total_price", 30 } } }) } }
                               << "购买记录" << QStringList { "商品", "区域", "数量", "总价", "交易时间" }
                               << QList<QStringList> { { "可乐", "", "3", "30.00" } };
    // The label from the input becomes part of the type text for type 6 only. Type 7 reads as
    // unknown even though a label is present.
    QTest::newRow("orders of a card, with the venue's label")
        << make<ExportUserMemberShowOrder>()
        << QJsonObject { { "label", "陪练" },
               { "orders",
                   rowSet({ { { "type", 6 }, { "order_price", 58.5 }, { "admin_name", "收银" } },
                       { { "type", 7 } } }) } }
        << "用户订单记录" << QStringList { "订单类型", "订单金额", "操作员", "支付时间" }
        << QList<QStringList> { { "陪练订单", "58.5", "收银" }, { "未知" } };
}

// One body serves the whole table above, so a new single-sheet workbook needs only a data row.
void ExportPeopleTest::oneSheetWorkbooks()
{
    QFETCH(MakeJob, job);
    QFETCH(QJsonObject, data);
    QFETCH(QString, title);
    QFETCH(QStringList, header);
    QFETCH(QList<QStringList>, rows);
    const XlsxReader book = write(job(), data);
    QCOMPARE(book.sheetNames(), QStringList { title });
    QCOMPARE(row(book, 0, 0), header);
    // The extra one is the header. Comparing the count first catches surplus lines, which the loop
    // over the expected ones would not reach.
    QCOMPARE(book.rows(0).size(), rows.size() + 1);
    for (int r = 0; r < rows.size(); ++r)
        QCOMPARE(row(book, 0, r + 1), rows.at(r));
}

void ExportPeopleTest::superAssistantSettlement()
{
    // A label long enough to be cut, inside a character.
    const QString label = QStringLiteral("超级助教陪练服务");
    // The first list feeds the overall ranking, the second the settlement sheet at the end. The
    // lists behind the four sheets between them are left out on purpose.
    const QJsonObject data { { "label", label },
        { "assistantConfluence",
            rowSet({ { { "assistant_user_id", 7 }, { "assistant_user_name", "小红" },
                { "chargeSetting", QJsonObject { { "name", "60元/小时" } } }, { "duration", 90061 },
                { "billingSecond", 5400 }, { "classFee", "120.00" }, { "uniPirce", "50.00" }, { "number", 2 },
                { "single_assistant_price_total", "100.00" }, { "assistant_money", "12345.67" } } }) },
        { "superRestCheckBill",
            rowSet({ { { "assistant_user_id", 7 }, { "assistant_user_name", "小红" }, { "price", 220 },
                { "info",
                    rowSet({ { { "type", 1 }, { "charge_name", "标准" }, { "duration", 300 },
                                 { "billingSecond", 5400 }, { "assistant_money", 120 } },
                        { { "type", 2 }, { "assistant_level_name", "金牌" }, { "billingSecond", 0 },
                            { "uniPirce", 50 }, { "number", 2 }, { "super_rest_money", 100 } } }) } } }) } };
    const XlsxReader book = write(new ExportSuperAssistant, data);
    const QStringList titles = book.sheetNames();
    QCOMPARE(titles.size(), 6);
    QCOMPARE(titles.at(0), QStringLiteral("总业绩排行榜"));
    // 31 bytes at most, on a character boundary.
    QCOMPARE(titles.at(1), label + QStringLiteral("流水"));
    // Two titles that cut to one are told apart.
    QCOMPARE(titles.at(2), label + QStringLiteral("排行"));
    // Both ranking titles shrink to the same 30 bytes. The digit that tells the second one apart
    // brings it to exactly 31, still within the limit.
    QCOMPARE(titles.at(3), label + QStringLiteral("排行2"));
    for (const QString &title : titles)
        QVERIFY2(title.toUtf8().size() <= 31, qPrintable(title));
    // The label is shortened for sheet titles only; in a heading it stands in full.
    QCOMPARE(row(book, 0, 0).at(8), label + QStringLiteral("单价￥"));
    // One duration fills two cells, as a clock text and as hours: 90061 gives one of each unit and
    // 25.02. The billed 5400 seconds appear only as hours, 1.50.
    QCOMPARE(row(book, 0, 1),
        (QStringList { "1", "7", "小红", "60元/小时", "1天1小时1分1秒", "25.02", "1.50", "120.00", "50.00",
            "2", "100.00", "12345.67" }));
    // A line of type 1 shows time and its charge, with dashes in the three columns that belong to
    // type 2. 300 seconds are 300 / 3600 = 0.083, hence 0.08.
    QCOMPARE(row(book, 5, 1),
        (QStringList {
            "7", "小红", "标准", "0小时5分0秒", "0.08", "1.50", "120", "---", "---", "---", "220" }));
    // The second line of the same person swaps the dashes over to the time columns. The total of
    // 220, which is 120 + 100, stands only on the person's first line, and arrows here point up to
    // it.
    QCOMPARE(row(book, 5, 2),
        (QStringList { "7", "小红", "金牌", "---", "---", "0.00", "---", "50", "2", "100", "↑↑↑" }));
    // Sheets without data are still created and hold just their header.
    for (int sheet = 1; sheet < 5; ++sheet)
        QCOMPARE(book.rows(sheet).size(), 1);

    // The default label names every sheet but the first.
    const XlsxReader plain = write(new ExportSuperAssistant, { { "label", "事假" } });
    // With a two-character label the longest title takes 25 bytes, so the endings appear uncut and
    // no digit is added.
    QCOMPARE(plain.sheetNames(),
        (QStringList { "总业绩排行榜", "事假流水表", "事假排行榜_按数量", "事假排行榜_按金额",
            "事假提成排行榜", "事假对账表" }));
}

// The two input lists go to different sheets: "data" to the journal, "durationDesc" to the ranking
// by duration. The remaining rankings stay without lines.
void ExportPeopleTest::assistantBusiness()
{
    const QJsonObject data {
        { "data",
            rowSet({ { { "order_id", 1234567 }, { "assistant_user_name", "小红" },
                { "stop_billing_second", 3599 }, { "billing_second", 5430 }, { "assistant_money", 12345.67 },
                { "temps", 5430 }, { "set_meal_in_out", 0 }, { "poolNumber", "未知" }, { "alias", "" } } }) },
        { "durationDesc",
            rowSet({ { { "assistant_user_name", "小红" }, { "temps", 5430 }, { "billingSecond", 5400 },
                { "assistant_moneys", 88.5 } } }) }
    };
    const XlsxReader book = write(new ExportStatementAssistant, data);
    QCOMPARE(book.sheetNames(),
        (QStringList { "助教流水", "助教排行（按时长）", "助教排行（按金额）", "按提成排行", "按抽成排行" }));
    // Three formats meet in one line: 3599 seconds become 59 minutes, and 5430 seconds become both
    // 90 minutes and 1.51 hours. The set-meal flag 0 is written as the word for no.
    QCOMPARE(row(book, 0, 1),
        (QStringList { "1234567", "", "小红", "", "", "", "59分钟", "1.51", "", "12345.67", "", "90分钟",
            "1.51", "", "否", "未知" }));
    // Cell texts alone do not show how a value is stored. The four cells from index 6 must be
    // text, text, empty and number: the hours are kept as text, the money as a number.
    QCOMPARE(Workbook::kinds(book.rows(0).value(1)).mid(6, 4), QStringLiteral("TT-N"));
    // Played and billed time are separate columns, 5430 giving 1.51 and 5400 giving 1.50. The sums
    // missing from the input are written as 0.
    QCOMPARE(row(book, 1, 1), (QStringList { "1", "", "小红", "90分钟", "1.51", "1.50", "88.5", "0", "0" }));
    QCOMPARE(row(book, 3, 0).size(), 8);
    QCOMPARE(book.rows(2).size(), 1);
}

// Each section of the input sits in its own "data" wrapper, and the member's details are a row set
// nested inside the member's row. Sections that are absent leave their sheets with a header only.
void ExportPeopleTest::memberReport()
{
    const QJsonObject member {
        { "member",
            rowSet({ { { "userName", "张三" }, { "tel", "13900000001" }, { "add_time", "2026-01-01" } } }) },
        { "balance", "12.50" }, { "duration", 86400 }, { "expense", "30.00" }
    };
    const QJsonObject data {
        { "memberBusines",
            QJsonObject { { "data",
                QJsonObject { { "durationDesc", rowSet({ member, { { "duration", 300 } } }) } } } } },
        { "refill",
            QJsonObject { { "data",
                rowSet({ { { "order_id", 9 }, { "card_type", 6 }, { "give", 20 }, { "top_up", 100 },
                    { "payRecord", rowSet({ { { "money", 60 } }, { { "money", 40 } } }) } } }) } } },
        { "returnMemberList",
            QJsonObject { { "data", rowSet({ { { "order_id", 3 }, { "type", 7 }, { "is_return", 1 } } }) } } }
    };
    const XlsxReader book = write(new ExportMember, data);
    QCOMPARE(book.sheetNames(),
        (QStringList { "会员卡消费时长", "会员卡消费金额", "发卡记录", "充值记录", "会员卡退费" }));
    QCOMPARE(row(book, 0, 1),
        (QStringList { "1", "张三", "13900000001", "12.50", "1天0小时0分", "30.00", "2026-01-01" }));
    // A row with nothing but a duration still takes rank 2, and its duration stays in the fifth
    // column. 300 seconds show as hours and minutes without a day, while 86400 in the line above
    // brings the day in.
    QCOMPARE(row(book, 0, 2), (QStringList { "2", "", "", "", "0小时5分" }));
    // The paid 100 and the given 20 add up to the 120 in the last cell.
    QCOMPARE(row(book, 2, 1), (QStringList { "9", "", "", "", "折扣卡", "", "100", "20", "120" }));
    QCOMPARE(row(book, 4, 1), (QStringList { "3", "", "", "未知", "", "是", "未知", "0" }));
    QCOMPARE(book.rows(1).size(), 1);
    // The "refill" section fills the card-issue sheet at index 2, not this one.
    QCOMPARE(book.rows(3).size(), 1);
}

// Pairs a chosen name with the name of the second workbook. A missing suffix is supplied for the
// second file and an upper-case one becomes lower-case. Only the end of the path may change: in
// the folder row an earlier ".xlsx" belongs to the directory and has to stay.
void ExportPeopleTest::refillFileBesideTheChosenOne_data()
{
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("second");
    QTest::newRow("usual name") << "a.xlsx"
                                << "a充值记录.xlsx";
    QTest::newRow("no suffix") << "a"
                               << "a充值记录.xlsx";
    QTest::newRow("upper-case suffix") << "A.XLSX"
                                       << "A充值记录.xlsx";
    QTest::newRow("folder named like a workbook") << "dir.xlsx/a.xlsx"
                                                  << "dir.xlsx/a充值记录.xlsx";
}

void ExportPeopleTest::refillFileBesideTheChosenOne()
{
    QFETCH(QString, chosen);
    QFETCH(QString, second);
    // A directory per row, because the first two rows expect the same second file name. In a
    // shared one, a file left by the first row could make the next one pass.
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("dir.xlsx")));
    const QString path = dir.filePath(chosen);
    // Checks the name rule by itself before a job runs, so a wrong name is told apart from a
    // failed write.
    QCOMPARE(ExportMemberCardUseRecordStatement::refillPath(path), dir.filePath(second));
    const QJsonObject uses { { "data",
        rowSet({ { { "type", 1 }, { "value", 12.5 }, { "balance", 100 } } }) } };
    const QJsonObject refills { { "data",
        rowSet({ { { "type", 1 }, { "top_up", 100 }, { "give", 20 } } }) } };
    // Both jobs queued at once on the pool, as the operation starts them.
    ExportMemberCardUseRecordStatement::launch(
        ExportOperation::fileNameOf(path), { { "use", uses }, { "refill", refills } }, path);
    // The jobs run on other threads, so neither file may be opened before the monitor reports
    // idle. The limit of 20 seconds turns a stuck job into a failure instead of a hang.
    QVERIFY(ExportMonitor::instance().waitForIdle(20000));
    XlsxReader used;
    XlsxReader refilled;
    QVERIFY(used.open(path));
    QVERIFY(refilled.open(dir.filePath(second)));
    // The chosen path is used exactly as given, so in the row without a suffix the first workbook
    // really is named "a".
    QVERIFY(QFileInfo(path).isFile());
    QCOMPARE(used.sheetNames(), QStringList { "使用记录" });
    QCOMPARE(row(used, 0, 1), (QStringList { "余额", "12.50", "", "100.00" }));
    QCOMPARE(refilled.sheetNames(), QStringList { "充值记录" });
    // Type 1 means something different in each list: a balance use in the first workbook, a card
    // opening in this one. The last cell is 100 + 20.
    QCOMPARE(row(refilled, 0, 1), (QStringList { "开卡", "100.00", "20.00", "120.00" }));
}

// Eleven digits keep the first three and last four around four stars. Shorter input of three
// characters or more keeps its first three and gets the stars with no tail, so even "123" grows.
// Below three characters the text is returned as it is.
void ExportPeopleTest::maskedTel_data()
{
    QTest::addColumn<QString>("tel");
    QTest::addColumn<QString>("shown");
    QTest::newRow("eleven digits") << "13812345678"
                                   << "138****5678";
    QTest::newRow("five characters") << "12345"
                                     << "123****";
    QTest::newRow("three characters") << "123"
                                      << "123****";
    QTest::newRow("two characters") << "12"
                                    << "12";
    QTest::newRow("empty") << ""
                           << "";
}

void ExportPeopleTest::maskedTel()
{
    QFETCH(QString, tel);
    QFETCH(QString, shown);
    QCOMPARE(ExportIntegralRankingStatement::maskedTel(tel), shown);
}

namespace {

// A Qt message handler is a plain function pointer with no room for state, so the collected lines
// have to live outside the test object.
QStringList g_log;

// Replaces the normal output while installed: messages are collected and not printed. No lock is
// taken, so the messages have to come from one thread at a time.
void keepLog(QtMsgType, const QMessageLogContext &, const QString &message)
{
    g_log << message;
}

// Flattens the workbook into one string for searching, headers and each sheet included. The
// separator keeps two neighbouring cells from joining into a match that neither contains.
QString everyCell(const XlsxReader &book)
{
    QStringList cells;
    for (int sheet = 0; sheet < book.sheetNames().size(); ++sheet)
        for (const auto &r : book.rows(sheet))
            cells << Workbook::texts(r);
    return cells.join(QLatin1Char('|'));
}

} // namespace

// Goes from the database through gathering to the finished file, and searches both the cells and
// the log for the stored password. The searches are backed by checks that the sheets and the log
// have content, since an empty text would pass them too.
void ExportPeopleTest::paymentPasswordNeverWritten()
{
    TestAppDir appDir;
    QVERIFY(appDir.buildDatabase(false));
    // The inserted rows are dated earlier on this same day, so the result does not depend on when
    // the test is run.
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(20, 0)));
    const QString secret = QStringLiteral("pw778899");
    // The first user has a password and the second has none, so that both wordings of the password
    // column can appear.
    QVERIFY(LocalSql::runAll({
        "insert into stadium (id, openTime, closeTime) values (7, '10', '02')",
        "insert into user (id, name, tel, pay_pwd, status, add_time) values (1, '张三', '13900000001', '"
            + secret + "', 1, '2026-12-14 10:00:00')",
        "insert into user (id, name, tel, status, add_time) values (2, '李四', '13900000002', 1, "
        "'2026-12-14 11:00:00')",
        "insert into userMember (id, user_id, level_id, type, name, status, balance, buy_time) values "
        "(5, 1, 0, 1, '储值卡', 1, 100, '2026-12-14 10:00:00')",
    }));

    // The handler goes in before the cases are built, because gathering already happens while the
    // list below is being initialised and its messages must be caught as well.
    g_log.clear();
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    const QJsonObject request { { "type", 9 } };
    struct Case
    {
        ExportOperation::Rows rows;
        ExportJob *job;
    };
    // The card list reads "type" as a card kind: it gets no period.
    const QList<Case> cases { { ExportMemberStatement::gather(request), new ExportMemberStatement },
        { ExportMemberCardStatement::gather({}), new ExportMemberCardStatement },
        { ExportMember::gather(request), new ExportMember } };
    QStringList books;
    for (const Case &c : cases) {
        // A refusal means there are no rows to write; its content is printed as the reason for the
        // failure.
        QVERIFY2(c.rows.refusal.isEmpty(), QJsonDocument(c.rows.refusal).toJson().constData());
        books << everyCell(write(c.job, c.rows.data));
    }
    // From here on messages go back to the earlier handler, so the collected log covers just the
    // gathering and writing.
    qInstallMessageHandler(previous);

    // Neither phrase contains the other, so the two checks together show that both users were
    // listed, one with a password and one without.
    QVERIFY2(books.at(0).contains(QStringLiteral("已设置密码")), qPrintable(books.at(0)));
    QVERIFY2(books.at(0).contains(QStringLiteral("未设置密码")), qPrintable(books.at(0)));
    QVERIFY2(books.at(1).contains(QStringLiteral("张三:13900000001")), qPrintable(books.at(1)));
    for (const QString &book : books)
        QVERIFY2(!book.contains(secret), qPrintable(book));
    // Without this check the loop below would also succeed on a log that recorded nothing.
    QVERIFY(!g_log.isEmpty());
    // The const view keeps the range loop from detaching the list, which Qt containers do when
    // iterated as non-const.
    for (const QString &line : qAsConst(g_log))
        QVERIFY2(!line.contains(secret), qPrintable(line));
    // The pinned time is global, so it has to be released before other tests read the clock.
    SystemClock::release();
}

// Gathering the orders of a card may compute a price but must not store it. The test therefore
// looks at the returned rows, at the order in the database and at the number of rows in the sql
// table.
void ExportPeopleTest::cardOrdersReadWithoutWriting()
{
    TestAppDir appDir;
    QVERIFY(appDir.buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(20, 0)));
    QVERIFY(LocalSql::runAll({
        "insert into stadium (id, openTime, closeTime) values (7, '10', '02')",
        "insert into user (id, name, tel, status) values (1, '张三', '13900000001', 1)",
        "insert into userMember (id, user_id, level_id, type, name, status) values (5, 1, 0, 1, '储值卡', 1)",
        // An order kept without its price: showing the card would store 5 back.
        "insert into orders (id, member_id, status, type, order_price, erase_price, pay_time) values "
        "(40, 5, 1, 1, 0, 5, '2026-12-14 12:00:00')",
    }));
    // Taken after the inserts, so whatever the set-up itself left in that table does not count
    // against the gathering.
    const QStringList queuedBefore = LocalSql::column(QStringLiteral("select count(*) from sql"));
    const ExportOperation::Rows rows = ExportUserMemberShowOrder::gather({ { "id", 5 } });
    QVERIFY(rows.refusal.isEmpty());
    const QJsonObject order = rows.data.value("orders").toObject().value("0").toObject();
    // The stored order price is 0 and the erased price 5, and the gathered row reports 5. The next
    // check finds the 0 still in the database.
    QCOMPARE(order.value("order_price").toDouble(), 5.0);
    QCOMPARE(LocalSql::column(QStringLiteral("select order_price from orders where id = 40")),
        QStringList { "0" });
    QCOMPARE(LocalSql::column(QStringLiteral("select count(*) from sql")), queuedBefore);
    const XlsxReader book = write(new ExportUserMemberShowOrder, rows.data);
    // Only the order type and the amount matter here, so the line is cut to its first two cells.
    QCOMPARE(row(book, 0, 1).mid(0, 2), (QStringList { "台费订单", "5" }));
    SystemClock::release();
}

// Its constructor runs at program start and registers the class; nothing else in this source
// refers to it.
static RegisterTestClass<ExportPeopleTest> registerExportPeopleTest;

#include "ExportPeopleTest.moc"
