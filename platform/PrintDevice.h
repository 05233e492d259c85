#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QPainter;
class QPrinter;

// The counter's printers as the receipt, docket and ticket layouts need them: the installed
// printers' names, the configured printer set up for one tall page on a paper roll, and the
// receipt font. The print system (CUPS through Qt) is the back end; a file printer that writes
// each job as a PDF file stands in where no real printer is wanted (tests, the preview).
namespace PrintDevice {

// The font family the layouts name; where it is not installed a packaged CJK font draws it.
extern const char *const kReceiptFamily;
// Registers the fallback for kReceiptFamily once; call after the application object exists.
void installFontFallback();

// The installed printers' names in the print system's order; the file printer, when one is
// set, comes first.
QStringList printerNames();

// From now on, the printer called `name` writes each job as a PDF file in `directory` (made if
// missing). An empty name ends the file printer. The environment variable kFilePrinterVariable
// ("name=directory") sets it at start.
void useFilePrinter(const QString &name, const QString &directory);
extern const char *const kFilePrinterVariable;
bool useFilePrinterFromEnvironment();
// The file of the last job the file printer wrote; empty when none.
QString lastFile();

// A printer for the printer `name` on a roll `widthMm` wide and a page `heightMm` tall:
// screen-resolution mode, custom paper, portrait, no margins, not full-page, 120 dots per inch.
// Nothing when no printer of that name exists (or the name is empty).
std::unique_ptr<QPrinter> open(const QString &name, double widthMm, double heightMm);
// The same page written as a PDF file at `path`, whatever printer is configured.
std::unique_ptr<QPrinter> openPdf(const QString &path, double widthMm, double heightMm);

// Paints one job at 120 dots per inch: false when the painter did not start or the print
// system did not take the job.
bool paint(QPrinter &printer, const std::function<void(QPainter *)> &paint);

} // namespace PrintDevice
