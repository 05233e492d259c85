/*
 * Calls the methods of Charge with JSON requests and compares the replies with what they leave
 * behind: rows in a local SQLite database, statements queued in the `sql` table, files on disk and
 * in object storage, and armed timers. Before each test and each data row, init() rebuilds the
 * database with the same rows, empties the photo folder and pins the clock, so the tests can rely
 * on fixed ids, dates and counts. Files reach the bridge through pick(), which plays the file
 * dialog. Level changes are driven by constructing Charge objects, because the constructor applies
 * what is due and arms the rest.
 */
#include "app/Prompt.h"
#include "app/state/globals.h"
#include "billing/staff/AssistantLevelChanges.h"
#include "bridge/charge/Charge.h"
#include "db/TransactionScope.h"
#include "services/SystemClock.h"
#include "services/TimerMgr.h"
#include "services/media/MediaPeers.h"
#include "support/LocalSql.h"
#include "support/TestPicture.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QtTest>

// Assistants and lease items with their photos and videos in the photo store (object storage on
// loopback), their lists with price texts, and scheduled level changes on a pinned clock.
class AssistantsTest : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls these four by name: the TestCase pair once around the whole run, init() and
    // cleanup() around each test and around each row of a data-driven test. cleanup() also runs
    // after a failed check, so a broken test does not leave its timers or its pinned clock to the
    // next one.
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void choosePath();
    // A slot ending in _data fills the table for the slot of the same name without the suffix. The
    // pair is matched by name alone, so both must be renamed together.
    void photoOnCreate_data();
    void photoOnCreate();
    void videoSizes_data();
    void videoSizes();
    void changeKeepsOrReplacesFiles();
    void failedChangeKeepsOldFiles();
    void phoneNumbers_data();
    void phoneNumbers();
    void statusChangeEndsLeave();
    void deleting();
    void priceTexts_data();
    void priceTexts();
    void listFilters_data();
    void listFilters();
    void showAndVideoList();

    void scheduling_data();
    void scheduling();
    void changingScheduled_data();
    void changingScheduled();
    void overdueChangeAppliedOnceByNextConstruction();
    void oneTimerPerPendingChange();
    void executionJoinsCallersTransaction();
    void pendingList();

private:
    // Malformed text gives an empty object instead of an error, so a typing mistake in a literal
    // turns into an empty request or an empty expected reply.
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    // Gives one string per result row. Queries that need several columns join them with '|' in
    // SQL; since joining with NULL gives NULL in SQLite, such a comparison also tells an empty
    // text from a missing value.
    static QStringList rows(const QString &sql) { return LocalSql::column(sql); }
    // The queue holds the statements meant for the mirrored tables. Tests use its size to prove
    // that an accepted change was queued and a refused one was not.
    static QStringList queued() { return rows("select value from sql order by id"); }
    QString root() const { return m_peers.dir.path() + "/system_photo"; }

    // A PNG padded to exactly `size` bytes (0: as encoded).
    QString picture(const QString &name, qint64 size = 0);
    // A file of `size` bytes named like a video.
    QString video(const QString &name, qint64 size);
    // The file as the cashier picks it through the dialog.
    QString pick(const QString &path);
    // A stored relative path's local file and object-storage copy exist.
    bool storedBoth(const QString &relative) const;
    // Not the opposite of storedBoth(): when just one of the two copies is left, both functions
    // return false. Pass a real path, since an empty one names the application folder itself,
    // which exists.
    bool storedNeither(const QString &relative) const;
    // Reads the assistant through assistantShow() rather than by SQL, so joined names and price
    // texts are included. An id without a row gives an empty object.
    QJsonObject row(qint64 id) const;
    // Moves the pinned clock forward. With the clock pinned, time stands still between two steps
    // unless a test calls this.
    void tick() { SystemClock::advance(10); }

    // The shared fixture lives until the program exits and closes its database then: the
    // connection registry is made first so that it is destroyed after the fixture.
    const bool m_registryFirst = QSqlDatabase::connectionNames().isEmpty();
    // Members are initialised in the order of their declaration, so this line must stay below
    // m_registryFirst for the registry to be made first.
    MediaPeers &m_peers = MediaPeers::get();
    // Source files for the uploads. The folder lies apart from the photo store, so a test can tell
    // a stored copy from the file it was made from.
    QTemporaryDir m_src;
};

void AssistantsTest::initTestCase()
{
    // A failed check here makes Qt Test skip the test functions, which would otherwise all fail
    // for want of the storage peers.
    QVERIFY(m_peers.started);
    QVERIFY(m_src.isValid());
}

void AssistantsTest::init()
{
    // One application folder for the whole run: the photo store keeps the one it started with.
    resetProgramState();
    // These globals must be set before the database is built and before a Charge is constructed.
    // The stadium id 12 comes back later as the first folder in object storage and as `stadium_id
    // = 12` in queued statements.
    g_strAppDirPath = m_peers.dir.path();
    g_strExeDir = m_peers.dir.path();
    g_strDbFileName = QStringLiteral("/mirtData.db");
    g_strStadiumId = QStringLiteral("12");
    // The connection is closed before the file is removed, because Windows refuses to delete an
    // open file and other systems would keep the old data alive behind the open handle.
    m_peers.dir.closeDatabase();
    QFile::remove(m_peers.dir.filePath("mirtData.db"));
    // Starting without stored files lets tests compare the number of files in a folder with an
    // exact count.
    QDir(root()).removeRecursively();
    QVERIFY(m_peers.dir.buildDatabase(true));
    // The base time for the scheduled changes: 2025-03-01 08:00:00. A change for 09:00 is one hour
    // ahead, one for 07:00 is already overdue.
    SystemClock::pin(QDateTime(QDate(2025, 3, 1), QTime(8, 0, 0)));
    // Each row has a part to play. Assistants 1, 2 and 5 count as present, 3 is a lease item, and
    // 4 is deleted. Assistant 5 points to level 9, which does not exist. Level 1 costs 45 per 60
    // minutes, level 2 is charged by count, and level 3 belongs to lease items. The last statement
    // empties the queue so that tests count from zero.
    for (const char *sql :
        { "insert into chargeSetting (id,name,mode_id,section_type) values (1,'按时',1,0),(2,'按次',5,0)",
            "insert into chargeRule (set_id,start_time,price,section_time) values (1,0,45,60),(2,0,80,1)",
            "insert into assistantLevel (id,name,type,charge_id,single_assistant_price) values "
            "(1,'初级',0,1,20),(2,'高级',0,2,30),(3,'器材级',1,1,0)",
            "insert into worker (id,name) values (5,'王组长')",
            "insert into assistantGroup (id,name,worker_id) values (2,'一组',5)",
            "insert into assistantUser "
            "(id,name,tel,type,status,is_del,assistant_level_id,worker_id,group_id) "
            "values (1,'小美','13800000001',0,0,0,1,5,2),(2,'小丽','13800000002',0,2,0,2,0,0),"
            "(3,'球杆','',1,0,0,3,0,0),(4,'旧人','13800000004',0,0,1,1,0,0),(5,'小芳','',0,4,0,9,0,0)",
            "delete from sql" })
        QVERIFY(LocalSql::run(sql));
}

