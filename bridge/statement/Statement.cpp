/*
 * Answers the page's and remote terminals' requests for statements by handing each one to the
 * billing code that computes it. Most methods pass through overPeriod, which picks between a
 * worker and the calling thread by the length of the period. The business screen, doBusines, is
 * the exception: it tries to have its figures read apart and delivers the reply later, by signal
 * to the page or through a stored callback to a terminal. The writes to the statement
 * configuration each run in a transaction of their own.
 */
#include "bridge/statement/Statement.h"

#include "billing/board/TableStatus.h"
#include "billing/commodity/CommodityHousekeeping.h"
#include "billing/members/MemberCards.h"
#include "billing/orders/FinanceExport.h"
#include "billing/orders/OrderStatement.h"
#include "billing/pass/Billing.h"
#include "billing/statements/AssistantStatement.h"
#include "billing/statements/BusinessDashboard.h"
#include "billing/statements/BusinessOverview.h"
#include "billing/statements/ChainStoreStatement.h"
#include "billing/statements/CommissionStatement.h"
#include "billing/statements/CommodityProfitStatement.h"
#include "billing/statements/CommoditySalesStatement.h"
#include "billing/statements/CouponStatement.h"
#include "billing/statements/DailyStatementRow.h"
#include "billing/statements/EraseStatement.h"
#include "billing/statements/MemberCardJournal.h"
#include "billing/statements/MemberPointsStatement.h"
#include "billing/statements/MemberStatement.h"
#include "billing/statements/PaymentRecordStatement.h"
#include "billing/statements/PaymentStatement.h"
#include "billing/statements/SalesStatistics.h"
#include "billing/statements/ServiceChargeStatement.h"
#include "billing/statements/SetMealStatement.h"
#include "billing/statements/StatementConfig.h"
#include "billing/statements/StatementPeriod.h"
#include "billing/statements/Survey.h"
#include "billing/statements/TableCommodityFigures.h"
#include "billing/statements/TableFeeStatement.h"
#include "bridge/CommittedReply.h"
#include "db/Database.h"
#include "db/ReadWorker.h"
#include "services/remote/WebsocketC.h"

#include <QPointer>

#include <QDebug>

namespace {

// A statement over more than a day reads on a worker while the cashier's calls are answered (the
// page's screen shows it is loading meanwhile); a day's statement reads in place.
QJsonObject overPeriod(const QJsonObject &request, const std::function<QJsonObject()> &read)
{
    // The closures handed in capture the caller's request by reference, so read has to be finished
    // when this returns; it must not be kept for later. As it may run on a worker, objects it
    // needs are best created inside it, as payBusines does.
    return StatementPeriod::overMoreThanADay(request) ? ReadWorker::reply(read) : read();
}

// The business screen read here; its rankings added to the figures read.
QJsonObject dashboard(QJsonObject request);
// Declared ahead because doBusines uses both functions before their bodies, which follow in a
// second block of the same unnamed namespace.
QJsonObject withRankings(QJsonObject request, QJsonObject reply);

} // namespace

Statement::Statement(QObject *parent)
    : QObject(parent)
{
}

int Statement::getCount(const QString &sql)
{
    return Database::selectCount(sql);
}

// Counts the rows themselves and ignores their values. A grouped query whose three rows hold the
// counts 4, 5 and 6 gives 3 here, while getCount gives 4, the column of the first row.
int Statement::getCountX(const QString &sql)
{
    int rows = 0;
    Database::forEachRow(sql, [&rows](const auto &) { ++rows; });
    return rows;
}

double Statement::getPrice(const QString &sql)
{
    return Database::selectPrice(sql);
}

QJsonObject Statement::getSelectTime(QJsonObject value)
{
    return StatementPeriod::window(value);
}

QJsonObject Statement::business(QJsonObject value)
{
    return overPeriod(value, [&] { return BusinessOverview::business(value); });
}

// Adds up daily rows already stored; the three-argument overload below works out the figures of
// one such row.
QJsonObject Statement::newBusiness(QJsonObject value)
{
    return overPeriod(value, [&] { return DailyStatementRow::sums(value); });
}

