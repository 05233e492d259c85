/*
 * Runs the waiting queue kept in rowTables: parties are added or edited, listed, called by voice
 * and given a printed ticket. Adding, editing and listing first call cleanUpRowTables, which drops
 * the rows of earlier business days and so lets the numbering start again at 1. A ticket print
 * passes its request through m_printData to paintQueueTicket, which looks the queue number up
 * again by row id. The painter also shares m_startx, m_starty, m_width and m_fontSize with the
 * other prints of the class.
 */
#include "bridge/xprinter/Xprinter.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "platform/PrintDevice.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/notices/TTsMessageClass.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPrinter>

#include <cmath>

namespace {

// These texts are both what the status column stores and what returnAllrowTables filters by, so
// rows already stored under an old text would no longer match after a change here.
const QString kWaiting = QStringLiteral("等待中");
const QString kCalled = QStringLiteral("已叫号");

// A whole JSON number; anything else counts as 0.
qint64 wholeNumber(const QJsonObject &data, const char *key)
{
    qint64 value = 0;
    return JsonRead::sentAsInteger(data.value(QLatin1String(key)), &value) ? value : 0;
}

QString textOf(const QJsonObject &data, const char *key)
{
    return data.value(QLatin1String(key)).toString();
}

// The queue number of the party in row `id`; nothing when there is no such row.
std::optional<qint64> rowNumberOf(qint64 id, const char *function)
{
    const auto row = firstRow(QStringLiteral("SELECT rowNumber FROM rowTables WHERE id = ?"), { id }, function);
    if (!row)
        return std::nullopt;
    return row->value(0).toLongLong();
}

QFont ticketFont(int pointSize)
{
    QFont font(QString::fromUtf8(PrintDevice::kReceiptFamily));
    font.setPointSize(pointSize);
    return font;
}

} // namespace

// The list holds the current business day: from the opening hour of today, or of yesterday
// while today's has not come yet, so that the parties of a late evening stay past midnight.
void Xprinter::cleanUpRowTables()
{
    int hour = 0;
    const auto row = firstRow(QStringLiteral("SELECT openTime FROM stadium"), {}, "Xprinter::cleanUpRowTables");
    if (row) {
        bool ok = false;
        // Only the hour counts: "09:30" gives 9. A missing row, unreadable text or an hour outside
        // 0 to 23 leaves 0, so the day then starts at midnight.
        const int h = row->value(0).toString().section(QLatin1Char(':'), 0, 0).trimmed().toInt(&ok);
        if (ok && h >= 0 && h <= 23)
            hour = h;
    }
    const QDateTime now = SystemClock::now();
    QDateTime cutOff(now.date(), QTime(hour, 0, 0));
    // With an opening hour of 10, at 02:00 today's 10:00 is still ahead, so the cut-off moves to
    // 10:00 yesterday; at 11:00 it stays at 10:00 today.
    if (now < cutOff)
        cutOff = cutOff.addDays(-1);
    // The cut-off is compared with the stored datetime as text, so it must be written in the same
    // format insertAndUpdate uses for the column.
    Write::run(Write::Statement(QStringLiteral("DELETE FROM rowTables WHERE datetime < ?"),
                                { cutOff.toString(TimeText::kDateTime) }),
               Mirror::None, "Xprinter::cleanUpRowTables", __LINE__);
}

