#pragma once

#include <QJsonObject>

// What the venue's assistants did in a report period, from their paid service records: four
// rankings with the period's totals, and the journal of records a page at a time. Only reads.
namespace AssistantStatement {

// Rankings by service seconds ("durationDesc"), amount charged ("expenseDesc"), commission
// ("assistantDesc") and the venue's cut ("stadiumDesc"), one entry per assistant, paged by
// "page"; "assistant", "total", "count", "duration" and the money totals beside them. An
// optional "assistant_user_id" narrows everything but the assistant list.
QJsonObject ranking(const QJsonObject &request);

// The paid service records of the period, newest end first, with service seconds, table and
// order; the totals of every matching record, the money received and waived. Any further
// request key naming an `assistantRecord` column filters by equality; a key naming no column
// matches nothing.
QJsonObject journal(QJsonObject request);

} // namespace AssistantStatement
