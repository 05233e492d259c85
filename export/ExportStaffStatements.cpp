/*
 * Builds the staff workbooks in two steps: a static gather() asks a statement for its rows, and
 * sheets() later describes the columns over the job's data. Shift handovers keep the whole reply,
 * so their rows sit one level down under "data"; the other jobs keep just that inner object and
 * walk it directly. Small helpers build the columns, and the commission lists for goods and
 * assistants share one set of closing columns. Cells that need more than one field, or a code
 * turned into a word, are computed per row by a lambda.
 */
#include "export/ExportStaffStatements.h"

#include "billing/kernel/Money.h"
#include "billing/statements/CommissionStatement.h"
#include "billing/statements/MemberStatement.h"
#include "billing/statements/ShiftHandover.h"
#include "services/JsonRead.h"

namespace {

// Passes the reply along beside its "data" object; sheets() of these jobs therefore reads `data`
// as the row set itself.
ExportOperation::Rows rowsOfReply(const QJsonObject &reply)
{
    return ExportOperation::fromReply(reply, reply.value(QLatin1String("data")).toObject());
}

ExportColumn column(const char *header, const char *key, CellKind kind = CellKind::Text)
{
    // Headers hold Chinese text and need UTF-8 decoding, while keys are read as Latin-1 and must
    // stay plain ASCII.
    return { QString::fromUtf8(header), QLatin1String(key), kind };
}

// A column whose text the row's value under `key` picks from `names` (1-based); any other value
// gives an empty cell.
ExportColumn namedColumn(const char *header, const char *key, QStringList names, int first)
{
    // The lambda keeps the bare `key` pointer and runs after this function has returned, so pass a
    // string literal or something else that outlives the column.
    return { QString::fromUtf8(header), QString(), CellKind::Text, Fallback::Empty,
        [key, names, first](const QJsonObject &row) {
            // `first` is the value that stands for names[0]. With two names and first = 4, 4 picks
            // the first, 5 the second, and 6 gives an empty cell. A missing value reads as -1,
            // below every `first` used here.
            const qint64 value = JsonRead::integerOr(row.value(QLatin1String(key)), -1);
            return QJsonValue(
                value >= first && value - first < names.size() ? names.at(int(value - first)) : QString());
        } };
}

// The commission columns every commission list ends with.
QVector<ExportColumn> commissionTail()
{
    // The member card list does not use this tail: it heads total_price differently and spells out
    // its own columns, so a change here has to be repeated there.
    return { column("标价总价", "total_price", CellKind::Money),
        column("实付金额", "actual_price", CellKind::Money),
        column("分销比例", "divideRate", CellKind::Number),
        column("实际分销金额", "dividePrice", CellKind::Money), column("分销人", "worker_name"),
        column("操作人", "admin_name") };
}

QVector<QJsonObject> rowsOf(const QJsonObject &rowSet)
{
    return rowsInKeyOrder(rowSet);
}

} // namespace

ExportOperation::Rows ExportJobLogging::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    const QJsonObject reply = ShiftHandover::handoverList(request);
    // The whole reply is stored as data here, unlike in rowsOfReply, which is why sheets() below
    // looks up "data" once more.
    return ExportOperation::fromReply(reply, reply);
}

QVector<ExportSheet> ExportJobLogging::sheets() const
{
    ExportColumn order = column("订单号", "order_id", CellKind::Id);
    // The helper has no fallback parameter, so the column is built first and its fallback replaced
    // before it goes into the list.
    order.fallback = Fallback::Zero;
    QVector<ExportColumn> columns { order, column("当前员工", "current"), column("接班员工", "accept"),
        column("上个班次开始时间", "start_time"), column("上个班次结束时间", "end_time") };
    // std::pair is spelled out so that each pair of literals decays to two const char pointers;
    // literals of different lengths would otherwise have no common element type to loop over.
    for (const auto &money : { std::pair { "上个班次总收入", "practical_proceeds" },
             std::pair { "上缴金额", "hand_in_money" }, std::pair { "预留金额", "be_extant_money" } }) {
        ExportColumn amount = column(money.first, money.second, CellKind::Money);
        amount.fallback = Fallback::Zero;
        columns << amount;
    }
    return { { QStringLiteral("销售流水"), columns, rowsOf(data.value(QLatin1String("data")).toObject()),
        {} } };
}

ExportOperation::Rows ExportAttendanceStatement::gather(QJsonObject request)
{
    return rowsOfReply(MemberStatement::attendance(request, true));
}

QVector<ExportSheet> ExportAttendanceStatement::sheets() const
{
    return { { QStringLiteral("员工考勤"),
        { column("流水号", "id", CellKind::Id), column("姓名", "name"),
            column("角色ID", "roleId", CellKind::Id), column("员工ID", "adminId", CellKind::Id),
            column("打卡时间", "attendanceTime"), column("打卡类型", "attendanceType") },
        rowsOf(data), {} } };
}