void AssistantsTest::cleanup()
{
    // No timer outlives the test: a change that is no longer pending keeps none.
    LocalSql::run("update assistantUpgradeLevel set status = 2");
    // Arming compares the timers with the pending rows. As the statement above left no row
    // pending, this drops the timers the test has armed.
    AssistantLevelChanges::arm();
    QVERIFY(AssistantLevelChanges::armed().isEmpty());
    // An answerer may hold references to local variables of the test that set it, so it must not
    // stay in place after that test.
    Prompt::setFileAnswerer({});
    SystemClock::release();
}

void AssistantsTest::cleanupTestCase()
{
    // Closes the connection left open by the last test; init() only closes the one of the test
    // before it.
    m_peers.dir.closeDatabase();
}

QString AssistantsTest::picture(const QString &name, qint64 size)
{
    return writeTestPicture(m_src.filePath(name), size, QColor(200, 60, 20));
}

QString AssistantsTest::video(const QString &name, qint64 size)
{
    // The path is built from the name alone, so a second call with the same name overwrites the
    // first file.
    const QString path = m_src.filePath(name);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write("not really a film");
    // Sets the exact size whatever was written before: 100 pads the 17 characters with zero bytes,
    // 10 cuts them to "not really". Only name and size matter to the tests; the content is no
    // playable film.
    f.resize(size);
    return path;
}

QString AssistantsTest::pick(const QString &path)
{
    // Answers the next file dialog with this path, whatever title, folder and filter are asked
    // for. The path is captured by value, so the answerer does not depend on the caller's string.
    Prompt::setFileAnswerer([path](const QString &, const QString &, const QString &) { return path; });
    // This Charge is gone before the test sends its change through another one. The choice must
    // therefore outlive the object that asked for it, and it does: the later calls accept the
    // file.
    Charge charge;
    const QJsonObject reply = charge.choosePath();
    Prompt::setFileAnswerer({});
    tick();
    // Returns the path as the reply carries it, not the argument, so a failed choice shows up as
    // an empty path in the request that follows.
    return reply.value("data").toObject().value("path").toString();
}

bool AssistantsTest::storedBoth(const QString &relative) const
{
    // The first 13 characters, "/system_photo", are the local root; object storage has the stadium
    // id in their place. "/system_photo/assistant_head/IMG_a.png" is looked up there as
    // "12/assistant_head/IMG_a.png". The prefix check comes first, so an empty path or a URL gives
    // false.
    return relative.startsWith("/system_photo/") && QFile::exists(g_strAppDirPath + relative)
        && QFile::exists(m_peers.object("12" + relative.mid(13)));
}

bool AssistantsTest::storedNeither(const QString &relative) const
{
    return !QFile::exists(g_strAppDirPath + relative)
        && !QFile::exists(m_peers.object("12" + relative.mid(13)));
}

QJsonObject AssistantsTest::row(qint64 id) const
{
    Charge charge;
    return charge.assistantShow(int(id)).value("data").toObject().value("0").toObject();
}

// ---- Photos and videos ----

void AssistantsTest::choosePath()
{
    Charge charge;
    QString title, filter;
    // Returning an empty string stands for a cancelled dialog. The title and filter are kept by
    // reference so that they can be checked after the call.
    Prompt::setFileAnswerer([&](const QString &t, const QString &, const QString &f) {
        title = t;
        filter = f;
        return QString();
    });
    QCOMPARE(charge.choosePath(), json(R"({"status":400,"message":"取消选择！","data":{"path":""}})"));
    QCOMPARE(title, QStringLiteral("请选择头像文件"));
    QCOMPARE(filter, QStringLiteral("*.png *.jpg *.bmp *.gif *.mp4"));

    const QString file = picture("chosen.png");
    // pick() puts its own answerer in place of the one above, so the local variables captured
    // there are no longer used.
    QCOMPARE(pick(file), file);
}

void AssistantsTest::photoOnCreate_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("picked");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("folder");

    // 2 * 1024 * 1024 = 2097152 bytes is the largest photo that is accepted. The row with 2097153
    // proves that the limit is inclusive and exact to the byte.
    QTest::newRow("assistant, 2 MiB") << 0 << qint64(2097152) << true << 200 << "添加成功"
                                      << "/assistant_head/";
    QTest::newRow("lease item") << 1 << qint64(0) << true << 200 << "添加成功"
                                << "/lease_head/";
    QTest::newRow("one byte past 2 MiB") << 0 << qint64(2097153) << true << 400 << "请上传2M以内的图片"
                                         << "/assistant_head/";
    // A small, valid picture, so that the missing choice in the dialog is the only reason for the
    // refusal.
    QTest::newRow("a file the cashier did not pick") << 0 << qint64(0) << false << 400 << "添加数据失败"
                                                     << "/assistant_head/";
}

void AssistantsTest::photoOnCreate()
{
    QFETCH(int, type);
    QFETCH(qint64, size);
    QFETCH(bool, picked);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, folder);

    // The source folder is shared by all rows, so the row's tag goes into the file name; the
    // spaces are taken out, as in "photoleaseitem.png".
    const QString file
        = picture(QStringLiteral("photo%1.png").arg(QTest::currentDataTag()).remove(' '), size);
    if (picked)
        pick(file);
    Charge charge;
    // The award has seven significant digits on purpose: Qt's default number format keeps six and
    // would turn 12345.67 into 12345.7. The telephone number is empty, which is allowed although
    // other rows have none either.
    const QJsonObject reply = charge.assistantInsert(QJsonObject { { "name", "新人" }, { "tel", "" },
        { "type", type }, { "head_pic", file }, { "award_value", 12345.67 }, { "assistant_level_id", 1 } });
    QCOMPARE(reply.value("status").toInt(), status);
    QCOMPARE(reply.value("message").toString(), message);
    // The prepared assistants end at id 5, so a higher id can only come from this insert.
    const QStringList added
        = rows("select head_pic || '|' || ossPath || '|' || award_value from assistantUser where id > 5");
    // A refusal must leave nothing behind: no row, no local file, no queued statement. entryList()
    // is also empty for a folder that was never made, so it does not matter whether the folder
    // exists.
    if (status != 200) {
        QVERIFY(added.isEmpty());
        QVERIFY(QDir(root() + folder).entryList(QDir::Files).isEmpty());
        QVERIFY(queued().isEmpty());
        return;
    }
    QCOMPARE(added.size(), 1);
    const QStringList parts = added.first().split('|');
    QVERIFY2(parts[0].startsWith("/system_photo" + folder + "IMG_"), qPrintable(parts[0]));
    QVERIFY(storedBoth(parts[0]));
    // The address follows the same rule as storedBoth(): web prefix, stadium id, then the local
    // path without its first 13 characters.
    QCOMPARE(parts[1], m_peers.webUrlPrefix + "12" + parts[0].mid(13));
    QCOMPARE(parts[2], QStringLiteral("12345.67"));
    QCOMPARE(queued().size(), 1);
    QVERIFY(queued().first().contains("mirt_sync_assistantUser"));
    // Three assistants are present at first, because the deleted one and the lease item do not
    // count. A new assistant makes four; a new lease item leaves three.
    QCOMPARE(g_dAssistantCount, type == 0 ? 4.0 : 3.0);
}

