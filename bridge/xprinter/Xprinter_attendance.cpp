/*
 * Records staff punches made by fingerprint and edits the stored attendance rows. A punch takes
 * two steps: insertAttendance only arms this instance and returns, and the row is written later,
 * when the reader's owner reports a press through returnStateChanged. The page learns the outcome
 * from the owner's attendancess signal, "1" for a written row and "2" for a failure. The pending
 * kind belongs to the calling instance, while the person pressed is kept on the owner.
 */
#include "bridge/xprinter/Xprinter.h"

#include "db/Database.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QtDebug>

namespace {

qint64 integerOf(const QJsonObject &value, const char *key)
{
    return JsonRead::integerOr(value.value(QLatin1String(key)), 0);
}

} // namespace

QJsonObject Xprinter::insertAttendance(QJsonObject value)
{
    qDebug() << value << "Xprinter::insertAttendance";
    Xprinter *owner = readerOwner();
    owner->setFingerMode(FingerMode::Attendance);
    // The mode is already set when the device opens, so the first press is read as attendance. If
    // no device answers, the method returns before a new punch is armed.
    const QJsonObject reply = zkFingerDetection();
    qDebug() << reply << reply.value(QStringLiteral("status")).toInt();
    if (reply.value(QStringLiteral("status")).toInt() != 200)
        return reply;
    m_attendanceType = int(integerOf(value, "type"));
    // The connection outlives the punch, so it is dropped before being made again; otherwise a
    // second call would have one press delivered twice to this instance.
    disconnect(owner, &Xprinter::returnStateChanged, this, &Xprinter::onAttendanceResult);
    connect(owner, &Xprinter::returnStateChanged, this, &Xprinter::onAttendanceResult);
    return reply;
}

void Xprinter::onAttendanceResult(bool recognised)
{
    qDebug() << recognised << m_attendanceType << "Xprinter::onAttendanceResult";
    const int type = m_attendanceType;
    // A press with no punch waiting (already taken, or of no known kind) records and tells nothing.
    if (type != 1 && type != 2)
        return;
    // Cleared before anything is emitted, so one press uses up one punch, even an unrecognised
    // one: after "2" the page must call insertAttendance again.
    m_attendanceType = 0;
    Xprinter *owner = readerOwner();
    if (!recognised) {
        emit owner->attendancess(QStringLiteral("2"));
        return;
    }
    // The page hears of the punch once its row is written.
    const bool written = Write::run(
        { QStringLiteral("insert into attendance(attendanceTime,name,roleId,adminId,attendanceType) values(?,?,?,?,?)"),
          { SystemClock::now().toString(TimeText::kDateTime), owner->m_adminName, owner->m_roleId, owner->m_adminId,
            type } },
        Mirror::None, "Xprinter::onAttendanceResult", __LINE__);
    emit owner->attendancess(written ? QStringLiteral("1") : QStringLiteral("2"));
}

QJsonObject Xprinter::updateAttendance(QJsonObject value)
{
    // The five columns are all overwritten: a number missing from the request is stored as 0 and a
    // missing text as an empty one, so callers send the whole row.
    const bool ok = Write::run(
        { QStringLiteral("update attendance set adminId=?,name=?,start=?,end=?,roleId=? where id=?"),
          { integerOf(value, "adminId"), value.value(QStringLiteral("name")).toString(),
            value.value(QStringLiteral("start")).toString(), value.value(QStringLiteral("end")).toString(),
            integerOf(value, "roleId"), integerOf(value, "id") } },
        Mirror::None, "Xprinter::updateAttendance", __LINE__);
    const QJsonObject reply
        = ok ? BridgeReply::ok(QStringLiteral("修改成功")) : BridgeReply::fail(QStringLiteral("修改失败"));
    qDebug() << reply << "Xprinter::updateAttendance";
    return reply;
}

QJsonObject Xprinter::selectAttendance()
{
    const QJsonObject reply
        = BridgeReply::ok(QStringLiteral("查询成功"), Database::selectList(QStringLiteral("select * from attendance")));
    qDebug() << "Xprinter::selectAttendance" << reply.value(QStringLiteral("data")).toObject().size();
    return reply;
}

QJsonObject Xprinter::deleteAttendance(int id)
{
    // An id that matches no row removes nothing and is answered as a failure, like a statement
    // that failed.
    const auto removed = Write::runCounted({ QStringLiteral("delete from attendance where id = ?"), { id } },
                                           Mirror::None, "Xprinter::deleteAttendance", __LINE__);
    return removed && *removed > 0 ? BridgeReply::ok(QStringLiteral("删除成功"))
                                   : BridgeReply::fail(QStringLiteral("删除失败"));
}
