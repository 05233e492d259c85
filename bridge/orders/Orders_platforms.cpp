/*
 * Binds the venue's shops to the two coupon platforms and exposes the voucher calls to the front
 * end. Asking for an authorisation page answers its address at once and, unless that platform's
 * polling flag is already set, starts one background job. The job's result comes back queued to a
 * handler that stores the binding and emits an `auth_sync` payload. That payload has the shape
 * `getAuthcode` reads, where its number picks which platform's products are synchronised. The
 * voucher methods at the end pass argument and reply straight through.
 */
#include "bridge/orders/Orders.h"

#include "app/state/globals.h"
#include "billing/coupons/DouyinCatalogue.h"
#include "billing/coupons/DouyinVouchers.h"
#include "billing/coupons/MeituanCatalogue.h"
#include "billing/coupons/MeituanVouchers.h"
#include "billing/coupons/PlatformBinding.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/jobs/PlatformAuthJobs.h"

#include <QDebug>

// The binding of the venue's Meituan and Douyin shops (the authorisation pages, their results,
// the status, the revocation and the shop choices).

QJsonObject Orders::getHttpAuth()
{
    // The same state goes into the page address and into the job's relay address, which ties the
    // job to the page the user is shown.
    const QString state = PlatformBinding::meituanState();
    const QJsonObject reply { { "status", 200 }, { "data", PlatformBinding::meituanAuthPageUrl(state) } };
    bool idle = false;
    // Atomic test-and-set: of two quick calls, only the one that turns the flag from false to true
    // starts a job. The other still gets its page address.
    if (g_bMeituanAuthPolling.compare_exchange_strong(idle, true)) {
        auto *job = new MeiTuan;
        job->setData(PlatformBinding::meituanRelayUrl(state));
        // Queued: the result is stored on this object's (the GUI) thread.
        connect(
            job, &MeiTuan::finishedMeiTuanHttp, this, &Orders::onMeituanAuthFinished, Qt::QueuedConnection);
        // The job has no parent, so it must delete itself once its thread has ended. Both
        // connections are made before `start()`, so no signal can be missed.
        connect(job, &QThread::finished, job, &QObject::deleteLater);
        job->start();
    }
    qDebug() << "returnData"
             << "Orders::getHttpAuth";
    return reply;
}

QJsonObject Orders::getHttpAuthClose()
{
    // Clears the flag and leaves the job object alone. From then on `getHttpAuth` can start a job
    // again.
    g_bMeituanAuthPolling = false;
    return BridgeReply::ok(QStringLiteral("成功"));
}

void Orders::onMeituanAuthFinished(QJsonObject result)
{
    qDebug() << "thread finishedMeiTuanHttp" << HttpMgr::RedactedForLog(result);
    const PlatformBinding::MeituanGrant grant = PlatformBinding::MeituanGrant::from(result);
    PlatformBinding::forgetMeituanState();
    PlatformBinding::storeMeituanGrant(grant, true, "Orders::getAuthcode", __LINE__);
    PlatformBinding::relayToChainGroup(grant, "Orders::getHttpAuth");
    // Sync 1 selects the Meituan branch of `getAuthcode`. It is announced last, after the grant is
    // stored, because that branch reads the stored token and shop.
    drivingGetAuthcode(QJsonObject { { "auth_sync", QJsonObject { { "sync", 1 } } } });
}

void Orders::onDouyinAuthFinished(QJsonObject result)
{
    qDebug() << "thread finishedMeiTuanHttp" << HttpMgr::RedactedForLog(result);
    PlatformBinding::forgetDouyinKey();
    // An id that is missing from the result, or is not a string, arrives here as empty text.
    PlatformBinding::storeDouyinBinding(result.value(QStringLiteral("poi_id")).toString(),
        result.value(QStringLiteral("account_id")).toString(), "Orders::getAuthcode", __LINE__);
    drivingGetAuthcode(QJsonObject { { "auth_sync", QJsonObject { { "sync", 2 } } } });
}

// The payload is captured by value, so it outlives the caller's copy. With `this` as context the
// signal is emitted on this object's thread, and is dropped if the object is destroyed first.
void Orders::drivingGetAuthcode(QJsonObject data)
{
    qDebug() << "Orders::drivingGetAuthcode";
    // Delivered by the event loop after the caller has returned, whatever thread calls.
    QMetaObject::invokeMethod(
        this, [this, data] { emit drivingGetAuthcodeChanged(data); }, Qt::QueuedConnection);
    qDebug() << "Orders::drivingGetAuthcode";
}

