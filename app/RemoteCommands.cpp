/*
 * Fills the table that tells which bridge operation a remote command runs, with which arguments
 * and for which senders. One function per channel registers the object that answers and its
 * commands; authority() then names senders and permissions, money() the operations that move
 * money, and peers() the outside party asked. The parts are linked by texts: a command is spelled
 * alike in its channel function, authority() and peers(), while money() uses the operation's name.
 * A new command needs at least its channel row and its authority row.
 */
#include "app/RemoteCommands.h"

#include "app/Notify.h"
#include "billing/rights/RolePermissions.h"
#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/cashier/Cashier.h"
#include "bridge/charge/Charge.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/coupon/Coupon.h"
#include "bridge/excel/Excel.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/joblogging/JobLogging.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/serialport/MySerialPort.h"
#include "bridge/stadium/Stadium.h"
#include "bridge/statement/Statement.h"
#include "bridge/timeinterval/TimeInterval.h"
#include "bridge/user/User.h"
#include "bridge/wechat/Wechat.h"
#include "bridge/xprinter/Xprinter.h"
#include "services/notices/NotifyManager.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteCommandTable.h"

using namespace Remote;

// Rows may name operations not built yet; tests/app/lists checks every name against the bridge
// classes and the page's operation table.
namespace {

// Gives a maker that builds a new T without a parent at each call, so two calls never share an
// object. T needs a default constructor and has to derive from QObject. The caller of the maker
// receives the only pointer to the object.
template <typename T>
CommandTable::Maker fresh()
{
    return [] { return static_cast<QObject *>(new T); };
}

// Each command sits in the list that fits its arguments: addData for the request's data, addInts
// for an integer, addNone for none, and add for rows with extras, a notice or an argument list of
// their own. A command's name usually has one s more than its operation: payTheBills runs
// payTheBill, and addUnitss runs addUnits. The double s in names such as countDownss is therefore
// no slip, and removing it would change the command.
void poolTable(CommandTable &t)
{
    const QString c = QStringLiteral("poolTable");
    t.addChannel(c, fresh<PoolTable>());
    t.addData(c, { "insertPoolTables", "updatePoolTables", "addPoolTableTypes", "updatePoolTableTypes",
                   "deletePoolTableTypes", "bindUsers", "stopBillings", "timingCloses", "bindingMembers",
                   "bindingMemberOnes", "turnAssistantLeases", "addAssistantHeadss",
                   "updateAssistantHeadss", "setPoolTableAssitantsNumss", "unBindingCoupons",
                   "bindingCoupons", "equipmentBindingPoolTables", "equipmentCheckPoolTables",
                   "equipmentLists", "equipmentCancelBindingPoolTables" });
    t.addNone(c, { "poolTableTypeLists", "todayEntireDiscounts", "selectAssistantHeadss",
                   "getPoolTableAssitantsNumss" });
    t.addInts(c, { "showPoolTables", "deletePoolTables", "poolTableTypeShows", "poolTableTypes",
                   "poolTableChargeSettings", "countDownss", "setMealIns", "deleteAssistantHeadss" });
    // Extras belong to the row, not to the sender: downLoadQRCodes stays CounterOnly whatever
    // permission an account holds. selectPoolTableCloud is written with row() because command and
    // operation share one name; its empty list means that the operation gets no arguments.
    t.add(c, { data(QStringLiteral("selectPoolTables"), BoardRefresh),
               row(QStringLiteral("selectPoolTableCloud"), QStringLiteral("selectPoolTableCloud"), {}),
               data(QStringLiteral("downLoadQRCodes"), CounterOnly),
               data(QStringLiteral("addAssistants"), TablePush, Notice::AddAssistant),
               data(QStringLiteral("tableInsiteSuperRests"), TablePush, Notice::SuperRest),
               data(QStringLiteral("finishAssistants"), TablePush),
               data(QStringLiteral("updateTableInsiteSuperRests"), TablePush) });
    // Answered by the table object's handler registry once it publishes them; until then by
    // the operation of the same name.
    t.addData(c, { "changeLibraryCodes", "updateApprovalsDbs" });
}

void serialPort(CommandTable &t)
{
    const QString c = QStringLiteral("serialPort");
    // The maker hands out the existing instance instead of building one. The true goes with the
    // two channels that do this, serialPort and initialize. A new MySerialPort here would be a
    // different object from the one instance() gives to other callers.
    t.addChannel(c, [] { return static_cast<QObject *>(MySerialPort::instance()); }, true);
    t.addData(c, { "sendComValues", "bindPoolTables", "exchanges", "merges", "cancelMerges", "onOffs" });
    // This command also appears in authority(), in peers() and, as switchLight, in money(); a
    // rename has to reach all of them.
    t.add(c, data(QStringLiteral("switchLights"), PutServer));
    t.addNone(c, { "reloadSerialPorts", "setComs", "serialPortStatuss", "comCommands" });
}

void commodity(CommandTable &t)
{
    const QString c = QStringLiteral("commodity");
    t.addChannel(c, fresh<Commodity>());
    t.addData(c, { "addCommoditys", "updateCommoditys", "listTypes", "addTypes", "updateTypes",
                   "deleteTypes", "deleteUnitss", "soldOuts", "commodityInventoryRecords",
                   "poolCommodityPendingOrders", "commodityRepertoryAscs", "commodityOnlyRecords",
                   "addAreas", "updateAreas", "commoditySorts", "updateCostPrices", "subSurpluss",
                   "commoditySurplusLists", "allots", "addSurpluss", "allotLists", "allotRevocations",
                   "integralExchangeRecords" });
    t.addNone(c, { "listUnitss" });
    t.addInts(c, { "deleteCommoditys", "buyLists", "deleteAreas" });
    // The keys are positions written as text: "0" is the first value sent, "1" the second.
    // updateUnits thus receives an integer from "0" and then a text from "1", so the list has to
    // follow the order of the operation's parameters. buyRecords carries a notice besides its
    // extra.
    t.add(c, { data(QStringLiteral("commodityLists"), ReplyAreaId),
               row(QStringLiteral("addUnitss"), QStringLiteral("addUnits"), { textArg("0") }),
               row(QStringLiteral("updateUnitss"), QStringLiteral("updateUnits"), { intArg("0"), textArg("1") }),
               data(QStringLiteral("buyRecords"), TablePush, Notice::BuyRequest),
               row(QStringLiteral("listAreas"), QStringLiteral("listArea"), { textArg("0") }) });
    // With the keys spelled out, the operation receives four integers, the values under "0" to
    // "3". The row is kept in a variable because its extras are set afterwards, which has to
    // happen before it is handed to the table.
    Route refunds = ints(QStringLiteral("refunds"), { "0", "1", "2", "3" });
    refunds.extras = TablePush;
    t.add(c, refunds);
}

void billingRecord(CommandTable &t)
{
    const QString c = QStringLiteral("billingRecord");
    t.addChannel(c, fresh<BillingRecord>());
    t.addData(c, { "payBalances", "pendingOrders", "pendingOrderPays", "pendingOrderMegers",
                   "offOrderMegers", "billingRecordPayShows", "updatebillingRecords",
                   "pendingOrderShows", "aaBillingRecords", "endAaBillingRecords",
                   "aloneAaBillingRecords", "updateAloneAaBillingRecords", "endComputationals",
                   "bindingInteriors", "quotas", "endAssistantComputationals", "assistantPendingPays",
                   "singleAssistantBindMembers" });
    t.addNone(c, { "payTypes" });
    // Shared by billingRecordLists and visitorBuyRecords: an integer under "0", then two texts
    // under "1" and "2". A change here alters the arguments of both operations.
    const QVector<Arg> period { intArg("0"), textArg("1"), textArg("2") };
    // In returnBalances the value under "1" is read as a real number and the other four as
    // integers, so a fraction such as 12.5 belongs in that position alone. NoExtra only holds the
    // place of the extras where a row names a notice after it.
    t.add(c, { row(QStringLiteral("billingRecordLists"), QStringLiteral("billingRecordList"), period),
               ints(QStringLiteral("userBuyRecords")),
               row(QStringLiteral("visitorBuyRecords"), QStringLiteral("visitorBuyRecord"), period),
               // The five positional values, and the request for its own number.
               row(QStringLiteral("returnBalances"), QStringLiteral("returnBalance"),
                   { intArg("0"), realArg("1"), intArg("2"), intArg("3"), intArg("4"), dataArg() }),
               data(QStringLiteral("singleAssistantPendings"), NoExtra, Notice::SingleAssistantPending),
               data(QStringLiteral("assistantPays"), NoExtra, Notice::AssistantPay),
               data(QStringLiteral("poolBillingFinishs"), PutServer) });
}

void orders(CommandTable &t)
{
    const QString c = QStringLiteral("orders");
    t.addChannel(c, fresh<Orders>());
    // equipmentApplyListOperations is listed here although authority() admits nobody to it: this
    // list says how a command is called, not who may call it. Commands that pay, such as
    // payTheBills, are tied to their order in money().
    t.addData(c, { "orderLists", "payTheBills", "updatePayRecords", "updateOrders",
                   "commodityKeepPendingOrders", "commodityMergePendingOrders",
                   "commodityOffMergePendingOrders", "commodityCanPendingLists", "regrets", "onlinePays",
                   "revokePayOrders", "getPayOrders", "assistantMergePendingOrders",
                   "assistantOffMergePendingOrders", "assistantCanPendingLists",
                   "assistantKeepPendingOrders", "antiVerifyCouponPrepares", "meituanverifyCoupons",
                   "equipmentApplys", "equipmentApplyLists", "equipmentApplyListOperations",
                   "equipmentUpdataApplys", "equipmentCancelApplys", "calculateOrderPrices" });
    t.addInts(c, { "orderDels" });
}

void coupon(CommandTable &t)
{
    const QString c = QStringLiteral("coupon");
    t.addChannel(c, fresh<Coupon>());
    // Coupons, discounts and third-party tickets follow one pattern: index, insert and update take
    // the data object, while show and delete take an integer. Third-party tickets have no delete
    // command.
    t.addData(c, { "indexCoupons", "insertCoupons", "updateCoupons", "indexDiscounts", "insertDiscounts",
                   "updateDiscounts", "indexThirdPartyTickets", "insertThirdPartyTickets",
                   "updateThirdPartyTickets", "getTypeLists", "verifyCouponConditions" });
    t.addInts(c, { "showCoupons", "deleteCoupons", "showDiscounts", "deleteDiscounts",
                   "showThirdPartyTickets" });
}

void charge(CommandTable &t)
{
    const QString c = QStringLiteral("charge");
    t.addChannel(c, fresh<Charge>());
    t.addData(c, { "chargeInserts", "chargeUpdates", "assistantInserts", "assistantUpdates",
                   "assistantLevelLists", "assistantLevelInserts", "assistantLevelUpdates",
                   "setMealUpdates", "setMealInserts" });
    t.addNone(c, { "chargeLists", "setMeals" });
    // none() builds a row without arguments and takes only the name here, so CounterOnly is set in
    // a second step before the row is added. authority() asks for setUp on top of that.
    Route choosePaths = none(QStringLiteral("choosePaths"));
    choosePaths.extras = CounterOnly;
    t.add(c, choosePaths);
    t.addInts(c, { "chargeShows", "chargeDeletes", "assistantShows", "assistantDeletes",
                   "assistantLevelShows", "assistantLevelDeletes", "setMealShows", "setMealDeletes" });
    // Kept apart from the addData list because this row has an extra of its own, AssistantStatus;
    // assistantLevelLists has none.
    t.add(c, data(QStringLiteral("assistantLists"), AssistantStatus));
}

void cashier(CommandTable &t)
{
    const QString c = QStringLiteral("cashier");
    t.addChannel(c, fresh<Cashier>());
    t.addData(c, { "createAdmins", "showAdmins", "createRoles", "updateRoles", "getPermissions",
                   "updateAdminPermissions", "updateAdmins", "upStadiums", "coachLists", "createCoachs",
                   "updateCoachs" });
    t.addNone(c, { "roles", "showPermissions" });
    t.addInts(c, { "deleteAdmins", "showRoles", "deleteRoles", "adminPermissions", "coachShows",
                   "deleteCoachs" });
    // updatePwd takes four separate texts in the order of the keys "0" to "3", not a data object.
    // stadiumLists has to be spelled out because dropping its last letter would give stadiumList,
    // while the operation is called stadium.
    t.add(c, { row(QStringLiteral("updatePwds"), QStringLiteral("updatePwd"),
                   { textArg("0"), textArg("1"), textArg("2"), textArg("3") }),
               row(QStringLiteral("stadiumLists"), QStringLiteral("stadium"), {}) });
}

void timeInterval(CommandTable &t)
{
    const QString c = QStringLiteral("timeInterval");
    t.addChannel(c, fresh<TimeInterval>());
    // addTimeInterval receives three integers, a real number and a text, in that order. A request
    // with 1, 8, 12, 30.5 and a text keeps its fraction because only the value under "3" is read
    // as real. updateTimeIntervals takes the data object instead, so the two requests are built
    // differently.
    t.add(c, { ints(QStringLiteral("timeIntervalLists")),
               row(QStringLiteral("addTimeIntervals"), QStringLiteral("addTimeInterval"),
                   { intArg("0"), intArg("1"), intArg("2"), realArg("3"), textArg("4") }),
               data(QStringLiteral("updateTimeIntervals")) });
}

void memberCard(CommandTable &t)
{
    const QString c = QStringLiteral("memberCard");
    t.addChannel(c, fresh<MemberCard>());
    // A command is identified by channel and name together: integralExchangeRecords also exists in
    // the commodity channel, and each of the two has its own place in authority(). Renaming one
    // leaves the other as it is.
    t.addData(c, { "addCards", "upCards", "addCardTypes", "upCardTypes", "selUserMemberLevels",
                   "addUserMemberLevels", "upUserMemberLevels", "deUserMemberLevels", "refillCards",
                   "selUserMembers", "addUserMembers", "upUserMembers", "rechargeRecords", "upIntegrals",
                   "integralExchanges", "integralReturns", "userMemberShows", "refillRecords",
                   "memberIntegralDescs", "memberIntegralRecords", "returnMembers", "returnMemberLists",
                   "integralExchangeRecords" });
    t.addNone(c, { "selCardTypes", "integrals" });
    t.addInts(c, { "selCards", "deCards", "deCardTypes" });
}

void user(CommandTable &t)
{
    const QString c = QStringLiteral("user");
    t.addChannel(c, fresh<User>());
    t.addData(c, { "addUsers", "upUsers", "selects", "userClouds", "getMemberSreachTypes",
                   "multipleShopMemberBalances", "multipleShopSubtractMemberBalances",
                   "syncMemeberBalances" });
    t.addNone(c, { "getMemberSreachQRCodes" });
    t.addInts(c, { "shows", "buys", "delUsers" });
    // userBindNotice reads the named fields openid and phone instead of positions. The two refill
    // commands hand over the whole request; they are written with row() because their operation
    // has the very same name, with no s to drop.
    t.add(c, { data(QStringLiteral("addUserMembers"), PutServer),
               row(QStringLiteral("userBindNotice"), QStringLiteral("userBindNotice"),
                   { textArg("openid"), textArg("phone") }),
               row(QStringLiteral("refillChainMemberPending"), QStringLiteral("refillChainMemberPending"), { dataArg() }),
               row(QStringLiteral("refillChainMemberPay"), QStringLiteral("refillChainMemberPay"), { dataArg() }) });
}

void wechat(CommandTable &t)
{
    const QString c = QStringLiteral("wechat");
    t.addChannel(c, fresh<Wechat>());
    t.addData(c, { "wxScanCodes", "bindingStadiums", "relieveWechats" });
    // Takes a single text, found under "0"; the other commands of this channel take the data
    // object.
    t.add(c, row(QStringLiteral("wxQrCodes"), QStringLiteral("wxQrCode"), { textArg("0") }));
}

void initialize(CommandTable &t)
{
    const QString c = QStringLiteral("initialize");
    // This is the instance that CloseExe calls as well, so remote commands and the closing of the
    // program work on one object. The lambda returns its address, with true as for the serial
    // port.
    t.addChannel(c, [] { return static_cast<QObject *>(&Initialize::instance()); }, true);
    // Purges and programs or addresses opened on the counter PC: the cashier does these there.
    t.add(c, { data(QStringLiteral("clearDatas"), CounterOnly), data(QStringLiteral("clearDataByTimes"), CounterOnly) });
    t.addNone(c, { "adminLists", "versionDetections" });
    Route sunLogin = none(QStringLiteral("openSunLogins"));
    sunLogin.extras = CounterOnly;
    t.add(c, sunLogin);
    // The 3 is fixed in the row, so the sender has no say in it; CloseExe passes 2 in its own
    // call. The logBefore text belongs to the row too, so a direct call such as the one in
    // CloseExe does not go through it.
    Route cloudSql = row(QStringLiteral("CloudSql"), QStringLiteral("CloudSql"), { constantArg(3) });
    cloudSql.logBefore = QStringLiteral("CloudSql重新刷新连锁店数据");
    // The fields are read by name: member_id and origin_stadium as integers, balance as text.
    // syncDelMember below takes the same first two fields without the balance.
    Route syncBalance = row(QStringLiteral("syncBalance"), QStringLiteral("syncBalance"),
                            { intExactArg("member_id"), intExactArg("origin_stadium"), textArg("balance") });
    syncBalance.logBefore = QStringLiteral("syncBalance重新刷新连锁店数据");
    // login gets two texts and an integer. executeSql joins two flags with |, TextReply and
    // CounterOnly, and its authority row admits Nobody as well. resetTableAllSqlSync gets the
    // object under "data", not the whole request that dataArg() stands for.
    t.add(c, { row(QStringLiteral("logins"), QStringLiteral("login"),
                   { textArg("0"), textArg("1"), intExactArg("2") }),
               row(QStringLiteral("openBrowsers"), QStringLiteral("openBrowser"), { textArg("0") }, CounterOnly),
               ints(QStringLiteral("countDownss")), cloudSql, syncBalance,
               row(QStringLiteral("syncDelMember"), QStringLiteral("syncDelMember"),
                   { intExactArg("member_id"), intExactArg("origin_stadium") }),
               // Statement text from outside is not run on the counter PC's database.
               row(QStringLiteral("executeSql"), QStringLiteral("executeSql"), { textArg("sql") },
                   TextReply | CounterOnly),
               row(QStringLiteral("resetTableAllSqlSync"), QStringLiteral("resetTableAllSqlSync"),
                   { objectArg("data") }) });
}

void stadium(CommandTable &t)
{
    const QString c = QStringLiteral("stadium");
    t.addChannel(c, fresh<Stadium>());
    t.addData(c, { "franchisedOutletLists", "joinApplys", "getSubbranchUserMembers",
                   "getSubbranchAllUserMembers", "commSettings", "getChainDatas", "synchronizationDatas",
                   "syncSqlExecs", "refreshMeituanTokens", "stadiumSetings", "messageExchanges",
                   "updataStadiumSetings", "qprRefundPayments" });
    // The full re-upload empties the venue's cloud mirror first: only at the counter.
    t.add(c, data(QStringLiteral("renewSyncSqliteDataDeleteOnlineDatas"), CounterOnly));
    // Command and operation have the same name, so the row spells out both and hands over the
    // whole request.
    t.add(c, row(QStringLiteral("reminderIntervalSetting"), QStringLiteral("reminderIntervalSetting"), { dataArg() }));
}

void statement(CommandTable &t)
{
    const QString c = QStringLiteral("statement");
    t.addChannel(c, fresh<Statement>());
    // Reports and the upkeep of the statement configurations share this channel, and authority()
    // puts all of them behind one permission. A command added here needs its name in that single
    // list too.
    t.addData(c, { "businesss", "insertStatementConfigs", "updateStatementConfigs",
                   "deleteStatementConfigs", "commidityByTableTypes", "commidityByTables",
                   "commidityByNumAndPrices", "commidityBusiness", "poolCommidityBusiness", "payBusiness",
                   "poolBusiness", "memberBusiness", "memberIntegralBusiness", "doBusiness", "runningTabs",
                   "assistants", "setMeals", "setMealDescs", "assistantBusiness", "integralExchangeDescs",
                   "leases", "leaseBusiness", "commodityProfits", "eraseBusiness",
                   "memberCardCancelStatements", "couponStatements", "couponRankingStatements",
                   "membercardDeductionPayStatements", "areaBusiness", "assistantViewAllStatements",
                   "superAssistants", "assistantConfluences", "coachs", "coachBusiness",
                   "memberCardUseRecordClouds", "memberCardUseRecordCloudDescs", "goneStores",
                   "comeStores" });
    t.addNone(c, { "surveys", "statementConfigs", "getNamesByEraseBusiness" });
}

void excel(CommandTable &t)
{
    const QString c = QStringLiteral("excel");
    t.addChannel(c, fresh<Excel>());
    // Every one of them opens a file dialog on the counter PC.
    for (const char *s : { "openExcels", "exportDatas", "exportDataCaiwus", "exportDataRunningTabs",
                           "exportDataAssistants", "exportCouponStatements", "exportOrders",
                           "exportMembers", "exportCommoditys", "exportJobLoggings",
                           "exportCouponRankingStatements", "exportBusinessDurationStatements",
                           "exportBusinessCostStatements", "exportSetMealJournalAccountStatements",
                           "exportSetMealRankingByNumberStatements",
                           "exportSetMealRankingByAmountStatements",
                           "exportIntegralJournalAccountStatements", "exportIntegralRankingStatements",
                           "exportIntegralExchangeRankingStatements", "exportMemberStatements",
                           "exportMemberCardStatements", "exportRunningTabStatements",
                           "exportEraseBusinesStatements", "exportCommodityOrdersStatements",
                           "exportMemberCardCancelStatements", "exportmembercardDeductionPayStatements",
                           "exportAssistantViewAllStatements", "exportSuperAssistants" })
        t.add(c, data(QString::fromUtf8(s), CounterOnly));
    // The two imports take no arguments, so they cannot join the data rows above. Each still gets
    // CounterOnly before it is added, the same flag that the exports carry.
    for (const char *s : { "importDatas", "importCommoditys" }) {
        Route r = none(QString::fromUtf8(s));
        r.extras = CounterOnly;
        t.add(c, r);
    }
}

// The lucky draw (activities, prizes, the draw) is the counter page's alone: no command reaches it,
// so every sender is refused.
void xprinter(CommandTable &t)
{
    const QString c = QStringLiteral("xprinter");
    t.addChannel(c, fresh<Xprinter>());
    t.addData(c, { "alonePrints", "inventoryReceiptPrintings", "rowPrintings", "returnAllrowTabless",
                   "callRowNumberss", "insertAndUpdates", "testVoiceSizeAndSpeeds", "poolTablePrintings",
                   "insertmesReminds", "updatemesReminds", "selectmesReminds" });
    // Stands outside the list above so that it can carry CounterOnly; the other commands of this
    // channel have no extras.
    t.add(c, data(QStringLiteral("printWithPreviews"), CounterOnly));
    t.addNone(c, { "printerNames" });
    t.addInts(c, { "deletemesReminds" });
    // The counter's own: the message list, attendance and the fingerprint reader; no sender is
    // admitted (see the authority rows).
    t.addData(c, { "selectmessages", "insertAttendances", "updateAttendances" });
    t.addInts(c, { "updatemessages", "deleteAttendances" });
    t.addNone(c, { "setmessageAllReads", "selectAttendances", "createZKFingerss", "zkFingerclsoes",
                   "zkFingerMemberSearchs", "zkFingerDetections", "zkFingerDrivers" });
}

void jobLogging(CommandTable &t)
{
    const QString c = QStringLiteral("jobLogging");
    t.addChannel(c, fresh<JobLogging>());
    // handoverLists takes the data object while unHandoverLists takes nothing. The three handover
    // commands need the handover permission in authority(), the two log commands setUp.
    t.addData(c, { "handovers", "handoverLists", "loginfos" });
    t.addNone(c, { "unHandoverLists", "getLogTypeAndClassifys" });
}

// Who may send each command (the authority table). Customers' terminals (the mini-program and the
// smart screen) read their table and its bill, open a table that allows scanning, close and pay
// it (the close's money checks refuse anything but the payment service's confirmed payments),
// and ask for service. Staff commands need an account logged in from the app, or the counter's
// account when the page relays them, holding the permission named (the screen that offers it).
// A command left out here is refused to every sender; tests/services/remote checks that every
// command has its row.
void authority(CommandTable &t)
{
    // The permission names are held here for the rows that use them. A text mistyped in a single
    // row would still compile and would simply name another permission. Rows that pass QString()
    // ask for no permission, so the sender set alone decides there.
    const QString trade = QStringLiteral("trade"), setUp = QStringLiteral("setUp");
    const QString order = QStringLiteral("order"), vip = QStringLiteral("vip");
    const QString parked = QStringLiteral("pooltableorder"), report = QStringLiteral("reportFrom");

    // One allow() call gives its whole list one sender set and one permission, so commands with
    // different senders need separate calls. FromProgram is added here and for commodityLists, and
    // for no other command.
    t.allow("poolTable", Everyone | FromProgram, QString(), { "selectPoolTables", "selectPoolTableCloud" });
    t.allow("poolTable", Everyone, QString(),
        { "showPoolTables", "poolTableChargeSettings", "poolTableTypeLists", "countDownss", "addAssistants",
            "tableInsiteSuperRests" });
    t.allow("poolTable", Staff, trade,
        { "bindUsers", "stopBillings", "timingCloses", "bindingMembers", "bindingMemberOnes",
            "turnAssistantLeases", "unBindingCoupons", "bindingCoupons", "todayEntireDiscounts",
            "poolTableTypeShows", "poolTableTypes", "setMealIns", "finishAssistants",
            "updateTableInsiteSuperRests", "selectAssistantHeadss", "getPoolTableAssitantsNumss" });
    // Changing which tables, table types and assistant heads exist needs setUp, while the row
    // above covers work on a table with trade. A command put into the wrong one of these lists
    // would change hands between the two groups of accounts.
    t.allow("poolTable", Staff, setUp,
        { "insertPoolTables", "updatePoolTables", "deletePoolTables", "addPoolTableTypes",
            "updatePoolTableTypes", "deletePoolTableTypes", "addAssistantHeadss", "updateAssistantHeadss",
            "deleteAssistantHeadss", "setPoolTableAssitantsNumss", "equipmentBindingPoolTables",
            "equipmentCheckPoolTables", "equipmentLists", "equipmentCancelBindingPoolTables",
            "downLoadQRCodes" });
    // changeLibraryCodes and updateApprovalsDbs are registered together in poolTable(), yet each
    // has a permission of its own here; neither trade nor setUp admits them.
    t.allow("poolTable", Staff, QStringLiteral("warrant"), { "changeLibraryCodes" });
    t.allow("poolTable", Staff, QStringLiteral("applyRecord"), { "updateApprovalsDbs" });

    // The one serial port command open to Everyone; the others need trade or setUp. Its operation
    // has a row in money(), so it is still refused while money for that table is being asked.
    t.allow("serialPort", Everyone, QString(), { "switchLights" });
    t.allow("serialPort", Staff, trade, { "exchanges", "merges", "cancelMerges", "onOffs" });
    t.allow("serialPort", Staff, setUp,
        { "sendComValues", "bindPoolTables", "reloadSerialPorts", "setComs", "serialPortStatuss",
            "comCommands" });

    t.allow("commodity", Everyone | FromProgram, QString(), { "commodityLists" });
    // A customer's terminal may hang unpaid goods on its table or park them; the sale itself
    // refuses it anything paid, given, waived, at the staff price or as a set meal's contents, and
    // any change of a line already bought.
    t.allow("commodity", Everyone, QString(), { "listTypes", "buyLists", "buyRecords" });
    // The staff's goods commands are spread over five permissions: trade, order for refunds,
    // commodity for goods, types, units and areas, stock for quantities and cost prices, and vip
    // for exchange records. An account with trade alone can list the units but not refund a sale.
    t.allow("commodity", Staff, trade, { "poolCommodityPendingOrders", "listUnitss", "listAreas" });
    t.allow("commodity", Staff, order, { "refunds" });
    t.allow("commodity", Staff, QStringLiteral("commodity"),
        { "addCommoditys", "updateCommoditys", "deleteCommoditys", "addTypes", "updateTypes", "deleteTypes",
            "addUnitss", "updateUnitss", "deleteUnitss", "soldOuts", "addAreas", "updateAreas", "deleteAreas",
            "commoditySorts", "commodityOnlyRecords" });
    t.allow("commodity", Staff, QStringLiteral("stock"),
        { "commodityInventoryRecords", "commodityRepertoryAscs", "updateCostPrices", "subSurpluss",
            "commoditySurplusLists", "allots", "addSurpluss", "allotLists", "allotRevocations" });
    t.allow("commodity", Staff, vip, { "integralExchangeRecords" });

    // No permission stands before these commands. For poolBillingFinishs the limits lie elsewhere:
    // in the money checks of the close and in the row of poolBillingFinish in money().
    t.allow("billingRecord", Everyone, QString(),
        { "billingRecordPayShows", "userBuyRecords", "endComputationals", "poolBillingFinishs", "payTypes",
            "singleAssistantPendings" });
    // The smart screen pays money in advance on its own table's session and its own goods orders
    // with the payment it took itself (a transaction the payment service confirms, booked once);
    // the operations refuse it anything else, and refuse that payment to anyone else.
    t.allow("billingRecord", Staff | FromSmartScreen, trade, { "payBalances" });
    t.allow("orders", Staff | FromSmartScreen, trade, { "payTheBills" });
    // The billing rows from here on are for staff alone and differ in the permission.
    // returnBalances needs order, while payBalances above needs trade, so being allowed to take a
    // prepayment does not include giving it back.
    t.allow("billingRecord", Staff, trade,
        { "updatebillingRecords", "aaBillingRecords", "endAaBillingRecords", "aloneAaBillingRecords",
            "updateAloneAaBillingRecords", "bindingInteriors", "quotas" });
    t.allow("billingRecord", Staff, order, { "returnBalances", "billingRecordLists", "visitorBuyRecords" });
    t.allow("billingRecord", Staff, parked,
        { "pendingOrders", "pendingOrderShows", "pendingOrderPays", "pendingOrderMegers", "offOrderMegers" });
    t.allow("billingRecord", Staff, QStringLiteral("assistantorder"),
        { "endAssistantComputationals", "assistantPendingPays", "singleAssistantBindMembers",
            "assistantPays" });

    // onlinePays is open to customers' terminals, but onlinePay has a money row keyed by the
    // order's id, so it is refused while money of that order is being asked. calculateOrderPrices
    // and getPayOrders have no such row and stay available meanwhile.
    t.allow("orders", Everyone, QString(), { "calculateOrderPrices", "onlinePays", "getPayOrders" });
    t.allow("orders", Staff, trade, { "antiVerifyCouponPrepares", "meituanverifyCoupons" });
    t.allow("orders", Staff, order,
        { "orderLists", "updatePayRecords", "updateOrders", "regrets", "revokePayOrders", "orderDels" });
    t.allow("orders", Staff, QStringLiteral("commodityorder"),
        { "commodityKeepPendingOrders", "commodityMergePendingOrders", "commodityOffMergePendingOrders",
            "commodityCanPendingLists" });
    // The permission text is also written out in the billingRecord rows, so a change has to be
    // made in both places.
    t.allow("orders", Staff, QStringLiteral("assistantorder"),
        { "assistantMergePendingOrders", "assistantOffMergePendingOrders", "assistantCanPendingLists",
            "assistantKeepPendingOrders" });
    // The table's smart screen asks for a service, lists, replaces and cancels its requests; the
    // staff app sees them. Approving or refusing belongs to the counter: it sells, books or gives
    // money back, so no terminal decides.
    t.allow("orders", FromSmartScreen, QString(),
        { "equipmentApplys", "equipmentUpdataApplys", "equipmentCancelApplys" });
    // Staff is admitted here without a named permission, so being logged in is enough to list the
    // requests.
    t.allow("orders", FromSmartScreen | Staff, QString(), { "equipmentApplyLists" });
    // Leaving the command out would refuse it too; the explicit Nobody tells a command refused on
    // purpose from one that was forgotten.
    t.allow("orders", Nobody, QString(), { "equipmentApplyListOperations" });

    // Reading takes trade in all three families. Changing takes lucky for coupons and third-party
    // tickets but setUp for discounts, so a new insert or update command belongs in the row of its
    // own family.
    t.allow("coupon", Staff, trade,
        { "indexCoupons", "showCoupons", "indexThirdPartyTickets", "showThirdPartyTickets", "getTypeLists",
            "verifyCouponConditions", "indexDiscounts", "showDiscounts" });
    t.allow("coupon", Staff, QStringLiteral("lucky"),
        { "insertCoupons", "updateCoupons", "deleteCoupons", "insertThirdPartyTickets",
            "updateThirdPartyTickets" });
    t.allow("coupon", Staff, setUp, { "insertDiscounts", "updateDiscounts", "deleteDiscounts" });

    // Lists are open to everyone, single entries need trade, and changes need setUp. What the list
    // operations return can be read on a customer's terminal, which matters when a field is added
    // to them.
    t.allow("charge", Everyone, QString(),
        { "chargeLists", "setMeals", "assistantLists", "assistantLevelLists" });
    t.allow(
        "charge", Staff, trade, { "chargeShows", "setMealShows", "assistantShows", "assistantLevelShows" });
    t.allow("charge", Staff, setUp,
        { "chargeInserts", "chargeUpdates", "chargeDeletes", "assistantInserts", "assistantUpdates",
            "assistantDeletes", "assistantLevelInserts", "assistantLevelUpdates", "assistantLevelDeletes",
            "setMealUpdates", "setMealInserts", "setMealDeletes", "choosePaths" });

    // Accounts, roles and the venue: the settings' staff tabs. A password change checks the
    // account's old password itself.
    t.allow("cashier", Staff, setUp,
        { "createAdmins", "showAdmins", "updateAdmins", "deleteAdmins", "createRoles", "updateRoles",
            "deleteRoles", "roles", "showRoles", "showPermissions", "getPermissions", "adminPermissions",
            "updateAdminPermissions", "upStadiums", "stadiumLists", "coachLists", "createCoachs",
            "updateCoachs", "coachShows", "deleteCoachs" });
    // Kept out of the setUp row so that an account without that permission can change its password
    // too.
    t.allow("cashier", Staff, QString(), { "updatePwds" });

    t.allow("timeInterval", Staff, trade, { "timeIntervalLists" });
    t.allow("timeInterval", Staff, setUp, { "addTimeIntervals", "updateTimeIntervals" });

    // One permission covers the whole channel: whoever may look up a card may also refill it,
    // return a member or delete a card type.
    t.allow("memberCard", Staff, vip,
        { "addCards", "upCards", "addCardTypes", "upCardTypes", "selUserMemberLevels", "addUserMemberLevels",
            "upUserMemberLevels", "deUserMemberLevels", "refillCards", "selUserMembers", "addUserMembers",
            "upUserMembers", "rechargeRecords", "upIntegrals", "integralExchanges", "integralReturns",
            "userMemberShows", "refillRecords", "memberIntegralDescs", "memberIntegralRecords",
            "returnMembers", "returnMemberLists", "integralExchangeRecords", "selCardTypes", "integrals",
            "selCards", "deCards", "deCardTypes" });

    t.allow("user", Everyone, QString(), { "userBindNotice" });
    // addUserMembers stands here and in the memberCard row as well. These are two commands in two
    // channels, and each needs its own entry.
    t.allow("user", Staff, vip,
        { "addUsers", "upUsers", "selects", "userClouds", "getMemberSreachTypes", "syncMemeberBalances",
            "getMemberSreachQRCodes", "shows", "buys", "delUsers", "addUserMembers" });
    // Refills, balances and payments of this venue's cards asked by another venue come through
    // the cloud only; the operations also check that the asking venue belongs to the chain.
    t.allow("user", FromVenue, QString(),
        { "refillChainMemberPending", "refillChainMemberPay", "multipleShopMemberBalances",
            "multipleShopSubtractMemberBalances" });

    // An account with vip gets this one command; the other three of the channel need setUp.
    t.allow("wechat", Staff, vip, { "wxQrCodes" });
    t.allow("wechat", Staff, setUp, { "wxScanCodes", "bindingStadiums", "relieveWechats" });

    // The app's login is the one command it sends before a login. Purges, programs and
    // addresses opened on the counter PC, and statement text are refused to every sender.
    t.allow("initialize", FromAppAnyone, QString(), { "logins" });
    t.allow("initialize", Everyone, QString(), { "countDownss" });
    t.allow("initialize", Staff, setUp, { "adminLists", "versionDetections" });
    t.allow("initialize", Nobody, QString(), { "executeSql" });
    // The purges hang on a permission of their own, leadingIn, so setUp does not include them.
    // Their rows in initialize() are CounterOnly besides.
    t.allow("initialize", Staff, QStringLiteral("leadingIn"), { "clearDatas", "clearDataByTimes" });
    // Both are CounterOnly in initialize(), so setUp alone is not enough for a sender away from
    // the counter.
    t.allow("initialize", Staff, setUp, { "openSunLogins", "openBrowsers" });
    // The chain's venues relay these with "server" 4; they only fetch the cloud's data again.
    t.allow("initialize", FromVenue | FromSmartScreen, QString(), { "syncDelMember" });
    t.allow("initialize", FromVenue, QString(), { "CloudSql", "syncBalance", "resetTableAllSqlSync" });

    // getChainDatas and syncDelMember are the two commands that admit the smart screen besides
    // another venue; the other FromVenue rows leave it out.
    t.allow("stadium", FromVenue | FromSmartScreen, QString(), { "getChainDatas" });
    t.allow("stadium", FromVenue, QString(), { "synchronizationDatas", "syncSqlExecs" });
    // setUp alone does not let the app start the full upload, because the row in stadium() is
    // CounterOnly too.
    t.allow("stadium", Staff, setUp, { "renewSyncSqliteDataDeleteOnlineDatas" });
    t.allow("stadium", Staff, setUp,
        { "franchisedOutletLists", "joinApplys", "getSubbranchUserMembers", "getSubbranchAllUserMembers",
            "commSettings", "stadiumSetings", "messageExchanges",
            "updataStadiumSetings", "reminderIntervalSetting" });
    // A chain group's Meituan binding: only the cloud relays it.
    t.allow("stadium", FromVenue, QString(), { "refreshMeituanTokens" });
    // The cloud's word on a smart-screen refund: only the cloud sends it.
    t.allow("stadium", FromVenue, QString(), { "qprRefundPayments" });

    // Changing the statement configurations needs the same permission as reading the reports. The
    // excel rows below use it too, so whoever may see a report may also export it, and the two
    // imports come with it.
    t.allow("statement", Staff, report,
        { "businesss", "insertStatementConfigs", "updateStatementConfigs", "deleteStatementConfigs",
            "commidityByTableTypes", "commidityByTables", "commidityByNumAndPrices", "commidityBusiness",
            "poolCommidityBusiness", "payBusiness", "poolBusiness", "memberBusiness",
            "memberIntegralBusiness", "doBusiness", "runningTabs", "assistants", "setMeals", "setMealDescs",
            "assistantBusiness", "integralExchangeDescs", "leases", "leaseBusiness", "commodityProfits",
            "eraseBusiness", "memberCardCancelStatements", "couponStatements", "couponRankingStatements",
            "membercardDeductionPayStatements", "areaBusiness", "assistantViewAllStatements",
            "superAssistants", "assistantConfluences", "coachs", "coachBusiness", "memberCardUseRecordClouds",
            "memberCardUseRecordCloudDescs", "goneStores", "comeStores", "surveys", "statementConfigs",
            "getNamesByEraseBusiness" });

    // File dialogs on the counter PC: the app is told so (counter-only), the page's relay runs them.
    t.allow("excel", Staff, report,
        { "openExcels", "exportDatas", "exportDataCaiwus", "exportDataRunningTabs", "exportDataAssistants",
            "exportCouponStatements", "exportOrders", "exportMembers", "exportCommoditys",
            "exportJobLoggings", "exportCouponRankingStatements", "exportBusinessDurationStatements",
            "exportBusinessCostStatements", "exportSetMealJournalAccountStatements",
            "exportSetMealRankingByNumberStatements", "exportSetMealRankingByAmountStatements",
            "exportIntegralJournalAccountStatements", "exportIntegralRankingStatements",
            "exportIntegralExchangeRankingStatements", "exportMemberStatements", "exportMemberCardStatements",
            "exportRunningTabStatements", "exportEraseBusinesStatements", "exportCommodityOrdersStatements",
            "exportMemberCardCancelStatements", "exportmembercardDeductionPayStatements",
            "exportAssistantViewAllStatements", "exportSuperAssistants", "importDatas", "importCommoditys" });

    t.allow("xprinter", Staff, trade,
        { "alonePrints", "inventoryReceiptPrintings", "rowPrintings", "returnAllrowTabless",
            "callRowNumberss", "insertAndUpdates", "poolTablePrintings", "printerNames",
            "printWithPreviews" });
    // Reading the reminders needs setUp just like changing them, while the prints above need
    // trade.
    t.allow("xprinter", Staff, setUp,
        { "testVoiceSizeAndSpeeds", "insertmesReminds", "updatemesReminds", "selectmesReminds",
            "deletemesReminds" });
    // The message list, attendance and the fingerprint reader belong to the counter alone.
    t.allow("xprinter", Nobody, QString(),
        { "selectmessages", "updatemessages", "setmessageAllReads", "insertAttendances", "updateAttendances",
            "deleteAttendances", "selectAttendances", "createZKFingerss", "zkFingerclsoes", "zkFingerMemberSearchs",
            "zkFingerDetections", "zkFingerDrivers" });

    t.allow(
        "jobLogging", Staff, QStringLiteral("handover"), { "handovers", "handoverLists", "unHandoverLists" });
    t.allow("jobLogging", Staff, setUp, { "loginfos", "getLogTypeAndClassifys" });
}

// The money rows: each operation (the page's slot, the remote command's operation) that pays,
// closes, reverses, gives back or refunds a bill, an order or a prepayment of it, with the
// argument naming what it moves money for. MoneyGate refuses them at every door while money of
// that order is asked of a peer. Asking again about an ask (the payment's state, the refund's
// state, a cloud payment's query) and revoking a cloud payment are the cashier's way out, never
// refused. tests/pay/gate walks these rows over every door.
void money(CommandTable &t)
{
    // Builds an entry that names an order. member is the field holding its number, argument the
    // position of the operation's argument to look in. The rows below all leave argument at 0, so
    // order("orders_id") means the orders_id field of the first argument.
    const auto order = [](const char *member, int argument = 0) {
        return MoneyOf { MoneyFor::Order, argument, QString::fromUtf8(member) };
    };
    // The kind has to be right, not just the number: order 7 and bill 7 are different things.
    const auto bill = [](const char *member, int argument = 0) {
        return MoneyOf { MoneyFor::Bill, argument, QString::fromUtf8(member) };
    };
    const auto table = [](const char *member, int argument = 0) {
        return MoneyOf { MoneyFor::Table, argument, QString::fromUtf8(member) };
    };
    const QString orders = QStringLiteral("orders"), billing = QStringLiteral("billingRecord");
    // The field has to be the one that the operation's data uses, and it varies: id here,
    // orders_id for reverseScanPay and refund, order_id for commoditySalesReturn. The names are
    // those of operations, without the command's extra s. Some of them, such as newOrderPay, have
    // no command in orders(); their rows are for the page's own calls.
    t.money(orders, QStringLiteral("payTheBill"), { order("id") });
    t.money(orders, QStringLiteral("newOrderPay"), { order("id") });
    t.money(orders, QStringLiteral("regret"), { order("id") });
    t.money(orders, QStringLiteral("onlinePay"), { order("id") });
    t.money(orders, QStringLiteral("reverseScanPay"), { order("orders_id") });
    t.money(orders, QStringLiteral("refund"), { order("orders_id") });
    t.money(orders, QStringLiteral("commoditySalesReturn"), { order("order_id") });
    t.money(orders, QStringLiteral("newOrderDel"), { order("id") });
    // orderDels is registered with addInts, so argument 0 is the order's number itself, not an
    // object with fields.
    t.money(orders, QStringLiteral("orderDel"), { order("") });
    t.money(billing, QStringLiteral("payBalance"), { bill("id") });
    t.money(billing, QStringLiteral("returnPayBalance"), { bill("id") });
    // Argument 0 is again the number itself, the integer that the returnBalances row reads from
    // "0".
    t.money(billing, QStringLiteral("returnBalance"), { bill("") });
    t.money(billing, QStringLiteral("pendingOrderPay"), { bill("id") });
    // Closing a table moves money for its bill and for an order, so the row names both, each with
    // its own field of the same argument.
    t.money(billing, QStringLiteral("poolBillingFinish"), { bill("id"), order("order_id") });
    // The operation sits in the billing channel but its id is an order's, so bill("id") would look
    // for the wrong thing.
    t.money(billing, QStringLiteral("assistantPendingPay"), { order("id") });
    // This call carries a table's id rather than that of a bill or an order, hence the separate
    // kind.
    t.money(QStringLiteral("serialPort"), QStringLiteral("switchLight"), { table("id") });
    // The counter's decision on a smart screen's service request: it sells onto the request's bill
    // or gives its payment back.
    t.money(orders, QStringLiteral("equipmentApplyListOperation"),
        { MoneyOf { MoneyFor::Request, 0, QStringLiteral("id") } });
    // user() registers no remote command for these three operations, so the rows serve the page's
    // calls.
    t.money(QStringLiteral("user"), QStringLiteral("memberPay"), { order("id") });
    t.money(QStringLiteral("user"), QStringLiteral("refillMemberPay"), { order("id") });
    t.money(QStringLiteral("user"), QStringLiteral("returnMemberPay"), { order("id") });
}

// The peer each command asks on its way: a row per command that asks one.
void peers(CommandTable &t)
{
    // The rows below use the command's name with its extra s, unlike money(). When a command
    // starts or stops asking an outside party, its entry here has to follow.
    const QString cloud = QStringLiteral("cloud");
    const QString relayBoard = QStringLiteral("relay board");
    t.asks("initialize", cloud, { "CloudSql", "syncBalance" });
    t.asks("initialize", QStringLiteral("version host"), { "versionDetections" });
    t.asks("memberCard", cloud, { "refillCards", "upUserMembers" });
    t.asks("orders", cloud, { "getPayOrders", "revokePayOrders" });
    t.asks("orders", QStringLiteral("Meituan"), { "antiVerifyCouponPrepares", "meituanverifyCoupons" });
    t.asks("poolTable", QStringLiteral("approval service"), { "changeLibraryCodes" });
    // The relay board is reached from the table channel too, not just through the serial port
    // commands.
    t.asks("poolTable", relayBoard, { "stopBillings" });
    t.asks("serialPort", relayBoard, { "onOffs", "reloadSerialPorts", "switchLights" });
    // Unlike the three commands above, this one asks the controllers' API and not the relay board.
    t.asks("serialPort", QStringLiteral("light controllers' API"), { "sendComValues" });
    t.asks("stadium", cloud,
        { "franchisedOutletLists", "getChainDatas", "getSubbranchAllUserMembers", "getSubbranchUserMembers",
            "joinApplys", "synchronizationDatas" });
    t.asks("user", cloud, { "getMemberSreachQRCodes", "getMemberSreachTypes", "upUsers", "userBindNotice" });
    t.asks("wechat", cloud, { "bindingStadiums", "relieveWechats", "wxQrCodes", "wxScanCodes" });
    // The smart screen's own payments are confirmed with the payment service.
    t.asks("billingRecord", QStringLiteral("payment service"), { "payBalances" });
    t.asks("orders", QStringLiteral("payment service"), { "payTheBills" });
}

} // namespace

// Works on the table passed in, so another table can be filled without touching the shared one;
// only the counter account at the end is set for the whole program. The channel functions run
// first, then the three that refer to their commands by name. A channel function missing from this
// list would leave its commands unregistered while authority() still names them.
void RemoteCommands::fill(CommandTable &table)
{
    poolTable(table);
    serialPort(table);
    commodity(table);
    billingRecord(table);
    orders(table);
    coupon(table);
    charge(table);
    cashier(table);
    timeInterval(table);
    memberCard(table);
    user(table);
    wechat(table);
    initialize(table);
    stadium(table);
    statement(table);
    excel(table);
    xprinter(table);
    jobLogging(table);
    authority(table);
    money(table);
    peers(table);
    // Hands over the function itself, not its result, so the account can be looked up at the time
    // of a command instead of being fixed now. Staff rows need it for commands that the counter's
    // page relays.
    RemoteCaller::setCounterAccount(&RolePermissions::counterAccount);
}

// Fills the shared table and then gives the notice manager its pop-up factory, so that notices can
// appear as Notify windows. fill() leaves the second step out and can thus be used without any
// pop-ups.
void RemoteCommands::install()
{
    fill(CommandTable::instance());
    Notify::install(NotifyManager::instance());
}
