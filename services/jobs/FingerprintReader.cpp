/*
 * Turns presses on a fingerprint device into enrolments, sign-ins, attendance events or member
 * look-ups. open() obtains the library, the device and a template cache, then starts a thread
 * running loop(), which captures a template, hands it to onPress() and sleeps in pause().
 * onPress() passes it to enrol() or identify(), and both answer by emitting signals. The owner
 * steers the thread through atomic flags set by setMode(), which enrolment and sign-in also change
 * from the polling thread. close() must join that thread before releasing the handles, since the
 * loop uses them without a lock.
 */
#include "services/jobs/FingerprintReader.h"

#include "app/state/globals.h"
#include "services/notices/TTsMessageClass.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtDebug>

#include <chrono>

namespace {

std::atomic<int> g_pollInterval { 1000 };
// Numbers the connection names so that each is unique in the process. Qt replaces an existing
// connection when its name is added again, so a reopened reader must not reuse one.
std::atomic<int> g_connectionCount { 0 };

constexpr int kDefaultThreshold = 150;

// The polling thread's own connection to the local database file, closed with the scope.
class ThreadConnection
{
public:
    explicit ThreadConnection(const QString &file)
        : m_name(QStringLiteral("fingerprint-%1").arg(++g_connectionCount))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(file);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=2000"));
        db.open();
    }
    ~ThreadConnection()
    {
        {
            // The local handle lives in an inner block because removeDatabase() needs every handle
            // to the connection gone first; passing false keeps the lookup from opening the
            // database.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(m_name);
    }
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    QString m_name;
};

thread_local ThreadConnection *t_connection = nullptr;

} // namespace

FingerprintReader::FingerprintReader(QObject *parent)
    : QObject(parent)
{
    // Speech belongs to the GUI thread: texts from the polling thread are queued to it.
    connect(this, &FingerprintReader::said, TTsMessageClass::instance(), &TTsMessageClass::speak,
            Qt::QueuedConnection);
}

FingerprintReader::~FingerprintReader()
{
    close();
}

void FingerprintReader::setPollInterval(int msecs)
{
    g_pollInterval.store(msecs);
}

bool FingerprintReader::isOpen() const
{
    return m_hDevice != nullptr;
}

bool FingerprintReader::open()
{
    if (m_hDevice) {
        qDebug() << "Already Init";
        return true;
    }
    m_library = FingerprintLibrary::current();
    if (!m_library)
        return false;
    // Without init the device cannot be trusted to answer; a library lacking it is no reader.
    const auto initialised = m_library->init();
    if (!initialised || *initialised != 0) {
        qDebug() << "Init ZKFPM fail";
        return false;
    }
    const auto device = m_library->openDevice(0);
    if (!device || !*device) {
        qDebug() << "Open sensor fail";
        // Each failing step undoes the earlier ones in reverse, and the handle members are filled
        // only after all three steps succeed, so isOpen() stays false after a failed open.
        m_library->terminate();
        return false;
    }
    const auto cache = m_library->cacheInit();
    if (!cache || !*cache) {
        qDebug() << "Create DBCache fail";
        m_library->closeDevice(*device);
        m_library->terminate();
        return false;
    }
    m_hDevice = *device;
    m_hDBCache = *cache;
    m_captureCheck = true;
    m_library->setParameter(m_hDevice, FingerprintLibrary::kCaptureCheck, 1);
    m_imageWidth = m_library->parameter(m_hDevice, FingerprintLibrary::kImageWidth).value_or(0);
    m_imageHeight = m_library->parameter(m_hDevice, FingerprintLibrary::kImageHeight).value_or(0);
    m_nextTemplateId = 1;
    m_enrollIndex = 0;
    // What loop() reads is stored before the thread starts. The stop flag must be cleared too, or
    // a reader reopened after close() would leave its loop at once.
    m_databaseFile = g_dbLocal.databaseName();
    m_bStop.store(false);
    m_thread = std::thread([this] { loop(); });
    qDebug() << "Init Succ";
    return true;
}

bool FingerprintReader::present()
{
    if (!m_library)
        return false;
    const auto answer = m_library->init();
    return answer && *answer == 1;
}

