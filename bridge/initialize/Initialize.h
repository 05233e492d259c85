#pragma once

#include "services/PagePieces.h"

#include <QJsonObject>
#include <QObject>
#include <QPair>
#include <QString>

#include <optional>

// The venue's system operations. The shell's element (type 1) owns the running cycle: its
// timers, the day's reminders and the relays to the page; the program-wide instance (type 0)
// serves native callers and remote commands and owns nothing.
class Initialize : public QObject
{
    Q_OBJECT

public:
    explicit Initialize(QObject *parent = nullptr, int type = 1);

    static Initialize &instance();

    // The billing engine's re-login at a day change: the current account, without a password.
    // Native only; the page and remote commands cannot ask for it.
    QJsonObject dayChangeLogin();

    QString iniPath() const { return m_strIniPath; }

    // CloudSql(0) for a command that gives `reply` (RemoteHooks::refreshCloudAnswering). Native only.
    QJsonObject refreshCloudAnswering(const QJsonObject &reply);
    // CloudSql(0) as the program's own follow-up (its timer, after a chain's payment or a cloud
    // member's sale): nobody waits for the card use, which is stored when the cloud answers.
    // Native only.
    void refreshCloudApart();

    // The coupon-aware pass's charge-rule loaders and list price.
    QPair<QJsonObject, QJsonObject> loadChargeRules(int chargeId, int settingId);
    int billableSeconds(QString start, QString end, QString lastPriced, bool paused, int pauseSeconds);
    void updateOriginBillingPrice(int chargeId, int settingId, int seconds, QString start, QString now, QString billingId);


signals:
    void timeDue(QString string);
    void offLight(QString string);
    void statementWindow(QJsonObject string);
    void upTitle();
    void interNet(bool type);
    // The table board as its JSON text, a long one in pieces (the page's request layer joins
    // and reads it back).
    void refreshTablePool(QString boardText);
    void mespop(QJsonObject data);
    void mespopInfo(QJsonObject data);
    void returnZKFingers(QString string);
    void attendance(QJsonObject data);
    void zkFingerLogin(QJsonObject data);
    void zkMemberSearchs(QString tel);
    void meituanChain(QJsonObject data);
    void onlinePayNotice(QJsonObject _oData);

public slots:
    // Staff login; `login` 2 (the re-login without a password) is refused here.
    QJsonObject login(QString account, QString password, int login);
    // Compares a password with the root account's, for page steps that need the root's consent.
    QJsonObject checkRootPwd(QString password);
    // The staff accounts for the login screen's selector, without their passwords.
    QJsonObject adminList();
    QJsonObject versionDetection();
    // Purges of business data, by category or up to a day: at the counter only, for an account
    // holding the import screen's right, after the owner's password; a copy of the database first.
    QJsonObject clearData(QJsonObject value);
    QJsonObject clearDataByTime(QJsonObject value);
    // The venue's database copies in object storage, newest first; one saved as a file on this PC
    // (the owner's consent and the backup screen's right first).
    QJsonObject returnAllDB();
    QJsonObject updownloadDB(QString str);
    // Called as the program closes; the copies are made elsewhere.
    void backup(QString type);
    // Statement text from a remote terminal: never run ("false").
    QString executeSql(QString sql);
    // A web address (http or https) in the desktop's browser, and the remote-assistance helper:
    // at the counter, with the settings screen's right, after the owner's password.
    QJsonObject openBrowser(QString url);
    QJsonObject openSunLogin();
    QJsonObject firstLogin(QString account, QString password);

    // The cost pass: billing_id ≥ 1 re-prices that session, below 1 every open one; only 0 then
    // pushes the table lists to the remote terminals. calculate_all 1 takes in its merged and
    // moved sessions.
    void CalculateCost(int billing_id, int calculate_all = 0);
    // Re-prices a session in play; a session in any other state is answered "球桌已暂停".
    QJsonObject countDowns(int billingId);
    // The pause of a continuing time-of-day session or of its assistants since the last pass,
    // booked per day and rule window, inside the caller's transaction (native callers only).
    void modeId4StopBilling(int id, QString time);
    void modeId4StopAssistant(QString assistantRecordIds, QString date);
    void usageRateFunction(QString poolNumber, int nowTime, QString timer, QString start, int pool_table_type_id);
    // Re-prices the records of one bill group (ids joined by ",") with the coupon amount spread
    // over their table fees; runs inside the caller's transaction. Native callers only. False
    // when the records could not be read or a statement was not stored: the caller rolls back.
    bool CalculateCostCoupon(QString allids, double billingCouponPrice);

