#include "bridge/initialize/Initialize.h"

#include "app/state/EasyIni.h"
#include "db/SchemaSync.h"
#include "app/state/ProgramExit.h"
#include "app/state/globals.h"
#include "billing/rights/RolePermissions.h"
#include "billing/kernel/Money.h"
#include "bridge/stadium/Stadium.h"
#include "db/ChargeSnapshot.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/ProcessLog.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/remote/PeerAsk.h"
#include "services/remote/WebsocketC.h"
#include "billing/members/ChainCardUse.h"
#include "db/SyncQueue.h"

#include <QCoreApplication>
#include <QDate>
#include <QUrl>
#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// The first-run service answers within this time or the registration is given up.
constexpr int kFirstLoginTimeoutMs = 20000;
// Long enough for the page to show that the venue was registered before the window goes.
constexpr int kRestartDelayMs = 3000;

const char kUpdateForced[]
    = "<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: 300px;"
      "align-content: center;color: red'><b>查询到软件有更新，需强制更新</b></text></body>";
const char kUpdateOffered[]
    = "<br><br><br><body style='height:300px;'><text style='font-size: 18px;line-height: 300px;"
      "align-content: center;color: red'><b>查询到软件有更新，是否更新？</b></text></body>";

int installedVersion()
{
    QFile file(g_strExeDir + QStringLiteral("/version.dat"));
    if (!file.open(QIODevice::ReadOnly)) {
        QFile created(file.fileName());
        created.open(QIODevice::WriteOnly);
        return g_nAppVersion;
    }
    QDataStream in(&file);
    qint32 version = 0;
    in >> version;
    return version == 0 ? g_nAppVersion : version;
}

// A JSON value as the text of an SQL literal's content.
QString valueText(const QJsonValue &v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        return d == qint64(d) ? QString::number(qint64(d)) : Money::fixed(d);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}

// A terminal's reply to the version check: the newest version the cloud offers, whether it
// must be taken, and the one installed.
QJsonObject versionFound(const QJsonObject &answer)
{
    const int newest = answer.value(QStringLiteral("version")).toInt();
    return BridgeReply::ok(QStringLiteral("版本检测成功"),
        QJsonObject { { QStringLiteral("version"), newest },
            { QStringLiteral("installed"), installedVersion() },
            { QStringLiteral("is_update"), answer.value(QStringLiteral("is_update")).toInt() != 0 } });
}

} // namespace

QJsonObject Initialize::versionDetection()
{
    QJsonObject reply{{"status", 200}};
    if (g_strStadiumId.toLongLong() == 0) {
        reply.insert(QStringLiteral("message"), QStringLiteral("请先注册场馆"));
        return reply;
    }
    Ini::EasyIni config(Ini::EasyIni::configPath(), 2);
    const bool production = g_nServerUsed == 0;
    const QString host = config.value(QStringLiteral("UPDATE"), production ? QStringLiteral("host") : QStringLiteral("testHost")).toString();
    const QString address = QStringLiteral("http://") + host
                            + QStringLiteral("/api/version_update?version_type=qt&stadium_id=") + g_strStadiumId;
    qDebug() << address << "url" << "Initialize::versionDetection" << __LINE__;

    const QString settingsPath
        = g_strAppDirPath + (production ? QStringLiteral("/setting.ini") : QStringLiteral("/settingTest.ini"));
    Ini::EasyIni settings(settingsPath, 2);
    settings.setValue(QStringLiteral("upgrade"), QStringLiteral("url"), address);

    // A terminal (the staff app) is answered with what the cloud says once it has: the cashier's
    // thread does not wait for it, and no question is put to whoever sits at the counter. The
    // update itself is chosen at the counter.
    if (WebsocketC::servingRemoteCommand()) {
        return PeerAsk::cloudGet(address, QString(), [](const QJsonObject &answer) {
            if (answer.contains(QStringLiteral("version"))
                || answer.value(QStringLiteral("status")).toInt() == 200)
                return PeerAsk::reply(versionFound(answer));
            return PeerAsk::reply(answer); // the failure's own reply: the cloud did not answer
        }).run();
    }

    Stadium stadium;
    const QJsonObject answer = stadium.httpRequest(address, QString());
    const int newest = answer.value(QStringLiteral("version")).toInt();
    const int installed = installedVersion();
    qDebug() << newest << "newVer";
    qDebug() << installed << "sysVersion";

    if (installed < newest) {
        qDebug() << "有可更新的版本";
        const bool forced = answer.value(QStringLiteral("is_update")).toInt() != 0;
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("塔维计费系统"));
        box.setTextFormat(Qt::RichText);
        box.setText(QString::fromUtf8(forced ? kUpdateForced : kUpdateOffered));
        box.setIconPixmap(QPixmap(QStringLiteral(":/pages/assets/service.png")).scaledToWidth(200).scaledToHeight(200));
        QPushButton *update = box.addButton(QStringLiteral("更新"), QMessageBox::ActionRole);
        if (!forced)
            box.addButton(QStringLiteral("取消"), QMessageBox::ActionRole);
        box.exec();
        if (box.clickedButton() == update) {
            QString updater = config.value(QStringLiteral("UPDATE"), QStringLiteral("updater")).toString();
            if (!updater.isEmpty() && QFileInfo(updater).isRelative())
                updater = QDir(g_strAppDirPath).filePath(updater);
            // Without the updater the program stays: ending it would leave the counter with nothing.
            if (updater.isEmpty() || !QFileInfo(updater).isExecutable()) {
                QLOG_ERROR() << "updater program not found:" << updater;
            } else {
                QProcess::startDetached(updater, {}, g_strAppDirPath);
                StartUp::quitProgram(false);
            }
        }
    } else {
        emit upTitle();
    }
    reply.insert(QStringLiteral("message"), QStringLiteral("版本检测成功"));
    qDebug() << reply << "returnData";
    return reply;
}

