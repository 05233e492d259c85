/*
 * Finds a member by telephone number or name, reads one page of their active cards and turns each
 * card row into what a terminal shows: person, level discounts, card kind in words and what is
 * left. search takes one of three paths (this venue, the first matching chain person, or both
 * joined), and a search that finds somebody ends in answer, which runs finish on each card.
 * addLevel and addPerson must come before that, because finish settles the discounts from the
 * level's status flags and then strips raw columns. One Levels object per search keeps the level
 * rows already read.
 */
#include "billing/members/MemberSearch.h"

#include "billing/kernel/Money.h"
#include "billing/members/ChainMembers.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/RowSet.h"
#include "db/SqlQuote.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"

#include <QDebug>
#include <QHash>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

#include <optional>

namespace MemberSearch {

namespace {

    const char *const kSearch = "User::equipmentUserSearch";

    // Paired with kDiscounts by position: finish reads kStatuses[i] to decide about kDiscounts[i].
    // Both arrays must keep the same order, and the bound of 4 in finish must follow their length.
    const char *const kStatuses[]
        = { "play_status", "serve_status", "zero_play_status", "zero_serve_status" };
    const char *const kDiscounts[]
        = { "play_discount", "serve_discount", "zero_play_discount", "zero_serve_discount" };
    // Removed as the last step of finish. Some of these, such as balance, times, end_time and the
    // four status flags, are its own inputs, so they have to stay on the card until then. type is
    // not listed and therefore reaches the terminal.
    const char *const kDropped[] = { "zero_serve_status", "zero_play_status", "value", "balance", "times",
        "serve_status", "play_status", "pay_type", "ids", "hour", "buy_time", "card_id", "end_time",
        "start_time", "integral", "price", "remark", "second", "status", "key", "level_id", "start", "end",
        "is_del" };

    // Shared by both halves of the union in search, where SQL matches columns by position, so the
    // two selects stay aligned. A column that addLevel or finish reads has to be listed here for
    // that path. key is quoted because it is an SQL keyword.
    const char *const kCardColumns
        = "id,user_id,level_id,balance,status,type,times,start_time,end_time,buy_time,"
          "\"key\",value,price,remark,second,hour,name,pay_type,card_id,integral";

    // Copies the first row into a JSON object keyed by column name. Having no row gives nullopt
    // rather than an empty object, which is how callers tell a missing person or a deleted level
    // from one with blank fields.
    std::optional<QJsonObject> first(const QString &sql, const QVariantList &values)
    {
        const auto row = firstRow(sql, values, kSearch);
        if (!row)
            return std::nullopt;
        QJsonObject out;
        for (int i = 0; i < row->count(); ++i)
            out.insert(row->fieldName(i), QJsonValue::fromVariant(row->value(i)));
        return out;
    }

    struct Page
    {
        qint64 total = 0;
        QList<QJsonObject> rows;
    };

    // Runs the count and the page query with the same bound values, so both statements need the
    // same placeholders in the same order. total counts all matches while rows holds just the
    // requested window: 25 cards read 10 at a time still give a total of 25.
    Page read(const QString &countSql, const QString &rowsSql, const QVariantList &values,
        const QJsonObject &paging)
    {
        Page page;
        if (const auto count = firstRow(countSql, values, kSearch))
            page.total = count->value(0).toLongLong();
        const Database::PageWindow window = Database::pageWindow(paging);
        // The limit is joined on as integers from the page window, which leaves the bound values
        // to the conditions alone. The caller's rowsSql must therefore end where a limit clause
        // can follow.
        eachRow(rowsSql + QStringLiteral(" limit ") + SqlQuote::integer(window.start) + QLatin1Char(',')
                + SqlQuote::integer(window.size),
            values, kSearch, [&page](const QSqlQuery &q) { page.rows << RowSet::row(q, q.record()); });
        return page;
    }

    // The level's name and discounts on the card row; a deleted level discounts nothing.
    void addLevel(QJsonObject &card, const std::optional<QJsonObject> &level)
    {
        if (!level) {
            card.insert(QStringLiteral("levelName"), QStringLiteral("等级已被删除"));
            // Zeroing the statuses is enough to cancel the discounts: finish later writes 1 into
            // the discount of each status that is 0.
            for (const char *status : kStatuses)
                card.insert(QLatin1String(status), 0);
            return;
        }
        card.insert(QStringLiteral("levelName"), level->value(QStringLiteral("name")).toString());
        for (const char *status : kStatuses)
            card.insert(QLatin1String(status), level->value(QLatin1String(status)).toVariant().toInt());
        for (const char *discount : kDiscounts)
            card.insert(
                QLatin1String(discount), level->value(QLatin1String(discount)).toVariant().toDouble());
    }

