#include "ImportFixture.h"

#include "billing/kernel/CardBindingRules.h"
#include "billing/statements/BusinessOverview.h"
#include "bridge/excel/Excel.h"
#include "services/TimeText.h"
#include "support/TestClasses.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <cstdio>

// Members and their cards from the member template: every row checked first with its row
// number, then all of it written in one transaction with the statements queued for the mirror,
// or nothing at all.
class MemberImportTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void goodRowsWritten();
    void refusedRows_data();
    void refusedRows();
    void blankRows_data();
    void blankRows();
    void refusedWriteRollsBack();
    void cancelledOrEmpty();
    void automationRoad();
    void sheetOfEachRoad();
    void oneImportAtATime();
    void tenThousandRows();
    void importedCardsAreNoTakings();
    void sameCardTwice();
    void memberNumberHeld();
    void termCardsEnd();
    void timesCardsCoverTheirUse();
    void phonelessRowsImportedOnce_data();
    void phonelessRowsImportedOnce();

private:
    std::unique_ptr<ImportFixture> m_venue;
};

static RegisterTestClass<MemberImportTest> registered;

namespace {

const QVariant kEmpty;

// Columns 1 to 14 of the member template.
QVariantList member(const QVariant &card, const QVariant &kind, const QVariant &start, const QVariant &hours,
    const QVariant &end, const QVariant &price, const QVariant &remaining, const QVariant &name, const QVariant &tel,
    const QVariant &level, const QVariant &birthday = kEmpty, const QVariant &points = kEmpty,
    const QVariant &fourteenth = kEmpty)
{
    return { card, kind, start, hours, end, price, remaining, name, kEmpty, tel, level, birthday, points, fourteenth };
}

QVariantList good(const QString &name, const QVariant &tel = QString("13900000000"))
{
    return member("储值卡", 0, "2024-01-01", 0, "2024-12-31", 100, 50, name, tel, "金卡");
}

} // namespace

void MemberImportTest::init()
{
    m_venue = std::make_unique<ImportFixture>();
    QVERIFY(m_venue->ok);
}

void MemberImportTest::cleanup()
{
    m_venue.reset();
}

