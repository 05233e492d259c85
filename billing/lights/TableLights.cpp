/*
 * Turns a request to switch one table, or all tables when the number is 0, into frames for the
 * configured light controller and hands them to the relay port. The path is chosen by g_nComType:
 * 6 and 7 go out as network messages, 1 to 5 become serial frames built from the numbers stored
 * with the table. For type 2 the board's state is kept as bit masks in setting, so masks and
 * light_type are written before a frame is handed over, and g_jsonPoolTableLightType mirrors
 * light_type in memory. Sending is asynchronous: a returned frame was queued, and g_nComStatus
 * tells the outcome only after the last frame of a batch is reported.
 */
#include "billing/lights/TableLights.h"

#include "app/state/globals.h"
#include "billing/lights/LightFrames.h"
#include "billing/lights/NetworkLights.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/ProcessLog.h"
#include "services/RelayPort.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/notices/NotifyManager.h"
#include "services/remote/WebsocketC.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <memory>

namespace TableLights {

namespace {

    struct Table
    {
        // Stays false both for a missing row and for a failed query; the two numbers are then 0
        // and must not be used as an address.
        bool found = false;
        QString label; // number and alias, as the notices name the table
        qint64 comNumber = 0;
        qint64 comChannel = 0;
    };

    Table readTable(qint64 id)
    {
        Table t;
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select number, alias, comNumber, comChannel from poolTable where id = ?"));
        q.addBindValue(id);
        if (q.exec() && q.next()) {
            t.found = true;
            t.label = q.value(0).toString() + q.value(1).toString();
            t.comNumber = q.value(2).toLongLong();
            t.comChannel = q.value(3).toLongLong();
        }
        return t;
    }

    void notice(const QString &text)
    {
        NotifyManager::instance()->notify(
            QString::fromUtf8(kNoticeTitle), text, QString::fromUtf8(kNoticeIcon), QString());
    }

    // Only reports. The caller has to return by itself, so that no frame follows the notice.
    void refuse(qint64 id, const Table &table)
    {
        // Without a row there is no label, so the notice names the table by its id.
        const QString label = table.found ? table.label : QString::number(id);
        QLOG_ERROR() << "MySerialPort::command "
                     << "refused: table " << id
                     << (table.found ? " has no channel the controller can address" : " does not exist")
                     << " (type " << g_nComType << ", comNumber " << table.comNumber << ", comChannel "
                     << table.comChannel << ")";
        notice(QStringLiteral("灯控器设备号错误，球桌号：") + label);
    }

    // Hands the frames to the port in order; they are written and answered without holding this
    // thread. A frame that does not go out whole marks the link down and is reported once the last
    // is over. A terminal's command that sent them is answered then, after the board.
    void send(const QStringList &frames, const QString &what)
    {
        // Shared by the callbacks of one send, which run after send itself may have returned.
        struct Batch
        {
            int left = 0;
            bool all = true;
            WebsocketC::ReplyHold release;
        };
        // Each callback holds a copy of the pointer, so the batch lives until the last one has
        // run.
        const auto batch = std::make_shared<Batch>();
        // The full count is set before the first frame is handed over. Counted up inside the loop,
        // an early answer could bring it to 0 and end the batch too soon. With two frames it goes
        // 2, 1, 0, and only the second answer gets past the test below.
        batch->left = frames.size();
        // The hold is released only from a callback, so send must not be called with an empty
        // list; both callers test for that first.
        batch->release = WebsocketC::holdReply();
        for (const QString &frame : frames) {
            const QByteArray bytes = LightFrames::bytesOf(g_nComType, frame);
            QLOG_INFO() << "cmd " << frame << " 串口命令发送 "
                        << SystemClock::now().toString(TimeText::kTimeMsecs);
            RelayPort::send(bytes, [batch, frame, what](bool delivered) {
                QLOG_INFO() << "串口命令结束 " << SystemClock::now().toString(TimeText::kTimeMsecs);
                if (!delivered) {
                    batch->all = false;
                    QLOG_ERROR() << "MySerialPort::command "
                                 << "frame not sent: " << frame << " (" << what << ")";
                }
                // Counted for failed frames as well, otherwise one failure would keep the batch
                // open and the terminal's reply held.
                if (--batch->left > 0)
                    return;
                // One undelivered frame marks the link down for the whole batch. A later batch
                // that goes out whole sets it to 1 again.
                g_nComStatus = batch->all ? 1 : 0;
                if (!batch->all)
                    notice(QStringLiteral("灯控器未连接，开关灯失败：") + what);
                if (batch->release)
                    batch->release();
            });
        }
    }

