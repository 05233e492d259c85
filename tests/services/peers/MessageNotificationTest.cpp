#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "services/jobs/Construct.h"
#include "services/SystemClock.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

// The cloud's WeChat notice paths: answers "200", "500" (JSON refusal) or "notjson".
class MessageNotificationTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<HttpStandIn> m_server;
    // Zero until the first start. The port then in use is asked for again on later starts, also
    // across tests, because Qt runs them all on one object.
    int m_port = 0;
    // Needed because the handler, on a server thread, records requests and reads the answer while
    // the test thread counts requests or sets the answer.
    std::mutex m_mutex;
    std::string m_answer = "200";
    std::vector<httplib::Request> m_requests;

    bool startServer()
    {
        m_server = std::make_unique<HttpStandIn>();
        // One pattern takes in the notice paths, so a notice sent to the wrong one is still
        // recorded and shows up in the path comparison. The three answers all go out with HTTP
        // status 200: a refusal is told by the status inside the JSON.
        m_server->post(R"(/api/wechat/(\w+))", [this](const httplib::Request &req, httplib::Response &res) {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_requests.push_back(req);
            if (m_answer == "notjson")
                res.set_content("<html>busy</html>", "text/html");
            else if (m_answer == "500")
                res.set_content(R"({"status":500,"msg":"no such member"})", "application/json");
            else
                res.set_content(R"({"status":200})", "application/json");
        });
        if (!m_server->start(m_port))
            return false;
        m_port = m_server->port();
        g_strCloudUrl = m_server->baseUrl();
        return true;
    }

    void setAnswer(const std::string &answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = answer;
    }

    int requestCount()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return int(m_requests.size());
    }

    static QList<int> queuedIds()
    {
        QList<int> ids;
        QSqlQuery q(g_dbLocal);
        q.exec("select id from wxMessagePush order by id");
        while (q.next())
            ids << q.value(0).toInt();
        return ids;
    }

    // Returns -1 when the row is gone, which keeps a deleted notice apart from one whose count is
    // 0.
    static int attempts(int id)
    {
        QSqlQuery q(g_dbLocal);
        q.exec(QStringLiteral("select attempts from wxMessagePush where id = %1").arg(id));
        return q.next() ? q.value(0).toInt() : -1;
    }

    // The text holds characters with a meaning in a form body: a bare & would end the field early
    // and a bare + would be read as a space. cardType is a number, to show that it is posted as
    // plain digits.
    static QJsonObject cardConsume(const QString &tel)
    {
        return QJsonObject { { "tel", tel }, { "keyword1", "台球 & 桌球=1+1 100%" }, { "keyword2", "12.5" },
            { "cardType", 1 }, { "user_id", "5" } };
    }

    // Waits until every job has reported.
    void settle()
    {
        // A time-out here leaves settle alone; the calling test goes on, already marked as failed.
        QTRY_VERIFY_WITH_TIMEOUT(!g_bMessageNotificationBusy, 30000);
        // qWait keeps the event loop running, so results still queued for this thread are handled
        // before the caller looks.
        QTest::qWait(200);
    }

