/*
 * Answers the staff settings calls by forwarding them to CashierAccounts, StaffRecords,
 * RolePermissions and VenueSettingsChange. Reads return the reply directly, while changes go
 * through inTransaction(), which opens the scope, runs the change and lets commitOnSuccess()
 * settle the reply. Creating, updating or deleting an account or a role, and updating an account's
 * grants, must pass accountsRefusal() first.
 */
#include "bridge/cashier/Cashier.h"
#include "bridge/CommittedReply.h"

#include "app/state/globals.h"
#include "billing/staff/CashierAccounts.h"
#include "billing/rights/RolePermissions.h"
#include "billing/staff/StaffRecords.h"
#include "billing/staff/VenueSettingsChange.h"
#include "db/TransactionScope.h"
#include "db/VenueSettings.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>

namespace {

// Runs one change in its own transaction and answers after the commit.
template <typename Change> QJsonObject inTransaction(const char *owner, const QString &failure, Change change)
{
    // The scope has to exist before change() runs in the next statement. The change is finished
    // before this function returns, which is why callers can pass lambdas that capture their
    // parameters by reference.
    TransactionScope tx(owner);
    return CommittedReply::commitOnSuccess(tx, change(), failure);
}

} // namespace

Cashier::Cashier(QObject *parent)
    : QObject(parent)
{
}

// ---- Accounts ----

QJsonObject Cashier::showAdmin(QJsonObject value)
{
    // The request is ignored: the same list comes back whatever it holds.
    Q_UNUSED(value);
    return CashierAccounts::list();
}

namespace {

// Accounts and roles are the settings' staff tabs.
std::optional<QJsonObject> accountsRefusal()
{
    // An empty optional means the acting user may go on; otherwise it holds the reply to return as
    // it is.
    return RolePermissions::requireActing(QStringLiteral("setUp"));
}

bool filled(const QJsonObject &value, const char *key)
{
    // Text made only of spaces counts as empty because it is trimmed first.
    return !JsonRead::textOr(value.value(QLatin1String(key))).trimmed().isEmpty();
}

} // namespace

QJsonObject Cashier::createAdmin(QJsonObject value)
{
    // Account requests can carry a password, so the log gets the loggable() form and not the raw
    // request.
    qDebug() << CashierAccounts::loggable(value);
    if (const auto refusal = accountsRefusal())
        return *refusal;
    return inTransaction("Cashier::createAdmin", QStringLiteral("添加失败，程序错误"),
        [&] { return CashierAccounts::create(value); });
}

QJsonObject Cashier::updatePwd(QString account, QString oldPwd, QString newPwd, QString repPwd)
{
    // Does not ask for the "setUp" permission; the old password goes down with the new one and its
    // repetition. Keep these arguments out of the log, as they are plain passwords.
    return inTransaction("Cashier::updatePwd", QStringLiteral("修改失败，程序错误"),
        [&] { return CashierAccounts::changePassword(account, oldPwd, newPwd, repPwd); });
}

QJsonObject Cashier::updateAdmin(QJsonObject value)
{
    qDebug() << CashierAccounts::loggable(value);
    if (const auto refusal = accountsRefusal())
        return *refusal;
    // An empty password keeps the stored one; an account and a name are never emptied.
    for (const char *key : { "account", "name" })
        if (value.contains(QLatin1String(key)) && !filled(value, key))
            return BridgeReply::fail(QStringLiteral("账号和姓名不能为空"));
    // A new erase limit is stored for the account's next login: the running session keeps the
    // limit it logged in with.
    QJsonObject reply = inTransaction(
        "Cashier::updateAdmin", QStringLiteral("修改失败"), [&] { return CashierAccounts::update(value); });
    // Added to successful and failed updates alike, but not to the early refusals above. The value
    // is the running session's limit, not the one in the request.
    reply.insert(QStringLiteral("eraseMaxLimit"), g_dEraseMaxLimit);
    return reply;
}

QJsonObject Cashier::deleteAdmin(int id)
{
    // Checked before inTransaction(), so a refused request opens no transaction.
    if (const auto refusal = accountsRefusal())
        return *refusal;
    return inTransaction("Cashier::deleteAdmin", QStringLiteral("删除失败，程序错误"),
        [&] { return CashierAccounts::remove(id); });
}

// ---- Workers ----

QJsonObject Cashier::showWorker(QJsonObject value)
{
    // The worker filter, if there is one, is left to StaffRecords: the request is passed on whole.
    return StaffRecords::showWorker(value);
}

QJsonObject Cashier::createWorker(QJsonObject value)
{
    qDebug() << value;
    return inTransaction("Cashier::createWorker", QStringLiteral("添加失败，程序错误"),
        [&] { return StaffRecords::createWorker(value); });
}

QJsonObject Cashier::updateWorker(QJsonObject value)
{
    qDebug() << value;
    return inTransaction("Cashier::updateWorker", QStringLiteral("修改失败"),
        [&] { return StaffRecords::updateWorker(value); });
}