// Reads in place whatever span start and end cover, since no request is there for overPeriod to
// measure.
QJsonObject Statement::newBusiness(QJsonObject row, QString start, QString end)
{
    return DailyStatementRow::figures(row, start, end);
}

// Has three ways to answer: a terminal gets its reply through the callback, the page gets a ticket
// now and the reply by signal, and whoever cannot be answered later gets the whole reply as the
// return value.
QJsonObject Statement::doBusines(QJsonObject request)
{
    // Stays empty for a call from the page. The branches below, and the closure that delivers the
    // reply, tell page from terminal by this alone.
    WebsocketC::LaterAnswer terminal;
    if (WebsocketC::servingRemoteCommand()) {
        terminal = WebsocketC::answerLater(false, true);
        // A door that takes its reply at once.
        if (!terminal)
            return overPeriod(request, [&] { return dashboard(request); });
    }
    // The counter is static and so shared by all Statement objects, which keeps tickets distinct
    // between them. It moves on only when a ticket is really given out: the first deferred call
    // gets 1 and the next 2, while a terminal's call or one read in place leaves it unchanged.
    static qint64 laterAnswers = 0;
    const qint64 ticket = laterAnswers + 1;
    // The reply can arrive after this object is gone; the guarded pointer turns null then, and the
    // signal is skipped.
    const QPointer<Statement> self(this);
    // The first closure adds the rankings to the finished figures and the second delivers the
    // result. Both capture by value, because they can outlive this call and its request.
    const bool apart = BusinessDashboard::figuresApart(
        request, [request](QJsonObject figures) { return withRankings(request, figures); },
        [terminal, self, ticket](QJsonObject reply) {
            // The callback takes a function that yields the reply, so the finished object is
            // wrapped in one. The ticket is left out, as a terminal's answer is already tied to
            // its own command.
            if (terminal) {
                terminal([reply] { return reply; });
                return;
            }
            // Carries the number returned as answerLater, so the page can match this reply to its
            // request when several are under way.
            reply.insert(QStringLiteral("answerOf"), ticket);
            if (self)
                emit self->doBusinesAnswered(reply);
        });
    // The figures could not be read apart, so the same reply is put together through dashboard
    // instead.
    if (!apart) {
        if (!terminal)
            return dashboard(request);
        // The callback was already taken from the dispatcher, so the reply has to go through it
        // here too; the empty object returned is not the answer.
        terminal([request] { return dashboard(request); });
        return QJsonObject();
    }
    if (terminal)
        return QJsonObject();
    // Stored only now that the page is really told to wait, with the same number the closure
    // captured.
    laterAnswers = ticket;
    return QJsonObject { { QStringLiteral("answerLater"), ticket } };
}

namespace {

// The undivided form of what doBusines otherwise splits in two: figures first, then rankings.
QJsonObject dashboard(QJsonObject request)
{
    return withRankings(request, BusinessDashboard::figures(request));
}

// Runs as the second stage of both routes, after figures read in place or apart. The request is a
// copy, so changing its page does not reach the caller.
QJsonObject withRankings(QJsonObject request, QJsonObject reply)
{
    // Failed figures go back unchanged, without spending time on eight rankings nobody could show.
    if (reply.value(QLatin1String("status")).toInt() != 200)
        return reply;
    // The rankings beside the figures, each asked with the screen's request; the caller's page
    // never reaches them.
    request.insert(QStringLiteral("page"), QJsonObject { { "limit", 0 }, { "page", 0 } });
    // toObject gives a copy, so the rankings reach the reply only through the insert of data
    // further down.
    QJsonObject data = reply.value(QLatin1String("data")).toObject();
    data.insert(QStringLiteral("commidityBusines"), CommoditySalesStatement::report(request));
    // This ranking also needs the period worked out as a window, the same one getSelectTime gives
    // the page.
    data.insert(
        QStringLiteral("poolTableDesc"), TableStatus::ranking(request, StatementPeriod::window(request)));
    data.insert(QStringLiteral("commodityRepertoryAsc"), CommodityHousekeeping::runningOut(request));
    data.insert(QStringLiteral("memberIntegralDesc"), MemberCards::pointsRanking(request));
    data.insert(QStringLiteral("memberBusines"), MemberStatement::business(request));
    // The set-meal, assistant and lease rankings get no page at all: they rank every entry.
    request.remove(QStringLiteral("page"));
    // These three calls must stay below the removal of page, and the five above it, or they would
    // be asked with the wrong paging.
    data.insert(QStringLiteral("setMealDesc"), SetMealStatement::rankings(request));
    data.insert(QStringLiteral("assistant"), AssistantStatement::ranking(request));
    data.insert(QStringLiteral("lease"), AssistantStatement::leaseRanking(request));
    reply.insert(QStringLiteral("data"), data);
    // The period and the outcome only: the reply carries members' names and phones.
    qDebug().noquote() << "Statement::doBusines" << reply.value(QLatin1String("status")).toInt()
                       << reply.value(QLatin1String("sqlStartTime")).toString()
                       << reply.value(QLatin1String("sqlEndTime")).toString();
    return reply;
}

} // namespace

