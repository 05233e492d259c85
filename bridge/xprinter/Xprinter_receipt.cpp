#include "bridge/xprinter/Xprinter.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "platform/PrintDevice.h"
#include "services/BridgeReply.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QJsonDocument>
#include <QPainter>
#include <QPrinter>

namespace {

constexpr double kReceiptHeightMm = 3000;
constexpr int kRuleDashes = 54;
constexpr int kDocketRuleDashes = 83;

QFont receiptFont(int pointSize)
{
    QFont font(QString::fromUtf8(PrintDevice::kReceiptFamily));
    font.setPointSize(pointSize);
    font.setWeight(QFont::Normal);
    font.setItalic(false);
    return font;
}

// The lines "0" … n−1 of a receipt request, n being its number of keys without "printHandover".
QString lineText(const QJsonObject &data, int i)
{
    return data.value(QString::number(i)).toString();
}

// The roll the receipt is laid out for: a venue that has not chosen its paper yet (or holds a
// width no printer takes) prints on the 58 mm roll its settings form shows as chosen, rather than
// on a page of no width.
int paperWidthMm()
{
    return g_nPrinterSize == 80 ? 80 : 58;
}

// Puts the paper and font size settings back when a print ends, whichever way.
struct PrinterSettingsKept
{
    int fontSize = g_nPrinterFontSize;
    int paper = g_nPrinterSize;
    ~PrinterSettingsKept()
    {
        g_nPrinterFontSize = fontSize;
        g_nPrinterSize = paper;
    }
};

// The text width on the painter's page: the layout's, never past the roll's edge (what a rectangle
// holds beyond the paper is not printed).
int textWidth(QPainter *painter, int x, int layoutWidth)
{
    return qMax(1, qMin(layoutWidth, painter->device()->width() - x));
}

// A rule of `dashes` "-" in the painter's font, as many of them as the width holds.
QString rule(QPainter *painter, int width, int dashes)
{
    const int dash = painter->fontMetrics().horizontalAdvance(QLatin1Char('-'));
    return QString(dash > 0 ? qMin(dashes, width / dash) : dashes, QLatin1Char('-'));
}

// Draws a rule of `dashes` on one line (cut at the width, never wrapped); y moves past it.
void drawRule(QPainter *painter, int x, int &y, int width, int lineHeight, int dashes)
{
    painter->drawText(QRect(x, y, width, lineHeight), Qt::AlignLeft, rule(painter, width, dashes));
    y += lineHeight;
}

// Draws `text` in the painter's font wrapped over as many lines of `width` as it needs (within a
// word too long for a line as well), so that every part of it is printed; the block is at least
// `lineHeight` tall and y moves past it.
void drawWhole(QPainter *painter, int x, int &y, int width, int lineHeight, const QString &text)
{
    constexpr int kWrap = Qt::TextWordWrap | Qt::TextWrapAnywhere;
    const QRect needed = painter->boundingRect(QRect(x, y, width, 1 << 20), kWrap, text);
    const int height = qMax(lineHeight, needed.height());
    painter->drawText(QRect(x, y, width, height), kWrap, text);
    y += height;
}

// The venue's QR picture and its caption under a receipt or docket. A picture that cannot be
// read leaves its blank.
void drawQrPicture(QPainter *painter, int x, int &y, int width)
{
    if (g_strQrCodeUrl.isEmpty())
        return;
    const QImage picture(g_strAppDirPath + g_strQrCodeUrl);
    if (!picture.isNull())
        painter->drawImage(QRect(0, y, 180, 180), picture);
    y += 180;
    if (!g_strQrCodeDescribe.isEmpty())
        drawWhole(painter, x, y, width, painter->fontMetrics().height(), g_strQrCodeDescribe);
}

} // namespace

void Xprinter::receiptGeometry()
{
    static const int k58Sizes[] = { 7, 8, 9 };
    static const int k58Widths[] = { 500, 420, 400 };
    static const int k80Sizes[] = { 8, 10, 12 };
    static const int k80Widths[] = { 600, 480, 400 };
    const int setting = g_nPrinterFontSize;
    const bool known = setting >= 1 && setting <= 3;
    const int paper = paperWidthMm();
    if (paper == 58) {
        if (known)
            m_fontSize = k58Sizes[setting - 1];
        m_width = known ? k58Widths[setting - 1] : 420;
    } else {
        if (known)
            m_fontSize = k80Sizes[setting - 1];
        m_width = known ? k80Widths[setting - 1] : 400;
    }
}

