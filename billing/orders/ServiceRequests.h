#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// Service requests from the smart screens at the tables (table `requestForOrder`): goods (1), an
// assistant (2), the super-assistant service (3) or a waiter (4). A request waits (status 0)
// until the cashier approves it (1, carried out), refuses it (2) or it expires because its table
// closed (5); the screen may cancel it (4) or replace it by a new one (3) while it waits. A
// decision changes only a waiting request, whatever ran meanwhile.
//
// The writes run inside the caller's transaction scope and answer status 200 only when every
// row was written; any other reply means the caller rolls back.
namespace ServiceRequests {

// Records a request. 200 "请求已发送，稍等片刻" with "requestId", "billing_id", "order_id",
// "remark", "type", "create_time", "data", "pool", "poolType"; the notices follow the commit.
QJsonObject apply(const QJsonObject &value);

// Requests of the last two days, waiting ones first; "untreated" and "intervalSetting" beside.
QJsonObject list(QJsonObject value);

// Cancels a waiting request. 200 "取消成功".
QJsonObject cancel(const QJsonObject &value);

// Marks a waiting request replaced and records the new one; its reply carries "id", the old one.
QJsonObject resubmit(const QJsonObject &value);

// A waiting request as the cashier decides on it.
struct Decision
{
    qint64 id = 0;
    int status = 0; // 1 approve, 2 refuse
    int type = 0;
    int isAlone = 0;
    qint64 billingId = 0;
    qint64 orderId = 0;
    QJsonObject data;
};

// Reads the request {"id", "status"} and refuses what may not be decided; nothing when `*d`
// may be carried out.
std::optional<QJsonObject> prepare(const QJsonObject &value, Decision *d);

// Whether the request's table session has closed (checked out, moved, merged, parked or split)
// and the request is bound to it.
bool expired(const Decision &d);

// Moves a waiting request to `status` (1, 2 or 5). 200 "操作成功"; 400 "操作失败，不可重复审批"
// when it no longer waits, "申请失败，内部错误" when the write failed.
QJsonObject settle(qint64 id, int status);

} // namespace ServiceRequests