void MemberImportTest::goodRowsWritten()
{
    QVERIFY(LocalSql::run("insert into user (id, name, tel, status) values (50, '老会员', '13800138000', 1), "
                          "(51, '停用', '13700137000', 0)"));
    QVERIFY(m_venue->write({
        // The phone of a member in use, as a number cell: the member is kept as it is. A date cell
        // and a date with slashes.
        member("储值卡", 0, QDate(2024, 1, 1), 0, "2024/12/31", 12345.67, 100.5, "O'Brien", 13800138000.0, "金卡",
            "1990-01-01", 10, "A01"),
        {},
        // Not a card kind: the kind of column 2, a date as the spreadsheet application writes it.
        member("自定义卡", 6, "2024-01-01T00:00:00.000", 30, "2024-12-31", 0, 0, "张'三", kEmpty, "普通"),
        member("次卡", 0, kEmpty, 24, kEmpty, 99, 10, "O'Brien 2", "13800138000", "金卡"),
        // No phone: a member of its own, even when its card name is some member's phone.
        member("储值卡", 0, kEmpty, 0, kEmpty, 0, 0, "李四", kEmpty, "普通"),
        // A member whose status is not 1 is not matched.
        member("计时卡", 0, kEmpty, 5, kEmpty, 30, 3, "王五", "13700137000", "金卡"),
    }));
    QVERIFY(LocalSql::run("insert into user (id, name, tel, status) values (52, '卡名当号码', '储值卡', 1)"));

    Excel excel;
    QCOMPARE(excel.importData(), (QJsonObject { { "status", 200 }, { "message", "导入成功" } }));

    QCOMPARE(LocalSql::rows("select id, name, tel, gender, member_type, add_time, birthday, serialNumber from user "
                  "where id > 52 order by id"),
        (QStringList { "53|张'三||1|6|2024-05-22 15:00:00||", "54|李四||1|1|2024-05-22 15:00:00||",
            "55|王五|13700137000|1|3|2024-05-22 15:00:00||" }));
    QCOMPARE(LocalSql::rows("select user_id, card_id, `key`, type, balance, times, start_time, end_time, price, name, hour, "
                  "second, integral, level_id, buy_time from userMember order by id"),
        (QStringList {
            "50|1|500|1|100.5|0|2024-01-01 00:00:00|2024-12-31 23:59:59|12345.67|储值卡|0|0|10|1|2024-05-22 15:00:00",
            "53|0|0|6|0|0|2024-01-01 00:00:00|2024-12-31 23:59:59|0|自定义卡|30|108000|0|2|2024-05-22 15:00:00",
            "50|2|10|2|0|10|||99|次卡|1440|86400|0|1|2024-05-22 15:00:00",
            "54|1|500|1|0|0|||0|储值卡|0|0|0|2|2024-05-22 15:00:00",
            "55|3|0|3|0|3|||30|计时卡|2|7200|0|1|2024-05-22 15:00:00",
        }));
    // Money and uses carry their amount, the term card its days; the card with nothing left none.
    QCOMPARE(LocalSql::rows("select user_id, give, balance, admin, type, time from memberCardRefillRecord order by id"),
        (QStringList { "50|100.5|100.5|会员导入|1|2024-05-22 15:00:00", "53|365|365|会员导入|1|2024-05-22 15:00:00",
            "50|10|10|会员导入|1|2024-05-22 15:00:00", "55|3|3|会员导入|1|2024-05-22 15:00:00" }));
    QCOMPARE(LocalSql::rows("select name from user where id = 50"), QStringList { "老会员" });
    // The cards are in use at once.
    QCOMPARE(LocalSql::rows("select distinct status from userMember"), QStringList { "1" });
    // Every new row is queued for the cloud's mirror, the apostrophe kept as text.
    QCOMPARE(ImportFixture::count("sql"), QString("12"));
    QCOMPARE(LocalSql::column("select count(*) from sql where value like '%''张''''三''%'").value(0), QString("1"));
}

void MemberImportTest::refusedRows_data()
{
    QTest::addColumn<QList<QVariantList>>("sheet");
    QTest::addColumn<QStringList>("messages");

    QTest::newRow("card name with a leading space, kind 0")
        << QList<QVariantList> { member(" 储值卡", 0, kEmpty, 0, kEmpty, 0, 0, "甲", "1", "金卡") }
        << QStringList { "第3行开卡类型错误0" };
    QTest::newRow("hours of a kind 2 card, and its remaining")
        << QList<QVariantList> { member("自定义", 2, kEmpty, 25, kEmpty, 0, -1, "甲", "1", "金卡"),
               member("自定义", 4, kEmpty, -1, kEmpty, 0, 0, "乙", "2", "金卡"),
               member("自定义", 4, kEmpty, 24, kEmpty, 0, 0, "丙", "3", "金卡") }
        << QStringList { "第3行小时限制错误25", "第3行剩余数错误-1", "第4行小时限制错误-1" };
    QTest::newRow("uses below one, a negative price, an unknown level")
        << QList<QVariantList> { member("自定义", 3, kEmpty, 30, kEmpty, -3, 0.5, "甲", "1", "银卡") }
        << QStringList { "第3行剩余数错误0.5", "第3行购买价格错误-3", "第3行会员等级错误银卡" };
    QTest::newRow("dates that are no days")
        << QList<QVariantList> { member("储值卡", 0, "2024/3/5", 0, "2024-13-45", 0, 0, "甲", "1", "金卡"),
               member("折扣卡", 0, "20240305", 99, "2024-12-31T10:00:00.000", 0, -5, "乙", "2", "金卡") }
        << QStringList { "第3行开卡日期错误2024/3/5", "第3行到期时间错误2024-13-45", "第4行开卡日期错误20240305" };
    // An amount the cell does not hold as a number is refused as typed, never read as 0 or as
    // money without end.
    QTest::newRow("amounts that are no numbers")
        << QList<QVariantList> { member("储值卡", 0, kEmpty, 0, kEmpty, "¥100", "1,234.5", "甲", "1", "金卡"),
               member("自定义", 5, kEmpty, 0, kEmpty, " 100.50 ", "100元", "乙", "2", "金卡"),
               member("次卡", 0, kEmpty, 0, kEmpty, "inf", "nan", "丙", "3", "金卡"),
               member("储值卡", 0, kEmpty, 0, kEmpty, 0, 1.7e308, "丁", "4", "金卡"),
               member("年卡", 0, kEmpty, 0, kEmpty, 0, "不用", "戊", "5", "金卡") }
        << QStringList { "第3行剩余数错误1,234.5", "第3行购买价格错误¥100", "第4行剩余数错误100元",
               "第5行剩余数错误nan", "第5行购买价格错误inf", "第6行剩余数错误1.7e+308" };
    QTest::newRow("points that are no whole number of points")
        << QList<QVariantList> { member("储值卡", 0, kEmpty, 0, kEmpty, 0, 0, "甲", "1", "金卡", kEmpty, 13800138000.0),
               member("储值卡", 0, kEmpty, 0, kEmpty, 0, 0, "乙", "2", "金卡", kEmpty, -5),
               member("储值卡", 0, kEmpty, 0, kEmpty, 0, 0, "丙", "3", "金卡", kEmpty, "十分") }
        << QStringList { "第3行积分错误13800138000", "第4行积分错误-5", "第5行积分错误十分" };
    QTest::newRow("a blank row above: numbered by the rows read")
        << QList<QVariantList> { good("甲"), {}, member("储值卡", 0, kEmpty, 0, kEmpty, 0, 0, "乙", "2", "金卡'") }
        << QStringList { "第4行会员等级错误金卡'" };
}

