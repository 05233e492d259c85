/*
 * Binds membership cards to a session or order, or works out what to ask the cashier first.
 * question() and bind() run the same code: bindOne for a single card on a session, bindSeveral for
 * one or more cards on an order. Both read the request, load session and cards, and let the card
 * rules produce a Plan holding a refusal, a question or the amounts to write. Given a question
 * pointer they stop there; otherwise they write bindings, session fields and card balance, then
 * reprice. Nothing is kept between the two calls, so bind() judges everything afresh.
 */
#include "billing/session/CardBinding.h"

#include "billing/commodity/CommodityPrices.h"
#include "billing/kernel/CardBindingRules.h"
#include "billing/members/MemberCardMgr.h"
#include "billing/session/CostRefresh.h"
#include "billing/session/RecordEdits.h"
#include "billing/session/SessionMembers.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "db/tables/billingRecord.h"
#include "services/BridgeReply.h"
#include "services/IdList.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDebug>
#include <QList>
#include <QSqlRecord>
#include <QStringList>

#include <climits>
#include <functional>
#include <optional>

namespace CardBinding {

namespace {

    // These names label log lines and writes for the two ways of binding.
    const char *const kOne = "PoolTable::bindingMember";
    const char *const kSeveral = "PoolTable::bindingMoreMember";

    // The numbers are those stored in the type columns of the cards and in member_type of
    // billingRecord, so they must not be renumbered.
    enum CardType { StoredValue = 1, Times = 2, Hours = 3, Term = 4, TableFee = 5, Discount = 6 };

    // What a request leads to: a refusal, a question for the cashier, or the writes to make.
    struct Plan
    {
        // An empty object means the binding may go on; callers test this before looking at any
        // other field.
        QJsonObject refusal;
        QString question;
        // The playing time that the spent units pay for, later shared out over the session's
        // records. Two units of an hour card make 7200.
        qint64 coveredSeconds = 0;
        // The seconds left on a local term card once it is bound; nothing for other cards.
        std::optional<qint64> termCardSeconds;
        // 0 means there is no local card row to update, even when termCardSeconds is set.
        qint64 termCardId = 0;
    };

    Plan refused(const QString &message)
    {
        Plan p;
        p.refusal = BridgeReply::fail(message);
        return p;
    }

    // A key of the request as a whole number; a missing or null key reads as 0.
    bool readInteger(const QJsonObject &value, const char *key, qint64 *out)
    {
        const QJsonValue v = value.value(QLatin1String(key));
        if (v.isUndefined() || v.isNull()) {
            *out = 0;
            return true;
        }
        // A key that is present but holds no whole number fails the request rather than passing as
        // 0.
        return JsonRead::integer(v, out);
    }

    // Units of a card to spend: never negative, and within what the records' integer columns hold.
    bool unitsInRange(qint64 memberTime)
    {
        // The later casts of the units to int depend on this check.
        return memberTime >= 0 && memberTime <= INT_MAX;
    }

    QDateTime timeOf(const QVariant &text)
    {
        return TimeText::parse(text.toString());
    }

    CardBindingRules::Session sessionOf(const QSqlRecord &record)
    {
        // An empty record, as passed for an order with no session in play, gives an empty start
        // text and type 0.
        CardBindingRules::Session s;
        s.startText = record.value(QStringLiteral("start")).toString();
        s.start = timeOf(s.startText);
        s.end = timeOf(record.value(QStringLiteral("end")));
        s.type = record.value(QStringLiteral("type")).toInt();
        return s;
    }

    // The card definition's list of table types admits the session's table; a card without a
    // definition is not limited.
    bool tableTypeAllowed(qint64 cardId, qint64 tableId, const char *function)
    {
        if (cardId == 0)
            return true;
        // The deadline column of the card definition is where the list of admitted table types is
        // held.
        const auto card
            = firstRow(QStringLiteral("select deadline from memberCard where id = ?"), { cardId }, function);
        if (!card)
            return true;
        // A table that cannot be found is put to the rule with an empty type text; the rule
        // decides.
        const auto table = firstRow(
            QStringLiteral("select pool_table_type_id from poolTable where id = ?"), { tableId }, function);
        return CardBindingRules::admitsTableType(
            card->value(0).toString(), table ? table->value(0).toString() : QString());
    }

