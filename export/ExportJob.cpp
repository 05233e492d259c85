#include "export/ExportJob.h"

#include "app/state/ReaderCopy.h"
#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "export/ExportMonitor.h"
#include "export/XlsxBook.h"
#include "services/JsonRead.h"
#include "services/SharedJobPool.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

namespace {

// The largest whole number a number cell (a double) holds exactly.
constexpr qint64 kExactInCell = qint64(1) << 53;

ExportJob::Cell textCell(const QString &text)
{
    ExportJob::Cell c;
    if (!text.isEmpty()) {
        c.kind = ExportJob::Cell::Text;
        c.text = text;
    }
    return c;
}

ExportJob::Cell numberCell(double value)
{
    ExportJob::Cell c;
    c.kind = ExportJob::Cell::Number;
    c.number = value;
    return c;
}

// A number written out in full and without locale: integers with every digit, fractions in the
// shortest form that reads back to the same double.
QString fullNumberText(const QJsonValue &value)
{
    qint64 whole = 0;
    if (JsonRead::sentAsInteger(value, &whole))
        return QString::number(whole);
    return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
}

bool convert(CellKind kind, const QJsonValue &value, ExportJob::Cell *out)
{
    qint64 whole = 0;
    double amount = 0;
    switch (kind) {
    case CellKind::Text:
        if (value.isString())
            *out = textCell(value.toString());
        else if (value.isDouble())
            *out = textCell(fullNumberText(value));
        else
            return false;
        return true;
    case CellKind::Count:
        if (!JsonRead::integer(value, &whole))
            return false;
        *out = (whole > kExactInCell || whole < -kExactInCell) ? textCell(QString::number(whole))
                                                               : numberCell(double(whole));
        return true;
    case CellKind::Id:
        if (JsonRead::integer(value, &whole))
            *out = textCell(QString::number(whole));
        else if (value.isString() && !value.toString().isEmpty())
            *out = textCell(value.toString());
        else
            return false;
        return true;
    case CellKind::Number:
        if (!JsonRead::money(value, &amount))
            return false;
        *out = numberCell(amount);
        return true;
    case CellKind::Money:
        if (!JsonRead::money(value, &amount))
            return false;
        *out = numberCell(Money::roundBinary(amount, Money::kCents));
        return true;
    case CellKind::MoneyText:
        if (!JsonRead::money(value, &amount))
            return false;
        *out = textCell(Money::fixed(amount));
        return true;
    case CellKind::Value:
        if (value.isString())
            *out = textCell(value.toString());
        else if (value.isDouble())
            *out = numberCell(value.toDouble());
        else
            return false;
        return true;
    }
    return false;
}

} // namespace

QVector<int> numericKeys(const QJsonObject &object)
{
    QVector<int> keys;
    keys.reserve(object.size());
    for (auto it = object.begin(); it != object.end(); ++it) {
        bool ok = false;
        const int key = it.key().toInt(&ok);
        if (ok)
            keys << key;
    }
    std::sort(keys.begin(), keys.end());
    return keys;
}

QVector<QJsonObject> rowsInKeyOrder(const QJsonObject &rowSet)
{
    QVector<QJsonObject> rows;
    const QVector<int> keys = numericKeys(rowSet);
    rows.reserve(keys.size());
    for (const int key : keys)
        rows << rowSet.value(QString::number(key)).toObject();
    return rows;
}

ExportColumn rankColumn(const QString &header)
{
    return { header, QString(), CellKind::Count, Fallback::Position,
        [](const QJsonObject &) { return QJsonValue(); } };
}

QString superAssistantLabel()
{
    const QString &message = ReaderCopy::of(g_strSuperAssistantMessage);
    return message.isEmpty() ? QStringLiteral("事假") : message;
}

QString ExportJob::text(const QJsonValue &value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble())
        return fullNumberText(value);
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    return QString();
}

ExportJob::Cell ExportJob::cell(const ExportColumn &column, const QJsonObject &row, int position)
{
    const QJsonValue value = column.compute ? column.compute(row) : row.value(column.key);
    Cell out;
    if (convert(column.kind, value, &out))
        return out;
    switch (column.fallback) {
    case Fallback::Empty:
        return {};
    case Fallback::Zero:
        convert(column.kind, QJsonValue(0), &out);
        return out;
    case Fallback::Position:
        return numberCell(position);
    }
    return {};
}

