/*
 * Stores the venue's roles and their permissions, and decides whether whoever is acting may do
 * something. Grants are adminPermission rows whose type tells a role's grant from an account's
 * own. replaceGrants writes them; grantedTo reads a role's and heldBy adds the account's. The
 * super administrator role is the exception: what it holds is read from the permission catalogue,
 * not from its rows. Rights are checked against a login's account, built from the counter's
 * globals or supplied by RemoteCaller, so these checks do not read the grant rows again.
 */
#include "billing/rights/RolePermissions.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/adminPermission.h"
#include "db/tables/permission.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <algorithm>

#include <optional>

namespace {

namespace grants = tables::adminPermission;
using Write::Statement;

using RolePermissions::kSuperAdministratorRole;

// Gives empty text both for an unknown role and for a failed query. Its callers use the name only
// in the operation log, and read it before they rename or delete the row.
QString roleName(qint64 id)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select name from role where id = ?"));
    q.addBindValue(id);
    return q.exec() && q.next() ? q.value(0).toString() : QString();
}

void logOperation(const QString &title, const QString &detail)
{
    Database::operationLog(QStringLiteral("一般"), QStringLiteral("设置"), title, detail);
}

// The permission ids of a request's "permission" object, keys "0" … n−1 in that order; a key
// that is missing or holds no whole number gives 0.
QList<qint64> permissionIds(const QJsonObject &request)
{
    const QJsonObject set = request.value(QStringLiteral("permission")).toObject();
    QList<qint64> ids;
    // The count of keys sets the range, not the keys themselves: {"0": 5, "2": 7} has two keys, so
    // "0" and "1" are read and the result is 5, 0.
    for (int k = 0; k < set.size(); ++k)
        ids << JsonRead::integerOr(set.value(QString::number(k)), 0);
    return ids;
}

const QString kClearFailed = QStringLiteral("权限清除失败");
const QString kStoreFailed = QStringLiteral("权限添加失败");

// Replaces the grants of one kind held by a role or an account with the request's set (a new
// owner has none to clear). The failure message of the step that failed; nothing on success.
std::optional<QString> replaceGrants(
    int type, qint64 owner, const QList<qint64> &permissions, const char *function, bool clear = true)
{
    // The old rows must go before the insert below, since the delete matches by type and owner and
    // would take the new rows too.
    if (clear && !Write::run(grants::removeAll(type, owner), Mirror::Delete, function, __LINE__))
        return kClearFailed;
    // An empty set is a valid request: the owner is left with no grants of this kind. Going on
    // would build an insert without values, which is no SQL.
    if (permissions.isEmpty())
        return std::nullopt;
    // All grants go into one insert: permissions 3 and 5 for owner 7 become (type,3,7),(type,5,7).
    // A permission listed twice in the request is stored twice.
    QStringList rows;
    for (qint64 p : permissions)
        rows << QLatin1Char('(') + SqlQuote::integer(type) + QLatin1Char(',') + SqlQuote::integer(p)
                + QLatin1Char(',') + SqlQuote::integer(owner) + QLatin1Char(')');
    if (!Write::run(QStringLiteral("insert into adminPermission (type, permission_id, r_u_id) values ")
                + rows.join(QLatin1Char(',')) + QLatin1Char(';'),
            Mirror::None, function, __LINE__))
        return kStoreFailed;
    // The insert runs with Mirror::None, so the copy of the owner's rows is queued here as a step
    // of its own. A copy that cannot be queued counts as a failed store, and callers must treat
    // the whole change as failed.
    if (Write::queueRowsCopy(QStringLiteral("adminPermission"), grants::of(type, owner)))
        return std::nullopt;
    Database::recordError(QStringLiteral("mirror not queued: adminPermission ") + grants::of(type, owner),
        QLatin1String(function), __LINE__);
    return kStoreFailed;
}

// Collects the first column of each row. Being a set, it drops duplicates and keeps no order, so
// callers that store the ids sort them first.
QSet<qint64> idsOf(const QString &sql)
{
    QSet<qint64> ids;
    Database::forEachRow(sql, [&](const QSqlQuery &q) { ids.insert(q.value(0).toLongLong()); });
    return ids;
}