QJsonObject Cashier::deleteWorker(int id)
{
    return inTransaction("Cashier::deleteWorker", QStringLiteral("删除失败，程序错误"),
        [&] { return StaffRecords::deleteWorker(id); });
}

// ---- Roles and permissions ----

QJsonObject Cashier::role()
{
    const QJsonObject reply = RolePermissions::roles();
    qDebug() << reply;
    return reply;
}

QJsonObject Cashier::showRole(int id)
{
    const QJsonObject reply = RolePermissions::roleTree(id);
    qDebug() << reply;
    return reply;
}

QJsonObject Cashier::createRole(QJsonObject value)
{
    qDebug() << value;
    if (const auto refusal = accountsRefusal())
        return *refusal;
    return inTransaction("Cashier::createRole", QStringLiteral("添加失败"),
        [&] { return RolePermissions::createRole(value); });
}

QJsonObject Cashier::updateRole(QJsonObject value)
{
    qDebug() << value;
    if (const auto refusal = accountsRefusal())
        return *refusal;
    return inTransaction("Cashier::updateRole", QStringLiteral("修改失败"),
        [&] { return RolePermissions::updateRole(value); });
}

QJsonObject Cashier::deleteRole(int id)
{
    if (const auto refusal = accountsRefusal())
        return *refusal;
    const QJsonObject reply = inTransaction("Cashier::deleteRole", QStringLiteral("删除角色失败"),
        [&] { return RolePermissions::deleteRole(id); });
    // Logged after inTransaction() has returned, so the line shows the final reply, including a
    // failure to store.
    qDebug() << reply;
    return reply;
}

QJsonObject Cashier::showPermission()
{
    return RolePermissions::tree();
}

// Gives the same tree as showPermission(); the argument has no effect, and the reply is logged as
// well.
QJsonObject Cashier::getPermission(QJsonObject value)
{
    Q_UNUSED(value);
    const QJsonObject reply = RolePermissions::tree();
    qDebug() << reply;
    return reply;
}

QJsonObject Cashier::adminPermission(int id)
{
    // The id is an account's here, whereas showRole() takes a role's.
    return RolePermissions::accountTree(id);
}

QJsonObject Cashier::updateAdminPermission(QJsonObject value)
{
    if (const auto refusal = accountsRefusal())
        return *refusal;
    return inTransaction("Cashier::updateAdminPermission", QStringLiteral("权限添加失败"),
        [&] { return RolePermissions::updateAccountGrants(value); });
}

// ---- Venue settings ----

QJsonObject Cashier::stadium()
{
    const QJsonObject reply = VenueSettingsChange::show();
    qDebug() << reply << "Cashier::stadium";
    return reply;
}

QJsonObject Cashier::upStadium(QJsonObject value)
{
    qDebug() << value;
    // inTransaction() has closed its scope by the time it returns, so the reload below sees the
    // settled row. Moving the reload into the lambda would read it before the commit.
    const QJsonObject reply = inTransaction(
        "Cashier::upStadium", QStringLiteral("修改失败"), [&] { return VenueSettingsChange::change(value); });
    // Billing, receipts and announcements read the stored row from now on, whatever happened.
    VenueSettings::load();
    return reply;
}

// ---- Coaches ----

QJsonObject Cashier::coachList(QJsonObject value)
{
    return StaffRecords::coachList(value);
}

QJsonObject Cashier::coachShow(int id)
{
    return StaffRecords::coachShow(id);
}

QJsonObject Cashier::createCoach(QJsonObject value)
{
    // A check added for coaches or groups belongs ahead of this call, as in the account methods,
    // so that a refusal comes before the transaction opens.
    return inTransaction(
        "Cashier::createCoach", QStringLiteral("添加失败"), [&] { return StaffRecords::createCoach(value); });
}

QJsonObject Cashier::updateCoach(QJsonObject value)
{
    return inTransaction(
        "Cashier::updateCoach", QStringLiteral("修改失败"), [&] { return StaffRecords::updateCoach(value); });
}

QJsonObject Cashier::deleteCoach(int id)
{
    return inTransaction(
        "Cashier::deleteCoach", QStringLiteral("删除失败"), [&] { return StaffRecords::deleteCoach(id); });
}

// ---- Assistant groups ----

QJsonObject Cashier::groupList(QJsonObject value)
{
    return StaffRecords::groupList(value);
}

QJsonObject Cashier::groupShow(int id)
{
    return StaffRecords::groupShow(id);
}

QJsonObject Cashier::createGroup(QJsonObject value)
{
    return inTransaction(
        "Cashier::createGroup", QStringLiteral("添加失败"), [&] { return StaffRecords::createGroup(value); });
}

QJsonObject Cashier::updateGroup(QJsonObject value)
{
    return inTransaction(
        "Cashier::updateGroup", QStringLiteral("修改失败"), [&] { return StaffRecords::updateGroup(value); });
}

QJsonObject Cashier::deleteGroup(int id)
{
    // The failure text is handed to commitOnSuccess() along with the reply, so each change here
    // brings its own wording.
    return inTransaction(
        "Cashier::deleteGroup", QStringLiteral("删除失败"), [&] { return StaffRecords::deleteGroup(id); });
}