// A request of {"auth_sync":{"sync":2}} fetches the Douyin products. A missing or non-numeric sync
// reads as 0 and ends in the failure reply.
QJsonObject Orders::getAuthcode(QJsonObject value)
{
    qDebug() << HttpMgr::RedactedForLog(value) << "Orders::getAuthcode";
    // A binding is stored by its result handler; a statement in the request is never run.
    const int sync
        = value.value(QStringLiteral("auth_sync")).toObject().value(QStringLiteral("sync")).toInt();
    if (sync == 1) {
        getShopdealgou(g_strMeituanToken, g_strMeituanOpenShopUuid);
        return BridgeReply::ok(QStringLiteral("同步成功"));
    }
    if (sync == 2) {
        const QJsonObject products = getdouyinAccountId(g_strDouyinAccountId);
        qDebug() << products << "Orders::getAuthcode";
        return BridgeReply::ok(QStringLiteral("同步成功"));
    }
    return BridgeReply::fail(QStringLiteral("同步失败"));
}

QJsonObject Orders::sessiontimeout()
{
    PlatformBinding::renewMeituanToken();
    return QJsonObject();
}

QJsonObject Orders::authorizationStatus()
{
    return PlatformBinding::authorizationStatus();
}

QJsonObject Orders::revokeAuthorization(int type)
{
    switch (PlatformBinding::revoke(type)) {
    case PlatformBinding::RevokeOutcome::Revoked:
        return BridgeReply::ok(QStringLiteral("解除授权成功"));
    case PlatformBinding::RevokeOutcome::NotStored:
        return BridgeReply::fail(QStringLiteral("解除授权失败"));
    // Leaves the switch for the parameter error below, which also serves as the return for a value
    // outside the three outcomes.
    case PlatformBinding::RevokeOutcome::BadType:
        break;
    }
    return BridgeReply::fail(QStringLiteral("传参失败"));
}

QJsonObject Orders::meituanChain(QString value)
{
    // The shop is set before its products are fetched. The fetch uses the chain token, whereas
    // `getAuthcode` uses the single shop's token.
    PlatformBinding::setMeituanShop(value);
    getShopdealgou(g_strMeituanChainToken, value);
    return QJsonObject();
}

QJsonObject Orders::setShop(QString value)
{
    if (!PlatformBinding::setDouyinShop(value))
        return QJsonObject { { "message", QStringLiteral("认领失败") }, { "status", 400 } };
    return QJsonObject { { "message", QStringLiteral("认领成功") }, { "status", 200 } };
}

QJsonObject Orders::getDouyinHttpAuth()
{
    const QString key = PlatformBinding::douyinKey();
    const QJsonObject reply { { "status", 200 }, { "data", douyinAuthPageUrl(key) } };
    qDebug() << reply << "Orders::getDouyinHttpAuth";
    bool idle = false;
    // This flag is separate from the Meituan one, so both platforms can be waiting for an
    // authorisation at the same time.
    if (g_bDouyinAuthPolling.compare_exchange_strong(idle, true)) {
        auto *job = new DouYin;
        job->setData(douyinRelayUrl(key));
        connect(job, &DouYin::finishedDouYinHttp, this, &Orders::onDouyinAuthFinished, Qt::QueuedConnection);
        connect(job, &QThread::finished, job, &QObject::deleteLater);
        job->start();
    }
    return reply;
}

QJsonObject Orders::getDouyinHttpAuthClose()
{
    g_bDouyinAuthPolling = false;
    return BridgeReply::ok(QStringLiteral("成功"));
}

QJsonObject Orders::selectShop(QString value)
{
    return selectDouyinShops(value);
}

QJsonObject Orders::getdouyinAccountId(QString value)
{
    // Also called by `getAuthcode` with the stored account id, so a change here affects the sync
    // after a binding too.
    return syncDouyinProducts(value);
}

QJsonObject Orders::antiVerifyCouponPrepare(QJsonObject value)
{
    return prepareVoucher(value);
}

QJsonObject Orders::meituanverifyCoupon(QJsonObject value)
{
    return meituanVerify(value);
}

QJsonObject Orders::douyinverifyCoupon(QJsonObject value)
{
    return douyinVerify(value);
}

QJsonObject Orders::selectAntiVerifyCoupon()
{
    return selectVoucherUses();
}

QJsonObject Orders::antiVerifyCoupon(QJsonObject value)
{
    return reverseVoucher(value);
}

QJsonObject Orders::antiVerifyCouponmeituan(QJsonObject value)
{
    return meituanReverse(value);
}

QJsonObject Orders::antiVerifyCoupondouyin(QJsonObject value)
{
    return douyinReverse(value);
}

QJsonObject Orders::getOnlineCouponInfo(QJsonObject value)
{
    return onlineCouponInfo(value);
}
