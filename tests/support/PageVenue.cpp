#include "support/PageVenue.h"

#include "app/StartUp.h"
#include "app/migrations/Migrations.h"
#include "app/state/globals.h"
#include "bridge/initialize/Initialize.h"
#include "db/Database.h"
#include "services/SystemClock.h"
#include "support/PageScript.h"
#include "tools/devcloud/CloudSeeder.h"

#include <QDebug>
#include <QDir>
#include <QSettings>
#include <QSqlDatabase>
#include <QTest>

#include <ctime>

using namespace PageScript;

PageVenue::PageVenue(const QString &owner, const QString &secret)
    : m_owner(owner)
    , m_secret(secret)
{
}

PageVenue::~PageVenue()
{
    stop();
}

bool PageVenue::fail(const QString &error)
{
    m_error = error;
    qWarning() << error;
    return false;
}

bool PageVenue::start(const std::function<bool()> &seed, const std::function<void(TestAppDir &)> &configure,
                      const QHash<QString, QString> &environment)
{
    if (!m_cloud.start())
        return fail(m_cloud.errorText());
    {
        QSqlDatabase cloud = m_cloud.open("catalogue");
        CloudSeeder seeder;
        const bool seeded = seeder.seedPermissionCatalogue(cloud);
        cloud.close();
        if (!seeded)
            return fail(seeder.errorText());
    }
    QSqlDatabase::removeDatabase("catalogue");
    m_service = std::make_unique<CloudService>(m_cloud.account());
    m_service->install(m_http);
    if (!m_http.start())
        return fail(QStringLiteral("the cloud's HTTP stand-in did not start"));

    m_appDir = std::make_unique<TestAppDir>();
    if (!m_appDir->isValid())
        return fail(QStringLiteral("no application directory"));
    const QString host = QStringLiteral("127.0.0.1:%1").arg(m_http.port());
    m_appDir->setConfig("ENV_PRODUCTION", "host", "127.0.0.1");
    m_appDir->setConfig("ENV_PRODUCTION", "port", m_cloud.port());
    m_appDir->setConfig("ENV_PRODUCTION", "database", CloudDatabase::kDatabase);
    m_appDir->setConfig("ENV_PRODUCTION", "name", CloudDatabase::kUser);
    m_appDir->setConfig("ENV_PRODUCTION", "pwd", CloudDatabase::kPassword);
    m_appDir->setConfig("ENV_PRODUCTION", "cloudScheme", "http"); // the plain stand-in on loopback
    m_appDir->setConfig("ENV_PRODUCTION", "cloudHost", host);
    m_appDir->setConfig("ENV_PRODUCTION", "firstLoginUrl", "http://" + host);
    m_appDir->setConfig("UPDATE", "host", host);
    m_appDir->setConfig("UPDATE", "testHost", host);
    if (configure)
        configure(*m_appDir);
    if (!registerVenue(seed))
        return false;
    markMigrationsDone();

    m_program = std::make_unique<RunningProgram>(m_appDir->path(), m_tmp.path());
    for (auto it = environment.constBegin(); it != environment.constEnd(); ++it)
        m_program->environment().insert(it.key(), it.value());
    // The DevTools port was free when chosen, but another test's process may bind it before the
    // program does: then the program is started once more on another port.
    bool attached = false;
    for (int attempt = 0; attempt < 2 && !attached; ++attempt) {
        if (attempt > 0)
            m_program->stop();
        const quint16 port = m_program->enableDevTools();
        if (!m_program->start())
            return fail(QStringLiteral("the program did not start"));
        attached = m_page.attach(port, QStringLiteral("qrc:/pages/index.html"));
    }
    if (!attached)
        return fail(QStringLiteral("no page to attach to"));
    const bool loggedIn
        = m_page.waitUntil(QStringLiteral("document.body.classList.contains('qt-mode')"
                                          " && !!document.querySelector('.login-page .login-submit')"),
                           60000)
          && m_page.waitUntil(QStringLiteral("document.querySelector('.login-account').textContent.includes(%1)")
                                  .arg(quoted(m_owner)))
          && (m_relayUrl.isEmpty()
              || m_page.evaluate(QStringLiteral("localStorage.setItem('tav.relayUrl', %1), true").arg(quoted(m_relayUrl)))
                     .toBool())
          && m_page.evaluate(typeInto(".login-password input", m_secret)).toBool()
          && m_page.evaluate(click(".login-submit")).toBool()
          && m_page.waitUntil(QStringLiteral("['#/home', '#/generalization'].includes(location.hash)"), 60000);
    return loggedIn || fail(QStringLiteral("the owner could not log in"));
}

