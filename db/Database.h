#pragma once

#include "app/state/globals.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QSet>
#include <QSqlQuery>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Static helpers of the local database and the start-up of the program-wide state.
// Every helper works on the one local connection g_dbLocal.
class Database
{
public:
    // Brings the local database and the program-wide state up to date; runs once at start-up.
    static void Initialize();

    // Row sets: keys "0", "1", … in query order; integers as numbers, reals rounded to two
    // decimals, everything else as text; a failed statement gives {"message": …}.
    static QJsonObject selectList(const QString &sql);
    static QJsonObject selectList(const QString &sql, int first);
    static QJsonObject selectListDoubleToString(const QString &sql);
    static QJsonObject selectListKey(const QString &sql, const QString &keyColumns);
    static QJsonObject getListColumnSubscript(const QString &sql, const QString &column);
    static QJsonObject selectListOne(const QString &sql);
    static QJsonObject selectListar(const QString &sql);
    static QString selectListId(const QString &sql);
    static QString selectListName(const QString &sql);

    // Calls fn(query) for every row of a statement on the local connection; nothing when it fails.
    template <typename Fn>
    static void forEachRow(const QString &sql, Fn fn)
    {
        QSqlQuery query(g_dbLocal);
        if (!query.exec(sql))
            return;
        while (query.next())
            fn(query);
    }

    // Single values; a failed statement reads as a query without rows.
    static int selectCount(const QString &sql);
    static double selectPrice(const QString &sql);
    static QString selectValue(const QString &sql, const QString &column);
    static QString selectValueById(const QString &table, int id, const QString &column);
    static bool selectExists(const QString &sql);
    static int countWhere(int value, const QString &table, const QString &column);
    static QJsonObject selectWhere(const QString &table, const QString &condition);

    // Runs a statement that is not mirrored; true when it succeeded (db/Write).
    static bool onlyExecute(const QString &sql);

    // Error table, order numbers, display texts.
    static bool recordError(const QString &value, const QString &function, int line);
    static QString createOrderNumber(int kind);
    static QString currentDateTimeText();
    static QString cardTypeName(int type);
    static QString payTypeName(int type);
    static QString poolTableLabel(int id);
    static bool almostEqual(double a, double b);

    // Coupon-platform error texts by error code.
    static void meituanErrorMessageFunc();
    static void douyinErrorMessageFunc();

    // Cloud mirror: each local change is queued as a statement on the mirror tables. A write
    // and its mirror go together through db/Write; these queue the mirror alone.
    static bool syncInsert(int id, const QString &table, const QString &keyColumn);
    static bool syncInsertWithoutData(int id, const QString &table, const QString &keyColumn);
    static bool syncInsertByType(const QString &type, const QString &table, const QString &rUId);
    // Queues every row of a mirrored table for the cloud; false when the table is not mirrored
    // or a batch could not be queued.
    static bool createAll(const QString &table);
    static bool updateAll(const QString &table, const QString &id);
    static bool syncUpdate(const QString &sql);
    static bool syncDelete(const QString &sql);
    static bool syncAloneCloudUpdate(const QString &sql);
    static bool syncCloudUpdate(const QString &sql, const QString &stadiumId);
    static bool syncDelMember(int memberId);
    // The notices of a deleted member card for every venue of the chain.
    static QJsonArray syncDelMemberMessages(int memberId);
    // Runs an UPDATE locally and queues its mirror form; true when it ran (db/Write).
    static bool executeUpdate(const QString &sql);

    // The statement texts the mirror helpers queue (also used by their tests).
    static QString mirrorUpdateText(const QString &sql, const QString &stadiumId);
    static QString mirrorDeleteText(const QString &sql, const QString &stadiumId);
    static QString mirrorAloneCloudUpdateText(const QString &sql, const QString &stadiumId);
    static QString mirrorCloudUpdateText(const QString &sql);
    // The copy of the row of `table` whose `keyColumn` is `id`; empty when there is none.
    static QString mirrorRowCopyText(qint64 id, const QString &table, const QString &keyColumn);
    // The copy of the rows of `table` that a condition of the caller's own text selects.
    static QString mirrorRowsCopyText(const QString &table, const QString &condition);
    // Appends one statement to the queue table `sql` (db/SyncQueue).
    static bool queueStatement(const QString &statement);

