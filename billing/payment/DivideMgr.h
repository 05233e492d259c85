#pragma once

#include "services/Singleton.h"

#include <QString>

#include <set>

// One commission row (table divideRecord) with every column but the id.
struct DivideRecord
{
    int type = 0;
    int status = 0;
    int admin_id = 0;
    int worker_id = 0;
    QString admin_name;
    QString worker_name;
    QString name;
    double unit_price = 0;
    double total_price = 0;
    int number = 0;
    double actual_price = 0;
    double divideRate = 0;
    int divideNumber = 0;
    double dividePrice = 0;
    int parent_id = 0;
    int units_id = 0;
    QString units_name;
    QString time;
    int order_id = 0;
};

// Settles at checkout the commission rows that selling and booking wrote unsettled (status 0):
// the item's quantity and prices are copied into them and they are marked settled; the unsettled
// rows of a refunded purchase are deleted. Settled rows are never touched again, so settling an
// order twice changes nothing. A free bill pays no commission. Runs inside the caller's
// transaction and opens none of its own; false when a write failed, for the caller to undo all.
class DivideMgr : public Singleton<DivideMgr>
{
    friend class Singleton<DivideMgr>;

public:
    ~DivideMgr() override = default;

    bool UpdateOrderDivide(int orderId, bool isFree);

    bool UpdateCommodityRecord(int userBuyRecordId, bool isFree);
    // type 2: an assistant charged by time; 3: a super-assistant booking.
    bool UpdateAssistantRecord(int assistantRecordId, int type, bool isFree);

    std::set<int> GetOrderBuyRecordIds(int orderId);
    std::set<int> GetOrderAssistantRecordIds(int orderId, bool superAssistant);

    bool UpdateCommodityDivide(int orderId, bool isFree);
    bool UpdateAssistantDivide(int orderId, bool isFree);
    bool UpdateSuperAssistantDivide(int orderId, bool isFree);

    bool InsertDivideRecord(const DivideRecord &record);

private:
    DivideMgr() = default;
};