void MemberImportTest::refusedRows()
{
    QFETCH(QList<QVariantList>, sheet);
    QFETCH(QStringList, messages);
    QVERIFY(m_venue->write(sheet));
    Excel excel;
    QJsonObject data;
    for (int i = 0; i < messages.size(); ++i)
        data.insert(QString::number(i), messages.at(i));
    QCOMPARE(excel.importData(),
        (QJsonObject { { "status", 400 }, { "message", "execel文件中数据错误" }, { "data", data } }));
    QCOMPARE(ImportFixture::count("user") + ImportFixture::count("userMember") + ImportFixture::count("sql"),
        QString("000"));
}

void MemberImportTest::blankRows_data()
{
    QTest::addColumn<int>("blanks");
    QTest::addColumn<QStringList>("members");
    QTest::newRow("ten blank rows are skipped") << 10 << QStringList { "前", "后" };
    QTest::newRow("the eleventh ends the reading") << 11 << QStringList { "前" };
}

void MemberImportTest::blankRows()
{
    QFETCH(int, blanks);
    QFETCH(QStringList, members);
    // Blank rows before the data count too; white space alone is blank.
    QList<QVariantList> sheet { {}, { "  " } };
    sheet << good("前", "1");
    for (int i = 2; i < blanks; ++i)
        sheet << QVariantList {};
    sheet << good("后", "2");
    QVERIFY(m_venue->write(sheet));
    Excel excel;
    QCOMPARE(excel.importData().value("status").toInt(), 200);
    QCOMPARE(LocalSql::column("select name from user order by id"), members);
}

void MemberImportTest::refusedWriteRollsBack()
{
    QVERIFY(LocalSql::run("create trigger refuse before insert on userMember when new.name = '坏卡' "
                          "begin select raise(abort, 'refused'); end"));
    QVERIFY(m_venue->write({ good("甲", "1"), good("乙", "2"),
        member("坏卡", 1, kEmpty, 0, kEmpty, 0, 10, "丙", "3", "金卡"), good("丁", "4") }));
    Excel excel;
    QCOMPARE(excel.importData(),
        (QJsonObject { { "status", 400 }, { "message", "导入失败,数据未写入" },
            { "data", QJsonObject { { "0", "第5行会员卡写入失败" } } } }));
    QCOMPARE(ImportFixture::count("user") + ImportFixture::count("userMember")
            + ImportFixture::count("memberCardRefillRecord") + ImportFixture::count("sql"),
        QString("0000"));
    // The failed statement is on record.
    QVERIFY(ImportFixture::count("error").toInt() >= 1);
}

