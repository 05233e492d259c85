/*
 * Declares the page's operations on goods: the catalogue with its types, units, areas and
 * specifications, the stock movements, and the sale, refund and commission of purchases. Requests
 * come as JSON objects or plain ids, and the answers are JSON replies, with one commission
 * overload returning nothing.
 */
#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page; its operations are public slots. Stateless: the page, the remote
// terminals and other operations may each use their own instance.
class Commodity : public QObject
{
    Q_OBJECT

public:
    explicit Commodity(QObject *parent = nullptr);

public slots:
    // The two overloads differ by argument type: an object lists the catalogue, a string searches
    // it by name.
    QJsonObject commodityList(QJsonObject data);
    QJsonObject commodityList(QString name);
    QJsonObject addCommodity(QJsonObject data);
    QJsonObject updateCommodity(QJsonObject data);
    QJsonObject deleteCommodity(int id);
    QJsonObject commoditySort(QJsonObject value);
    QJsonObject soldOut(QJsonObject value);
    QJsonObject commodityRepertoryAsc(QJsonObject data);
    QJsonObject listType(QJsonObject value);
    QJsonObject addType(QJsonObject value);
    QJsonObject updateType(QJsonObject value);
    QJsonObject deleteType(QJsonObject value);
    QJsonObject listUnits();
    QJsonObject addUnits(QString name);
    QJsonObject updateUnits(int id, QString name);
    QJsonObject deleteUnits(QJsonObject value);
    QJsonObject listArea(QString id);
    QJsonObject addArea(QJsonObject value);
    QJsonObject updateArea(QJsonObject value);
    QJsonObject deleteArea(int id);
    QJsonObject addSurplus(QJsonObject value);
    QJsonObject subSurplus(QJsonObject value);
    QJsonObject allot(QJsonObject value);
    QJsonObject allotList(QJsonObject value);
    QJsonObject allotRevocation(QJsonObject value);
    QJsonObject updateCostPrice(QJsonObject value);
    QJsonObject listSpecification(QJsonObject value);
    QJsonObject addSpecification(QJsonObject value);
    QJsonObject updateSpecification(QJsonObject value);
    QJsonObject deleteSpecification(QJsonObject value);
    // May show the quota dialog and wait for the cashier before it stores a table sale, so callers
    // must allow for other events being delivered meanwhile.
    QJsonObject buyRecord(QJsonObject value);
    // A table's unpaid goods (all, or the listed purchases) moved into a new parked order.
    QJsonObject poolCommodityPendingOrder(QJsonObject value);
    QJsonObject buyList(int billing_record_id);
    // Also adds goods, when type is not 0. The server argument tells where the request came from,
    // which decides whether the quota question may be put to the cashier.
    QJsonObject refund(int id, int number, int type, int server);
    QJsonObject upBuyRecord(QJsonObject value);
    // For callers that need no reply; a failure is not reported back.
    void upBuyRecord(int id);
    QJsonObject commodityInventoryRecord(QJsonObject value);
    QJsonObject commoditySurplusList(QJsonObject value);
    QJsonObject commodityOnlyRecord(QJsonObject value);
    QJsonObject commoditySellList(QJsonObject value);
    QJsonObject integralExchangeRecord(QJsonObject value);
};