QJsonObject Initialize::firstLogin(QString account, QString password)
{
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("初始化失败，请重试"));
    if (g_strFirstLoginUrl.isEmpty())
        return failed;
    QNetworkRequest request(QUrl(g_strFirstLoginUrl + QStringLiteral("/api/initialize/logins")));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    const QByteArray body = HttpMgr::FormBody({{"phone", account.toStdString()},
                                               {"password", password.toStdString()},
                                               {"venue_id", g_strStadiumId.toStdString()}});
    HttpOutcome outcome;
    const QJsonObject answer = HttpMgr::BlockingRequest(request, &body, kFirstLoginTimeoutMs, outcome);
    if (outcome.networkError != 0 && outcome.httpStatus == 0) {
        qDebug() << outcome.networkError << "reply->error()";
        return BridgeReply::noAnswer(outcome.networkError);
    }
    qDebug() << HttpMgr::RedactedForLog(answer) << "jsonObject" << "Initialize::firstLogin";
    if (answer.value(QStringLiteral("status")).toInt() != 200) {
        QJsonObject refusal = answer;
        refusal.insert(QStringLiteral("status"), answer.value(QStringLiteral("status")).toInt(outcome.httpStatus));
        return refusal;
    }
    const QJsonObject admin = answer.value(QStringLiteral("admin")).toArray().at(0).toObject();
    const QJsonObject venue = answer.value(QStringLiteral("stadium")).toArray().at(0).toObject();
    if (admin.isEmpty() || venue.isEmpty())
        return failed;

    const char *const function = "Initialize::firstLogin";
    const QString previousVenue = g_strStadiumId;
    TransactionScope tx(Q_FUNC_INFO);
    const bool openedCloud = !g_dbCloud.isOpen();
    if (openedCloud && !g_dbCloud.open()) {
        tx.rollback();
        return BridgeReply::fail(QStringLiteral("云端数据库连接失败"));
    }
    auto fail = [&]() {
        tx.rollback();
        g_strStadiumId = previousVenue;
        if (openedCloud)
            g_dbCloud.close();
        return failed;
    };

    // The venue row: the service's members that are columns of the local table.
    QStringList columns, values;
    QSqlQuery info(g_dbLocal);
    info.exec(QStringLiteral("PRAGMA table_info(stadium)"));
    while (info.next()) {
        const QString column = info.value(QStringLiteral("name")).toString();
        if (!venue.contains(column))
            continue;
        columns << '`' + column + '`';
        values << SqlQuote::text(valueText(venue.value(column)));
    }
    const QString venueSql = QStringLiteral("insert into stadium (") + columns.join(',') + QStringLiteral(") values (")
                             + values.join(',') + ')';
    // The venue's copy names the venue by the id this insert makes: it is queued once the
    // program-wide venue id holds it.
    const std::optional<qint64> venueId = Write::insert(venueSql, Mirror::None, function, __LINE__);
    if (!venueId)
        return fail();
    g_strStadiumId = QString::number(*venueId);
    if (!Write::queueRowCopy(*venueId, QStringLiteral("stadium"), QStringLiteral("id")))
        return fail();

    // Tables the cloud schema fills at registration; only the shapes the schema table may carry.
    QSqlQuery cloud(g_dbCloud);
    if (!cloud.exec(QStringLiteral("select * from mirt_sync_alone_cloud_tables where type = 2 order by id;")))
        return fail();
    // A table may have several seed statements: its rows are copied to the mirror once, after
    // the last of them, or the mirror would get the first rows once per statement.
    QStringList seeded;
    while (cloud.next()) {
        const QString value = cloud.value(QStringLiteral("value")).toString();
        const QString table = cloud.value(QStringLiteral("key")).toString();
        qDebug() << value << "sql";
        if (!SchemaSync::acceptsStatement(SchemaSync::Statement, table, value)) {
            Database::recordError(value, QLatin1String(function), __LINE__);
            return fail();
        }
        if (!Write::run(value, Mirror::None, function, __LINE__))
            return fail();
        if (!seeded.contains(table))
            seeded << table;
    }
    for (const QString &table : qAsConst(seeded))
        Database::createAll(table);

    // The owner takes the super-administrator role, a role row of his own that no role made
    // later can take, whatever role the service names.
    const qint64 roleId = RolePermissions::kSuperAdministratorRole;
    // The owner's erase limit: his own as the service names it, else the venue's, which every
    // account of an earlier version was given; left out, he could waive nothing at his checkout.
    double eraseLimit = JsonRead::moneyOr(admin.value(QStringLiteral("eraseMaxLimit")), 0);
    if (!Money::isPositive(eraseLimit, Money::Precision::Cents))
        eraseLimit = JsonRead::moneyOr(venue.value(QStringLiteral("eraseMaxLimit")), 0);
    if (!Money::isPositive(eraseLimit, Money::Precision::Cents))
        eraseLimit = 0;
    // Bound, so that the error row of a failed insert holds no password.
    const Write::Statement insertAdmin(
        QStringLiteral("insert into admin (id,account,password,name,role_id,status,type,gender,id_card,"
                       "eraseMaxLimit) values(?,?,?,?,?,?,?,?,?,?)"),
        { admin.value(QStringLiteral("id")).toInt(), account, password,
            venue.value(QStringLiteral("linkMan")).toString(), roleId,
            admin.value(QStringLiteral("status")).toInt(), admin.value(QStringLiteral("type")).toInt(),
            admin.value(QStringLiteral("gender")).toInt(), admin.value(QStringLiteral("id_card")).toString(),
            eraseLimit });
    if (!Write::insert(insertAdmin, QStringLiteral("admin"), function, __LINE__))
        return fail();
    if (!RolePermissions::keepSuperAdministratorRole(function))
        return fail();

    if (!Database::selectExists(QStringLiteral("select * from adminPermission where type = 1 and r_u_id = ")
                                + SqlQuote::integer(roleId) + QStringLiteral(" limit 1"))) {
        QStringList grants;
        QSqlQuery perms(g_dbLocal);
        perms.exec(QStringLiteral("select id from permission"));
        while (perms.next())
            grants << QStringLiteral("(1,%1,%2)").arg(perms.value(0).toLongLong()).arg(roleId);
        if (!grants.isEmpty()
            && !Write::run(QStringLiteral("insert into adminPermission (type,permission_id,r_u_id) values")
                               + grants.join(','),
                           Mirror::None, function, __LINE__))
            return fail();
    }

    // Sessions of a venue that ran before are priced from snapshots of their own setting.
    if (!ChargeSnapshot::copyEverySetting(false, function))
        return fail();

    if (!tx.commit()) {
        g_strStadiumId = previousVenue;
        if (openedCloud)
            g_dbCloud.close();
        return failed;
    }
    if (openedCloud)
        g_dbCloud.close();

    // Start-up reads the new venue: the program starts again, once the page has had the reply
    // and told the cashier that the venue is registered.
    StartUp::restartSoon(kRestartDelayMs);
    return BridgeReply::ok(QStringLiteral("认证成功"));
}

