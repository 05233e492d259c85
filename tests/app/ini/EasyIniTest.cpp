/*
 * Checks the configuration file class from both of its sides: a model of the file's lines, changed
 * in memory and saved as text, and direct reads and writes of single values. The model cases write
 * a file byte by byte, load it and compare the groups, keys or saved text. The value cases write
 * through one object and read through a new one, so that what is compared has been through the
 * disk. Defaults for deployment keys are checked for the main settings file and for a file that
 * has none.
 */
#include "app/state/EasyIni.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QTemporaryDir>
#include <QtTest>

// The configuration file: QSettings-backed reads and writes, shipped defaults, and the model
// that keeps the file's own lines.
class EasyIniTest : public QObject
{
    Q_OBJECT

private slots:
    void parseLines_data();
    void parseLines();
    void savedModelIsTrimmedHeadFirst();
    void unchangedModelWritesNothing();
    void valueText_data();
    void valueText();
    void absentKeysAndFirstWrite();
    void shippedDefaultsFillAbsentDeploymentKeys();

private:
    static void writeFile(const QString &path, const QByteArray &text);
    static QByteArray readFile(const QString &path);
    // Shared by the cases, which keep apart by using file names of their own.
    QTemporaryDir m_tmp;
};

void EasyIniTest::writeFile(const QString &path, const QByteArray &text)
{
    QFile f(path);
    // QVERIFY returns from this helper alone: the calling test is marked as failed but goes on
    // running.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
}

QByteArray EasyIniTest::readFile(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a missing file shows up as a mismatch in the
    // caller.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void EasyIniTest::parseLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QVariant>("value"); // of key "k" when listed
    // Spaces around the key and around the value are trimmed.
    QTest::newRow("key and value") << QByteArray("k = v ") << QStringList { "k" } << QVariant("v");
    QTest::newRow("one character each") << QByteArray("k=v") << QStringList { "k" } << QVariant("v");
    // An entry needs at least three characters, with something on both sides of the equals sign;
    // shorter lines are kept as raw text and give no key.
    QTest::newRow("two characters") << QByteArray("k=") << QStringList() << QVariant();
    QTest::newRow("equals first") << QByteArray("=kv") << QStringList() << QVariant();
    QTest::newRow("equals last") << QByteArray("kv=") << QStringList() << QVariant();
    QTest::newRow("semicolon comment") << QByteArray("; k=v") << QStringList() << QVariant();
    QTest::newRow("hash comment") << QByteArray("#k=v") << QStringList() << QVariant();
    // The split is at the first equals sign, so a value may contain more of them: k=a=b gives
    // "a=b".
    QTest::newRow("first equals splits") << QByteArray("k=a=b") << QStringList { "k" } << QVariant("a=b");
    // A plain number stays text when read; turning it into a number is left to the caller.
    QTest::newRow("encoded number text") << QByteArray("k=30") << QStringList { "k" } << QVariant("30");
    QTest::newRow("encoded size") << QByteArray("k=@Size(3 4)") << QStringList { "k" }
                                  << QVariant(QSize(3, 4));
    QTest::newRow("chinese") << QByteArray("k=塔维") << QStringList { "k" } << QVariant(QString("塔维"));
}

void EasyIniTest::parseLines()
{
    QFETCH(QByteArray, line);
    QFETCH(QStringList, keys);
    QFETCH(QVariant, value);
    const QString path = m_tmp.filePath("parse.ini");
    // The line under test stands inside group S, so that keys("S") shows whether it was taken as
    // an entry.
    writeFile(path, "[S]\n" + line + "\n[]\n");
    Ini::EasyIni ini(path, 0);
    QCOMPARE(ini.groups(), QStringList { "S" }); // "[]" is two characters: a raw line
    QCOMPARE(ini.keys("S"), keys);
    // An entry that was not recognised has to give an invalid QVariant, which the table above
    // writes as QVariant().
    QCOMPARE(ini.cachedValue("S", "k"), value);
    QCOMPARE(ini.cachedValue("", "k"), QVariant());
}

void EasyIniTest::savedModelIsTrimmedHeadFirst()
{
    const QString path = m_tmp.filePath("save.ini");
    writeFile(path, "  ; head comment  \nloose=1\n[TIMER]\n  billingTimer = 30  \n# note\n\n");
    {
        // No save() is called in this block: the changes have to be on disk by the time the object
        // is gone.
        Ini::EasyIni ini(path, 2);
        // A new key goes after the last line of its group, here after the note and the blank line,
        // and not next to billingTimer.
        ini.setCachedValue("TIMER", "syncSqlTimer", 300);
        // A leading @ marks an encoded value, so a text that starts with one is written with it
        // doubled: @x becomes @@x.
        ini.setCachedValue("NEW", "flag", QString("@x"));
        // A value set without a group name must leave no line behind.
        ini.setCachedValue("", "ignored", 1);
    }
    QCOMPARE(QString::fromUtf8(readFile(path)),
        QString("; head comment\nloose=1\n[TIMER]\nbillingTimer=30\n# "
                "note\n\nsyncSqlTimer=300\n[NEW]\nflag=@@x\n"));
}

