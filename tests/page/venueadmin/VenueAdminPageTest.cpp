/*
 * Drives the venue's administration through the page and checks each outcome in the local database
 * or in files on disk. One venue is started for the whole class, with seeded rows and a
 * configuration that points at a local object store, and the test slots share it. Qt Test runs the
 * slots in the order they are declared, so the transfer, which replaces the owner's number in the
 * stadium row, comes last. Purge, download and transfer all pass through the password() helper
 * once their own button has been pressed.
 */
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/ObjectStoreStandIn.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000007");
const QString kSecret = QStringLiteral("Admin-0wner-pass");
const QString kNewOwner = QStringLiteral("13900000009");
const QString kBucket = QStringLiteral("venue-db-backup");

} // namespace

// The venue's administration in the real program: a purge by category behind the owner's
// password, the transfer to a new owner with both phones' codes, and a database copy from object
// storage saved on this PC. Screenshots go to $TAV_SCREENSHOT_DIR.
class VenueAdminPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void purgeByCategory();
    void backupSavedHere();
    void transferToNewOwner();

private:
    bool password(const QString &typed);
    QString db() const { return m_venue.db(); }

    // Receives saved.db: the path is given to the program as TAV_PROMPT_FILE, and
    // backupSavedHere() reads the downloaded copy from it.
    QTemporaryDir m_out;
    QTemporaryDir m_storeFolder;
    std::unique_ptr<ObjectStoreStandIn> m_store;
    PageVenue m_venue { kOwner, kSecret };
    // Bound to what m_venue.page() returns, so it must stay declared after m_venue: members are
    // initialised in the order of declaration.
    DevToolsPage &m_page = m_venue.page();
    QString m_venueId;
};

void VenueAdminPageTest::initTestCase()
{
    // The store has to run before the venue starts, because configure() asks it for its endpoint.
    // The key pair given here must match the one written to the configuration below.
    m_store = std::make_unique<ObjectStoreStandIn>(m_storeFolder.path(), "backup-reader", "backup-secret");
    QVERIFY(m_store->start());
    // One commodity and one pool table: the purge test expects the first to go and the second to
    // stay.
    const auto seed = [] {
        return LocalSql::runAll({
            "insert into poolTableType (id, name, type, weight) values (1, '中式八球', 1, 1)",
            "insert into poolTable (id, number, pool_table_type_id, status) values (1, 1, 1, 0)",
            "insert into commodity (id, name, price, repertory) values (1, '可乐', 3.5, 24)",
        });
    };
    const auto configure = [this](TestAppDir &dir) {
        dir.setConfig("OSS", "backupEndpoint", m_store->endpoint());
        dir.setConfig("OSS", "backupBucketName", kBucket);
        dir.setConfig("OSS", "accessKeyId", "backup-reader");
        dir.setConfig("OSS", "accessKeySecret", "backup-secret");
    };
    QVERIFY2(m_venue.start(seed, configure, { { "TAV_PROMPT_FILE", m_out.filePath("saved.db") } }),
             qPrintable(m_venue.errorText()));
    // The row with id 0 is left out. value(0) gives an empty string when no row is found, which
    // the next check turns into a failure.
    m_venueId = storedRows(db(), "select id from stadium where id != 0").value(0);
    QVERIFY(!m_venueId.isEmpty());
}

void VenueAdminPageTest::cleanupTestCase()
{
    // The program stops first, so it is not left running with an endpoint that no longer answers.
    m_venue.stop();
    m_store->stop();
}

// Types the owner's password into the dialog and confirms it.
bool VenueAdminPageTest::password(const QString &typed)
{
    // An element that is not rendered has no client rects, so this waits until the field is
    // visible and not merely present in the page. The chain stops at the first step that fails and
    // returns false.
    return m_page.waitUntil(QStringLiteral("(() => { const i = document.querySelector('.root-password-dialog .root-password-input input');"
                                           " return !!i && i.getClientRects().length > 0 })()"))
        && m_page.evaluate(typeInto(".root-password-dialog .root-password-input input", typed)).toBool()
        && m_page.evaluate(click(".root-password-dialog .root-password-ok")).toBool();
}