    // Levels read once per call, by venue (0 here) and id.
    class Levels
    {
    public:
        std::optional<QJsonObject> of(qint64 venue, qint64 id)
        {
            // Level ids are unique only together with their venue, so the key joins both: level 3
            // here is "0/3", level 3 of venue 12 is "12/3".
            const QString key = QString::number(venue) + QLatin1Char('/') + QString::number(id);
            // A level that was not found is stored as nullopt too, so ten cards of one deleted
            // level cost a single query.
            if (!m_levels.contains(key))
                m_levels.insert(key,
                    venue == 0
                        ? first(QStringLiteral("SELECT * from userMemberLevel where id = ?"), { id })
                        : first(QStringLiteral(
                                    "SELECT * from userMemberLevelCloud where stadium_id = ? and id = ?"),
                            { venue, id }));
            return m_levels.value(key);
        }

    private:
        QHash<QString, std::optional<QJsonObject>> m_levels;
    };

    // The person's name and number on the card row; the card password stays here, its
    // presence is told.
    void addPerson(QJsonObject &card, const QJsonObject &person, const QString &tel)
    {
        card.insert(QStringLiteral("userName"), person.value(QStringLiteral("name")).toString());
        card.insert(QStringLiteral("tel"), tel);
        card.insert(QStringLiteral("has_pay_password"),
            person.value(QStringLiteral("pay_pwd")).toString().isEmpty() ? 0 : 1);
    }

    void finish(QJsonObject &card)
    {
        // A discount counts only while its status is on; otherwise it becomes 1, the full price.
        // With play_status 0 and play_discount 0.8 the card answers 1, with play_status 1 it
        // answers 0.8.
        for (int i = 0; i < 4; ++i)
            if (card.value(QLatin1String(kStatuses[i])).toVariant().toInt() == 0)
                card.insert(QLatin1String(kDiscounts[i]), 1);
        const qint64 type = RowSet::integer(card, "type");
        const auto residue = [&card](const char *kind, const char *unit, const QString &left) {
            card.insert(QStringLiteral("cardTypeName"), QString::fromUtf8(kind));
            card.insert(QStringLiteral("residueTypeName"), QString::fromUtf8(unit));
            card.insert(QStringLiteral("residue"), left);
        };
        switch (type) {
        case 1:
            residue("储值卡", "元", Money::fixed(RowSet::number(card, "balance")));
            break;
        case 2:
            residue("次卡", "次", Money::shortText(RowSet::number(card, "times")));
            break;
        case 3:
            residue("小时卡", "小时", Money::shortText(RowSet::number(card, "times")));
            break;
        case 4:
            residue("期限卡", "天", QString::number(ChainMembers::daysLeft(RowSet::text(card, "end_time"))));
            break;
        case 5:
            residue("台费卡", "元", Money::fixed(RowSet::number(card, "balance")));
            break;
        // A card of another kind gets no cardTypeName, residueTypeName or residue, so these keys
        // are not present on every card.
        default:
            break;
        }
        for (const char *key : kDropped)
            card.remove(QLatin1String(key));
    }

    QJsonObject answer(const Page &page)
    {
        QJsonObject rows;
        // Taken by value, because finish edits the card and the page is const.
        for (QJsonObject card : page.rows) {
            finish(card);
            RowSet::append(rows, card);
        }
        return QJsonObject { { QStringLiteral("status"), 200 },
            { QStringLiteral("message"), QStringLiteral("查询成功") },
            { QStringLiteral("total"), double(page.total) }, { QStringLiteral("data"), rows } };
    }

