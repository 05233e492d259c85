#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

// One row of timePauseByDivided: the paused seconds of one record on one day inside one charge
// rule's window. start and end are the window's hours ([start, end), end 24 for midnight).
class TimePauseByDivided
{
public:
    qint32 id = 0;
    qint32 biilingRecordId = 0; // second record-id column, carried as stored
    qint32 stopBillingSecond = 0;
    qint32 ruleId = 0;
    qint32 billingRecordId = 0; // billingRecord.id for type 0, assistantRecord.id for type 1
    QString date; // column Date, "yyyy-MM-dd"
    qint32 start = 0;
    qint32 end = 0;
    qint32 isDel = 0;
    qint32 type = 0; // 0 table session, 1 assistant booking

    bool isValid() const;
    bool isActive() const;
    bool contains(int t) const;
    int durationSeconds() const;
    // Length of [start, end) ∩ [from, to); 0 when not valid or from >= to.
    int overlapSeconds(int from, int to) const;
    // Both valid and the intervals share more than a border.
    bool overlaps(const TimePauseByDivided &other) const;

    QJsonObject toJson() const;
    // Keys present take their values (numbers as JSON integers, else 0); absent keys keep the
    // defaults.
    static TimePauseByDivided fromJson(const QJsonObject &json);
    static QList<TimePauseByDivided> fromJsonArray(const QJsonArray &array);
    static QJsonArray toJsonArray(const QList<TimePauseByDivided> &rows);
};