bool FingerprintReader::close()
{
    const bool wasOpen = m_hDevice != nullptr;
    // The thread is stopped and joined before the device and the buffers it uses go.
    {
        // The flag is set under the mutex so that the change cannot fall between pause() testing
        // it and going to sleep, which would lose the wake-up and delay the join by an interval.
        std::lock_guard<std::mutex> guard(m_stopLock);
        m_bStop.store(true);
    }
    m_stopWake.notify_all();
    // A thread cannot join itself, so close() must not run in a slot called directly from one of
    // the polling thread's signals.
    if (m_thread.joinable())
        m_thread.join();
    if (m_library && m_hDevice) {
        m_library->closeDevice(m_hDevice);
        m_library->terminate();
    }
    m_hDevice = nullptr;
    m_nextTemplateId = 1;
    if (m_library && m_hDBCache)
        m_library->cacheFree(m_hDBCache);
    m_hDBCache = nullptr;
    return wasOpen;
}

void FingerprintReader::setMode(Mode mode)
{
    switch (mode) {
    // Enrol leaves the other two flags alone, so the earlier mode returns when enrolment ends:
    // from MemberSearch the flags go from 0, true, true to 1, true, true and back after the third
    // press.
    case Mode::Enrol:
        m_register.store(1);
        break;
    case Mode::Login:
        // After the sign-in the presses serve attendance, not a member search left from before.
        m_register.store(0);
        m_loggedIn.store(false);
        m_memberSearch.store(false);
        break;
    case Mode::Attendance:
        m_register.store(0);
        m_loggedIn.store(true);
        m_memberSearch.store(false);
        break;
    case Mode::MemberSearch:
        m_register.store(0);
        m_loggedIn.store(true);
        m_memberSearch.store(true);
        break;
    }
}

FingerprintReader::Mode FingerprintReader::mode() const
{
    if (m_register.load())
        return Mode::Enrol;
    if (!m_loggedIn.load())
        return Mode::Login;
    return m_memberSearch.load() ? Mode::MemberSearch : Mode::Attendance;
}

bool FingerprintReader::pause()
{
    std::unique_lock<std::mutex> guard(m_stopLock);
    m_stopWake.wait_for(guard, std::chrono::milliseconds(g_pollInterval.load()), [this] { return m_bStop.load(); });
    return !m_bStop.load();
}

void FingerprintReader::loop()
{
    ThreadConnection connection(m_databaseFile);
    t_connection = &connection;
    QByteArray image(qMax(0, m_imageWidth) * qMax(0, m_imageHeight), '\0');
    QByteArray templ;
    while (!m_bStop.load()) {
        m_library->deviceCount();
        const auto r = m_library->acquire(m_hDevice, &image, &templ);
        if (r && *r == 0) {
            // A press the capture check calls incomplete is dropped and the next one taken at once.
            if (m_captureCheck) {
                const auto status = m_library->parameter(m_hDevice, FingerprintLibrary::kCaptureCheckStatus);
                // All five low bits must be set: 15 gives 15 and is dropped, while 31 and 63 both
                // give 31 and pass. Without a status the press is accepted.
                if (status && (*status & 31) != 31)
                    continue;
            }
            onPress(templ);
        } else if (r && *r == FingerprintLibrary::kCaptureFailed) {
            emit said(QStringLiteral("录入失败"));
        }
        if (!pause())
            break;
    }
    t_connection = nullptr;
}

void FingerprintReader::onPress(const QByteArray &templ)
{
    if (m_register.load()) {
        // A library that cannot compare or merge would enrol whatever is pressed.
        if (!m_library->canEnrol()) {
            m_enrollIndex = 0;
            m_register.store(0);
            emit said(QStringLiteral("录入失败"));
            emit enrolled(QStringLiteral("-1"));
            return;
        }
        emit said(QStringLiteral("录入成功"));
        enrol(templ);
    } else {
        identify(templ);
    }
}

