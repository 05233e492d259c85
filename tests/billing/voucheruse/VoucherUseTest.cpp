#include "app/state/globals.h"
#include "billing/coupons/DouyinVouchers.h"
#include "billing/coupons/MeituanVouchers.h"
#include "db/Database.h"
#include "services/ProcessLog.h"
#include "services/SystemClock.h"
#include "support/CouponPlatforms.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QtTest>

// Vouchers of both platforms used, looked up and reversed at a table, against the platforms'
// stand-ins over HTTP that count every unit used per code. A unit is never used up twice.
class VoucherUseTest : public QObject
{
    Q_OBJECT

    static constexpr const char *kDeveloper = "108264";
    static constexpr const char *kKey = "k7q2m9x4c1v8b3n6";
    static constexpr const char *kSecret = "5e73a3c48231eb572deeaffcd626abcd";
    static constexpr const char *kClientToken = "clt.0f9e8d7c";
    // Stored with both seeded coupons. Its deduct_minute of 60 is the minute value a successful
    // use must report, since the coupons' own minute column holds -1.
    static constexpr const char *kConditions
        = R"({"table":{"state":1,"deduct_minute":60,"poolTableType":[]}})";

    // Builds a request for a running session at table 3 with billing record 77 and the deal of the
    // seeded Meituan coupon. Entries in more replace defaults of the same key, so { "type", 1 }
    // changes the type and leaves the rest.
    static QJsonObject atTable(const QString &code, const QJsonObject &more = {})
    {
        QJsonObject request { { "type", 0 }, { "receipt_code", code }, { "id", 3 }, { "billing_id", 77 },
            { "deal_id", 11 }, { "dealgroup_id", 12 } };
        for (auto it = more.begin(); it != more.end(); ++it)
            request.insert(it.key(), it.value());
        return request;
    }

    // Reads the recorded uses in insertion order as texts joined by '|', for example
    // M1|11|1000|5|3|77|1 if the coupon's id is 5. isAntiVerify must stay the last column, because
    // the reversal tests read it with section('|', -1). The condition is pasted into the SQL as it
    // is; the default of 1 matches every row.
    static QStringList uses(const QString &where = "1")
    {
        return LocalSql::rows(
            "select receipt_code, deal_id, ticket_id, couponId, pooltableId, billing_id, isAntiVerify "
            "from antiVerifyCoupon where "
            + where + " order by id");
    }

    // Owned per test: built in init and released in cleanup, so no row, setting or counter held by
    // them carries over to the next data row.
    std::unique_ptr<TestAppDir> dir;
    std::unique_ptr<MeituanStandIn> meituan;
    std::unique_ptr<DouyinStandIn> douyin;
    // Ids given by the database to the two seeded coupons. They are known once init has run, which
    // is after the _data functions, so expected rows carry %M and %D in their place.
    QString meituanCoupon;
    QString douyinCoupon;

private slots:
    void init()
    {
        dir = std::make_unique<TestAppDir>();
        QVERIFY(dir->buildDatabase());
        meituan = std::make_unique<MeituanStandIn>(kDeveloper, kKey);
        douyin = std::make_unique<DouyinStandIn>(kSecret, kClientToken);
        QVERIFY(meituan->start());
        QVERIFY(douyin->start());
        dir->setConfig("MEITUAN", "developerId", kDeveloper);
        dir->setConfig("MEITUAN", "signKey", kKey);
        dir->setConfig("MEITUAN", "apiUrl", meituan->apiUrl());
        dir->setConfig("DOUYIN", "apiUrl", douyin->apiUrl());
        dir->setConfig("DOUYIN", "shortLinkHosts", QUrl(douyin->apiUrl()).authority());
        g_strDouyinClientSecret = kSecret;
        g_strStadiumId = "15";
        g_strMeituanToken = "mt-token";
        g_strDouyinPoiId = "P1";
        g_strDouyinAccountId = "A1";
        Database::meituanErrorMessageFunc();
        Database::douyinErrorMessageFunc();
        // A date 20 days ahead keeps the Meituan binding valid on whatever day the tests run.
        // Tests that need Meituan unbound empty timeoutDate instead, and an empty poi_id does the
        // same for Douyin.
        const QString end = SystemClock::today().addDays(20).toString("yyyy-MM-dd");
        QVERIFY(LocalSql::runAll({
            "insert into stadium(id, name, timeoutDate, poi_id) values(15, '星牌台球', '" + end + "', 'P1')",
            QString("insert into "
                    "coupon(name,price,page,ticket_id,pay_price,is_online,deal_id,dealgroup_id,minute,"
                    "conditions) values('两小时畅打',60,99999,1000,39.9,1,11,12,-1,'%1')")
                .arg(kConditions),
            QString(
                "insert into coupon(name,price,page,ticket_id,pay_price,is_online,sku_id,minute,conditions) "
                "values('抖音夜场',50,99999,1001,29.9,1,'S1',-1,'%1')")
                .arg(kConditions),
        }));
        // The ticket id tells the platforms apart: 1000 is the Meituan coupon, 1001 the Douyin
        // one.
        meituanCoupon = LocalSql::column("select id from coupon where ticket_id = 1000").value(0);
        douyinCoupon = LocalSql::column("select id from coupon where ticket_id = 1001").value(0);
        // M1 has one unit and M3 three. D1 has two certificates of product S1, with amounts in
        // hundredths: 2990 is 29.90 and 5000 is 50.00.
        meituan->addReceipt("M1", 11, 12, 1);
        meituan->addReceipt("M3", 11, 12, 3);
        douyin->addCode("D1", "S1", 2, 2990, 5000);
    }

