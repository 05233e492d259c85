#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/SheetWriter.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QtTest>

#include <cstdio>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000080");
const QString kSecret = QStringLiteral("Imports-0wner-pass");
const QString kPinned = QStringLiteral("2026-12-14 16:00:00");

QString textIs(const QString &selector, const QString &text)
{
    return QStringLiteral("(document.querySelector(%1) || {}).textContent?.trim() === %2")
        .arg(quoted(selector), quoted(text));
}

QVariantList member(int i, const QString &level = QStringLiteral("金卡"))
{
    return { "储值卡", 0, "2026-01-01", 0, "2026-12-31", 100, 20.5, QString("会员%1").arg(i), QVariant(),
        QString::number(13000000000LL + i), level };
}

} // namespace

// The imports screen in the real program, the open dialog answered by the test: the member
// template put on the desktop, goods imported, ten thousand members imported with the progress
// followed at the page, and a refused workbook with the messages of its rows. The screenshot
// "import.png" goes to $TAV_SCREENSHOT_DIR.
class ImportsPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void importsScreen();

private:
    QTemporaryDir m_out;
    QString m_file;
    PageVenue m_venue { kOwner, kSecret };
    DevToolsPage &m_page = m_venue.page();
};

void ImportsPageTest::initTestCase()
{
    QVERIFY(m_out.isValid());
    m_file = m_out.filePath(QStringLiteral("导入.xlsx"));
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into memberCard (id, name, type, `key`) values (1, '储值卡', 1, 500)",
            "insert into userMemberLevel (id, name) values (1, '金卡')",
        });
    };
    QVERIFY2(m_venue.startPinned(kPinned, seed, {},
                 { { "TAV_PROMPT_FILE", m_file }, { "HOME", m_out.path() },
                     { "XDG_CONFIG_HOME", m_out.filePath("config") } }),
        qPrintable(m_venue.errorText()));
}

void ImportsPageTest::cleanupTestCase()
{
    m_venue.stop();
}

void ImportsPageTest::importsScreen()
{
    QVERIFY(m_venue.openScreen(QStringLiteral("leadingIn")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.import-members .import-start')")));

    // The member template lands on the cashier's desktop.
    QVERIFY(m_page.waitUntil(click(".import-members .import-template")));
    QTRY_VERIFY(QFile::exists(m_out.filePath("Desktop/vipImport.xlsx")));

    // Goods: a new commodity with its opening stock.
    QVERIFY(SheetWriter::write(m_file, { { "可乐", 24, 3.5, "饮料", "瓶", "", 1.2 } }));
    QVERIFY(m_page.waitUntil(click(".import-commodities .import-start")));
    QVERIFY(m_page.waitUntil(textIs(".import-commodities .import-outcome", "导入成功"), 20000));
    QCOMPARE(storedRows(m_venue.db(), "select name, price, repertory from commodity"), QStringList { "可乐|3.5|24" });

    // Ten thousand members: the progress reaches the page while the rows are read and checked.
    QList<QVariantList> rows;
    for (int i = 0; i < 10000; ++i)
        rows << member(i);
    QVERIFY(SheetWriter::write(m_file, rows));
    QVERIFY(m_page.evaluate(QStringLiteral(
        "window.__importStates = []; window.addEventListener('onSlotChannel', (e) => {"
        " if (e.detail.name === 'excelImportProgresss') window.__importStates.push(e.detail.data.state) }); true"))
                .toBool());
    QElapsedTimer clock;
    clock.start();
    // One click, answered late: the write holds the program's thread, and a click repeated because
    // its answer was slow would start a second import once the first is done.
    QVERIFY(m_page.evaluate(click(".import-members .import-start"), nullptr, 120000).toBool());
    QVERIFY(m_page.waitUntil(textIs(".import-members .import-outcome", "导入成功"), 120000));
    std::printf("10000 member rows imported at the page in %lld ms\n", static_cast<long long>(clock.elapsed()));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "['reading', 'checking', 'writing', 'done'].every((s) => window.__importStates.includes(s))")));
    QVERIFY(m_page.waitUntil(textIs(".import-members .import-counts", "共 10000 行")));
    QCOMPARE(storedRows(m_venue.db(), "select count(*) from userMember where status = 1"), QStringList { "10000" });

    // A refused workbook: nothing written, each refused row named.
    QVERIFY(SheetWriter::write(m_file, { member(20000), {}, member(20001, "银卡"),
        { "储值卡", 0, "2026/3/5", 0, "", -5, 10, "王五", QVariant(), "13900000000", "金卡" } }));
    QVERIFY(m_page.waitUntil(click(".import-members .import-start")));
    QVERIFY(m_page.waitUntil(textIs(".import-members .import-outcome", "execel文件中数据错误"), 20000));
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.import-members .import-error')].map((e) => e.textContent.trim()).join('|')"
        " === '第4行会员等级错误银卡|第5行购买价格错误-5|第5行开卡日期错误2026/3/5'")));
    QCOMPARE(storedRows(m_venue.db(), "select count(*) from user"), QStringList { "10000" });
    QVERIFY(m_venue.shoot(QStringLiteral("import.png")));
}

QTEST_MAIN(ImportsPageTest)
#include "ImportsPageTest.moc"
