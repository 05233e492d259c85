#include "bridge/initialize/Initialize.h"

#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "billing/orders/OrderMgr.h"
#include "billing/rights/RolePermissions.h"
#include "billing/rights/RootConsent.h"
#include "bridge/stadium/Stadium.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/stadium.h"
#include "db/tables/statement.h"
#include "services/BridgeReply.h"
#include "services/BusinessDay.h"
#include "services/HttpMgr.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/notices/NotifyManager.h"
#include "services/remote/PasswordAttempts.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/WebsocketC.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QHash>
#include <QSet>
#include <QSqlError>
#include <QSqlQuery>
#include <QThreadPool>

#include <tuple>

namespace {

// Program-wide values put back as they were when the object goes, unless keep() was called.
template <typename... T> class KeepUnlessCommitted
{
public:
    explicit KeepUnlessCommitted(T &...values)
        : m_values(values...)
        , m_before(values...)
    {
    }
    ~KeepUnlessCommitted()
    {
        if (!m_kept)
            m_values = m_before;
    }
    void keep() { m_kept = true; }

private:
    std::tuple<T &...> m_values;
    std::tuple<T...> m_before;
    bool m_kept = false;
};

// "1.6.9002" for 169002; versions of fewer than six digits stay numbers.
QJsonValue versionText(const QJsonValue &version)
{
    QString v = QString::number(version.toVariant().toLongLong());
    const int n = v.size();
    if (n < 6)
        return version;
    v.insert(n - 4, QLatin1Char('.'));
    v.insert(n - 5, QLatin1Char('.'));
    return v;
}

// A local file without its account table (copied from elsewhere, or cut short) has no one to let
// in: the login screen says so rather than list what the failed query left.
const QString kNoAccountTable
    = QStringLiteral("本地数据库缺少账号表（admin），无法登录：请恢复数据库备份或联系服务商");

bool hasAccountTable()
{
    QSqlQuery q(g_dbLocal);
    return q.exec(QStringLiteral("select 1 from sqlite_master where type = 'table' and name = 'admin'"))
        && q.next();
}

// Row sets of `admin` never carry the password.
QJsonObject withoutPasswords(QJsonObject rows)
{
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it.value().isObject())
            continue;
        QJsonObject row = it.value().toObject();
        row.remove(QStringLiteral("password"));
        it.value() = row;
    }
    return rows;
}

// The venue facts the cloud answers for the login.
struct VenueFacts
{
    bool answered = false;
    QStringList venues;
    int isChain = 0;
    int mainStoreId = 0;
    int refreshMeituanTokenGroupId = 0;
    int requestTimeRecord = 0;
    QString storeName;
    double vipDiscount = 0;
};

QString venueFactsAddress()
{
    return g_strCloudUrl + QStringLiteral("api/single/get_stadium_info?venue_id=") + g_strStadiumId;
}

VenueFacts venueFactsOf(const QJsonObject &reply)
{
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    VenueFacts facts;
    facts.answered = reply.value(QStringLiteral("status")).toInt() == 200;
    facts.venues = data.value(QStringLiteral("venueList")).toString().split(QLatin1Char(','));
    facts.isChain = data.value(QStringLiteral("is_chain")).toInt();
    facts.mainStoreId = data.value(QStringLiteral("main_store_id")).toInt();
    facts.refreshMeituanTokenGroupId = data.value(QStringLiteral("refreshMeituanTokenGroupId")).toInt();
    facts.requestTimeRecord = data.value(QStringLiteral("requestTimeRecord")).toInt();
    const QJsonObject mainStore = data.value(QStringLiteral("main_store_info")).toObject();
    facts.storeName = mainStore.value(QStringLiteral("store_name")).toString();
    facts.vipDiscount = mainStore.value(QStringLiteral("vip_discount")).toVariant().toDouble();
    return facts;
}

QJsonObject askVenueFacts()
{
    Stadium stadium;
    return stadium.httpRequest(venueFactsAddress(), QString());
}

// Terminals' logins ask the cloud on threads of their own, a few at a time: a flood of them
// waits there, never on the cashier's thread or the program's shared workers. The threads stay
// (each keeps its network manager) and end with the application.
QThreadPool &cloudLogins()
{
    static QThreadPool *const pool = [] {
        auto *p = new QThreadPool(QCoreApplication::instance());
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(-1);
        return p;
    }();
    return *pool;
}

