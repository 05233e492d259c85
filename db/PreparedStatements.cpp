#include "db/PreparedStatements.h"

#include "app/state/globals.h"

#include <QCoreApplication>
#include <QHash>
#include <QSqlDriver>
#include <QSqlResult>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace PreparedStatements {

namespace {

struct Kept
{
    int keeps = 0;
    std::vector<std::pair<QString, std::unique_ptr<QSqlQuery>>> idle;

    std::unique_ptr<QSqlQuery> take(const QString &text)
    {
        for (auto it = idle.begin(); it != idle.end(); ++it)
            if (it->first == text) {
                std::unique_ptr<QSqlQuery> query = std::move(it->second);
                idle.erase(it);
                return query;
            }
        return nullptr;
    }
};

Kept &kept()
{
    // Each thread keeps the statements of its own connection.
    static thread_local Kept k;
    return k;
}

// Whether the query's statement is still prepared on the local connection as it is now: closing
// the connection finalizes its statements, and another connection has another driver.
bool onLocalConnection(const QSqlQuery &query)
{
    const QSqlDriver *driver = query.driver();
    if (!driver || driver != g_dbLocal.driver() || !driver->isOpen())
        return false;
    const QVariant handle = query.result()->handle();
    return handle.isValid() && *static_cast<void *const *>(handle.constData()) != nullptr;
}

} // namespace

Keep::Keep()
{
    if (kept().keeps++ > 0)
        return;
    std::vector<std::pair<QString, std::unique_ptr<QSqlQuery>>> &idle = kept().idle;
    idle.erase(std::remove_if(idle.begin(), idle.end(),
                   [](const auto &entry) { return !onLocalConnection(*entry.second); }),
        idle.end());
}

Keep::~Keep()
{
    --kept().keeps;
}

Prepared::Prepared(const QString &text)
    : m_text(text)
{
    if (kept().keeps > 0)
        m_query = kept().take(text);
    m_prepared = m_query != nullptr;
    if (!m_query)
        m_query = std::make_unique<QSqlQuery>(g_dbLocal);
}

Prepared::~Prepared()
{
    // A statement left stepping would keep the transaction from committing.
    m_query->finish();
    if (m_prepared && kept().keeps > 0)
        kept().idle.emplace_back(m_text, std::move(m_query));
}

bool Prepared::prepare()
{
    if (!m_prepared) {
        m_query->setForwardOnly(true);
        m_prepared = m_query->prepare(m_text);
    }
    return m_prepared;
}

bool Prepared::exec(const QVariantList &values)
{
    if (!prepare())
        return false;
    for (int i = 0; i < values.size(); ++i)
        m_query->bindValue(i, values.at(i));
    return m_query->exec();
}

bool Prepared::run(const QVariantList &values)
{
    if (!prepare()) {
        m_error = m_query->lastError();
        return false;
    }
    if (const std::optional<bool> ran = runOnSqlite(values))
        return *ran;
    const bool ran = exec(values);
    if (ran)
        m_error.reset();
    else
        m_error = m_query->lastError();
    m_changed = ran ? m_query->numRowsAffected() : 0;
    m_lastId = ran ? m_query->lastInsertId().toLongLong() : 0;
    return ran;
}

std::optional<bool> Prepared::runOnSqlite(const QVariantList &values)
{
    const QVariant handle = m_query->driver() ? m_query->result()->handle() : QVariant();
    if (qstrcmp(handle.typeName(), "sqlite3_stmt*") != 0)
        return std::nullopt;
    sqlite3_stmt *const statement = *static_cast<sqlite3_stmt *const *>(handle.constData());
    // Only a statement that gives no rows, with a value for each placeholder, each of a type bound
    // here exactly as the driver binds it; anything else goes through the driver.
    if (!statement || sqlite3_column_count(statement) != 0
        || sqlite3_bind_parameter_count(statement) != values.size())
        return std::nullopt;
    for (const QVariant &value : values)
        switch (value.isNull() ? int(QVariant::Invalid) : value.userType()) {
        case QVariant::Invalid:
        case QVariant::Int:
        case QVariant::Bool:
        case QVariant::Double:
        case QVariant::UInt:
        case QVariant::LongLong:
        case QVariant::String:
            break;
        default:
            return std::nullopt;
        }
    if (sqlite3_reset(statement) != SQLITE_OK)
        return std::nullopt;
    // Short ASCII texts (amounts, moments, dates) are handed over as they are stored, from here
    // until the statement has run.
    char ascii[1024];
    int used = 0;
    int bound = SQLITE_OK;
    for (int i = 0; i < values.size() && bound == SQLITE_OK; ++i) {
        const QVariant &value = values.at(i);
        switch (value.isNull() ? int(QVariant::Invalid) : value.userType()) {
        case QVariant::Invalid:
            bound = sqlite3_bind_null(statement, i + 1);
            break;
        case QVariant::Int:
        case QVariant::Bool:
            bound = sqlite3_bind_int(statement, i + 1, value.toInt());
            break;
        case QVariant::Double:
            bound = sqlite3_bind_double(statement, i + 1, value.toDouble());
            break;
        case QVariant::UInt:
        case QVariant::LongLong:
            bound = sqlite3_bind_int64(statement, i + 1, value.toLongLong());
            break;
        default: {
            // Any other text as the driver hands it over (UTF-16, for SQLite to convert), kept
            // by the caller's value while the statement runs.
            const QString &text = *static_cast<const QString *>(value.constData());
            const int size = text.size();
            char *const out = ascii + used;
            bool plain = size <= int(sizeof ascii) - used;
            for (int c = 0; c < size && plain; ++c) {
                const ushort unit = text.at(c).unicode();
                plain = unit < 0x80;
                out[c] = char(unit);
            }
            if (plain)
                used += size;
            bound = plain ? sqlite3_bind_text(statement, i + 1, out, size, SQLITE_STATIC)
                          : sqlite3_bind_text16(
                              statement, i + 1, text.utf16(), int(size * sizeof(QChar)), SQLITE_STATIC);
            break;
        }
        }
    }
    if (bound != SQLITE_OK) {
        sqlite3_clear_bindings(statement);
        return std::nullopt;
    }
    sqlite3 *const db = sqlite3_db_handle(statement);
    int code = sqlite3_step(statement);
    const bool ran = code == SQLITE_DONE;
    if (ran) {
        m_error.reset();
        m_changed = sqlite3_changes(db);
        m_lastId = sqlite3_last_insert_rowid(db);
    } else {
        // As the driver reports a failed step: a generic error by the code of the reset, which
        // names the specific one.
        if (code == SQLITE_ERROR)
            code = sqlite3_reset(statement);
        m_error = QSqlError(QCoreApplication::translate("QSQLiteResult", "Unable to fetch row"),
            QString(reinterpret_cast<const QChar *>(sqlite3_errmsg16(db))), QSqlError::ConnectionError,
            QString::number(code));
        m_changed = 0;
        m_lastId = 0;
    }
    // Left reset, without its texts bound: the statement holds no lock and no pointer.
    sqlite3_reset(statement);
    sqlite3_clear_bindings(statement);
    return ran;
}

} // namespace PreparedStatements