bool Initialize::CloudSql(int type)
{
    // The chain's command (type 3, through the cloud) keeps its bare reply.
    refreshCloud(type, QJsonObject(), type == 3 ? CloudFetch::Answer : CloudFetch::Wait);
    return true;
}

QJsonObject Initialize::refreshCloudAnswering(const QJsonObject &reply)
{
    return refreshCloud(0, reply, CloudFetch::Answer);
}

void Initialize::refreshCloudApart()
{
    refreshCloud(0, QJsonObject(), CloudFetch::Apart);
}

QJsonObject Initialize::refreshCloud(int type, const QJsonObject &reply, CloudFetch fetch)
{
    // 1. The newest statistics row over its business day, as every day row is refreshed.
    const QJsonObject newest
        = Database::selectListOne(QStringLiteral("select date from statement order by date desc limit 0,1;"));
    if (!newest.isEmpty())
        Database::refreshStatement(newest.value(QStringLiteral("date")).toString());

    // 2. The card-use import: only with the websocket up, one at a time, never at start-up.
    const WebsocketC *socket = WebsocketC::ensureConnected(WebsocketC::instance());
    const QString now = SystemClock::now().toString(TimeText::kLogStamp);
    if (!socket || !socket->isConnected() || s_inCloudSql) {
        qDebug() << now << "-------------------------------------m_bIsInCloudSql" << "Initialize::CloudSql";
        return reply;
    }
    if (type == 1) {
        qDebug() << now << "-------------------------------------m_bIsInCloudSql启动只更新开台率"
                 << "Initialize::CloudSql" << "type" << 1;
        return reply;
    }
    if (g_strIsChain == QLatin1String("0") || g_strStadiumId.toLongLong() == 0)
        return reply;
    s_inCloudSql = true;
    // Without waiting, the use is stored in the answer's turn. The next pull may start once the
    // answer is in; a record it reads again is not stored twice.
    const PeerAsk fetchLater
        = ChainCardUse::ask(g_strUserCloudTime, [reply](const QJsonObject &use, const QString &stamp) {
              s_inCloudSql = false;
              return PeerAsk::done([use, stamp, reply] {
                  ChainCardUse::keep(use, stamp, "Initialize::CloudSql");
                  return reply;
              });
          });
    // A command of the chain (through the cloud) is answered once the cloud has: the cashier's
    // thread does not wait for it.
    if (fetch == CloudFetch::Answer && WebsocketC::servingRemoteCommand())
        return fetchLater.run();
    // The program's own follow-up, or one started by a terminal's command (a card retired from
    // the staff app: the chain hears of it once stored): nobody waits.
    if (fetch == CloudFetch::Apart || WebsocketC::servingRemoteCommand()) {
        fetchLater.runApart();
        return reply;
    }
    ChainCardUse::pull("Initialize::CloudSql");
    s_inCloudSql = false;
    return reply;
}