    int linkedCount(qint64 recordId)
    {
        // Counts the whole chain the record belongs to, which the term card rule takes into
        // account.
        return IdList::read(Database::relatedBillingIds(QString::number(recordId))).size();
    }

    // The rule of a times or term card on the card row `card` and the session record `record`.
    // `openElsewhere` finds another unsettled session carrying the term card.
    Plan cardRule(int type, const QSqlRecord &card, const QSqlRecord &record, qint64 uses,
        bool checkTableTypeOfTimesCard, const std::function<bool()> &openElsewhere, const char *function)
    {
        // Both rules get the time as a parameter, so one check cannot straddle two different
        // moments.
        const QDateTime now = SystemClock::now();
        const CardBindingRules::Session session = sessionOf(record);
        const qint64 cardId = card.value(QStringLiteral("card_id")).toLongLong();
        const qint64 tableId = record.value(QStringLiteral("number")).toLongLong();
        CardBindingRules::Verdict verdict;
        QString question;
        if (type == Times) {
            CardBindingRules::TimesCard rule;
            rule.times = card.value(QStringLiteral("times")).toLongLong();
            rule.minutesPerUse = card.value(QStringLiteral("hour")).toDouble();
            rule.start = card.value(QStringLiteral("start")).toInt();
            rule.end = card.value(QStringLiteral("end")).toInt();
            // Binding to a running session passes false here and skips the table type query;
            // binding through an order passes true. Term cards are checked either way.
            rule.tableTypeAllowed = !checkTableTypeOfTimesCard || tableTypeAllowed(cardId, tableId, function);
            // The uses fit an int because both entry points have passed them through unitsInRange.
            verdict = CardBindingRules::checkTimesCardBindingRule(rule, int(uses), session, now);
            question = CardBindingRules::timesCardQuestion();
        } else {
            CardBindingRules::TermCard rule;
            rule.second = card.value(QStringLiteral("second")).toLongLong();
            rule.start = card.value(QStringLiteral("start")).toInt();
            rule.end = card.value(QStringLiteral("end")).toInt();
            rule.endTime = card.value(QStringLiteral("end_time")).toString();
            rule.linkedRecords = linkedCount(record.value(QStringLiteral("id")).toLongLong());
            // The search is handed in as a function because the two ways of binding look for the
            // card in different places: the session's member_id or the order's bindings. It runs
            // for term cards alone.
            rule.openElsewhere = openElsewhere();
            rule.tableTypeAllowed = tableTypeAllowed(cardId, tableId, function);
            verdict = CardBindingRules::checkTermCardBindingRule(rule, session, now);
            question = CardBindingRules::termCardQuestion();
        }
        qDebug() << function << "card rule" << type << verdict.accepted << verdict.message
                 << verdict.coveredSeconds;
        // A refusal leaves with its message and no amounts, so no caller can write figures from a
        // rejected card.
        if (!verdict.accepted)
            return refused(verdict.message);
        Plan p;
        p.coveredSeconds = verdict.coveredSeconds;
        // The question is attached only when the verdict asks for it; an empty question later
        // means no confirmation is needed.
        if (verdict.asksCashier)
            p.question = question;
        // For a term card the verdict's seconds are the balance to leave on the card, not time
        // given to the session.
        if (type == Term)
            p.termCardSeconds = verdict.coveredSeconds;
        return p;
    }

    // Takes plain integers and turns them into the manager's id form in one place. Zeros for card
    // and customer are how bindOne removes a binding.
    bool bindCard(qint64 memberId, qint64 userId, qint64 orderId, qint64 orderType, qint64 originStadium)
    {
        return MemberCardMgr::GetInstance().bindMemberToOrder(MemberCardMgr::idOf(memberId),
            MemberCardMgr::idOf(userId), MemberCardMgr::idOf(orderId), int(orderType),
            MemberCardMgr::idOf(originStadium));
    }