void AssistantsTest::videoSizes_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // 30 * 1024 * 1024 = 31457280 bytes is still accepted, and one byte more is refused.
    QTest::newRow("30 MiB") << qint64(31457280) << 200 << "修改成功";
    QTest::newRow("one byte past 30 MiB") << qint64(31457281) << 400 << "请上传30M以内的视频";
}

void AssistantsTest::videoSizes()
{
    QFETCH(qint64, size);
    QFETCH(int, status);
    QFETCH(QString, message);
    const QString file = pick(video("film.mp4", size));
    Charge charge;
    // Videos are sent as an array even when there is only one, while the row holds them as one
    // text.
    const QJsonObject reply
        = charge.assistantUpdate(QJsonObject { { "id", 1 }, { "video_path", QJsonArray { file } } });
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), status);
    // Read back from the row, because the stored name is made by the store and cannot be known
    // from the request.
    const QString stored = row(1).value("video_path").toString();
    if (status == 200) {
        QVERIFY2(stored.startsWith("/system_photo/assistant_video/VIDEO_"), qPrintable(stored));
        QVERIFY(storedBoth(stored));
        // Comparing sizes shows that the whole file was copied and not just its beginning.
        QCOMPARE(QFileInfo(g_strAppDirPath + stored).size(), size);
    } else {
        QCOMPARE(stored, QString());
        QVERIFY(queued().isEmpty());
    }
}

void AssistantsTest::changeKeepsOrReplacesFiles()
{
    Charge charge;
    // A photo and two videos, one change each.
    QCOMPARE(charge.assistantUpdate(QJsonObject { { "id", 1 }, { "head_pic", pick(picture("a.png")) } })
                 .value("status")
                 .toInt(),
        200);
    // The clock moves on between changes, so the files of one step are not stored at the same
    // moment as those of the next.
    tick();
    const QJsonObject first = row(1);
    const QString photo = first.value("head_pic").toString();
    const QString photoUrl = first.value("ossPath").toString();
    QVERIFY(storedBoth(photo));
    QCOMPARE(charge
                 .assistantUpdate(
                     QJsonObject { { "id", 1 }, { "video_path", QJsonArray { pick(video("v1.mp4", 100)) } } })
                 .value("status")
                 .toInt(),
        200);
    tick();
    const QString v1 = row(1).value("video_path").toString();
    // The array states the complete list wanted afterwards. v1 is sent as its stored path and must
    // be kept as it is; only the second entry is a new file to store.
    QCOMPARE(charge
                 .assistantUpdate(QJsonObject {
                     { "id", 1 }, { "video_path", QJsonArray { v1, pick(video("v2.mp4", 200)) } } })
                 .value("status")
                 .toInt(),
        200);
    tick();
    // Both columns are comma-separated lists in the same order: entry 1 of the paths belongs to
    // entry 1 of the addresses. A change that drops or adds a video must treat both lists alike.
    const QStringList videos = row(1).value("video_path").toString().split(',');
    const QStringList urls = row(1).value("video_oss_path").toString().split(',');
    QCOMPARE(videos.size(), 2);
    QCOMPARE(urls.size(), 2);
    QCOMPARE(videos[0], v1);
    QCOMPARE(urls[1], m_peers.webUrlPrefix + "12" + videos[1].mid(13));

    // The stored URL sent back is no new photo; the stored local path is one, and replaces it.
    QCOMPARE(
        charge.assistantUpdate(QJsonObject { { "id", 1 }, { "head_pic", photoUrl } }).value("status").toInt(),
        200);
    // The row now names the photo by its web address, yet neither copy of the file was touched.
    // Treating the new text as a replacement would have deleted the photo still in use.
    QVERIFY(storedBoth(photo));
    QCOMPARE(row(1).value("head_pic").toString(), photoUrl);
    // Puts the local path back, as the step before left the web address in head_pic and the next
    // step needs the row to name the file being replaced.
    LocalSql::run("update assistantUser set head_pic = '" + photo + "' where id = 1");
    QCOMPARE(charge.assistantUpdate(QJsonObject { { "id", 1 }, { "head_pic", g_strAppDirPath + photo } })
                 .value("status")
                 .toInt(),
        200);
    tick();
    const QString newPhoto = row(1).value("head_pic").toString();
    // The source of this upload is the very file it replaces. The new copy therefore has to be
    // made before the old one is deleted, otherwise there would be nothing left to copy.
    QVERIFY(newPhoto != photo);
    QVERIFY(storedBoth(newPhoto));
    QVERIFY(storedNeither(photo));

    // Dropping the first video deletes its files and keeps the second as it was.
    QCOMPARE(charge.assistantUpdate(QJsonObject { { "id", 1 }, { "video_path", QJsonArray { videos[1] } } })
                 .value("status")
                 .toInt(),
        200);
    // The remaining video moves from second to first place, and its address has to move with it.
    QCOMPARE(row(1).value("video_path").toString(), videos[1]);
    QCOMPARE(row(1).value("video_oss_path").toString(), urls[1]);
    QVERIFY(storedNeither(videos[0]));
    QVERIFY(storedBoth(videos[1]));

    // Object-storage addresses are the store's, never the request's.
    QCOMPARE(charge
                 .assistantUpdate(QJsonObject { { "id", 1 }, { "name", "小美美" },
                     { "ossPath", "https://x/12/y" }, { "video_oss_path", "https://x/12/z" } })
                 .value("status")
                 .toInt(),
        200);
    // The same request changes the name, so it is accepted as a whole while its two address fields
    // have no effect.
    QVERIFY(row(1).value("ossPath").toString().startsWith(m_peers.webUrlPrefix));
    QCOMPARE(row(1).value("video_oss_path").toString(), urls[1]);

    // Emptying the photo and the videos deletes them.
    QCOMPARE(
        charge
            .assistantUpdate(QJsonObject { { "id", 1 }, { "head_pic", "" }, { "video_path", QJsonArray {} } })
            .value("status")
            .toInt(),
        200);
    QVERIFY(storedNeither(newPhoto));
    QVERIFY(storedNeither(videos[1]));
    // Four empty columns joined by three bars. A single NULL among them would make the whole
    // result NULL, so this also proves that the columns are cleared to empty texts.
    QCOMPARE(rows("select head_pic || '|' || ossPath || '|' || video_path || '|' || video_oss_path from "
                  "assistantUser "
                  "where id = 1"),
        QStringList { "|||" });
}

