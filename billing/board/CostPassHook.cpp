#include "billing/board/CostPassHook.h"

#include "db/ReadWorker.h"

#include <QDebug>

namespace {

CostPassHook::Fn &hook()
{
    static CostPassHook::Fn fn;
    return fn;
}

} // namespace

void CostPassHook::connect(Fn fn)
{
    hook() = std::move(fn);
}

void CostPassHook::disconnect()
{
    hook() = nullptr;
}

bool CostPassHook::isConnected()
{
    return static_cast<bool>(hook());
}

void CostPassHook::calculateCost(qint64 billingRecordId)
{
    // The pass writes and keeps the engine's state: a view read on a worker runs again where it can.
    if (ReadWorker::onWorker()) {
        ReadWorker::refusedWrite("CostPassHook::calculateCost", __LINE__);
        return;
    }
    if (!hook()) {
        qDebug() << "CostPassHook: no cost pass connected; record" << billingRecordId << "not re-priced";
        return;
    }
    hook()(billingRecordId, 0);
}
