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

#include <cmath>

namespace {

constexpr double kReceiptHeightMm = 3000;
const QString kRule = QString(54, QLatin1Char('-'));
const QString kDocketRule = QString(83, QLatin1Char('-'));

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

// A text wider than the text width: its head ending in an ellipsis, then its tail beginning with
// one, each on a line of `height`, both measured with `measure`.
void drawHeadAndTail(QPainter *painter, int x, int &y, int width, int height, const QFontMetrics &measure,
                     const QString &text, int textWidth, int allowance)
{
    painter->drawText(QRect(x, y, width, height), Qt::TextWordWrap, measure.elidedText(text, Qt::ElideRight, width));
    y += height;
    painter->drawText(QRect(x, y, width, height), Qt::TextWordWrap,
                      measure.elidedText(text, Qt::ElideLeft, textWidth - width + allowance));
    y += height;
}

// The venue's QR picture and its caption under a receipt or docket. A picture that cannot be
// read leaves its blank.
void drawQrPicture(QPainter *painter, int x, int &y, int width, const QFontMetrics &caption,
                   const QFontMetrics &measure, int allowance)
{
    if (g_strQrCodeUrl.isEmpty())
        return;
    const QImage picture(g_strAppDirPath + g_strQrCodeUrl);
    if (!picture.isNull())
        painter->drawImage(QRect(0, y, 180, 180), picture);
    y += 180;
    const int w = caption.horizontalAdvance(g_strQrCodeDescribe);
    const int C = caption.height();
    if (w > width) {
        drawHeadAndTail(painter, x, y, width, C, measure, g_strQrCodeDescribe, w, allowance);
    } else if (w > 0) {
        painter->drawText(QRect(x, y, width, C), Qt::AlignLeft, g_strQrCodeDescribe);
        y += C;
    }
}

} // namespace

void Xprinter::receiptGeometry(int *allowance)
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
    *allowance = 60;
}

void Xprinter::printPage(QPainter *painter, QJsonObject data)
{
    const int x = m_startx;
    int y = m_starty;
    int allowance = 50;
    receiptGeometry(&allowance);
    if (data.value(QStringLiteral("printHandover")).toVariant().toInt() != 0)
        m_fontSize = 7;
    data.remove(QStringLiteral("printHandover"));
    const int n = data.size();

    painter->setPen(QPen(Qt::black));
    const QFont body = receiptFont(m_fontSize);
    const QFont title = receiptFont(15);
    painter->setFont(body);
    const QFontMetrics captionMetrics = painter->fontMetrics();
    painter->setFont(title);
    const QFontMetrics measure = painter->fontMetrics();
    const int titleHeight = measure.height();
    painter->drawText(QRect(x, y, m_width, titleHeight), Qt::TextWordWrap, g_strStadiumName);
    y += titleHeight;

    painter->setFont(body);
    const int L = painter->fontMetrics().height();
    auto wrapped = [&](const QString &text, int height) {
        painter->drawText(QRect(x, y, m_width, height), Qt::TextWordWrap, text);
        y += height;
    };
    if (!g_strPrintTopWelcome.isEmpty()) {
        painter->drawText(QRect(x, y, m_width, L), Qt::AlignLeft, g_strPrintTopWelcome);
        y += L;
    }
    wrapped(QStringLiteral("打印时间:") + SystemClock::now().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")), L);
    wrapped(QStringLiteral("收银员:") + g_strOperatorName, L);
    wrapped(kRule, L);

    for (int i = 0; i < n; ++i) {
        const QString text = lineText(data, i);
        if (text.isEmpty())
            continue;
        const int w = measure.horizontalAdvance(text);
        if (w == 0)
            continue;
        if (w <= m_width)
            wrapped(text, L);
        else
            drawHeadAndTail(painter, x, y, m_width, L, measure, text, w, allowance);
    }
    wrapped(QStringLiteral("  "), L);

    const int H = measure.height();
    for (const QString &footer : { g_strPrintBottomEnd, g_strPrintStadiumTel, g_strPrintStadiumAddress }) {
        const int w = measure.horizontalAdvance(footer);
        if (w == 0)
            continue;
        if (w <= m_width) {
            wrapped(footer, H);
        } else {
            // Wrapped over as many lines as its width needs.
            const int k = static_cast<int>(std::ceil(static_cast<double>(w) / m_width));
            wrapped(footer, k * (H + 2));
        }
    }

    drawQrPicture(painter, x, y, m_width, captionMetrics, measure, allowance);
    painter->drawText(QRect(x, y, m_width, L), Qt::TextWordWrap, kRule);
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
    int allowance = 50;
    receiptGeometry(&allowance);
    if (data.value(QStringLiteral("printHandover")).toVariant().toInt() != 0)
        m_fontSize = 7;
    data.remove(QStringLiteral("printHandover"));
    m_startx = 0;
    m_starty = 0;
    const int x = m_startx;
    int y = m_starty;

    painter->setPen(QPen(Qt::black));
    const QFont body = receiptFont(m_fontSize);
    painter->setFont(body);
    const QFontMetrics captionMetrics = painter->fontMetrics();
    painter->setFont(receiptFont(15));
    const QFontMetrics measure = painter->fontMetrics();
    painter->drawText(QRect(x, y, m_width, measure.height()), Qt::TextWordWrap, g_strStadiumName);
    y += measure.height();

    painter->setFont(body);
    const int L = painter->fontMetrics().height();
    auto line = [&](const QString &text) {
        painter->drawText(QRect(x, y, m_width, L), Qt::TextWordWrap, text);
        y += L;
    };
    line(QStringLiteral("打印时间:") + SystemClock::now().toString(QStringLiteral("yyyy.MM.dd hh:mm:ss")));
    line(QStringLiteral("收银员:") + g_strOperatorName);
    line(type == 0 ? QStringLiteral("名称:商品入库单") : type == 1 ? QStringLiteral("名称:台内商品") : QString());
    if (type == 1) {
        line(data.value(QStringLiteral("poolTableId")).toString());
        data.remove(QStringLiteral("poolTableId"));
    }
    line(kDocketRule);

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
    painter->drawText(QRect(x, y, m_width, L), Qt::TextWordWrap, kDocketRule);
    line(QStringLiteral("  "));

    const int H = measure.height();
    for (const QString &footer : { g_strPrintBottomEnd, g_strPrintStadiumTel, g_strPrintStadiumAddress }) {
        const int w = measure.horizontalAdvance(footer);
        if (w == 0)
            continue;
        if (w <= m_width) {
            painter->drawText(QRect(x, y, m_width, H), Qt::TextWordWrap, footer);
            y += H;
        } else {
            drawHeadAndTail(painter, x, y, m_width, H, measure, footer, w, allowance);
        }
    }
    drawQrPicture(painter, x, y, m_width, captionMetrics, measure, allowance);
    painter->drawText(QRect(x, y, m_width, L), Qt::TextWordWrap, kDocketRule);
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