    // The timed end of a session for native callers (the continue path of a pause, the
    // coupon-aware pass): the billing engine's action with this object's reminder list
    // g_listTimedCloseTables; the statement window is raised on this object once committed.
    // 0 when there is no such record, -1 when the action could not be carried out, else way_type.
    int timer_close_lights(QString id, QString time, int way_second);
    // Prices the ended assistant and lease bookings of the given billing records (a comma list
    // of ids); native callers only.
    void CalculateCostAssistantRecord(QString billingIds);

    // The newest statistics row recomputed; then, for a venue of a chain whose websocket is up,
    // the use of its cards at the chain's other venues since the last import (type 1: the row
    // only). Always true.
    bool CloudSql(int type);
    // Today's usage-rate rows queued again for the cloud mirror.
    void CloudBilling();
    // The cloud ran the queued statements up to `id`: they leave the queue, never past the last
    // statement handed out for upload.
    void CloudSqlSucceed(int id);

    // The venue's mirror rows of the named tables ({"0": table, …}) queued again whole: a delete
    // of the mirror's rows, then every local row. Only tables of the local schema that the cloud
    // mirrors are taken.
    QJsonObject resetTableAllSqlSync(QJsonObject table);
    // A chain card's home venue changed its balance, or removed it: this venue's copy follows.
    // Only a venue of the chain is heard.
    void syncBalance(int id, int stadium_id, QString syncBalance);
    void syncDelMember(int id, int stadium_id);
    QJsonObject returnJsonData();

    void refreshTable(QString boardText);
    void mespopslot(QJsonObject data, QJsonObject info);
    void returnZKFingerslot(QString data);
    void attendanceslot(QString data);
    void zkFingerLoginslot(QString admin, int adminId);
    void zkMemberSearchsSlot(QString tel);
    void meituanChainSlot(QJsonObject data);

private:
    enum class LoginKind { Page, Remote, DayChange, Fingerprint };
    QJsonObject loginAs(const QString &account, const QString &password, int login, LoginKind kind);
    // A typed password's refusal (the doors' locks, an unknown account, a wrong password),
    // counted and answered before the cloud is asked; nothing when the login goes on.
    std::optional<QJsonObject> passwordRefusal(
        const QString &account, const QString &password, LoginKind kind, QJsonObject reply);
    // The login with the cloud's answer about the venue (`venueReply`), from the account's own
    // reading on; `reply` holds what the login answered so far.
    QJsonObject loginWith(const QString &account, const QString &password, int login, LoginKind kind,
        const QJsonObject &venueReply, QJsonObject reply);
    void wireOnce();
    void armReminders();
    void pollWxMessagePush();
    void checkMeituanAuthExpiry();
    void DeleteMemberOrderBindInfo(const QString &billingIds);
    void dailyMaintenance(const QString &businessDate);
    // After a purge: the other venues of a chain are told to fetch the chain's data again.
    void afterPurge();

    QString m_strIniPath;
    // The pushed table boards on their way to the page.
    PagePieces m_boardPieces;
    // Set while a card-use import waits for the cloud: a call meanwhile refreshes the row only.
    static inline bool s_inCloudSql = false;
    // How CloudSql's refresh fetches the card use: waited for (the cashier's own call); as the
    // reply of a remote command, which is answered later with `reply` once the cloud has answered
    // (empty returned now); or apart, nobody waiting. A refresh started while a terminal's command
    // is served never waits.
    enum class CloudFetch { Wait, Answer, Apart };
    QJsonObject refreshCloud(int type, const QJsonObject &reply, CloudFetch fetch);
};
