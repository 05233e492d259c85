#include "app/state/globals.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

// Commission rows of a sold item, the login log, role permissions and member balances.
class CommissionTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void shares_data();
    void shares();
    void commissionOfALine();
    void loginLog();
    void permissions();
    void memberBalance_data();
    void memberBalance();
    void unknownMemberIsRecorded();

private:
    static void exec(const QString &sql);
    static int count(const QString &table);
    std::unique_ptr<TestAppDir> m_dir;
};

void CommissionTest::exec(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    QVERIFY2(q.exec(sql), qPrintable(sql));
}

int CommissionTest::count(const QString &table)
{
    return Database::selectCount("select count(*) as count from " + table);
}

void CommissionTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase(false));
    SystemClock::pin(QDateTime(QDate(2024, 3, 5), QTime(14, 15, 22)));
    g_strStadiumId = "7";
    g_strAdminId = "3";
    g_strOperatorName = "店长";
    g_strRoleId = "2";
    g_strRoleName = "管理员";
    g_strLastLoginAccount = "13800000000";
    exec("delete from sql");
    exec("insert into worker (id,name) values (1,'小王'),(2,'O''Neil'),(3,'老李')");
    exec("insert into divide_config (ItemId,ItemType,divideRate) values (6,4,10)");
}

void CommissionTest::cleanup()
{
    m_dir.reset();
    SystemClock::release();
}

void CommissionTest::shares_data()
{
    QTest::addColumn<double>("total");
    QTest::addColumn<int>("unitsId"); // 6: the card with a 10 % rate
    QTest::addColumn<QString>("workers");
    QTest::addColumn<int>("isPay");
    QTest::addColumn<int>("isFree");
    QTest::addColumn<QStringList>(
        "rows"); // per row: worker, divideRate, dividePrice, actual_price, status, time

    QTest::newRow("100 at 10 % over 3 workers")
        << 100.0 << 6 << "1,2,3" << 1 << 0
        << QStringList { "小王|0.0333|3.33|100.00|1|2024-03-05 14:15:22",
               "O'Neil|0.0333|3.33|100.00|1|2024-03-05 14:15:22",
               "老李|0.0334|3.34|100.00|1|2024-03-05 14:15:22" };
    QTest::newRow("no rate configured") << 100.0 << 5 << "1,2" << 1 << 0
                                        << QStringList { "小王|0|0.00|100.00|1|2024-03-05 14:15:22",
                                               "O'Neil|0|0.00|100.00|1|2024-03-05 14:15:22" };
    QTest::newRow("pending sale") << 100.0 << 6 << "1,2,3" << 0 << 0
                                  << QStringList { "小王|0.0333|3.33|0.00|0|", "O'Neil|0.0333|3.33|0.00|0|",
                                         "老李|0.0334|3.34|0.00|0|" };
    QTest::newRow("free item") << 100.0 << 6 << "1" << 1 << 1
                               << QStringList { "小王|0.1|0.00|0.00|1|2024-03-05 14:15:22" };
    QTest::newRow("total below 0.1: no decimals") << 0.05 << 6 << "1,2" << 1 << 0
                                                  << QStringList { "小王|0|0.00|0.05|1|2024-03-05 14:15:22",
                                                         "O'Neil|0|0.00|0.05|1|2024-03-05 14:15:22" };
    QTest::newRow("amount with cents kept")
        << 12345.67 << 6 << "3" << 1 << 0
        << QStringList { "老李|0.1|1234.57|12345.67|1|2024-03-05 14:15:22" };
    QTest::newRow("unknown worker skipped: the rate goes to the workers found")
        << 100.0 << 6 << "1,99,3" << 1 << 0
        << QStringList { "小王|0.05|5.00|100.00|1|2024-03-05 14:15:22",
               "老李|0.05|5.00|100.00|1|2024-03-05 14:15:22" };
    QTest::newRow("35.5 at 10 % over 3 workers: three decimals")
        << 35.5 << 6 << "1,2,3" << 0 << 0
        << QStringList { "小王|0.033|1.17|0.00|0|", "O'Neil|0.033|1.17|0.00|0|", "老李|0.034|1.21|0.00|0|" };
    QTest::newRow("no workers named") << 100.0 << 6 << "" << 1 << 0 << QStringList {};
    QTest::newRow("worker id that is not a number") << 100.0 << 6 << "1 or 1=1" << 1 << 0 << QStringList {};
}