void AssistantsTest::failedChangeKeepsOldFiles()
{
    Charge charge;
    // Both files are picked before the one change that uses them, so a second choice does not
    // cancel the first.
    QCOMPARE(charge
                 .assistantUpdate(QJsonObject { { "id", 2 }, { "head_pic", pick(picture("old.png")) },
                     { "video_path", QJsonArray { pick(video("old.mp4", 10)) } } })
                 .value("status")
                 .toInt(),
        200);
    tick();
    const QJsonObject before = row(2);
    const QString photo = before.value("head_pic").toString();
    const QString film = before.value("video_path").toString();
    QVERIFY(storedBoth(photo) && storedBoth(film));

    // A refused video stores and deletes nothing, the photo of the same change included.
    QCOMPARE(charge.assistantUpdate(QJsonObject { { "id", 2 }, { "head_pic", pick(picture("new.png")) },
                 { "video_path", QJsonArray { pick(video("huge.mp4", 31457281)) } } }),
        json(R"({"status":400,"message":"请上传30M以内的视频"})"));
    // Compares the complete row, so a change to any field it shows would be noticed, not just one
    // to the photo or the video.
    QCOMPARE(row(2), before);
    QVERIFY(storedBoth(photo) && storedBoth(film));
    // Just the old photo is left. A second file here would be the new photo, stored before the
    // video was refused and never taken away.
    QCOMPARE(QDir(root() + "/assistant_head").entryList(QDir::Files).size(), 1);

    // The row's update fails: the new files go again, the old ones stay.
    QVERIFY(LocalSql::run(
        "create trigger refuse before update on assistantUser begin select raise(abort,'x'); end"));
    // The setup above has queued its own statement. It is removed so that anything in the queue
    // later comes from the failing change.
    LocalSql::run("delete from sql");
    // The empty video list asks for the old film to be deleted. Since the row cannot be updated,
    // that deletion must not have happened: files may go only once the row no longer names them.
    QCOMPARE(charge.assistantUpdate(QJsonObject {
                 { "id", 2 }, { "head_pic", pick(picture("new2.png")) }, { "video_path", QJsonArray {} } }),
        json(R"({"status":400,"message":"修改失败"})"));
    // The trigger blocks every update of the table, so it has to go before the direct update and
    // the last change further down.
    QVERIFY(LocalSql::run("drop trigger refuse"));
    QCOMPARE(row(2), before);
    QVERIFY(storedBoth(photo) && storedBoth(film));
    QCOMPARE(QDir(root() + "/assistant_head").entryList(QDir::Files).size(), 1);
    // The failed statement is recorded under the method that ran it, while the refused video
    // before it left no entry.
    QCOMPARE(rows("select function from error"), QStringList { "Charge::assistantUpdate" });
    QVERIFY(queued().isEmpty());

    // Only files of the store are deleted, whatever a row names.
    const QString outside = picture("outside.png");
    // The path begins like a stored one but climbs out of the store through "..", and the relative
    // part then leads to the picture in the source folder. Looking at the beginning of the text
    // alone would accept it.
    LocalSql::run("update assistantUser set head_pic = '/system_photo/../"
        + QDir(g_strAppDirPath).relativeFilePath(outside)
        + "', ossPath = 'https://x/12/outside.png' where id = 3");
    // Clearing the photo still succeeds for the row; it is just the file outside the store that is
    // left alone.
    QCOMPARE(
        charge.assistantUpdate(QJsonObject { { "id", 3 }, { "head_pic", "" } }).value("status").toInt(), 200);
    QVERIFY(QFile::exists(outside));
}

void AssistantsTest::phoneNumbers_data()
{
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");

    // Assistants 3 and 5 have an empty number already, so an empty number must not count as a
    // duplicate.
    QTest::newRow("empty number while others have none") << "insert"
                                                         << R"({"name":"甲","tel":"","type":0})"
                                                         << "添加成功";
    QTest::newRow("number in use") << "insert"
                                   << R"({"name":"乙","tel":"13800000002","type":0})"
                                   << "手机号已存在";
    // Number 13800000004 belongs to assistant 4, who is deleted, so it is free again.
    QTest::newRow("number of a deleted row") << "insert"
                                             << R"({"name":"丙","tel":"13800000004","type":0})"
                                             << "添加成功";
    QTest::newRow("lease item with a number in use") << "insert"
                                                     << R"({"name":"丁","tel":"13800000002","type":1})"
                                                     << "添加成功";
    // The search for duplicates must leave out the row being changed, or saving an unchanged form
    // would be refused.
    QTest::newRow("own number") << "update"
                                << R"({"id":1,"tel":"13800000001"})"
                                << "修改成功";
    QTest::newRow("another's number") << "update"
                                      << R"({"id":1,"tel":"13800000002"})"
                                      << "手机号已存在";
    // The request carries no type, so the rule for lease items has to come from the stored row
    // with id 3.
    QTest::newRow("a lease item's number is not checked") << "update"
                                                          << R"({"id":3,"tel":"13800000002"})"
                                                          << "修改成功";
    // Pasted unescaped into the search, this text would match every row and the insert would be
    // refused as a duplicate. Success shows that it is compared as plain text.
    QTest::newRow("quotes are a number like any") << "insert"
                                                  << R"({"name":"戊","tel":"1' or '1'='1","type":0})"
                                                  << "添加成功";
}

