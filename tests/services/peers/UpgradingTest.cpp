/*
 * Checks how release descriptions become a result code and an outcome text. One test hands the
 * text straight to ParseUpdateInfo; the other only creates an Upgrading and waits for it to fetch
 * the text from a local HTTP server. Both write descriptionUrl before creating that object, so its
 * request stays on this machine.
 */
#include "support/TestClasses.h"

#include "services/Upgrading.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/HttpStandIn.h"

#include <httplib.h>

#include <QtTest>

// The release description: newer versions are announced, others are up to date.
class UpgradingTest : public QObject
{
    Q_OBJECT

private slots:
    void compare_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("newer")
            << R"({"ZivizUzudad":{"LatestVersion":"1.5","UpdateTime":"2024-01-31","ReleaseNote":"修复"}})"
            << 0 << "检测到新版本!\n版本号：1.5\n更新时间：2024-01-31\n更新说明：修复";
        QTest::newRow("same") << R"({"ZivizUzudad":{"LatestVersion":"1.0"}})" << 0
                              << "当前已经是最新版本 warningStr";
        QTest::newRow("older") << R"({"ZivizUzudad":{"LatestVersion":"0.9"}})" << 0
                               << "当前已经是最新版本 warningStr";
        // The bare number 2 is above the 1.5 announced in the first row, yet counts as up to date.
        QTest::newRow("number, not text")
            << R"({"ZivizUzudad":{"LatestVersion":2}})" << 0 << "当前已经是最新版本 warningStr";
        // Unreadable text gives -1 and leaves the outcome empty, unlike an up-to-date version.
        QTest::newRow("not json") << "<html>" << -1 << "";
    }

    void compare()
    {
        QFETCH(QString, text);
        QFETCH(int, result);
        QFETCH(QString, outcome);
        TestAppDir dir;
        dir.setConfig("UPDATE", "descriptionUrl", "http://127.0.0.1:9"); // nothing listens there
        Upgrading check;
        QCOMPARE(check.ParseUpdateInfo(text), result);
        QCOMPARE(check.outcome(), outcome);
    }

    void fetchesTheDescription()
    {
        HttpStandIn server;
        std::string agent;
        server.get("/software_update.json", [&agent](const httplib::Request &req, httplib::Response &res) {
            agent = req.get_header_value("User-Agent");
            res.set_content(R"({"ZivizUzudad":{"LatestVersion":"3.25"}})", "application/json");
        });
        QVERIFY(server.start());
        TestAppDir dir;
        dir.setConfig("UPDATE", "descriptionUrl", server.baseUrl());
        Upgrading check;
        // The reply arrives through the event loop, which this wait keeps turning; agent is read
        // only afterwards, once the handler has set it.
        QTRY_VERIFY(!check.outcome().isEmpty());
        QVERIFY(check.outcome().contains("版本号：3.25"));
        QCOMPARE(agent, std::string("RT-Thread ART"));
    }
};

static RegisterTestClass<UpgradingTest> registered;
#include "UpgradingTest.moc"