void MemberImportTest::cancelledOrEmpty()
{
    Excel excel;
    ImportFixture::picked().clear();
    QCOMPARE(excel.importData(), (QJsonObject { { "status", 400 }, { "message", "导入失败,没有选择文件" } }));

    // Headings only: the file road refuses, the automation road has nothing to do.
    ImportFixture::picked() = m_venue->dir->filePath("empty.xlsx");
    QVERIFY(m_venue->write({}));
    QCOMPARE(excel.importData(),
        (QJsonObject { { "status", 400 }, { "message", "execel文件中数据错误" }, { "data", QJsonObject() } }));
    QCOMPARE(excel.importData(QJsonObject { { "anything", 1 } }),
        (QJsonObject { { "status", 200 }, { "message", "导入成功" } }));
    // A file that is no workbook.
    QFile junk(ImportFixture::picked());
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write("not a workbook");
    junk.close();
    QCOMPARE(excel.importData().value("data"), QJsonValue(QJsonObject()));
    QCOMPARE(excel.importData(QJsonObject()).value("message").toString(), QString("导入失败,无法读取Excel文件"));
    QCOMPARE(ImportFixture::count("user"), QString("0"));
}

void MemberImportTest::automationRoad()
{
    QVERIFY(m_venue->write({
        // Column 14 names the card kind by id when the name is none; the kind stays column 2's.
        member("不存在", 4, QDate(2024, 1, 1), 3, QDateTime(QDate(2024, 6, 30), QTime(18, 30)), 1234567, 0, "甲",
            "1", "金卡", QDate(1990, 5, 6), 0, 4),
        member("折扣卡", 0, "2024/01/01", 0, kEmpty, 10, 0, "乙", "2", "普通", kEmpty, 0, 99),
    }));
    Excel excel;
    QCOMPARE(excel.importData(QJsonObject()),
        (QJsonObject { { "status", 200 }, { "message", "导入成功" } }));
    QCOMPARE(LocalSql::rows("select card_id, type, start_time, end_time, price, hour from userMember order by id"),
        (QStringList { "4|4|2024-01-01 00:00:00|2024-06-30 18:30:00|1234567|3", "6|6|2024-01-01 00:00:00||10|0" }));
    QCOMPARE(LocalSql::rows("select birthday, serialNumber from user order by id"),
        (QStringList { "1990-05-06|", "|" }));
    QCOMPARE(ImportFixture::count("memberCardRefillRecord"), QString("0"));

    // An id no card kind has.
    QVERIFY(m_venue->write({ member("不存在", 1, kEmpty, 0, kEmpty, 0, 0, "丙", "3", "金卡", kEmpty, 0, 77) }));
    QCOMPARE(excel.importData(QJsonObject()).value("data"),
        QJsonValue(QJsonObject { { "0", "第3行对应卡id不存在金卡" } }));
}

// The file road reads the sheet the workbook opens on, the spreadsheet application the first.
void MemberImportTest::sheetOfEachRoad()
{
    QVERIFY(SheetWriter::write(ImportFixture::picked(), { good("第一张", "1") }, 2, { good("第二张", "2") }));
    Excel excel;
    QCOMPARE(excel.importData().value("status").toInt(), 200);
    QCOMPARE(excel.importData(QJsonObject()).value("status").toInt(), 200);
    QCOMPARE(LocalSql::column("select name from user order by id"), (QStringList { "第二张", "第一张" }));
}