// Who counts a login's refusals: the counter's page and the account, or the terminal, the
// terminal and the account, and the account over every remote door.
struct Doors
{
    bool guessable = false;
    bool remote = false;
    QString counter;
    QString terminal;
    QString door;

    // An account that exists keeps its counts however many made-up names come after it.
    void refused(bool knownAccount, const QString &account) const
    {
        if (!guessable)
            return;
        using PasswordAttempts::Name;
        const Name name = knownAccount ? Name::Known : Name::Unknown;
        PasswordAttempts::refused(door, PasswordAttempts::kMaxRefusals, remote ? Name::Unknown : name);
        if (remote) {
            PasswordAttempts::refused(terminal, PasswordAttempts::kMaxTerminalRefusals);
            PasswordAttempts::remoteRefused(account, name);
        }
    }
};

// The business day whose maintenance is still to run (its statement row not yet made), if any.
std::optional<QString> maintenanceDue()
{
    if (!Database::selectExists(tables::stadium::venue()))
        return std::nullopt;
    const QString day = BusinessDay::textOf(SystemClock::now());
    if (Database::selectExists(tables::statement::dayId(day)))
        return std::nullopt;
    return day;
}

// The venue row and the shell's settings that end every login reply.
QJsonObject finishReply(QJsonObject reply)
{
    QJsonObject stadium = Database::selectList(tables::stadium::venue());
    if (stadium.contains(QStringLiteral("0"))) {
        QJsonObject first = stadium.value(QStringLiteral("0")).toObject();
        first.insert(QStringLiteral("eraseMaxLimit"), g_dEraseMaxLimit);
        first.insert(QStringLiteral("version"), versionText(first.value(QStringLiteral("version"))));
        stadium.insert(QStringLiteral("0"), first);
    }
    reply.insert(QStringLiteral("stadium"), stadium);
    reply.insert(QStringLiteral("superAssistantMessage"), g_strSuperAssistantMessage);
    reply.insert(QStringLiteral("com_type"), g_nComType);
    return reply;
}

} // namespace

QJsonObject Initialize::login(QString account, QString password, int login)
{
    // The re-login without a password belongs to the program's own day change only.
    if (login == 2)
        return BridgeReply::fail(QStringLiteral("登录方式无效"));
    return loginAs(account, password, login,
                   WebsocketC::servingRemoteCommand() ? LoginKind::Remote : LoginKind::Page);
}

namespace {

Doors doorsOf(const QString &account, bool guessable, bool remote)
{
    Doors d;
    d.guessable = guessable;
    d.remote = remote;
    d.counter = QStringLiteral("page:") + account;
    // An app terminal's door is its connection: the account at that terminal, and the terminal
    // over every account it tries.
    d.terminal = QStringLiteral("terminal:") + RemoteCaller::clientId();
    d.door = remote ? d.terminal + QLatin1Char(':') + account : d.counter;
    return d;
}

} // namespace

QJsonObject Initialize::dayChangeLogin()
{
    if (g_strLoginAccount.isEmpty())
        return BridgeReply::fail(QStringLiteral("未登录"));
    return loginAs(g_strLoginAccount, QString(), 2, LoginKind::DayChange);
}

QJsonObject Initialize::checkRootPwd(QString password)
{
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select password from admin where role_id = 1 order by id limit 1")) && q.next()
        && !password.isEmpty() && q.value(0).toString() == password) {
        // Only the cashier at the counter can consent to a destructive step.
        if (RemoteCaller::kind() == RemoteCaller::kNone)
            RootConsent::grant();
        return BridgeReply::ok(QStringLiteral("验证成功"));
    }
    return BridgeReply::fail(QStringLiteral("密码错误"));
}

QJsonObject Initialize::adminList()
{
    if (!hasAccountTable())
        return BridgeReply::fail(kNoAccountTable);
    return BridgeReply::ok(QStringLiteral("查询成功"),
                           withoutPasswords(Database::selectList(QStringLiteral("select * from admin"))));
}