QJsonObject Xprinter::insertAndUpdate(QJsonObject data)
{
    const QString now = SystemClock::now().toString(TimeText::kDateTime);
    const QString poolTableType = QString::number(wholeNumber(data, "poolTableType"));
    const QString name = textOf(data, "name");
    const QString telphone = textOf(data, "telphone");
    const QString notes = textOf(data, "notes");
    // The mere presence of the key "id" makes this an edit, whatever its value.
    const bool edit = data.contains(QStringLiteral("id"));
    const qint64 id = wholeNumber(data, "id");
    const bool isPrint = data.value(QStringLiteral("isPrint")).toBool(false);

    // Has to come before the insert below: rows left from an earlier day would otherwise raise
    // max(rowNumber) and the new day would not start at 1.
    cleanUpRowTables();
    qint64 printId = id;
    if (edit) {
        // An edit puts the party back to waiting and renews its datetime, but leaves rowNumber
        // alone, so a ticket already handed out keeps its number.
        if (!Write::run(Write::Statement(QStringLiteral("UPDATE rowTables SET poolTableType = ?, name = ?, "
                                                        "telphone = ?, status = ?, notes = ?, datetime = ? "
                                                        "WHERE id = ?"),
                                         { poolTableType, name, telphone, kWaiting, notes, now, id }),
                        Mirror::None, "Xprinter::insertAndUpdate", __LINE__))
            return BridgeReply::fail(QStringLiteral("执行失败"));
    } else {
        // The queue number is stored with the row: one more than the day's highest.
        QSqlQuery top(g_dbLocal);
        // With rows 1, 2 and 5 the next party gets 6; gaps are not filled. On an empty table max()
        // is null, which ifnull turns into 0, so the first number is 1.
        if (!top.exec(QStringLiteral("SELECT ifnull(max(rowNumber), 0) FROM rowTables")) || !top.next())
            return BridgeReply::fail(QStringLiteral("执行失败"));
        const qint64 number = top.value(0).toLongLong() + 1;
        const auto newId = Write::insert(
            Write::Statement(QStringLiteral("INSERT INTO rowTables (rowNumber, poolTableType, name, telphone, "
                                            "status, notes, datetime) VALUES (?, ?, ?, ?, ?, ?, ?)"),
                             { number, poolTableType, name, telphone, kWaiting, notes, now }),
            Mirror::None, "Xprinter::insertAndUpdate", __LINE__);
        if (!newId)
            return BridgeReply::fail(QStringLiteral("执行失败"));
        printId = *newId;
    }
    // Printing comes after the row is stored, as the ticket reads its number from there. Its reply
    // is not passed on: the answer below speaks of the stored row alone.
    if (isPrint)
        rowPrinting(QJsonObject { { "id", printId } });
    return BridgeReply::ok(edit ? QStringLiteral("修改成功") : QStringLiteral("插入成功"));
}

QJsonObject Xprinter::returnAllrowTables(QJsonObject data)
{
    cleanUpRowTables();
    // The condition 1=1 lets each filter below be added with AND, whether or not another came
    // before it.
    QString sql = QStringLiteral("SELECT * FROM rowTables where 1=1 ");
    const qint64 status = wholeNumber(data, "status");
    if (status != 0) {
        // A status other than 0, 1 or 2 is turned into a text that neither insertAndUpdate nor
        // callRowNumbers stores.
        const QString text = status == 1 ? kWaiting : status == 2 ? kCalled : QStringLiteral("未知状态");
        sql += QStringLiteral(" AND status = ") + SqlQuote::text(text) + QLatin1Char(' ');
    }
    const qint64 type = wholeNumber(data, "poolTableType");
    if (type != 0)
        sql += QStringLiteral(" And poolTableType = ") + SqlQuote::text(QString::number(type)) + QLatin1Char(' ');
    const QString keyword = textOf(data, "keyword");
    if (!keyword.isEmpty()) {
        const QString k = SqlQuote::text(keyword);
        // The filtered query becomes a subquery so that the OR between telphone and name applies
        // only to rows that passed the filters. Added directly, AND would bind tighter and a name
        // match would get past status and type. instr() gives 0 when the keyword does not occur.
        sql = QStringLiteral("SELECT * FROM(") + sql + QStringLiteral(") AS subquery WHERE instr(telphone, ") + k
            + QStringLiteral(") > 0 or instr(name, ") + k + QStringLiteral(") > 0 ");
    }
    return BridgeReply::ok(QStringLiteral("查询成功"), Database::selectList(sql));
}

// Calls the party of row "id" by its queue number.
QJsonObject Xprinter::callRowNumbers(QJsonObject data)
{
    const qint64 id = wholeNumber(data, "id");
    const auto number = rowNumberOf(id, "Xprinter::callRowNumbers");
    if (!number)
        return BridgeReply::fail(QStringLiteral("叫号失败"));
    // The status is stored before anything is spoken, so a failed update is not announced.
    if (!Write::run(Write::Statement(QStringLiteral("UPDATE rowTables set status = ? where id = ?"), { kCalled, id }),
                    Mirror::None, "Xprinter::callRowNumbers", __LINE__))
        return BridgeReply::fail(QStringLiteral("叫号失败"));
    const QString n = QString::number(*number);
    const QString call = n + QStringLiteral("号等位顾客请到前台");
    // The sentence is joined to itself so that the call is heard twice.
    TTsMessageClass::instance()->speak(call + call);
    return BridgeReply::ok(QStringLiteral("叫号成功"));
}