    // Runs after a failed test as well, and after an init that stopped early; resetting an empty
    // pointer does nothing.
    void cleanup()
    {
        douyin.reset();
        meituan.reset();
        dir.reset();
    }

    void verification_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QStringList>("rows"); // receipt|deal|ticket|coupon|table|billing|in use

        QTest::newRow("meituan") << atTable("M1") << 200 << "核销成功"
                                 << QStringList { "M1|11|1000|%M|3|77|1" };
        // Units of one Meituan order share a receipt code, so the rows after the first get a
        // suffix: count 3 on M3 gives M3, M3_1 and M3_2.
        QTest::newRow("three units of one order")
            << atTable("M3", { { "count", 3 } }) << 200 << "核销成功"
            << QStringList { "M3|11|1000|%M|3|77|1", "M3_1|11|1000|%M|3|77|1", "M3_2|11|1000|%M|3|77|1" };
        // The request still carries billing_id 77, but with type 1 the row must be stored with
        // billing 0.
        QTest::newRow("before the table opens: no billing record")
            << atTable("M1", { { "type", 1 } }) << 200 << "核销成功" << QStringList { "M1|11|1000|%M|3|0|1" };
        // Meituan does not know D1, so the same call goes on to Douyin. Count 0 takes all
        // certificates that are left, here two, and each row is stored under its verify id (V1,
        // V2) with the certificate (D1-EC1, D1-EC2) as its deal. Without a count, one certificate
        // is used.
        QTest::newRow("refused by meituan: a douyin code")
            << atTable("D1", { { "sku_id", "S1" }, { "count", 0 } }) << 200 << "验券成功"
            << QStringList { "V1|D1-EC1|1001|%D|3|77|1", "V2|D1-EC2|1001|%D|3|77|1" };
        QTest::newRow("known to neither") << atTable("X9") << 400 << "验券失败" << QStringList();
        // Type 0 needs a billing record. With billing_id 0 the request is refused and no row is
        // written.
        QTest::newRow("running session without billing record")
            << atTable("M1", { { "billing_id", 0 } }) << 400 << "验券失败，内部错误，请刷新重试"
            << QStringList();
    }

    void verification()
    {
        QFETCH(QJsonObject, request);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QStringList, rows);
        const QJsonObject reply = meituanVerify(request);
        QCOMPARE(reply.value("status").toInt(), status);
        QCOMPARE(reply.value("message").toString(), message);
        // The placeholders are filled in here because the coupon ids did not exist when the data
        // rows were built.
        for (QString &row : rows)
            row.replace("%M", meituanCoupon).replace("%D", douyinCoupon);
        QCOMPARE(uses(), rows);
        // Each unit names its own row, for the coupon's binding to the bill.
        QStringList named;
        for (const QJsonValue &element : reply.value("data").toArray())
            named << QString::number(element.toObject().value("antiVerifyCouponId").toInt());
        // Also holds for the refused requests: a reply without data and an empty table both give
        // an empty list.
        QCOMPARE(named, LocalSql::column("select id from antiVerifyCoupon order by id"));
        if (status == 200)
            QCOMPARE(reply.value("data").toArray().first().toObject().value("minute").toInt(), 60);
    }

    // M3 still has two unused units at the platform when the second request comes, so the refusal
    // comes from the local row in use. The consume count staying at 1 shows that nothing more was
    // sent.
    void aCodeInUseIsNotSentAgain()
    {
        QCOMPARE(meituanVerify(atTable("M3")).value("status").toInt(), 200);
        const QJsonObject again = meituanVerify(atTable("M3"));
        QCOMPARE(again, (QJsonObject { { "status", 400 }, { "message", "券码已使用" } }));
        QCOMPARE(meituan->unitsUsed("M3"), 1);
        QCOMPARE(meituan->consumes("M3"), 1);
        QCOMPARE(uses().size(), 1);
    }

    void aLostReplyThenARetryUsesTheUnitOnce()
    {
        // The client gives up after 800 ms while the answer takes 1600 ms, so the unit is used at
        // the platform but the caller sees 408 and no row is stored.
        g_httpGetTimeoutMs = 800;
        meituan->delayNextConsume(1600);
        QCOMPARE(meituanVerify(atTable("M1")).value("status").toInt(), 408);
        QCOMPARE(meituan->unitsUsed("M1"), 1); // the platform did use it
        QVERIFY(uses().isEmpty());
        // The 800 ms already spent plus this 1000 ms pass the 1600 ms of the delay, so the late
        // answer cannot mix with the retry.
        QTest::qWait(1000); // the late answer is gone

        const QJsonObject retry = meituanVerify(atTable("M1"));
        QCOMPARE(retry.value("status").toInt(), 200);
        // Still one consume: the retry recognises the unit as used by the first attempt and
        // records it without sending a second consume.
        QCOMPARE(meituan->consumes("M1"), 1);
        QCOMPARE(meituan->unitsUsed("M1"), 1);
        QCOMPARE(uses(), QStringList { "M1|11|1000|" + meituanCoupon + "|3|77|1" });
    }

    // The same loss for Douyin, with both certificates of D1 in a single verify request. The retry
    // must recover the two of them with their verify ids while the verify count stays at 1.
    void aLostDouyinReplyThenARetryRecordsTheUse()
    {
        g_httpGetTimeoutMs = 800;
        douyin->delayNextVerify(1600);
        const QJsonObject request = atTable("D1", { { "sku_id", "S1" }, { "count", 0 } });
        QCOMPARE(douyinVerify(request).value("status").toInt(), 408);
        QCOMPARE(douyin->certificatesUsed("D1"), 2); // the platform did use them
        QVERIFY(uses().isEmpty());
        QTest::qWait(1000);

        const QJsonObject retry = douyinVerify(request);
        QCOMPARE(retry.value("status").toInt(), 200);
        QCOMPARE(retry.value("data").toArray().size(), 2);
        QCOMPARE(douyin->verifies(), 1);
        QCOMPARE(uses(),
            (QStringList { "V1|D1-EC1|1001|" + douyinCoupon + "|3|77|1",
                "V2|D1-EC2|1001|" + douyinCoupon + "|3|77|1" }));
        // Settled: a further try finds nothing left to use and records nothing more.
        QCOMPARE(douyinVerify(request).value("message").toString(), QString("验券失败"));
        QCOMPARE(uses().size(), 2);
    }

    // Units the platform used but that could not be stored are no success: the retry records
    // them all, once, and the platform uses nothing more.
    void anUnrecordedUseIsNoSuccess_data()
    {
        // Both rows are sent through meituanVerify, so the Douyin one also covers the path by way
        // of Meituan's refusal.
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("units");
        QTest::newRow("meituan, three units") << atTable("M3", { { "count", 3 } }) << "M3" << 3;
        QTest::newRow("douyin, two certificates")
            << atTable("D1", { { "sku_id", "S1" }, { "count", 0 } }) << "D1" << 2;
    }

    void anUnrecordedUseIsNoSuccess()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, code);
        QFETCH(int, units);
        // The first unit is stored, the second is refused.
        QVERIFY(LocalSql::run(
            "create trigger refuse before insert on antiVerifyCoupon when "
            "(select count(*) from antiVerifyCoupon) >= 1 begin select raise(abort, 'full'); end"));
        const QJsonObject failed = meituanVerify(request);
        // Dropped before the first comparison, since a failed QCOMPARE leaves the function at
        // once. The retry needs the table to accept rows again.
        LocalSql::run("drop trigger refuse");
        QCOMPARE(failed.value("status").toInt(), 400);
        // The first unit's insert had passed the trigger, so an empty table means that it was
        // undone together with the refused one.
        QVERIFY(uses().isEmpty());

        const QJsonObject retry = meituanVerify(request);
        QCOMPARE(retry.value("status").toInt(), 200);
        QCOMPARE(retry.value("data").toArray().size(), units);
        QCOMPARE(uses().size(), units);
        QCOMPARE(meituan->unitsUsed(code) + douyin->certificatesUsed(code), units);
    }

    // No coupon row has deal 700. The unit is used at the platform all the same, so the answer
    // stays 200 and the row is recorded with coupon id 0 and ticket 1000.
    void aDealWithoutCouponAnswersNone()
    {
        meituan->addReceipt("M7", 700, 701, 1);
        const QJsonObject reply
            = meituanVerify(atTable("M7", { { "deal_id", 700 }, { "dealgroup_id", 701 } }));
        QCOMPARE(reply.value("status").toInt(), 200);
        QCOMPARE(reply.value("data").toArray().first().toObject().value("id").toInt(), 0);
        QCOMPARE(uses(), QStringList { "M7|700|1000|0|3|77|1" });
        QVERIFY(meituan->dealRequests() >= 1); // the catalogue was pulled again
    }

    void certificatesOfACode_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("start"); // seconds from now; 0: no window
        QTest::addColumn<qint64>("end");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("prepares"); // requests that reached the platform

        QTest::newRow("in its window") << "W" << qint64(-60) << qint64(3600) << 200 << 1;
        // This row and the next fix the edge: a start up to 300 seconds ahead is accepted, one of
        // 301 seconds is answered with 402.
        QTest::newRow("starts in 300 s") << "W" << qint64(300) << qint64(3600) << 200 << 1;
        QTest::newRow("starts in 301 s") << "W" << qint64(301) << qint64(3600) << 402 << 1;
        QTest::newRow("expired") << "W" << qint64(-7200) << qint64(-1) << 402 << 1;
        QTest::newRow("unknown code") << "NOPE" << qint64(0) << qint64(0) << 400 << 1;
        QTest::newRow("short link of the platform") << "https://%H/s/W" << qint64(0) << qint64(0) << 200 << 1;
        // Reaches the same port under the name localhost, which is not the configured authority,
        // so it is not accepted as a link of the platform and the answer is 400.
        QTest::newRow("short link of another host")
            << "http://localhost:%P/s/W" << qint64(0) << qint64(0) << 400 << 1;
    }

    void certificatesOfACode()
    {
        QFETCH(QString, code);
        QFETCH(qint64, start);
        QFETCH(qint64, end);
        QFETCH(int, status);
        QFETCH(int, prepares);
        // The window is measured on a clock pinned at a fixed moment: a second passing between
        // here and the check must not move the edge.
        const qint64 now = QDateTime(QDate(2026, 12, 15), QTime(15, 0)).toSecsSinceEpoch();
        SystemClock::pin(QDateTime::fromSecsSinceEpoch(now));
        // An offset of 0 passes 0 on as no limit. Other offsets count from the pinned moment, so
        // -7200 and -1 make a window that closed one second ago.
        douyin->addCode("W", "S1", 1, 1250, 5, start ? now + start : 0, end ? now + end : 0);
        const QUrl api(douyin->apiUrl());
        code.replace("https://%H", "http://" + api.authority()).replace("%P", QString::number(api.port()));
        const QJsonObject reply = getPrepare(code);
        // Released before any comparison: a failed QCOMPARE returns at once and would leave the
        // clock pinned for the tests that follow.
        SystemClock::release();
        QCOMPARE(reply.value("status").toInt(), status);
        QCOMPARE(douyin->prepares(), prepares);
        if (status == 200) {
            const QJsonObject item = reply.value("data").toArray().first().toObject();
            // Amounts arrive in hundredths and are answered as text with two decimals: 1250 gives
            // 12.50, and 5 gives 0.05 with its leading zero kept.
            QCOMPARE(item.value("pay_amount").toString(), QString("12.50"));
            QCOMPARE(item.value("original_amount").toString(), QString("0.05"));
            QCOMPARE(item.value("sku_id").toString(), QString("S1"));
        }
    }

    // A lookup of a code whose certificates are all used answers 405, apart from the 400 of an
    // unknown code. A further use is refused before a verify request goes out.
    void allCertificatesUsedAnswers405()
    {
        QCOMPARE(meituanVerify(atTable("D1", { { "sku_id", "S1" }, { "count", 0 } })).value("status").toInt(),
            200);
        QCOMPARE(getPrepare("D1").value("status").toInt(), 405);
        const int verifies = douyin->verifies();
        QCOMPARE(meituanVerify(atTable("D1", { { "sku_id", "S1" } })).value("message").toString(),
            QString("验券失败"));
        QCOMPARE(douyin->verifies(), verifies); // nothing left to send
        QCOMPARE(douyin->certificatesUsed("D1"), 2);
    }

    void reversal()
    {
        QCOMPARE(reverseVoucher(QJsonObject { { "receipt_code", "NEVER" } }),
            (QJsonObject { { "status", 400 }, { "message", "反核销失败，未查询到已核销的券码" } }));

        // Two of the three units are used, giving the rows M3 and M3_1. Reversing M3 gives back
        // that one unit, so the platform count falls from 2 to 1.
        QCOMPARE(meituanVerify(atTable("M3", { { "count", 2 } })).value("status").toInt(), 200);
        QCOMPARE(reverseVoucher(QJsonObject { { "receipt_code", "M3" }, { "deal_id", "11" } }),
            (QJsonObject { { "status", 200 }, { "message", "反核销成功" } }));
        QCOMPARE(meituan->unitsUsed("M3"), 1);
        // The row is kept and marked as no longer in use; it is not deleted.
        QCOMPARE(uses("receipt_code = 'M3'").value(0).section('|', -1), QString("0"));
        // The change must also be stored as a statement on mirt_sync_antiVerifyCoupon in the sql
        // table, next to the update of the local row.
        QVERIFY(LocalSql::column("select value from sql")
                    .join('\n')
                    .contains("update mirt_sync_antiVerifyCoupon set isAntiVerify = 0"));
        // Once more: the platform refuses, nothing changes.
        const QJsonObject twice
            = reverseVoucher(QJsonObject { { "receipt_code", "M3" }, { "deal_id", "11" } });
        QCOMPARE(twice.value("status").toInt(), 400);

        // One row per unit left (the reversed one and the third), and the code can be used again, once.
        const QJsonObject offered = prepareVoucher(QJsonObject { { "code", "M3" }, { "table_id", 0 } });
        QCOMPARE(offered.value("status").toInt(), 200);
        QCOMPARE(offered.value("data").toArray().size(), 2);
        QCOMPARE(offered.value("data").toArray().first().toObject().value("ticketName").toString(),
            QString("线上美团"));
        // The reversed row no longer blocks the code, so the use goes through and the platform
        // count rises from 1 to 2. It adds a second row under M3 beside the reversed one.
        QCOMPARE(meituanVerify(atTable("M3")).value("status").toInt(), 200);
        QCOMPARE(meituan->unitsUsed("M3"), 2);
        QCOMPARE(uses("receipt_code = 'M3'").size(), 2);

        // Douyin: the certificate goes back to the platform and its row is no longer in use.
        QCOMPARE(meituanVerify(atTable("D1", { { "sku_id", "S1" } })).value("status").toInt(), 200);
        QCOMPARE(reverseVoucher(QJsonObject { { "receipt_code", "V1" }, { "deal_id", "D1-EC1" } })
                     .value("status")
                     .toInt(),
            200);
        QCOMPARE(douyin->certificatesUsed("D1"), 0);
        QCOMPARE(uses("receipt_code = 'V1'").value(0).section('|', -1), QString("0"));
        QCOMPARE(selectVoucherUses().value("data").toObject().size(), 4);
    }

    // A voucher whose bill is paid stays used: the bill's discount rests on it. Whether the bill
    // is the one it was used for or the one its coupon deducts from.
    void paidBillKeepsItsVoucher_data()
    {
        QTest::addColumn<QJsonObject>("verify");
        QTest::addColumn<QJsonObject>("reverse");
        QTest::addColumn<QString>("link"); // the statement tying the use to paid bill 78

        const QJsonObject meituanUse = atTable("M1", { { "billing_id", 78 } });
        const QJsonObject douyinUse
            = atTable("D1", { { "sku_id", "S1" }, { "count", 0 }, { "billing_id", 78 } });
        const QJsonObject meituanBack { { "receipt_code", "M1" }, { "deal_id", "11" } };
        const QJsonObject douyinBack { { "receipt_code", "V1" }, { "deal_id", "D1-EC1" } };
        // The use itself already carries billing 78 in the first two rows, so their link statement
        // has nothing to change.
        QTest::newRow("meituan, used for the bill") << meituanUse << meituanBack << "select 1";
        QTest::newRow("douyin, used for the bill") << douyinUse << douyinBack << "select 1";
        // With type 1 the use is stored with billing 0. The tie to the bill then runs through
        // billingCouponRecordId 5, whose record names billing 78.
        QTest::newRow("meituan, its coupon on the bill") << atTable("M1",
            { { "type", 1 } }) << meituanBack << "update antiVerifyCoupon set billingCouponRecordId = 5";
    }

    void paidBillKeepsItsVoucher()
    {
        QFETCH(QJsonObject, verify);
        QFETCH(QJsonObject, reverse);
        QFETCH(QString, link);
        QCOMPARE(meituanVerify(verify).value("status").toInt(), 200);
        // The bill is entered as paid after the use. The link runs last, since it updates the row
        // that the use has just created.
        QVERIFY(LocalSql::runAll({ "insert into billingRecord (id,is_pay) values (78,1)",
            "insert into billingCouponRecord (id,billing_id) values (5,78)", link }));
        // Taken after the setup and before the reversal, so that the equal dump and request count
        // below show the refusal left the database alone and came from local data.
        const QString before = LocalSql::dump();
        const int asked = meituan->requests() + douyin->requests();
        QCOMPARE(reverseVoucher(reverse),
            (QJsonObject { { "status", 400 }, { "message", "反核销失败，该券所在账单已结账" } }));
        QCOMPARE(meituan->requests() + douyin->requests(), asked); // the platform is not asked
        QCOMPARE(LocalSql::dump(), before);
    }

    // A reversal whose answer is lost: the platform is asked whether the unit is still used, and
    // the local row follows it; a further try is the platform's refusal, nothing changes.
    void lostReversalReply_data()
    {
        QTest::addColumn<bool>("douyinCode");
        QTest::newRow("meituan") << false;
        QTest::newRow("douyin") << true;
    }

    void lostReversalReply()
    {
        QFETCH(bool, douyinCode);
        const QJsonObject use
            = douyinCode ? atTable("D1", { { "sku_id", "S1" }, { "count", 0 } }) : atTable("M1");
        const QJsonObject back = douyinCode
            ? QJsonObject { { "receipt_code", "V1" }, { "deal_id", "D1-EC1" } }
            : QJsonObject { { "receipt_code", "M1" }, { "deal_id", "11" } };
        QCOMPARE(meituanVerify(use).value("status").toInt(), 200);
        g_httpGetTimeoutMs = 800;
        if (douyinCode)
            douyin->delayNextCancel(1600);
        else
            meituan->delayNextReverse(1600);
        // The caller still gets success although the answer timed out, because the follow-up
        // question shows that the platform no longer counts the unit as used.
        QCOMPARE(reverseVoucher(back), (QJsonObject { { "status", 200 }, { "message", "反核销成功" } }));
        // D1 had two certificates in use and one is reversed, which leaves 1; M1 had a single
        // unit, which leaves 0.
        QCOMPARE(douyinCode ? douyin->certificatesUsed("D1") : meituan->unitsUsed("M1"), douyinCode ? 1 : 0);
        const QString code = back.value("receipt_code").toString();
        QCOMPARE(uses("receipt_code = '" + code + "'").value(0).section('|', -1), QString("0"));
        // Lets the delayed answer run out before the second attempt: 800 ms of timeout and 1000 ms
        // here exceed the 1600 ms delay.
        QTest::qWait(1000);
        const QString settled = LocalSql::dump();
        QCOMPARE(reverseVoucher(back).value("status").toInt(), 400);
        QCOMPARE(LocalSql::dump(), settled);
    }

    void onlineCouponInfo_data()
    {
        QTest::addColumn<QJsonObject>("request");
        QTest::addColumn<QString>("bound"); // timeoutDate|poi_id; empty: as seeded
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("info"); // name|ticket_id|deal_id|dealgroup_id|pay_price|price|sku_id

        // The name and pay_price differ from the seeded coupon (39 against 39.9), so they do not
        // come from that row. A Meituan deal has no sku_id, hence the empty last field.
        QTest::newRow("meituan code")
            << QJsonObject { { "code", "M3" }, { "type", 1 } } << "" << 200 << "请求成功"
            << "团购|1000|11|12|39|60|";
        QTest::newRow("meituan code used up")
            << QJsonObject { { "code", "M1" }, { "type", 1 } } << "" << 400 << "该券码已使用"
            << "";
        QTest::newRow("douyin code") << QJsonObject { { "code", "D1" }, { "type", 2 } } << "" << 200
                                     << "请求成功"
                                     << "抖音团购|1001|0|0|29.9|50|S1";
        // Asked by sku_id without a code, so the name is the product's own; the row above, asked
        // by code, gets the general Douyin name.
        QTest::newRow("douyin product") << QJsonObject { { "sku_id", "S1" } } << "" << 200 << "请求成功"
                                        << "抖音夜场|1001|0|0|29.9|50|S1";
        // An empty timeoutDate stands for Meituan not bound; Douyin stays bound through P1 but is
        // not tried, as type 1 asks for Meituan.
        QTest::newRow("meituan not bound")
            << QJsonObject { { "code", "M3" }, { "type", 1 } } << "|P1" << 400 << "未授权美团，请先授权"
            << "";
        QTest::newRow("another type")
            << QJsonObject { { "code", "M3" }, { "type", 3 } } << "" << 400 << "参数错误: type"
            << "";
        QTest::newRow("nothing asked") << QJsonObject() << "" << 400 << "参数错误: code 或 sku_id"
                                       << "";
    }

    void onlineCouponInfo()
    {
        QFETCH(QJsonObject, request);
        QFETCH(QString, bound);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(QString, info);
        // Offers S1 with the amounts 2990 and 5000, which must come back as 29.9 and 50.
        douyin->setProducts(QJsonArray { QJsonObject { { "sku",
            QJsonObject { { "sku_id", "S1" }, { "sku_name", "抖音夜场" }, { "actual_amount", 2990 },
                { "origin_amount", 5000 } } } } });
        // M1 has a single unit, so one use beforehand makes it a used-up code for this lookup.
        if (request.value("code") == "M1")
            QCOMPARE(meituanVerify(atTable("M1")).value("status").toInt(), 200);
        if (!bound.isEmpty())
            LocalSql::run("update stadium set timeoutDate = '" + bound.section('|', 0, 0) + "', poi_id = '"
                + bound.section('|', 1) + "'");
        // The :: is needed: inside the class the plain name means this test method, which hides
        // the function under test.
        const QJsonObject reply = ::onlineCouponInfo(request);
        QCOMPARE(reply.value("status").toInt(), status);
        QCOMPARE(reply.value("message").toString(), message);
        if (info.isEmpty())
            return;
        const QJsonObject data = reply.value("data").toObject();
        QStringList got;
        // Turns numbers and texts alike into text, and a missing key into an empty one, so the
        // order of the keys here must match the info column.
        for (const char *key :
            { "name", "ticket_id", "deal_id", "dealgroup_id", "pay_price", "price", "sku_id" })
            got << data.value(key).toVariant().toString();
        QCOMPARE(got.join('|'), info);
    }

    void lookupBeforeUse_data()
    {
        QTest::addColumn<QString>("bound"); // timeoutDate|poi_id
        QTest::addColumn<QString>("code");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("rows");

        const QString end = SystemClock::today().addDays(20).toString("yyyy-MM-dd");
        QTest::newRow("neither platform bound") << "|"
                                                << "M3" << 400 << "未查询到美团或抖音在线验券功能" << 0;
        QTest::newRow("meituan, three units") << end + "|P1"
                                              << "M3" << 200 << "查询成功" << 3;
        // Meituan is asked first and does not know D1, so the lookup goes on to Douyin and returns
        // its two certificates.
        QTest::newRow("unknown to meituan, douyin bound") << end + "|P1"
                                                          << "D1" << 200 << "查询成功" << 2;
        // With no Douyin binding to fall back on, the lookup ends with the message that the code
        // does not exist.
        QTest::newRow("unknown to meituan, douyin not bound") << end + "|"
                                                              << "D1" << 400 << "券码不存在" << 0;
        QTest::newRow("douyin only") << "|P1"
                                     << "D1" << 200 << "查询成功" << 2;
    }

    void lookupBeforeUse()
    {
        QFETCH(QString, bound);
        QFETCH(QString, code);
        QFETCH(int, status);
        QFETCH(QString, message);
        QFETCH(int, rows);
        // Unlike in onlineCouponInfo, an empty part is always written: "|" clears both bindings.
        LocalSql::run("update stadium set timeoutDate = '" + bound.section('|', 0, 0) + "', poi_id = '"
            + bound.section('|', 1) + "'");
        const QJsonObject reply = prepareVoucher(QJsonObject { { "code", code }, { "table_id", 0 } });
        QCOMPARE(reply.value("status").toInt(), status);
        QCOMPARE(reply.value("message").toString(), message);
        QCOMPARE(reply.value("data").toArray().size(), rows);
        QCOMPARE(meituan->unitsUsed(code) + douyin->certificatesUsed(code), 0); // nothing used by a lookup
    }

    // The one-time verify token of a Douyin lookup never reaches the process log, on the lookup
    // nor on the use.
    void theVerifyTokenStaysOutOfTheLog()
    {
        QVERIFY(ProcessLog::init(dir->filePath("tavlog.txt")));
        // Unbinds Meituan so that the lookup goes to Douyin.
        LocalSql::run("update stadium set timeoutDate = '', poi_id = 'P1'");
        QCOMPARE(
            prepareVoucher(QJsonObject { { "code", "D1" }, { "table_id", 0 } }).value("status").toInt(), 200);
        QCOMPARE(meituanVerify(atTable("D1", { { "sku_id", "S1" }, { "count", 0 } })).value("status").toInt(),
            200);
        // The log is flushed and closed before it is read, so that lines still held back cannot be
        // missed by the search.
        ProcessLog::flush();
        ProcessLog::shutdown();
        QFile file(dir->filePath("tavlog.txt"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QString logged = QString::fromUtf8(file.readAll());
        // Shows that the Douyin answer was logged at all; without this, an empty log would pass
        // the token check below.
        QVERIFY(logged.contains("抖音验券返回结果"));
        QVERIFY2(!logged.contains("VT-"), qPrintable(logged));
    }
};

// Runs the tests with a QCoreApplication, which the HTTP traffic needs for its events, and without
// a display. The moc file is included below because the Q_OBJECT class is defined in this source
// file and not in a header.
QTEST_GUILESS_MAIN(VoucherUseTest)
#include "VoucherUseTest.moc"