// While an import reads and checks, the page is served, but a second import is refused.
void MemberImportTest::oneImportAtATime()
{
    QVERIFY(m_venue->write({ good("甲", "1") }));
    Excel excel;
    QJsonObject second;
    connect(&excel, &Excel::importProgress, this, [&](const QJsonObject &) {
        if (second.isEmpty())
            second = Excel().importCommodity();
    });
    QCOMPARE(excel.importData().value("status").toInt(), 200);
    QCOMPARE(second, (QJsonObject { { "status", 400 }, { "message", "正在导入,请稍候" } }));
    QCOMPARE(ImportFixture::count("user"), QString("1"));
}

void MemberImportTest::tenThousandRows()
{
    QList<QVariantList> sheet;
    for (int i = 0; i < 10000; ++i)
        sheet << member("储值卡", 0, "2024-01-01", 0, "2024-12-31", 100, 20.5, QString("会员%1").arg(i),
            QString::number(13000000000LL + i), "金卡");
    QVERIFY(m_venue->write(sheet));
    Excel excel;
    QSignalSpy pushes(&excel, &Excel::importProgress);
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(excel.importData().value("status").toInt(), 200);
    std::printf("10000 member rows imported in %lld ms\n", static_cast<long long>(clock.elapsed()));
    QCOMPARE(ImportFixture::count("userMember"), QString("10000"));

    QStringList states;
    for (const QList<QVariant> &push : pushes) {
        const QString state = push.at(0).toJsonObject().value("state").toString();
        if (states.isEmpty() || states.last() != state)
            states << state;
    }
    QCOMPARE(states, (QStringList { "reading", "checking", "writing", "done" }));
    const QJsonObject last = pushes.last().at(0).toJsonObject();
    QCOMPARE(last.value("written").toInt(), 10000);
    QCOMPARE(last.value("total").toInt(), 10000);
    QVERIFY(pushes.size() > 100);
}

// Cards taken over from another system were paid for there: the overview of the day they are
// imported counts only the card sold at the counter.
void MemberImportTest::importedCardsAreNoTakings()
{
    QVERIFY(LocalSql::run("insert into stadium (id, openTime, closeTime) values (1, '10', '2')"));
    QVERIFY(LocalSql::run("insert into userMember (id, user_id, card_id, type, status, price, buy_time, name) "
                          "values (50, 9, 1, 1, 1, 200, '2024-05-22 11:00:00', '储值卡')"));
    QVERIFY(LocalSql::run("insert into orders (type, status, order_price, pay_price, user_id, member_id, pay_time) "
                          "values (3, 1, 200, 200, 9, 50, '2024-05-22 11:00:00')"));
    Excel excel;
    for (bool file : { true, false }) {
        const QString tel = file ? "1" : "3";
        QVERIFY(m_venue->write({ good("甲", tel), member("次卡", 0, kEmpty, 0, kEmpty, 880, 10, "乙", tel + "0", "金卡") }));
        QCOMPARE((file ? excel.importData() : excel.importData(QJsonObject())).value("status").toInt(), 200);
    }
    QCOMPARE(ImportFixture::count("userMember"), QString("5"));

    const QJsonObject data = BusinessOverview::business(QJsonObject { { "type", 1 } }).value("data").toObject();
    QCOMPARE(data.value("cardPrice").toString(), QString("200.00"));
    QCOMPARE(data.value("takingVip").toString(), QString("200.00"));
    QCOMPARE(data.value("total").toString(), QString("200.00"));
}

