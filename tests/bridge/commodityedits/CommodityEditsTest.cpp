/*
 * Exercises adding and updating commodities together with their pictures, which are kept as a file
 * under the program directory and as a copy in object storage. One MediaPeers instance serves the
 * whole run; init() empties its photo folder and rebuilds the database, so each data row starts
 * from the same three commodities. A new picture has to go through pick() before the bridge
 * accepts it. Refusals are checked by comparing state() before and after and by looking at the
 * stored files. The last test sends its updates through a websocket client instead of calling the
 * bridge.
 */
#include "app/Prompt.h"
#include "app/RemoteCommands.h"
#include "app/state/globals.h"
#include "bridge/charge/Charge.h"
#include "bridge/commodity/Commodity.h"
#include "services/SystemClock.h"
#include "services/media/MediaPeers.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"
#include "services/remote/WebsocketC.h"
#include "support/LocalSql.h"
#include "support/TestPicture.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QtTest>

// Adding and changing commodities, with their pictures in the photo store (object storage on
// loopback): only the catalogue columns change, only a picked picture is stored, and only the
// store's own files are ever deleted.
class CommodityEditsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void adding_data();
    void adding();
    void addingPictures_data();
    void addingPictures();
    void updating_data();
    void updating();
    void updatePictures();
    void remoteRequestReachesNoFile();

