#pragma once

#include "billing/kernel/BillingDuration.h"
#include "billing/kernel/ChargeValues.h"
#include "billing/kernel/CouponDeduct.h"
#include "db/Database.h"
#include "db/RowChanges.h"
#include "db/tables/billingCouponRecord.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <array>
#include <functional>
#include <limits>
#include <map>

// What a cost pass over every open record reads once for all of them instead of once per record:
// the merge and move links of their bills, the link columns of those records, the tables with
// their kinds, and the charge settings with their rules (read at the first record that needs
// them). Only rows the pass does not write. A lookup it cannot answer returns false and the
// caller reads the file as it would without a pass; after `forget` every lookup does.
class PassReads
{
public:
    // The columns of a record the pass follows from one record to another.
    struct Head
    {
        int merge_id = 0;
        int order_id = 0;
        int member_time = 0;
        int interior_id = 0;
        int is_quota = 0;
        bool has_coupons = false; // a coupon line is bound to it
        // What a move chain is walked by; NULL columns read as kNone.
        qint64 type = 0;
        qint64 is_charging = 0;
        qint64 charge_id = 0;
        qint64 set_meal_in_out = 0;
        QString start;
        int stop_billing_second = 0;
    };
    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();
    // A card bound to an order (memberBindingOrder), as BillingMgr::fillBoundCard gives it.
    using Binding = QJsonObject;


    explicit PassReads(const QList<qint64> &openIds);

    // As Database::relatedBillingIds.
    QString relatedIds(int billingId) const;
    bool head(int billingId, Head *head) const;
    // Whether any of the records (decimal ids joined by ",") is bound to a coupon line / is a
    // quota session; false when one of them is not known here.
    bool anyHasCoupons(const QString &ids, bool *any) const;
    bool anyIsQuota(const QString &ids, bool *any) const;
    // As BillingMgr::exchangedSessionStart: the start of the session the record `id` continues
    // after moves under charge setting `chargeId` (or `start`), its paused seconds added to
    // `pauseSeconds`.
    bool exchangedStart(
        int id, qint64 chargeId, const QString &start, QString *result, int *pauseSeconds) const;
    // The cards bound to the order of an open record, in id order.
    bool bindings(int orderId, QList<Binding> *cards) const;
    // The pauses of an open record's table, by start.
    bool tablePauses(int billingId, QList<PauseRecord> *pauses) const;
    // The discount columns of a table (poolTable) and of a table kind (poolTableType); `found`
    // false when there is no such row. False when the tables were not read.
    struct Table
    {
        int is_discount = 0;
        double discount = 0;
        int is_virtual = 0;
        int type_id = 0;
    };
    struct TableType
    {
        int is_discount = 0;
        double discount = 0;
    };
    bool table(int tableId, Table *table, bool *found) const;
    bool tableType(int typeId, TableType *type, bool *found) const;
    // The charge setting's rules and rows, read with `read` the first time a key is met.
    QPair<QJsonObject, QJsonObject> charge(
        int chargeId, int settingId, const std::function<QPair<QJsonObject, QJsonObject>()> &read);
    int startingTime(int chargeId, int settingId, const std::function<int()> &read);
    // The pricing values of a charge setting's rows and rules, converted once for the rows the
    // pass met before (the same rows, or rows equal to them).
    void chargeValues(const QJsonObject &settingRows, const QJsonObject &rules, ChargeSettingValues *setting,
        QList<ChargeRuleValues> *ruleValues);
    // A member level's price of a charge setting, by what picks the statement that reads it (level,
    // charge setting, snapshot, mode, rule), read with `read` the first time.
    using MemberPriceKey = std::array<int, 5>;
    double memberPrice(const MemberPriceKey &key, const std::function<double()> &read);

