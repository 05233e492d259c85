/*
 * Measures how long a billing record has run and how many of those seconds the member's time card
 * pays. The end moment is settled first, since both the total and the deduction are counted up to
 * it. Types 2 and 3 then deduct from that total, while the other types count again from a begin
 * moment chosen by fallbacks. Without a time card the deduction step is skipped and its figures
 * stay 0.
 */
#include "billing/kernel/TermCard.h"
#include "billing/kernel/PassLog.h"

#include <QDateTime>
#include <QDebug>

#include <algorithm>

namespace {

// Shared by parsing and logging. The hours run from 00 to 23, as the format has no AM/PM part.
const QString kFormat = QStringLiteral("yyyy-MM-dd hh:mm:ss");

} // namespace

TermCardInfo TermCard::calculateTermCardSeconds(const QJsonObject &record, const BillingMemberCard &card,
    qint64 referenceSeconds, const QString &referenceText)
{
    TermCardInfo info;
    info.startText = record.value(QStringLiteral("start")).toString();
    info.billingTimeText = record.value(QStringLiteral("billing_time")).toString();
    const int type = record.value(QStringLiteral("type")).toInt();
    qCDebug(passLog).noquote() << "[期限卡] 开始处理订单:" << record.value(QStringLiteral("id")).toInt()
                       << "类型:" << type;

    // Other card kinds leave usesCard false, so their seconds are never read into the balance.
    if (card.member_type == 4 || card.member_type == 2 || card.member_type == 3) {
        info.balanceBefore = card.second;
        info.usesCard = true;
    }

    const QDateTime start = QDateTime::fromString(info.startText, kFormat);
    // Local time, like the parsed texts, so the two can be subtracted.
    QDateTime reference = QDateTime::fromSecsSinceEpoch(referenceSeconds);
    const QString end = record.value(QStringLiteral("end")).toString();
    // Types 0 and 4 are measured to the reference even if the record has an end. For the others,
    // an empty or all-zero end counts as not ended.
    if (type != 0 && type != 4 && !end.isEmpty() && end != QLatin1String("0000-00-00 00:00:00"))
        reference = QDateTime::fromString(end, kFormat);

    // secsTo gives 0 when either side is invalid, so an unreadable start yields a total of 0.
    qint64 total = start.secsTo(reference);
    if (total < 0) {
        qWarning().noquote() << "时间计算错误：开始时间晚于当前时间";
        total = 0;
    }
    info.totalSeconds = static_cast<int>(total);
    qCDebug(passLog).noquote() << "  - 开始时间:" << start.toString(kFormat);
    qCDebug(passLog).noquote() << "  - 当前时间:" << reference.toString(kFormat);
    qCDebug(passLog).noquote() << "  - 总时长:" << info.totalSeconds << "秒";

    if (!info.usesCard) {
        qCDebug(passLog).noquote() << "  - 无期限卡，抵扣: 0秒";
    } else {
        qCDebug(passLog).noquote() << "  - 期限卡原余额:" << info.balanceBefore << "秒";
        if (type == 2 || type == 3) {
            // A moved or merged record: the card pays its whole time, as far as its seconds go.
            qCDebug(passLog).noquote() << "  - 暂停/包段状态处理";
            // With a total of 3600, a balance of 5000 pays 3600 and keeps 1400; a balance of 3000
            // pays 3000 and keeps 0.
            info.deductedSeconds = std::max(0, std::min(info.balanceBefore, info.totalSeconds));
            info.balanceAfter = info.balanceBefore - info.deductedSeconds;
            qCDebug(passLog).noquote() << "    - 直接抵扣:" << info.deductedSeconds << "秒";
        } else {
            qCDebug(passLog).noquote() << "  - 正常计费状态处理";
            QDateTime from;
            // The value tested is the record's start, which the log lines call timer. A start that
            // is present but unreadable falls back to the reference, so nothing is due.
            if (!info.startText.isEmpty()) {
                from = start;
                if (!from.isValid()) {
                    from = reference;
                    qCDebug(passLog).noquote() << "    - timer无效，使用当前时间";
                }
            } else if (type == 4) {
                from = start;
                qCDebug(passLog).noquote() << "    - timer为空，type=4，使用开始时间";
            } else {
                // The caller's text counts only when the record has no start; if it cannot be
                // read, nothing is due either.
                from = QDateTime::fromString(referenceText, kFormat);
                if (!from.isValid()) {
                    from = reference;
                    qCDebug(passLog).noquote() << "    - 传入时间无效，使用当前时间";
                }
                qCDebug(passLog).noquote() << "    - timer为空，使用传入时间";
            }
            qint64 due = from.secsTo(reference);
            if (due < 0) {
                qWarning().noquote() << "    - timer时间晚于当前时间，设置为0";
                due = 0;
            }
            qCDebug(passLog).noquote() << "    - 使用的timer:" << from.toString(kFormat);
            qCDebug(passLog).noquote() << "    - 需扣除时间:" << due << "秒";
            // From 10:00:00 to 11:00:00, 3600 are due: a balance of 1800 pays 1800 and ends at 0.
            // A balance of exactly 3600 takes the other branch and also ends at 0.
            if (info.balanceBefore < due) {
                info.deductedSeconds = info.balanceBefore;
                info.balanceAfter = 0;
                qCDebug(passLog).noquote() << "    - 期限卡部分抵扣:" << info.deductedSeconds << "秒";
                qCDebug(passLog).noquote() << "    - 期限卡余额用完";
            } else {
                // Here due is at most balanceBefore, an int, so the cast loses nothing.
                info.deductedSeconds = static_cast<int>(due);
                info.balanceAfter = info.balanceBefore - info.deductedSeconds;
                qCDebug(passLog).noquote() << "    - 期限卡完全抵扣:" << info.deductedSeconds << "秒";
                qCDebug(passLog).noquote() << "    - 剩余期限卡:" << info.balanceAfter << "秒";
            }
        }
    }

    qCDebug(passLog).noquote() << "=== 期限卡信息 ===";
    qCDebug(passLog).noquote() << "原始开始时间:" << info.startText;
    qCDebug(passLog).noquote() << "现金计费开始时间:" << info.billingTimeText;
    qCDebug(passLog).noquote() << "总消费时长:" << info.totalSeconds << "秒";
    qCDebug(passLog).noquote() << "期限卡抵扣:" << info.deductedSeconds << "秒";
    qCDebug(passLog).noquote() << "期限卡余额(前):" << info.balanceBefore << "秒";
    qCDebug(passLog).noquote() << "期限卡余额(后):" << info.balanceAfter << "秒";
    qCDebug(passLog).noquote() << "使用期限卡:" << (info.usesCard ? "是" : "否");
    qCDebug(passLog).noquote() << "===================";
    return info;
}
