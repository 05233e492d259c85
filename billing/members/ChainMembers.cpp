/*
 * Fetches the chain's members from the cloud, keeps them in four local tables and lists them
 * together with the venue's own cards. One table of array and table names drives the checking,
 * clearing and filling of the copies, and rows of a reply pass through the same insert helper
 * whether a lookup or a full download brings them. The writing functions stop at the first failed
 * statement and leave the rollback to the caller, so they need an open transaction. The listing
 * reads the stored copies, not the cloud, and takes venue names from g_jsonChainStadium, which has
 * to be loaded again after the venue table changes.
 */
#include "billing/members/ChainMembers.h"

#include "app/state/globals.h"
#include "billing/members/MemberCards.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QJsonArray>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

namespace ChainMembers {

namespace {

    const char *const kStore = "ChainMembers::store";
    const char *const kList = "User::userCloud";

    struct Copy
    {
        const char *array;
        const char *table;
    };
    // The order in which a reply's rows are removed and stored.
    const Copy kCopies[] = { { "user", "userCloud" }, { "userMember", "userMemberCloud" },
        { "userMemberLevel", "userMemberLevelCloud" }, { "venueList", "stadiumCloud" } };

    // Percent encoding keeps characters such as & or + inside a value from being read as part of
    // the query's syntax.
    QString encoded(const QString &value)
    {
        return QString::fromUtf8(QUrl::toPercentEncoding(value));
    }

    // The elements of an array up to the first one that is not a non-empty object.
    QList<QJsonObject> elements(const QJsonObject &data, const char *key)
    {
        QList<QJsonObject> out;
        // A missing key, or a value that is not an array, gives an empty list, so callers need no
        // check of their own.
        for (const QJsonValue &item : data.value(QLatin1String(key)).toArray()) {
            if (!item.isObject() || item.toObject().isEmpty())
                break;
            out << item.toObject();
        }
        return out;
    }

    // Stored-value (1) and table-fee (5) cards that are in use; the others are not usable here.
    bool usableCard(const QJsonObject &card)
    {
        // A card whose status is 0 or missing is treated as type 0 and so refused whatever its
        // real type: status 0 with type 1 fails, status 1 with type 5 passes.
        const qint64 type = JsonRead::integerOr(card.value(QStringLiteral("status")), 0) == 0
            ? 0
            : JsonRead::integerOr(card.value(QStringLiteral("type")), 0);
        return type == 1 || type == 5;
    }

    // The columns a stored row takes from an element: those of the table the element names.
    // A column the element lacks keeps its default, so that a reply without some keys still
    // gives well-formed rows.
    QStringList columnsOf(const QStringList &tableColumns, const QJsonObject &element)
    {
        QStringList out;
        for (const QString &column : tableColumns)
            if (element.contains(column))
                out << column;
        return out;
    }

    bool insertRow(const QString &table, const QStringList &tableColumns, const QJsonObject &element)
    {
        qint64 ids = 0;
        // Every row of the copies is the cloud's row with its own key.
        if (!JsonRead::integer(element.value(QStringLiteral("ids")), &ids)) {
            // One such row fails the whole store, since a later refresh finds the row to replace
            // by its `ids`.
            qWarning() << kStore << table << "row without ids" << element;
            return false;
        }
        const QString sql = Database::buildInsertSql(table, element, columnsOf(tableColumns, element));
        return !sql.isEmpty() && Write::run(sql, Mirror::None, kStore, __LINE__);
    }

    // A franchise venue's member has no card of ours: one placeholder card per member and
    // venue stands for it, inserted once however often the member is looked up.
    bool placeholder(const QJsonObject &user)
    {
        const qint64 id = JsonRead::integerOr(user.value(QStringLiteral("id")), 0);
        const qint64 venue = JsonRead::integerOr(user.value(QStringLiteral("stadium_id")), 0);
        // The member's id serves both as card id and as user id. A refresh deletes cards by the
        // `ids` the reply brings, so the "not exists" test is what keeps a repeated lookup from
        // adding a second placeholder. The test on `type` keeps a real card that happens to bear
        // this name from counting as one.
        return Write::run(
            Write::Statement(
                QStringLiteral("insert into userMemberCloud (id,user_id,level_id,name,stadium_id) "
                               "select ?,?,0,'加盟店会员',? where not exists (select 1 from userMemberCloud "
                               "where id = ? and user_id = ? and stadium_id = ? and name = '加盟店会员' and "
                               "ifnull(type,0) = 0)"),
                { id, id, venue, id, id, venue }),
            Mirror::None, kStore, __LINE__);
    }

