#include "app/state/globals.h"
#include "db/BillingDao.h"
#include "db/tables/chargeSnapshot.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QJsonArray>
#include <QtTest>

// A session's charge rows read by its two keys: the live setting by its id, a snapshot by its
// setting_id alone. The pricing's reader, the mode and the automatic billing's reads agree.
class ChargeReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void keys_data();
    void keys();

private:
    std::unique_ptr<TestAppDir> m_dir;
};

void ChargeReaderTest::initTestCase()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    // Live setting 5 (mode 1, one rule of 60) and 6 (mode 4); snapshot 7 of setting 5 taken
    // when it was mode 2 with two rules.
    QVERIFY(LocalSql::runAll({
        "insert into chargeSetting (id,mode_id) values (5,1),(6,4)",
        "insert into chargeRule (id,set_id,start_time,end_time,price) values (8,5,0,24,60),(9,6,0,24,90)",
        "insert into chargeSetting_copy1 (setting_id,id,mode_id) values (7,5,2)",
        "insert into chargeRule_copy1 (setting_ids,setting_id,id,set_id,start_time,end_time,price) values "
        "(1,7,8,5,0,12,40),(2,7,10,5,12,24,50)",
    }));
}

void ChargeReaderTest::cleanupTestCase()
{
    m_dir.reset();
}

void ChargeReaderTest::keys_data()
{
    QTest::addColumn<int>("chargeId");
    QTest::addColumn<int>("settingId");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("prices"); // the rules' prices, in row order

    QTest::newRow("live setting") << 5 << 0 << 1 << "60";
    QTest::newRow("snapshot") << 5 << 7 << 2 << "40 50";
    // The record's charge id changed since it opened: the snapshot still prices it.
    QTest::newRow("snapshot under another charge id") << 6 << 7 << 2 << "40 50";
    // An unknown snapshot is not replaced by the live setting.
    QTest::newRow("unknown snapshot") << 5 << 99 << 0 << "";
}

void ChargeReaderTest::keys()
{
    QFETCH(int, chargeId);
    QFETCH(int, settingId);
    QFETCH(int, mode);
    QFETCH(QString, prices);

    const tables::chargeSnapshot::Charge charge = tables::chargeSnapshot::charge(chargeId, settingId);
    QCOMPARE(charge.setting.value("0").toObject().value("mode_id").toInt(), mode);
    QStringList read;
    for (int i = 0; i < charge.rules.size(); ++i)
        read << QString::number(charge.rules.value(QString::number(i)).toObject().value("price").toDouble());
    QCOMPARE(read.join(' '), prices);
    QCOMPARE(tables::chargeSnapshot::modeId(chargeId, settingId), mode);

    BillingDao dao;
    QCOMPARE(dao.getChargeSetting(chargeId, settingId).value("mode_id").toInt(), mode);
    QStringList daoRead;
    for (const QJsonValue &rule : dao.getChargeRules(chargeId, settingId))
        daoRead << QString::number(rule.toObject().value("price").toDouble());
    QCOMPARE(daoRead.join(' '), prices);
}

QTEST_GUILESS_MAIN(ChargeReaderTest)
#include "ChargeReaderTest.moc"
