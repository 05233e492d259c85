/*
 * Reads and writes the approval codes in the local database. Adding and deleting first look the
 * code up, so a duplicate or an unknown code is refused and logged before anything is written.
 * Loading fills a map that belongs to the caller, and the code manager keeps that map in step with
 * the table.
 */
#include "bridge/pooltable/ApprovalAuthCodeDbMgr.h"

#include "app/state/globals.h"
#include "db/DBTableMgr.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/ProcessLog.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

// Gives the bare condition without "where": `DbSelect` and `DBDelete` take it like that, and
// `UpdateCanUseNum` puts the word in itself.
QByteArray codeIs(const std::string &code)
{
    return "code = " + SqlQuote::text(QString::fromStdString(code)).toUtf8();
}

} // namespace

bool ApprovalAuthCodeDbMgr::AddAuthCode(const std::string &code, int type, int can_use_num)
{
    // An empty or non-numeric venue id also converts to 0 and is refused.
    if (g_strStadiumId.toLongLong() == 0)
        return false;
    DBTableMgr &tables = DBTableMgr::GetInstance();
    if (!tables.DbSelect("approval_auth_code", {}, codeIs(code)).isEmpty()) {
        QLOG_ERROR() << "ApprovalAuthCodeDbMgr::AddAuthCode error: code already exists";
        return false;
    }
    DbRecord row;
    row.insert("code", QByteArray::fromStdString(code));
    row.insert("type", QByteArray::number(type));
    row.insert("can_use_num", QByteArray::number(can_use_num));
    return tables.DbInsert("approval_auth_code", row);
}

bool ApprovalAuthCodeDbMgr::AddAuthCode(const AuthCodeInfo &info)
{
    return AddAuthCode(info.code, info.type, info.can_use_num);
}

bool ApprovalAuthCodeDbMgr::DelAuthCode(const std::string &code)
{
    DBTableMgr &tables = DBTableMgr::GetInstance();
    if (tables.DbSelect("approval_auth_code", {}, codeIs(code)).isEmpty()) {
        QLOG_ERROR() << "ApprovalAuthCodeDbMgr::DelAuthCode error: code not found";
        return false;
    }
    return tables.DBDelete("approval_auth_code", codeIs(code));
}

void ApprovalAuthCodeDbMgr::GetAllAuthCode(AuthCodeMap &codes)
{
    QSqlQuery q(g_dbLocal);
    if (!q.exec(QStringLiteral("select * from approval_auth_code")))
        return;
    while (q.next()) {
        const std::string code = q.value(QStringLiteral("code")).toString().toStdString();
        // With two rows of the same code the first one read wins. Entries the caller put in the
        // map beforehand keep their remaining uses.
        if (codes.count(code))
            continue;
        codes[code] = { code, q.value(QStringLiteral("type")).toInt(),
            q.value(QStringLiteral("can_use_num")).toInt(), 0 };
    }
}

std::string ApprovalAuthCodeDbMgr::GetStaticAuthCode()
{
    QSqlQuery q(g_dbLocal);
    // Type 1 is `StaticAuthCode`. A failed query gives the same empty text as a table without such
    // a row.
    if (q.exec(QStringLiteral("select * from approval_auth_code where type = 1")) && q.next())
        return q.value(QStringLiteral("code")).toString().toStdString();
    return {};
}

bool ApprovalAuthCodeDbMgr::UpdateCanUseNum(const AuthCodeInfo &info)
{
    // Only the count changes; type and code stay. Two uses left give "set can_use_num = 2".
    const QString sql = QStringLiteral("update approval_auth_code set can_use_num = ")
        + SqlQuote::integer(info.can_use_num) + QStringLiteral(" where ")
        + QString::fromUtf8(codeIs(info.code));
    return Write::run(sql, Mirror::None, "ApprovalAuthCodeDbMgr::UpdateCanUseNum", __LINE__);
}