QSet<qint64> grantedTo(qint64 roleId)
{
    // No role grants nothing, whatever rows an older registration left under role 0.
    if (roleId <= 0)
        return {};
    // Read from the catalogue itself, so a permission added there is held at once, without a grant
    // row.
    if (roleId == kSuperAdministratorRole)
        return idsOf(QStringLiteral("select id from permission"));
    return idsOf(QStringLiteral("select permission_id from adminPermission where ")
        + grants::of(grants::kRole, roleId));
}

// A role of the venue's own that took id 1 before the owner had his role: it moves to a new id
// with its name, its grants and every account but the owner's. Its grants were stored beside the
// full set the registration wrote for role 1, so a permission listed twice is one the role was
// given; once the role's set was replaced, every row is its own.
bool moveRoleOffSuperAdministrator(const QString &name, qint64 owner, const char *function)
{
    // The new role comes first because its id is needed for the grants and accounts that move to
    // it.
    const std::optional<qint64> id
        = Write::insert(Statement(QStringLiteral("insert into role (name) values (?);"), { name }),
            QStringLiteral("role"), function, __LINE__);
    if (!id)
        return false;
    const QString ofRole = QStringLiteral("select permission_id from adminPermission where ")
        + grants::of(grants::kRole, kSuperAdministratorRole) + QStringLiteral(" group by permission_id");
    // With a catalogue of 1 to 5 and a role given 2 and 4, role 1 has seven rows and only 2 and 4
    // appear twice, so those are its own. With no duplicates the fallback below takes every listed
    // id.
    QSet<qint64> own = idsOf(ofRole + QStringLiteral(" having count(*) > 1"));
    if (own.isEmpty())
        own = idsOf(ofRole);
    QList<qint64> sorted = own.values();
    std::sort(sorted.begin(), sorted.end());
    // A returned value is the failure message, so "true" here means failed. Nothing is cleared, as
    // the id is new.
    if (replaceGrants(grants::kRole, *id, sorted, function, false))
        return false;
    // Accounts move last, once the new role has its grants. An owner id of -1 matches no account,
    // so then every account on the role moves.
    return Write::run(QStringLiteral("update admin set role_id = ") + SqlQuote::integer(*id)
            + QStringLiteral(" where role_id = ") + SqlQuote::integer(kSuperAdministratorRole)
            + QStringLiteral(" and id != ") + SqlQuote::integer(owner) + QLatin1Char(';'),
        Mirror::Update, function, __LINE__);
}

// The catalogue as groups of permissions; with a role, each permission marked "checked".
QJsonObject catalogue(std::optional<qint64> roleId)
{
    // Without a role the set stays empty and is not consulted: the permissions then carry no
    // "checked" key at all.
    const QSet<qint64> granted = roleId ? grantedTo(*roleId) : QSet<qint64>();
    QJsonObject groups = Database::selectList(QStringLiteral("select * from permissionType"));
    // A "message" entry left among the rows would be turned into a group by the loop below.
    groups.remove(QStringLiteral("message"));
    for (auto it = groups.begin(); it != groups.end(); ++it) {
        QJsonObject group = it.value().toObject();
        QJsonObject permissions
            = Database::selectList(QStringLiteral("select * from permission where type = ")
                + SqlQuote::integer(JsonRead::integerOr(group.value(QStringLiteral("id")), 0))
                + QStringLiteral(" order by id asc;"));
        permissions.remove(QStringLiteral("message"));
        if (roleId)
            for (auto p = permissions.begin(); p != permissions.end(); ++p) {
                QJsonObject permission = p.value().toObject();
                permission.insert(QStringLiteral("checked"),
                    granted.contains(JsonRead::integerOr(permission.value(QStringLiteral("id")), 0)));
                p.value() = permission;
            }
        group.insert(QStringLiteral("permission"), permissions);
        // The loops work on copies of the JSON values, so each changed permission and group has to
        // be written back into its parent.
        it.value() = group;
    }
    return BridgeReply::ok(QStringLiteral("查询成功！"), groups);
}

} // namespace

// The owner is the account with the lowest id. Nothing is returned both when there is no account
// and when the query fails.
std::optional<qint64> RolePermissions::ownerAccount()
{
    QSqlQuery q(g_dbLocal);
    if (q.exec(QStringLiteral("select id from admin order by id limit 1")) && q.next())
        return q.value(0).toLongLong();
    return std::nullopt;
}