QJsonObject Statement::poolBusines(QJsonObject request)
{
    return overPeriod(request, [&] { return TableFeeStatement::report(request); });
}

QJsonObject Statement::payBusines(QJsonObject request)
{
    // The Billing object is created inside the closure, so it lives on the thread that does the
    // reading and lasts until the report is done. The report gets it as a callback that turns a
    // list of billing ids into the totals of their related bills.
    return overPeriod(request, [&] {
        Bill::Billing billing;
        return PaymentStatement::report(request,
            [&billing](const QList<qint64> &billingIds) { return billing.relatedBillTotals(billingIds); });
    });
}

// The same report fills commidityBusines on the business screen, but here the caller's own page is
// kept.
QJsonObject Statement::commidityBusines(QJsonObject request)
{
    return overPeriod(request, [&] { return CommoditySalesStatement::report(request); });
}

QJsonObject Statement::payRecordStatement(QJsonObject request)
{
    return overPeriod(request, [&] { return PaymentRecordStatement::report(request); });
}

QJsonObject Statement::poolCommidityBusines(QJsonObject request)
{
    return overPeriod(request, [&] { return CommoditySalesStatement::tableReport(request); });
}

QJsonObject Statement::areaBusines(QJsonObject value)
{
    return overPeriod(value, [&] { return CommoditySalesStatement::areaReport(value); });
}

QJsonObject Statement::commodityProfit(QJsonObject request)
{
    return overPeriod(request, [&] { return CommodityProfitStatement::report(request); });
}

// Shares its ranking with the business screen, which asks for it without a page; here the request
// passes through unchanged. The same holds for lease and setMealDesc.
QJsonObject Statement::assistant(QJsonObject request)
{
    return overPeriod(request, [&] { return AssistantStatement::ranking(request); });
}

QJsonObject Statement::assistantBusines(QJsonObject request)
{
    return overPeriod(request, [&] { return AssistantStatement::journal(request); });
}

QJsonObject Statement::coach(QJsonObject request)
{
    return overPeriod(request, [&] { return AssistantStatement::coachRanking(request); });
}

QJsonObject Statement::coachBusines(QJsonObject request)
{
    return overPeriod(request, [&] { return AssistantStatement::coachJournal(request); });
}

QJsonObject Statement::lease(QJsonObject request)
{
    return overPeriod(request, [&] { return AssistantStatement::leaseRanking(request); });
}

QJsonObject Statement::leaseBusines(QJsonObject request)
{
    return overPeriod(request, [&] { return AssistantStatement::leaseJournal(request); });
}

QJsonObject Statement::assistantConfluence(QJsonObject value)
{
    return overPeriod(value, [&] { return AssistantStatement::summary(value); });
}

// Gives the same result as the overload below with any type other than 1.
QJsonObject Statement::assistantViewAllStatement(QJsonObject value)
{
    return AssistantStatement::serving(value, false);
}

