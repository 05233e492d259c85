#pragma once

#include <QString>
#include <QStringList>

// The command frames of the relay boards and serial controllers (device types 1 to 5): hex
// byte texts ("AA AA 0a 33 94 E3") for types 1 to 3, ASCII commands ("#07O$") for 4 and 5.
// Values in, texts out. A frame for one table is empty when the table's channel or board does
// not fit it: such a frame would switch another relay, or every table at once.
namespace LightFrames {

// n as two lower-case hex digits with a leading zero.
QString hh(qint64 n);
// n in decimal with a leading zero below 10.
QString dd(qint64 n);

// Largest board count a type 2 port can address (addresses "01", "11" … "91").
constexpr int kMaxType2Boards = 10;
// Largest board count a type 3 port can address (board bytes 00 … 99).
constexpr int kMaxType3Boards = 100;

// Type 1: relay `comNumber` (1 to 255).
QString relayBoard(qint64 comNumber, bool on);
// Type 2: the board's address (1 to kMaxType2Boards; 0 or less is board 1); empty beyond.
QString sixteenChannelAddress(qint64 board);
// Type 2: a board's frame carrying the masks of its sixteen channels (front 1-8, back 9-16).
QString sixteenChannel(const QString &address, int front, int back);
// Type 3: channel `comNumber` (1 to 255); with two boards or more, on board `comChannel`
// (1 to kMaxType3Boards).
QString answeringBoard(qint64 comChannel, qint64 comNumber, int boards, bool on);
// Types 4 and 5: address `comNumber` (1 to 98; 0 and 99 are the all-tables addresses).
QString asciiCommand(qint64 comNumber, bool on);

// The frames that switch all tables of a port of `type`, in sending order. Type 2 and 3 send
// one frame per board (boards beyond what the type can address are left out).
QStringList allTables(int type, int boards, bool on);

// The frame text as bytes: hex pairs for types 1 to 3, the text itself for 4 and 5.
QByteArray bytesOf(int type, const QString &frame);

// The probe a type 3 controller answers.
constexpr const char *kProbe = "FF 00 2F 2F 55";

} // namespace LightFrames
