#pragma once

#include "app/state/globals.h"
#include "billing/lights/LightLink.h"
#include "bridge/serialport/MySerialPort.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/RelayBoard.h"
#include "support/TestAppDir.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <ctime>

// A day at the counter of venue 7, driven through the program's own operations: the venue (open
// from 10:00 with no closing hour, tables of type 1 at the standard charge with their lights on a
// relay board, cola 5 at 10 with stock, customer 11, stored-value card kind 3 of 100 + 20), the
// pinned clock, and the tables opened and closed through their lights.
class CounterDay
{
public:
    static QJsonObject json(const QString &text) { return QJsonDocument::fromJson(text.toUtf8()).object(); }
    static QString value(const QString &sql) { return LocalSql::column(sql).join(QLatin1Char(',')); }
    static void at(const QString &moment)
    {
        SystemClock::pin(QDateTime::fromString(moment, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    }
    // The open session of table `table`.
    static qint64 session(int table)
    {
        return value(QString("select id from billingRecord where number = %1 and is_pay = 0").arg(table))
            .toLongLong();
    }
    // One payment line of `money` of pay type `type` (3 cash, 2 Alipay, 1 WeChat).
    static QJsonObject cash(int type, double money)
    {
        return QJsonObject { { "0",
            QJsonObject { { "type", type }, { "money", money }, { "is_online_pay", 0 } } } };
    }
    static bool ok(const QJsonObject &reply)
    {
        if (reply.value("status").toInt() != 200)
            qWarning().noquote() << QJsonDocument(reply).toJson(QJsonDocument::Compact);
        return reply.value("status").toInt() == 200;
    }

    // The venue's program-wide state as its row and the login leave it.
    static void venueState()
    {
        g_strStadiumId = QStringLiteral("7");
        g_strOperatorName = QStringLiteral("前台小王");
        g_strStartDate = QStringLiteral("2026-12-14");
        // Open from 10:00 with no closing hour: the night belongs to the day before.
        g_strOpenTime = QStringLiteral("10");
        g_strCloseTime = QStringLiteral("24");
        g_bLightConfigured = true;
        g_nComStatus = 1;
        g_dEraseMaxLimit = 10;
        g_nPayVoice = 0;
        g_nOutTip = 0;
        g_nOutTable = 0;
        g_strIsChain = QStringLiteral("0");
        g_jsonCommodityAreaAlone = QJsonObject { { "1", 1 } };
    }

    // The venue's rows with `tables` tables, followed by the standard charge.
    static QStringList venueRows(int tables)
    {
        QStringList rows {
            "delete from poolTableType",
            "delete from chargeSetting",
            "delete from chargeRule",
            "insert into stadium (id,openTime,closeTime) values (7,'10','24')",
            "insert into poolTableType (id,name,default_set,else_choose_set) values (1,'中式',1,'')",
            "insert into commodity (id,name,price,repertory,allow_mumber_card_pay,type) values "
            "(5,'可乐',10,100,1,1)",
            "insert into commodityInventoryRecord (id,commodity_id,area_id,number,surplus,cost_price) values "
            "(3,5,1,100,100,4)",
            "insert into userMemberLevel (id,name) values (1,'普通')",
            "insert into user (id,tel,status) values (11,'13800000000',1)",
            "insert into memberCard (id,type,name,price,`key`,`value`,is_del) values "
            "(3,1,'储值卡',100,100,20,0)",
        };
        for (int t = 1; t <= tables; ++t)
            rows << QString("insert into poolTable (id,number,pool_table_type_id,status,use_type,is_virtual,"
                            "comNumber,comChannel,fee_time,is_free) values (%1,%1,1,1,0,0,%1,1,'',0)")
                        .arg(t);
        return rows + TestAppDir::standardCharge();
    }

    // The relay board, before the fixture's database is built.
    bool startBoard()
    {
        qputenv("TZ", "Asia/Shanghai");
        tzset();
        if (!m_board.start())
            return false;
        m_board.setEchoesFrames(true);
        return true;
    }
    // The fixture's lights pointed at the board, and opened.
    bool useBoard(TestAppDir &dir)
    {
        dir.setConfig("CHOOSE_COM", "COM", m_board.pcPort());
        dir.setConfig("CHOOSE_COM", "TYPE", 1);
        dir.setConfig("CHOOSE_COM", "COM_NUMBER", 1);
        return LightLink::open();
    }

    QJsonObject open(int table)
    {
        const QJsonObject reply = m_port.switchLight(json(QString(R"({"id":%1,"type":1})").arg(table)));
        m_board.framesUpToMarker();
        return reply;
    }
    // Closes the table with `money`, the JSON members of the checkout ("pay", "erase_price" …).
    QJsonObject close(int table, const QString &money)
    {
        const QJsonObject reply
            = m_port.switchLight(json(QString(R"({"id":%1,"type":0,%2})").arg(table).arg(money)));
        m_board.framesUpToMarker();
        return reply;
    }

private:
    RelayBoard m_board;
    MySerialPort m_port { nullptr, 0 };
};
