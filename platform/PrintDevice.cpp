#include "platform/PrintDevice.h"

#include <QDir>
#include <QFont>
#include <QFontDatabase>
#include <QDebug>
#include <QPageLayout>
#include <QPainter>
#include <QPageSize>
#include <QPrinter>
#include <QPrinterInfo>

namespace PrintDevice {

const char *const kReceiptFamily = "微软雅黑";
const char *const kFilePrinterVariable = "TAV_FILE_PRINTER";

namespace {

struct FilePrinter
{
    QString name;
    QString directory;
    QString lastFile;
    int jobs = 0;
};

FilePrinter &filePrinter()
{
    static FilePrinter printer;
    return printer;
}

void setUp(QPrinter &printer, double widthMm, double heightMm)
{
    printer.setPageSize(QPageSize(QSizeF(widthMm, heightMm), QPageSize::Millimeter, QString(),
                                  QPageSize::ExactMatch));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    printer.setFullPage(false);
    printer.setResolution(120);
}

} // namespace

void installFontFallback()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    const QString family = QString::fromUtf8(kReceiptFamily);
    if (QFontDatabase().families().contains(family))
        return;
    // Packaged with the program's set-up (fonts-wqy-microhei); any CJK family found after it.
    QStringList fallbacks { QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                            QStringLiteral("Droid Sans Fallback") };
    for (const QString &f : QFontDatabase().families(QFontDatabase::SimplifiedChinese))
        if (!fallbacks.contains(f))
            fallbacks << f;
    QFont::insertSubstitutions(family, fallbacks);
}

QStringList printerNames()
{
    QStringList names = QPrinterInfo::availablePrinterNames();
    if (!filePrinter().name.isEmpty()) {
        names.removeAll(filePrinter().name);
        names.prepend(filePrinter().name);
    }
    return names;
}

void useFilePrinter(const QString &name, const QString &directory)
{
    FilePrinter &p = filePrinter();
    p.name = name;
    p.directory = directory;
    p.lastFile.clear();
    if (!name.isEmpty())
        QDir().mkpath(directory);
}

bool useFilePrinterFromEnvironment()
{
    const QString text = qEnvironmentVariable(kFilePrinterVariable);
    const int eq = text.indexOf(QLatin1Char('='));
    if (eq <= 0 || eq == text.size() - 1)
        return false;
    useFilePrinter(text.left(eq), text.mid(eq + 1));
    return true;
}

QString lastFile()
{
    return filePrinter().lastFile;
}

std::unique_ptr<QPrinter> open(const QString &name, double widthMm, double heightMm)
{
    if (name.isEmpty())
        return nullptr;
    FilePrinter &f = filePrinter();
    if (!f.name.isEmpty() && name == f.name) {
        const QString path = QDir(f.directory).filePath(QStringLiteral("job-%1.pdf").arg(++f.jobs));
        f.lastFile = path;
        return openPdf(path, widthMm, heightMm);
    }
    const QPrinterInfo info = QPrinterInfo::printerInfo(name);
    if (info.isNull())
        return nullptr;
    auto printer = std::make_unique<QPrinter>(info, QPrinter::ScreenResolution);
    printer->setOutputFormat(QPrinter::NativeFormat);
    if (!printer->isValid())
        return nullptr;
    setUp(*printer, widthMm, heightMm);
    return printer;
}

std::unique_ptr<QPrinter> openPdf(const QString &path, double widthMm, double heightMm)
{
    auto printer = std::make_unique<QPrinter>(QPrinter::ScreenResolution);
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(path);
    setUp(*printer, widthMm, heightMm);
    return printer;
}

bool paint(QPrinter &printer, const std::function<void(QPainter *)> &paint)
{
    printer.setResolution(120);
    QPainter painter;
    if (!painter.begin(&printer)) {
        qDebug() << "print: the painter did not start on" << printer.printerName() << printer.outputFileName();
        return false;
    }
    paint(&painter);
    if (!painter.end() || printer.printerState() == QPrinter::Error) {
        qDebug() << "print: the job was not taken by" << printer.printerName() << printer.outputFileName();
        return false;
    }
    return true;
}

} // namespace PrintDevice
