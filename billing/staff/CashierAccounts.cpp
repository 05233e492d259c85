/*
 * Keeps the cashier accounts of table admin in step with their staff rows in worker: it lists,
 * adds, edits and deletes accounts and changes passwords. Request values pass through the small
 * reading helpers, are checked against stored rows and the rule for the owner's role, and then go
 * to Write, which runs a statement locally and queues it for the mirror unless Mirror::None is
 * given. Updates that may carry a password take the path through runWithSecret, while fingerprint
 * templates are written locally only. The account id ties the tables together, since
 * worker.is_admin holds it.
 */
#include "billing/staff/CashierAccounts.h"

#include "app/state/globals.h"
#include "billing/kernel/Money.h"
#include "billing/rights/RolePermissions.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/adminPermission.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <optional>

namespace {

// Passed with __LINE__ to the Write calls, so that a recorded error names the operation and the
// statement it came from.
const char *const kCreate = "Cashier::createAdmin";
const char *const kUpdate = "Cashier::updateAdmin";
const char *const kDelete = "Cashier::deleteAdmin";
const char *const kPassword = "Cashier::updatePwd";

// The super administrator's role is the owner's alone, and he keeps it. `account` is nothing for
// an account not made yet.
std::optional<QString> roleRefused(std::optional<qint64> account, qint64 roleId)
{
    // An account not made yet can never be the owner, so a creation is judged by the second check
    // alone. The owner's own edit passes as long as the form sends his present role back.
    const bool owner = account && account == RolePermissions::ownerAccount();
    if (owner && roleId != RolePermissions::kSuperAdministratorRole)
        return QStringLiteral("场馆负责人的角色不可修改");
    if (!owner && roleId == RolePermissions::kSuperAdministratorRole)
        return QStringLiteral("超级管理员角色只属于场馆负责人");
    return std::nullopt;
}

using Write::Statement;

QString text(const QJsonObject &request, const char *key)
{
    return JsonRead::textOr(request.value(QLatin1String(key)));
}

// A missing or unreadable number becomes 0, so a caller that must tell "absent" from "zero" has to
// ask request.contains first, as update does.
qint64 whole(const QJsonObject &request, const char *key)
{
    return JsonRead::integerOr(request.value(QLatin1String(key)), 0);
}

// Both create and update read the limit through here, so the same input is stored as the same
// amount; an unreadable one counts as 0.
double money(const QJsonValue &value)
{
    return Money::cents(JsonRead::moneyOr(value, 0), Money::Rounding::Binary);
}

// The first column of the first row of a bound select; nothing when there is none.
std::optional<QVariant> firstValue(const QString &sql, const QVariantList &values)
{
    QSqlQuery q(g_dbLocal);
    q.prepare(sql);
    for (const QVariant &v : values)
        q.addBindValue(v);
    // A failed query and an empty result both give nothing. A row whose column is NULL still gives
    // a value, namely a null QVariant.
    if (!q.exec() || !q.next())
        return std::nullopt;
    return q.value(0);
}

// An unknown role gives an empty string. The result is used for log lines only, never for a
// decision.
QString roleName(qint64 roleId)
{
    return firstValue(QStringLiteral("select name from role where id = ?"), { roleId })
        .value_or(QVariant())
        .toString();
}

// exceptId leaves out the account being edited: saving account 7 with its name unchanged finds no
// other row and passes. create has no row to leave out and passes 0.
bool accountTaken(const QString &account, qint64 exceptId)
{
    return firstValue(
        QStringLiteral("select id from admin where account = ? and id != ?"), { account, exceptId })
        .has_value();
}

void logOperation(const QString &module, const QString &title, const QString &detail)
{
    Database::operationLog(QStringLiteral("一般"), module, title, detail);
}

// A change that carries a password runs with its values bound; the mirror gets the statement
// with the values written in. A mirror the queue refuses is recorded without the statement.
bool runWithSecret(const Statement &bound, const QString &mirrorText, const char *function, int line)
{
    // The local statement runs first, and nothing is queued when it fails. Failure of either step
    // returns false, which makes update leave before its commit.
    if (!Write::run(bound, Mirror::None, function, line))
        return false;
    if (Write::queueMirror(Mirror::Update, mirrorText))
        return true;
    // bound.text has only question marks where the values go, whereas mirrorText would put the
    // password into the error record.
    Database::recordError(QStringLiteral("mirror not queued: ") + bound.text, QLatin1String(function), line);
    return false;
}

// One column an edit form may set, with its value bound and written as a literal.
struct Assignment
{
    // Spliced into the SQL text unquoted by any helper, so it must come from the fixed names in
    // update and never from a request key.
    QString column;
    QVariant value;
    // Must be the SqlQuote form of the same value, because it is joined into the mirror's
    // statement as it stands.
    QString literal;
};

} // namespace