    QString idsOf(const QList<QJsonObject> &rows)
    {
        QList<qint64> ids;
        // An unreadable `ids` becomes 0 here; if that row is then to be inserted, insertRow()
        // refuses it and the store fails.
        for (const QJsonObject &row : rows)
            ids << JsonRead::integerOr(row.value(QStringLiteral("ids")), 0);
        return SqlQuote::integers(ids);
    }

} // namespace

QJsonObject fetch(const QString &tel)
{
    const QString url = g_strCloudUrl + QStringLiteral("api/single/get_statium_member_info?venue_id=")
        + encoded(g_strStadiumId) + QStringLiteral("&phone=") + encoded(tel)
        + QStringLiteral("&main_store_id=") + QString::number(g_nMainStoreId);
    return HttpMgr::CloudGet(url, QString());
}

PeerAsk memberCode(PeerAsk::CloudNext next)
{
    return PeerAsk::cloudGet(
        g_strCloudUrl + QStringLiteral("api/userCode?stadium_id=") + encoded(g_strStadiumId), QString(),
        std::move(next));
}

PeerAsk scannedMember(const QString &scene, PeerAsk::CloudNext next)
{
    return PeerAsk::cloudGet(g_strCloudUrl + QStringLiteral("api/getUserCode?scene_rand=") + encoded(scene)
            + QStringLiteral("&stadium_id=") + encoded(g_strStadiumId),
        QString(), std::move(next));
}

qint64 daysLeft(const QString &endTime)
{
    // Only the date part counts. On 10 May a card ending 12 May at 08:00 has 3 days, counted from
    // 9 May; one that ended on 9 May or earlier has 0. Text in another format gives an invalid
    // date and also 0.
    const QDate end = QDateTime::fromString(endTime, QStringLiteral("yyyy-MM-dd HH:mm:ss")).date();
    if (!end.isValid())
        return 0;
    return std::max<qint64>(0, SystemClock::now().date().addDays(-1).daysTo(end));
}

bool storable(const QJsonObject &reply)
{
    if (JsonRead::integerOr(reply.value(QStringLiteral("status")), 0) != 200)
        return false;
    const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
    // An empty array counts as well: a reply with "user": [] is storable, and with Store::Replace
    // it leaves the tables empty. A reply with none of the arrays is turned down, so it cannot
    // wipe the copies when the caller checks here first.
    for (const Copy &copy : kCopies)
        if (data.value(QLatin1String(copy.array)).isArray())
            return true;
    return false;
}

bool store(const QJsonObject &data, Store how)
{
    // The rows are read once and kept by table name, because both the deletes and the inserts
    // below need them.
    QHash<QString, QList<QJsonObject>> rows;
    for (const Copy &copy : kCopies)
        rows.insert(copy.table, elements(data, copy.array));

    for (const Copy &copy : kCopies) {
        const QString table = QLatin1String(copy.table);
        // The list of `ids` includes cards that usableCard() refuses further down. A card that has
        // since been stopped is therefore removed here and not put back, instead of staying in the
        // copy as active.
        const QString sql = how == Store::Replace ? QStringLiteral("delete from ") + table
                                                  : QStringLiteral("delete from ") + table
                + QStringLiteral(" where ids in (") + idsOf(rows.value(table)) + QStringLiteral(")");
        if (!Write::run(sql, Mirror::None, kStore, __LINE__))
            return false;
    }

    // Placeholders belong to the franchise form and to a refresh; Store::Replace adds none.
    const bool franchise = how == Store::Refresh && g_strIsChain == QLatin1String("1");
    for (const Copy &copy : kCopies) {
        const QString table = QLatin1String(copy.table);
        const QStringList columns = Database::tableColumns(table);
        for (const QJsonObject &element : rows.value(table)) {
            if (table == QLatin1String("userMemberCloud") && !usableCard(element))
                continue;
            if (!insertRow(table, columns, element))
                return false;
            if (franchise && table == QLatin1String("userCloud") && !placeholder(element))
                return false;
        }
    }
    return true;
}

bool download(const QJsonObject &data, int form)
{
    // All four tables are emptied whatever the form, so a venue whose form changed keeps no cards,
    // levels or venues from the former one.
    for (const Copy &copy : kCopies)
        if (!Write::run(QStringLiteral("delete from ") + QLatin1String(copy.table), Mirror::None, kStore, __LINE__))
            return false;
    const QStringList userColumns = Database::tableColumns(QStringLiteral("userCloud"));
    const QList<QJsonObject> users = elements(data, "user");
    for (const QJsonObject &user : users) {
        if (!insertRow(QStringLiteral("userCloud"), userColumns, user))
            return false;
        if (form == 1 && !placeholder(user))
            return false;
    }
    // The single level row takes its venue from the last member of the download. Without members
    // there is no venue to take, so no level is written and the download still succeeds.
    if (form == 1) {
        if (users.isEmpty())
            return true;
        return Write::run(Write::Statement(QStringLiteral("insert into userMemberLevelCloud (name,stadium_id,"
                                                          "play_discount,play_status) values('加盟店会员',?,?,1)"),
                              { JsonRead::integerOr(users.last().value(QStringLiteral("stadium_id")), 0), g_dVipDiscount }),
            Mirror::None, kStore, __LINE__);
    }
    if (form != 2)
        return true;
    for (const Copy &copy : kCopies) {
        const QString table = QLatin1String(copy.table);
        // The members were inserted by the loop above; going through them again would insert each
        // a second time.
        if (table == QLatin1String("userCloud"))
            continue;
        const QStringList columns = Database::tableColumns(table);
        for (const QJsonObject &element : elements(data, copy.array)) {
            if (table == QLatin1String("userMemberCloud") && !usableCard(element))
                continue;
            if (!insertRow(table, columns, element))
                return false;
        }
    }
    return true;
}

void loadVenueNames()
{
    // The key is the venue's id as decimal text, the same form listing() uses to look the name up.
    Database::forEachRow(QStringLiteral("select id, name from stadiumCloud"), [](const QSqlQuery &q) {
        g_jsonChainStadium.insert(QString::number(q.value(0).toLongLong()), q.value(1).toString());
    });
}

QJsonObject listing(const QString &tel, const QJsonObject &page, bool fromWechat)
{
    // The join needs both the user id and the venue, so a card of user 7 at one venue is not
    // matched with a user 7 of another. Both the card and the member must have status 1.
    QString sql = QStringLiteral(
        "select userMemberCloud.* from userMemberCloud join userCloud on userCloud.id = "
        "userMemberCloud.user_id "
        "and userCloud.stadium_id = userMemberCloud.stadium_id where userMemberCloud.status = 1 and "
        "userCloud.status = 1");
    QVariantList values;
    if (!tel.isEmpty()) {
        sql += QStringLiteral(" and userCloud.tel = ?");
        values << tel;
    }
    sql += QStringLiteral(" order by userMemberCloud.id desc");

    QJsonObject rows;
    eachRow(sql, values, kList, [&rows](const QSqlQuery &q) {
        QJsonObject card = RowSet::row(q, q.record());
        const qint64 venue = RowSet::integer(card, "stadium_id");
        card.insert(QStringLiteral("is_chain"), g_strIsChain);
        card.insert(
            QStringLiteral("stadium_name"), g_jsonChainStadium.value(QString::number(venue)).toString());
        QJsonObject person;
        // The member's rows go under "data" of the card, and withoutPassword() is applied before
        // they leave this function.
        eachRow(QStringLiteral("select * from userCloud where id = ? and stadium_id = ?"),
            { RowSet::integer(card, "user_id"), venue }, kList,
            [&person](const QSqlQuery &p) { RowSet::append(person, RowSet::row(p, p.record())); });
        card.insert(QStringLiteral("data"), RowSet::withoutPassword(person));
        if (RowSet::integer(card, "type") == 4)
            card.insert(QStringLiteral("times"), double(daysLeft(RowSet::text(card, "end_time"))));
        RowSet::append(rows, card);
    });

    const QJsonObject own = MemberCards::select(QJsonObject { { QStringLiteral("tel"), tel } });
    const QJsonObject ownRows = own.value(QStringLiteral("data")).toObject();
    // Rows are fetched by their number rather than by iterating, because QJsonObject orders its
    // keys as text and would give "10" before "2". The same holds for the paging loop below.
    for (int i = 0; i < ownRows.size(); ++i)
        RowSet::append(rows, ownRows.value(QString::number(i)).toObject());

    // Only a search by number can be refused; an empty number with no cards at all goes on and
    // answers 200 with a total of 0.
    if (rows.isEmpty() && !tel.isEmpty()) {
        // Nobody's card: whether the chain knows the person tells the cashier what to check.
        const bool known = firstRow(QStringLiteral("select id from userCloud where status = 1 and tel = ?"), { tel }, kList)
                               .has_value();
        return BridgeReply::fail(!known ? QStringLiteral("非本店会员，请与用户核对信息；")
                : fromWechat            ? QStringLiteral("该会员未办卡，请与用户核对信息，或在公众号重新登录后重试；")
                                        : QStringLiteral("该会员未办卡，请与用户核对信息；"));
    }
    // The page is taken from the combined list, so the venue's own cards are paged too.
    const Database::PageWindow window = Database::pageWindow(page);
    QJsonObject shown;
    // With a start of 20, a size of 20 and 25 rows in all, this copies rows 20 to 24 and renumbers
    // them from 0. A start past the end gives an empty page, while the total below still says 25.
    for (qint64 i = window.start; i < rows.size() && i < window.start + window.size; ++i)
        RowSet::append(shown, rows.value(QString::number(i)).toObject());
    return QJsonObject { { QStringLiteral("status"), 200 }, { QStringLiteral("message"), QStringLiteral("查询成功") },
        { QStringLiteral("data"), shown }, { QStringLiteral("total"), rows.size() } };
}

} // namespace ChainMembers