// Read in place, without overPeriod, because it shows who is serving now and not a span of days.
QJsonObject Statement::assistantViewAllStatement(QJsonObject value, int type)
{
    return AssistantStatement::serving(value, type == 1);
}

QJsonObject Statement::superAssistant(QJsonObject value)
{
    return overPeriod(value, [&] { return AssistantStatement::superAssistant(value); });
}

QJsonObject Statement::superRestCheckBillFinal(QJsonObject value)
{
    return overPeriod(value, [&] { return AssistantStatement::reconciliation(value); });
}

QJsonObject Statement::superRestCheckBill(QJsonObject value)
{
    return overPeriod(value, [&] { return AssistantStatement::unitPriceReconciliation(value); });
}

QJsonObject Statement::setMeal(QJsonObject request)
{
    return overPeriod(request, [&] { return SetMealStatement::journal(request); });
}

QJsonObject Statement::setMealDesc(QJsonObject request)
{
    return overPeriod(request, [&] { return SetMealStatement::rankings(request); });
}

QJsonObject Statement::eraseBusines(QJsonObject value)
{
    return overPeriod(value, [&] { return EraseStatement::report(value); });
}

QJsonObject Statement::getNamesByEraseBusines()
{
    return EraseStatement::operatorNames();
}

// The type goes on as a number in the three coupon statements, while the card, activity and
// attendance statements reduce it to whether it is 1.
QJsonObject Statement::couponStatement(QJsonObject value, int type)
{
    return overPeriod(value, [&] { return CouponStatement::journal(value, type); });
}

QJsonObject Statement::couponRankingStatement(QJsonObject value, int type)
{
    return overPeriod(value, [&] { return CouponStatement::ranking(value, type); });
}

QJsonObject Statement::couponStatementForOnline(QJsonObject value, int type)
{
    return overPeriod(value, [&] { return CouponStatement::verifications(value, type); });
}

QJsonObject Statement::commidityByNumAndPrice(QJsonObject request)
{
    return overPeriod(request, [&] { return TableCommodityFigures::byNumberAndPrice(request); });
}

QJsonObject Statement::commidityByTable(QJsonObject request)
{
    return overPeriod(request, [&] { return TableCommodityFigures::byTable(request); });
}

QJsonObject Statement::commidityByTableType(QJsonObject request)
{
    return overPeriod(request, [&] { return TableCommodityFigures::byTableType(request); });
}

QJsonObject Statement::serviceChargeBusines(QJsonObject request)
{
    return overPeriod(request, [&] { return ServiceChargeStatement::charges(request); });
}

QJsonObject Statement::temporaryLightBusines(QJsonObject value)
{
    return overPeriod(value, [&] { return ServiceChargeStatement::temporaryLights(value); });
}

QJsonObject Statement::memberBusines(QJsonObject request)
{
    return overPeriod(request, [&] { return MemberStatement::business(request); });
}

QJsonObject Statement::memberIntegralBusines(QJsonObject request)
{
    return overPeriod(request, [&] { return MemberPointsStatement::overview(request); });
}

QJsonObject Statement::integralExchangeDesc(QJsonObject request)
{
    return overPeriod(request, [&] { return MemberPointsStatement::exchangeRanking(request); });
}

QJsonObject Statement::userMemberIntegralStatement(QJsonObject request)
{
    return overPeriod(request, [&] { return MemberPointsStatement::earned(request); });
}

QJsonObject Statement::userIntegralExchangeRecordStatement(QJsonObject request)
{
    return overPeriod(request, [&] { return MemberPointsStatement::exchanges(request); });
}

QJsonObject Statement::divideStatement(QJsonObject request)
{
    return overPeriod(request, [&] { return CommissionStatement::commodities(request); });
}

QJsonObject Statement::memberWorkerDivideRecord(QJsonObject request)
{
    return overPeriod(request, [&] { return CommissionStatement::memberCards(request); });
}

QJsonObject Statement::assistantWorkerDivideRecord(QJsonObject request)
{
    return overPeriod(request, [&] { return CommissionStatement::assistants(request); });
}

