#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "support/LocalSql.h"
#include "support/PageScript.h"
#include "support/PageVenue.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/ObjectStoreStandIn.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSqlDatabase>
#include <QtTest>

#include <memory>

using namespace PageScript;

namespace {

const QString kOwner = QStringLiteral("13800000003");
const QString kSecret = QStringLiteral("Assist-0wner-pass");
// Set as the program's web address prefix in initTestCase. Its closing slash matters: cutting the
// prefix off a stored address leaves the object's key without a leading slash.
const QString kWebPrefix = QStringLiteral("https://system-photo.example/");

QString shipped(const char *key)
{
    return Ini::EasyIni::shippedDefault(QStringLiteral("OSS"), QLatin1String(key)).toString();
}

} // namespace

// The assistant tabs of the settings screen in the real program: an assistant made through the
// form with a photo picked in the native file dialog (answered by the test), stored locally and in
// the object-storage stand-in and listed with its level's price text; a duplicate phone number
// refused with the native message; a level change scheduled and listed; the venue's receipt
// picture picked through the same dialog. Screenshots go to $TAV_SCREENSHOT_DIR when it is set.
class AssistantPageTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    // Must stay ahead of levelChangeScheduled, which looks for the assistant under the name this
    // test ends with.
    void assistantWithPhoto();
    void duplicatePhoneRefused();
    void levelChangeScheduled();
    void venuePictureIsPicked();

private:
    void shoot(const QString &name);
    bool seed();
    bool waitMessage(const QString &text);
    QString db() const { return m_venue.db(); }

    // Declared before m_page, because members are initialised in declaration order and the
    // reference is taken from this object.
    PageVenue m_venue {kOwner, kSecret};
    DevToolsPage &m_page = m_venue.page();
    QTemporaryDir m_storeFolder;
    std::unique_ptr<ObjectStoreStandIn> m_store;
    QTemporaryDir m_desktop;
    QString m_photo;
};

// A charge setting priced per minute, two assistant levels and a lease level, and an assistant
// who has a phone number already.
bool AssistantPageTest::seed()
{
    // The chain stops at the first failing statement, and start() gets that result. Level ids are
    // fixed because later checks compare them: 1 is 初级 and 2 is 高级. The price of 45 is what the
    // list shows as 0.75元/分钟, that is 45 / 60.
    return LocalSql::run("insert into chargeSetting (id, name, mode_id, exceed_type) values (1, '助教计时', 1, 1)")
        && LocalSql::run("insert into chargeRule (set_id, start_time, end_time, price, section_time) "
                         "values (1, 0, 0, 45, 1)")
        && LocalSql::run("insert into assistantLevel (id, name, type, charge_id, single_assistant_price) values "
                         "(1, '初级', 0, 1, 20), (2, '高级', 0, 1, 30), (3, '球杆', 1, 1, 0)")
        && LocalSql::run("insert into assistantUser (name, tel, type, status, is_del, assistant_level_id, add_time) "
                         "values ('小丽', '13800000001', 0, 0, 0, 1, '2025-03-01 08:00:00')");
}

void AssistantPageTest::initTestCase()
{
    // Created before the first check that can end this method early, so cleanupTestCase finds a
    // valid pointer even when the setup fails.
    m_store = std::make_unique<ObjectStoreStandIn>(m_storeFolder.path(), shipped("accessKeyId"),
        shipped("accessKeySecret"));
    QVERIFY(m_store->start());

    // The picture the cashier picks on the desktop.
    m_photo = m_desktop.filePath(QStringLiteral("portrait.png"));
    // A real, decodable image is needed: the list check later waits for the row's picture to have
    // a natural width above 0.
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(QColor(230, 120, 60));
    QVERIFY(image.save(m_photo, "PNG"));

    QVERIFY2(m_venue.start([this] { return seed(); }, [this](TestAppDir &dir) {
                 dir.setConfig("OSS", "endpoint", m_store->endpoint());
                 dir.setConfig("OSS", "webUrlPrefix", kWebPrefix);
             }, {{"TAV_PROMPT_FILE", m_photo}}),
             qPrintable(m_venue.errorText()));
    QVERIFY(m_page.waitUntil(click(".sidebar-item[data-url='setUp']")));
    QVERIFY(m_page.waitUntil(QStringLiteral("location.hash === '#/setUp' && !!document.querySelector('.setup-tabs')")));
    QVERIFY(m_page.waitUntil(showTab("助教/租聘")));
    // Waiting for the seeded assistant shows that the seed was loaded and the list drawn. The
    // first two tests start from this tab without opening it themselves.
    QVERIFY(m_page.waitUntil(rowShows(".assistant-table .assistant-row", { "小丽", "初级", "0.75元/分钟", "空闲" })));
}

void AssistantPageTest::cleanupTestCase()
{
    m_venue.stop();
    m_store->stop();
}