QJsonObject Initialize::loginAs(const QString &account, const QString &password, int login, LoginKind kind)
{
    // A terminal's login looks for no update of this program: the update's question would wait
    // on the counter's screen for the cashier.
    if (kind != LoginKind::Remote)
        versionDetection();

    const QJsonObject reply { { "isShowAssistantUser", g_strShowAssistantStatus },
        { "notShowAssistantUser", g_strHideAssistantStatus } };
    if (g_strStadiumId.toLongLong() == 0) {
        if (kind != LoginKind::Page)
            return BridgeReply::fail(QStringLiteral("请先注册场馆"));
        return firstLogin(account, password);
    }
    if (kind == LoginKind::Remote)
        RemoteCaller::closeSession(RemoteCaller::clientId());
    // A refused password is answered before the cloud is asked: it needs none of its facts.
    if (const std::optional<QJsonObject> refusal = passwordRefusal(account, password, kind, reply))
        return *refusal;
    // A terminal's login waits for the cloud's answer off the cashier's thread; its reply
    // leaves when the login is done. The page's relay takes its answer at once.
    if (kind == LoginKind::Remote) {
        if (const WebsocketC::LaterAnswer answer = WebsocketC::answerLater()) {
            const QString address = venueFactsAddress();
            cloudLogins().start([address, answer, account, password, login, reply] {
                const QJsonObject venue = HttpMgr::CloudGet(address, QString());
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [venue, answer, account, password, login, reply] {
                        answer([=] {
                            return Initialize::instance().loginWith(
                                account, password, login, LoginKind::Remote, venue, reply);
                        });
                    },
                    Qt::QueuedConnection);
            });
            return QJsonObject();
        }
    }
    return loginWith(account, password, login, kind, askVenueFacts(), reply);
}

std::optional<QJsonObject> Initialize::passwordRefusal(
    const QString &account, const QString &password, LoginKind kind, QJsonObject reply)
{
    // Logins that take a typed password can be guessed at: page and remote logins count the
    // refusals of an account and are refused a while after too many.
    const bool guessable = kind == LoginKind::Page || kind == LoginKind::Remote;
    if (!guessable)
        return std::nullopt;
    const bool remote = kind == LoginKind::Remote;
    const Doors doors = doorsOf(account, guessable, remote);
    // Guesses at the counter lock the other terminals out too; a terminal's lock only its own
    // door. A terminal names its own id, so the remote doors also count together per account:
    // guesses spread over many terminal ids wait and lock the account as one terminal's would,
    // for the remote doors only.
    if (PasswordAttempts::locked(doors.door) || PasswordAttempts::locked(doors.counter)
        || (remote && PasswordAttempts::locked(doors.terminal)))
        return BridgeReply::fail(QStringLiteral("密码错误次数过多，请5分钟后再试"));
    if (remote)
        if (const std::optional<QString> why = PasswordAttempts::remoteRefusal(
                account, QStringLiteral("密码错误次数过多，远程登录已锁定，请1小时后再试")))
            return BridgeReply::fail(*why);

    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select password from admin where account = ? limit 1"));
    q.addBindValue(account);
    if (!q.exec())
        return std::nullopt; // the login's own reading answers
    const bool known = q.next();
    if (known && q.value(0).toString() == password)
        return std::nullopt;
    doors.refused(known, account);
    // Another terminal is not told which accounts exist.
    if (remote)
        return BridgeReply::fail(QStringLiteral("账号或密码错误"));
    if (!known)
        return BridgeReply::fail(QStringLiteral("账号不存在"));
    reply.insert(QStringLiteral("path"), g_strAppDirPath);
    reply.insert(QStringLiteral("httpUrl"), g_strCloudUrl);
    reply.insert(QStringLiteral("status"), 400);
    reply.insert(QStringLiteral("message"), QStringLiteral("密码错误"));
    return reply;
}

