#include "app/state/globals.h"
#include "bridge/serialport/MySerialPort.h"
#include "support/TestClasses.h"

#include <QDir>
#include <QSettings>
#include <QtTest>

class MySerialPortTest : public QObject
{
    Q_OBJECT

private slots:
    void pageAddressComesFromTheConfiguration_data();
    void pageAddressComesFromTheConfiguration();
};

void MySerialPortTest::pageAddressComesFromTheConfiguration_data()
{
    QTest::addColumn<QString>("configured");
    QTest::addColumn<QString>("shown");

    const QString bundled = QStringLiteral("pages/index.html");
    QTest::newRow("nothing configured") << "" << bundled;
    QTest::newRow("the bundle") << bundled << bundled;
    QTest::newRow("development server on localhost") << "http://localhost:5173/" << "http://localhost:5173/";
    QTest::newRow("development server on 127.0.0.1") << "http://127.0.0.1:8080/index.html"
                                                    << "http://127.0.0.1:8080/index.html";
    QTest::newRow("https on localhost") << "https://localhost/" << "https://localhost/";
    // A comparison by prefix would accept this row and the next; the host has to match as a whole.
    QTest::newRow("host that starts with localhost") << "http://localhost.example.com/" << bundled;
    QTest::newRow("host that starts with 127.0.0.1") << "http://127.0.0.1.example.com/" << bundled;
    QTest::newRow("localhost only in the path") << "http://example.com/localhost/index.html" << bundled;
    QTest::newRow("127.0.0.1 only in the query") << "http://example.com/?next=127.0.0.1" << bundled;
    // The part before the @ is a user name, so the host here is example.com.
    QTest::newRow("localhost as the user name") << "http://localhost@example.com/" << bundled;
    QTest::newRow("local file named localhost") << "file:///tmp/localhost/index.html" << bundled;
    QTest::newRow("another machine") << "http://192.0.2.10/" << bundled;
}

void MySerialPortTest::pageAddressComesFromTheConfiguration()
{
    QFETCH(QString, configured);
    QFETCH(QString, shown);

    QTemporaryDir appDir;
    QVERIFY(appDir.isValid());
    // Must be set before the port is built, since the address is expected to be there right after
    // construction.
    qputenv("TAV_APP_DIR", appDir.path().toUtf8());
    // The empty row writes no ini file at all, so it covers a missing file rather than an empty
    // value.
    if (!configured.isEmpty()) {
        QVERIFY(QDir(appDir.path()).mkpath("ini"));
        QSettings ini(appDir.filePath("ini/pelk.ini"), QSettings::IniFormat);
        ini.setIniCodec("UTF-8");
        ini.setValue("QML/URL", configured);
        ini.sync();
    }

    MySerialPort port(nullptr, 0);
    QCOMPARE(port.getQmlUrl(), shown);
    QCOMPARE(g_strPageUrl, shown);
}

static RegisterTestClass<MySerialPortTest> registerMySerialPortTest;
#include "MySerialPortTest.moc"
