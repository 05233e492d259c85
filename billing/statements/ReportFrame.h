#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

#include <functional>

// What every sales statement shares: the report period resolved from the request, the period
// condition written into its statements, the readers that remember a failed statement, the form
// each reply figure takes, and the reply itself.
class ReportFrame
{
public:
    // How a figure is written into a reply; every key of a statement names its form once.
    enum class Form {
        Money, // text in fixed notation with two decimals: "12345.67", "0.00"
        Seconds, // JSON integer (64-bit)
        Count, // JSON integer
    };
    static QJsonValue figure(double value, Form form);
    // Writes `value` under `key` of `object` in its form.
    static void put(QJsonObject &object, const char *key, double value, Form form);

    // Resolves the period of `request` (its "startTime", "endTime" and "type").
    explicit ReportFrame(const QJsonObject &request);

    // False when the period does not resolve: times that do not read as times, or no venue row.
    bool resolved() const { return m_resolved; }
    // The period's own 400 reply when it did not resolve.
    const QJsonObject &refusal() const { return m_window; }

    const QString &start() const { return m_start; }
    const QString &end() const { return m_end; }
    // "<column> BETWEEN '<start>' and '<end>'", both ends included, the bounds quoted.
    QString within(const QString &column) const;

    // Column "price" of the first row (0 without a row or when NULL).
    double price(const QString &sql);
    // Rows as the page reads them (keys "0", "1", …).
    QJsonObject rows(const QString &sql);
    // fn(query) for every row.
    void forEachRow(const QString &sql, const std::function<void(const QSqlQuery &)> &fn);
    // The same with `values` bound to the statement's "?" placeholders, in order: texts typed
    // by the cashier (a name searched for) never become statement text.
    QJsonObject rows(const QString &sql, const QVariantList &values);
    double price(const QString &sql, const QVariantList &values);
    void forEachRow(
        const QString &sql, const QVariantList &values, const std::function<void(const QSqlQuery &)> &fn);
    // Whether any statement of this report failed.
    bool failed() const { return m_failed; }

    // {"status": 200, "message", every key of `figures` ("data" among them), "sqlStartTime",
    // "sqlEndTime"}; when a statement failed, {"status": 400, "message": "查询失败"} with the
    // period, since zeros would read as real figures.
    QJsonObject reply(const QString &message, const QJsonObject &figures) const;
    // The reply, with the operation, its status and the period written to the debug output:
    // never the rows, which carry members' names and phones.
    QJsonObject loggedReply(const char *operation, const QString &message, const QJsonObject &figures) const;

private:
    QJsonObject m_window;
    QString m_start;
    QString m_end;
    bool m_resolved = false;
    bool m_failed = false;
};