void VenueAdminPageTest::purgeByCategory()
{
    QVERIFY(m_venue.openScreen("leadingIn"));
    QVERIFY(m_page.waitUntil(showTab("数据清除", ".leading-in-tabs")));
    QVERIFY(m_page.waitUntil(choose(".clear-mode", "按照单独的项目进行清理")));
    QVERIFY(m_page.waitUntil(tick(".clear-categories", "删除所有商品及购买信息")));
    QVERIFY(m_page.evaluate(click(".clear-start")).toBool());
    // A wrong password erases nothing.
    QVERIFY(password("not-the-owner"));
    QVERIFY(m_venue.waitMessage("密码错误"));
    QCOMPARE(storedRows(db(), "select count(*) from commodity"), QStringList { "1" });
    // The start button is not pressed again, so the dialog must still be usable after a wrong
    // password.
    QVERIFY(password(kSecret));
    QVERIFY(m_venue.waitMessage("清除成功"));
    QCOMPARE(storedRows(db(), "select count(*) from commodity"), QStringList { "0" });
    // The table belongs to no chosen category and has to survive.
    QCOMPARE(storedRows(db(), "select count(*) from poolTable"), QStringList { "1" });
    // The copy taken before.
    QDirIterator copies(m_venue.appDir().filePath("db_backup"), { "*_purge_*" }, QDir::Files, QDirIterator::Subdirectories);
    // One matching file anywhere below db_backup is enough; its contents are not compared.
    QVERIFY(copies.hasNext());
}

void VenueAdminPageTest::backupSavedHere()
{
    // The two objects differ in content, so the bytes saved later tell which of them was
    // downloaded.
    for (const auto &[key, content] : { std::make_pair(QStringLiteral("2024-05-01 10:00:00.db"), QByteArray("first")),
             std::make_pair(QStringLiteral("2024-05-02 09:00:00.db"), QByteArray("second")) }) {
        // Objects are filed under the venue's id, which is why m_venueId is read at the start.
        // mkpath() creates that folder on the first round and is content to find it on the second.
        const QString path = m_store->objectFile(kBucket, m_venueId + '/' + key);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Buffered bytes must reach the file before its time is set, or the write on closing would
        // replace that time with the present one.
        file.flush();
        // The first 19 characters are the time: "2024-05-01 10:00:00.db" gives "2024-05-01
        // 10:00:00".
        QVERIFY(file.setFileTime(QDateTime::fromString(key.left(19), "yyyy-MM-dd hh:mm:ss"),
                                 QFileDevice::FileModificationTime));
    }
    QVERIFY(m_venue.openScreen("application"));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelectorAll('.backup-table .backup-save').length === 2")));
    QVERIFY(m_page.waitUntil(rowShows(".backup-table tbody tr", { "2024-05-02 09:00:00" })));
    // The selector fits the buttons of both rows. The comparison with "second" below holds if the
    // click lands on the copy of 2024-05-02, so the test relies on the newer copy coming first.
    QVERIFY(m_page.evaluate(click(".backup-table .backup-save")).toBool());
    QVERIFY(password(kSecret));
    QVERIFY(m_venue.waitMessage("下载成功"));
    QFile saved(m_out.filePath("saved.db"));
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), QByteArray("second"));
    QVERIFY(m_venue.shoot("application.png"));
}

void VenueAdminPageTest::transferToNewOwner()
{
    QVERIFY(m_venue.openScreen("leadingIn"));
    QVERIFY(m_page.waitUntil(showTab("场馆转让", ".leading-in-tabs")));
    QVERIFY(m_page.waitUntil(typeInto(".transfer-owner-tel input", kOwner)));
    QVERIFY(m_page.evaluate(click(".transfer-owner-send")).toBool());
    QVERIFY(m_venue.waitMessage("验证码发送成功"));
    QVERIFY(m_page.evaluate(typeInto(".transfer-tel input", kNewOwner)).toBool());
    QVERIFY(m_page.evaluate(typeInto(".transfer-linkman input", "小王")).toBool());
    QVERIFY(m_page.evaluate(click(".transfer-new-send")).toBool());
    QVERIFY(m_venue.waitMessage("验证码发送成功"));
    // Each button waits its 60 seconds before a new code.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.transfer-new-send').textContent.includes('秒后重新获取')"
                                            " && document.querySelector('.transfer-new-send').disabled")));

    // Each code is looked up by the phone it was sent to. Zero counts as no code, so both must be
    // non-zero before they are typed.
    const int code1 = m_venue.cloud().transferCode(kOwner), code2 = m_venue.cloud().transferCode(kNewOwner);
    QVERIFY(code1 && code2);
    QVERIFY(m_page.evaluate(typeInto(".transfer-code1 input", QString::number(code1))).toBool());
    QVERIFY(m_page.evaluate(typeInto(".transfer-code2 input", QString::number(code2))).toBool());
    QVERIFY(m_page.evaluate(click(".transfer-confirm")).toBool());
    QVERIFY(password(kSecret));
    QVERIFY(m_venue.waitMessage("转让成功"));
    // storedRows() joins the columns of a row with "|", so number and contact name are compared as
    // one string.
    QCOMPARE(storedRows(db(), "select tel, linkMan from stadium where id != 0"), QStringList { kNewOwner + "|小王" });
    QVERIFY(m_venue.shoot("leadingin.png"));
}

QTEST_MAIN(VenueAdminPageTest)
#include "VenueAdminPageTest.moc"