private:
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    static QStringList state();
    QString root() const { return m_peers.dir.path() + "/system_photo"; }
    // A size of 0 leaves the size to writeTestPicture(); the tests of the upload limit pass an
    // exact number of bytes.
    QString picture(const QString &name, qint64 size = 0)
    {
        return writeTestPicture(m_src.filePath(name), size, QColor(20, 160, 60));
    }
    // The file as the cashier picks it through the dialog.
    static void pick(const QString &path);
    // mid(13) cuts off /system_photo, which is 13 characters long, and the stadium id 12 set in
    // init() takes its place: /system_photo/a.png is looked up as object 12/a.png.
    bool storedBoth(const QString &relative) const
    {
        return relative.startsWith("/system_photo/") && QFile::exists(g_strAppDirPath + relative)
            && QFile::exists(m_peers.object("12" + relative.mid(13)));
    }
    // Both copies must be gone. A picture left in one of the two places fails here, while the
    // negation of storedBoth() would let it pass.
    bool storedNeither(const QString &relative) const
    {
        return !QFile::exists(g_strAppDirPath + relative) && !QFile::exists(m_peers.object("12" + relative.mid(13)));
    }
    // Looks at the local folder alone and in no fixed order, so tests use the number of files. A
    // missing folder gives an empty list.
    QStringList storedFiles() const
    {
        QStringList files;
        QDirIterator it(root(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    // Adds commodity 9 with a stored picture; its head_pic.
    QString withPhoto();

    // Must stay above m_peers: members are initialised in declaration order, so this call touches
    // Qt's list of database connections before MediaPeers::get() runs. Static objects are
    // destroyed in reverse order of construction, so a registry built first is still there when
    // peers built later are torn down.
    const bool m_registryFirst = QSqlDatabase::connectionNames().isEmpty();
    MediaPeers &m_peers = MediaPeers::get();
    QTemporaryDir m_src;
};

// setMealCommodity is part of the snapshot because a price change also writes there.
QStringList CommodityEditsTest::state()
{
    QStringList rows;
    for (const char *table : { "commodity", "commodityInventoryRecord", "setMealCommodity", "sql" })
        rows << LocalSql::rows(QString("select * from %1 order by rowid").arg(table));
    return rows;
}

void CommodityEditsTest::pick(const QString &path)
{
    // Answers the file dialog with the given path, so that choosePath() runs as if the cashier had
    // chosen it. The Charge object is gone when pick() returns, so the bridge's knowledge of the
    // pick does not depend on that object.
    Prompt::setFileAnswerer([path](const QString &, const QString &, const QString &) { return path; });
    Charge charge;
    charge.choosePath();
    Prompt::setFileAnswerer({});
    // The pinned clock moves when told to; this step sets the pick apart in time from what
    // follows.
    SystemClock::advance(10);
}

// Gives an empty text when the add is refused, which storedBoth() in the calling test then
// rejects.
QString CommodityEditsTest::withPhoto()
{
    const QString file = picture("own.png");
    pick(file);
    Commodity commodity;
    const QJsonObject reply = commodity.addCommodity(QJsonObject { { "name", "带图" }, { "head_pic", file } });
    if (reply.value("status").toInt() != 200)
        return QString();
    SystemClock::advance(10);
    return LocalSql::column("select head_pic from commodity where name = '带图'").value(0);
}

void CommodityEditsTest::initTestCase()
{
    // Without the storage peers on loopback no picture could be stored, so the run stops here.
    QVERIFY(m_peers.started);
    QVERIFY(m_src.isValid());
    RemoteCommands::fill(Remote::CommandTable::instance());
}

void CommodityEditsTest::init()
{
    // Comes first, so that it cannot overwrite the values set below.
    resetProgramState();
    g_strAppDirPath = m_peers.dir.path();
    g_strExeDir = m_peers.dir.path();
    g_strDbFileName = QStringLiteral("/mirtData.db");
    g_strStadiumId = QStringLiteral("12");
    g_strOperatorName = QStringLiteral("店长");
    g_bHasRemoteClient = false;
    g_strWebSocketUrl = QStringLiteral("wss://127.0.0.1:1/newwss/");
    // The connection is closed before its file is removed; an open one would go on using the old
    // file or, on Windows, block the removal.
    m_peers.dir.closeDatabase();
    QFile::remove(m_peers.dir.filePath("mirtData.db"));
    // The directory is shared by all tests, so pictures of the previous one are removed by hand.
    // updatePictures() relies on this when it expects exactly one stored file.
    QDir(root()).removeRecursively();
    // The seed that follows ends by emptying the queue, so adding() can expect an exact number of
    // entries.
    QVERIFY(m_peers.dir.buildDatabase(true));
    SystemClock::pin(QDateTime(QDate(2026, 12, 14), QTime(15, 0)));
    // Cola (5) has one unpaid line and is in set meal 3; crisps (6) were deleted with barcode 111;
    // water (7) is on sale with barcode 222.
    QVERIFY(LocalSql::runAll({
        "insert into commodityArea (id,name,pool_type,is_alone) values (0,'默认区域','',0),(2,'仓库','',1)",
        "insert into commodity (id,name,price,member_price,interior_price,is_del,barcode,repertory,area_id,"
        "allow_mumber_card_pay,is_allow_discount) values "
        "(5,'可乐',5,4,3,0,'',8,2,1,1),(6,'薯片',6,6,6,2,'111',0,0,0,0),(7,'矿泉水',2,2,2,0,'222',0,0,0,0)",
        "insert into userBuyRecord (commodity_id,area_id,number,is_pay,is_refund) values (5,2,1,0,0),(7,0,1,1,0)",
        "insert into setMealCommodity (set_meal_id,commodity_id,unit_price) values (3,5,5),(3,7,2)",
        "delete from sql",
    }));
}

void CommodityEditsTest::cleanup()
{
    Prompt::setFileAnswerer({});
    SystemClock::release();
    // remoteRequestReachesNoFile() changes into a folder below m_src. Leaving it keeps later
    // relative paths away from there and lets the temporary directory be removed.
    QDir::setCurrent(QDir::tempPath());
}

void CommodityEditsTest::cleanupTestCase()
{
    // m_peers is a reference, so destroying the test object would not close this database.
    m_peers.dir.closeDatabase();
}

// ---- Adding ----

void CommodityEditsTest::adding_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("message");
    // The new row (price|member_price|repertory|area_id|name_pinyin) and its batches
    // (area_id|number|surplus|cost_price|repertory|total_repertory).
    QTest::addColumn<QString>("row");
    QTest::addColumn<QStringList>("batches");

    // The price is rounded to two decimals, 12.345 to 12.35, while the unit cost keeps its 3.456.
    // The name gives the pinyin initials hc, and the opening stock of 10 becomes one batch with
    // all 10 left.
    QTest::newRow("opening stock in the commodity's area")
        << R"({"name":"红茶","price":12.345,"member_price":10,"repertory":10,"cost_price":3.456,"area_id":2,"barcode":"333"})"
        << 200 << "添加成功" << "12.35|10.0|10|2|hc" << QStringList { "2|10|10|3.456|10|10" };
    // Stock 0 writes no batch. The large price must come back as 1500000.0 and not in exponent
    // form.
    QTest::newRow("no opening stock") << R"({"name":"绿茶","price":1500000,"repertory":0})" << 200 << "添加成功"
                                      << "1500000.0|0.0|0|0|lc" << QStringList {};
    // Crisps (6) have is_del 2, so their barcode 111 is free again.
    QTest::newRow("barcode held only by a deleted commodity")
        << R"({"name":"新薯片","barcode":"111"})" << 200 << "添加成功" << "0.0|0.0|0|0|xsp" << QStringList {};
    QTest::newRow("empty name") << R"({"name":"","repertory":3})" << 400 << "添加失败,请输入名称" << ""
                                << QStringList {};
    // Water (7) holds 222. The request also has an opening stock, which must not leave a batch
    // behind.
    QTest::newRow("barcode held by a live commodity")
        << R"({"name":"水","barcode":"222","repertory":3})" << 400 << "添加失败，条形码已存在" << ""
        << QStringList {};
    QTest::newRow("negative opening stock")
        << R"({"name":"水","repertory":-3})" << 400 << "添加失败" << "" << QStringList {};
    // The cost belongs to the batch, yet a bad one has to stop the commodity row as well.
    QTest::newRow("unit cost that is no number")
        << R"({"name":"水","repertory":3,"cost_price":"abc"})" << 400 << "添加失败" << "" << QStringList {};
}

void CommodityEditsTest::adding()
{
    QFETCH(QString, request);
    QFETCH(int, status);
    QFETCH(QString, message);
    QFETCH(QString, row);
    QFETCH(QStringList, batches);
    const QStringList before = state();
    Commodity commodity;
    const QJsonObject reply = commodity.addCommodity(json(request));
    // The whole reply is compared, so a successful add returns a status and a message and nothing
    // more.
    QCOMPARE(reply, json(QString(R"({"status":%1,"message":"%2"})").arg(status).arg(message)));
    if (status != 200) {
        QCOMPARE(state(), before);
        return;
    }
    // Seeded ids end at 7, so this reads the new row. The added |0 checks that it starts with
    // is_del 0.
    QCOMPARE(LocalSql::column("select price || '|' || member_price || '|' || repertory || '|' || area_id || '|' "
                              "|| name_pinyin || '|' || is_del from commodity where id > 7"),
        QStringList { row + "|0" });
    // The seed has no batches, so the table holds just what the call wrote. The queue count below
    // follows from it: 1 entry without a batch, 3 with one.
    QCOMPARE(LocalSql::column("select area_id || '|' || number || '|' || surplus || '|' || cost_price || '|' || "
                              "repertory || '|' || total_repertory from commodityInventoryRecord"),
        batches);
    // The new row and its batch are queued for the cloud.
    QCOMPARE(LocalSql::column("select count(*) from sql").value(0).toInt(), 1 + batches.size() * 2);
}

void CommodityEditsTest::addingPictures_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<bool>("picked");
    QTest::addColumn<QString>("barcode");
    QTest::addColumn<QString>("message");

    // 1048576 is 1024 * 1024: the limit itself is allowed, and the next row goes one byte above
    // it.
    QTest::newRow("exactly 1 MiB") << qint64(1048576) << true << "" << "添加成功";
    QTest::newRow("one byte more") << qint64(1048577) << true << "" << "请上传1M以内的图片";
    // The file exists like the others; the missing pick is the one thing that sets it apart.
    QTest::newRow("a file the cashier did not pick") << qint64(0) << false << "" << "添加失败";
    // The picture is picked and within the limit, so this row shows that a refused barcode leaves
    // no file behind.
    QTest::newRow("refused by its barcode: nothing stored") << qint64(0) << true << "222" << "添加失败，条形码已存在";
}