    bool writeTermCardSeconds(const Plan &plan, const char *function)
    {
        // Having nothing to write counts as success, so callers can run this for any kind of card.
        if (!plan.termCardSeconds || plan.termCardId == 0)
            return true;
        // Sets the balance instead of subtracting from it: a plan of 3000 leaves exactly 3000,
        // whatever was stored before.
        return Write::run(QStringLiteral("update userMember set second = %1 where id = %2")
                              .arg(*plan.termCardSeconds)
                              .arg(plan.termCardId),
            Mirror::Update, function, __LINE__);
    }

    bool repriced(const QJsonObject &purchases, const QString &records)
    {
        // Purchases are priced first, and a failure there stops the table costs from being
        // refreshed. An empty record list, as for a take-out order, skips the second step.
        return CommodityPrices::reprice(purchases) && (records.isEmpty() || CostRefresh::refresh(records));
    }

    // ---- one card to a running session -------------------------------------------------------

    struct OneRequest
    {
        // 0 stands for not given in each field. memberId names a local card and userMemberCloudId
        // a chain-store one; both can be set in the same request.
        qint64 id = 0, orderId = 0, userId = 0, memberId = 0, memberTime = 0, userCloudId = 0,
               userMemberCloudId = 0, originStadium = 0;
    };

    QJsonObject bindOne(const QJsonObject &value, bool confirmed, QString *question)
    {
        const char *const function = kOne;
        qDebug() << value << function;
        if (!value.contains(QStringLiteral("id")) && !value.contains(QStringLiteral("order_id")))
            return BridgeReply::fail(QStringLiteral("修改失败，未传id"));
        OneRequest r;
        // Beyond readable numbers, this demands a nonzero id or order_id, because a key that is
        // present may still hold null.
        if (!readInteger(value, "id", &r.id) || !readInteger(value, "order_id", &r.orderId)
            || !readInteger(value, "user_id", &r.userId) || !readInteger(value, "member_id", &r.memberId)
            || !readInteger(value, "member_time", &r.memberTime)
            || !readInteger(value, "user_cloud_id", &r.userCloudId)
            || !readInteger(value, "user_member_cloud_id", &r.userMemberCloudId)
            || !readInteger(value, "origin_stadium", &r.originStadium) || (r.id == 0 && r.orderId == 0)
            || !unitsInRange(r.memberTime))
            return BridgeReply::fail(QStringLiteral("修改失败，传参错误"));

        // An explicit record id may name a session of type 0, 4, 5 or 7; an order id leads to the
        // session in play on that order.
        const auto record = r.id != 0
            ? firstRow(QStringLiteral("select * from billingRecord where type in (0,4,5,7) and id = ?"),
                { r.id }, function)
            : tables::billingRecord::inPlayOfOrder(r.orderId, function);
        if (!record)
            return BridgeReply::fail(QStringLiteral("未查询到相关信息"));
        // Both ids are taken from the row found, since the request may have named only one of
        // them.
        const qint64 recordId = record->value(QStringLiteral("id")).toLongLong();
        const qint64 orderId = record->value(QStringLiteral("order_id")).toLongLong();

        // The card may be bound once to the order; binding it replaces the order's other cards.
        // Asking the cashier only reads: the order's bindings go once the binding is done.
        if (!question) {
            // The text is a fallback for the refusal; the manager receives it by reference and can
            // put a more exact reason in its place.
            QString message = QStringLiteral("绑卡失败");
            if (!MemberCardMgr::GetInstance().prepareMemberOrderBinding(
                    MemberCardMgr::idOf(orderId), MemberCardMgr::idOf(r.memberId), message))
                return BridgeReply::fail(message);
        }

        // No customer: the session's member is removed.
        if (r.userId == 0 && r.userCloudId == 0) {
            // Removing a card needs no confirmation, so the question stays empty.
            if (question)
                return QJsonObject();
            // The order's binding is cleared before the session's own fields, and a failure here
            // leaves those fields as they were.
            if (!bindCard(0, 0, orderId, 1, 0))
                return BridgeReply::fail(QStringLiteral("修改失败"));
            // All member fields are set to 0 together, so no card type or unit count is left
            // behind without its customer.
            QJsonObject unbind { { QStringLiteral("id"), recordId } };
            for (const char *key : { "user_id", "user_cloud_id", "member_time", "origin_stadium",
                     "user_member_cloud_id", "member_id", "member_type" })
                unbind.insert(QLatin1String(key), 0);
            return RecordEdits::update(unbind);
        }

        // The card must match the customer as well as its own id, so a card of someone else is not
        // found. A chain-store binding passes this local lookup too.
        const auto card = firstRow(QStringLiteral("select * from userMember where user_id = ? and id = ?"),
            { r.userId, r.memberId }, function);
        if (!card)
            return BridgeReply::fail(QStringLiteral("未查询到本地会员"));
        const int type = card->value(QStringLiteral("type")).toInt();
        // Applies to each kind of card: with 3 units left, a request for 3 passes and one for 4 is
        // refused.
        if (r.memberTime > card->value(QStringLiteral("times")).toLongLong())
            return BridgeReply::fail(QStringLiteral("添加会员卡失败,卡剩余不足"));

        Plan plan;
        qint64 memberTime = r.memberTime;
        qint64 memberType = type;
        // Times and term cards have time windows and other limits to check. Stored-value and table
        // fee cards fall through with an empty plan.
        if (type == Times || type == Term) {
            plan = cardRule(
                type, *card, *record, r.memberTime, false,
                [&] {
                    return Database::selectExists(
                        QStringLiteral(
                            "select id from billingRecord where type in (0,4,5,7) and member_id = ")
                        + SqlQuote::integer(r.memberId));
                },
                function);
            if (!plan.refusal.isEmpty())
                return plan.refusal;
            if (type == Term) {
                // The term card's seconds stay on the card; the session does not get them.
                plan.termCardId = r.memberId;
                // With no units and no covered seconds, the sharing step further down is skipped
                // for a term card.
                plan.coveredSeconds = 0;
                memberTime = 0;
            }
        } else if (type == Hours) {
            // The units of an hour card are whole hours, so 2 units cover 7200 seconds.
            plan.coveredSeconds = r.memberTime * 3600;
        } else if (type == Discount
            && CardBindingRules::expired(
                card->value(QStringLiteral("end_time")).toString(), SystemClock::now())) {
            return BridgeReply::fail(QStringLiteral("添加会员卡失败,折扣卡已过期"));
        }

        // A chain-store card replaces the type recorded on the session, and for times and hour
        // cards also the covered seconds. The local card's checks have already run by then.
        if (r.userMemberCloudId != 0) {
            const auto cloud = firstRow(
                QStringLiteral(
                    "select * from userMemberCloud where user_id = ? and stadium_id = ? and id = ?"),
                { r.userCloudId, r.originStadium, r.userMemberCloudId }, function);
            if (!cloud)
                return BridgeReply::fail(QStringLiteral("未查询到连锁店会员"));
            // The chain-store card's own units are what is spent.
            if (r.memberTime > cloud->value(QStringLiteral("times")).toLongLong())
                return BridgeReply::fail(QStringLiteral("添加会员卡失败,卡剩余不足"));
            memberType = cloud->value(QStringLiteral("type")).toLongLong();
            // The hour column holds minutes per use on a times card: 90 minutes and 2 uses give 90
            // * 2 * 60 = 10800 seconds.
            if (memberType == Times)
                plan.coveredSeconds = cloud->value(QStringLiteral("hour")).toLongLong() * memberTime * 60;
            else if (memberType == Hours)
                plan.coveredSeconds = memberTime * 3600;
        }

        // The question pass ends here, ahead of the session and card writes below.
        if (question) {
            *question = plan.question;
            return QJsonObject();
        }
        // The plan has been worked out again in this call, so a question that has come up since
        // the cashier was asked still needs a confirmation.
        if (!plan.question.isEmpty() && !confirmed)
            return BridgeReply::fail(QStringLiteral("取消绑定会员卡"));

        // The member is written to all records of the chain, so earlier stretches of the session
        // are priced by the same card.
        const QString linked = Database::relatedBillingIds(QString::number(recordId));
        const QJsonObject failed = BridgeReply::fail(QStringLiteral("添加会员卡失败"));
        // A term card being replaced gets back the seconds of the records leaving it.
        const qint64 oldMemberId = record->value(QStringLiteral("member_id")).toLongLong();
        // This runs while the records still name the old card, ahead of the update that replaces
        // it. Binding the same card again gives nothing back.
        if (record->value(QStringLiteral("member_type")).toLongLong() == Term && oldMemberId != 0
            && oldMemberId != r.memberId && !RecordEdits::giveBackTermCard(linked, oldMemberId))
            return failed;
        const QString sql
            = QStringLiteral("update billingRecord set member_time=%1,member_id=%2, member_type = %3,"
                             "user_id = %4,user_cloud_id=%5,user_member_cloud_id=%6,origin_stadium=%7 "
                             "where id in (%8)")
                  .arg(memberTime)
                  .arg(r.memberId)
                  .arg(memberType)
                  .arg(r.userId)
                  .arg(r.userCloudId)
                  .arg(r.userMemberCloudId)
                  .arg(r.originStadium)
                  .arg(linked);
        qDebug() << sql << "sql";
        if (!Write::run(sql, Mirror::Update, function, __LINE__))
            return failed;
        // The covered seconds and units are divided among the linked records. With 0 units there
        // is nothing to divide.
        if (memberTime != 0
            && !RecordEdits::spreadMemberTime(int(plan.coveredSeconds), linked, int(memberTime)))
            return failed;
        // The old card was credited earlier and is a different row, so setting the new card's
        // balance cannot undo that credit.
        if (!writeTermCardSeconds(plan, function))
            return failed;

        // A nonzero origin_stadium selects the chain-store identity, and card id and customer id
        // must switch together or the pair would not match.
        const bool chainStore = r.originStadium != 0;
        const qint64 boundCard = chainStore ? r.userMemberCloudId : r.memberId;
        // A request that names a customer but no card sets the session's fields and adds no
        // binding to the order.
        if (boundCard >= 1
            && !bindCard(boundCard, chainStore ? r.userCloudId : r.userId, orderId, 1, r.originStadium))
            return failed;
        // Comes last so that the prices are worked out from records that already carry the new
        // card.
        if (!repriced(QJsonObject { { QStringLiteral("id"), QString::number(recordId) },
                          { QStringLiteral("member"), 1 } },
                linked))
            return failed;
        return BridgeReply::ok(QStringLiteral("添加会员卡成功"));
    }