void EasyIniTest::unchangedModelWritesNothing()
{
    const QString path = m_tmp.filePath("same.ini");
    // The spacing is one that a save would trim, so an unwanted write would show in the bytes.
    const QByteArray text = "  [A]  \n  x = 1   \n";
    writeFile(path, text);
    {
        Ini::EasyIni ini(path, 2);
        QCOMPARE(ini.cachedValue("A", "x"), QVariant("1"));
        // Neither the read above nor an explicit save() counts as a change.
        ini.save();
    }
    QCOMPARE(readFile(path), text);
}

void EasyIniTest::valueText_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("invalid") << QVariant() << "@Invalid()";
    QTest::newRow("string") << QVariant("abc") << "abc";
    QTest::newRow("leading at") << QVariant("@abc") << "@@abc";
    QTest::newRow("integer") << QVariant(45) << "45";
    QTest::newRow("bytes") << QVariant(QByteArray("ab")) << "@ByteArray(ab)";
    QTest::newRow("rect") << QVariant(QRect(1, 2, 3, 4)) << "@Rect(1 2 3 4)";
    QTest::newRow("size") << QVariant(QSize(5, 6)) << "@Size(5 6)";
    QTest::newRow("point") << QVariant(QPoint(7, 8)) << "@Point(7 8)";
}

void EasyIniTest::valueText()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QCOMPARE(Ini::EasyIni::encodeValue(value), text);
    const QVariant back = Ini::EasyIni::decodeValue(text);
    // 45 is written as "45" and comes back as text, so the variants differ in type and the numbers
    // are compared instead.
    if (value.type() == QVariant::Int)
        QCOMPARE(back.toInt(), value.toInt());
    else
        QCOMPARE(back, value);
    // Types without a text form travel as a data stream.
    const QDateTime moment(QDate(2024, 3, 5), QTime(14, 15, 22));
    QCOMPARE(Ini::EasyIni::decodeValue(Ini::EasyIni::encodeValue(moment)).toDateTime(), moment);
    const QStringList list { "a", "b" };
    QCOMPARE(Ini::EasyIni::decodeValue(Ini::EasyIni::encodeValue(list)).toStringList(), list);
}

void EasyIniTest::absentKeysAndFirstWrite()
{
    const QString path = m_tmp.filePath("fresh/ini/pelk.ini");
    Ini::EasyIni ini(path, 2);
    // An absent key gives an invalid variant, which converts to 0 or to an empty string, so
    // callers that need to tell absent from zero must ask isValid().
    QVERIFY(!ini.value("TIMER", "billingTimer").isValid());
    QCOMPARE(ini.value("TIMER", "billingTimer").toInt(), 0);
    QCOMPARE(ini.value("LOGIN", "NAME").toString(), QString());
    ini.setValue("TIMER", "billingTimer", 30);
    QVERIFY(QFile::exists(path)); // the folder and file come with the first write
    // Read through a second object while the first is still alive: setValue() must not hold the
    // value back until destruction.
    QCOMPARE(Ini::EasyIni(path, 2).value("TIMER", "billingTimer").toInt(), 30);
    ini.setValue("LOGIN", "NAME", QString("张三"));
    QCOMPARE(Ini::EasyIni(path, 2).value("LOGIN", "NAME").toString(), QString("张三"));
}

void EasyIniTest::shippedDefaultsFillAbsentDeploymentKeys()
{
    const QString path = m_tmp.filePath("deploy/ini/pelk.ini");
    // Makes the folder but no file, so the values read next can come only from the defaults.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        Ini::EasyIni ini(path, 2);
        QCOMPARE(ini.value("ENV_PRODUCTION", "pwd").toString(), QString("harbor_lilacvin_tempo@90817"));
        QCOMPARE(ini.value("ENV_TEST", "pwd").toString(), QString("quay-Vrmx0lantern#8816!!"));
        QCOMPARE(ini.value("ENV_DEV", "pwd").toString(), QString("quay-Vrmx0lantern#8816!!"));
        QCOMPARE(ini.value("ENV_PRODUCTION", "port").toInt(), 3306);
        QCOMPARE(ini.value("DOUYIN", "clientSecret").toString(), QString("5e73a3c48231eb572deeaffcd626abcd"));
        // One key gets a value of its own and one an empty text, to show which of them hides the
        // shipped default.
        ini.setValue("ENV_PRODUCTION", "pwd", QString("site-secret"));
        ini.setValue("ENV_TEST", "pwd", QString());
    }
    // A new object, so the answers rest on what was stored and not on what the first one still
    // held.
    Ini::EasyIni ini(path, 2);
    QCOMPARE(ini.value("ENV_PRODUCTION", "pwd").toString(), QString("site-secret"));
    QCOMPARE(ini.value("ENV_TEST", "pwd").toString(), QString("quay-Vrmx0lantern#8816!!")); // empty = absent
    // Other files have no shipped defaults.
    QVERIFY(!Ini::EasyIni(m_tmp.filePath("setting.ini"), 2).value("ENV_PRODUCTION", "pwd").isValid());
}

QTEST_GUILESS_MAIN(EasyIniTest)
#include "EasyIniTest.moc"