void CommodityEditsTest::addingPictures()
{
    QFETCH(qint64, size);
    QFETCH(bool, picked);
    QFETCH(QString, barcode);
    QFETCH(QString, message);
    // The row name goes into the file name, so each row works with a picture of its own.
    const QString file = picture(QString("p%1.png").arg(QTest::currentDataTag()).remove(' '), size);
    if (picked)
        pick(file);
    Commodity commodity;
    const QJsonObject reply
        = commodity.addCommodity(QJsonObject { { "name", "图" }, { "head_pic", file }, { "barcode", barcode } });
    QCOMPARE(reply.value("message").toString(), message);
    const QStringList row = LocalSql::column("select head_pic || '|' || ossPath from commodity where id > 7");
    if (message != "添加成功") {
        QVERIFY(row.isEmpty());
        QVERIFY(storedFiles().isEmpty());
        return;
    }
    const QStringList parts = row.value(0).split('|');
    QVERIFY2(parts[0].startsWith("/system_photo/"), qPrintable(parts[0]));
    QVERIFY(storedBoth(parts[0]));
    // The web address ends in the object's name, built from head_pic in the same way as in
    // storedBoth().
    QCOMPARE(parts[1], m_peers.webUrlPrefix + "12" + parts[0].mid(13));
}

// ---- Updating ----