void Xprinter::printPage(QPainter *painter, QJsonObject data)
{
    const int x = m_startx;
    int y = m_starty;
    receiptGeometry();
    if (data.value(QStringLiteral("printHandover")).toVariant().toInt() != 0)
        m_fontSize = 7;
    data.remove(QStringLiteral("printHandover"));
    const int n = data.size();
    const int width = textWidth(painter, x, m_width);

    // Every text is printed whole: wrapped over the lines it needs at the roll's width, in the
    // font it is drawn in, whatever the paper and font size (chosen or not).
    painter->setPen(QPen(Qt::black));
    const QFont body = receiptFont(m_fontSize);
    painter->setFont(receiptFont(15));
    const int H = painter->fontMetrics().height(); // the title's line, the least a footer takes
    drawWhole(painter, x, y, width, H, g_strStadiumName);

    painter->setFont(body);
    const int L = painter->fontMetrics().height();
    if (!g_strPrintTopWelcome.isEmpty())
        drawWhole(painter, x, y, width, L, g_strPrintTopWelcome);
    drawWhole(painter, x, y, width, L,
        QStringLiteral("打印时间:") + SystemClock::now().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")));
    drawWhole(painter, x, y, width, L, QStringLiteral("收银员:") + g_strOperatorName);
    drawRule(painter, x, y, width, L, kRuleDashes);

    for (int i = 0; i < n; ++i) {
        const QString text = lineText(data, i);
        if (!text.isEmpty())
            drawWhole(painter, x, y, width, L, text);
    }
    drawWhole(painter, x, y, width, L, QStringLiteral("  "));

    for (const QString &footer : { g_strPrintBottomEnd, g_strPrintStadiumTel, g_strPrintStadiumAddress })
        if (!footer.isEmpty())
            drawWhole(painter, x, y, width, H, footer);

    drawQrPicture(painter, x, y, width);
    painter->drawText(QRect(x, y, width, L), Qt::AlignLeft, rule(painter, width, kRuleDashes));
    m_startx = 0;
    m_starty = 0;
}

void Xprinter::printDocument(QPrinter *printer)
{
    if (printer)
        PrintDevice::paint(*printer, [this](QPainter *p) { printPage(p, m_printData); });
}

QJsonObject Xprinter::alonePrint(QJsonObject data)
{
    const bool handover = data.value(QStringLiteral("printHandover")).toVariant().toInt() != 0;
    m_printData = data;
    PrinterSettingsKept kept;
    if (handover)
        g_nPrinterFontSize = 1;
    auto printer = PrintDevice::open(g_strPrinterName, paperWidthMm(), kReceiptHeightMm);
    if (!printer)
        return BridgeReply::fail(QStringLiteral("打印失败:未找到打印机"));
    if (!PrintDevice::paint(*printer, [this](QPainter *p) { printPage(p, m_printData); }))
        return BridgeReply::fail(QStringLiteral("打印失败"));

    QString detail;
    QJsonObject lines = data;
    lines.remove(QStringLiteral("printHandover"));
    for (int i = 0; i < lines.size(); ++i)
        detail += lineText(lines, i) + QLatin1Char(';');
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("定单"), QStringLiteral("打印小票"), detail);
    return BridgeReply::ok(QStringLiteral("请求成功"));
}

// The receipt as the printer would have it, written as a PDF file the page shows; printing
// from there is an alonePrint of the same lines.
QJsonObject Xprinter::printWithPreview(QJsonObject data)
{
    m_printData = data;
    const QString path = previewPath();
    QDir().mkpath(QFileInfo(path).absolutePath());
    auto printer = PrintDevice::openPdf(path, paperWidthMm(), kReceiptHeightMm);
    if (!PrintDevice::paint(*printer, [this](QPainter *p) { printPage(p, m_printData); }))
        return BridgeReply::fail(QStringLiteral("打印失败"));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return BridgeReply::fail(QStringLiteral("打印失败"));
    return BridgeReply::ok(QStringLiteral("请求成功"),
                           QJsonObject { { "file", path },
                                         { "pdf", QString::fromLatin1(file.readAll().toBase64()) } });
}