// Brings role 1 and its holders to the one allowed state: the role exists under its fixed name and
// only the owner is on it. Suppose role 1 has another name, the owner is account 3, and 4 and 5
// share the role: 4 and 5 move to a new role with the old name, and role 1 is renamed and kept for
// 3. Once that state is reached, a further call writes nothing. It stops with false at the first
// failed step.
bool RolePermissions::keepSuperAdministratorRole(const char *function)
{
    const QString super = QStringLiteral("超级管理员");
    // A venue without an account yet has no owner to keep the role for; -1 names no account.
    const qint64 ownerId = ownerAccount().value_or(-1);
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select name from role where id = ?"));
    q.addBindValue(kSuperAdministratorRole);
    if (!q.exec())
        return false;
    // Nothing means the row is missing, which is kept apart from a role whose name is empty: the
    // first is inserted, the second is moved and renamed.
    const std::optional<QString> name
        = q.next() ? std::optional<QString>(q.value(0).toString()) : std::nullopt;
    // Ends the select, so that no open result stays on the role table while the writes below
    // change it.
    q.finish();

    if (!name) {
        if (!Write::insert(Statement(QStringLiteral("insert into role (id, name) values (?, ?);"),
                               { kSuperAdministratorRole, super }),
                QStringLiteral("role"), function, __LINE__))
            return false;
    } else if (*name != super) {
        // The move has to come before the grants of role 1 are rewritten: it tells the old role's
        // own permissions by their duplicate rows, which the rewrite removes.
        if (!moveRoleOffSuperAdministrator(*name, ownerId, function)
            || !Write::run(QStringLiteral("update role set name = ") + SqlQuote::text(super)
                    + QStringLiteral(" where id = ") + SqlQuote::integer(kSuperAdministratorRole)
                    + QLatin1Char(';'),
                Mirror::Update, function, __LINE__))
            return false;
        // The role holds every permission by its id; its rows are the full catalogue again.
        QList<qint64> all = grantedTo(kSuperAdministratorRole).values();
        std::sort(all.begin(), all.end());
        if (replaceGrants(grants::kRole, kSuperAdministratorRole, all, function))
            return false;
    }

    const QString owner = SqlQuote::integer(ownerId);
    const QString role = SqlQuote::integer(kSuperAdministratorRole);
    // An account an older program left on role 1 is not the owner's equal: it is left without a
    // role until the owner gives it one.
    const QString others = QStringLiteral(" where role_id = ") + role + QStringLiteral(" and id != ") + owner;
    // The update runs only when such an account exists, so an ordinary call neither writes nor
    // mirrors anything here.
    if (Database::selectExists(QStringLiteral("select id from admin") + others)
        && !Write::run(QStringLiteral("update admin set role_id = 0") + others + QLatin1Char(';'),
            Mirror::Update, function, __LINE__))
        return false;
    // Also ends here when there is no owner, as no account has the id -1.
    if (!Database::selectExists(QStringLiteral("select id from admin where id = ") + owner
            + QStringLiteral(" and role_id != ") + role))
        return true;
    return Write::run(QStringLiteral("update admin set role_id = ") + role + QStringLiteral(" where id = ")
            + owner + QLatin1Char(';'),
        Mirror::Update, function, __LINE__);
}

// A role's grants and the account's own add up; neither takes away from the other. The super
// administrator role already holds the whole catalogue, so the account's rows are not read for it.
// An account on role 0 has just its own grants.
QSet<qint64> RolePermissions::heldBy(qint64 roleId, qint64 adminId)
{
    QSet<qint64> held = grantedTo(roleId);
    if (roleId != kSuperAdministratorRole)
        held.unite(idsOf(QStringLiteral("select permission_id from adminPermission where ")
            + grants::of(grants::kAccount, adminId)));
    return held;
}

// Rows are keyed "0", "1" and so on in the order the query returns them, which no "order by"
// fixes.
QJsonObject RolePermissions::roles()
{
    QJsonObject data;
    int k = 0;
    Database::forEachRow(QStringLiteral("select id,name from role;"), [&](const QSqlQuery &q) {
        data.insert(QString::number(k++),
            QJsonObject { { "id", q.value(0).toLongLong() }, { "name", q.value(1).toString() } });
    });
    return BridgeReply::ok(QStringLiteral("查询成功！"), data);
}

