#pragma once

#include <QJsonObject>
#include <QRunnable>
#include <QString>
#include <QVector>

#include <functional>

// How a column turns a row's value into a cell.
enum class CellKind {
    Text, // a text as it is; a number in full ("1234567", "12345.67")
    Count, // a whole number as a number cell (a 64-bit value past what a cell holds exactly: text)
    Id, // a whole number as text with every digit; a text as it is
    Number, // a number (or numeric text) as a number cell
    Money, // an amount (number or numeric text) as a number cell rounded to cents
    MoneyText, // an amount as text with two decimals: 12.5 gives "12.50"
    Value, // as the value comes: a number as a number cell, a text as a text cell
};

// What a column writes when its row has no usable value: an empty cell, 0, or the row's
// position in its sheet counted from 1 (the rank columns).
enum class Fallback { Empty, Zero, Position };

struct ExportColumn
{
    QString header;
    QString key;
    CellKind kind = CellKind::Text;
    Fallback fallback = Fallback::Empty;
    // When set, the cell's value is computed from the row instead of read under `key`.
    std::function<QJsonValue(const QJsonObject &row)> compute = nullptr;
};

// One sheet: a title, the header row the columns give, and the rows in the order written.
// `positions`, when not empty, holds each row's position (restarting per group, say); by
// default a row's position is its place in the sheet.
struct ExportSheet
{
    QString title;
    QVector<ExportColumn> columns;
    QVector<QJsonObject> rows;
    QVector<int> positions;
};

// Rows of a row set ({"0": row, "1": row, …}) in numeric key order: "10" comes after "9".
QVector<QJsonObject> rowsInKeyOrder(const QJsonObject &rowSet);
// The keys of an object as integers, ascending; keys that are no number are left out.
QVector<int> numericKeys(const QJsonObject &object);
// A rank column: the row's position, counted from 1 (restarting where the sheet says so).
ExportColumn rankColumn(const QString &header);

// The venue's super-assistant label ("事假" when not set). Read it on the GUI thread, which
// rewrites it, and hand the job a copy.
QString superAssistantLabel();

// An export job: a workbook of the sheets its class describes, written on the shared job pool
// under a temporary name beside the chosen file and moved over it once whole. Progress (rows
// written of all rows) and the outcome go through ExportMonitor.
class ExportJob : public QRunnable
{
public:
    ~ExportJob() override;

    void setData(QString fileName, QJsonObject data, QString filePath);
    void run() final;

    // Fills the job, counts it with the monitor and queues it on the shared pool.
    static void start(
        ExportJob *job, const char *operation, QString fileName, QJsonObject data, QString filePath);

    // The cell a column writes for a value: a text or a number cell, or nothing (empty).
    struct Cell
    {
        enum Kind { Empty, Text, Number } kind = Empty;
        QString text;
        double number = 0;
    };
    static Cell cell(const ExportColumn &column, const QJsonObject &row, int position);
    // A value as text: a text as it is, a number in full, true and false as those words, anything
    // else empty.
    static QString text(const QJsonValue &value);

protected:
    // The sheets of the workbook, built from the job's data; runs on the pool thread.
    virtual QVector<ExportSheet> sheets() const = 0;
    // Writes the whole file at `path` (a temporary name beside the target); the reason on failure,
    // else empty. By default the sheets go through the workbook writer.
    virtual QString writeFile(const QVector<ExportSheet> &sheets, const QString &path, int total);

    QString fileName;
    QString filePath;
    QJsonObject data;

private:
    void report(const QString &state, int written, int total, const QString &message) const;
    QString write(const QVector<ExportSheet> &sheets, const QString &path, int total);

    QString m_operation;
    int m_id = 0;
    bool m_counted = false;
    bool m_finished = false;
};