    // The assistant bookings of an open record the pass prices, as
    // BillingMgr::collectAssistantRecordIds lists them.
    bool assistantBookings(int billingId, QList<int> *ids) const;
    // True when the record (one the pass reached) has no purchases the pricing counts (none
    // that is not refunded and not part of a set meal); false when it has or is not known here.
    bool hasNoPurchases(int billingId) const;
    // A purchase the pricing counts (not refunded, not part of a set meal) with its commodity's
    // prices. NULL flags read as -1, matching neither 0 nor 1 as in the statements.
    struct Purchase
    {
        qint64 id = 0;
        bool hasCommodity = false; // the commodity row exists
        int commodityId = 0;
        int commodityType = 0;
        qint64 allowMember = -1; // commodity.allow_mumber_card_pay
        qint64 isPay = -1;
        qint64 number = 0;
        double unitPrice = 0, orgUnitPrice = 0, buyUnitPrice = 0;
        double price = 0, memberPrice = 0, interiorPrice = 0; // the commodity's
    };
    // The purchases of a record the pass reached, in the order the pricing takes them (by buy
    // time, then id); null when not known here. The pass writes its prices back into them as it
    // writes the file, so a record priced again in the same pass sees its own writes.
    QList<Purchase> *purchases(int billingId);
    // Whether the table's usage row of the business day `date` was there when the pass began.
    bool hasUsageRow(qint64 number, qint64 typeId, const QString &date) const;

    // The members of the cards bound to the records' orders: ids of this venue's cards, and
    // (venue, id) of other venues' cards.
    QList<qint64> boundLocalMembers() const;
    QList<QPair<int, int>> boundCloudMembers() const;
    // A member card's columns (as BillingMgr::loadMemberCard reads them), kept by the venue the
    // card belongs to (0 for this one) and its id, with the rowid of its member row. Given while
    // that row has seen no write since it was read (the pass writes the seconds of time cards);
    // false otherwise, or when not kept: the caller reads the file.
    using CardColumns = QVector<QVariant>;
    void keepCard(int stadium, int memberId, qint64 rowid, const CardColumns &columns);
    bool card(int stadium, int memberId, CardColumns *columns) const;

    // The columns the pass writes on every record, in the order the copy keeps what its row holds.
    static const QStringList &writtenColumns();
    using StoredColumns = QVector<QVariant>;
    // The records of the pass read in one statement (`keep`): a record as collectBillingRecords
    // gives it (its cards included) and, by column name, what its row holds of the columns the
    // pass writes back. A record is given from the copy once, and only while its row was written
    // by nothing but the pass's own writes through `write` (which put what they wrote into the
    // copy); any other write to the row (a timed end, coupons, another record of its group)
    // leaves the file to be read again.
    void keep(int billingId, const QJsonObject &record, const QVariantHash &stored);
    // The same with what the row holds of every one of writtenColumns(), in that order.
    void keepInOrder(int billingId, const QJsonObject &record, const StoredColumns &stored);
    bool takeRecord(int billingId, QJsonObject *record);
    // Writes `values` into the record's columns at `places` in writtenColumns() with `write` (one
    // statement on that row) unless the copy shows the row holds them already; true when written
    // or nothing to write. Money is compared as the stored number, text as text; a place the copy
    // does not know (-1) is written.
    bool write(int billingId, const QVector<int> &places, const QVariantList &values,
        const std::function<bool()> &write);
    // The same by the columns' names.
    bool write(int billingId, const QStringList &columns, const QVariantList &values,
        const std::function<bool()> &write);

    // The coupon lines bound to the records (decimal ids joined by ","), as
    // CouponCalls::loadCouponDeducts gives them: nothing is read for records known to have none,
    // and the lines of all the records that have some are read once. The file is read as without
    // a pass when a record is not known here, or once a coupon line or coupon was written by
    // anything but `writeCouponLines` (a coupon bound or taken off meanwhile).
    QList<CouponDeduct> couponLines(const QString &ids, CouponKinds priced);
    // As CouponCalls::updateCouponBatchDeduct, leaving out the lines that hold what would be
    // written already (money compared as cents): those are not written nor sent to the cloud.
    void writeCouponLines(QList<CouponDeduct> &coupons);
    // The service cost rows of a charge setting, read with `read` the first time.
    QJsonObject serveCosts(int chargeId, int settingId, const std::function<QJsonObject()> &read);

