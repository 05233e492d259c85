#pragma once

#include "billing/kernel/BillingMemberCard.h"

#include <QJsonObject>
#include <QString>

// What a time card (times, hours or term card) covers of a session, in seconds.
struct TermCardInfo
{
    QString startText; // the record's "start"
    QString billingTimeText; // the record's "billing_time"
    int deductedSeconds = 0; // the seconds the card pays
    int totalSeconds = 0; // from the start to the reference moment, never below 0
    int balanceBefore = 0; // the card's seconds before (0 without a time card)
    int balanceAfter = 0; // and after (0 without a time card)
    bool usesCard = false; // the card is of kind 2, 3 or 4
};

namespace TermCard {

// The seconds of the record (a billingRecord row as an object: "start", "billing_time", "type",
// "id", "end") up to the reference moment, or its end once it has one, and what the card's
// seconds (as the caller set them) cover of them. The card itself is not changed.
TermCardInfo calculateTermCardSeconds(const QJsonObject &record, const BillingMemberCard &card,
    qint64 referenceSeconds, const QString &referenceText);

} // namespace TermCard