void AssistantsTest::phoneNumbers()
{
    QFETCH(QString, call);
    QFETCH(QString, request);
    QFETCH(QString, message);
    Charge charge;
    const QJsonObject reply
        = call == "insert" ? charge.assistantInsert(json(request)) : charge.assistantUpdate(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    // The expected status follows from the message: the texts for success end in "成功", the one for
    // a number in use does not. An accepted call queues one statement, a refused one none.
    QCOMPARE(reply.value("status").toInt(), message.endsWith("成功") ? 200 : 400);
    QCOMPARE(queued().size(), message.endsWith("成功") ? 1 : 0);
}

void AssistantsTest::statusChangeEndsLeave()
{
    // Both assistants have a leave timer row, so the test can tell ending the right leave from
    // ending all of them.
    QVERIFY(
        LocalSql::run("insert into assistantUserTimer (time,assistant_id) values ('2025-03-01 10:00:00',2),"
                      "('2025-03-01 10:00:00',1)"));
    // The timers are started by hand under the names the bridge looks for: "AddAssistant" followed
    // by the assistant's id.
    TimerMgr &timers = TimerMgr::GetInstance();
    for (const char *name : { "AddAssistant2", "AddAssistant1" })
        QVERIFY(timers.addOnceTimer(name, 3600000, [](const TimerParams &) { return true; }, {}));

    Charge charge;
    // A change without a status must leave the timer running; only the change of assistant 2
    // below, which sends one, ends a leave.
    QCOMPARE(charge.assistantUpdate(json(R"({"id":1,"group_id":0})")).value("status").toInt(), 200);
    QVERIFY(timers.hasTimer("AddAssistant1"));
    QCOMPARE(charge.assistantUpdate(json(R"({"id":2,"status":0})")),
        json(R"({"status":200,"message":"修改成功"})"));
    QVERIFY(!timers.hasTimer("AddAssistant2"));
    QCOMPARE(rows("select assistant_id from assistantUserTimer"), QStringList { "1" });
    QCOMPARE(rows("select status from assistantUser where id = 2"), QStringList { "0" });
    // The timer row is the counter's own: only the status change is mirrored.
    QCOMPARE(queued().size(), 2);
    // Of the two queued statements, the first comes from the group change and the last from the
    // status change. Removing the timer row added none.
    QVERIFY(queued().last().contains("`status` = 0"));
    // cleanup() deals with the timers of level changes only, so this one has to be stopped here or
    // it would outlive the test.
    timers.stopTimer("AddAssistant1");

    // No id, an unknown or a deleted assistant: no change to any row.
    QVERIFY(LocalSql::run("update assistantUser set is_del = 1 where id = 2"));
    for (const char *request : { R"({"status":3})", R"({"id":999,"status":3})", R"({"id":2,"status":3})" })
        QCOMPARE(charge.assistantUpdate(json(request)), json(R"({"status":400,"message":"修改失败"})"));
    // Status 3 occurs in none of the prepared rows, so a single hit would mean that one of the
    // refused requests had reached a row, or all of them for the request without an id.
    QCOMPARE(rows("select count(*) from assistantUser where status = 3"), QStringList { "0" });
}

void AssistantsTest::deleting()
{
    // Assistant 1 has a record with status 1 and assistant 2 one with status 2. Just the second
    // blocks the deletion, so the check must look at the status and not merely for a record.
    QVERIFY(LocalSql::run("insert into assistantRecord (assistant_user_id,status) values (1,1),(2,2)"));
    Charge charge;
    QCOMPARE(charge.assistantDelete(2),
        json(R"({"status":400,"message":"无法删除，有顾客没有结账此助教费用！"})"));
    QCOMPARE(charge.assistantDelete(1), json(R"({"status":200,"message":"删除成功"})"));
    // Three assistants were counted before, and one has been deleted.
    QCOMPARE(g_dAssistantCount, 2.0);
    // Deleting a deleted assistant again also reports success. The row stays marked, and after one
    // refused and two accepted calls the queue holds two statements.
    QCOMPARE(charge.assistantDelete(1), json(R"({"status":200,"message":"删除成功"})"));
    QCOMPARE(rows("select id from assistantUser where is_del = 1 order by id"), (QStringList { "1", "4" }));
    QCOMPARE(queued().size(), 2);
}

// ---- Lists ----

void AssistantsTest::priceTexts_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("sectionType");
    QTest::addColumn<QString>("rules"); // "start_time:price:section_time" separated by ","
    QTest::addColumn<QString>("price");
    QTest::addColumn<QString>("unit");

    // With mode 1 and a section of 1, the stored price is for an hour and shown per minute: 30 /
    // 60 = 0.5. The next row gives 45 / 60 = 0.75.
    QTest::newRow("per minute") << 1 << 0 << "0:30:1"
                                << "0.5"
                                << "分钟";
    QTest::newRow("per minute, a quarter") << 1 << 0 << "0:45:1"
                                           << "0.75"
                                           << "分钟";
    // 50 / 60 = 0.8333..., which is rounded up to the next cent, 0.84, and not to the nearest,
    // 0.83.
    QTest::newRow("per minute, rounded up") << 1 << 0 << "0:50:1"
                                            << "0.84"
                                            << "分钟";
    // With a section of 60 the price is shown undivided, per hour.
    QTest::newRow("per hour") << 1 << 0 << "0:45:60"
                              << "45"
                              << "小时";
    // In a package the start_time column holds the length in hours and becomes part of the unit: 2
    // gives "2小时".
    QTest::newRow("package of two hours") << 2 << 0 << "2:100:1"
                                          << "100"
                                          << "2小时";
    QTest::newRow("per count") << 5 << 0 << "0:80:1"
                               << "80"
                               << "次";
    // Here a price covers section_time minutes: 20 / 30 is about 0.67 and 30 / 60 is 0.5. The
    // lower price per minute wins, although 20 is the lower stored price.
    QTest::newRow("periods by sections, cheapest") << 4 << 3 << "8:20:30,0:30:60"
                                                   << "0.5"
                                                   << "分钟";
    // By the hour, the stored prices are compared directly, and 35 is lower than 40.
    QTest::newRow("periods by the hour") << 4 << 1 << "0:40:1,12:35:1"
                                         << "35"
                                         << "小时";
    // In binary floating point 1.1 * 100 comes out slightly above 110, so rounding up without care
    // would show 1.11.
    QTest::newRow("whole cents stay as stored") << 1 << 0 << "0:1.1:60"
                                                << "1.1"
                                                << "小时";
    // A setting without rules gives the price "0" and an empty unit, not a missing price.
    QTest::newRow("no rule") << 1 << 0 << ""
                             << "0"
                             << "";
}

void AssistantsTest::priceTexts()
{
    QFETCH(int, mode);
    QFETCH(int, sectionType);
    QFETCH(QString, rules);
    QFETCH(QString, price);
    QFETCH(QString, unit);
    QVERIFY(LocalSql::run(
        QStringLiteral("insert into chargeSetting (id,name,mode_id,section_type) values (7,'x',%1,%2)")
            .arg(mode)
            .arg(sectionType)));
    // An empty text gives no parts at all, which is how the last data row gets a setting without
    // rules.
    for (const QString &rule : rules.split(',', Qt::SkipEmptyParts)) {
        const QStringList p = rule.split(':');
        QVERIFY(LocalSql::run(QStringLiteral(
            "insert into chargeRule (set_id,start_time,price,section_time) values (7,%1,%2,%3)")
                                  .arg(p[0], p[1], p[2])));
    }
    // Level 1 is moved to the new setting, so assistant 1, who has that level, shows the price
    // under test without further changes.
    QVERIFY(LocalSql::run("update assistantLevel set charge_id = 7 where id = 1"));

    Charge charge;
    const QJsonObject listed = charge.assistantList(json(R"({"type":0,"name":"小美"})"))
                                   .value("data")
                                   .toObject()
                                   .value("0")
                                   .toObject();
    QCOMPARE(listed.value("price").toString(), price);
    QCOMPARE(listed.value("unit").toString(), unit);
    QCOMPARE(listed.value("mode_id").toInt(), mode);
    // toInt() gives 0 for a missing key as well, so this does not tell a stored 0 from no entry.
    // For the single row, the presence of the key itself is checked below.
    QCOMPARE(listed.value("is_times").toInt(), mode == 5 ? 1 : 0);
    QCOMPARE(listed.value("charge_id").toInt(), 7);
    QCOMPARE(row(1).contains("is_times"), mode == 5);
    QCOMPARE(row(1).value("price").toString(), price);
}