    // ---- one or several cards to an order -----------------------------------------------------

    // "12,15": every part a whole number, else nothing.
    bool memberIds(const QJsonValue &value, QList<qint64> *ids)
    {
        // A single card may arrive as a bare number; several come as comma-separated text.
        if (value.isDouble()) {
            qint64 id = 0;
            if (!JsonRead::integer(value, &id))
                return false;
            ids->append(id);
            return true;
        }
        if (!value.isString())
            return false;
        // "12, 15" gives 12 and 15, as blanks around a part are trimmed. One bad part fails the
        // whole list, and the caller then drops what was collected.
        for (const QString &part : value.toString().split(QLatin1Char(','))) {
            qint64 id = 0;
            if (!JsonRead::integer(part.trimmed(), &id))
                return false;
            ids->append(id);
        }
        return !ids->isEmpty();
    }

    // The rule of the one card bound: its kind is that of its card definition.
    Plan bindMoreMemberRules(qint64 orderId, qint64 memberTime, qint64 memberId, qint64 originStadium)
    {
        const char *const function = "PoolTable::bindMoreMemberRules";
        // Local and chain-store cards live in separate tables whose ids may coincide, so the venue
        // decides which one is read.
        const QString table
            = originStadium >= 1 ? QStringLiteral("userMemberCloud") : QStringLiteral("userMember");
        // The left join keeps a card that has no definition. Its member_type then reads as 0 and
        // lands in the default branch without a rule. The alias keeps the definition's type apart
        // from the card's own type column.
        const auto card = firstRow(QStringLiteral("select um.*, mc.type as member_type from ") + table
                + QStringLiteral(" um left join memberCard mc on um.card_id = mc.id where um.id = ?"),
            { memberId }, function);
        if (!card)
            return refused(QStringLiteral("未查询到本地会员"));
        const auto record = tables::billingRecord::inPlayOfOrder(orderId, function);
        // An order without a session in play is judged with an empty record.
        const QSqlRecord session = record ? *record : QSqlRecord();
        const int type = card->value(QStringLiteral("member_type")).toInt();
        switch (type) {
        case Times:
        case Term: {
            Plan p = cardRule(
                type, *card, session, memberTime, true,
                [&] {
                    // The card is looked up through the order's bindings, and the venue is
                    // compared as well, with null read as 0, so that a chain-store card of the
                    // same id is not taken for this one.
                    return Database::selectExists(
                        QStringLiteral(
                            "select billingRecord.id from billingRecord join memberBindingOrder on "
                            "memberBindingOrder.order_id = billingRecord.order_id where "
                            "billingRecord.type in (0,4,5,7) and memberBindingOrder.member_id = ")
                        + SqlQuote::integer(memberId)
                        + QStringLiteral(" and ifnull(memberBindingOrder.origin_stadium,0) = ")
                        + SqlQuote::integer(originStadium));
                },
                function);
            // A chain-store card's seconds are its home venue's; no local card row is touched.
            if (type == Term && originStadium == 0)
                p.termCardId = memberId;
            // For a term card p may hold a balance but no card id, in which case
            // writeTermCardSeconds does nothing.
            return p;
        }
        case Hours: {
            // Checked here because an hour card does not go through cardRule, which holds the
            // limits of times and term cards.
            if (card->value(QStringLiteral("times")).toLongLong() < memberTime)
                return refused(QStringLiteral("添加会员卡失败,卡剩余不足"));
            Plan p;
            p.coveredSeconds = memberTime * 3600;
            return p;
        }
        case Discount:
            if (CardBindingRules::expired(
                    card->value(QStringLiteral("end_time")).toString(), SystemClock::now()))
                return refused(QStringLiteral("添加会员卡失败,折扣卡已过期"));
            return Plan();
        // Stored-value and table fee cards land here: an empty plan has no refusal, no question
        // and no seconds, so the binding goes ahead.
        default:
            return Plan();
        }
    }

