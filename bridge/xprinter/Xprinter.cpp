/*
 * Handles the life of a printer bridge instance and answers where the preview goes and which
 * printers exist. Instances may come and go freely, since the reader pointer stays null except on
 * the instance that owns it, and deleting null does nothing.
 */
#include "bridge/xprinter/Xprinter.h"

#include "app/state/globals.h"
#include "db/RowSet.h"
#include "platform/PrintDevice.h"
#include "services/jobs/FingerprintReader.h"
#include "services/BridgeReply.h"

#include <QDir>

Xprinter *g_pXprinter = nullptr;

Xprinter::Xprinter(QObject *parent)
    : QObject(parent)
{
    PrintDevice::installFontFallback();
}

Xprinter::~Xprinter()
{
    // The polling thread stops and the device closes before the instance goes (also at exit).
    delete m_reader;
}

QString Xprinter::previewPath()
{
    return QDir(g_strAppDirPath).filePath(QStringLiteral("preview/receipt.pdf"));
}

QJsonObject Xprinter::printerName()
{
    QJsonObject rows;
    // "check" marks the printer whose name equals the configured one exactly; when none matches,
    // no row is marked.
    for (const QString &name : PrintDevice::printerNames())
        RowSet::append(rows, QJsonObject { { "name", name }, { "check", name == g_strPrinterName } });
    return BridgeReply::ok(QStringLiteral("查询成功"), rows);
}
