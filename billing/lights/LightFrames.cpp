/*
 * Builds the switching commands as text, which bytesOf turns into what goes over the wire. The
 * builders for one table check their numbers and return an empty string when one is out of range,
 * so a caller must test for that before sending. allTables shares the two board limits with them
 * and leaves excess boards out.
 */
#include "billing/lights/LightFrames.h"

#include <QByteArray>

namespace LightFrames {

QString hh(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 16, QLatin1Char('0'));
}

QString dd(qint64 n)
{
    return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

QString relayBoard(qint64 comNumber, bool on)
{
    if (comNumber < 1 || comNumber > 255)
        return {};
    return QStringLiteral("AA AA ") + hh(comNumber) + (on ? QStringLiteral(" 33") : QStringLiteral(" 44"))
        + QStringLiteral(" 94 E3");
}

QString sixteenChannelAddress(qint64 board)
{
    // Needed for 0 and below, where the formula would give "-11" for board 0; board 1 comes out as
    // "01" either way. Board 3 gives "21".
    if (board <= 1)
        return QStringLiteral("01");
    if (board > kMaxType2Boards)
        return {};
    // Board b answers to the decimal digits of b - 1 followed by 1.
    return QString::number(board - 1) + QLatin1Char('1');
}

QString sixteenChannel(const QString &address, int front, int back)
{
    return QStringLiteral("55 14 0C AA AA ") + address + QLatin1Char(' ') + hh(front) + QLatin1Char(' ')
        + hh(back) + QStringLiteral(" 00 00 00 00");
}

QString answeringBoard(qint64 comChannel, qint64 comNumber, int boards, bool on)
{
    if (comNumber < 1 || comNumber > 255)
        return {};
    // With a single board comChannel is ignored and the board byte stays 00.
    QString board = QStringLiteral("00");
    if (boards >= 2) {
        if (comChannel < 1 || comChannel > kMaxType3Boards)
            return {};
        // Decimal digits stand in a hex text: channel 11 becomes "10", sent as byte 0x10.
        board = dd(comChannel - 1);
    }
    return QStringLiteral("FF ") + board + QLatin1Char(' ') + hh(comNumber)
        + (on ? QStringLiteral(" 01 55") : QStringLiteral(" 00 55"));
}

QString asciiCommand(qint64 comNumber, bool on)
{
    if (comNumber < 1 || comNumber > 98)
        return {};
    return QLatin1Char('#') + dd(comNumber) + (on ? QStringLiteral("O$") : QStringLiteral("C$"));
}

QStringList allTables(int type, int boards, bool on)
{
    QStringList frames;
    switch (type) {
    case 1:
        frames << (on ? QStringLiteral("AA CC CC 55 94 E3") : QStringLiteral("AA DD DD 66 94 E3"));
        break;
    case 2:
        // No boards means no frames here, whereas type 3 below still sends one.
        for (int b = 1; b <= qMin(boards, kMaxType2Boards); ++b)
            frames << QStringLiteral("55 14 0C AA AA ") + sixteenChannelAddress(b)
                    + (on ? QStringLiteral(" FF FF 00 00 00 00") : QStringLiteral(" 00 00 00 00 00 00"));
        break;
    case 3:
        if (boards < 2) {
            frames << (on ? QStringLiteral("FF 00 00 01 55") : QStringLiteral("FF 00 00 00 55"));
        } else {
            for (int b = 0; b < qMin(boards, kMaxType3Boards); ++b)
                frames << QStringLiteral("FF ") + dd(b)
                        + (on ? QStringLiteral(" 00 01 55") : QStringLiteral(" 00 00 55"));
        }
        break;
    case 4:
    case 5:
        frames << (on ? QStringLiteral("#99O$") : QStringLiteral("#00C$"));
        break;
    default:
        break;
    }
    return frames;
}

QByteArray bytesOf(int type, const QString &frame)
{
    if (type == 4 || type == 5)
        return frame.toUtf8();
    // fromHex skips the spaces between the pairs, and an empty frame gives no bytes.
    return QByteArray::fromHex(frame.toLatin1());
}

} // namespace LightFrames