    // Columns of a table in table order; empty for a name that is not a table.
    static QStringList tableColumns(const QString &table);

    // Paged lists: the statement of one page of a table and the row count of the whole list.
    // Filter keys, the order column and the range column must be columns of the table; a
    // filter or range on anything else gives an empty page.
    static QJsonObject selectPage(
        const QString &table, QJsonObject filter, QJsonObject order, QJsonObject paging, QJsonObject range);
    static QJsonObject selectPage(const QString &table, QJsonObject filter, QJsonObject order,
        QJsonObject paging, QJsonObject range, const QString &condition);
    // The rows a paged list asks for: from "page" {"page", "limit"} (and "size" where the list
    // reads it), all rows up to 1000000 without a limit.
    struct PageWindow
    {
        qint64 start = 0;
        int size = 0;
    };
    static PageWindow pageWindow(const QJsonObject &paging, bool readsSize = false);
    // The conditions selectPage forms, each column named with its table ("orders.`status` = 1"),
    // for lists that join other tables; none when a filter key or the range names no column.
    static std::optional<QStringList> pageConditions(
        const QString &table, const QJsonObject &filter, const QJsonObject &range);

    // Statement text from JSON column values. Texts are quoted, integers written exactly, other
    // numbers with two decimals, anything else as ''. Names must be plain identifiers; an
    // update needs a valid integer key and at least one column. Empty text when refused.
    static QString buildInsertSql(const QString &table, QJsonObject values, const QStringList &columns);
    static QString buildUpdateSql(const QString &table, QJsonObject values);
    static QString buildUpdateSql(const QString &table, QJsonObject values, const QString &keyColumn);
    static QString buildInsertHead(const QString &table, const QStringList &columns);
    static QString buildInsertValues(const QString &table, QJsonObject values, const QStringList &columns);
    // One value as the builders write it.
    static QString sqlValueText(const QJsonValue &value);

    // Commissions, login log, permissions and member balances.
    // False when a commission row could not be written (the caller's transaction is to be undone).
    // The rate is the divide_config row of "ItemType" and "ItemId" ("units_id" when absent).
    static bool addDivede(const QJsonObject &item);
    static QJsonObject divideWorker(int parentId);
    static void adminLoginLog(int status);
    static bool hasPermission(int roleId, int type, int permissionId);
    static QJsonObject calculateMemberBalance(
        const QString &memberId, const QString &amount, int points, int subtract, const QString &giveAmount);

    // Lookup maps and small loaders run at start-up and after changes of their tables.
    static void loadPoolTableNames();
    static void loadPoolTableTypeNames();
    static void loadCommodityUnitNames();
    static void commodityIdForTypeFunc();
    static void loadAutoDiscounts();
    static void vacuumWhenDue();
    static void initVoiceReminderIntervalSetting();
    static void operationLog(
        const QString &level, const QString &module, const QString &title, const QString &detail);
    static void memberBalanceChanged(int memberId, int chainMemberId, const QString &balance, int isChain);

    // A served request of a remote terminal (server 2 mini-program, 3 app, 4 smart screen): spoken
    // as the venue allows, shown as a desktop notice, kept as a `message` row for some commands,
    // and the unread count with the newest unread message pushed to the page. Empty notice: nothing.
    static void multiportTtsAndNotification(
        int server, const QString &notice, const QString &command, const QJsonObject &request, const QJsonObject &reply);

    // Pieces of a remote terminal's message row: the terminal's label, "type name-table number"
    // of the request's "billing_record_id" (empty without one), and the bought items.
    static QString messageEventText(int server);
    static QString billingRecordTableLabel(const QJsonObject &request);
    static QString boughtItemsText(const QJsonObject &request);

