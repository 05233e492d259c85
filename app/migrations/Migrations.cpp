#include "app/migrations/Migrations.h"

#include "app/migrations/MigrationSql.h"
#include "app/migrations/MigrationSteps.h"
#include "app/state/EasyIni.h"
#include "db/ChargeSnapshot.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/StartUpMaps.h"
#include "db/TransactionScope.h"

#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlRecord>

#include <optional>

namespace Migrations {

namespace {

    // The lookup maps and stamps filled at every start between the migrations.
    template <void (*load)()> Outcome everyStart(const Start &)
    {
        load();
        return Outcome::Done;
    }

    // The flag a step that ran leaves behind; nothing for a flag left as it is.
    std::optional<int> flagAfterRun(Kind kind, int flagRead)
    {
        switch (kind) {
        case Kind::Once:
        case Kind::FillsAdded:
            return 1;
        case Kind::OnRequest:
        case Kind::WhileZero:
            return 0;
        case Kind::OnceThenEveryStart:
            return flagRead == 0 ? std::optional<int>(1) : std::nullopt;
        case Kind::EveryStart:
        case Kind::OwnFlags:
            break;
        }
        return std::nullopt;
    }

    bool due(Kind kind, int flag)
    {
        switch (kind) {
        case Kind::Once:
        case Kind::WhileZero:
            return flag == 0;
        case Kind::OnRequest:
            return flag != 0;
        case Kind::EveryStart:
        case Kind::OnceThenEveryStart:
        case Kind::OwnFlags:
        case Kind::FillsAdded: // by the file's marks, not its flag
            break;
        }
        return true;
    }

    // The columns a step of kind FillsAdded fills, as "table.column".
    QStringList fillsOf(const Step &step)
    {
        return step.fills ? QString::fromLatin1(step.fills).split(QLatin1Char(','), Qt::SkipEmptyParts)
                          : QStringList();
    }

    // The columns the file marks as added by a start's schema step and not filled yet.
    QSet<QString> addedColumns()
    {
        QSet<QString> added;
        if (const auto read
            = MigrationSql::rows(QStringLiteral("select tableName || '.' || columnName from addedColumn")))
            for (const QSqlRecord &row : *read)
                added.insert(row.value(0).toString());
        return added;
    }

    bool forgetAdded(const QString &column)
    {
        return MigrationSql::local(
            QStringLiteral("delete from addedColumn where tableName = %1 and columnName = %2")
                .arg(SqlQuote::text(column.section(QLatin1Char('.'), 0, 0)),
                    SqlQuote::text(column.section(QLatin1Char('.'), 1))),
            __LINE__);
    }

    const char *const S = "SURPLUS";
    const char *const A = "assistantRecord";
    const char *const Y = "sync";

    // The flags that say a repair is done are kept in the database too, so that a configuration
    // file lost over an existing database does not make a new installation of the repairs: a key
    // the file does not hold is read back from there. Requests (flags of repairs on request) are
    // the file's alone: a lost file asks for nothing.
    struct Flag
    {
        QString section;
        QString key;
    };

    bool keepsFlag(Kind kind)
    {
        return kind == Kind::Once || kind == Kind::WhileZero || kind == Kind::OnceThenEveryStart
            || kind == Kind::OwnFlags;
    }

    const QVector<Flag> &keptFlags()
    {
        static const QVector<Flag> flags = [] {
            QVector<Flag> all;
            for (const Step &step : series()) {
                if (step.section && keepsFlag(step.kind))
                    all.append({ QLatin1String(step.section), QLatin1String(step.key) });
            }
            // The second flags the steps with flags of their own write.
            all.append({ QLatin1String(S), QStringLiteral("chargeSettingCopyFix") });
            all.append({ QLatin1String(Y), QStringLiteral("resetStatement") });
            return all;
        }();
        return flags;
    }

    QString flagName(const QString &section, const QString &key)
    {
        return section + QLatin1Char('/') + key;
    }

    // The flags the database keeps, by "section/key"; nothing when they cannot be read.
    std::optional<QHash<QString, int>> storedFlags()
    {
        // The table is among the program's own, made by the schema step of every start.
        const auto read = MigrationSql::rows(QStringLiteral("select section, key, value from migrationFlag"));
        if (!read)
            return std::nullopt;
        QHash<QString, int> flags;
        for (const QSqlRecord &row : *read)
            flags.insert(flagName(row.value(0).toString(), row.value(1).toString()), row.value(2).toInt());
        return flags;
    }

