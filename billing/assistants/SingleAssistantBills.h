#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

// Bills of assistants booked alone, outside any table's bill: an `orders` row of type 6 with one
// `assistantRecord` per booked assistant, paid at once (CheckoutMgr::payAssistantBill) or parked
// and paid later through the checkout (CheckoutMgr::assistantPendingPay). This room holds what
// both roads share: the entries of a request, the venue's and the assistant's shares and the
// record rows; and the parking, the commission rows and the checkout figures of a parked bill.
namespace SingleAssistantBills {

// One entry of a request's "assistant" object.
struct Entry
{
    QString assistant_user_name;
    QString assistant_level_name;
    qint64 assistant_user_id = 0;
    qint64 assistant_level_id = 0;
    qint64 coach_id = 0;
    qint64 number = 0;
    double single_assistant_price = 0;
    QString divedePerson;
    double stadium_assistant_price_regret = 0;
    // From the stored level row.
    QString levelName;
    double levelPrice = 0; // the level's single_assistant_price
    bool levelInUse = false; // an assistant level, not removed
    int super_award_type = 0;
    double super_award_value = 0;
    double super_award_total = 0;
};

// The entries "0", "1", … of `assistant` in key order, each with its stored level. False with
// the reason when an entry is no entry (ids and units not whole numbers, units not above 0, a
// price that is no amount or below 0) or names a level that does not exist: an entry
// without its level would keep its money in the bill and leave no record of it.
bool readEntries(const QJsonValue &assistant, QList<Entry> *entries, QString *reason);

// The venue's share of `money` by the level's rule: 2 a fixed part of a base
// (value ÷ total, nothing when the base is 0), 3 a percentage; rounded to cents. Other rules
// give the venue nothing.
double venueShare(const Entry &entry, double money);

// An assistantRecord row of a single-assistant bill.
struct Record
{
    qint64 order_id = 0;
    int status = 0; // 1 paid (then pay_time is set), 2 on a parked order
    QString now;
    QString pay_time;
    double stadium_assistant_price = 0;
    double money = 0;
    double assistant_pirce = 0;
    double stadium_price = 0;
    qint64 user_id = 0;
    qint64 member_id = 0;
};
// Writes the row of one entry; its id, or nothing when it was not stored.
std::optional<qint64> insertRecord(const Entry &entry, const Record &record, const char *function);

// The remote notice of a request sent by a terminal and relayed by the page (the remote command
// dispatcher announces its own): `prefix` + label + `suffix` for server 2, 3 and 4.
void announceRelayed(const QJsonObject &request, const QString &command, const QString &miniProgram,
    const QString &app, const QString &smartScreen);

// Parks a bill: a pending order of type 6, one unpaid record per entry and the commission rows
// of each entry's workers. Runs in the caller's transaction; 200 "挂单成功" with "order_id"
// and "trade_no" when everything was written, else 400 for the caller to roll back.
QJsonObject park(const QJsonObject &value);

// The commission rows of one assistant record (divideRecord), one per worker found; false when
// a row could not be written.
bool divide(const QJsonObject &data);

// The checkout figures of a parked order ({"id", "erase_price"}); read-only.
QJsonObject checkoutFigures(const QJsonObject &value);

} // namespace SingleAssistantBills
