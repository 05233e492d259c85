#pragma once

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

// One row of memberBindingOrder with its member's figures.
struct BoundCardInfo
{
    int id = 0;
    int member_id = 0;
    int user_id = 0;
    int member_type = 0;
    int order_type = 0;
    int origin_stadium = 0;
    int order_id = 0;
    QString memberIdText;
    QString name;
    double balance = 0;
    int second = 0;
    int level_id = 0;
};

// One open billing record as the automatic billing pass needs it.
struct AutoBillingRecord
{
    int id = 0, type = 0, member_id = 0, charge_id = 0, setting_id = 0;
    QString start, billing_time, timer;
    QString end; // empty (or no time) while the session runs
    int stop_billing_second = 0, way_second = 0, way_type = 0, poolNumber = 0, pool_table_type_id = 0;
    double original_price = 0;
    int set_meal_in_out = 0, member_time = 0, set_meal_second = 0, exchange_id = 0, member_type = 0,
        order_id = 0;
    int is_pay = 0;
    QList<BoundCardInfo> boundCards;
};

// One active member row.
struct MemberInfo
{
    int member_id = 0;
    int type = 0;
    QString name;
    double balance = 0;
    int second = 0;
    int times = 0;
    int level_id = 0;
    QDateTime end_time;
    int origin_stadium = 0;
    bool isCloud = false;
};

// The purchases of a session.
struct CommoditySummary
{
    double total = 0;
    double cardPayable = 0;
    double notCardPayable = 0;
    QJsonArray items;
};

// The data access of the automatic billing group: the open records with their bound cards, the
// sources a calculation can be filled from, and the group's writes (records, balances, term-card
// seconds, multi-card payment rows). Its writes are not queued for the cloud mirror. No state.
class BillingDao : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Records in play not yet settled; with an id > 0 that record whatever its type.
    QList<AutoBillingRecord> getOpenBillingRecords(int billingId);
    void loadBoundCards(AutoBillingRecord &record);

    QJsonArray getChargeRules(int chargeId, int settingId);
    QJsonObject getChargeSetting(int chargeId, int settingId);
    QJsonObject getServeCost(int chargeId, int settingId);
    QJsonObject getSetMeal(int id);
    QJsonObject getPoolTable(int id);
    QJsonObject getPoolTableType(int id);
    QJsonObject getMemberLevel(int levelId, bool cloud, int stadiumId);
    MemberInfo getMemberInfo(int memberId, bool cloud, int stadiumId);
    CommoditySummary getCommoditySummary(int billingId);

    // column → value of one record; true when a row changed.
    bool updateBillingRecord(int id, const QJsonObject &values);
    // All or none, in ascending id order.
    bool batchUpdateBillingRecords(const QMap<int, QJsonObject> &updates);
    // A deduction larger than the balance is refused.
    bool updateMemberBalance(int memberId, double amount, bool deduct);
    // Term cards only; a deduction larger than the seconds left is refused.
    bool updateMemberSeconds(int memberId, int seconds, bool deduct);
    bool recordMultiCardPayment(
        int billingId, int memberId, double amount, double discount, const QString &paymentType);

private:
    bool updateRow(const QString &table, int id, const QJsonObject &values);
};
