#pragma once

#include <QJsonObject>

// What the venue's assistants, their coaches and the leased items did in a report period, from
// the assistant records: rankings with the period's totals, and journals of the paid records a
// page at a time. Only reads.
//
// A journal's further request keys naming an `assistantRecord` column filter by equality; a key
// naming no column matches nothing. Every money figure is text with two decimals.
namespace AssistantStatement {

// Rankings by service seconds ("durationDesc"), amount charged ("expenseDesc"), commission
// ("assistantDesc") and the venue's cut ("stadiumDesc"), one entry per assistant, paged by
// "page"; "assistant", "total", "count", "duration" and the money totals beside them. An
// optional "assistant_user_id" narrows everything but the assistant list.
QJsonObject ranking(const QJsonObject &request);

// The paid service records of the period, newest end first, with service seconds, table and
// order; the totals of every matching record, the money received and waived.
QJsonObject journal(QJsonObject request);

// The same four rankings per coach over the records booked with a coach, the first "number"
// (20 without it, every coach when negative); "coach_id" and "assistant_user_id" narrow them.
QJsonObject coachRanking(const QJsonObject &request);
// The paid records booked with a coach, newest payment first, with the coach's name.
QJsonObject coachJournal(QJsonObject request);

// Leased items ranked by lease time and by amount charged, the first "number".
QJsonObject leaseRanking(const QJsonObject &request);
// The paid lease records, newest payment first, with each record's award.
QJsonObject leaseJournal(QJsonObject request);

// One entry per assistant with paid service in the period, the most money first, a page at a
// time: billed and actual seconds, super-assistant units and money, the class fee, the current
// charge setting and unit price; the period's super-assistant totals. "assistant_user_id" (not
// 0) keeps one assistant.
QJsonObject summary(const QJsonObject &request);

// Who is serving now (records in service or paused) and at which tables, each table with the
// seconds served so far less the pauses. `everyone` lists every assistant; otherwise "page" gives
// the page, every assistant without a "limit".
QJsonObject serving(const QJsonObject &request, bool everyone);

// The period's paid super-assistant bookings (sold in units): the journal a page at a time with
// each booking's unit price and how it was paid; rankings by units, money and commission; the
// totals. "assistant_user_id" (not 0) narrows the journal and the totals, never the rankings.
QJsonObject superAssistant(const QJsonObject &request);

// Per assistant, the most money first and a page at a time: the period's paid money, its class
// groups (per charge-setting copy) and super-assistant groups (per unit price); the period's
// super-assistant totals and the super-assistant fees received and waived.
QJsonObject reconciliation(const QJsonObject &request);

// Per assistant and unit price: the paid service's units, money and time, the assistant's class
// fee and current charge setting; the period's super-assistant totals.
QJsonObject unitPriceReconciliation(const QJsonObject &request);

} // namespace AssistantStatement
