/*
 * Turns points reports into workbooks in two steps: gather() queries a report and shapes its
 * reply, and sheets() lays out the resulting `data` as one sheet. The points journal and the two
 * rankings are rebuilt by numbered(), so their `data` is the rows themselves. The exchange and
 * earned lists keep the whole reply, and their sheets() look for the rows under its "data". A key
 * written in gather() has to match the key its column reads.
 */
#include "export/ExportPointsStatements.h"

#include "billing/points/PointsReports.h"
#include "billing/statements/MemberPointsStatement.h"
#include "services/JsonRead.h"

#include <QStringList>

namespace {

ExportColumn column(const char *header, const char *key, CellKind kind = CellKind::Text)
{
    return { QString::fromUtf8(header), QLatin1String(key), kind };
}

// The type of a points row as text: `names` from 1 on, `other` past them.
ExportColumn typeColumn(const char *header, QStringList names, QString other)
{
    // The key stays empty because the function supplies the cell's value. It captures `names` and
    // `other` by copy, since the column outlives this call.
    return { QString::fromUtf8(header), QString(), CellKind::Text, Fallback::Empty,
        [names, other](const QJsonObject &row) {
            const qint64 type = JsonRead::integerOr(row.value(QLatin1String("type")), 0);
            // Types count from 1 and the list from 0, so type 2 takes names.at(1). A missing type
            // reads as 0 and gets `other`.
            return QJsonValue(type >= 1 && type <= names.size() ? names.at(int(type - 1)) : other);
        } };
}

// The rows of `list` of the reply in numeric key order, each made by `make`, keyed "1", "2", …
template <typename Make> QJsonObject numbered(const QJsonObject &list, Make make)
{
    QJsonObject rows;
    // Keys "3", "7", "12" become "1", "2", "3". QJsonObject sorts its keys as text, with "10"
    // before "2", so sheets() has to read the rows back through rowsInKeyOrder() as well.
    for (const QJsonObject &row : rowsInKeyOrder(list))
        rows.insert(QString::number(rows.size() + 1), make(row));
    return rows;
}

ExportOperation::Rows wholeReply(const QJsonObject &reply)
{
    return ExportOperation::fromReply(reply, reply);
}

} // namespace

ExportOperation::Rows ExportIntegralJournalAccountStatement::gather(QJsonObject request)
{
    // The request is this method's own copy, so dropping "page" leaves the caller's object
    // unchanged.
    request.remove(QStringLiteral("page"));
    const QJsonObject reply = PointsReports::memberIntegralRecord(request);
    static const QStringList types { QStringLiteral("余额"), QStringLiteral("商品"),
        QStringLiteral("自由兑换") };
    // The rows are built before the status is checked. A reply without "data" gives none, and
    // fromReply() discards whatever was built when it refuses.
    return ExportOperation::fromReply(
        reply, numbered(reply.value(QLatin1String("data")).toObject(), [](const QJsonObject &record) {
            const qint64 type = JsonRead::integerOr(record.value(QLatin1String("type")), 0);
            QJsonObject row { { QStringLiteral("id"), record.value(QLatin1String("id")) },
                { QStringLiteral("name"), record.value(QLatin1String("name")) },
                { QStringLiteral("time"), record.value(QLatin1String("time")) },
                { QStringLiteral("type"), type >= 1 && type <= 3 ? types.at(int(type - 1)) : QString() },
                { QStringLiteral("message1"), record.value(QLatin1String("message")) } };
            // Spent points are tested first, so a record with both fields counts as spent.
            // Spending 50 gives the number -50, while earning 50 gives the text "+50", because a
            // number cannot carry the plus sign. With neither field the row has no
            // "integralCount".
            if (record.contains(QLatin1String("subtract_integral")))
                row.insert(QStringLiteral("integralCount"),
                    -double(JsonRead::integerOr(record.value(QLatin1String("subtract_integral")), 0)));
            else if (record.contains(QLatin1String("integral")))
                row.insert(QStringLiteral("integralCount"),
                    QStringLiteral("+%1").arg(
                        JsonRead::integerOr(record.value(QLatin1String("integral")), 0)));
            return row;
        }));
}

QVector<ExportSheet> ExportIntegralJournalAccountStatement::sheets() const
{
    return { { QStringLiteral("积分流水记录"),
        { column("积分流水号", "id", CellKind::Id), column("会员", "name"), column("时间", "time"),
            column("类型", "type"), column("商品名", "message1"), column("积分数量", "integralCount") },
        rowsInKeyOrder(data), {} } };
}