void AssistantsTest::listFilters_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("names");
    QTest::addColumn<int>("total");

    // Assistant 4 has the right type but is deleted, and is therefore left out.
    QTest::newRow("assistants") << R"({"type":0})"
                                << "小美,小丽,小芳" << 3;
    // The request asks for deleted rows, yet the lease item that is not deleted is returned:
    // is_del in the request has no effect.
    QTest::newRow("lease items") << R"({"type":1,"is_del":1})"
                                 << "球杆" << 1;
    QTest::newRow("status as text") << R"({"type":0,"status":"0,4"})"
                                    << "小美,小芳" << 2;
    QTest::newRow("status as number") << R"({"type":0,"status":2})"
                                      << "小丽" << 1;
    QTest::newRow("empty name and level 0 filter nothing") << R"({"type":0,"name":"","assistant_level_id":0})"
                                                           << "小美,小丽,小芳" << 3;
    QTest::newRow("name and status") << R"({"name":"小","status":"0,1,2"})"
                                     << "小美,小丽" << 2;
    QTest::newRow("level") << R"({"assistant_level_id":2})"
                           << "小丽" << 1;
    // A remote terminal that names no status gets a default selection, which leaves out assistant
    // 5 with status 4. The next row shows that a status in the request takes the place of that
    // default.
    QTest::newRow("remote terminal, shown statuses") << R"({"websocket":1,"type":0})"
                                                     << "小美,小丽" << 2;
    QTest::newRow("remote terminal with its own status") << R"({"websocket":1,"status":"4"})"
                                                         << "小芳" << 1;
    // Page 2 with two rows a page begins after the first two names, so one name is left. The total
    // still counts all three matches, not the rows on the page.
    QTest::newRow("a page") << R"({"type":0,"page":{"page":2,"limit":2}})"
                            << "小芳" << 3;
    QTest::newRow("a quote in the name") << R"({"name":"'"})"
                                         << "" << 0;
    // Pasted into the condition as it stands, this text would make it true for each row. The list
    // stays empty instead, and the reply is still a successful one.
    QTest::newRow("a status that is no number") << R"({"status":"0) or (1=1"})"
                                                << "" << 0;
}

void AssistantsTest::listFilters()
{
    QFETCH(QString, request);
    QFETCH(QString, names);
    QFETCH(int, total);
    Charge charge;
    const QJsonObject reply = charge.assistantList(json(request));
    QCOMPARE(reply.value("status").toInt(), 200);
    QCOMPARE(reply.value("message").toString(), QStringLiteral("查询成功！"));
    QCOMPARE(reply.value("total").toInt(), total);
    QCOMPARE(reply.value("runPath").toString(), g_strAppDirPath);
    // The rows are an object with the keys "0", "1" and so on. QJsonObject sorts its keys as text,
    // with "10" before "2", so they are fetched by number to keep the order of the list.
    const QJsonObject data = reply.value("data").toObject();
    QStringList listed;
    for (int i = 0; i < data.size(); ++i)
        listed << data.value(QString::number(i)).toObject().value("name").toString();
    QCOMPARE(listed.join(','), names);
}

void AssistantsTest::showAndVideoList()
{
    Charge charge;
    const QJsonObject first = charge.assistantShow(1);
    QCOMPARE(first.value("runPath").toString(), g_strAppDirPath);
    const QJsonObject one = first.value("data").toObject().value("0").toObject();
    QCOMPARE(one.value("worker_name").toString(), QStringLiteral("王组长"));
    QCOMPARE(one.value("group_name").toString(), QStringLiteral("一组"));
    QCOMPARE(one.value("levelName").toString(), QStringLiteral("初级"));
    QCOMPARE(one.value("single_assistant_price").toDouble(), 20.0);
    // Level 1 uses setting 1, whose rule has price 45 and a section of 60, so the price is shown
    // per hour.
    QCOMPARE(one.value("price").toString(), QStringLiteral("45"));
    QCOMPARE(one.value("unit").toString(), QStringLiteral("小时"));

    // A deleted row is shown by its id; an unknown id gives no row.
    QCOMPARE(row(4).value("name").toString(), QStringLiteral("旧人"));
    // The reply carries an empty data object, so callers have to look for the key "0" before they
    // read a row.
    QCOMPARE(charge.assistantShow(99).value("data").toObject(), QJsonObject());
    // A level that does not exist: no name, setting or price text.
    const QJsonObject noLevel = row(5);
    QCOMPARE(noLevel.value("levelName").toString(), QString());
    QCOMPARE(noLevel.value("charge_id").toInt(), 0);
    // These keys are absent, not empty. Assistant 5 also has worker 0, for whom there is no name
    // to join.
    QVERIFY(!noLevel.contains("price") && !noLevel.contains("unit") && !noLevel.contains("worker_name"));

    QJsonObject videos = charge.assistantVideoList();
    QCOMPARE(videos.value("total").toInt(), 2);
    // An empty selection of statuses must list nobody; dropping the condition instead would list
    // everyone.
    g_strShowAssistantStatus.clear();
    videos = charge.assistantVideoList();
    QCOMPARE(videos.value("total").toInt(), 0);
    QCOMPARE(videos.value("data").toObject(), QJsonObject());
}

// ---- Scheduled level changes ----

void AssistantsTest::scheduling_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    // The row expected in the table, its columns joined by '|'. An empty list means that the
    // request is refused, which also decides the expected status, queue size and timers in the
    // test.
    QTest::addColumn<QStringList>("stored");

    const QStringList none;
    QTest::newRow("no assistant") << R"({"now_level_id":2,"time":"2025-03-02 08:30:00"})"
                                  << "添加失败，参数错误请退出后重试。" << none;
    // The id has to be a JSON number: the text "1" is refused just like a missing id, although
    // assistant 1 exists.
    QTest::newRow("assistant as text")
        << R"({"assistant_id":"1","now_level_id":2,"time":"2025-03-02 08:30:00"})"
        << "添加失败，参数错误请退出后重试。" << none;
    QTest::newRow("already pending") << R"({"assistant_id":2,"now_level_id":1,"time":"2025-03-02 08:30:00"})"
                                     << "添加失败，此助教已经存在未执行的定时调级。" << none;
    // Level 3 exists but is meant for lease items, so for an assistant it counts as not found.
    QTest::newRow("a lease level") << R"({"assistant_id":1,"now_level_id":3,"time":"2025-03-02 08:30:00"})"
                                   << "添加失败，未查询到此等级。" << none;
    QTest::newRow("no such level") << R"({"assistant_id":1,"now_level_id":42,"time":"2025-03-02 08:30:00"})"
                                   << "添加失败，未查询到此等级。" << none;
    QTest::newRow("no such assistant")
        << R"({"assistant_id":42,"now_level_id":2,"time":"2025-03-02 08:30:00"})"
        << "添加失败，未查询到此助教。" << none;
    // The missing seconds are filled in as ":00", so stored times have one form. The original
    // level is read from the assistant's row, and add_time is the pinned clock's 08:00:00.
    QTest::newRow("without seconds") << R"({"assistant_id":1,"now_level_id":2,"time":"2025-03-02 08:30"})"
                                     << "添加成功"
                                     << QStringList { "1|1|2|2025-03-02 08:30:00|2025-03-01 08:00:00|0" };
}

