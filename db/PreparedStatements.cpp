#include "db/PreparedStatements.h"

#include "app/state/globals.h"

#include <QHash>
#include <QVariant>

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

} // namespace

Keep::Keep()
{
    ++kept().keeps;
}

Keep::~Keep()
{
    if (--kept().keeps == 0)
        kept().idle.clear();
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