ExportOperation::Rows ExportmemberActivityStatement::gather(QJsonObject request)
{
    return rowsOfReply(MemberStatement::activity(request, true));
}

QVector<ExportSheet> ExportmemberActivityStatement::sheets() const
{
    return { { QStringLiteral("用户活跃"),
        { rankColumn(QStringLiteral("排名")), column("姓名", "name"), column("手机号", "tel") }, rowsOf(data),
        {} } };
}

ExportOperation::Rows ExportDivideStatement::gather(QJsonObject request)
{
    // Dropping the page keeps the export from being limited to the page the caller was viewing;
    // the same step opens the other commission gatherers.
    request.remove(QStringLiteral("page"));
    return rowsOfReply(CommissionStatement::commodities(request));
}

QVector<ExportSheet> ExportDivideStatement::sheets() const
{
    // The vector type is written out because a bare braced list cannot be the left operand of +.
    // The shared tail then follows the list's own columns.
    return { { QStringLiteral("分销报表"),
        QVector<ExportColumn> { column("分销编号", "id", CellKind::Id), column("类型", "type"),
            column("名称", "name"), column("单价", "unit_price", CellKind::Money),
            column("计价数量", "number", CellKind::Number) }
            + commissionTail(),
        rowsOf(data), {} } };
}

ExportOperation::Rows ExportAssistantWorkerStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    return rowsOfReply(CommissionStatement::assistants(request));
}

QString ExportAssistantWorkerStatement::unitPrice(const QJsonObject &row)
{
    // A missing mode reads as 0 and is therefore priced per piece.
    const qint64 mode = JsonRead::integerOr(row.value(QLatin1String("mode_id")), 0);
    // The source sends the price as text; a number is written with its cents all the same.
    const QJsonValue sent = row.value(QLatin1String("ass_price"));
    // A numeric 30 becomes "30.00" here; text passes through as sent, so its decimals are whatever
    // the source wrote.
    const QString price = sent.isDouble() ? Money::fixed(sent.toDouble()) : JsonRead::textOr(sent);
    const QString unit = JsonRead::textOr(row.value(QLatin1String("charge_type")));
    // Price "30.00" with charge type "小时" gives "30.00/小时".
    if (mode == 1 || mode == 5)
        return price + QLatin1Char('/') + unit;
    // The charge type is ignored in this mode: "15.00" gives "15.00/个".
    if (mode == 0)
        return price + QStringLiteral("/个");
    // Every other mode puts the charge type in front as a label: "包段" and "30.00" give
    // "包段30.00/小时起".
    return unit + price + QStringLiteral("/小时起");
}

QVector<ExportSheet> ExportAssistantWorkerStatement::sheets() const
{
    // Type 2 shows as 助教 and 3 as 事假; other types leave the cell empty. The unit price has no key
    // of its own, since it is put together from three fields of the row.
    return { { QStringLiteral("分销报表"),
        QVector<ExportColumn> { column("分销编号", "id", CellKind::Id), column("分组", "group_name"),
            namedColumn("类型", "type", { QStringLiteral("助教"), QStringLiteral("事假") }, 2),
            column("名称", "name"), column("等级", "level_name"),
            { QStringLiteral("单价"), QString(), CellKind::Text, Fallback::Empty,
                [](const QJsonObject &row) { return QJsonValue(unitPrice(row)); } },
            column("计价量", "min", CellKind::Number), column("计价数量", "number", CellKind::Number) }
            + commissionTail(),
        rowsOf(data), {} } };
}

ExportOperation::Rows ExportMemberWorkerStatement::gather(QJsonObject request)
{
    request.remove(QStringLiteral("page"));
    return rowsOfReply(CommissionStatement::memberCards(request));
}

QVector<ExportSheet> ExportMemberWorkerStatement::sheets() const
{
    // The type codes continue from the assistants' list: 4 shows as 办卡 and 5 as 续费.
    return { { QStringLiteral("分销报表"),
        QVector<ExportColumn> { column("订单编号", "order_id", CellKind::Id),
            { QStringLiteral("会员"), QString(), CellKind::Text, Fallback::Empty,
                [](const QJsonObject &row) {
                    // Name and phone share one cell; the space between them stays even when one of
                    // them is empty.
                    return QJsonValue(ExportJob::text(row.value(QLatin1String("name"))) + QLatin1Char(' ')
                        + ExportJob::text(row.value(QLatin1String("tel"))));
                } },
            namedColumn("类型", "type", { QStringLiteral("办卡"), QStringLiteral("续费") }, 4),
            column("卡类型", "card_name"), column("卡名称", "units_name"), column("卡等级", "level_name"),
            column("原价", "total_price", CellKind::Money),
            column("实付金额", "actual_price", CellKind::Money),
            column("分销比例", "divideRate", CellKind::Number),
            column("实际分销金额", "dividePrice", CellKind::Money), column("分销人", "worker_name"),
            column("操作人", "admin_name") },
        rowsOf(data), {} } };
}