    QString frontColumn(qint64 board)
    {
        // The first board's column has no suffix and the others count from 1: board 2 is
        // uz_front1, board 3 is uz_front2. allTables builds the same names from its frame index.
        return board <= 1 ? QStringLiteral("uz_front")
                          : QStringLiteral("uz_front") + QString::number(board - 1);
    }

    QString backColumn(qint64 board)
    {
        return board <= 1 ? QStringLiteral("uz_back")
                          : QStringLiteral("uz_back") + QString::number(board - 1);
    }

    // One table of a 16-channel board: the board's masks with this channel's bit set or cleared,
    // stored before the frame that carries them. Empty when refused or not stored.
    QString sixteenChannelFrame(qint64 id, const Table &table, bool on)
    {
        // On this controller comNumber is the channel on the board, 1 to 16, and comChannel
        // selects the board.
        const qint64 ch = table.comNumber;
        const QString address = LightFrames::sixteenChannelAddress(table.comChannel);
        // Tested before the column names are built, because those map a board number of 0 or less
        // to the first board. The channel range also keeps the shift below within one byte.
        if (ch < 1 || ch > 16 || address.isEmpty()) {
            refuse(id, table);
            return {};
        }
        const QString front = frontColumn(table.comChannel);
        const QString back = backColumn(table.comChannel);
        QSqlQuery q(g_dbLocal);
        // Without the stored masks the frame would carry zeros and switch off the whole board.
        if (!q.exec(QStringLiteral("select %1, %2 from setting").arg(front, back)) || !q.next()) {
            QLOG_ERROR() << "MySerialPort::command "
                         << "board masks unreadable: " << q.lastError().text();
            notice(QStringLiteral("灯控器状态读取失败，开关灯失败：") + table.label);
            return {};
        }
        int frontMask = q.value(0).toInt();
        int backMask = q.value(1).toInt();
        // Each mask holds eight channels in one byte, so a value outside 0 to 255 cannot be a
        // board state.
        if (frontMask < 0 || frontMask > 255 || backMask < 0 || backMask > 255) {
            QLOG_ERROR() << "MySerialPort::command "
                         << "board masks out of range: " << frontMask << " " << backMask;
            notice(QStringLiteral("灯控器状态读取失败，开关灯失败：") + table.label);
            return {};
        }
        QLOG_INFO() << "uz columns " << front << " " << back;

        const QString key = QString::number(id);
        const bool inFront = ch <= 8;
        // Channels 1 to 8 are bits 0 to 7 of the front mask, 9 to 16 the same bits of the back
        // mask. Channel 11 gives 1 << 2 = 4 in the back mask.
        const int bit = 1 << (inFront ? ch - 1 : ch - 9);
        // A reference, so the change reaches the pair passed to the frame at the end, while the
        // other half goes out as it was read. With a back mask of 3, channel 11 on makes 7, and
        // off again makes 3.
        int &mask = inFront ? frontMask : backMask;
        const int before = mask;
        // Set or clear the bit whatever light_type says: the mask is what the board obeys.
        mask = on ? (mask | bit) : (mask & ~bit);
        // A table without an entry counts as unknown, so its first command stores light_type even
        // when the mask already has the right bit.
        const bool known = g_jsonPoolTableLightType.contains(key)
            && g_jsonPoolTableLightType.value(key).toInt() == (on ? 1 : 0);
        // This saves only the writes: the frame is built either way, so a repeated command still
        // reaches the board.
        if (mask != before || !known) {
            const QString column = inFront ? front : back;
            const QString sql = QStringLiteral("update setting set %1 = %2").arg(column).arg(mask);
            QLOG_INFO() << "sql " << sql;
            // The mask and light_type go together or not at all.
            TransactionScope tx("MySerialPort::command", TransactionScope::Savepoint);
            if (!tx.isActive() || !Write::run(sql, Mirror::None, "MySerialPort::command", __LINE__)
                || !Write::run(
                    Write::Statement(QStringLiteral("update poolTable set light_type = ? where id = ?"),
                        { on ? 1 : 0, id }),
                    Mirror::None, "MySerialPort::command", __LINE__)
                || !tx.commit()) {
                QLOG_ERROR() << sql << " 执行uz failed";
                notice(QStringLiteral("灯控器状态保存失败，开关灯失败：") + table.label);
                return {};
            }
        }
        // Reached only when the savepoint was committed or nothing had to be stored, so a failed
        // write leaves the remembered state alone.
        g_jsonPoolTableLightType.insert(key, on ? 1 : 0);
        return LightFrames::sixteenChannel(address, frontMask, backMask);
    }