// A member known by phone holds one card of a kind, plan and level, as at the counter: importing
// the same workbook twice, or a workbook listing a card twice, must not double the balances.
void MemberImportTest::sameCardTwice()
{
    const QList<QVariantList> sheet { good("甲", "1"), member("次卡", 0, kEmpty, 0, kEmpty, 0, 10, "乙", "2", "金卡"),
        member("储值卡", 0, kEmpty, 0, kEmpty, 0, 80, "丙", kEmpty, "金卡"),
        member("储值卡", 0, kEmpty, 0, kEmpty, 0, 60, "甲", "1", "普通") };
    QVERIFY(m_venue->write(sheet));
    Excel excel;
    QCOMPARE(excel.importData().value("status").toInt(), 200);
    const QString held = "第%1行此用户已有相同的卡、卡等级、卡类型%2";
    // The phone-less 丙 is told by name, card and balance.
    QCOMPARE(excel.importData().value("data"),
        QJsonValue(QJsonObject { { "0", held.arg(3).arg(1) }, { "1", held.arg(4).arg(2) },
            { "2", "第5行此会员已导入，不可重复导入丙" }, { "3", held.arg(6).arg(1) } }));

    // White space around a phone number is no other phone number.
    QVERIFY(m_venue->write({ good("丁", "9"), good("丁", "9"), good("甲", " 1 ") }));
    QCOMPARE(excel.importData(QJsonObject()).value("data"),
        QJsonValue(QJsonObject { { "0", held.arg(4).arg(9) }, { "1", held.arg(5).arg(1) } }));
    QCOMPARE(ImportFixture::count("userMember"), QString("4"));
    QCOMPARE(LocalSql::column("select sum(balance) from userMember"), QStringList { "190" });

    // The counter sells the card while the workbook is read.
    QVERIFY(m_venue->write({ good("戊", "8") }));
    bool sold = false;
    connect(&excel, &Excel::importProgress, this, [&](const QJsonObject &) {
        if (!std::exchange(sold, true))
            QVERIFY(LocalSql::runAll({ "insert into user (id, name, tel, status) values (80, '戊', '8', 1)",
                "insert into userMember (user_id, card_id, name, level_id, type, status, balance) "
                "values (80, 1, '储值卡', 1, 1, 1, 500)" }));
    });
    QCOMPARE(excel.importData().value("data"), QJsonValue(QJsonObject { { "0", held.arg(3).arg(8) } }));
    QCOMPARE(ImportFixture::count("userMember"), QString("5"));
}

// A new member takes a member number no other member in use holds, as at the counter; a row
// that finds its member by phone leaves the member, number included, as it is.
void MemberImportTest::memberNumberHeld()
{
    QVERIFY(LocalSql::run("insert into user (id, name, tel, serialNumber, status) values (60, '老会员', '13800000000', "
                          "'A01', 1)"));
    auto numbered = [](const QString &name, const QVariant &tel, const QString &number, const QString &card = "储值卡") {
        return member(card, 0, kEmpty, 0, kEmpty, 0, 10, name, tel, "金卡", kEmpty, 0, number);
    };
    QVERIFY(m_venue->write({ numbered("甲", "5", "A01"), numbered("老会员", "13800000000", "A01"),
        numbered("乙", "6", "B02"), numbered("丙", "7", "B02"), numbered("乙", "6", "B02", "次卡"),
        numbered("丁", kEmpty, "C03"), numbered("戊", kEmpty, "C03") }));
    Excel excel;
    QCOMPARE(excel.importData().value("data"),
        QJsonValue(QJsonObject { { "0", "第3行会员编号已存在A01" }, { "1", "第6行会员编号已存在B02" },
            { "2", "第9行会员编号已存在C03" } }));
    QCOMPARE(ImportFixture::count("user"), QString("1"));
}

// An imported term or discount card ends with the last day of its term, as a sold one: past its
// end it is refused, before it the tables take it.
void MemberImportTest::termCardsEnd()
{
    QVERIFY(m_venue->write({ member("年卡", 0, "2023-06-01", 0, "2024-01-31", 0, 0, "甲", "1", "金卡"),
        member("折扣卡", 0, QDate(2024, 1, 1), 0, QDate(2024, 5, 22), 0, 0, "乙", "2", "金卡") }));
    Excel excel;
    QCOMPARE(excel.importData().value("status").toInt(), 200);
    const QStringList ends = LocalSql::column("select end_time from userMember order by id");
    const QDateTime now = SystemClock::now();
    QVERIFY(CardBindingRules::expired(ends.value(0), now));
    QVERIFY(!CardBindingRules::expired(ends.value(1), now));
    QVERIFY(TimeText::parse(ends.value(1)) > now);
}

