#pragma once

#include "app/migrations/Migrations.h"

// The steps of the migration table, each named after its flag (the stock figures' step, whose
// flag is a digest, after what it does and the digest's head; the steps of every start after what
// they do).
namespace Migrations {

// Stock batches and stock on hand.
Outcome resetCommodityInventoryRecord(const Start &);
Outcome banck_surplus(const Start &);
Outcome surplus(const Start &);
Outcome repertoryToMirror_6135ae0e(const Start &);
Outcome commodityRepertorys(const Start &);
Outcome repetitionPayOrders(const Start &);

// Bills, payments, assistants and members.
Outcome assistantRecord(const Start &);
Outcome assistantRecord24121(const Start &);
Outcome lease250324(const Start &);
Outcome orders_is_discount_20240319(const Start &);
Outcome billingRecordEnd_20240323(const Start &);
Outcome billingRecordIsPay(const Start &);
Outcome billingRecordPayTime(const Start &);
Outcome payRecordUserId(const Start &);
Outcome errorSql(const Start &);
Outcome errorRowsUndoneMark(const Start &);
Outcome superAssistant(const Start &);
Outcome chargeSettingCopy(const Start &);
Outcome commoditymemberpendingpay(const Start &);
Outcome poolInSuperAssistant(const Start &);
Outcome memberSreachType(const Start &);
Outcome longBalances(const Start &);
Outcome ordersForOpenRecords(const Start &);
Outcome billingCouponRecordPayTime(const Start &);
Outcome orderUpdateTime(const Start &);
Outcome timingVoluntarilyPay(const Start &);
Outcome payRecordIsPay(const Start &);
Outcome userMemberIntegral1(const Start &);

// Derived rows and the mirror.
Outcome statementRebuild(const Start &);
Outcome newvalue2B(const Start &);
Outcome stadiumSeting(const Start &);
Outcome updateAntiVerifyCoupon(const Start &);
Outcome thirdPartyTicket(const Start &);
Outcome newmeituandouyin(const Start &);
Outcome renewSyncSqliteDataNotDeleteOnlineData(const Start &);
Outcome renewSyncSqliteDataDeleteOnlineData(const Start &);
Outcome createIncome(const Start &);
Outcome createErase(const Start &);

// The second series.
Outcome iniFluctuate(const Start &);
Outcome jobLoggingPracticalProceeds(const Start &);
Outcome renewDeobligation(const Start &);
Outcome memberReturnIsReturn(const Start &);
Outcome unsettledAccountListDefault(const Start &);
Outcome memberCardType6(const Start &);
Outcome incomeFloor(const Start &);
Outcome incomeCeil(const Start &);
Outcome eraseMaxLimit(const Start &);
Outcome commRenewSyncSqliteDataDeleteOnlineData(const Start &);
Outcome spuerSingleAssistantPrice(const Start &);
Outcome memberCard_minRechargeAmount_maxGiveAmount(const Start &);
Outcome billingCouponRecordRealCostOfBill(const Start &);
Outcome commodity_pinyin(const Start &);
Outcome initializeWorker(const Start &);
Outcome freeAssistantRecord(const Start &);
Outcome ReCalculateCosts(const Start &);
Outcome ReCalculateCouponConditions(const Start &);
Outcome ReCalculateCostCommoditys(const Start &);
Outcome ReCouPonCalculateCosts(const Start &);
Outcome updateUserMemberName(const Start &);
Outcome cardUseOfTableBills(const Start &);
// Statement figures and member cards.
Outcome eraseAndincome(const Start &);
Outcome usePoolTableFrequency(const Start &);
Outcome bingdingMoreMember(const Start &);
Outcome memberRegretFixBug(const Start &);
Outcome memberRegretFixBugExchange(const Start &);
Outcome memberBalanceReCalculate(const Start &);
Outcome assistantUserWorkerGroup(const Start &);

} // namespace Migrations