    bool storeFlag(const QString &section, const QString &key, int value)
    {
        return MigrationSql::local(
            QStringLiteral("insert or replace into migrationFlag (section, key, value) values (%1, %2, %3)")
                .arg(SqlQuote::text(section), SqlQuote::text(key), SqlQuote::integer(value)),
            __LINE__);
    }

    // Brings the two copies level: a kept flag the file lacks is read back from the database, one
    // the file holds (written after an earlier start's commit, or by hand) is stored there.
    void levelFlags(Ini::EasyIni &ini, QHash<QString, int> &stored)
    {
        for (const Flag &flag : keptFlags()) {
            const QString name = flagName(flag.section, flag.key);
            const QVariant inFile = ini.value(flag.section, flag.key);
            if (!inFile.isValid()) {
                if (stored.contains(name))
                    ini.setValue(flag.section, flag.key, stored.value(name));
                continue;
            }
            if (!stored.contains(name) || stored.value(name) != inFile.toInt()) {
                if (storeFlag(flag.section, flag.key, inFile.toInt()))
                    stored.insert(name, inFile.toInt());
            }
        }
    }

} // namespace

Outcome chargeSettingCopy(const Start &start)
{
    ChargeSnapshot::repairAtStartUp(*start.ini);
    return Outcome::Done;
}

const QVector<Step> &series()
{
    static const QVector<Step> steps {
        // The mark on error rows of undone work, which the replay of failed statements reads.
        { 0, nullptr, "error rows of undone work", Kind::EveryStart, errorRowsUndoneMark },
        // First series.
        { 1, S, "resetCommodityInventoryRecord", Kind::OnRequest, resetCommodityInventoryRecord },
        { 2, S, "banck_surplus", Kind::OnRequest, banck_surplus },
        { 3, S, "surplus", Kind::Once, surplus },
        { 4, nullptr, "points setting map", Kind::EveryStart, everyStart<StartUpMaps::loadIntegralSetting> },
        { 5, nullptr, "commodity area maps", Kind::EveryStart, everyStart<StartUpMaps::loadCommodityAreas> },
        { 6, nullptr, "pool table maps", Kind::EveryStart, everyStart<StartUpMaps::loadPoolTables> },
        { 7, nullptr, "automatic whole-bill discounts", Kind::EveryStart,
            everyStart<Database::loadAutoDiscounts> },
        { 8, nullptr, "charge-setting maps", Kind::EveryStart, everyStart<StartUpMaps::loadChargeSettings> },
        { 9, nullptr, "assistant level map", Kind::EveryStart, everyStart<StartUpMaps::loadAssistantLevels> },
        { 10, nullptr, "newest statement date", Kind::EveryStart,
            everyStart<StartUpMaps::loadStatementDate> },
        { 11, nullptr, "usage-rate rows", Kind::EveryStart, everyStart<StartUpMaps::ensureUsageRateRows> },
        { 12, A, "assistantRecord", Kind::Once, assistantRecord },
        { 13, nullptr, "table name map", Kind::EveryStart, everyStart<Database::loadPoolTableNames> },
        { 14, A, "assistantRecord24121", Kind::Once, assistantRecord24121 },
        { 15, A, "lease250324", Kind::Once, lease250324 },
        { 16, nullptr, "table type map", Kind::EveryStart,
            everyStart<StartUpMaps::loadTableTypesAndDefaultArea> },
        { 17, nullptr, "ticket kind map", Kind::EveryStart, everyStart<StartUpMaps::loadTicketKinds> },
        { 18, S, "6135ae0ecfac710aac23c6f1300f2e6a074696d6", Kind::Once, repertoryToMirror_6135ae0e },
        { 19, S, "20240319orders_is_discount", Kind::Once, orders_is_discount_20240319 },
        { 20, S, "20240323billingRecordEnd", Kind::Once, billingRecordEnd_20240323 },
        { 21, S, "billingRecordIsPay", Kind::Once, billingRecordIsPay },
        { 22, S, "billingRecordPayTime", Kind::Once, billingRecordPayTime },
        { 23, S, "payRecordUserId", Kind::FillsAdded, payRecordUserId, "payRecord.user_id" },
        { 24, S, "errorSql", Kind::OnRequest, errorSql },
        { 25, S, "superAssistant", Kind::FillsAdded, superAssistant,
            "assistantLevel.super_award_type,assistantLevel.super_award_value,"
            "assistantLevel.super_award_total" },
        { 26, S, "commodityRepertorys", Kind::OnRequest, commodityRepertorys },
        { 27, S, "chargeSettingCopy", Kind::OwnFlags, chargeSettingCopy },
        { 28, S, "commoditymemberpendingpay", Kind::Once, commoditymemberpendingpay },
        { 29, nullptr, "version stamp", Kind::EveryStart, everyStart<StartUpMaps::stampVersion> },
        { 30, Y, "statement", Kind::OwnFlags, statementRebuild },
        { 31, Y, "newvalue2B", Kind::Once, newvalue2B },
        { 32, S, "poolInSuperAssistant", Kind::Once, poolInSuperAssistant },
        { 33, Y, "stadiumSeting", Kind::Once, stadiumSeting },
        { 34, Y, "updateAntiVerifyCoupon", Kind::Once, updateAntiVerifyCoupon },
        { 35, S, "thirdPartyTicket", Kind::OwnFlags, thirdPartyTicket },
        { 36, S, "newmeituandouyin", Kind::Once, newmeituandouyin },
        { 37, S, "memberSreachType", Kind::Once, memberSreachType },
        { 38, nullptr, "member balances with long decimals", Kind::EveryStart, longBalances },
        { 39, nullptr, "orders for open records", Kind::EveryStart, ordersForOpenRecords },
        { 40, S, "renewSyncSqliteDataNotDeleteOnlineData", Kind::OnRequest,
            renewSyncSqliteDataNotDeleteOnlineData },
        { 41, S, "renewSyncSqliteDataDeleteOnlineData", Kind::OnRequest,
            renewSyncSqliteDataDeleteOnlineData },
        { 42, S, "billingCouponRecordPayTime", Kind::FillsAdded, billingCouponRecordPayTime,
            "billingCouponRecord.billing_pay_time" },
        { 43, S, "orderUpdateTime", Kind::Once, orderUpdateTime },
        { 44, S, "createIncome", Kind::Once, createIncome },
        { 45, S, "createErase", Kind::Once, createErase },
        { 46, S, "repetitionPayOrders", Kind::OnRequest, repetitionPayOrders },
        { 47, S, "timingVoluntarilyPay", Kind::WhileZero, timingVoluntarilyPay },
        { 48, S, "payRecordIsPay", Kind::Once, payRecordIsPay },
        { 49, S, "userMemberIntegral1", Kind::Once, userMemberIntegral1 },
        // Second series.
        { 50, S, "iniFluctuate", Kind::OnRequest, iniFluctuate },
        { 51, S, "jobLoggingPracticalProceeds", Kind::Once, jobLoggingPracticalProceeds },
        { 52, S, "renewDeobligation", Kind::Once, renewDeobligation },
        { 53, S, "memberReturnIsReturn", Kind::Once, memberReturnIsReturn },
        { 54, S, "unsettledAccountListDefault", Kind::Once, unsettledAccountListDefault },
        { 55, S, "memberCardType6", Kind::Once, memberCardType6 },
        { 56, S, "incomeFloor", Kind::OnRequest, incomeFloor },
        { 57, S, "incomeCeil", Kind::OnRequest, incomeCeil },
        { 58, S, "eraseAndincome", Kind::OnceThenEveryStart, eraseAndincome },
        { 59, S, "eraseMaxLimit", Kind::FillsAdded, eraseMaxLimit, "admin.eraseMaxLimit" },
        { 60, S, "commRenewSyncSqliteDataDeleteOnlineData", Kind::OnRequest,
            commRenewSyncSqliteDataDeleteOnlineData },
        { 61, Y, "usePoolTableFrequency", Kind::Once, usePoolTableFrequency },
        { 62, S, "spuerSingleAssistantPrice", Kind::FillsAdded, spuerSingleAssistantPrice,
            "assistantRecord.single_assistant_price" },
        { 63, S, "memberCard_minRechargeAmount_maxGiveAmount", Kind::FillsAdded,
            memberCard_minRechargeAmount_maxGiveAmount,
            "memberCard.minRechargeAmount,memberCard.maxGiveAmount" },
        { 64, S, "billingCouponRecordRealCostOfBill", Kind::Once, billingCouponRecordRealCostOfBill },
        { 65, S, "bingdingMoreMember", Kind::Once, bingdingMoreMember },
        { 66, S, "commodity_pinyin", Kind::FillsAdded, commodity_pinyin, "commodity.name_pinyin" },
        { 67, S, "initializeWorker", Kind::Once, initializeWorker },
        { 68, S, "memberRegretFixBug", Kind::Once, memberRegretFixBug },
        { 69, S, "memberRegretFixBugExchange", Kind::Once, memberRegretFixBugExchange },
        { 70, S, "freeAssistantRecord", Kind::Once, freeAssistantRecord },
        { 71, S, "ReCalculateCosts", Kind::Once, ReCalculateCosts },
        { 72, S, "ReCalculateCouponConditions", Kind::Once, ReCalculateCouponConditions },
        { 73, S, "ReCalculateCostCommoditys", Kind::Once, ReCalculateCostCommoditys },
        { 74, S, "ReCouPonCalculateCosts", Kind::Once, ReCouPonCalculateCosts },
        { 75, S, "memberBalanceReCalculate", Kind::OnRequest, memberBalanceReCalculate },
        { 76, S, "updateUserMemberName", Kind::FillsAdded, updateUserMemberName, "userMember.name" },
        { 77, S, "assistantUserWorkerGroup", Kind::Once, assistantUserWorkerGroup },
        { 78, S, "cardUseOfTableBills", Kind::Once, cardUseOfTableBills },
    };
    return steps;
}

QVector<Step> only(const QStringList &keys)
{
    QVector<Step> chosen;
    for (const Step &step : series()) {
        if (keys.contains(QLatin1String(step.key)))
            chosen.append(step);
    }
    return chosen;
}

Report run(Ini::EasyIni &ini, const QVector<Step> &steps)
{
    Report report;
    Start start;
    start.ini = &ini;
    std::optional<QHash<QString, int>> stored = storedFlags();
    if (stored)
        levelFlags(ini, *stored);
    // Read before the version stamp among the steps overwrites it.
    start.venueVersion = MigrationSql::firstValue(QStringLiteral("select version from stadium where id != 0"))
                             .value_or(0)
                             .toLongLong();
    const QSet<QString> added = addedColumns();
    for (const Step &step : steps) {
        const bool flagged = step.kind != Kind::EveryStart && step.kind != Kind::OwnFlags;
        const QString section = flagged ? QLatin1String(step.section) : QString();
        const QString key = QLatin1String(step.key);
        start.flag = flagged ? ini.value(section, key).toInt() : 0;
        if (!due(step.kind, start.flag))
            continue;
        QStringList filled;
        if (step.kind == Kind::FillsAdded) {
            for (const QString &column : fillsOf(step))
                if (added.contains(column))
                    filled << column;
            if (filled.isEmpty())
                continue;
        }

        // Each step a part of the start-up transaction that it can undo alone.
        TransactionScope scope(MigrationSql::kFunction, TransactionScope::Savepoint);
        Outcome outcome = scope.isActive() ? step.run(start) : Outcome::Failed;
        // The flag it leaves (0 or 1); -1 for none.
        const int after = outcome == Outcome::Done ? flagAfterRun(step.kind, start.flag).value_or(-1) : -1;
        // The database's copy is stored with the step's work: a start cut short loses both.
        if (after >= 0 && stored && keepsFlag(step.kind) && !storeFlag(section, key, after))
            outcome = Outcome::Failed;
        // Filled once: the marks go with the step's work.
        if (outcome == Outcome::Done)
            for (const QString &column : qAsConst(filled))
                if (!forgetAdded(column))
                    outcome = Outcome::Failed;
        if (outcome == Outcome::Failed || !scope.commit()) {
            scope.rollback();
            qWarning() << "migration" << step.number << key << "not stored, tried again at the next start";
            report.failed << step.number;
            continue;
        }
        if (outcome == Outcome::NotRun)
            continue;
        report.ran << step.number;
        // Done once the transaction holding the step is stored.
        if (after >= 0)
            TransactionScope::afterCommit([&ini, section, key, after] { ini.setValue(section, key, after); });
    }
    // Added columns no step fills need no mark.
    QSet<QString> claimed;
    for (const Step &step : series())
        for (const QString &column : fillsOf(step))
            claimed.insert(column);
    for (const QString &column : added)
        if (!claimed.contains(column))
            forgetAdded(column);
    // The steps with flags of their own write them once the start is stored: kept then.
    if (stored)
        TransactionScope::afterCommit([&ini] {
            if (std::optional<QHash<QString, int>> now = storedFlags())
                levelFlags(ini, *now);
        });
    return report;
}

void runSeries(Ini::EasyIni &ini)
{
    run(ini, series());
}

} // namespace Migrations