void AssistantsTest::scheduling()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QStringList, stored);
    // Assistant 2 has a pending change, which blocks another one. The change of assistant 1 is
    // cancelled, status 2, and must not block. The rows are inserted before Charge is constructed
    // so that its constructor finds them.
    QVERIFY(
        LocalSql::run("insert into assistantUpgradeLevel (id,assistant_id,now_level_id,time,status) values "
                      "(1,2,1,'2025-03-05 09:00:00',0),(2,1,2,'2025-02-01 09:00:00',2)"));
    Charge charge;
    const QJsonObject reply = charge.assistantTimerTransferLevel(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    QCOMPARE(reply.value("status").toInt(), stored.isEmpty() ? 400 : 200);
    QCOMPARE(
        rows(
            "select assistant_id || '|' || original_level_id || '|' || now_level_id || '|' || time || '|' || "
            "add_time || '|' || status from assistantUpgradeLevel where id > 2"),
        stored);
    QCOMPARE(queued().size(), stored.size());
    // Constructing Charge armed change 1; change 2 is not pending and gets no timer. An accepted
    // request becomes change 3 and is armed at once, without waiting for another construction.
    QCOMPARE(
        AssistantLevelChanges::armed(), stored.isEmpty() ? QList<qint64> { 1 } : (QList<qint64> { 1, 3 }));
}

void AssistantsTest::changingScheduled_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    // Change 1 as it should be afterwards, as time and status. It is also checked for requests
    // that name another change, to prove that it was left alone.
    QTest::addColumn<QString>("row");

    QTest::newRow("no id") << R"({"time":"2025-03-06 09:00:00"})"
                           << "修改失败,传参错误请退出后重试"
                           << "2025-03-05 09:00:00|0";
    QTest::newRow("unknown") << R"({"transfer_id":42,"status":2})"
                             << "修改失败，未查询到相关数据"
                             << "2025-03-05 09:00:00|0";
    // Change 2 has status 1, already applied, and can no longer be changed or cancelled.
    QTest::newRow("applied") << R"({"transfer_id":2,"status":2})"
                             << "修改失败，当前状态不允许修改"
                             << "2025-03-05 09:00:00|0";
    QTest::newRow("a later time") << R"({"transfer_id":1,"time":"2025-03-06 09:00:00"})"
                                  << "修改成功！"
                                  << "2025-03-06 09:00:00|0";
    QTest::newRow("cancelled") << R"({"transfer_id":1,"status":2})"
                               << "修改成功！"
                               << "2025-03-05 09:00:00|2";
    // Other keys of the request are taken as column names, so an unknown one makes the update fail
    // and the row stays as it was.
    QTest::newRow("no such column") << R"({"transfer_id":1,"when":"x"})"
                                    << "修改失败！"
                                    << "2025-03-05 09:00:00|0";
}

void AssistantsTest::changingScheduled()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    // This text hides the method row() inside the test, so the assistant's level is read by SQL at
    // the end.
    QFETCH(QString, row);
    QVERIFY(
        LocalSql::run("insert into assistantUpgradeLevel (id,assistant_id,now_level_id,time,status) values "
                      "(1,2,1,'2025-03-05 09:00:00',0),(2,1,2,'2025-02-01 09:00:00',1)"));
    Charge charge;
    QCOMPARE(AssistantLevelChanges::armed(), QList<qint64> { 1 });
    const QJsonObject reply = charge.updataAssistantTimerTransferLevel(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    // The messages for success and failure differ in their ending and punctuation, so the
    // beginning decides which status is expected.
    QCOMPARE(reply.value("status").toInt(), message.startsWith("修改成功") ? 200 : 400);
    QCOMPARE(
        rows("select time || '|' || status from assistantUpgradeLevel where id = 1"), QStringList { row });
    // A cancelled change keeps no timer, and the assistant keeps the level.
    QCOMPARE(AssistantLevelChanges::armed(), row.endsWith("|2") ? QList<qint64> {} : QList<qint64> { 1 });
    QCOMPARE(rows("select assistant_level_id from assistantUser where id = 2"), QStringList { "2" });
}