private slots:
    void init()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
        QVERIFY(startServer());
        setAnswer("200");
        m_requests.clear();
        g_listPendingSql.clear();
        g_bMessageNotificationBusy = false;
        g_strStadiumId = "17";
        g_strStadiumName = "星光台球";
    }

    void cleanup()
    {
        settle();
        m_server.reset();
        m_dir.reset();
    }

    void freshNotice_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QJsonObject>("data");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("path"); // empty: nothing posted
        QTest::addColumn<bool>("rowStays"); // after the next cycle

        QTest::newRow("confirmed") << 1 << cardConsume("13800000000") << "200"
                                   << "/api/wechat/send_card_consume_msg" << false;
        QTest::newRow("refused: kept for another try") << 11 << cardConsume("13800000000") << "500"
                                                       << "/api/wechat/send_member_charging_msg" << true;
        QTest::newRow("no JSON answer: kept") << 2 << cardConsume("13800000000") << "notjson"
                                              << "/api/wechat/send_recharge_msg" << true;
        // Never sendable: dropped instead of waiting in the queue for ever.
        QTest::newRow("no phone number")
            << 4 << QJsonObject { { "openid", "o-1" }, { "keyword1", "x" } } << "200"
            << "" << false;
        QTest::newRow("unknown type") << 13 << cardConsume("13800000000") << "200"
                                      << "" << false;
        // A bare quote would end an SQL text literal early, so this row shows that such a message
        // is still stored, posted and deleted.
        QTest::newRow("quote in a field") << 5 << cardConsume("13800000000'") << "200"
                                          << "/api/wechat/send_member_tk_msg" << false;
    }

    void freshNotice()
    {
        QFETCH(int, type);
        QFETCH(QJsonObject, data);
        QFETCH(QString, answer);
        QFETCH(QString, path);
        QFETCH(bool, rowStays);
        setAnswer(answer.toStdString());

        Construct::runMessageNotification(type, data);
        // Read before settle: the row must be there as soon as the call returns, even for a notice
        // that will not be posted.
        const QList<int> ids = queuedIds();
        QCOMPARE(ids.size(), 1); // stored before it is posted, whatever the text holds
        settle();

        QCOMPARE(requestCount(), path.isEmpty() ? 0 : 1);
        if (!path.isEmpty()) {
            std::lock_guard<std::mutex> lock(m_mutex);
            const httplib::Request &req = m_requests.front();
            QCOMPARE(QString::fromStdString(req.path), path);
            QCOMPARE(req.get_header_value("Content-Type"), std::string("application/x-www-form-urlencoded"));
            // Every field arrives as sent, "stadium_id" added; keys in order.
            data.insert("stadium_id", "17");
            // httplib keeps the parameters in a multimap sorted by name and QJsonObject::keys() is
            // sorted too, so the lists match when each name came exactly once, whatever the order
            // on the wire.
            QStringList keys;
            for (const auto &param : req.params)
                keys << QString::fromStdString(param.first);
            QCOMPARE(keys, data.keys());
            for (auto it = data.begin(); it != data.end(); ++it) {
                // cardType 1 must arrive as "1"; keyword2 is already a string, so its "12.5" is
                // compared as it stands.
                const QString expected
                    = it.value().isDouble() ? QString::number(it.value().toInt()) : it.value().toString();
                QCOMPARE(QString::fromStdString(req.get_param_value(it.key().toStdString())), expected);
            }
        }

        Construct::resendMessageNotifications(); // the next cycle: deletes, then resends what is left
        settle();
        // A kept notice must still have its old id: the cycle posts the same row again instead of
        // storing a new one.
        QCOMPARE(queuedIds(), rowStays ? ids : QList<int>());
        if (rowStays)
            QCOMPARE(requestCount(), 2); // posted again by the cycle
    }

    void refusedTooOftenIsDropped()
    {
        setAnswer("500");
        Construct::runMessageNotification(1, cardConsume("13800000000"));
        settle();
        // value(0) gives 0 for an empty list, so a missing row makes attempts return -1 and the
        // next check fails instead of indexing past the end.
        const int id = queuedIds().value(0);
        QCOMPARE(attempts(id), 1);
        // The first post made the count 1, so the cycles go on from 2. Each wait lets the refusal
        // be written before the next cycle begins.
        for (int cycle = 2; cycle <= Construct::kMaxRefusals; ++cycle) {
            Construct::resendMessageNotifications();
            QTRY_COMPARE_WITH_TIMEOUT(attempts(id), cycle, 30000);
        }
        Construct::resendMessageNotifications(); // runs the delete
        QVERIFY(queuedIds().isEmpty());
        // The cycle that deletes must not post once more, so the total stays at the limit.
        QCOMPARE(requestCount(), Construct::kMaxRefusals);
    }

    // The queue lives in the database: a notice the cloud never got is sent after a restart.
    void queueSurvivesARestart()
    {
        m_server.reset(); // the cloud is away
        Construct::runMessageNotification(6, QJsonObject { { "tel", "13900000000" }, { "keyword2", "A3" } });
        settle();
        QCOMPARE(queuedIds().size(), 1);

        // Restart: the connection and the program's memory start over.
        m_dir->closeDatabase();
        // A new process would start with these empty; left as they are, old state could decide
        // what the next cycle does.
        g_listPendingSql.clear();
        g_bMessageNotificationBusy = false;
        g_dbLocal = QSqlDatabase::addDatabase("QSQLITE", "sqlite");
        g_dbLocal.setDatabaseName(g_strAppDirPath + g_strDbFileName);
        QVERIFY(g_dbLocal.open());
        QVERIFY(startServer());

        Construct::resendMessageNotifications();
        QTRY_COMPARE_WITH_TIMEOUT(requestCount(), 1, 30000);
        // A request that was seen may not have had its answer handled yet. Going on before the
        // delete statement is pending would give the next cycle nothing to delete.
        QTRY_COMPARE_WITH_TIMEOUT(g_listPendingSql.size(), 1, 30000);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            QCOMPARE(m_requests.front().path, std::string("/api/wechat/send_member_yy_msg"));
            QCOMPARE(m_requests.front().get_param_value("stadium_id"), std::string("17"));
        }
        Construct::resendMessageNotifications();
        QVERIFY(queuedIds().isEmpty());
    }

    void refillNotice_data()
    {
        QTest::addColumn<QString>("tel");
        QTest::addColumn<int>("kind"); // 0: no active card
        QTest::addColumn<double>("paid");
        QTest::addColumn<double>("credited");
        QTest::addColumn<double>("gift");
        QTest::addColumn<QString>("keyword2");
        QTest::addColumn<QString>("keyword3");
        QTest::addColumn<QString>("keyword4");

        // 10 credited plus 2 given make the 12 in keyword3; keyword4 is the card's own times
        // column, 25.
        QTest::newRow("times card") << "13800000000" << 2 << 100.0 << 10.0 << 2.0 << "次卡"
                                    << "100.00元-12次"
                                    << "25次";
        // 100 credited plus 20.5 given make 120.50; keyword4 adds the card's two balance columns,
        // 120 and 30, to 150.00.
        QTest::newRow("stored value") << "13800000000" << 1 << 100.0 << 100.0 << 20.5 << "储值卡"
                                      << "120.50元"
                                      << "150.00元";
        // 30 credited days plus 0 given make 30; the 31 days in keyword4 equal the card's stored
        // dates, 1 to 31 January, with both ends counted.
        QTest::newRow("term card") << "13800000000" << 4 << 300.0 << 30.0 << 0.0 << "期限卡"
                                   << "300.00元-30天"
                                   << "31天";
        // Kind 0 stores the card with status 0. The notice still goes out, but with keyword3 and
        // keyword4 empty.
        QTest::newRow("no active card") << "13800000000" << 0 << 50.0 << 5.0 << 0.0 << "未知"
                                        << ""
                                        << "";
        // In freshNotice a notice without a phone number is stored first and dropped later; here
        // not even a row is written.
        QTest::newRow("no phone: nothing queued") << "" << 2 << 100.0 << 10.0 << 2.0 << ""
                                                  << ""
                                                  << "";
    }

    void refillNotice()
    {
        QFETCH(QString, tel);
        QFETCH(int, kind);
        QFETCH(double, paid);
        QFETCH(double, credited);
        QFETCH(double, gift);
        QFETCH(QString, keyword2);
        QFETCH(QString, keyword3);
        QFETCH(QString, keyword4);

        QSqlQuery q(g_dbLocal);
        QVERIFY(q.exec(QStringLiteral("insert into user (id, name, tel) values (5, '李雷', '%1')").arg(tel)));
        QVERIFY(q.exec(
            QStringLiteral("insert into userMember (id, user_id, type, name, status, balance, give_balance,"
                           " times, start_time, end_time) values (9, 5, %1, '金卡', %2, 120, 30, 25,"
                           " '2024-01-01 00:00:00', '2024-01-31 00:00:00')")
                .arg(kind)
                .arg(kind == 0 ? 0 : 1)));

        // Pinned so that keyword5 can be compared to the second. The clock is released before the
        // jobs are waited for, so the time has to be taken inside the call itself. No check stands
        // in between that could return early and leave it pinned.
        SystemClock::pin(QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
        Construct::sendMemberCardMessage(2, 5, 9, paid, credited, gift);
        SystemClock::release();
        settle();

        if (tel.isEmpty()) {
            QVERIFY(queuedIds().isEmpty());
            QCOMPARE(requestCount(), 0);
            return;
        }
        QSqlQuery row(g_dbLocal);
        QVERIFY(row.exec("select message, type from wxMessagePush") && row.next());
        QCOMPARE(row.value(1).toInt(), 2);
        const QJsonObject data = QJsonDocument::fromJson(row.value(0).toString().toUtf8()).object();
        QCOMPARE(data.value("keyword2").toString(), keyword2);
        QCOMPARE(data.value("keyword3").toString(), keyword3);
        QCOMPARE(data.value("keyword4").toString(), keyword4);
        QCOMPARE(data.value("keyword5").toString(), QStringLiteral("2024-03-01 10:00:00"));
        QCOMPARE(data.value("keyword1").toString(), g_strStadiumName);
        QCOMPARE(data.value("username").toString(), QStringLiteral("李雷"));
        QCOMPARE(data.value("stadium_id").toString(), QStringLiteral("17"));
        QCOMPARE(requestCount(), 1);
    }
};

static RegisterTestClass<MessageNotificationTest> registerMessageNotificationTest;
#include "MessageNotificationTest.moc"