void FingerprintReader::enrol(const QByteArray &templ)
{
    // The index counts the presses held. The first is stored unchecked, the second is compared
    // with the first and the third with the second, then all three are merged; a mismatch sends
    // the count back to 0 and ends enrolment.
    const int k = m_enrollIndex;
    qDebug() << "enrol press" << k;
    if (k >= 3) {
        m_enrollIndex = 0;
        return;
    }
    if (k > 0) {
        const int score = m_library->match(m_hDBCache, m_enrollTemplates[k - 1], templ).value_or(0);
        if (score < 1) {
            m_enrollIndex = 0;
            m_register.store(0);
            emit said(QStringLiteral("前后指纹不匹配，请重新点击录入指纹重新录取三次"));
            return;
        }
    }
    m_enrollTemplates[k] = templ;
    m_enrollIndex = k + 1;
    if (m_enrollIndex < 3)
        return;

    m_enrollIndex = 0;
    m_register.store(0);
    QByteArray merged;
    const auto r = m_library->merge(m_hDBCache, m_enrollTemplates[0], m_enrollTemplates[1], m_enrollTemplates[2],
                                    &merged);
    if (!r || *r != 0 || merged.isEmpty())
        return;
    // The id is used up even when the add fails. identify() does not look in this cache but
    // compares with templates from the database, so a new finger is recognised only once its text
    // is stored there.
    const auto added = m_library->cacheAdd(m_hDBCache, m_nextTemplateId++, merged);
    if (added && *added == 0) {
        const QString text = QString::fromLatin1(m_library->blobToBase64(merged).value_or(QByteArray()));
        emit enrolled(text.isEmpty() ? QStringLiteral("-1") : text);
    }
    m_library->cacheCount(m_hDBCache);
}

void FingerprintReader::identify(const QByteArray &templ)
{
    // Read once, so that a setMode() call from another thread during the search cannot make the
    // query and the emitted signal disagree.
    const Mode mode = this->mode();
    QSqlDatabase db = t_connection ? t_connection->db() : QSqlDatabase();

    // Stays at 150 when the query fails, the table is empty or the value is below 1: a stored 0
    // gives 150, a stored 80 gives 80.
    int threshold = kDefaultThreshold;
    QSqlQuery stadium(db);
    // The venue sets 1 to 1000; a setting never made (0, empty) would let any finger through.
    if (stadium.exec(QStringLiteral("select zkfingerScore from stadium")) && stadium.next()
        && stadium.value(0).toInt() >= 1)
        threshold = stadium.value(0).toInt();

    // Only people who may still be served are recognised: members holding an active record,
    // staff whose role has not been taken away.
    QSqlQuery rows(db);
    const bool members = mode == Mode::MemberSearch;
    rows.exec(members ? QStringLiteral("select tel, keys from user where status = 1 and keys is not null and keys != ''")
                      : QStringLiteral("select id, account, name, role_id, keys from admin where role_id > 0 and keys "
                                       "is not null and keys != ''"));

    // A cache of its own for each identification, released at its end.
    const FingerprintLibrary::Handle cache = m_library->cacheInit().value_or(nullptr);
    bool matched = false;
    int adminId = 0, roleId = 0, nextId = 1;
    QString account, name, tel;
    while (cache && !matched && rows.next()) {
        const auto blob = m_library->base64ToBlob(rows.value(QStringLiteral("keys")).toString().toLatin1());
        if (!blob || blob->isEmpty()) {
            qDebug() << "Failed ZKFPM_Base64ToBlob";
            continue;
        }
        const auto added = m_library->cacheAdd(cache, nextId++, *blob);
        if (added && *added != 0) {
            qDebug() << "Failed ZKFPM_DBAdd";
            continue;
        }
        const auto score = m_library->match(cache, *blob, templ);
        if (!score)
            break;
        // The score must exceed the threshold: at 150, a score of 150 fails and 151 passes. The
        // first row above it wins, not the best one, so scores of 120, 160 and 300 pick the second
        // row.
        if (*score <= threshold) {
            qDebug() << "Failed TAVPM_DBMatch";
            continue;
        }
        matched = true;
        if (members) {
            tel = rows.value(QStringLiteral("tel")).toString();
        } else {
            adminId = rows.value(QStringLiteral("id")).toInt();
            account = rows.value(QStringLiteral("account")).toString();
            name = rows.value(QStringLiteral("name")).toString();
            roleId = rows.value(QStringLiteral("role_id")).toInt();
        }
    }
    if (cache)
        m_library->cacheFree(cache);
    qDebug() << "identified" << int(mode) << matched << adminId;

    switch (mode) {
    case Mode::Login:
        // Without a match the locals keep their initial values, so the signal carries an empty
        // account and id 0, and the next press is still a sign-in attempt.
        emit staffLogin(account, adminId);
        if (matched)
            m_loggedIn.store(true);
        break;
    case Mode::MemberSearch:
        emit memberFound(tel);
        break;
    case Mode::Attendance:
        emit staffPress(matched, adminId, name, roleId);
        break;
    // Reached when enrolment was switched on after onPress() had tested the flag; the search
    // result is then dropped.
    case Mode::Enrol:
        break;
    }
}