void CommissionTest::shares()
{
    QFETCH(double, total);
    QFETCH(int, unitsId);
    QFETCH(QString, workers);
    QFETCH(int, isPay);
    QFETCH(int, isFree);
    QFETCH(QStringList, rows);

    Database::addDivede(QJsonObject { { "id", 41 }, { "is_pay", isPay }, { "is_free", isFree },
        { "number", "1" }, { "name", "金卡 'VIP'" }, { "order_id", "88" }, { "divedePerson", workers },
        { "unit_price", total }, { "total_price", total }, { "units_id", QString::number(unitsId) },
        { "units_name", "储值卡" }, { "ItemType", "4" } });

    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("select worker_name,divideRate,dividePrice,actual_price,status,time,name,total_price,"
                   "parent_id,order_id,divideNumber,admin_name from divideRecord order by id"));
    QStringList stored;
    while (q.next()) {
        stored << QStringList { q.value(0).toString(), QString::number(q.value(1).toDouble()),
            QString::number(q.value(2).toDouble(), 'f', 2), QString::number(q.value(3).toDouble(), 'f', 2),
            q.value(4).toString(), q.value(5).toString() }
                      .join('|');
        QCOMPARE(q.value(6).toString(), QString("金卡 'VIP'"));
        QCOMPARE(q.value(7).toDouble(), total);
        QCOMPARE(q.value(8).toInt(), 41);
        QCOMPARE(q.value(9).toInt(), 88);
        QCOMPARE(q.value(10).toInt(), rows.size());
        QCOMPARE(q.value(11).toString(), QString("店长"));
    }
    QCOMPARE(stored, rows);
    QCOMPARE(count("sql"), rows.size());
    QCOMPARE(count("error"), 0);
}

void CommissionTest::commissionOfALine()
{
    exec("insert into divideRecord (type,parent_id,worker_id,worker_name) values "
         "(1,5,2,'O''Neil'),(1,5,3,'老李'),"
         "(4,6,1,'小王')");
    QCOMPARE(Database::divideWorker(5),
        (QJsonObject { { "divideName", "O'Neil" }, { "is_divide", 1 }, { "worker_id", "2" } }));
    QCOMPARE(Database::divideWorker(6), (QJsonObject { { "is_divide", 0 } }));
}

void CommissionTest::loginLog()
{
    g_strAdminId = "";
    Database::adminLoginLog(1);
    g_strAdminId = "0";
    Database::adminLoginLog(1);
    QCOMPARE(count("adminLoginLog"), 0);

    g_strAdminId = "3";
    g_strOperatorName = "O'Neil";
    Database::adminLoginLog(0);
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("select role_name,name,tel,status,time,role_id,admin_id from adminLoginLog") && q.next());
    QCOMPARE(q.value(0).toString(), QString("管理员"));
    QCOMPARE(q.value(1).toString(), QString("O'Neil"));
    QCOMPARE(q.value(2).toString(), QString("13800000000"));
    QCOMPARE(q.value(3).toInt(), 0);
    QCOMPARE(q.value(4).toString(), QString("2024-03-05 14:15:22"));
    QCOMPARE(q.value(5).toInt(), 2);
    QCOMPARE(q.value(6).toInt(), 3);
    QCOMPARE(count("sql"), 1);
}

void CommissionTest::permissions()
{
    exec("insert into adminPermission (type,permission_id,r_u_id) values (1,5,2),(2,6,2)");
    QVERIFY(Database::hasPermission(2, 1, 5));
    QVERIFY(!Database::hasPermission(2, 1, 6));
    QVERIFY(!Database::hasPermission(3, 1, 5));
}

void CommissionTest::memberBalance_data()
{
    QTest::addColumn<QString>("stored"); // balance, give_balance, integral
    QTest::addColumn<QString>("amount");
    QTest::addColumn<int>("points");
    QTest::addColumn<int>("subtract");
    QTest::addColumn<QString>("giveAmount");
    QTest::addColumn<QString>("expected"); // balance|give_balance|integral

    QTest::newRow("pay from both balances") << "100,20,5"
                                            << "30.5" << 3 << 1 << "10"
                                            << "69.50|10.00|8";
    QTest::newRow("remainder below a tenth of a cent is 0") << "99.9995,0,0"
                                                            << "100" << 0 << 1 << "0"
                                                            << "0.00|0.00|0";
    QTest::newRow("refund adds without bound") << "12345.67,1,0"
                                               << "0.33" << 0 << 0 << "2"
                                               << "12346.00|3.00|0";
    QTest::newRow("points never below zero") << "0,0,20"
                                             << "0" << -30 << 0 << "0"
                                             << "0.00|0.00|0";
}

void CommissionTest::memberBalance()
{
    QFETCH(QString, stored);
    QFETCH(QString, amount);
    QFETCH(int, points);
    QFETCH(int, subtract);
    QFETCH(QString, giveAmount);
    QFETCH(QString, expected);
    exec("insert into userMember (id,balance,give_balance,integral) values (9," + stored + ")");
    const QJsonObject r = Database::calculateMemberBalance("9", amount, points, subtract, giveAmount);
    QCOMPARE(QStringList({ r.value("balance").toString(), r.value("give_balance").toString(),
                             r.value("integral").toString() })
                 .join('|'),
        expected);
    // Nothing is written to the member.
    QCOMPARE(Database::selectPrice("select balance as price from userMember where id = 9"),
        stored.split(',')[0].toDouble());
}

void CommissionTest::unknownMemberIsRecorded()
{
    QVERIFY(Database::calculateMemberBalance("404", "1", 0, 1, "0").isEmpty());
    QVERIFY(Database::calculateMemberBalance("1 or 1=1", "1", 0, 1, "0").isEmpty());
    QCOMPARE(count("error"), 2);
}

QTEST_GUILESS_MAIN(CommissionTest)
#include "CommissionTest.moc"