void AssistantsTest::overdueChangeAppliedOnceByNextConstruction()
{
    Charge page;
    // The change is for 09:00 and the clock stands at 08:00, so it is stored and armed but not
    // applied.
    QCOMPARE(page.assistantTimerTransferLevel(
                     json(R"({"assistant_id":1,"now_level_id":2,"time":"2025-03-01 09:00:00"})"))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(AssistantLevelChanges::armed(), QList<qint64> { 1 });
    // Removes the statement queued by the scheduling itself, so the queue can be compared exactly
    // after the change is applied.
    LocalSql::run("delete from sql");

    // Not yet due, though within the next hour: nothing happens.
    SystemClock::pin(QDateTime(QDate(2025, 3, 1), QTime(8, 59, 50)));
    {
        // The block is there for the constructor: it looks for due changes, and the object is
        // destroyed straight away.
        Charge remote;
    }
    QCOMPARE(rows("select status from assistantUpgradeLevel"), QStringList { "0" });

    // The program was not running when it fell due: the next construction applies it.
    SystemClock::pin(QDateTime(QDate(2025, 3, 1), QTime(10, 0, 0)));
    {
        Charge remote;
    }
    QCOMPARE(rows("select assistant_level_id from assistantUser where id = 1"), QStringList { "2" });
    QCOMPARE(rows("select status from assistantUpgradeLevel"), QStringList { "1" });
    // The assistant's new level is queued before the status that marks the change as applied, each
    // exactly once and limited to stadium 12.
    QCOMPARE(queued(),
        (QStringList {
            "update mirt_sync_assistantUser set assistant_level_id = 2 where ( id = 1) and stadium_id = 12;",
            "update mirt_sync_assistantUpgradeLevel set status = 1 where ( id = 1) and stadium_id = 12;" }));
    QVERIFY(AssistantLevelChanges::armed().isEmpty());

    // Applied once: later constructions and executions find nothing to do.
    for (int i = 0; i < 3; ++i) {
        Charge again;
        again.execAssistantTimerTransferLevel();
    }
    // Still the two statements from the first execution: status 1 keeps the change from being
    // found again.
    QCOMPARE(queued().size(), 2);
}

void AssistantsTest::oneTimerPerPendingChange()
{
    // Change 3 is 60 days and one hour ahead, 5187600000 ms. That is more than a 32-bit int holds
    // (2147483647 ms, about 24.8 days), so its delay must not be squeezed into one. Change 4 is
    // already applied and must get no timer.
    QVERIFY(
        LocalSql::run("insert into assistantUpgradeLevel (id,assistant_id,now_level_id,time,status) values "
                      "(1,1,2,'2025-03-01 09:00:00',0),(2,2,1,'2025-03-02 09:00:00',0),"
                      "(3,5,1,'2025-04-30 09:00:00',0),(4,5,2,'2025-03-01 09:00:00',1)"));
    // Each construction arms the pending changes again. Timers are named after the change's id, so
    // fifty rounds must still leave one for each change.
    for (int i = 0; i < 50; ++i)
        Charge charge;
    QCOMPARE(AssistantLevelChanges::armed(), (QList<qint64> { 1, 2, 3 }));
    TimerMgr &timers = TimerMgr::GetInstance();
    for (const char *name :
        { "AssistantTransferLevel1", "AssistantTransferLevel2", "AssistantTransferLevel3" })
        QVERIFY(timers.isActive(name));
    QVERIFY(!timers.hasTimer("AssistantTransferLevel4"));

    // Cancelled, it keeps none.
    Charge charge;
    QCOMPARE(charge.updataAssistantTimerTransferLevel(json(R"({"transfer_id":2,"status":2})"))
                 .value("status")
                 .toInt(),
        200);
    QCOMPARE(AssistantLevelChanges::armed(), (QList<qint64> { 1, 3 }));
    QVERIFY(!timers.hasTimer("AssistantTransferLevel2"));

    // Past due on the next arming, it is applied and drops its timer.
    SystemClock::pin(QDateTime(QDate(2025, 3, 1), QTime(9, 0, 0)));
    // The clock shows exactly the time of change 1, so a change is due at its very second and not
    // only after it.
    charge.execTimerAssistantTimerTransferLevel();
    QCOMPARE(AssistantLevelChanges::armed(), QList<qint64> { 3 });
    QCOMPARE(rows("select id from assistantUpgradeLevel where status = 1 order by id"),
        (QStringList { "1", "4" }));
    // Cancelled by SQL, past the bridge, so its timer is still armed. The next arming has to
    // notice that the row is no longer pending.
    LocalSql::run("update assistantUpgradeLevel set status = 2 where id = 3");
    charge.execTimerAssistantTimerTransferLevel();
    QVERIFY(AssistantLevelChanges::armed().isEmpty());
}

void AssistantsTest::executionJoinsCallersTransaction()
{
    // Due at 07:00 with the clock at 08:00, so the next construction applies it at once.
    QVERIFY(
        LocalSql::run("insert into assistantUpgradeLevel (id,assistant_id,now_level_id,time,status) values "
                      "(1,1,2,'2025-03-01 07:00:00',0)"));
    {
        // Start-up copies settings inside its own transaction and constructs the bridge there.
        TransactionScope startUp("StartUp");
        Charge charge;
        // The depth is still 1: the constructor has closed what it opened and left the caller's
        // transaction open.
        QCOMPARE(TransactionScope::depth(QStringLiteral("sqlite")), 1);
        // Read on the same connection, the change is visible before anything is committed.
        QCOMPARE(rows("select status from assistantUpgradeLevel"), QStringList { "1" });
        startUp.rollback();
    }
    // The caller's rollback takes the change along: it is still pending, applied next time.
    QCOMPARE(rows("select status from assistantUpgradeLevel"), QStringList { "0" });
    // The queued statements are part of the same transaction and vanish with it. Otherwise the
    // mirror would be told of a change that the local database has undone.
    QVERIFY(queued().isEmpty());
    {
        Charge charge;
    }
    QCOMPARE(rows("select status from assistantUpgradeLevel"), QStringList { "1" });
}

void AssistantsTest::pendingList()
{
    QVERIFY(
        LocalSql::run("insert into assistantUpgradeLevel (id,assistant_id,now_level_id,time,status) values "
                      "(1,2,1,'2025-03-05 09:00:00',0),(2,1,2,'2025-02-01 09:00:00',2)"));
    Charge charge;
    // In this list the type does not choose between assistants and lease items: 0 lists the
    // assistants with or without a change, 1 only those with a pending one.
    QJsonObject reply
        = charge.assistantTimerTransferLevelList(json(R"({"type":0,"page":{"page":1,"limit":10}})"));
    QCOMPARE(reply.value("total").toInt(), 3);
    QCOMPARE(reply.value("runPath").toString(), g_strAppDirPath);
    const QJsonObject data = reply.value("data").toObject();
    // Assistant 1 has just a cancelled change, which is shown as none: dashes for the texts and 0
    // for the id.
    const QJsonObject without = data.value("0").toObject();
    QCOMPARE(without.value("name").toString(), QStringLiteral("小美"));
    QCOMPARE(without.value("transfer").toString(), QStringLiteral("无"));
    QCOMPARE(without.value("transferLevelName").toString(), QStringLiteral("-"));
    QCOMPARE(without.value("transferTime").toString(), QStringLiteral("-"));
    QCOMPARE(without.value("transfer_id").toInt(), 0);
    const QJsonObject with = data.value("1").toObject();
    QCOMPARE(with.value("transfer").toString(), QStringLiteral("有"));
    QCOMPARE(with.value("transferLevelName").toString(), QStringLiteral("初级"));
    QCOMPARE(with.value("transferTime").toString(), QStringLiteral("2025-03-05 09:00:00"));
    QCOMPARE(with.value("transfer_id").toInt(), 1);
    // now_level_id is the level the change leads to, while levelName is still the present one:
    // assistant 2 goes from "高级" to level 1, "初级".
    QCOMPARE(with.value("now_level_id").toInt(), 1);
    QCOMPARE(with.value("levelName").toString(), QStringLiteral("高级"));

    // The name part fits all three assistants, so the single result is due to the pending change.
    // The request has no page and is still answered.
    reply = charge.assistantTimerTransferLevelList(json(R"({"type":1,"name":"小"})"));
    QCOMPARE(reply.value("total").toInt(), 1);
    QCOMPARE(reply.value("data").toObject().value("0").toObject().value("name").toString(),
        QStringLiteral("小丽"));
    // Once no change is pending, the same list is empty.
    LocalSql::run("update assistantUpgradeLevel set status = 1");
    QCOMPARE(charge.assistantTimerTransferLevelList(json(R"({"type":1})")).value("total").toInt(), 0);
}

// The class with Q_OBJECT is declared in this source file and not in a header, so the generated
// code has to be included below it, where the class is already known.
QTEST_MAIN(AssistantsTest)
#include "AssistantsTest.moc"
