#include "db/PreparedStatements.h"

#include "app/state/globals.h"

#include <QHash>
#include <QSqlDriver>
#include <QSqlResult>
#include <QVariant>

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
    static Kept k;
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

bool Prepared::exec(const QVariantList &values)
{
    if (!m_prepared) {
        m_query->setForwardOnly(true);
        m_prepared = m_query->prepare(m_text);
        if (!m_prepared)
            return false;
    }
    for (int i = 0; i < values.size(); ++i)
        m_query->bindValue(i, values.at(i));
    return m_query->exec();
}

} // namespace PreparedStatements
