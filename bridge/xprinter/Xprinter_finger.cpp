/*
 * Runs the fingerprint reader for whichever bridge instance asks, always through the one instance
 * that owns it. A caller sets the mode first and then calls zkFingerDetection, which opens the
 * device and reports whether it is usable; a press arrives later as a signal of the owner, not as
 * a return value. Listeners therefore connect to the owner, even if another instance started the
 * reading. Installing the driver is a separate path that does not touch the reader object.
 */
#include "bridge/xprinter/Xprinter.h"

#include "app/state/AppPaths.h"
#include "platform/FingerprintDriver.h"
#include "platform/FingerprintLibrary.h"
#include "services/BridgeReply.h"
#include "services/jobs/FingerprintReader.h"

#include <QFileInfo>
#include <QtDebug>

namespace {

const char kDriverName[] = "Fingerprint Reader Driver 5.0.0.35";

FingerprintReader::Mode readerMode(Xprinter::FingerMode mode)
{
    switch (mode) {
    case Xprinter::FingerMode::Enrol:
        return FingerprintReader::Mode::Enrol;
    case Xprinter::FingerMode::Login:
        return FingerprintReader::Mode::Login;
    case Xprinter::FingerMode::Attendance:
        return FingerprintReader::Mode::Attendance;
    case Xprinter::FingerMode::MemberSearch:
        return FingerprintReader::Mode::MemberSearch;
    }
    // The switch has no default, so a compiler can warn when a mode is added without a mapping;
    // this return serves values outside the enumeration.
    return FingerprintReader::Mode::Login;
}

} // namespace

Xprinter *Xprinter::readerOwner()
{
    return g_pXprinter ? g_pXprinter : this;
}

FingerprintReader &Xprinter::reader()
{
    Xprinter *owner = readerOwner();
    // The reader is made on first use, even when that use is just reading a flag or closing.
    // Connecting inside this branch keeps one connection per signal, so a press is not reported
    // twice.
    if (!owner->m_reader) {
        owner->m_reader = new FingerprintReader;
        // The reader emits on its polling thread; the owner lives on the GUI thread, so each
        // result reaches it queued.
        connect(owner->m_reader, &FingerprintReader::enrolled, owner, &Xprinter::returnZKFinger);
        connect(owner->m_reader, &FingerprintReader::staffLogin, owner, &Xprinter::zkFingerLogins);
        connect(owner->m_reader, &FingerprintReader::memberFound, owner, &Xprinter::zkMemberSearch);
        connect(owner->m_reader, &FingerprintReader::staffPress, owner, &Xprinter::onReaderStaffPress);
    }
    return *owner->m_reader;
}

void Xprinter::setFingerMode(FingerMode mode)
{
    reader().setMode(readerMode(mode));
}

bool Xprinter::staffLoginDone()
{
    return reader().staffLoginDone();
}

void Xprinter::setStaffLoginDone(bool done)
{
    reader().setStaffLoginDone(done);
}

void Xprinter::onReaderStaffPress(bool recognised, int adminId, QString name, int roleId)
{
    // The three fields must be stored before the signal goes out, because onAttendanceResult reads
    // them from the owner while handling it. An unrecognised press overwrites them too.
    m_adminId = adminId;
    m_adminName = name;
    m_roleId = roleId;
    emit returnStateChanged(recognised);
}

QJsonObject Xprinter::zkFingerDetection()
{
    FingerprintReader &r = reader();
    // Opening is attempted on each call and judged by the state afterwards: the device must be
    // both open and present. The callers test the reply for status 200.
    r.open();
    const QJsonObject reply = r.isOpen() && r.present()
        ? BridgeReply::ok(QStringLiteral("指纹设备正常"))
        : BridgeReply::fail(QStringLiteral("未检测到指纹设备，请重新插拔之后,退出此界面，重新点击"));
    qDebug() << reply << "Xprinter::zkFingerDetection";
    return reply;
}

QJsonObject Xprinter::createZKFingers()
{
    // The mode is shared by all instances through the owner, so this replaces whatever another
    // caller had set, and it stays in force even if no device is found.
    setFingerMode(FingerMode::Enrol);
    const QJsonObject reply = zkFingerDetection();
    if (reply.value(QStringLiteral("status")).toInt() != 200)
        qDebug() << reply << "Xprinter::createZKFingers";
    return reply;
}

QJsonObject Xprinter::zkFingerMemberSearch()
{
    setFingerMode(FingerMode::MemberSearch);
    const QJsonObject reply = zkFingerDetection();
    if (reply.value(QStringLiteral("status")).toInt() != 200)
        qDebug() << reply << "Xprinter::zkFingerMemberSearch";
    return reply;
}

QJsonObject Xprinter::zkFingerclsoe()
{
    const QJsonObject reply
        = reader().close() ? BridgeReply::ok(QStringLiteral("关闭成功")) : BridgeReply::fail(QStringLiteral("关闭失败"));
    qDebug() << reply << "Xprinter::zkFingerclsoe";
    return reply;
}

QJsonObject Xprinter::zkFingerDriver()
{
    const QString appDir = AppPaths::applicationDirectory();
    const QString library = FingerprintLibrary::defaultPath(appDir);
    // "type" tells the page how it went: 2 for a driver already there, 1 for one installed now, 0
    // for neither. In the first two cases the library is loaded at once into the running program.
    if (FingerprintDriver::isInstalled(QString::fromLatin1(kDriverName), library)) {
        qDebug() << kDriverName << "is installed on this computer.";
        FingerprintLibrary::load(library);
        QJsonObject reply = BridgeReply::ok(QStringLiteral("您已经安装，无须再次安装"));
        reply.insert(QStringLiteral("type"), 2);
        return reply;
    }
    // From the configuration only: nothing the page sends names what is run.
    const QString installer = FingerprintDriver::installerPath(appDir);
    if (FingerprintDriver::runInstaller(installer)) {
        qDebug() << "Driver installation successful.";
        FingerprintLibrary::load(library);
        QJsonObject reply = BridgeReply::ok(QStringLiteral("安装成功"));
        reply.insert(QStringLiteral("type"), 1);
        return reply;
    }
    // An installer file that exists must have failed to run, while a missing one leads to the text
    // asking the user to download the driver.
    QJsonObject reply = BridgeReply::fail(QFileInfo::exists(installer) ? QStringLiteral("安装失败")
                                                                       : QStringLiteral("请去官网下载并安装指纹仪驱动"));
    reply.insert(QStringLiteral("type"), 0);
    return reply;
}
