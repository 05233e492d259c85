#pragma once

#include "services/media/StoredPhotos.h"

#include <QJsonObject>
#include <QString>

// Adding a commodity to the catalogue and changing its catalogue row, with its picture kept by
// the photo store.
//
// A write goes in three steps, because files cannot take part in a transaction and the store's
// upload waits for the network, which no open transaction may do: prepareAdd() or
// prepareUpdate() run every check and only then store the picture the cashier picked (a refusal
// is the Change's reply, and nothing is stored); writeAdd() or writeUpdate() run inside the
// caller's transaction scope; settle() ends it once the transaction ended: the old picture is
// deleted only after the change was committed, the new one is deleted again when it was not.
namespace CommodityEdits {

struct Change
{
    // A refusal of the checks, or the write's reply after its transaction.
    QJsonObject reply;
    qint64 id = 0;
    // Add: the request as read. Update: the catalogue columns to write, keyed by column.
    QJsonObject values;
    // The opening stock of a new commodity (0: no batch) and its unit cost as sent.
    qint64 openingCount = 0;
    QJsonValue openingCost;
    // The new price, passed on to the set meals holding the commodity.
    bool priceChanged = false;
    double price = 0;
    // Stored for this write / named by the row before it.
    StoredPhotos::StoredFile added;
    StoredPhotos::StoredFile replaced;
    QString logTitle;
    QString logText;

    bool ready() const { return reply.isEmpty(); }
};

// "name" (required), "price", "member_price", "interior_price", "repertory" (the opening count,
// a stock batch in the commodity's area), "cost_price" (its unit cost, kept exactly),
// "exchange_integral", "detail", "barcode" (unique among live commodities), "type", "units",
// "area_id", "sort", "award_type", "award_value", "allow_mumber_card_pay", "is_allow_discount",
// "specification_id", and "head_pic" (a picture the cashier picked, at most 1 MiB).
Change prepareAdd(const QJsonObject &request);
QJsonObject writeAdd(Change &change);

// "id" and any catalogue columns among those of prepareAdd (without the stock, its cost and the
// area), "is_del" 0 or 1 (the sale switch), "specifications" as [{id, defaultAttributeId}], and
// "head_pic": a picture the cashier picked, "" to drop the picture, or the stored one to keep it.
// Other keys are ignored.
Change prepareUpdate(const QJsonObject &request);
QJsonObject writeUpdate(Change &change);

QJsonObject settle(const Change &change);

} // namespace CommodityEdits
