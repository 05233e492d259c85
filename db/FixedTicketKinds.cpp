#include "db/FixedTicketKinds.h"

#include "app/state/EasyIni.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"

namespace FixedTicketKinds {

namespace {

    const char *const kFunction = "Database::Initialize";

    struct Fixed
    {
        qint64 id;
        const char *name;
        int type;
    };

    bool change(const Fixed &kind)
    {
        const QString id = SqlQuote::integer(kind.id);
        const QString name = QString::fromUtf8(kind.name);
        const QString type = SqlQuote::integer(kind.type);
        const auto stored
            = firstRow(QStringLiteral("select name, is_record_cost from thirdPartyTicket where id = ?"),
                { kind.id }, kFunction);
        if (!stored)
            return Write::insert(
                QStringLiteral("insert into thirdPartyTicket(id,name,is_record_cost,type) values(") + id
                    + QLatin1Char(',') + SqlQuote::text(name) + QStringLiteral(",1,") + type
                    + QStringLiteral(")"),
                QStringLiteral("thirdPartyTicket"), kFunction, __LINE__)
                .has_value();
        if (stored->value(0).toString() == name)
            return Write::run(QStringLiteral("update thirdPartyTicket set type = ") + type
                    + QStringLiteral(" where id = ") + id,
                Mirror::Update, kFunction, __LINE__);

        // A kind of the venue's own held the id: it moves, with its coupons, to a new id, and the
        // id takes the platform kind as it is fixed (counted with the table fee, as a new one is).
        const std::optional<qint64> moved
            = Write::insert(QStringLiteral("insert into thirdPartyTicket(name,is_record_cost,type) values(")
                    + SqlQuote::text(stored->value(0).toString()) + QLatin1Char(',')
                    + SqlQuote::integer(stored->value(1).toLongLong()) + QStringLiteral(",0)"),
                QStringLiteral("thirdPartyTicket"), kFunction, __LINE__);
        return moved
            && Write::run(QStringLiteral("update coupon set ticket_id = ") + SqlQuote::integer(*moved)
                    + QStringLiteral(" where ticket_id = ") + id,
                Mirror::Update, kFunction, __LINE__)
            && Write::run(QStringLiteral("update thirdPartyTicket set type = ") + type
                    + QStringLiteral(",is_record_cost = 1,name = ") + SqlQuote::text(name)
                    + QStringLiteral(" where id = ") + id,
                Mirror::Update, kFunction, __LINE__);
    }

    // One kind's change is all or nothing: a move that stopped half-way would leave a copy of the
    // venue's kind, and the next start would copy it again.
    bool make(const Fixed &kind)
    {
        TransactionScope step(kFunction, TransactionScope::Savepoint);
        return change(kind) && step.commit();
    }

} // namespace

bool ensure(Ini::EasyIni &ini)
{
    const QString section = QStringLiteral("SURPLUS");
    const QString flag = QStringLiteral("thirdPartyTicket");
    if (ini.value(section, flag).toInt() != 0)
        return true;
    bool done = true;
    for (const Fixed &kind : { Fixed { 1000, "线上美团", 1 }, Fixed { 1001, "线上抖音", 2 } })
        done = make(kind) && done;
    // Done once the start-up's work is stored: a start-up rolled back runs the step again.
    if (done)
        TransactionScope::afterCommit([&ini, section, flag] { ini.setValue(section, flag, 1); });
    return done;
}

} // namespace FixedTicketKinds