void CommodityEditsTest::updating_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("message");
    // Cola's row afterwards (name|name_pinyin|price|is_del|area_id|repertory|head_pic|
    // specification_id|default_attr_id) and the set meal's unit price; empty: nothing changed.
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("setMeal");

    // The pinyin field is empty because the seed sets none; a request without a name must leave it
    // so.
    const QString same = "可乐||5.0|0|2|8|||";
    // The keys that do not belong are dropped and the rest is applied. The pinyin becomes kl,
    // worked out from the name, and not the zz that was sent.
    QTest::newRow("stock, cost, area and picture columns are not catalogue columns")
        << R"({"id":5,"name":"可乐","repertory":100,"area_id":0,"cost_price":9,"ossPath":"../x","name_pinyin":"zz","update_time":"x"})"
        << "修改成功" << "可乐|kl|5.0|0|2|8|||" << "5";
    // Cola has an unpaid line, which blocks a new price, but 5 equals the stored price and so is
    // no change.
    QTest::newRow("the stored price: no guard, no set-meal change")
        << R"({"id":5,"price":5,"sort":3})" << "修改成功" << same << "5";
    // Water's one sale is paid, so the guard lets the change through. 2.456 is rounded to 2.46,
    // and the same value replaces the 2 in set meal 3.
    QTest::newRow("a new price goes to the set meals")
        << R"({"id":7,"price":2.456,"name":"纯净水"})" << "修改成功" << "纯净水|cjs|2.46|0|0|0|||" << "2.46";
    // Two columns are built from the list: the ids as (3),(7) and each id with its default as
    // (3):(12),(7):(15).
    QTest::newRow("specifications with defaults")
        << R"({"id":5,"specifications":[{"id":3,"defaultAttributeId":12},{"id":7,"defaultAttributeId":15}]})"
        << "修改成功" << "可乐||5.0|0|2|8||(3),(7)|(3):(12),(7):(15)" << "5";
    QTest::newRow("price blocked by an unpaid line")
        << R"({"id":5,"price":6})" << "修改失败，该商品还有未结账的账单，无法修改商品价格！" << "" << "";
    // The stored flag is 1, so sending 0 is a real change and meets the guard.
    QTest::newRow("discount flag blocked with the member-card message")
        << R"({"id":5,"is_allow_discount":0})"
        << "修改失败，该商品还有未结账的账单，无法修改是否允许会员卡扣除！" << "" << "";
    QTest::newRow("off sale blocked") << R"({"id":5,"is_del":1})"
                                      << "修改失败，该商品还有未结账的账单，无法下架商品！" << "" << "";
    // Water has no unpaid line, so the value 2 itself is refused and not an open bill.
    QTest::newRow("deleting is not a sale switch") << R"({"id":7,"is_del":2})" << "修改失败" << "" << "";
    QTest::newRow("barcode of another live commodity")
        << R"({"id":5,"barcode":"222"})" << "修改失败，条形码已存在" << "" << "";
    QTest::newRow("no such commodity") << R"({"id":99,"name":"x"})" << "修改失败" << "" << "";
    // img is not a key the update writes, so nothing is left to change.
    QTest::newRow("nothing to change") << R"({"id":5,"img":"a"})" << "修改失败" << "" << "";
    // The valid name must not be written when the price is refused.
    QTest::newRow("a price that is no number") << R"({"id":5,"name":"新","price":"abc"})" << "修改失败" << "" << "";
}