// A failed check here marks the running test as failed but returns only from this helper, so the
// caller goes on with its next step.
void AssistantPageTest::shoot(const QString &name)
{
    QVERIFY(m_venue.shoot(name));
}

bool AssistantPageTest::waitMessage(const QString &text)
{
    return m_venue.waitMessage(text);
}

void AssistantPageTest::assistantWithPhoto()
{
    QVERIFY(m_page.waitUntil(click(".assistant-add")));
    // The empty name field shows that the form is open and blank before anything is typed.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.assistant-form .assistant-form-name input').value === ''")));
    QVERIFY(m_page.evaluate(typeInto(".assistant-form .assistant-form-name input", "小美")).toBool());
    QVERIFY(m_page.evaluate(typeInto(".assistant-form .assistant-form-tel input", "13800000011")).toBool());
    QVERIFY(m_page.waitUntil(pick(".assistant-form .assistant-form-level", "初级")));
    QVERIFY(m_page.evaluate(click(".assistant-form .assistant-photo-pick")).toBool());
    // The pick is answered outside the page, so saving waits until the form shows the chosen path.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.assistant-form .assistant-form-photo').textContent"
                                            ".includes(%1)")
                                 .arg(quoted(m_photo))));
    QVERIFY(m_page.evaluate(click(".assistant-form .assistant-form-save")).toBool());
    QVERIFY(m_page.waitUntil(messageShows("添加成功")));
    QVERIFY(m_page.waitUntil(rowShows(".assistant-table .assistant-row", { "小美", "13800000011", "初级", "0.75元/分钟" })));
    // The row shows the stored copy of the photo.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "[...document.querySelectorAll('.assistant-table .assistant-row')].some((r) => r.textContent.includes('小美')"
        " && !!r.querySelector('img.assistant-photo') && r.querySelector('img.assistant-photo').naturalWidth > 0)")));

    const QStringList stored = storedRows(db(),
        "select head_pic, ossPath, type, assistant_level_id from assistantUser where name = '小美' and is_del = 0");
    QCOMPARE(stored.size(), 1);
    // The row's columns are joined by '|': section 0 is the local path, section 1 the storage
    // address, and the rest, "0|1", is type 0 with level 1.
    const QString head = stored.first().section('|', 0, 0);
    const QString url = stored.first().section('|', 1, 1);
    QVERIFY2(head.startsWith("/system_photo/assistant_head/IMG_"), qPrintable(head));
    QVERIFY(QFile::exists(m_venue.appDir().path() + head));
    QCOMPARE(stored.first().section('|', 2), QStringLiteral("0|1"));
    // The object-storage copy reached the stand-in under the address the row keeps.
    QVERIFY2(url.startsWith(kWebPrefix), qPrintable(url));
    // Both copies share the path below /system_photo: a local /system_photo/assistant_head/IMG_x
    // needs an address ending in /assistant_head/IMG_x.
    QVERIFY(url.endsWith(head.mid(QStringLiteral("/system_photo").size())));
    QVERIFY(QFile::exists(m_store->objectFile(shipped("bucketName"), url.mid(kWebPrefix.size()))));
    shoot("setup-assistants.png");

    // Renamed through the form: the photo stays the one stored, not a new copy of it.
    QVERIFY(m_page.waitUntil(QStringLiteral("!(%1)").arg(messageShows("添加成功"))));
    QVERIFY(m_page.evaluate(clickInRow(".assistant-table .assistant-row", "小美", ".assistant-edit")).toBool());
    // Waits for the loaded name and for 已上传, which stands in place of a picked path when the photo
    // is one already stored.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.assistant-form .assistant-form-name input').value === '小美'"
                                            " && document.querySelector('.assistant-form .assistant-form-photo').textContent === '已上传'")));
    QVERIFY(m_page.evaluate(typeInto(".assistant-form .assistant-form-name input", "小美美")).toBool());
    QVERIFY(m_page.evaluate(click(".assistant-form .assistant-form-save")).toBool());
    QVERIFY(waitMessage("修改成功"));
    QVERIFY(m_page.waitUntil(rowShows(".assistant-table .assistant-row", { "小美美", "13800000011" })));
    // Looked up by phone number because the name has just changed; both picture columns must equal
    // the values read before the rename.
    QCOMPARE(storedRows(db(), "select name, head_pic, ossPath from assistantUser where tel = '13800000011'"),
        QStringList { "小美美|" + head + '|' + url });
    QVERIFY(QFile::exists(m_venue.appDir().path() + head));
    // The seeded assistant has no photo, so this folder holds one file; a second copy made by the
    // rename would raise the count to 2.
    QCOMPARE(QDir(m_venue.appDir().path() + "/system_photo/assistant_head").entryList(QDir::Files).size(), 1);
}