ExportJob::~ExportJob()
{
    // Dropped from the queue unrun (the program is closing).
    if (m_counted && !m_finished) {
        report(QStringLiteral("failed"), 0, 0, QStringLiteral("导出失败:程序退出，未写入 ") + filePath);
        ExportMonitor::instance().end();
    }
}

void ExportJob::setData(QString fileName, QJsonObject data, QString filePath)
{
    this->fileName = std::move(fileName);
    this->data = std::move(data);
    this->filePath = std::move(filePath);
}

void ExportJob::start(
    ExportJob *job, const char *operation, QString fileName, QJsonObject data, QString filePath)
{
    job->setData(std::move(fileName), std::move(data), std::move(filePath));
    job->m_operation = QString::fromLatin1(operation);
    job->m_id = ExportMonitor::instance().begin();
    job->m_counted = true;
    job->report(QStringLiteral("writing"), 0, 0, QStringLiteral("正在导出:") + job->filePath);
    startInThreadPool(job);
}

void ExportJob::report(const QString &state, int written, int total, const QString &message) const
{
    ExportMonitor::instance().report(
        { { QStringLiteral("id"), m_id }, { QStringLiteral("operation"), m_operation },
            { QStringLiteral("fileName"), fileName }, { QStringLiteral("filePath"), filePath },
            { QStringLiteral("written"), written }, { QStringLiteral("total"), total },
            { QStringLiteral("state"), state }, { QStringLiteral("message"), message } });
}

QString ExportJob::write(const QVector<ExportSheet> &sheets, const QString &path, int total)
{
    XlsxBook book(path);
    if (!book.isOpen())
        return book.error();
    // About a hundred progress pushes per workbook, however long.
    const int step = std::max(1, total / 100);
    int written = 0;
    for (const ExportSheet &sheet : sheets) {
        if (!book.addSheet(sheet.title))
            return book.error();
        for (int c = 0; c < sheet.columns.size(); ++c)
            book.text(0, c, sheet.columns.at(c).header);
        for (int r = 0; r < sheet.rows.size(); ++r) {
            const QJsonObject &row = sheet.rows.at(r);
            const int position = r < sheet.positions.size() ? sheet.positions.at(r) : r + 1;
            for (int c = 0; c < sheet.columns.size(); ++c) {
                const Cell out = cell(sheet.columns.at(c), row, position);
                if (out.kind == Cell::Text)
                    book.text(r + 1, c, out.text);
                else if (out.kind == Cell::Number)
                    book.number(r + 1, c, out.number);
            }
            if (++written % step == 0 && written < total)
                report(QStringLiteral("writing"), written, total, QStringLiteral("正在导出:") + filePath);
        }
    }
    if (!book.close())
        return book.error();
    return {};
}

QString ExportJob::writeFile(const QVector<ExportSheet> &sheets, const QString &path, int total)
{
    return write(sheets, path, total);
}

void ExportJob::run()
{
    const QVector<ExportSheet> list = sheets();
    int total = 0;
    for (const ExportSheet &sheet : list)
        total += sheet.rows.size();
    report(QStringLiteral("writing"), 0, total, QStringLiteral("正在导出:") + filePath);

    // Written whole under a name of its own beside the target, then moved over it: the chosen
    // file is either the old one or the complete new workbook, never a half-written one.
    const QFileInfo target(filePath);
    const QString temporary = target.absoluteDir().filePath(
        QStringLiteral(".%1.%2-%3.part")
            .arg(target.fileName(), QString::number(QCoreApplication::applicationPid()),
                QString::number(m_id)));
    QString failure = writeFile(list, temporary, total);
    if (failure.isEmpty()
        && std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(filePath).constData())
            != 0)
        failure = QString::fromLocal8Bit(std::strerror(errno));
    if (!failure.isEmpty()) {
        QFile::remove(temporary);
        std::cout << "The book saving has been failed Book" << std::endl;
        report(QStringLiteral("failed"), 0, total,
            QStringLiteral("导出失败:%1（无法写入文件：%2）").arg(filePath, failure));
    } else {
        std::cout << "The book has been saved successfully Book" << std::endl;
        report(QStringLiteral("saved"), total, total, QStringLiteral("导出成功:") + filePath);
    }
    m_finished = true;
    ExportMonitor::instance().end();
}