void CommodityEditsTest::updating()
{
    QFETCH(QString, request);
    QFETCH(QString, message);
    QFETCH(QString, row);
    QFETCH(QString, setMeal);
    const QStringList before = state();
    Commodity commodity;
    const QJsonObject reply = commodity.updateCommodity(json(request));
    QCOMPARE(reply.value("message").toString(), message);
    if (row.isEmpty()) {
        QCOMPARE(reply.value("status").toInt(), 400);
        QCOMPARE(state(), before);
        return;
    }
    // In SQLite a null anywhere in a || chain makes the whole result null, so the columns that may
    // be null go through ifnull.
    QCOMPARE(LocalSql::column("select name || '|' || ifnull(name_pinyin,'') || '|' || price || '|' || is_del || '|' "
                              "|| area_id || '|' || repertory || '|' || ifnull(head_pic,'') || '|' || "
                              "ifnull(specification_id,'') || '|' || ifnull(default_attr_id,'') "
                              "from commodity where id = " + QString::number(json(request).value("id").toInt())),
        QStringList { row });
    QCOMPARE(LocalSql::column("select unit_price from setMealCommodity where commodity_id = "
                 + QString::number(json(request).value("id").toInt())),
        QStringList { setMeal });
}

void CommodityEditsTest::updatePictures()
{
    Commodity commodity;
    const QString photo = withPhoto();
    QVERIFY(storedBoth(photo));
    const QString id = LocalSql::column("select id from commodity where head_pic = '" + photo + "'").value(0);
    const QString url = LocalSql::column("select ossPath from commodity where id = " + id).value(0);
    // Adds the id to the given fields and returns the message alone, the part that tells one
    // refusal from another.
    auto update = [&](const QJsonObject &more) {
        QJsonObject request = more;
        request.insert("id", id.toInt());
        return commodity.updateCommodity(request).value("message").toString();
    };

    // The dialog saved unchanged sends the stored address or the stored file back: kept as it is.
    QCOMPARE(update({ { "head_pic", url }, { "name", "带图" } }), QStringLiteral("修改成功"));
    // Neither the web address nor the stored file was picked in the dialog, so a picture that is
    // already the commodity's own needs no pick.
    QCOMPARE(update({ { "head_pic", g_strAppDirPath + photo }, { "name", "带图" } }), QStringLiteral("修改成功"));
    QCOMPARE(LocalSql::column("select head_pic || '|' || ossPath from commodity where id = " + id),
        QStringList { photo + "|" + url });
    QVERIFY(storedBoth(photo));

    // A refused change stores no new picture and keeps the old one.
    const QString second = picture("second.png");
    // Picked like a valid picture, so the barcode is the one reason for the refusal that follows.
    pick(second);
    QCOMPARE(update({ { "head_pic", second }, { "barcode", "222" } }), QStringLiteral("修改失败，条形码已存在"));
    // One file means the first photo alone: second.png was not left in the store.
    QCOMPARE(storedFiles().size(), 1);
    QVERIFY(storedBoth(photo));

    // A new picture replaces the old one, which goes once the change is stored.
    QCOMPARE(update({ { "head_pic", second } }), QStringLiteral("修改成功"));
    SystemClock::advance(10);
    const QString replaced = LocalSql::column("select head_pic from commodity where id = " + id).value(0);
    QVERIFY(replaced != photo);
    QVERIFY(storedBoth(replaced));
    QVERIFY(storedNeither(photo));

    // An empty text drops the picture.
    QCOMPARE(update({ { "head_pic", "" } }), QStringLiteral("修改成功"));
    // Both columns hold an empty text and not null, since a null would make the joined value null.
    QCOMPARE(LocalSql::column("select head_pic || '|' || ossPath from commodity where id = " + id),
        QStringList { "|" });
    QVERIFY(storedNeither(replaced));
}