QJsonObject Xprinter::rowPrinting(QJsonObject data)
{
    // The paint callback below takes its data from this member, so it has to be set before
    // painting.
    m_printData = data;
    if (!rowNumberOf(wholeNumber(data, "id"), "Xprinter::rowPrinting"))
        return BridgeReply::fail(QStringLiteral("打印失败:没有该排号"));
    auto printer = PrintDevice::open(g_strPrinterName, 58, 500);
    if (!printer)
        return BridgeReply::fail(QStringLiteral("打印失败:未找到打印机"));
    if (!PrintDevice::paint(*printer, [this](QPainter *p) { paintQueueTicket(p, m_printData); }))
        return BridgeReply::fail(QStringLiteral("打印失败"));
    return BridgeReply::ok(QStringLiteral("打印成功"));
}

void Xprinter::paintQueueTicket(QPainter *painter, QJsonObject data)
{
    const qint64 id = wholeNumber(data, "id");
    // rowPrinting has already checked that the row exists; should it be gone by now, the row id is
    // printed in place of the queue number.
    const qint64 number = rowNumberOf(id, "Xprinter::paintQueueTicket").value_or(id);
    const int setting = g_nPrinterFontSize;
    // Setting 2 gives 10 points on 80 mm paper and 7 on other paper. A setting outside 1 to 3
    // would index past the tables, so m_fontSize then keeps its last value.
    if (setting >= 1 && setting <= 3) {
        static const int k80[] = { 8, 10, 12 };
        static const int kOther[] = { 5, 7, 9 };
        m_fontSize = g_nPrinterSize == 80 ? k80[setting - 1] : kOther[setting - 1];
    }
    painter->setPen(QPen(Qt::black));
    painter->setFont(ticketFont(8));
    const QFontMetrics small = painter->fontMetrics();
    const QFont base = ticketFont(m_fontSize);
    painter->setFont(base);
    const QFontMetrics metrics = painter->fontMetrics();
    const int h = metrics.height();
    int x = m_startx;
    int y = m_starty;
    const int W = m_width;
    // x and y are captured by reference: each call moves y down, and the later reset of x to 0
    // applies to the calls after it.
    auto line = [&](const QString &text, int height) {
        painter->drawText(QRect(x, y, W, height), Qt::TextWordWrap, text);
        y += height;
    };
    const QString rule(34, QLatin1Char('-'));
    // A text wider than the ticket wraps over as many lines as it needs.
    auto wrappedText = [&](const QString &text, int advance, int lineHeight) {
        if (advance > W) {
            // An advance of 900 on a width of 420 is 2.14 lines, rounded up to 3, each given 2
            // units of extra height. The division must be in double, as an integer one would give
            // 2. An empty text has advance 0 and takes no space.
            line(text, static_cast<int>(std::ceil(static_cast<double>(advance) / W)) * (lineHeight + 2));
        } else if (advance > 0) {
            painter->drawText(QRect(x, y, W, lineHeight), Qt::AlignLeft, text);
            y += lineHeight;
        }
    };

    line(QStringLiteral("  "), h);
    painter->setFont(ticketFont(15));
    line(g_strStadiumName, 2 * h);
    painter->setFont(base);
    line(QStringLiteral("打印时间:") + SystemClock::now().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")), h);
    line(QStringLiteral("收银员:") + g_strOperatorName, h);
    line(rule, h);
    painter->setFont(ticketFont(50));
    // The number is drawn at 50 points in a block five body lines high, set 80 units to the right
    // of the other text.
    painter->drawText(QRect(x + 80, y, W, 5 * h), Qt::TextWordWrap, QString::number(number));
    y += 5 * h;
    painter->setFont(base);
    m_startx = 0;
    x = 0;
    line(QStringLiteral("  "), h);
    for (const QString &footer : { g_strPrintBottomEnd, g_strPrintStadiumTel, g_strPrintStadiumAddress })
        wrappedText(footer, metrics.horizontalAdvance(footer), h);
    line(QStringLiteral("  "), h);
    line(QStringLiteral("  "), h);
    if (!g_strQrCodeUrl.isEmpty()) {
        const QImage picture(g_strAppDirPath + g_strQrCodeUrl);
        if (!picture.isNull())
            painter->drawImage(QRect(7, y, 180, 180), picture);
        // Moves down even when the picture could not be read, so the caption keeps its place under
        // a blank.
        y += 180;
        wrappedText(g_strQrCodeDescribe, small.horizontalAdvance(g_strQrCodeDescribe), small.height());
    }
    line(QStringLiteral("  "), h);
    line(QStringLiteral("  "), h);
    painter->drawText(QRect(x, y, W, h), Qt::TextWordWrap, rule);
    // Together with m_startx above, this puts the shared origin back to the top left for the next
    // print.
    m_starty = 0;
}
