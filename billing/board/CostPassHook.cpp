#include "billing/board/CostPassHook.h"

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
    if (!hook()) {
        qDebug() << "CostPassHook: no cost pass connected; record" << billingRecordId << "not re-priced";
        return;
    }
    hook()(billingRecordId, 0);
}
