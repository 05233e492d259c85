#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "bridge/serialport/MySerialPort.h"
#include "services/jobs/ChainMemberJob.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

namespace {

// Serves both as the oldValue sent in and as the base of the request expected back, so the repeat
// check compares the whole object and not just the added mark.
const QJsonObject kCloseRequest { { "pool_id", 5 }, { "type", 0 }, { "pay_type", 3 } };

QJsonObject checkoutResult()
{
    // The statement travels under the key "0" inside data, next to the order's own fields.
    const QJsonObject record { { "sql",
        "update userMemberCloud set balance = balance - 30.00 where id = 7" } };
    // Order 77 must match the rows inserted by init(), and the telephone number is looked for
    // again in the failure handed to the reload callback.
    return QJsonObject { { "status", 301 },
        { "data", QJsonObject { { "order_id", 77 }, { "tel", "13800000000" }, { "0", record } } },
        { "oldValue", kCloseRequest } };
}

} // namespace

// The deduction from another venue's member card through the cloud stand-in, and what the relay
// does with each outcome.
class ChainStoresRelayTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestAppDir> m_app;
    HttpStandIn m_cloud;
    // Guards m_answer, which the test writes and the HTTP handler reads while serving a request.
    std::mutex m_mutex;
    std::string m_answer;
    std::atomic<bool> m_release { false };
    std::atomic<int> m_asked { 0 };

    struct Repeat
    {
        MySerialPort *object;
        QJsonObject request;
        bool onMainThread;
    };
    // Appended to by the closer without a lock; the tests also check that it ran on the
    // application's thread.
    QList<Repeat> m_repeats;
    struct Reload
    {
        QJsonObject failure;
        // The table as it stood when the reload was asked for, which is what proves the order of
        // reload and marking.
        QStringList rowsThen;
        bool onMainThread;
    };
    QList<Reload> m_reloads;

    static QStringList rows()
    {
        // Joining with a null gives null in SQL, so ifnull keeps a row without a reason readable:
        // a pending row of order 77 reads "77,0,". Sorting by id keeps the insertion order the
        // expected lists rely on.
        return LocalSql::column("select order_id || ',' || status || ',' || ifnull(massage, '') from "
                                "multipleShopMemberDeduct order by id");
    }

    // Separate from initTestCase() because noDeductionWithoutACloser() removes the closer and has
    // to connect it again.
    void connectCloser()
    {
        MySerialPort::connectRepeatClose([this](MySerialPort *object, const QJsonObject &request) {
            m_repeats.append({ object, request, QThread::currentThread() == qApp->thread() });
            // This reply is expected to come back inside the notice as closeReply.
            return QJsonObject { { "status", 200 }, { "message", "结账成功" } };
        });
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<TestAppDir>();
        QVERIFY(m_app->buildDatabase());
        m_cloud.post("/api/single/setVenueUpSql", [this](const httplib::Request &, httplib::Response &res) {
            ++m_asked;
            std::string answer;
            {
                // Copies the answer and lets go of the lock before any waiting, so a silent
                // request cannot block a test that is setting the next answer.
                std::lock_guard<std::mutex> lock(m_mutex);
                answer = m_answer;
            }
            if (answer == "silent") {
                // Waits at most 300 × 10 ms = 3 s, ten times the 300 ms time-out set for this
                // case, so the caller gives up first.
                for (int i = 0; i < 300 && !m_release; ++i)
                    std::this_thread::sleep_for(std::chrono::milliseconds(10));
                return;
            }
            res.set_content(answer, "application/json");
        });
        QVERIFY(m_cloud.start());
        g_strCloudUrl = m_cloud.baseUrl();

        connectCloser();
        MySerialPort::connectReloadMember([this](const QJsonObject &failure) {
            m_reloads.append({ failure, rows(), QThread::currentThread() == qApp->thread() });
        });
    }

    void cleanupTestCase()
    {
        // Must come before stop(), so that a handler still in its silent loop leaves at its next
        // 10 ms check.
        m_release = true;
        // Both callbacks capture this and are registered through static functions, so they are
        // replaced with empty ones before the test object goes away.
        MySerialPort::connectRepeatClose({});
        MySerialPort::connectReloadMember({});
        m_cloud.stop();
    }

    void init()
    {
        m_repeats.clear();
        m_reloads.clear();
        // Two pending rows of the order, one of it already settled, one of another order.
        QVERIFY(LocalSql::runAll({ "delete from multipleShopMemberDeduct",
            "insert into multipleShopMemberDeduct (order_id, status, type) values (77, 0, 1), (77, 0, 1), "
            "(77, 1, 1), (78, 0, 1)" }));
    }

    // A deduction the cloud made: the close comes back marked as deducted and is repeated on the
    // object that started it, the program-wide one (a remote terminal's close) included.
    void aDeductedCloseIsRepeated_data()
    {
        QTest::addColumn<bool>("programWide");
        QTest::newRow("the page's object") << false;
        QTest::newRow("the program-wide object") << true;
    }

    void aDeductedCloseIsRepeated()
    {
        QFETCH(bool, programWide);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_answer = "{\"status\":200,\"msg\":\"扣款成功\"}";
        }
        MySerialPort page(nullptr, 0);
        MySerialPort *object = programWide ? MySerialPort::instance() : &page;
        // Watches the very object that starts the deduction, so a notice sent by another
        // MySerialPort would not count.
        QSignalSpy notices(object, &MySerialPort::closeLoading);

        object->chainStores(checkoutResult());
        // The answer arrives through the event loop; the macro keeps it running until the notice
        // is there or 10 s have passed.
        QTRY_COMPARE_WITH_TIMEOUT(notices.count(), 1, 10000);

        // A copy of the original request plus the mark; both the notice's oldValue and the
        // repeated request must equal it exactly.
        QJsonObject marked = kCloseRequest;
        marked.insert("cloudMemberAlreadySubBalance", 1);
        const QJsonObject notice = notices.at(0).at(0).value<QJsonObject>();
        QCOMPARE(notice.value("status").toInt(), 200);
        QCOMPARE(notice.value("message").toString(), QStringLiteral("卡扣成功"));
        QCOMPARE(notice.value("oldValue").toObject(), marked);
        QCOMPARE(notice.value("order_id").toInt(), 77);
        QCOMPARE(
            notice.value("closeReply").toObject().value("message").toString(), QStringLiteral("结账成功"));

        QCOMPARE(m_repeats.size(), 1);
        QCOMPARE(m_repeats.at(0).object, object);
        QCOMPARE(m_repeats.at(0).request, marked);
        QVERIFY(m_repeats.at(0).onMainThread);
        QVERIFY(m_reloads.isEmpty());
        // After a success the relay leaves the deduction rows alone: both pending rows still have
        // status 0.
        QCOMPARE(rows(), QStringList({ "77,0,", "77,0,", "77,1,", "78,0," }));
    }

    // A deduction that failed marks the order's pending rows failed with the reason, whatever the
    // reason; a card without enough balance (402) reloads the member first.
    void aFailedDeductionMarksThePendingRows_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("reloaded");
        QTest::addColumn<QString>("reason");

        // The message holds a quote and SQL text, and the expected reason is the same text letter
        // for letter, so it has to be stored as plain data.
        QTest::newRow("balance too low")
            << "{\"status\":402,\"msg\":\"余额不足\'); delete from poolTable; --\"}" << true
            << "余额不足'); delete from poolTable; --";
        // An empty body has no status or message to read, so the reason expected is the relay's
        // own text.
        QTest::newRow("empty answer") << "" << false << "连锁店会员扣款失败，请检查网络";
        QTest::newRow("time-out") << "silent" << false << "连锁店会员扣款失败，网络请求超时，请检查网络";
    }

    void aFailedDeductionMarksThePendingRows()
    {
        QFETCH(QString, answer);
        QFETCH(bool, reloaded);
        QFETCH(QString, reason);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_answer = answer.toStdString();
        }
        // Only the time-out waits for a silent cloud; the others get its answer in full.
        MySerialPort::setChainStoresTimeoutMs(answer == "silent" ? 300 : ChainMemberJob::kTimeoutMs);
        MySerialPort page(nullptr, 0);
        QSignalSpy notices(&page, &MySerialPort::closeLoading);

        page.chainStores(checkoutResult());
        // Waits on the table because no notice is sent on failure. The count reaches 2 as only two
        // of order 77's three rows were pending.
        QTRY_COMPARE_WITH_TIMEOUT(
            LocalSql::column("select count(*) from multipleShopMemberDeduct where status = 2"),
            QStringList { "2" }, 15000);

        // With the empty answer, for example, both rows read "77,2,连锁店会员扣款失败，请检查网络", while the
        // settled row and order 78 keep their values.
        const QString failed = QStringLiteral("77,2,") + reason;
        QCOMPARE(rows(), QStringList({ failed, failed, "77,1,", "78,0," }));
        // A null utime fails this comparison as well as an empty one, so the count shows that both
        // marked rows were given a time.
        QCOMPARE(LocalSql::column(
                     "select count(*) from multipleShopMemberDeduct where status = 2 and utime <> ''"),
            QStringList { "2" });
        QCOMPARE(m_reloads.size(), reloaded ? 1 : 0);
        if (reloaded) {
            QCOMPARE(m_reloads.at(0).failure.value("tel").toString(), QStringLiteral("13800000000"));
            // The snapshot taken inside the callback still shows status 0, so the reload came
            // before the rows were marked.
            QCOMPARE(m_reloads.at(0).rowsThen, QStringList({ "77,0,", "77,0,", "77,1,", "78,0," }));
            QVERIFY(m_reloads.at(0).onMainThread);
        }
        QVERIFY(m_repeats.isEmpty());
        QCOMPARE(notices.count(), 0);
        // The time-out is set through a static function and outlives this page, so it is put back
        // for whatever runs next.
        MySerialPort::setChainStoresTimeoutMs(ChainMemberJob::kTimeoutMs);
    }

    // No close to follow a deduction: the cloud is not asked and nothing is written.
    void noDeductionWithoutACloser()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_answer = "{\"status\":200,\"msg\":\"扣款成功\"}";
        }
        MySerialPort::connectRepeatClose({});
        MySerialPort page(nullptr, 0);
        QSignalSpy notices(&page, &MySerialPort::closeLoading);
        // Requests from earlier tests were counted too, so the counter starts again here.
        m_asked = 0;

        page.chainStores(checkoutResult());
        // Checked without waiting: the refusal, with status 400, has to be sent before
        // chainStores() returns.
        QCOMPARE(notices.count(), 1);
        QCOMPARE(notices.at(0).at(0).value<QJsonObject>().value("status").toInt(), 400);
        QCOMPARE(m_asked.load(), 0);
        QCOMPARE(rows(), QStringList({ "77,0,", "77,0,", "77,1,", "78,0," }));
        // The other tests need the closer that was removed above.
        connectCloser();
    }
};

// The class is defined in a .cpp file, so its meta-object code comes in through the moc include
// after this line.
static RegisterTestClass<ChainStoresRelayTest> registerChainStoresRelayTest;
#include "ChainStoresRelayTest.moc"