// Works on its own copy, so the caller's request keeps the real values. A secret is masked only
// when present, even if empty, so the log still shows which fields were sent.
QJsonObject CashierAccounts::loggable(QJsonObject request)
{
    for (const char *secret : { "password", "repPassword", "keys" })
        if (request.contains(QLatin1String(secret)))
            request.insert(QLatin1String(secret), QStringLiteral("***"));
    return request;
}

QJsonObject CashierAccounts::list()
{
    // The rows form an object keyed by position, not an array: two accounts come back under "0"
    // and "1". With no rows the object is empty and the reply is still ok.
    QJsonObject data;
    QSqlQuery q(g_dbLocal);
    // The value(n) calls below depend on this column order. The last column turns a NULL or empty
    // template into 0 and any other into 1, so the template itself is never read out.
    if (q.exec(QStringLiteral("select id,account,name,id_card,gender,role_id,eraseMaxLimit,"
                              "coalesce(\"keys\", '') <> '' from admin;"))) {
        int k = 0;
        while (q.next()) {
            const int roleId = q.value(5).toInt();
            data.insert(QString::number(k++),
                QJsonObject { { "id", q.value(0).toLongLong() }, { "account", q.value(1).toString() },
                    { "name", q.value(2).toString() }, { "id_card", q.value(3).toString() },
                    { "gender", q.value(4).toInt() }, { "role_id", roleId },
                    { "role_name",
                        Database::selectValueById(QStringLiteral("role"), roleId, QStringLiteral("name")) },
                    { "eraseMaxLimit", q.value(6).toDouble() },
                    // Whether a finger is enrolled; the template itself stays with the reader's checks.
                    { "finger", q.value(7).toInt() != 0 } });
        }
    }
    return BridgeReply::ok(QStringLiteral("查询成功！"), data);
}