// The venue's rows are written the way this release writes them, so nothing of an older release
// is left to repair: its starts run no once-only migration, as an installation's later starts
// would not. A flag the test set itself stays.
void PageVenue::markMigrationsDone()
{
    QSettings file(m_appDir->filePath(QStringLiteral("ini/pelk.ini")), QSettings::IniFormat);
    const auto done = [&](const QString &section, const QString &key) {
        if (!file.contains(section + QLatin1Char('/') + key))
            m_appDir->setConfig(section, key, 1);
    };
    for (const Migrations::Step &step : Migrations::series()) {
        if (step.kind == Migrations::Kind::Once || step.kind == Migrations::Kind::WhileZero
            || step.kind == Migrations::Kind::OnceThenEveryStart)
            done(QLatin1String(step.section), QLatin1String(step.key));
    }
    done(QStringLiteral("sync"), QStringLiteral("statement"));
    done(QStringLiteral("sync"), QStringLiteral("resetStatement"));
}

// Registers the venue through the first-run login, seeds it, then lets go of the local database
// and the cloud connection so that the program has them to itself.
bool PageVenue::registerVenue(const std::function<bool()> &seed)
{
    Database::Initialize();
    if (!g_dbLocal.isOpen())
        return fail(QStringLiteral("no local database"));
    const QJsonObject reply = Initialize(nullptr, 0).login(m_owner, m_secret, 1);
    if (reply.value("status").toInt() != 200)
        return fail(QStringLiteral("registration: ") + reply.value("message").toString());
    const bool seeded = !seed || seed();
    g_dbCloud.close();
    g_dbCloud = QSqlDatabase();
    QSqlDatabase::removeDatabase("mysql");
    m_appDir->closeDatabase();
    return seeded || fail(QStringLiteral("the test's rows could not be written"));
}

bool PageVenue::startPinned(const QString &pinned, const std::function<bool()> &seed,
                            const std::function<void(TestAppDir &)> &configure,
                            const QHash<QString, QString> &environment)
{
    const QString zone = QStringLiteral("Asia/Shanghai");
    qputenv("TZ", zone.toLatin1());
    tzset();
    SystemClock::pin(QDateTime::fromString(pinned, QStringLiteral("yyyy-MM-dd hh:mm:ss")));
    m_pinned = true;
    QHash<QString, QString> all = environment;
    all.insert(QString::fromLatin1(StartUp::kPinClockVariable), pinned);
    all.insert(QStringLiteral("TZ"), zone);
    return start(seed, configure, all);
}

bool PageVenue::startRunning(const QString &pinned, const std::function<bool()> &seed,
    const std::function<void(TestAppDir &)> &configure, const QHash<QString, QString> &environment)
{
    QHash<QString, QString> all = environment;
    all.insert(QString::fromLatin1(StartUp::kRunClockVariable), QStringLiteral("1"));
    return startPinned(pinned, seed, configure, all);
}

void PageVenue::stop()
{
    m_program.reset();
    m_http.stop();
    m_appDir.reset();
    m_cloud.stop();
    if (m_pinned) {
        SystemClock::release();
        m_pinned = false;
    }
}

QString PageVenue::db() const
{
    return m_appDir->filePath(QStringLiteral("mirtData.db"));
}

bool PageVenue::openScreen(const QString &url)
{
    return m_page.waitUntil(click(QStringLiteral(".sidebar-item[data-url='%1']").arg(url)))
           && m_page.waitUntil(QStringLiteral("location.hash === '#/%1'").arg(url));
}

bool PageVenue::openTradeBoard(int tables)
{
    return openScreen(QStringLiteral("trade"))
        && m_page.waitUntil(
            QStringLiteral("document.querySelectorAll('.trade-board .table-card').length === %1").arg(tables));
}

bool PageVenue::waitMessage(const QString &text)
{
    return m_page.waitUntil(messageShows(text)) && m_page.waitUntil(QStringLiteral("!(%1)").arg(messageShows(text)));
}

bool PageVenue::shoot(const QString &name)
{
    const QString dir = qEnvironmentVariable("TAV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return true;
    QDir().mkpath(dir);
    QTest::qWait(3500);
    return m_page.screenshot(dir + '/' + name);
}

bool PageVenue::shootWaiting(const QString &name, const QString &waiting, const std::function<bool()> &ask)
{
    // The web channel hands every reply to its transport's onmessage: a queue in its place holds them.
    const QString hold = QStringLiteral(
        "(() => { const t = window.qt && window.qt.webChannelTransport;"
        " if (!t || window.__heldReplies) return false;"
        " const pass = t.onmessage; window.__heldReplies = []; t.onmessage = (m) => "
        "window.__heldReplies.push(m);"
        " window.__releaseReplies = () => { t.onmessage = pass; const held = window.__heldReplies;"
        " window.__heldReplies = null; held.forEach((m) => pass(m)); return true }; return true })()");
    if (!m_page.evaluate(hold).toBool())
        return fail(QStringLiteral("the program's replies could not be held"));
    const bool shot = ask()
        && m_page.waitUntil(QStringLiteral("!!document.querySelector(%1)?.offsetParent").arg(quoted(waiting)))
        && shoot(name);
    const bool released
        = m_page.evaluate(QStringLiteral("window.__releaseReplies ? window.__releaseReplies() : false"))
              .toBool();
    return shot && released;
}