    QString allTables(bool on)
    {
        const int type = g_nComType;
        const QStringList frames = LightFrames::allTables(type, g_nComNumber, on);
        if (frames.isEmpty()) {
            QLOG_INFO() << "MySerialPort::command "
                        << "no light controller, nothing sent";
            return {};
        }
        // Only type 2 composes later frames from stored masks. Left unchanged, they would make the
        // next single-table command send back the board's former state for its other channels.
        if (type == 2) {
            const int value = on ? 255 : 0;
            // The frame index stands for the board: index 0 has no suffix, index 1 writes
            // uz_front1 and uz_back1, as frontColumn(2) and backColumn(2) name them.
            for (int b = 0; b < frames.size(); ++b) {
                const QString suffix = b == 0 ? QString() : QString::number(b);
                const QString sql = QStringLiteral("update setting set uz_front%1 = %2,uz_back%1 = %2")
                                        .arg(suffix)
                                        .arg(value);
                if (!Write::run(sql, Mirror::None, "MySerialPort::command", __LINE__)) {
                    QLOG_ERROR() << sql << " 执行uz failed";
                }
            }
            Write::run(
                Write::Statement(QStringLiteral("update poolTable set light_type = ?"), { on ? 1 : 0 }),
                Mirror::None, "MySerialPort::command", __LINE__);
            // Read back rather than patched, so that every table gets an entry. When the query
            // fails, the old entries stay.
            QSqlQuery q(g_dbLocal);
            if (q.exec(QStringLiteral("select id, light_type from poolTable"))) {
                g_jsonPoolTableLightType = QJsonObject();
                while (q.next())
                    g_jsonPoolTableLightType.insert(q.value(0).toString(), q.value(1).toInt());
            }
        }
        send(frames, QStringLiteral("全部球桌"));
        return frames.last();
    }

} // namespace

// An empty result is not always a refusal: the network controllers return it after a message was
// sent too.
QString command(qint64 number, int type)
{
    QLOG_INFO() << SystemClock::now().toString(TimeText::kDateTime) << " MySerialPort::command " << number
                << " " << type << " com_type " << g_nComType << " com_status " << g_nComStatus;
    // Only on and off: any other value would be read as on for one table and off for all.
    if (type != 0 && type != 1) {
        QLOG_ERROR() << "MySerialPort::command "
                     << "refused switch value " << type;
        return {};
    }
    const bool on = type == 1;
    if (g_nComType == 6 || g_nComType == 7) {
        // Network controllers: messages over MQTT, no frame.
        if (number == 0) {
            NetworkLights::switchAll(type);
            return {};
        }
        switch (NetworkLights::switchTable(number, type)) {
        case NetworkLights::Switched::Sent:
            break;
        case NetworkLights::Switched::NoController:
            refuse(number, readTable(number));
            break;
        case NetworkLights::Switched::NotSent: {
            const Table table = readTable(number);
            notice(QStringLiteral("灯控器未连接，开关灯失败：球桌号：")
                + (table.found ? table.label : QString::number(number)));
            break;
        }
        }
        return {};
    }
    if (number == 0)
        return allTables(on);
    // With types outside 1 to 5 stopped here, the default branch of the switch below serves
    // exactly 4 and 5.
    if (g_nComType < 1 || g_nComType > 5) {
        QLOG_INFO() << "MySerialPort::command "
                    << "no serial light controller, nothing sent";
        return {};
    }

    // A table without a row would read as channel 0, which on most controllers is every table.
    const Table table = readTable(number);
    if (!table.found) {
        refuse(number, table);
        return {};
    }
    QString frame;
    switch (g_nComType) {
    case 1:
        frame = LightFrames::relayBoard(table.comNumber, on);
        break;
    case 2:
        frame = sixteenChannelFrame(number, table, on);
        // sixteenChannelFrame has already given its own notice; falling through would add a second
        // one.
        if (frame.isEmpty())
            return {};
        break;
    case 3:
        frame = LightFrames::answeringBoard(table.comChannel, table.comNumber, g_nComNumber, on);
        break;
    default:
        QLOG_INFO() << "numberId " << LightFrames::dd(table.comNumber);
        frame = LightFrames::asciiCommand(table.comNumber, on);
        break;
    }
    // For the other types an empty frame is taken to mean a number that cannot be addressed.
    if (frame.isEmpty()) {
        refuse(number, table);
        return {};
    }
    send({ frame }, QStringLiteral("球桌号：") + table.label);
    return frame;
}

} // namespace TableLights