void Xprinter::inventoryReceiptprintPage(QPainter *painter, QJsonObject data, int type)
{
    receiptGeometry();
    if (data.value(QStringLiteral("printHandover")).toVariant().toInt() != 0)
        m_fontSize = 7;
    data.remove(QStringLiteral("printHandover"));
    m_startx = 0;
    m_starty = 0;
    const int x = m_startx;
    int y = m_starty;
    const int width = textWidth(painter, x, m_width);

    painter->setPen(QPen(Qt::black));
    const QFont body = receiptFont(m_fontSize);
    painter->setFont(receiptFont(15));
    const int H = painter->fontMetrics().height();
    drawWhole(painter, x, y, width, H, g_strStadiumName);

    painter->setFont(body);
    const int L = painter->fontMetrics().height();
    auto line = [&](const QString &text) { drawWhole(painter, x, y, width, L, text); };
    line(QStringLiteral("打印时间:") + SystemClock::now().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")));
    line(QStringLiteral("收银员:") + g_strOperatorName);
    line(type == 0 ? QStringLiteral("名称:商品入库单") : type == 1 ? QStringLiteral("名称:台内商品") : QString());
    if (type == 1) {
        line(data.value(QStringLiteral("poolTableId")).toString());
        data.remove(QStringLiteral("poolTableId"));
    }
    drawRule(painter, x, y, width, L, kDocketRuleDashes);

    const int cells = type == 1 ? 5 : 4;
    const int groups = type == 0 || type == 1 ? data.size() / cells : 0;
    static const char *const kSeparators[] = { "     ", "    ", "   " };
    const QString separator = g_nPrinterFontSize >= 1 && g_nPrinterFontSize <= 3
        ? QString::fromLatin1(kSeparators[g_nPrinterFontSize - 1])
        : QString();
    const QString spaces(7, QLatin1Char(' '));
    auto cell = [&](int key) { return data.value(QString::number(key)).toString(); };
    for (int i = 0; i < groups; ++i) {
        const int b = cells * i;
        if (i == 0) {
            QStringList titles { cell(1), cell(0), cell(2), cell(3) };
            if (type == 1)
                titles << cell(4);
            line(titles.join(separator));
            continue;
        }
        line(cell(b + 1));
        QStringList values { cell(b), cell(b + 2), cell(b + 3) };
        if (type == 1)
            values << cell(b + 4);
        line(values.join(spaces));
    }
    painter->drawText(QRect(x, y, width, L), Qt::AlignLeft, rule(painter, width, kDocketRuleDashes));
    line(QStringLiteral("  "));

    for (const QString &footer : { g_strPrintBottomEnd, g_strPrintStadiumTel, g_strPrintStadiumAddress })
        if (!footer.isEmpty())
            drawWhole(painter, x, y, width, H, footer);
    drawQrPicture(painter, x, y, width);
    painter->drawText(QRect(x, y, width, L), Qt::AlignLeft, rule(painter, width, kDocketRuleDashes));
    m_startx = 0;
    m_starty = 0;
}

void Xprinter::printDocument1(QPrinter *printer, int type)
{
    if (printer)
        PrintDevice::paint(*printer, [this, type](QPainter *p) { inventoryReceiptprintPage(p, m_printData, type); });
}

QJsonObject Xprinter::printDocket(const QJsonObject &data, int type)
{
    qDebug().noquote() << "docket" << type << QJsonDocument(data).toJson(QJsonDocument::Compact);
    m_printData = data;
    auto printer = PrintDevice::open(g_strPrinterName, paperWidthMm(), kReceiptHeightMm);
    if (!printer)
        return BridgeReply::fail(QStringLiteral("打印失败:未找到打印机"));
    if (!PrintDevice::paint(*printer, [this, type](QPainter *p) { inventoryReceiptprintPage(p, m_printData, type); }))
        return BridgeReply::fail(QStringLiteral("打印失败"));
    return BridgeReply::ok(QStringLiteral("请求成功"));
}

QJsonObject Xprinter::inventoryReceiptPrinting(QJsonObject data)
{
    return printDocket(data, 0);
}

QJsonObject Xprinter::poolTablePrinting(QJsonObject data)
{
    return printDocket(data, 1);
}