QJsonObject Statement::memberRunningTab(QJsonObject request)
{
    return overPeriod(request, [&] { return MemberCardJournal::runningTab(request); });
}

QJsonObject Statement::memberCardUseRecordStatement(QJsonObject request)
{
    return overPeriod(request, [&] { return MemberCardJournal::useRecords(request); });
}

QJsonObject Statement::memberCardRefillRecordStatement(QJsonObject request)
{
    return overPeriod(request, [&] { return MemberCardJournal::refillRecords(request); });
}

// The type is left unnamed because nothing reads it; the parameter keeps calls with two arguments
// working.
QJsonObject Statement::membercardDeductionPayStatement(QJsonObject value, int)
{
    return overPeriod(value, [&] { return MemberCardJournal::deductions(value); });
}

// Only type 1 sets the flag that asks for every card; 0, 2 or a negative number all count as not
// set.
QJsonObject Statement::memberCardCancelStatement(QJsonObject value, int type)
{
    return overPeriod(value, [&] { return MemberCardJournal::cancellations(value, type == 1); });
}

QJsonObject Statement::comeStore(QJsonObject request)
{
    return overPeriod(request, [&] { return ChainStoreStatement::comeStore(request); });
}

QJsonObject Statement::goneStore(QJsonObject request)
{
    return overPeriod(request, [&] { return ChainStoreStatement::goneStore(request); });
}

QJsonObject Statement::memberCardUseRecordCloud(QJsonObject request)
{
    return overPeriod(request, [&] { return ChainStoreStatement::cloudUses(request); });
}

QJsonObject Statement::memberCardUseRecordCloudDesc(QJsonObject request)
{
    return overPeriod(request, [&] { return ChainStoreStatement::cloudRanking(request); });
}

QJsonObject Statement::memberActivityStatement(QJsonObject value, int type)
{
    return overPeriod(value, [&] { return MemberStatement::activity(value, type == 1); });
}

QJsonObject Statement::userBuyRecordStatement(QJsonObject request)
{
    return overPeriod(request, [&] { return MemberStatement::purchases(request); });
}

QJsonObject Statement::attendanceStatement(QJsonObject value, int type)
{
    return overPeriod(value, [&] { return MemberStatement::attendance(value, type == 1); });
}

QJsonObject Statement::survey()
{
    return Survey::figures();
}

// Takes a period but does not go through overPeriod, so even a long export is read on the calling
// thread.
QJsonObject Statement::exportoptCaiwu(QJsonObject request)
{
    return FinanceExport::rows(request);
}

QJsonObject Statement::statistics(QJsonObject request)
{
    return overPeriod(request, [&] { return SalesStatistics::statistics(request); });
}

QJsonObject Statement::orderStatement(QJsonObject value)
{
    return overPeriod(value, [&] { return OrderStatement::journal(value); });
}

QJsonObject Statement::runningTab(QJsonObject request)
{
    return overPeriod(request, [&] { return OrderStatement::runningTab(request); });
}

QJsonObject Statement::statementConfig()
{
    return StatementConfig::list();
}

// The transaction has to be opened in a statement before the write. The insert is an argument of
// commitOnSuccess, so it runs first, inside the open transaction, and its reply then decides about
// the commit. Update and delete below follow the same order.
QJsonObject Statement::insertStatementConfig(QJsonObject data)
{
    TransactionScope tx("Statement::insertStatementConfig");
    return CommittedReply::commitOnSuccess(tx, StatementConfig::insert(data), QStringLiteral("添加失败"));
}

QJsonObject Statement::updateStatementConfig(QJsonObject data)
{
    TransactionScope tx("Statement::updateStatementConfig");
    return CommittedReply::commitOnSuccess(tx, StatementConfig::update(data), QStringLiteral("修改失败"));
}

QJsonObject Statement::deleteStatementConfig(QJsonObject data)
{
    TransactionScope tx("Statement::deleteStatementConfig");
    return CommittedReply::commitOnSuccess(tx, StatementConfig::remove(data), QStringLiteral("删除失败"));
}
