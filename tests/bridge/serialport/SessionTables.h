#pragma once

#include "app/state/globals.h"
#include "billing/lights/LightLink.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QtTest>

#include <cstdio>
#include <ctime>
#include <memory>

// Tables in use with their sessions, on the local database, and a relay board on a
// pseudo-terminal whose relay n is the light of table n. Tables 1 to 3 are of type 1 ("中式",
// charge setting 1), table 4 of type 2 ("美式", charge setting 2), table 5 a virtual table of
// type 2. Setting 1 bills by the hour, setting 4 by time of day with the rules 20-22 (41) and
// 22-24 (42).
class SessionTables
{
public:
    bool start()
    {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        if (!m_board.start())
            return false;
        m_board.setEchoesFrames(true);
        m_dir = std::make_unique<TestAppDir>();
        if (!m_dir->buildDatabase(false))
            return false;
        m_dir->setConfig("CHOOSE_COM", "COM", m_board.pcPort());
        m_dir->setConfig("CHOOSE_COM", "TYPE", 1);
        m_dir->setConfig("CHOOSE_COM", "COM_NUMBER", 1);
        g_strStadiumId = QStringLiteral("7");
        g_strOperatorName = QStringLiteral("前台小王");
        g_strOpenTime = QStringLiteral("00");
        g_strCloseTime = QStringLiteral("00");
        return LightLink::open();
    }

    void stop()
    {
        RelayPort::close();
        SystemClock::release();
        m_dir.reset();
    }

    // Every table free and dark, no sessions; then the statements of the test.
    bool reset(const QStringList &statements)
    {
        for (const char *name : { "poolTable", "poolTableType", "billingRecord", "orders", "chargeSetting",
                 "chargeRule", "chargeSetting_copy1", "chargeRule_copy1", "timePauseByDivided", "stopRecord",
                 "memberBindingOrder", "assistantRecord", "billingRecordFlash", "statement", "sql" })
            if (!run(QStringLiteral("delete from %1").arg(QLatin1String(name))))
                return false;
        g_bLightConfigured = true;
        g_nComStatus = 1;
        g_nOutTip = 0;
        g_nOutTable = 0;
        QStringList setUp {
            "drop trigger if exists refusesWrite",
            "insert into poolTableType (id,name,default_set,else_choose_set) values (1,'中式',1,''),(2,'美式',2,'')",
            "insert into chargeSetting (id,mode_id,starting_time,serve,member_card_deduct,member_card_discount,"
            "exceed_type,section_type,section_charge_type) values (1,1,0,0,1,1,1,1,1),(2,1,0,0,1,1,1,1,1),"
            "(4,4,0,0,1,1,1,1,1)",
            "insert into chargeRule (id,set_id,start_time,end_time,price,section_time) values "
            "(11,1,0,24,60,60),(21,2,0,24,90,60),(41,4,20,22,60,0),(42,4,22,24,90,0)",
        };
        for (int t = 1; t <= 5; ++t)
            setUp << QStringLiteral("insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,"
                                    "comNumber,comChannel,fee_time,is_free) values (%1,%1,%2,1,0,%3,%1,1,'',0)")
                         .arg(t)
                         .arg(t <= 3 ? 1 : 2)
                         .arg(t == 5 ? 1 : 0);
        for (const QString &sql : setUp + statements)
            if (!run(sql))
                return false;
        for (int t = 1; t <= 5; ++t)
            lights(t, 0);
        for (const QString &table : LocalSql::column("select id from poolTable where use_type = 1"))
            lights(table.toInt(), 1);
        frames();
        return true;
    }

    // A running session of `record` on table `table` with order 100 + record, started at `start`.
    static QStringList session(int record, int table, const QString &start, int charge = 1, int type = 0)
    {
        return { QStringLiteral("insert into billingRecord (id,type,charge_id,number,poolNumber,order_id,start,"
                                "timer,\"end\",is_pay) values (%1,%5,%3,%2,%2,%6,'%4','%4','',0)")
                     .arg(record)
                     .arg(table)
                     .arg(charge)
                     .arg(start)
                     .arg(type)
                     .arg(100 + record),
            QStringLiteral("update poolTable set use_type = 1 where id = %1").arg(table),
            QStringLiteral("insert into orders (id,type,status) values (%1,1,6)").arg(100 + record) };
    }

    static void lights(int table, int type)
    {
        RelayPort::write(QByteArray::fromHex(
            (QStringLiteral("AAAA%1%2 94E3").arg(table, 2, 16, QLatin1Char('0')).arg(type ? "33" : "44")).toLatin1()));
    }

    // The lit tables, once everything sent so far has arrived.
    QString lit()
    {
        frames();
        QStringList on;
        for (int t = 1; t <= 5; ++t)
            if (m_board.relayOn(0, t))
                on << QString::number(t);
        return on.join(QLatin1Char(','));
    }

    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }

    static QString value(const QString &sql) { return LocalSql::column(sql).join(QLatin1Char(',')); }

    static void pin(const QString &moment)
    {
        SystemClock::pin(QDateTime::fromString(moment, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }

    QStringList frames()
    {
        return m_board.framesUpToMarker();
    }

private:
    // A statement of the set-up; one that fails is printed with its error.
    static bool run(const QString &sql)
    {
        QSqlQuery q(g_dbLocal);
        if (q.exec(sql))
            return true;
        fprintf(stderr, "set-up failed: %s: %s\n", qPrintable(sql), qPrintable(q.lastError().text()));
        return false;
    }

    std::unique_ptr<TestAppDir> m_dir;
    RelayBoard m_board;
};
