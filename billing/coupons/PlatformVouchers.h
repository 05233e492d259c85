#pragma once

// What the vouchers bought on the coupon platforms need of the local database.

// Whether the ticket kind `id` is stored (Meituan 1000 and Douyin 1001 are inserted by the
// catalogue syncs when missing). A statement that fails counts as "not stored".
bool thirdPartyTicketExists(int id);

#include <QJsonObject>
#include <QString>

// The condition on `coupon` that keeps a coupon still bound to a bill not paid yet out of a
// catalogue's deletion of withdrawn deals: the bill's later bindings and the coupon's removal
// from it read the coupon's free minutes. It goes at the next sync after the bill is settled.
QString notOnAnUnpaidBill();

// One unit of a platform voucher used up at the counter: its row of `antiVerifyCoupon`.
struct VoucherUse
{
    QString receiptCode; // Meituan receipt code, Douyin verify id
    QString dealId; // Meituan deal id, Douyin certificate id
    QString timestamp; // seconds since the epoch
    qint64 tableId = 0;
    qint64 couponId = 0;
    qint64 ticketId = 0; // 1000 Meituan, 1001 Douyin
    qint64 billingId = -1; // -1: not known yet (the column keeps its default)
};

// The row of a unit recorded and not reversed (`dealId` empty: any deal); 0 when none.
qint64 recordedUse(const QString &receiptCode, const QString &dealId = QString());
// A unit in use whose bill is paid: the voucher's value is part of the settled bill, so it is not
// given back to the customer. The refusal's text, empty when the unit may be reversed.
QString paidBillRefusal(const QString &receiptCode);
// Marks a unit's use reversed (`dealId` empty: every deal of the code), queued for the mirror.
// The reply to the page: success, or that the platform reversed and the local row kept in use.
QJsonObject markReversed(const QString &receiptCode, const QString &dealId, const char *function, int line);
// Records a unit, queued for the mirror; its row id, 0 when it could not be stored.
qint64 recordUse(const VoucherUse &use, const char *function, int line);
// What the page is told of a unit used: the venue coupon it stands for ("antiVerifyCouponId"
// names its row for the coupon's binding to the bill).
QJsonObject couponUseElement(const QJsonObject &couponRow, qint64 useId);