void CommodityEditsTest::remoteRequestReachesNoFile()
{
    const QString photo = withPhoto();
    QVERIFY(storedBoth(photo));
    const QString id = LocalSql::column("select id from commodity where head_pic = '" + photo + "'").value(0);
    // "../x" seen from the program's working folder is the sentinel.
    const QString sentinel = m_src.filePath("x");
    QVERIFY(MediaPeers::write(sentinel, "keep me"));
    QVERIFY(QDir().mkpath(m_src.filePath("work")));
    // From work, the path ../x leads to the file x in m_src, so a deletion that followed this path
    // would remove the sentinel.
    QDir::setCurrent(m_src.filePath("work"));
    // Deletions in object storage show neither in state() nor in the local files, so they are
    // counted separately.
    const int deletes = m_peers.store.deleteCount();
    const QStringList before = state();

    // The counter's logged-in owner relays the terminal's request.
    RemoteCaller::setCounterAccount([] {
        // The account is an administrator's, so the refusals below cannot be put down to missing
        // rights.
        RemoteCaller::Account owner;
        owner.administrator = true;
        return owner;
    });
    g_bHasRemoteClient = true;
    WebsocketC client(&Remote::CommandTable::instance());
    // The second request adds is_del 2, so that asking for a deletion in the same call does not
    // get the picture path through either.
    for (const QJsonObject &request :
        { QJsonObject { { "id", id.toInt() }, { "head_pic", "../x" }, { "ossPath", "../x" } },
            QJsonObject { { "id", id.toInt() }, { "head_pic", "../x" }, { "ossPath", "../x" }, { "is_del", 2 } } }) {
        const QJsonObject answer
            = client.fsend("commodity", "updateCommoditys", request, WebsocketC::PageRelay, "c1", true);
        QCOMPARE(answer.value("status").toInt(), 400);
        QCOMPARE(answer.value("message").toString(), QStringLiteral("修改失败"));
        QCOMPARE(state(), before);
        QVERIFY(QFile::exists(sentinel));
        QVERIFY(storedBoth(photo));
        QCOMPARE(m_peers.store.deleteCount(), deletes);
    }

    // A row that names a file outside the store (written by an older program) never gets it deleted.
    QVERIFY(LocalSql::run("update commodity set head_pic = '/system_photo/../../x', ossPath = '../x' where id = " + id));
    // The stored head_pic starts with the store's own folder but leads out of it through its ..
    // parts. Dropping the picture still succeeds as a change to the row, while the sentinel and
    // the object storage stay as they were.
    const QJsonObject dropped = client.fsend("commodity", "updateCommoditys",
        QJsonObject { { "id", id.toInt() }, { "head_pic", "" } }, WebsocketC::PageRelay,
        "c1", true);
    QCOMPARE(dropped.value("status").toInt(), 200);
    QVERIFY(QFile::exists(sentinel));
    QCOMPARE(m_peers.store.deleteCount(), deletes);
}

QTEST_MAIN(CommodityEditsTest)
#include "CommodityEditsTest.moc"
