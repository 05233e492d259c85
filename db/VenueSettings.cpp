/*
 * Fills program-wide globals from the local database, so that other code can read the venue's
 * settings without a query. load() takes the first row the venue query returns, copies its columns
 * one by one, then hands the hours to applyHours() and the voice values to TTsMessageClass.
 * applyHours() works only on its arguments and can be called alone when the hours change.
 * loadCounts() is independent of both. No lock guards the globals written here.
 */
#include "db/VenueSettings.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/tables/stadium.h"
#include "services/BusinessDay.h"
#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

// Pads a single character with a leading zero, "9" to "09"; longer or empty text comes back as it
// is.
QString twoDigits(const QString &text)
{
    return text.size() == 1 ? QLatin1Char('0') + text : text;
}

} // namespace

void VenueSettings::loadCounts()
{
    g_dAssistantCount = Database::selectPrice(
        QStringLiteral("select count(*) as price from assistantUser where is_del = 0 and type = 0;"));
    g_nOnlinePayAccountCount
        = Database::selectCount(QStringLiteral("select count(*) as count from online_pay_bind_account;"));
    g_nPoolTableCount = Database::selectCount(QStringLiteral("select count(*) as count from poolTable;"));
}

void VenueSettings::applyHours(int openTime, int closeTime, int usageRateType)
{
    g_strOpenTime = twoDigits(QString::number(openTime));
    // Set afresh every time: a venue that moves its closing hour back to midnight ends the day
    // on the same date again.
    g_bCloseNextDay = BusinessDay::closesNextDay(openTime, closeTime);
    // The stored closing hour is the last hour of business, not the hour the doors shut: 2 gives
    // "01", 22 gives "21". 0 and 24 are taken apart because 0 − 1 would give "-1".
    if (closeTime == 0 || closeTime == 24)
        g_strCloseTime = QStringLiteral("23");
    else
        g_strCloseTime = QString::number(closeTime - 1);
    g_strCloseTime = twoDigits(g_strCloseTime);

    g_nUsageRateSeconds = 86400;
    // Only type 0 with a closing hour below the opening hour shortens the day: 10 to 2 gives (2 −
    // 10 + 24) × 3600 = 57600 seconds. Other cases keep the full 86400.
    if (usageRateType == 0 && closeTime < openTime)
        g_nUsageRateSeconds = (closeTime - openTime + 24) * 3600;
    qDebug() << g_nUsageRateSeconds << "usageRateTime";
}

bool VenueSettings::load()
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(tables::stadium::venue()) || !q.next())
        return false;
    // Empty or absent columns read as 0, 0.0 or "".
    auto i = [&q](const char *column) { return q.value(QLatin1String(column)).toInt(); };
    auto d = [&q](const char *column) { return q.value(QLatin1String(column)).toDouble(); };
    auto t = [&q](const char *column) { return q.value(QLatin1String(column)).toString(); };

    g_nRefreshMeituanTokenGroupId = i("refreshMeituanTokenGroupId");
    g_nMainStoreId = i("main_store_id");
    // Read as 64 bits, so a large id is not cut; db/Write.cpp puts this text into the mirror
    // statements.
    g_strStadiumId = QString::number(q.value(QStringLiteral("id")).toLongLong());
    g_nRequestTimeRecord = i("requestTimeRecord");
    g_strUserCloudTime = t("userCloudTime");
    if (g_strUserCloudTime.isEmpty())
        g_strUserCloudTime = QStringLiteral("2019-01-01 00:00:00");
    g_nAppTtsType = i("appTtsType");
    g_nMiniProgramTtsType = i("miniProgramTtsType");
    g_nMemberSearchType = i("member_sreach_type");
    g_strStadiumName = t("name");
    g_dVipDiscount = d("vip_discount");
    g_strStadiumTel = t("tel");
    g_nRoundNumbers = i("roundNumbers");
    g_nCommInterior = i("comm_interior");
    g_nCommMember = i("comm_member");
    g_nPayVoice = i("pay_voice");
    g_nCountdownVoice = i("countdown_voice");
    g_strPrintTopWelcome = t("top_welcome");
    g_strPrintBottomEnd = t("bottom_end");
    g_strPrintStadiumTel = t("botton_stadium_tel");
    g_strPrintStadiumAddress = t("botton_stadium_address");
    g_strQrCodeUrl = t("xprinter_qrcoed");
    g_strQrCodeDescribe = t("qrcoed_describe");
    g_strPrinterName = t("printer_name");
    g_nPrinterFontSize = i("printer_font_size");
    g_nPrinterSize = i("printerSize");
    g_strIsChain = t("is_chain");
    g_nPop = i("pop");
    g_strMeituanOpenShopUuid = t("open_shop_uuid");
    g_strMeituanToken = t("token");
    // Two globals hold the same token and must change together.
    g_strPlatformToken = g_strMeituanToken;
    g_strMeituanBid = t("bid");
    g_strMeituanRefreshToken = t("refresh_token");
    g_strDouyinPoiId = t("poi_id");
    g_strDouyinAccountId = t("account_id");
    g_strDivideScenario = t("divide_scenario");
    g_dVoiceSize = d("voiceSize");
    g_dVoiceSpeed = d("voiceSpeed");
    g_dStadiumAssistantPrice = d("stadium_assistant_price");
    g_nSuperAssistantDeduction = i("is_super_assistant_deduction");
    g_strMeituanTimeoutDate = t("timeoutDate");
    g_nTtsLocale = i("locale");
    g_nTtsVoice = i("voice");

    applyHours(i("openTime"), i("closeTime"), i("usageRateType"));
    // Passes on the globals filled above, so it has to come after them.
    TTsMessageClass::instance()->SetVoiceParams(g_nTtsLocale, g_nTtsVoice, g_dVoiceSpeed, g_dVoiceSize);

    // Optional: without an income row g_strIncomeTime keeps its earlier value and the load still
    // succeeds.
    QSqlQuery income(g_dbLocal);
    if (income.exec(QStringLiteral("select * from income limit 0,1")) && income.next())
        g_strIncomeTime = income.value(QStringLiteral("time")).toString();
    return true;
}