void Initialize::CloudBilling()
{
    // Each of today's rows goes to the mirror again whole, through the queue's own form.
    TransactionScope tx("Initialize::CloudBilling");
    const QJsonObject rows = Database::selectList(QStringLiteral("select id from usageRate where date = ")
        + SqlQuote::text(SystemClock::now().date().toString(TimeText::kDate)));
    for (const QJsonValue &value : rows)
        Database::updateAll(QStringLiteral("usageRate"),
            QString::number(value.toObject().value(QStringLiteral("id")).toVariant().toLongLong()));
    tx.commit();
}

void Initialize::CloudSqlSucceed(int id)
{
    SyncQueue::acknowledgeHandedOut(id);
}

QJsonObject Initialize::resetTableAllSqlSync(QJsonObject table)
{
    const QStringList known = g_dbLocal.tables(QSql::Tables);
    const auto failed = [&table] {
        table.insert(QStringLiteral("status"), 400);
        table.insert(QStringLiteral("message"), QStringLiteral("接口请求失败"));
        return table;
    };
    TransactionScope tx("Initialize::resetTableAllSqlSync");
    for (int i = 0; i < table.size(); ++i) {
        const QString name = table.value(QString::number(i)).toString();
        if (name.isEmpty())
            continue;
        // A name from outside: a table of ours that the cloud mirrors, or nothing.
        if (!known.contains(name) || !SyncQueue::isMirrored(name)) {
            qWarning() << "Initialize::resetTableAllSqlSync: not a mirrored table" << name;
            continue;
        }
        // The mirror's delete goes only with every row behind it, or the cloud loses the rows.
        if (!SyncQueue::append(QStringLiteral("delete from mirt_sync_") + name + QStringLiteral(" where stadium_id = ")
                + SqlQuote::integer(g_strStadiumId.toLongLong()) + QLatin1Char(';'))
            || !Database::createAll(name)) {
            tx.rollback();
            return failed();
        }
    }
    if (!tx.commit())
        return failed();
    table.insert(QStringLiteral("status"), 200);
    table.insert(QStringLiteral("message"), QStringLiteral("接口请求成功"));
    return table;
}

