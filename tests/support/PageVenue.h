#pragma once

#include "support/CloudDatabase.h"
#include "support/DevToolsPage.h"
#include "support/RunningProgram.h"
#include "support/TestAppDir.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QHash>
#include <QTemporaryDir>

#include <functional>
#include <memory>

// A venue for an end-to-end test of the page: the stand-in cloud (database and HTTP service on
// loopback), a venue registered for the owner through the first-run login and seeded with the
// test's rows, then the real program started on it and logged in, the page at home.
class PageVenue
{
public:
    PageVenue(const QString &owner, const QString &secret);
    ~PageVenue();

    // `configure` adds settings of the application directory before the registration, `seed`
    // writes the test's rows on the local database after it; `environment` goes to the program.
    bool start(const std::function<bool()> &seed, const std::function<void(TestAppDir &)> &configure = {},
               const QHash<QString, QString> &environment = {});
    // start() with this process and the program on a clock pinned at `pinned` ("yyyy-MM-dd hh:mm:ss",
    // local time of Asia/Shanghai); stop() lets the clock of this process go again. `environment`
    // adds to the program's (TAV_PROMPT_ANSWER, for one, answers the program's questions).
    bool startPinned(const QString &pinned, const std::function<bool()> &seed,
                     const std::function<void(TestAppDir &)> &configure = {},
                     const QHash<QString, QString> &environment = {});
    // startPinned(), but the program's clock then runs on from `pinned` with the real one: for
    // tests that submit twice within the program's double-submit guard or wait for a timed end.
    bool startRunning(const QString &pinned, const std::function<bool()> &seed,
        const std::function<void(TestAppDir &)> &configure = {},
        const QHash<QString, QString> &environment = {});
    void stop();
    QString errorText() const { return m_error; }
    // The address of the cloud's relay service that the page joins after the login (before start()).
    void setRelayUrl(const QString &url) { m_relayUrl = url; }

    DevToolsPage &page() { return m_page; }
    // The cloud service's answers; there from the `configure` step of start() on.
    CloudService &cloud() { return *m_service; }
    // The cloud's database (the venues' mirror tables), for rows a test needs there.
    CloudDatabase &cloudDatabase() { return m_cloud; }
    TestAppDir &appDir() { return *m_appDir; }
    // The program's local database file.
    QString db() const;
    // The running program's process id; 0 when none runs.
    qint64 programPid() { return m_program ? m_program->process().processId() : 0; }

    // Shows a screen of the sidebar and waits for its route.
    bool openScreen(const QString &url);
    // Shows the trade screen and waits until its board shows `tables` tables.
    bool openTradeBoard(int tables);
    // Waits for a message and then for it to go, so that the next step cannot take an old one.
    bool waitMessage(const QString &text);
    // A screenshot into $TAV_SCREENSHOT_DIR when it is set, once fonts and transitions settled.
    bool shoot(const QString &name);
    // A screenshot of a screen waiting for the program: the program's replies to the page are held
    // while `ask` runs and until the element `waiting` shows, then let through in order. The screen's
    // own wait is shown however fast the program answers.
    bool shootWaiting(const QString &name, const QString &waiting, const std::function<bool()> &ask);

private:
    bool fail(const QString &error);
    bool registerVenue(const std::function<bool()> &seed);
    void markMigrationsDone();

    QString m_owner;
    QString m_secret;
    QString m_error;
    QString m_relayUrl;
    bool m_pinned = false;
    CloudDatabase m_cloud;
    HttpStandIn m_http;
    std::unique_ptr<CloudService> m_service;
    std::unique_ptr<TestAppDir> m_appDir;
    QTemporaryDir m_tmp;
    std::unique_ptr<RunningProgram> m_program;
    DevToolsPage m_page;
};