// A times card covers its minutes per use at the table, as a sold one: the plan's, or the hours of
// column 4 for a card that is no plan. A card covering nothing would take a use and leave the
// whole table fee to pay.
void MemberImportTest::timesCardsCoverTheirUse()
{
    QVERIFY(LocalSql::run("insert into memberCard (id, name, type, `key`, hour) values (7, '畅打次卡', 2, 10, 90)"));
    QVERIFY(m_venue->write({ member("畅打次卡", 0, kEmpty, 0, kEmpty, 0, 5, "甲", "1", "金卡"),
        member("老系统次卡", 2, kEmpty, 2, kEmpty, 0, 5, "乙", "2", "金卡") }));
    Excel excel;
    QCOMPARE(excel.importData().value("status").toInt(), 200);
    const QDateTime now = SystemClock::now();
    QList<qint64> covered;
    for (const QString &minutes : LocalSql::column("select hour from userMember order by id")) {
        CardBindingRules::TimesCard card;
        card.times = 5;
        card.minutesPerUse = minutes.toDouble();
        CardBindingRules::Session session;
        session.start = now;
        covered << CardBindingRules::checkTimesCardBindingRule(card, 1, session, now).coveredSeconds;
    }
    QCOMPARE(covered, (QList<qint64> { 5400, 7200 }));
    QCOMPARE(LocalSql::column("select second from userMember order by id"), (QStringList { "5400", "7200" }));
}

void MemberImportTest::phonelessRowsImportedOnce_data()
{
    QTest::addColumn<bool>("file"); // the workbook road, else the spreadsheet application's
    QTest::newRow("workbook") << true;
    QTest::newRow("spreadsheet application") << false;
}

// Rows with neither a phone nor a member number find no member: imported a second time they are
// refused, and nothing is doubled. Another balance, another name or another card is another row.
void MemberImportTest::phonelessRowsImportedOnce()
{
    QFETCH(bool, file);
    Excel excel;
    auto import = [&] { return file ? excel.importData() : excel.importData(QJsonObject()); };
    const QList<QVariantList> sheet { member("储值卡", 0, kEmpty, 0, kEmpty, 0, 300, "甲", kEmpty, "金卡"),
        member("储值卡", 0, kEmpty, 0, kEmpty, 0, 200, "乙", kEmpty, "金卡"),
        member("次卡", 0, kEmpty, 0, kEmpty, 0, 10, "乙", kEmpty, "金卡"),
        member("年卡", 0, "2024-01-01", 0, "2024-12-31", 0, 0, "丙", kEmpty, "金卡") };
    QVERIFY(m_venue->write(sheet));
    QCOMPARE(import().value("status").toInt(), 200);
    const QString counts = "select (select count(*) from user), (select count(*) from userMember), "
                           "(select sum(balance) from userMember), (select sum(times) from userMember)";
    QCOMPARE(LocalSql::rows(counts), QStringList { "4|4|500|10" });

    const QJsonObject again = import();
    QCOMPARE(again.value("status").toInt(), 400);
    const QString twice = "第%1行此会员已导入，不可重复导入%2";
    QCOMPARE(again.value("data"),
        QJsonValue(QJsonObject { { "0", twice.arg(3).arg("甲") }, { "1", twice.arg(4).arg("乙") },
            { "2", twice.arg(5).arg("乙") }, { "3", twice.arg(6).arg("丙") } }));
    QCOMPARE(LocalSql::rows(counts), QStringList { "4|4|500|10" });

    QVERIFY(m_venue->write({ member("储值卡", 0, kEmpty, 0, kEmpty, 0, 301, "甲", kEmpty, "金卡"),
        member("储值卡", 0, kEmpty, 0, kEmpty, 0, 200, "丁", kEmpty, "金卡") }));
    QCOMPARE(import().value("status").toInt(), 200);
    QCOMPARE(LocalSql::rows(counts), QStringList { "6|6|1001|10" });
}

#include "MemberImportTest.moc"