void AssistantPageTest::duplicatePhoneRefused()
{
    QVERIFY(m_page.waitUntil(click(".assistant-add")));
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.assistant-form .assistant-form-name input').value === ''")));
    QVERIFY(m_page.evaluate(typeInto(".assistant-form .assistant-form-name input", "小红")).toBool());
    // This number belongs to the seeded 小丽.
    QVERIFY(m_page.evaluate(typeInto(".assistant-form .assistant-form-tel input", "13800000001")).toBool());
    QVERIFY(m_page.waitUntil(pick(".assistant-form .assistant-form-level", "高级")));
    QVERIFY(m_page.evaluate(click(".assistant-form .assistant-form-save")).toBool());
    QVERIFY(waitMessage("手机号已存在"));
    // The form stays open with what was typed; nothing was stored.
    QCOMPARE(m_page.evaluate(QStringLiteral("document.querySelector('.assistant-form .assistant-form-name input').value"))
                 .toString(),
        QStringLiteral("小红"));
    // The refusal leaves the form open, so it is closed here before the next test switches tabs.
    QVERIFY(m_page.evaluate(click(".assistant-form .ivu-modal-close")).toBool());
    QCOMPARE(storedRows(db(), "select count(*) from assistantUser where name = '小红'"), QStringList { "0" });
    QCOMPARE(storedRows(db(), "select count(*) from assistantUser where tel = '13800000001'"), QStringList { "1" });
}

void AssistantPageTest::levelChangeScheduled()
{
    QVERIFY(m_page.waitUntil(showTab("定时调级")));
    // 小美 is also part of 小美美, the name left by the rename. 无 in the row means no change is
    // scheduled yet; it turns to 有 after saving.
    QVERIFY(m_page.waitUntil(rowShows(".transfer-table .transfer-row", { "小美", "初级", "无" })));
    QVERIFY(m_page.evaluate(clickInRow(".transfer-table .transfer-row", "小美", ".transfer-add")).toBool());
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.transfer-form .transfer-form-name').textContent === '小美美'")));
    QVERIFY(m_page.waitUntil(pick(".transfer-form .transfer-form-level", "高级")));
    // The date picker takes a typed time once its field changes.
    QVERIFY(m_page.evaluate(QStringLiteral(
        "(() => { const i = document.querySelector('.transfer-form .transfer-form-time input'); if (!i) return false;"
        " i.value = '2030-01-01 08:30'; i.dispatchEvent(new Event('input', { bubbles: true }));"
        " i.dispatchEvent(new Event('change', { bubbles: true })); return true })()")).toBool());
    // Checks that the picker kept the typed time before the form is saved. The time is typed
    // without seconds and is stored with :00 added.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelector('.transfer-form .transfer-form-time input').value === '2030-01-01 08:30'")));
    QVERIFY(m_page.evaluate(click(".transfer-form .transfer-form-save")).toBool());
    QVERIFY(waitMessage("添加成功"));
    QVERIFY(m_page.waitUntil(rowShows(".transfer-table .transfer-row", { "小美", "初级", "高级", "2030-01-01 08:30:00", "有" })));
    // The expected row reads: from level 1 to level 2, at the chosen time, with status 0 while the
    // change is pending.
    QCOMPARE(storedRows(db(),
                 "select original_level_id, now_level_id, time, status from assistantUpgradeLevel where assistant_id = "
                 "(select id from assistantUser where name = '小美美')"),
        QStringList { "1|2|2030-01-01 08:30:00|0" });

    // Only the assistants with a pending change when asked for those.
    QVERIFY(m_page.evaluate(clickText(".transfer-filter .ivu-radio-wrapper", "待执行")).toBool());
    // 小丽 has no scheduled change, so the filter must leave one row. Count and content are tested
    // in one expression so that both hold at the same moment.
    QVERIFY(m_page.waitUntil(QStringLiteral(
        "document.querySelectorAll('.transfer-table .transfer-row').length === 1 && %1")
                                 .arg(rowShows(".transfer-table .transfer-row", { "小美", "高级" }))));
    shoot("setup-level-changes.png");
}

// The venue's receipt picture comes from the same native dialog.
void AssistantPageTest::venuePictureIsPicked()
{
    QVERIFY(m_page.waitUntil(showTab("场馆设置")));
    QVERIFY(m_page.waitUntil(QStringLiteral("!!document.querySelector('.venue-tab .venue-picture-pick')")));
    QVERIFY(m_page.evaluate(click(".venue-tab .venue-picture-pick")).toBool());
    // The path appearing shows that the dialog's answer reached this tab; the picture is picked
    // but not saved here.
    QVERIFY(m_page.waitUntil(QStringLiteral("document.querySelector('.venue-tab .picture').textContent.includes(%1)")
                                 .arg(quoted(m_photo))));
    // Read once, after the path has appeared, to confirm that the page is not showing its "not
    // available yet" message.
    QVERIFY(!m_page.evaluate(messageShows("功能暂未开放")).toBool());
}

// The class is declared in a .cpp file, so the generated .moc has to be included at the end for
// Q_OBJECT to link.
QTEST_MAIN(AssistantPageTest)
#include "AssistantPageTest.moc"