QJsonObject Initialize::loginWith(const QString &account, const QString &password, int login, LoginKind kind,
    const QJsonObject &venueReply, QJsonObject reply)
{
    const bool guessable = kind == LoginKind::Page || kind == LoginKind::Remote;
    const bool remote = kind == LoginKind::Remote;
    const Doors doors = doorsOf(account, guessable, remote);
    const VenueFacts facts = venueFactsOf(venueReply);
    const std::optional<QString> maintenanceDay = maintenanceDue();

    // A terminal's login stores its record and the venue's facts, no money: its commit does not
    // wait for the disk, whose flush held the cashier's thread for each login (tens of ms on a
    // busy disk). The day's maintenance (card times, bindings) waits for it as other work does.
    TransactionScope tx(
        Q_FUNC_INFO, remote && !maintenanceDay ? TransactionScope::NoDiskWait : TransactionScope::Join);
    // A venue registered before the owner had a role of his own gets it now. A mend that fails
    // is undone whole; the owner still gets in (with every right), the others wait until it
    // succeeds, since their role may still be the one they share with him.
    bool mended = false;
    {
        TransactionScope mend("Initialize::login mend", TransactionScope::Savepoint);
        mended = RolePermissions::keepSuperAdministratorRole("Initialize::login") && mend.commit();
    }
    reply.insert(QStringLiteral("path"), g_strAppDirPath);
    reply.insert(QStringLiteral("httpUrl"), g_strCloudUrl);

    const QString accountQuery = QStringLiteral("select * from admin where account = ") + SqlQuote::text(account) + ';';
    QSqlQuery q(g_dbLocal);
    if (!hasAccountTable()) {
        tx.commit();
        return BridgeReply::fail(
            kind == LoginKind::Remote ? QStringLiteral("账号或密码错误") : kNoAccountTable);
    }
    if (!q.exec(accountQuery) || !q.next()) {
        // A registered venue learns new accounts from its own staff settings, not from the
        // first-run registration, which would add a second venue.
        tx.commit();
        doors.refused(false, account);
        // Another terminal is not told which accounts exist.
        return BridgeReply::fail(kind == LoginKind::Remote ? QStringLiteral("账号或密码错误") : QStringLiteral("账号不存在"));
    }
    // The day change keeps who is signed in; a fingerprint sign-in was recognised by the reader.
    const bool checksPassword = kind != LoginKind::DayChange && kind != LoginKind::Fingerprint;
    if (checksPassword && q.value(QStringLiteral("password")).toString() != password) {
        tx.commit();
        doors.refused(true, account);
        if (kind == LoginKind::Remote)
            return BridgeReply::fail(QStringLiteral("账号或密码错误"));
        reply.insert(QStringLiteral("status"), 400);
        reply.insert(QStringLiteral("message"), QStringLiteral("密码错误"));
        return reply;
    }
    if (guessable)
        PasswordAttempts::accepted(doors.door);
    if (remote) {
        PasswordAttempts::accepted(doors.terminal);
        PasswordAttempts::remoteAccepted(account);
    }
    const bool owner = q.value(QStringLiteral("id")).toLongLong() == RolePermissions::ownerAccount();
    if (!mended && !owner) {
        tx.rollback();
        return BridgeReply::fail(QStringLiteral("登录失败，请重试"));
    }

    // Only a login that commits changes the program-wide state: what it sets from here on is put
    // back unless the commit below succeeds.
    KeepUnlessCommitted state(g_strLastLoginAccount, g_listChainVenue, g_strIsChain, g_nMainStoreId,
                              g_nRefreshMeituanTokenGroupId, g_nRequestTimeRecord, g_dEraseMaxLimit, g_strAdminId,
                              g_strLoginUser, g_strRoleId, g_strLoginAccount, g_strOperatorName,
                              g_bUnlimitedDiscount, g_strRoleName, g_listOperatorPermissions);
    g_strLastLoginAccount = account;
    g_listChainVenue = facts.venues;
    g_strIsChain = QString::number(facts.isChain);
    g_nMainStoreId = facts.mainStoreId;
    g_nRefreshMeituanTokenGroupId = facts.refreshMeituanTokenGroupId;
    g_nRequestTimeRecord = facts.requestTimeRecord;

    const QString adminName = q.value(QStringLiteral("name")).toString();
    // The owner holds every right, whatever a mend not yet made left on his row.
    const int roleId = owner ? int(RolePermissions::kSuperAdministratorRole) : q.value(QStringLiteral("role_id")).toInt();
    g_dEraseMaxLimit = q.value(QStringLiteral("eraseMaxLimit")).toDouble();
    g_strAdminId = QString::number(q.value(QStringLiteral("id")).toLongLong());
    g_strLoginUser = adminName;
    g_strRoleId = QString::number(roleId);
    reply.insert(QStringLiteral("mpUrl"), g_strMpUrl);
    reply.insert(QStringLiteral("main_store_id"), g_nMainStoreId);
    reply.insert(QStringLiteral("status"), 200);
    reply.insert(QStringLiteral("message"), QStringLiteral("登录成功"));
    g_strLoginAccount = account;
    g_strOperatorName = adminName;

    // Permissions: the account's role and own grants, read once; a changed role applies at the
    // next login.
    const QSet<qint64> held = RolePermissions::heldBy(roleId, g_strAdminId.toLongLong());
    g_listOperatorPermissions.clear();
    QSqlQuery perms(g_dbLocal);
    if (perms.exec(QStringLiteral("select id, channel, name, url from permission"))) {
        QJsonObject permission;
        int i = 0;
        while (perms.next()) {
            const qint64 id = perms.value(0).toLongLong();
            const QString url = perms.value(3).toString();
            const bool checked = held.contains(id);
            if (checked && !g_listOperatorPermissions.contains(url))
                g_listOperatorPermissions << url;
            permission.insert(QString::number(i++), QJsonObject{{"id", id},
                                                                {"channel", perms.value(1).toString()},
                                                                {"name", perms.value(2).toString()},
                                                                {"url", url},
                                                                {"checked", checked}});
        }
        reply.insert(QStringLiteral("permission"), permission);
    } else {
        reply.insert(QStringLiteral("permission"), QString());
    }
    g_bUnlimitedDiscount = roleId == RolePermissions::kSuperAdministratorRole
                           || g_listOperatorPermissions.contains(QStringLiteral("unlimitedDiscounts"));

    // No password leaves the program: the account rows go without it, and the root's password
    // is compared by checkRootPwd instead of being handed to the page.
    reply.insert(QStringLiteral("admin"), withoutPasswords(Database::selectList(accountQuery)));

    if (maintenanceDay)
        dailyMaintenance(*maintenanceDay);

    if (login != 2) {
        QSqlQuery role(g_dbLocal);
        role.prepare(QStringLiteral("select name from role where id = ?"));
        role.addBindValue(roleId);
        if (role.exec() && role.next())
            g_strRoleName = role.value(0).toString();
        Database::adminLoginLog(1);
        Write::run(QStringLiteral("update coupon set page = 99999 where ticket_id in(1000,1001);"), Mirror::None,
                   "Initialize::login", __LINE__);
    }

    if (facts.answered) {
        const QString sql = QStringLiteral("update stadium set `is_chain` = ") + SqlQuote::integer(facts.isChain)
                            + QStringLiteral(",`main_store_id` = ") + SqlQuote::integer(facts.mainStoreId)
                            + QStringLiteral(",`refreshMeituanTokenGroupId` = ")
                            + SqlQuote::integer(facts.refreshMeituanTokenGroupId)
                            + QStringLiteral(",`store_name` = ") + SqlQuote::text(facts.storeName)
                            + QStringLiteral(",`vip_discount` = ") + SqlQuote::money(facts.vipDiscount)
                            + QStringLiteral(",`requestTimeRecord` = ") + SqlQuote::integer(facts.requestTimeRecord)
                            + QStringLiteral(" where id = ") + SqlQuote::integer(g_strStadiumId.toLongLong()) + ';';
        qDebug() << sql << "sql";
        Write::run(sql, Mirror::Update, "Initialize::login", __LINE__);
    }

    if (!tx.commit())
        return BridgeReply::fail(QStringLiteral("登录失败，请重试"));
    // A login from another terminal checks the account; who works at the counter stays as it is.
    // The app's staff work as this account, with its rights as they are now, until the
    // terminal's connection ends.
    if (kind == LoginKind::Remote) {
        if (RemoteCaller::kind() == RemoteCaller::kApp)
            RemoteCaller::openSession(RemoteCaller::clientId(),
                RolePermissions::loginAccount(
                    g_strAdminId.toLongLong(), roleId, g_dEraseMaxLimit, g_listOperatorPermissions));
        return finishReply(reply);
    }
    state.keep();
    // Requests waiting from the smart screens are announced at the venue's interval.
    OrderMgr::GetInstance().initOrderVoiceRemind();
    if (!m_strIniPath.isEmpty()) {
        Ini::EasyIni ini(m_strIniPath, 2);
        ini.setValue(QStringLiteral("LOGIN"), QStringLiteral("ID"), account);
        ini.setValue(QStringLiteral("LOGIN"), QStringLiteral("NAME"), adminName);
    }
    if (login != 2)
        NotifyManager::instance()->notify(QStringLiteral("登录成功"), QStringLiteral("请核对商品及交班情况"),
                                          QStringLiteral("://img/message.png"), QString());

    return finishReply(reply);
}