    // The cloud's official-account pictures mirrored into official_qr_code and the "img" folder.
    static void officialQRCode();
    // Downloads a picture into the "img" folder under the file name derived from its address;
    // nothing is written unless the download succeeded. The stored path, or empty on failure.
    static QString downloadPicture(const QString &address);
    // The file a picture address is stored under: its last "/" part when that is a plain file
    // name, else a name derived from the whole address. Always inside the "img" folder.
    static QString pictureFilePath(const QString &address);

    // Billing-record groups: records linked by merge_id / exchange_id are one bill. Id lists
    // are decimal ids joined by "," for an SQL "in (…)"; anything else gives an empty list.
    static QString relatedBillingIds(const QString &billingId);
    // The link columns of the records walks from many records meet, read once for all of them:
    // `expanded` are the records whose links are all in (walks read the rest from the file).
    struct BillingLink
    {
        qint64 id = 0;
        qint64 merge = 0;
        qint64 exchange = 0;
    };
    struct BillingLinks
    {
        QHash<qint64, BillingLink> byId;
        QMultiHash<qint64, qint64> byMerge;
        QMultiHash<qint64, qint64> byExchange;
        QSet<qint64> expanded;
    };
    static BillingLinks readBillingLinks(const QList<qint64> &ids);
    static QString relatedBillingIds(const QString &billingId, const BillingLinks &links);
    static QString collectRelatedBillingIds(const QString &id, QStringList &found, const QString &excludeId);
    static QString exchangeChainIds(const QString &billingId, const QString &chargeId);
    static int billingSeconds(const QString &ids);
    // The one-time re-pricing of bills paid partly with coupons: every bill group whose coupons
    // cover all of its table fees loses its table fee; a group of two records or more whose
    // coupons cover part of it is handed to `reprice` (its ids, the coupon sum), which answers
    // whether all it wrote was stored. Each group once. False at the first thing not read or not
    // stored: the caller's transaction is to be rolled back.
    // `groupsFound`, when given, is told every record of those groups before the first is handed
    // over (for a caller that reads them all at once).
    static bool ReCalculateCouponCosts(const std::function<bool(const QString &ids, double coupons)> &reprice,
        const std::function<void(const QList<qint64> &records)> &groupsFound = nullptr);
    // The origin prices of sessions and assistant bookings still without one (priced under their
    // charge-setting snapshot by `site`, the engine's table fee), and the regular unit price of
    // each sale from the commodity's price history. False when something was not read or stored.
    using SitePricer = std::function<double(const QJsonObject &settingRows, const QJsonObject &ruleRows, int hours,
        int minutes, const QString &start, const QString &end, qint64 recordId, int seconds, int kind)>;
    static bool ReCalculateCost(const SitePricer &site);
    static bool reCalculateRegularPrices();
    // Coupons stored before coupons had conditions (minutes set, no conditions) get conditions
    // taking their price and minutes off table time, valid all day. False when they were not read.
    static bool ReCalculateCouponCondition();
    // Each bill's regular commodity total (origin_buy_fee) from its sales' regular prices.
    static bool ReCalculateOriginBuyFee();

    // Pause rows of tables (type 0) and assistants (type 1): closing 0 opens one, else closes it.
    static QJsonObject stopRecord(
        int closing, int type, int status, int parentId, const QString &name, const QString &nameCopy);

    // Daily statement rows per business day, and the platform-ticket amounts per day. The
    // recomputations answer false when a row could not be written (the caller is to roll back).
    static bool statement(const QString &dateTime, const QString &sql);
    static void refreshStatement(const QString &date);
    static bool refreshStatementPayColumns(const QString &date);
    static bool syncStatement(const QJsonObject &request, const QStringList &columns);
    static bool thirdPartyTicketStatement(const QString &date);
    static bool thirdPartyTicketStatementValue(
        const QString &date, const QString &ticketId, double amount, int add);
};
