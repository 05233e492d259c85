/*
 * Copies a fixed table of globals and lets a thread read the copies in their place. take() stores
 * the copies in table order, Use hangs them on a thread-local pointer, and copyOf() finds a global
 * by its address and returns the copy at the same index.
 */
#include "app/state/ReaderCopy.h"

#include "app/state/globals.h"

#include <functional>
#include <vector>

namespace {

// A global the worker's readers touch, and how to copy it.
struct Entry
{
    const void *global;
    std::function<std::shared_ptr<const void>()> copy;
};

// The lambda holds a reference, so the value is read when copy() runs, not when the table is
// built. The shared_ptr<const void> still destroys the copy as a T.
template <typename T> Entry entry(const T &global)
{
    return { &global, [&global] { return std::shared_ptr<const void>(std::make_shared<const T>(global)); } };
}

// A global missing from this table is read live even on the worker, because copyOf() falls back to
// the global itself.
const std::vector<Entry> &entries()
{
    static const std::vector<Entry> all {
        entry(g_strOpenTime),
        entry(g_strCloseTime),
        entry(g_bCloseNextDay),
        entry(g_nPoolTableCount),
        entry(g_dAssistantCount),
        entry(g_dStadiumAssistantPrice),
        entry(g_strIsChain),
        entry(g_strStadiumName),
        entry(g_strSuperAssistantMessage),
        entry(g_jsonThirdPartyTicketType),
        entry(g_jsonPoolTableAlias),
        entry(g_jsonPoolTableNumber),
        entry(g_jsonCommodityArea),
        entry(g_jsonCommodityTypeName),
        entry(g_jsonCharge),
        entry(g_jsonChargeSetting),
        entry(g_jsonChainStadium),
        // The board push's boards, read on a worker.
        entry(g_strStadiumId),
        entry(g_strOperatorName),
        entry(g_nComType),
        // The trade screen's compact board, read on a worker.
        entry(g_jsonPoolTableTypeById),
    };
    return all;
}

thread_local std::shared_ptr<const ReaderCopy::Values> t_values;

} // namespace

struct ReaderCopy::Values
{
    std::vector<std::shared_ptr<const void>> copies; // in the order of entries()
};

std::shared_ptr<const ReaderCopy::Values> ReaderCopy::take()
{
    auto values = std::make_shared<Values>();
    values->copies.reserve(entries().size());
    for (const Entry &e : entries())
        values->copies.push_back(e.copy());
    return values;
}

ReaderCopy::Use::Use(std::shared_ptr<const Values> values)
{
    t_values = std::move(values);
}

// Clears the pointer instead of restoring an earlier one, so Use objects must not be nested on one
// thread.
ReaderCopy::Use::~Use()
{
    t_values.reset();
}

const void *ReaderCopy::copyOf(const void *global)
{
    if (!t_values)
        return global;
    const std::vector<Entry> &all = entries();
    for (size_t i = 0; i < all.size(); ++i)
        if (all[i].global == global)
            return t_values->copies[i].get();
    return global;
}