QJsonObject CashierAccounts::create(const QJsonObject &request)
{
    const QString account = text(request, "account");
    const QString password = text(request, "password");
    const QString name = text(request, "name");
    const QString idCard = text(request, "id_card");
    const QString keys = text(request, "keys");
    const qint64 roleId = whole(request, "role_id");
    const qint64 gender = whole(request, "gender");
    const double eraseMaxLimit = money(request.value(QStringLiteral("eraseMaxLimit")));
    const QString role = roleName(roleId);

    if (accountTaken(account, 0))
        return BridgeReply::fail(QStringLiteral("账号已存在"));
    if (password != text(request, "repPassword"))
        return BridgeReply::fail(QStringLiteral("两次密码输入的不一致"));
    if (const auto refused = roleRefused(std::nullopt, roleId))
        return BridgeReply::fail(*refused);
    // An account nobody can log in with, or that names nobody, is not stored.
    if (account.trimmed().isEmpty() || name.trimmed().isEmpty() || password.isEmpty())
        return BridgeReply::fail(QStringLiteral("账号、姓名和密码不能为空"));

    // The account kind is fixed at 2 here, whatever the request holds. The new row's id is needed
    // by both statements that follow.
    const std::optional<qint64> id = Write::insert(
        Statement(QStringLiteral(
                      "insert into admin (account,password,name,role_id,id_card,gender,type,eraseMaxLimit) "
                      "values (?,?,?,?,?,?,2,?);"),
            { account, password, name, roleId, idCard, gender, eraseMaxLimit }),
        QStringLiteral("admin"), kCreate, __LINE__);
    // Written before the id is tested, so the line records the attempt whatever its outcome.
    logOperation(QStringLiteral("设置"), QStringLiteral("新增员工"),
        QStringLiteral("新增员工 角色类型 ") + role + QStringLiteral(" 姓名 ") + name
            + QStringLiteral(" 手机号 ") + account);
    const QJsonObject failed = BridgeReply::fail(QStringLiteral("添加失败，程序错误"));
    if (!id)
        return failed;
    // is_admin holds the account's id rather than a yes or no: account 12 gets a staff row with
    // is_admin = 12, by which update and remove find it again.
    if (!Write::insert(Statement(QStringLiteral("insert into worker (name,tel,is_admin) values (?,?,?);"),
                           { name, account, *id }),
            QStringLiteral("worker"), kCreate, __LINE__))
        return failed;
    // The fingerprint template stays on this computer: the mirror's copy of the account has none.
    if (!Write::run(Statement(QStringLiteral("update admin set \"keys\" = ? where id = ?;"), { keys, *id }),
            Mirror::None, kCreate, __LINE__))
        return failed;
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject CashierAccounts::update(const QJsonObject &request)
{
    qint64 id = 0;
    if (!request.contains(QStringLiteral("id"))
        || !JsonRead::integer(request.value(QStringLiteral("id")), &id))
        return BridgeReply::fail(QStringLiteral("参数错误"));

    // Read before anything is written, because the log line shows the old values beside the new
    // ones. If no row has this id they stay empty and the role stays 0.
    QString oldName;
    QString oldAccount;
    qint64 oldRole = 0;
    {
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select name,account,role_id from admin where id = ?"));
        q.addBindValue(id);
        if (q.exec() && q.next()) {
            oldName = q.value(0).toString();
            oldAccount = q.value(1).toString();
            oldRole = q.value(2).toLongLong();
        }
    }
    const QString before = QStringLiteral("修改员工前 角色类型 ") + roleName(oldRole)
        + QStringLiteral(" 姓名 ") + oldName + QStringLiteral(" 手机号 ") + oldAccount;
    const QString after = QStringLiteral("修改员工后 角色类型 ") + text(request, "role_name")
        + QStringLiteral(" 姓名 ") + text(request, "name") + QStringLiteral(" 手机号 ")
        + text(request, "account");
    // Each return below goes through here, so refused and failed edits are logged as well as
    // successful ones. Only the reply to an unusable id above bypasses it.
    auto answer = [&](const QJsonObject &reply) {
        logOperation(QStringLiteral("设置"), QStringLiteral("修改员工"),
            after + QStringLiteral("__________") + before);
        return reply;
    };

    // Only what an edit form shows is changed: the account kind and its status are kept whatever
    // the request holds; the fingerprint only by a finger enrolled anew (empty keeps it).
    const QString keys = text(request, "keys");
    // Collects just the columns present in the request; a column left out keeps its stored value.
    QList<Assignment> set;
    for (const char *column : { "account", "name", "id_card" })
        if (request.contains(QLatin1String(column))) {
            const QString value = text(request, column);
            set << Assignment { QLatin1String(column), value, SqlQuote::text(value) };
        }
    for (const char *column : { "role_id", "gender" })
        if (request.contains(QLatin1String(column))) {
            const qint64 value = whole(request, column);
            set << Assignment { QLatin1String(column), value, SqlQuote::integer(value) };
        }
    if (request.contains(QStringLiteral("eraseMaxLimit"))) {
        // Computed once, so the bound value and the mirror's literal cannot differ.
        const double value = money(request.value(QStringLiteral("eraseMaxLimit")));
        set << Assignment { QStringLiteral("eraseMaxLimit"), value, SqlQuote::money(value) };
    }
    // Lists carry no password: an empty one keeps the stored password.
    const QString password = text(request, "password");
    if (!password.isEmpty()) {
        // The repeated password is compared only when a new one is given, so a form that leaves
        // both empty passes.
        if (password != text(request, "repPassword"))
            return answer(BridgeReply::fail(QStringLiteral("两次密码输入的不一致")));
        set << Assignment { QStringLiteral("password"), password, SqlQuote::text(password) };
    }
    if (request.contains(QStringLiteral("account")) && accountTaken(text(request, "account"), id))
        return answer(BridgeReply::fail(QStringLiteral("账号已存在")));
    // Without the contains test a missing role_id would be read as 0 and judged as a change of
    // role.
    if (request.contains(QStringLiteral("role_id")))
        if (const auto refused = roleRefused(id, whole(request, "role_id")))
            return answer(BridgeReply::fail(*refused));

    const QJsonObject failed = BridgeReply::fail(QStringLiteral("修改失败"));
    // The template is not part of set, so both must be empty before there is nothing to write,
    // which is answered as a failure.
    if (set.isEmpty() && keys.isEmpty())
        return answer(failed);
    // The finger, the account and its staff row change together or not at all.
    TransactionScope tx(kUpdate);
    // The fingerprint template stays on this computer, as when the account was added.
    if (!keys.isEmpty()
        && !Write::run(Statement(QStringLiteral("update admin set \"keys\" = ? where id = ?;"), { keys, id }),
            Mirror::None, kUpdate, __LINE__))
        return answer(failed);
    // Only a finger was enrolled: the transaction ends here, since an UPDATE with no assignments
    // would not be valid SQL.
    if (set.isEmpty())
        return answer(tx.commit() ? BridgeReply::ok(QStringLiteral("修改成功")) : failed);
    // One loop fills all three lists, so the nth question mark meets the nth value. A request with
    // name and gender gives "`name` = ?,`gender` = ?" with the values name, gender and then the
    // id.
    QStringList placeholders;
    QStringList literals;
    QVariantList values;
    for (const Assignment &a : qAsConst(set)) {
        placeholders << QLatin1Char('`') + a.column + QStringLiteral("` = ?");
        literals << QLatin1Char('`') + a.column + QStringLiteral("` = ") + a.literal;
        values << a.value;
    }
    // Goes last because the question mark of the where clause follows those of the assignments.
    values << id;
    const QString where = QStringLiteral(" where id = ");
    if (!runWithSecret(Statement(QStringLiteral("update admin set ") + placeholders.join(QLatin1Char(','))
                               + where + QStringLiteral("?;"),
                           values),
            QStringLiteral("update admin set ") + literals.join(QLatin1Char(',')) + where
                + SqlQuote::integer(id) + QLatin1Char(';'),
            kUpdate, __LINE__))
        return answer(failed);

    // The staff row follows the account's name and telephone.
    QStringList worker;
    // No password is involved here, so one text with literals serves both the local run and the
    // mirror.
    if (request.contains(QStringLiteral("name")))
        worker << QStringLiteral("name = ") + SqlQuote::text(text(request, "name"));
    if (request.contains(QStringLiteral("account")))
        worker << QStringLiteral("tel = ") + SqlQuote::text(text(request, "account"));
    // An edit of, say, gender alone leaves this list empty, and the staff row is then not touched.
    if (!worker.isEmpty()
        && !Write::run(QStringLiteral("update worker set ") + worker.join(QLatin1Char(','))
                + QStringLiteral(" where is_admin = ") + SqlQuote::integer(id) + QLatin1Char(';'),
            Mirror::Update, kUpdate, __LINE__))
        return answer(failed);
    // The commit is evaluated before answer is called, so the log line is written once its result
    // is known.
    return answer(tx.commit() ? BridgeReply::ok(QStringLiteral("修改成功")) : failed);
}

QJsonObject CashierAccounts::remove(qint64 id)
{
    if (id == RolePermissions::ownerAccount())
        return BridgeReply::fail(QStringLiteral("此角色系统定义为超级管理员角色，不可删除！"));
    // Read before the delete, because the log line at the end needs the name and the row is gone
    // by then.
    const QString name = firstValue(QStringLiteral("select name from admin where id = ?"), { id })
                             .value_or(QVariant())
                             .toString();
    const QString idText = SqlQuote::integer(id);
    // The chain stops at the first statement that fails. The account and its permissions are
    // deleted outright, while the staff row stays and is only flagged with is_del = 1.
    if (!Write::run(QStringLiteral("delete from admin where id = ") + idText + QLatin1Char(';'),
            Mirror::Delete, kDelete, __LINE__)
        || !Write::run(tables::adminPermission::removeAll(tables::adminPermission::kAccount, id),
            Mirror::Delete, kDelete, __LINE__)
        || !Write::run(
            QStringLiteral("update worker set is_del = 1 where is_admin = ") + idText + QLatin1Char(';'),
            Mirror::Update, kDelete, __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败，程序错误"));
    logOperation(QStringLiteral("设置"), QStringLiteral("删除员工"), QStringLiteral("删除员工 ") + name);
    QJsonObject reply = BridgeReply::ok(QStringLiteral("删除成功"));
    reply.insert(QStringLiteral("id"), id);
    return reply;
}

QJsonObject CashierAccounts::changePassword(
    const QString &account, const QString &oldPwd, const QString &newPwd, const QString &repPwd)
{
    if (newPwd != repPwd)
        return BridgeReply::fail(QStringLiteral("两次密码输入的不一致"));
    // The account name is the key here, not an id. Should several rows share it, the password of
    // the lowest id is the one compared.
    const std::optional<QVariant> stored
        = firstValue(QStringLiteral("select password from admin where account = ? order by id"), { account });
    if (!stored)
        return BridgeReply::fail(QStringLiteral("没有此收银账号"));
    if (stored->toString() != oldPwd)
        return BridgeReply::fail(QStringLiteral("旧密码输入错误"));
    // The same new password goes into both texts: bound for the local run, quoted as a literal for
    // the mirror.
    if (!runWithSecret(Statement(QStringLiteral("update admin set password = ? where account = ?;"),
                           { newPwd, account }),
            QStringLiteral("update admin set password = ") + SqlQuote::text(newPwd)
                + QStringLiteral(" where account = ") + SqlQuote::text(account) + QLatin1Char(';'),
            kPassword, __LINE__))
        return BridgeReply::fail(QStringLiteral("修改失败，程序错误"));
    // Reached only after the change has been stored and queued; refusals above leave no log line.
    logOperation(QStringLiteral("营业"), QStringLiteral("修改密码"), QStringLiteral("修改密码成功"));
    return BridgeReply::ok(QStringLiteral("修改成功"));
}