namespace {

// A change of a chain card comes only from a venue of the chain, about its own cards.
bool fromChainVenue(int venue)
{
    if (venue == 0 || !g_listChainVenue.contains(QString::number(venue))) {
        qWarning() << "chain card change refused from venue" << venue;
        return false;
    }
    return true;
}

// The venue no longer in a network: its settings and the copies of the network's members go.
void leaveChain()
{
    TransactionScope tx("Initialize::syncBalance");
    for (const QString &sql :
        { QStringLiteral("update stadium set main_store_id = 0,store_name='',vip_discount=1 "
                         "where id = ")
                + SqlQuote::integer(g_strStadiumId.toLongLong()),
            QStringLiteral("delete from userCloud"), QStringLiteral("delete from userMemberCloud"),
            QStringLiteral("delete from userMemberLevelCloud") })
        if (!Write::run(sql, Mirror::None, "Initialize::syncBalance", __LINE__)) {
            tx.rollback();
            return;
        }
    tx.commit();
}

} // namespace

void Initialize::syncBalance(int id, int stadium_id, QString syncBalance)
{
    QLOG_ERROR() << "Initialize::syncBalance" << __LINE__ << "重新刷新连锁店数据";
    if (!fromChainVenue(stadium_id))
        return;
    double balance = 0;
    if (JsonRead::money(QJsonValue(syncBalance.trimmed()), &balance) && Money::isValid(balance)) {
        TransactionScope tx("Initialize::syncBalance");
        if (Write::run(Write::Statement(QStringLiteral("update userMemberCloud set balance = ? where id = ? and "
                                                       "stadium_id = ?"),
                           { Money::fixed(balance), id, stadium_id }),
                Mirror::None, "Initialize::syncBalance", __LINE__)
            && tx.commit())
            return;
    }
    // A balance that is no number: the venue's network and its members are fetched again. A
    // venue's command is answered once the cloud has (the chain's members asked in turn), the
    // copies emptied in its turn: the cashier's thread does not wait for it.
    PeerAsk::cloudGet(
        g_strCloudUrl + QStringLiteral("api/single/get_stadium_info?venue_id=") + g_strStadiumId, QString(),
        [](const QJsonObject &reply) {
            qDebug() << reply << "data";
            if (!reply.value(QStringLiteral("data")).isObject())
                return PeerAsk::reply(QJsonObject());
            const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
            const QJsonObject main = data.value(QStringLiteral("main_store_info")).toObject();
            // The network as the cloud has just said it, as the venue's other cloud reads know it.
            g_listChainVenue = data.value(QStringLiteral("venueList")).toString().split(QLatin1Char(','));
            g_nMainStoreId
                = static_cast<int>(JsonRead::integerOr(data.value(QStringLiteral("main_store_id")), 0));
            const qint64 form = JsonRead::integerOr(data.value(QStringLiteral("is_chain")), 0);
            if (form != 0)
                return Stadium::chainMembersAsk(
                    QJsonObject { { QStringLiteral("is_chain"), form },
                        { QStringLiteral("main_store_id"), g_nMainStoreId },
                        { QStringLiteral("store_name"),
                            JsonRead::textOr(main.value(QStringLiteral("store_name"))) },
                        { QStringLiteral("vip_discount"),
                            JsonRead::moneyOr(main.value(QStringLiteral("vip_discount")), 1) } },
                    [](const QJsonObject &) { return QJsonObject(); });
            return PeerAsk::done([] {
                leaveChain();
                return QJsonObject();
            });
        })
        .run();
}

void Initialize::syncDelMember(int id, int stadium_id)
{
    if (!fromChainVenue(stadium_id))
        return;
    TransactionScope tx("Initialize::syncDelMember");
    if (Write::run(Write::Statement(QStringLiteral("update userMemberCloud set status = 0 where id = ? and stadium_id = ?"),
                       { id, stadium_id }),
            Mirror::None, "Initialize::syncDelMember", __LINE__)
        && Write::run(Write::Statement(QStringLiteral("update billingRecord set user_cloud_id = 0, user_member_cloud_id = 0,"
                                                      "origin_stadium=0 where type in (0,4,5) and user_member_cloud_id = ? "
                                                      "and origin_stadium = ?"),
                          { id, stadium_id }),
            Mirror::None, "Initialize::syncDelMember", __LINE__))
        tx.commit();
    else
        tx.rollback();
}

QJsonObject Initialize::returnJsonData()
{
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("接口请求成功"));
    qDebug() << reply << "data" << "Initialize::returnJsonData";
    return reply;
}