QJsonObject RolePermissions::tree()
{
    return catalogue(std::nullopt);
}

QJsonObject RolePermissions::roleTree(qint64 roleId)
{
    return catalogue(roleId);
}

// Marks what the account's role grants; rows granted to the account itself are not read here. An
// unknown account counts as role 0, which leaves every permission unchecked.
QJsonObject RolePermissions::accountTree(qint64 adminId)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select role_id from admin where id = ?"));
    q.addBindValue(adminId);
    return catalogue(q.exec() && q.next() ? q.value(0).toLongLong() : 0);
}

QJsonObject RolePermissions::createRole(const QJsonObject &request)
{
    const char *const function = "Cashier::createRole";
    const QString name = JsonRead::textOr(request.value(QStringLiteral("name")));
    QSqlQuery q(g_dbLocal);
    q.prepare(QStringLiteral("select id from role where name = ?"));
    q.addBindValue(name);
    if (q.exec() && q.next())
        return BridgeReply::fail(QStringLiteral("角色名已存在，添加失败"));

    const std::optional<qint64> id
        = Write::insert(Statement(QStringLiteral("insert into role (name) values (?);"), { name }),
            QStringLiteral("role"), function, __LINE__);
    if (!id) {
        logOperation(QStringLiteral("新增角色"), QStringLiteral("添加失败"));
        return BridgeReply::fail(QStringLiteral("添加失败"));
    }
    // Nothing is cleared for a new role, so a failed store is the only failure possible and the
    // message is fixed.
    if (replaceGrants(grants::kRole, *id, permissionIds(request), function, false))
        return BridgeReply::fail(kStoreFailed);
    logOperation(QStringLiteral("新增角色"), QStringLiteral("新增角色 ") + name);
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

// "name" and "permission" are independent: a key that is absent leaves that part of the role as it
// is. The super administrator role is refused, since its rights do not come from its rows and its
// name is fixed.
QJsonObject RolePermissions::updateRole(const QJsonObject &request)
{
    const char *const function = "Cashier::updateRole";
    qint64 id = 0;
    if (!request.contains(QStringLiteral("id"))
        || !JsonRead::integer(request.value(QStringLiteral("id")), &id))
        return BridgeReply::fail(QStringLiteral("修改失败,前端缺少参数"));
    if (id == kSuperAdministratorRole)
        return BridgeReply::fail(QStringLiteral("超级管理员角色拥有全部权限，不可修改"));
    // Read before the update, because the log entry sets the old name beside the new one.
    const QString before = roleName(id);
    const QString name = JsonRead::textOr(request.value(QStringLiteral("name")));
    if (request.contains(QStringLiteral("name"))
        && !Write::run(QStringLiteral("update role set name = ") + SqlQuote::text(name)
                + QStringLiteral(" where id = ") + SqlQuote::integer(id) + QLatin1Char(';'),
            Mirror::Update, function, __LINE__))
        return BridgeReply::fail(QStringLiteral("角色名称修改失败"));
    // The key's presence decides, not its content: an empty "permission" object takes all grants
    // from the role.
    if (request.contains(QStringLiteral("permission"))) {
        // Cleared and stored in one step: a failure keeps the role's grants as they were.
        if (const auto failure = replaceGrants(grants::kRole, id, permissionIds(request), function))
            return BridgeReply::fail(*failure);
    }
    logOperation(QStringLiteral("修改角色"),
        QStringLiteral("修改角色后 ") + name + QStringLiteral("_________修改角色前 ") + before);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

// Accounts are detached first, then the grants go, then the role itself. In this order a stop at
// any step leaves no account or grant pointing at a role that is gone. Grants made to the accounts
// themselves stay.
QJsonObject RolePermissions::deleteRole(qint64 id)
{
    const char *const function = "Cashier::deleteRole";
    if (id == kSuperAdministratorRole)
        return BridgeReply::fail(QStringLiteral("此角色系统定义为超级管理员角色，不可删除！"));
    const QString name = roleName(id);
    const QString idText = SqlQuote::integer(id);
    if (!Write::run(
            QStringLiteral("update admin set role_id = 0 where role_id = ") + idText + QLatin1Char(';'),
            Mirror::Update, function, __LINE__))
        return BridgeReply::fail(QStringLiteral("修改用户角色失败"));
    if (!Write::run(grants::removeAll(grants::kRole, id), Mirror::Delete, function, __LINE__))
        return BridgeReply::fail(QStringLiteral("删除角色权限失败"));
    if (!Write::run(QStringLiteral("delete from role where id = ") + idText + QLatin1Char(';'),
            Mirror::Delete, function, __LINE__))
        return BridgeReply::fail(QStringLiteral("删除角色失败"));
    logOperation(QStringLiteral("删除角色"), QStringLiteral("删除角色 ") + name);
    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除角色成功"));
    reply.insert(QStringLiteral("id"), id);
    return reply;
}

// Replaces only the account's own grants and leaves those of its role alone. A request without
// "permission" changes nothing and still succeeds.
QJsonObject RolePermissions::updateAccountGrants(const QJsonObject &request)
{
    const qint64 id = JsonRead::integerOr(request.value(QStringLiteral("id")), 0);
    if (request.contains(QStringLiteral("permission")))
        if (const auto failure
            = replaceGrants(grants::kAccount, id, permissionIds(request), "Cashier::updateAdminPermission"))
            return BridgeReply::fail(*failure);
    return BridgeReply::ok(QStringLiteral("修改成功"));
}

// The role alone decides; the account's id is accepted but not looked at.
bool RolePermissions::accountIsAdministrator(qint64, qint64 roleId)
{
    return roleId == kSuperAdministratorRole;
}

bool RolePermissions::operatorIsAdministrator()
{
    // The globals hold the ids as text; text that is no number reads as 0, which is not the
    // administrator's role.
    return accountIsAdministrator(g_strAdminId.toLongLong(), g_strRoleId.toLongLong());
}

// Asks the list held in memory for the login, not the database, so a change to the stored grants
// does not show here until that list is changed. An administrator passes whatever the list holds.
bool RolePermissions::operatorHolds(const QString &url)
{
    return operatorIsAdministrator() || g_listOperatorPermissions.contains(url);
}

// The result is a snapshot: "administrator" is worked out from the role once, here, and a later
// change of role does not reach an account already built.
RemoteCaller::Account RolePermissions::loginAccount(
    qint64 adminId, qint64 roleId, double eraseMaxLimit, const QStringList &rights)
{
    RemoteCaller::Account a;
    a.adminId = adminId;
    a.roleId = roleId;
    a.eraseMaxLimit = eraseMaxLimit;
    a.administrator = accountIsAdministrator(adminId, roleId);
    a.rights = rights;
    return a;
}

// Built anew from the globals on each call, so it follows a change of login at the counter.
RemoteCaller::Account RolePermissions::counterAccount()
{
    return loginAccount(
        g_strAdminId.toLongLong(), g_strRoleId.toLongLong(), g_dEraseMaxLimit, g_listOperatorPermissions);
}

namespace {

// Work with no remote caller, or relayed by the page, runs under the counter's login. Any other
// kind of caller answers with its own account, and may have none.
std::optional<RemoteCaller::Account> acting()
{
    const int kind = RemoteCaller::kind();
    if (kind == RemoteCaller::kNone || kind == RemoteCaller::kPageRelay)
        return RolePermissions::counterAccount();
    return RemoteCaller::acting();
}

} // namespace

bool RolePermissions::actingHolds(const QString &url)
{
    // The "::" is needed: the local variable has the function's name and would otherwise hide it
    // in its own initializer. No account means no right.
    const std::optional<RemoteCaller::Account> acting = ::acting();
    return acting && acting->holds(url);
}

// Returns nothing when the right is held, so a caller can pass on any value it gets as its reply,
// as MoneyRights::checkSettlement does for each right it needs.
std::optional<QJsonObject> RolePermissions::requireActing(const QString &url)
{
    if (actingHolds(url))
        return std::nullopt;
    return refusal(url);
}

QJsonObject RolePermissions::refusal(const QString &url)
{
    return BridgeReply::fail(tables::permission::refusal(url));
}

// The most the acting login may waive: with a limit of 10, MoneyRights::checkCardSale refuses an
// "erase_price" of 12. Without an account the limit is 0, so nothing may be waived.
double RolePermissions::actingEraseLimit()
{
    const std::optional<RemoteCaller::Account> acting = ::acting();
    return acting ? acting->eraseMaxLimit : 0.0;
}
