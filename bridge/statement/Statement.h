#pragma once

#include <QJsonObject>
#include <QObject>
#include <QString>

// Bridge object of the page for the statements; its page and remote operations are public slots.
class Statement : public QObject
{
    Q_OBJECT

public:
    explicit Statement(QObject *parent = nullptr);

    // Scalar readers of the reports: column "count" or "price" of the first row, or the number of
    // rows; 0 when nothing is found or the statement fails. They run statement text as given, so
    // they are no slots: neither the page nor a remote terminal can reach them.
    static int getCount(const QString &sql);
    static int getCountX(const QString &sql);
    static double getPrice(const QString &sql);
    // The finance workbook's data of a period; for the export, not the page.
    static QJsonObject exportoptCaiwu(QJsonObject request);
    // The thirty figures of one day's statement row (from `start` to `end`) added to `row`.
    static QJsonObject newBusiness(QJsonObject row, QString start, QString end);

signals:
    // The reply of a business screen that answered {"answerLater": n}, with "answerOf" n.
    void doBusinesAnswered(QJsonObject reply);

public slots:
    // Today's income, new members and cards, members, cards and the money held on them.
    QJsonObject survey();
    // The report headers of the export: listed, added, changed, deleted.
    QJsonObject statementConfig();
    QJsonObject insertStatementConfig(QJsonObject data);
    QJsonObject updateStatementConfig(QJsonObject data);
    QJsonObject deleteStatementConfig(QJsonObject data);
    // The business overview of a period: its figures of money and counts.
    QJsonObject business(QJsonObject value);
    // The business-day window of a statement period: {"sqlStartTime", "sqlEndTime"}.
    QJsonObject getSelectTime(QJsonObject value);
    // The business statement screen: income trend, table fees, indicators and the rankings. Read
    // on workers while everyone is served: a terminal gets its reply through the dispatcher, the
    // page {"answerLater": n} at once and the reply with "answerOf" n by doBusinesAnswered. Read
    // here where it cannot be read apart.
    QJsonObject doBusines(QJsonObject request);
    // The period's commodities, card sales and refills, and turnover per table type.
    QJsonObject statistics(QJsonObject request);
    // The paid orders of a period by fee kind, with the running tab's figures.
    QJsonObject orderStatement(QJsonObject value);
    // The payment entries of a period with its sums by kind and the journal's order figures.
    QJsonObject runningTab(QJsonObject request);
    // The stored daily statement rows of a period, summed per figure.
    QJsonObject newBusiness(QJsonObject value);
    // Table fees and played time per table, by table type, and the period's table-fee totals.
    QJsonObject poolBusines(QJsonObject request);
    // The period's money by payment channel and by what it paid for.
    QJsonObject payBusines(QJsonObject request);
    // Commodity sale lines of the period with how they were paid, profit and cost; rankings.
    QJsonObject commidityBusines(QJsonObject request);
    // One member's payment rows of the period.
    QJsonObject payRecordStatement(QJsonObject request);
    // Commodities sold to table sessions.
    QJsonObject poolCommidityBusines(QJsonObject request);
    // Commodity sales per commodity area.
    QJsonObject areaBusines(QJsonObject value);
    // Units sold and profit per commodity.
    QJsonObject commodityProfit(QJsonObject request);
    // The assistants ranked by service time, money, commission and the venue's cut.
    QJsonObject assistant(QJsonObject request);
    // The paid assistant service records of the period, a page at a time, with their totals.
    QJsonObject assistantBusines(QJsonObject request);
    // The coaches ranked over the assistant bookings made with them.
    QJsonObject coach(QJsonObject request);
    // The paid bookings with a coach, a page at a time.
    QJsonObject coachBusines(QJsonObject request);
    // The leased items ranked by lease time and money.
    QJsonObject lease(QJsonObject request);
    // The paid leases of the period, a page at a time, with each award.
    QJsonObject leaseBusines(QJsonObject request);
    // Per assistant: service time, class fee and super-assistant money, current setting and unit price.
    QJsonObject assistantConfluence(QJsonObject value);
    // Who is serving at which table now; type 1 lists everyone, any other value one page.
    QJsonObject assistantViewAllStatement(QJsonObject value);
    QJsonObject assistantViewAllStatement(QJsonObject value, int type);
    // The super-assistant bookings of the period: journal, rankings and totals.
    QJsonObject superAssistant(QJsonObject value);
    // Per assistant: paid money with its class and super-assistant groups, fees received and waived.
    QJsonObject superRestCheckBillFinal(QJsonObject value);
    // Per assistant and unit price: super-assistant units and money beside the class fee.
    QJsonObject superRestCheckBill(QJsonObject value);
    // Set-meal orders of the period with their bills' detail, rankings and totals.
    QJsonObject setMeal(QJsonObject request);
    // The set-meal rankings by number sold and by amount.
    QJsonObject setMealDesc(QJsonObject request);
    // Orders of the period with an amount taken off by hand, by kind and operator.
    QJsonObject eraseBusines(QJsonObject value);
    // The operators named on orders, for the erase statement's choice.
    QJsonObject getNamesByEraseBusines();
    // Coupon lines of the period with channel and verification; type 1: every row.
    QJsonObject couponStatement(QJsonObject value, int type = 0);
    // Coupon lines grouped by coupon name, most used first; type 1: every group.
    QJsonObject couponRankingStatement(QJsonObject value, int type = 0);
    // Platform verifications of the period; type 1: every row.
    QJsonObject couponStatementForOnline(QJsonObject value, int type = 0);
    // Commodity figures of the sessions started in a span on one table or all.
    QJsonObject commidityByNumAndPrice(QJsonObject request);
    // Commodity, pause and table-fee figures of the sessions started in a span on one table or all.
    QJsonObject commidityByTable(QJsonObject request);
    // The same for the tables of one table type or of all.
    QJsonObject commidityByTableType(QJsonObject request);
    // Sessions paid in the period with a service charge, with their bills' other sessions.
    QJsonObject serviceChargeBusines(QJsonObject request);
    // Temporary lights ended in the period, and lit seconds per table.
    QJsonObject temporaryLightBusines(QJsonObject value);
    // Members ranked by card spending and by play time.
    QJsonObject memberBusines(QJsonObject request);
    // Earned points a page at a time, the period's points by kind and the exchange ranking.
    QJsonObject memberIntegralBusines(QJsonObject request);
    // Cards by the quantity they exchanged.
    QJsonObject integralExchangeDesc(QJsonObject request);
    // Pages of earned points and of exchanges.
    QJsonObject userMemberIntegralStatement(QJsonObject request);
    QJsonObject userIntegralExchangeRecordStatement(QJsonObject request);
    // Staff commissions on commodities, on member cards and on assistant services.
    QJsonObject divideStatement(QJsonObject request);
    QJsonObject memberWorkerDivideRecord(QJsonObject request);
    QJsonObject assistantWorkerDivideRecord(QJsonObject request);
    // The card-use journal of the period; for the export.
    QJsonObject memberRunningTab(QJsonObject request);
    // Card uses a page at a time.
    QJsonObject memberCardUseRecordStatement(QJsonObject request);
    // Card refills a page at a time; for the export.
    QJsonObject memberCardRefillRecordStatement(QJsonObject request);
    // Card deductions a page at a time with their sum; the type changes nothing.
    QJsonObject membercardDeductionPayStatement(QJsonObject value, int type = 0);
    // Cancelled cards; type 1: every one.
    QJsonObject memberCardCancelStatement(QJsonObject value, int type = 0);
    // Other venues' cards used here, and this venue's cards used elsewhere.
    QJsonObject comeStore(QJsonObject request);
    QJsonObject goneStore(QJsonObject request);
    // Other venues' card uses here, a page at a time, and the cards ranked by amount.
    QJsonObject memberCardUseRecordCloud(QJsonObject request);
    QJsonObject memberCardUseRecordCloudDesc(QJsonObject request);
    // Card holders by their cards' uses; type 1: every one.
    QJsonObject memberActivityStatement(QJsonObject value, int type = 0);
    // A member card's paid purchases a page at a time.
    QJsonObject userBuyRecordStatement(QJsonObject request);
    // Staff clock-ins and clock-outs; type 1: every row.
    QJsonObject attendanceStatement(QJsonObject value, int type = 0);
};