QString ExportIntegralRankingStatement::maskedTel(const QString &tel)
{
    if (tel.size() < 3)
        return tel;
    // Characters four to seven give way to the stars: "13812345678" becomes "138****5678". With
    // three to seven characters nothing follows the stars, as mid(7) is then empty.
    return tel.left(3) + QStringLiteral("****") + tel.mid(7);
}

ExportOperation::Rows ExportIntegralRankingStatement::gather(QJsonObject request)
{
    const QJsonObject reply = PointsReports::memberIntegralRecord(request);
    return ExportOperation::fromReply(reply,
        numbered(reply.value(QLatin1String("memberIntegralDesc")).toObject(), [](const QJsonObject &card) {
            // The number is masked here, before the rows become the job's data, so sheets() never
            // holds the full one.
            return QJsonObject { { QStringLiteral("userName"), card.value(QLatin1String("userName")) },
                { QStringLiteral("tel"), maskedTel(ExportJob::text(card.value(QLatin1String("tel")))) },
                { QStringLiteral("integral"), card.value(QLatin1String("integral")) } };
        }));
}

QVector<ExportSheet> ExportIntegralRankingStatement::sheets() const
{
    // Rows keep the numeric key order of the reply's "memberIntegralDesc"; nothing here sorts them
    // by points.
    return { { QStringLiteral("积分排行榜"),
        { rankColumn(QStringLiteral("排名")), column("会员名", "userName"), column("手机号", "tel"),
            column("积分", "integral", CellKind::Count) },
        rowsInKeyOrder(data), {} } };
}

ExportOperation::Rows ExportIntegralExchangeRankingStatement::gather(QJsonObject request)
{
    const QJsonObject reply = PointsReports::memberIntegralRecord(request);
    return ExportOperation::fromReply(reply,
        numbered(
            reply.value(QLatin1String("integralExchangeRecord")).toObject(), [](const QJsonObject &member) {
                return QJsonObject { { QStringLiteral("name"), member.value(QLatin1String("name")) },
                    { QStringLiteral("integrals"), member.value(QLatin1String("integrals")) } };
            }));
}

QVector<ExportSheet> ExportIntegralExchangeRankingStatement::sheets() const
{
    return { { QStringLiteral("积分兑换排行榜"),
        { rankColumn(QStringLiteral("排名")), column("会员名", "name"),
            column("兑换积分", "integrals", CellKind::Count) },
        rowsInKeyOrder(data), {} } };
}

ExportOperation::Rows ExportIntegralExchangeRecordStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    // No row is rebuilt here, so the columns in sheets() must use the reply's own field names.
    return wholeReply(MemberPointsStatement::exchanges(request));
}

QVector<ExportSheet> ExportIntegralExchangeRecordStatement::sheets() const
{
    // The type is still a number in these rows and becomes text through typeColumn(), whereas the
    // journal translates it in gather().
    return { { QStringLiteral("积分兑换记录"),
        { typeColumn("兑换类型",
              { QStringLiteral("余额"), QStringLiteral("商品"), QStringLiteral("自由兑换") },
              QStringLiteral("未知")),
            column("使用积分", "subtract_integral", CellKind::MoneyText),
            column("兑换数量", "number", CellKind::MoneyText) },
        rowsInKeyOrder(data.value(QLatin1String("data")).toObject()), {} } };
}

ExportOperation::Rows ExportUserMemberIntegralStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    return wholeReply(MemberPointsStatement::earned(request));
}

QVector<ExportSheet> ExportUserMemberIntegralStatement::sheets() const
{
    // The position in this list is the meaning of the type: 1 reads "台费", 5 reads "助教" and 6 falls
    // to "未知". A new name belongs at the end, or the later types shift.
    return { { QStringLiteral("积分添加记录"),
        { typeColumn("类型",
              { QStringLiteral("台费"), QStringLiteral("商品"), QStringLiteral("充值"),
                  QStringLiteral("服务 "), QStringLiteral("助教") },
              QStringLiteral("未知")),
            column("数量", "integral", CellKind::MoneyText), column("添加时间", "time") },
        rowsInKeyOrder(data.value(QLatin1String("data")).toObject()), {} } };
}