    // This venue's cards of one member.
    Page ownCards(const QJsonObject &person, const QString &tel, const QJsonObject &paging, Levels &levels)
    {
        const qint64 id = JsonRead::integerOr(person.value(QStringLiteral("id")), 0);
        Page page = read(
            QStringLiteral(
                "SELECT count(*) as count from userMember where userMember.status = 1 and user_id = ?"),
            QStringLiteral(
                "SELECT * from userMember where userMember.status = 1 and user_id = ? order by id desc"),
            { id }, paging);
        for (QJsonObject &card : page.rows) {
            // Venue 0 makes Levels read this venue's own level table instead of the chain copy.
            addLevel(card, levels.of(0, RowSet::integer(card, "level_id")));
            addPerson(card, person, tel);
        }
        return page;
    }

} // namespace

QJsonObject search(const QJsonObject &value, Where where)
{
    const QString text = JsonRead::textOr(value.value(QStringLiteral("text")));
    const QJsonObject paging = value.value(QStringLiteral("page")).toObject();
    Levels levels;

    if (where == Where::Here) {
        const qint64 searchType = JsonRead::integerOr(value.value(QStringLiteral("searchType")), 0);
        if (searchType != 1 && searchType != 2)
            return BridgeReply::fail(QStringLiteral("请选择手机号或姓名方式查询"));
        // The column name is one of two fixed literals, so joining it into the SQL brings in no
        // request text; the search text itself is bound.
        const QString column = searchType == 1 ? QStringLiteral("tel") : QStringLiteral("name");
        // A partial match can fit several members, but only the one with the lowest id is
        // answered. Two members whose names both contain the text give the cards of the earlier
        // one.
        const auto person = first(QStringLiteral("SELECT * from user where status = 1 and ") + column
                + QStringLiteral(" like ?") + QLatin1String(SqlQuote::kLikeEscape)
                + QStringLiteral(" order by id"),
            { SqlQuote::likeContaining(text) });
        if (!person)
            return answer({});
        // The number comes from the stored row, since the search text may be a name or just part
        // of a number.
        return answer(ownCards(*person, person->value(QStringLiteral("tel")).toString(), paging, levels));
    }

    if (where == Where::Chain) {
        // Takes an exact number and just the first matching row by ids, so the cards of one person
        // at one venue are shown even if the number is known at several.
        const auto person
            = first(QStringLiteral("SELECT * from userCloud where userCloud.status = 1 and userCloud.tel = ? "
                                   "order by ids"),
                { text });
        if (!person)
            return answer({});
        // A member id from a chain copy means something only with its venue, so cards and levels
        // are both looked up by the pair.
        const qint64 venue = JsonRead::integerOr(person->value(QStringLiteral("stadium_id")), 0);
        const qint64 id = JsonRead::integerOr(person->value(QStringLiteral("id")), 0);
        Page page = read(
            QStringLiteral("SELECT count(*) as count from userMemberCloud where userMemberCloud.status = 1 "
                           "and stadium_id = ? and user_id = ?"),
            QStringLiteral(
                "SELECT * from userMemberCloud where userMemberCloud.status = 1 and stadium_id = ? and "
                "user_id = ? order by id desc"),
            { venue, id }, paging);
        for (QJsonObject &card : page.rows) {
            addLevel(card, levels.of(venue, RowSet::integer(card, "level_id")));
            addPerson(card, *person, person->value(QStringLiteral("tel")).toString());
        }
        return answer(page);
    }

    // Both: the member's persons here and at the chain's other venues, indexed by venue.
    QHash<qint64, QJsonObject> persons;
    // Stays 0 when nobody here has the number. The local half of the union is still part of the
    // statement and needs a value for its placeholder.
    qint64 localId = 0;
    QStringList condition;
    QVariantList conditionValues;
    // Rows from user are given stadium_id 0, which marks this venue from here on: in persons, in
    // the level lookup and on the cards.
    eachRow(
        QStringLiteral(
            "SELECT id,name,tel,pay_pwd,0 as stadium_id from user where status = 1 and tel = ? "
            "UNION ALL SELECT id,name,tel,pay_pwd,stadium_id from userCloud where status = 1 and tel = ?"),
        { text, text }, kSearch, [&](const QSqlQuery &q) {
            const QJsonObject person = RowSet::row(q, q.record());
            const qint64 venue = RowSet::integer(person, "stadium_id");
            persons.insert(venue, person);
            if (venue == 0) {
                localId = RowSet::integer(person, "id");
            } else {
                // One pair of placeholders per chain person, with the values appended in the same
                // order, id before venue.
                condition << QStringLiteral("(user_id = ? and stadium_id = ?)");
                conditionValues << RowSet::integer(person, "id") << venue;
            }
        });
    // With no chain person the union would contain "and ()", which is not valid SQL, so this case
    // goes through the local query or ends with an empty answer.
    if (condition.isEmpty()) {
        if (!persons.contains(0))
            return answer({});
        return answer(ownCards(persons.value(0), text, paging, levels));
    }
    const QString chainCondition = condition.join(QStringLiteral(" or "));
    // The order follows the placeholders: the local half first, then the chain pairs. Local member
    // 7 and member 3 at venue 12 bind as 7, 3, 12.
    QVariantList values { localId };
    values << conditionValues;
    const QString columns = QLatin1String(kCardColumns);
    Page page = read(
        QStringLiteral("select sum(count) as count from (SELECT count(*) as count from userMember where "
                       "status = 1 and user_id = ? UNION ALL SELECT count(*) as count from userMemberCloud "
                       "where status = 1 and (")
            + chainCondition + QStringLiteral("))"),
        QStringLiteral("SELECT 0 as ids,") + columns
            + QStringLiteral(",0 as stadium_id from userMember where status = 1 "
                             "and user_id = ? UNION ALL SELECT ids,")
            + columns + QStringLiteral(",stadium_id from userMemberCloud where status = 1 and (")
            + chainCondition + QStringLiteral(")"),
        values, paging);
    for (QJsonObject &card : page.rows) {
        // Read before the removal below, because the level and the person are both chosen by it.
        const qint64 venue = RowSet::integer(card, "stadium_id");
        addLevel(card, levels.of(venue, RowSet::integer(card, "level_id")));
        // Cards of this venue lose stadium_id, whereas chain cards keep it, so its presence tells
        // the terminal that a card belongs to another venue.
        if (venue == 0) {
            card.remove(QStringLiteral("stadium_id"));
            card.remove(QStringLiteral("ids"));
        }
        // The searched text can serve as the number here, as both person queries compare tel for
        // equality.
        addPerson(card, persons.value(venue), text);
    }
    return answer(page);
}

QString boundTel(const QString &tel)
{
    const auto row
        = firstRow(QStringLiteral("select tel from user where status = 1 and tel = ?"), { tel }, kSearch);
    return row ? row->value(0).toString() : QString();
}

} // namespace MemberSearch