    QJsonObject bindSeveral(const QJsonObject &value, bool confirmed, QString *question)
    {
        const char *const function = kSeveral;
        qDebug() << value << function;
        // These four keys must be present, though a null still reads as 0 for the three number
        // keys. origin_stadium and member_time may be left out.
        for (const char *key : { "order_type", "order_id", "user_id", "member_id" })
            if (!value.contains(QLatin1String(key)))
                return BridgeReply::fail(QStringLiteral("参数错误"));
        qint64 orderType = 0, orderId = 0, userId = 0, originStadium = 0, memberTime = 0;
        if (!readInteger(value, "order_type", &orderType) || !readInteger(value, "order_id", &orderId)
            || !readInteger(value, "user_id", &userId)
            || !readInteger(value, "origin_stadium", &originStadium)
            || !readInteger(value, "member_time", &memberTime) || !unitsInRange(memberTime))
            return BridgeReply::fail(QStringLiteral("参数错误"));
        // An id that is no whole number names no card of the customer.
        QList<qint64> ids;
        if (!memberIds(value.value(QStringLiteral("member_id")), &ids))
            return BridgeReply::fail(QStringLiteral("未查询到相关会员"));

        // An order that already has a card is refused here, whereas bindOne replaces the existing
        // binding.
        if (Database::selectExists(QStringLiteral("select * from memberBindingOrder where order_id = ")
                + SqlQuote::integer(orderId)))
            return BridgeReply::fail(QStringLiteral("已经添加会员卡"));
        // Order type 1 is an order with a session, which must still have a record of type 0, 4, 5
        // or 7. A take-out order has no such condition.
        if (orderType == 1
            && !firstRow(
                QStringLiteral("select id from billingRecord where type in (0,4,5,7) and order_id = ?"),
                { orderId }, function))
            return BridgeReply::fail(QStringLiteral("添加会员卡失败,当前状态不允许添加会员卡"));

        QList<qint64> types;
        // Each card must belong to the given customer, and for a chain-store card to the given
        // venue too. One that does not match refuses the request before anything is written.
        for (const qint64 id : qAsConst(ids)) {
            const auto card = originStadium != 0
                ? firstRow(
                    QStringLiteral(
                        "select type from userMemberCloud where stadium_id = ? and user_id = ? and id = ?"),
                    { originStadium, userId, id }, function)
                : firstRow(QStringLiteral("select type from userMember where user_id = ? and id = ?"),
                    { userId, id }, function);
            if (!card)
                return BridgeReply::fail(QStringLiteral("未查询到相关会员"));
            // The types stay in the same order as the ids, which the single-card update below
            // relies on.
            types.append(card->value(0).toLongLong());
        }
        // Types 1 and 5 can be combined; 1 and 4 together are refused, since a term card is bound
        // alone.
        if (types.size() > 1)
            for (const qint64 type : qAsConst(types))
                if (type != StoredValue && type != TableFee)
                    return BridgeReply::fail(QStringLiteral("多卡只能绑定储值卡和台费卡"));

        Plan plan;
        // Several cards have just been limited to kinds without a time rule, so the plan stays
        // empty for them.
        if (ids.size() == 1) {
            plan = bindMoreMemberRules(orderId, memberTime, ids.first(), originStadium);
            if (!plan.refusal.isEmpty())
                return plan.refusal;
        }
        // As in bindOne, the question pass leaves before the first write.
        if (question) {
            *question = plan.question;
            return QJsonObject();
        }
        if (!plan.question.isEmpty() && !confirmed)
            return BridgeReply::fail(QStringLiteral("取消绑定会员卡"));

        const QJsonObject failed = BridgeReply::fail(QStringLiteral("添加会员卡失败"));
        // Cards are bound in the order they were listed, and the first failure ends the request.
        for (int i = 0; i < ids.size(); ++i)
            if (!bindCard(ids.at(i), userId, orderId, orderType, originStadium))
                return failed;
        if (!writeTermCardSeconds(plan, function))
            return failed;

        // What follows depends on the order: type 1 updates the session records and their costs,
        // type 2 reprices the take-out purchases.
        if (orderType == 1) {
            // A record has room for one member_id, so the session's own member fields are set for
            // a single card; several cards are held by the order's bindings.
            if (ids.size() == 1
                && !SessionMembers::updateBillingMember(
                    orderId, ids.first(), memberTime, types.first(), userId, originStadium))
                return failed;
            // Starts out as the general failure, so the caller gets a refusal even if the update
            // fails without filling in a reply.
            QJsonObject reply = failed;
            if (!SessionMembers::updateBillingMemberTimes(
                    QString::number(orderId), int(memberTime), int(plan.coveredSeconds), reply))
                return reply;
            // The order's lowest record id is the way in; relatedBillingIds then widens it to the
            // whole chain for the refresh.
            const auto record
                = firstRow(QStringLiteral("select id from billingRecord where order_id = ? order by id"),
                    { orderId }, function);
            if (!record)
                return failed;
            const QString recordId = record->value(0).toString();
            if (!repriced(QJsonObject { { QStringLiteral("id"), recordId }, { QStringLiteral("member"), 1 } },
                    Database::relatedBillingIds(recordId)))
                return failed;
        } else if (orderType == 2) {
            // The takeOut key marks the id as an order's, not a session record's. The empty list
            // leaves out the table costs, as no table time is involved.
            if (!repriced(
                    QJsonObject { { QStringLiteral("takeOut"), 1 },
                        { QStringLiteral("id"), QString::number(orderId) }, { QStringLiteral("member"), 1 } },
                    QString()))
                return failed;
        }
        return BridgeReply::ok(QStringLiteral("绑定成功"));
    }

} // namespace

QString question(Kind kind, const QJsonObject &value)
{
    // The reply of the pass is dropped: a request that would be refused returns an empty text
    // here, and its refusal shows when bind() is called.
    QString text;
    if (kind == Kind::One)
        bindOne(value, false, &text);
    else
        bindSeveral(value, false, &text);
    return text;
}

QJsonObject bind(Kind kind, const QJsonObject &value, bool confirmed)
{
    // The null pointer turns on the writes. confirmed matters only where the plan holds a
    // question, so passing true for a card without one changes nothing.
    return kind == Kind::One ? bindOne(value, confirmed, nullptr) : bindSeveral(value, confirmed, nullptr);
}

} // namespace CardBinding