    // Something the pass does may change what was read (a timed end): read the file from now on.
    void forget();

    // The open records of `openIds` in groups that are priced together: records linked by merge
    // or move, the sessions of one order, and orders that share a member's card. Groups in the
    // order their first record comes in `openIds`, each keeping that order.
    QList<QList<qint64>> linkedGroups(const QList<qint64> &openIds) const;
    // The same from a read of what it needs alone (links, heads, card bindings).
    static QList<QList<qint64>> groupsOf(const QList<qint64> &openIds);

private:
    struct LinksAlone
    {
    };
    PassReads(const QList<qint64> &openIds, LinksAlone);

    using ChargeKey = QPair<int, int>;

    void readHeads(const QList<qint64> &ids);
    void readBindings();
    void readTablePauses(const QList<qint64> &openIds);
    void readTables();
    void readAssistantBookings(const QList<qint64> &openIds);
    void readUsageRows();
    void readPurchases(const QList<qint64> &ids);

    bool m_valid = true;
    Database::BillingLinks m_links;
    bool anyHead(const QString &ids, bool *any, const std::function<bool(const Head &)> &test) const;

    struct Kept
    {
        QJsonObject record;
        bool given = false;
        StoredColumns stored;
        quint32 known = 0; // the places of `stored` that hold a column of the row, by bit
    };
    void keepColumns(int billingId, const QJsonObject &record, const StoredColumns &stored, quint32 known);
    // Whether the kept copy of the record still shows its row.
    Kept *current(int billingId);
    RowChanges m_recordWrites { QByteArrayLiteral("billingRecord") };
    QHash<int, Kept> m_kept;

    QHash<int, Head> m_heads;
    QHash<int, QList<Binding>> m_bindings;
    struct KeptCard
    {
        qint64 rowid = 0;
        CardColumns columns;
    };
    RowChanges m_localCardWrites { QByteArrayLiteral("userMember") };
    RowChanges m_cloudCardWrites { QByteArrayLiteral("userMemberCloud") };
    QHash<QPair<int, int>, KeptCard> m_cards;
    QSet<QPair<int, int>> m_doubledCards; // more than one row: read from the file
    QHash<int, QList<PauseRecord>> m_pauses;
    QHash<int, QList<int>> m_bookings;
    bool m_purchasesRead = false;
    QHash<int, QList<Purchase>> m_purchases;
    QString m_usageDate;
    QSet<QPair<qint64, qint64>> m_usageRows;
    bool m_tablesRead = false;
    QHash<int, Table> m_tables;
    QHash<int, TableType> m_tableTypes;
    QHash<ChargeKey, QPair<QJsonObject, QJsonObject>> m_charges;
    QHash<ChargeKey, int> m_startingTimes;
    struct ChargeValues
    {
        QJsonObject settingRows, rules;
        ChargeSettingValues setting;
        QList<ChargeRuleValues> ruleValues;
    };
    QList<ChargeValues> m_chargeValues;
    mutable QHash<int, QString> m_relatedIds;
    std::map<MemberPriceKey, double> m_memberPrices;

    // The coupon lines of the records that have some, with what their deduction columns hold.
    bool couponCopyStands() const;
    bool readCouponLines();
    void dropCouponLines();
    RowChanges m_lineWrites { QByteArrayLiteral("billingCouponRecord") };
    RowChanges m_couponWrites { QByteArrayLiteral("coupon") };
    enum class CouponCopy { NotRead, Read, Dropped };
    CouponCopy m_couponCopy = CouponCopy::NotRead;
    QList<CouponDeduct> m_couponLines;
    QHash<int, tables::billingCouponRecord::DeductColumns> m_lineColumns;
    QHash<ChargeKey, QJsonObject> m_serveCosts;
};
