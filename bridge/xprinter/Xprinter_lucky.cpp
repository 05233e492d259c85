/*
 * Hands lucky-draw requests on to LuckyActivities and PrizeDraw and returns their JSON replies.
 * Requests that change data go through committed(), which opens a transaction, runs the write
 * inside it and logs the reply; each passes its own failure text. The lists are plain reads that
 * call LuckyActivities directly, without a transaction.
 */
#include "bridge/xprinter/Xprinter.h"

#include "billing/lucky/LuckyActivities.h"
#include "billing/lucky/PrizeDraw.h"
#include "bridge/CommittedReply.h"
#include "db/TransactionScope.h"

#include <QDebug>

namespace {

// One write of the lucky draw: stored whole, or not at all.
QJsonObject committed(const char *owner, const std::function<QJsonObject()> &write, const QString &failMessage)
{
    // The scope has to be open before write() is called. The next statement runs write() while
    // building its arguments, so all of its database work falls inside tx, and commitOnSuccess
    // then decides by the reply.
    TransactionScope tx(owner);
    const QJsonObject reply = CommittedReply::commitOnSuccess(tx, write(), failMessage);
    qDebug() << owner << reply;
    return reply;
}

} // namespace

QJsonObject Xprinter::insertActivity(QJsonObject data)
{
    qDebug() << "Xprinter::insertActivity" << data;
    // The lambda holds data by reference, which works because committed() calls it before
    // returning; a write kept for later would need its own copy.
    return committed("Xprinter::insertActivity", [&] { return LuckyActivities::insertActivity(data); },
        QStringLiteral("新增失败"));
}

QJsonObject Xprinter::updateActivity(QJsonObject data)
{
    qDebug() << "Xprinter::updateActivity" << data;
    return committed("Xprinter::updateActivity", [&] { return LuckyActivities::updateActivity(data); },
        QStringLiteral("修改失败"));
}

QJsonObject Xprinter::updateisOnline(QJsonObject data)
{
    qDebug() << "Xprinter::updateisOnline" << data;
    return committed("Xprinter::updateisOnline", [&] { return LuckyActivities::updateOnline(data); },
        QStringLiteral("修改失败"));
}

QJsonObject Xprinter::deleteActivity(int id)
{
    qDebug() << "Xprinter::deleteActivity" << id;
    return committed("Xprinter::deleteActivity", [&] { return LuckyActivities::deleteActivity(id); },
        QStringLiteral("删除失败"));
}

QJsonObject Xprinter::selectActivity(QJsonObject value)
{
    qDebug() << "Xprinter::selectActivity" << value;
    // The flag is the one difference from selectActivityById, which passes false to the same
    // list().
    return LuckyActivities::list(value, true);
}

QJsonObject Xprinter::selectActivityById(QJsonObject value)
{
    qDebug() << "Xprinter::selectActivityById" << value;
    return LuckyActivities::list(value, false);
}

QJsonObject Xprinter::insertPrize(QJsonObject data)
{
    qDebug() << "Xprinter::insertPrize" << data;
    return committed("Xprinter::insertPrize", [&] { return LuckyActivities::insertPrize(data); },
        QStringLiteral("添加失败"));
}

QJsonObject Xprinter::deletePrize(int id)
{
    qDebug() << "Xprinter::deletePrize" << id;
    return committed("Xprinter::deletePrize", [&] { return LuckyActivities::deletePrize(id); },
        QStringLiteral("删除失败"));
}

QJsonObject Xprinter::selectPrize()
{
    return LuckyActivities::selectPrize();
}

QJsonObject Xprinter::exchangePrize(QJsonObject data)
{
    return committed("Xprinter::exchangePrize", [&] { return PrizeDraw::exchange(data); },
        QStringLiteral("抽奖失败"));
}
