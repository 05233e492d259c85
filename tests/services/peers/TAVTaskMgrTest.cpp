#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "db/SyncQueue.h"
#include "services/CTAVHttpUtils.h"
#include "services/jobs/TAVTaskMgr.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

#include <atomic>

// The upload queue against a cloud stand-in that refuses the first uploads: statements go up in
// id order, fully encoded, a refusal is retried, and only uploaded rows are deleted.
class TAVTaskMgrTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestAppDir> m_dir;
    HttpStandIn m_server;
    std::atomic<int> m_refusals { 0 };
    std::atomic<int> m_namedRefusals { 0 };
    std::mutex m_mutex;
    std::vector<std::pair<std::string, std::string>> m_received; // querysql, stadium_id
    std::vector<std::pair<std::string, std::string>> m_counted; // sqlIds, queueKey of each

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        m_server.postForm(
            "/api/single/sync_new_data", [this](const httplib::Request &req, httplib::Response &res) {
                // A statement the cloud's schema takes for wrong, refused by name every time.
                const QString sent
                    = QJsonDocument::fromJson(QByteArray::fromStdString(req.get_param_value("querysql")))
                          .array()
                          .at(0)
                          .toString();
                if (sent.contains("mirt_sync_auth_approval_list")) {
                    ++m_namedRefusals;
                    res.set_content(
                        QJsonDocument(QJsonObject { { "status", 400 },
                                          { "msg", "Incorrect integer value: '' for column 'review_time'" },
                                          { "errorSql", sent } })
                            .toJson()
                            .toStdString(),
                        "application/json");
                    return;
                }
                if (m_refusals.fetch_sub(1) > 0) {
                    res.set_content(R"({"status":500})", "application/json");
                    return;
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received.emplace_back(req.get_param_value("querysql"), req.get_param_value("stadium_id"));
                m_counted.emplace_back(req.get_param_value("sqlIds"), req.get_param_value("queueKey"));
                res.set_content(R"({"status":200})", "application/json");
            });
        m_server.get("/file", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("台球", "application/octet-stream");
        });
        QVERIFY(m_server.start());
        m_dir->setConfig("ENV_TEST", "cloudScheme", "http"); // the plain stand-in on loopback
        m_dir->setConfig("ENV_TEST", "cloudHost", QString("127.0.0.1:%1").arg(m_server.port()));
        g_strStadiumId = "12";
    }

    void uploadsInOrderAndDeletesOnlyUploadedRows()
    {
        LocalSql::run("delete from sql");
        LocalSql::run("insert into sql (id, value) values (9, 'update a set b = 2')");
        LocalSql::run(
            "insert into sql (id, value) values (7, 'insert into a (n) values (''1+1 & x=\"%\"'')')");
        m_refusals = 2;

        TAVTaskMgr manager;
        manager.setRetryPauseMs(20);
        CTaskCallBackHandler handler;
        QStringList ended;
        connect(&manager, &TAVTaskMgr::taskEnd, this, [&](const QString &id) {
            ended << id;
            handler.deleteUploadedRows(id);
        });
        manager.loadSqlTasks();
        // A row queued after loading is not deleted by the uploads before it.
        LocalSql::run("insert into sql (id, value) values (8, 'late')");
        manager.start();
        manager.stop();
        QVERIFY(manager.wait(20000));
        QCoreApplication::processEvents();

        QCOMPARE(ended, QStringList({ "7", "9" }));
        QCOMPARE(LocalSql::column("select id from sql order by id"), QStringList { "8" });
        std::lock_guard<std::mutex> lock(m_mutex);
        QCOMPARE(int(m_received.size()), 2);
        // The batch is a JSON array holding the statement as it is, quotes and all.
        const QJsonArray batch
            = QJsonDocument::fromJson(QByteArray::fromStdString(m_received[0].first)).array();
        QCOMPARE(batch, QJsonArray({ QString("insert into a (n) values ('1+1 & x=\"%\"')") }));
        QCOMPARE(m_received[0].second, std::string("12"));
        // Each names its queue id and the queue's key: sent again after a lost answer, it runs once.
        const std::string key = SyncQueue::key().toStdString();
        QVERIFY(!key.empty());
        QCOMPARE(m_counted[0], std::make_pair(std::string("[7]"), key));
        QCOMPARE(m_counted[1], std::make_pair(std::string("[9]"), key));
    }

    // A statement the cloud keeps refusing by name is set aside after the set number of uploads,
    // counted as on every road, with an error row naming its table; the statements after it go up
    // in order. Refusals that name nothing (the service busy) are retried without end.
    void refusedStatementIsSetAside()
    {
        SyncQueue::clearRefusals();
        LocalSql::run("delete from sql");
        LocalSql::run("delete from error");
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_received.clear();
        }
        const QString refused = "insert into mirt_sync_auth_approval_list (id,review_time) values (1,'')";
        LocalSql::run(
            "insert into sql (id, value) values (5, '" + QString(refused).replace("'", "''") + "')");
        LocalSql::run("insert into sql (id, value) values (6, 'update mirt_sync_orders set status = 1')");
        m_refusals = 4; // then the service busy for the next statement: these count for nothing
        m_namedRefusals = 0;
        // The page's cycle had the row refused once already: the count is the row's, on any road.
        QVERIFY(!SyncQueue::countRefusal(5));

        TAVTaskMgr manager;
        manager.setRetryPauseMs(20);
        CTaskCallBackHandler handler;
        QStringList ended;
        QStringList setAside;
        connect(&manager, &TAVTaskMgr::taskEnd, this, [&](const QString &id) {
            ended << id;
            handler.deleteUploadedRows(id);
        });
        connect(&manager, &TAVTaskMgr::taskSetAside, this,
            [&](const QString &id, const QString &statement, const QString &reason) {
                setAside << id;
                QCOMPARE(statement, refused);
                QVERIFY(reason.contains("review_time"));
                QCOMPARE(handler.setAsideRow(id, statement, reason), -1);
            });
        manager.loadSqlTasks();
        manager.start();
        manager.stop();
        QVERIFY(manager.wait(20000));
        QCoreApplication::processEvents();

        QCOMPARE(setAside, QStringList { "5" });
        QCOMPARE(m_namedRefusals.load(), SyncQueue::kRefusalsBeforeSetAside - 1);
        QCOMPARE(ended, QStringList { "6" });
        QCOMPARE(LocalSql::column("select id from sql"), QStringList());
        const QStringList errors = LocalSql::column("select value from error");
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors.first().contains("mirt_sync_auth_approval_list") && errors.first().endsWith(refused),
            qPrintable(errors.first()));
        std::lock_guard<std::mutex> lock(m_mutex);
        QCOMPARE(int(m_received.size()), 1);
        QCOMPARE(
            QJsonDocument::fromJson(QByteArray::fromStdString(m_received[0].first)).array().at(0).toString(),
            QString("update mirt_sync_orders set status = 1"));
    }

    void destructionEndsWhileRefused()
    {
        m_refusals = 1000000;
        {
            TAVTaskMgr manager;
            manager.setRetryPauseMs(20);
            manager.addTask(0, "update a set b = 1", 12, 1);
            manager.addTask(1, QString(), 0, 0); // a download has nothing to do and holds nothing
            manager.addTask(2, "ignored", 12, 3);
            QSignalSpy passes(&manager, &TAVTaskMgr::allTaskDone);
            manager.start();
            QTRY_VERIFY(passes.count() >= 2);
        }
        m_refusals = 0;
    }

    void postSqlAnswers()
    {
        m_refusals = 1;
        QCOMPARE(CTAVHttpUtils::GetInstance()->PostSql("x", "12"), 500);
        QCOMPARE(CTAVHttpUtils::GetInstance()->PostSql("x", "12"), -1);
    }

    void downloadFile()
    {
        QTemporaryDir dir;
        const QString url = m_server.baseUrl() + "file";
        QCOMPARE(CTAVHttpUtils::GetInstance()->DownloadFile(url, dir.filePath("a.bin")), 0);
        QFile f(dir.filePath("a.bin"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()), QString("台球"));
        QCOMPARE(CTAVHttpUtils::GetInstance()->DownloadFile(url, dir.filePath("no/such/a.bin")), -2);
        QCOMPARE(
            CTAVHttpUtils::GetInstance()->DownloadFile(m_server.baseUrl() + "missing", dir.filePath("b")),
            -1);
    }
};

static RegisterTestClass<TAVTaskMgrTest> registered;
#include "TAVTaskMgrTest.moc"