void Initialize::dailyMaintenance(const QString &day)
{
    // Each step is mirrored when it ran and leaves an error row when it failed; the maintenance
    // goes on either way.
    const char *const function = "Initialize::login";
    const QDateTime now = SystemClock::now();
    Write::run(QStringLiteral("update userMember set second = hour*60 where type = 2;"), Mirror::Update, function,
               __LINE__);
    Write::run(QStringLiteral("update userMember set second = hour*60 where type = 4;"), Mirror::Update, function,
               __LINE__);
    Write::run(
        QStringLiteral("update userMember set status = 0 where type = 3 and status = 1 and end_time < '")
            + now.toString(TimeText::kDateTime) + QStringLiteral("';"),
        Mirror::Update, function, __LINE__);

    const QString insert = tables::statement::insertDay(day);
    qDebug() << insert << "sql";
    Write::insert(insert, QStringLiteral("statement"), function, __LINE__);

    const QString unbind = QStringLiteral("update billingRecord set billing_time = '',user_id = 0,member_id = 0,"
                                          "member_type= 0,user_cloud_id = 0,user_member_cloud_id = 0,origin_stadium = 0 ");
    const QString yesterday = now.date().addDays(-1).toString(TimeText::kDate) + QStringLiteral(" 23:59:59");
    const QString ended = Database::selectListId(
        QStringLiteral("SELECT * from userMember where type = 4 and status = 1 and end_time <= '") + yesterday + QStringLiteral("';"));
    if (!ended.isEmpty()) {
        const QString sql = QStringLiteral("update userMember set status = 0 where id in (") + ended + ')';
        if (Write::run(sql, Mirror::Update, function, __LINE__)) {
            const QString records = Database::selectListId(
                QStringLiteral("select * from billingRecord where type in (0,4,5,7) and member_id in (") + ended + ')');
            if (!records.isEmpty()) {
                DeleteMemberOrderBindInfo(records);
                Write::run(unbind + QStringLiteral("where id in (") + records + ')', Mirror::Update, function, __LINE__);
            }
        }
    }

    const QString today0 = now.toString(TimeText::kDate) + QStringLiteral(" 00:00:00");
    const QString earlier = QStringLiteral("where type in (0,4,5) and member_id > 0 and member_type = 4 and start < '")
                            + today0 + '\'';
    const QString records = Database::selectListId(QStringLiteral("select * from billingRecord ") + earlier);
    if (!records.isEmpty())
        DeleteMemberOrderBindInfo(records);
    Write::run(unbind + earlier, Mirror::Update, function, __LINE__);
}

void Initialize::DeleteMemberOrderBindInfo(const QString &billingIds)
{
    const QString found = Database::selectListId(
        QStringLiteral("select memberBindingOrder.* from billingRecord left join memberBindingOrder on "
                       "memberBindingOrder.order_id = billingRecord.order_id where billingRecord.id in (")
        + billingIds + ')');
    // Records without a binding read as id 0.
    QStringList bindings;
    for (const QString &id : found.split(QLatin1Char(','), Qt::SkipEmptyParts))
        if (id.toLongLong() > 0)
            bindings << id;
    if (bindings.isEmpty())
        return;
    Write::run(QStringLiteral("delete from memberBindingOrder where id in (") + bindings.join(',') + ')', Mirror::Delete,
               "Initialize::DeleteMemberOrderBindInfo", __LINE__);
}
