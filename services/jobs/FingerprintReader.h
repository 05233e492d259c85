#pragma once

#include "platform/FingerprintLibrary.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

// The counter's fingerprint reader: opens the device of the process's fingerprint library,
// captures one press a second on a thread of its own and, by the mode it is in, enrols a finger
// (three matching presses merged into one template) or identifies the press against the active
// staff's or members' stored templates. Results leave only as signals, emitted on the polling
// thread with the identity they concern; receivers on the GUI thread get them queued. The
// polling thread reads the local database through a connection of its own.
class FingerprintReader : public QObject
{
    Q_OBJECT

public:
    enum class Mode { Enrol, Login, Attendance, MemberSearch };

    explicit FingerprintReader(QObject *parent = nullptr);
    ~FingerprintReader() override;

    // Opens the reader and starts polling unless it is open; false when it could not be opened.
    bool open();
    // Whether the device answers after an open (the library's repeated init answers 1).
    bool present();
    // Stops the polling thread, then closes the device; false when the reader was not open.
    bool close();
    bool isOpen() const;

    // The press mode. Login clears the staff-login flag and ends an enrolment; the others set
    // the flags the table of modes gives.
    void setMode(Mode mode);
    Mode mode() const;
    // The staff-login flag alone: clear, the next recognised staff press signs in.
    bool staffLoginDone() const { return m_loggedIn.load(); }
    void setStaffLoginDone(bool done) { m_loggedIn.store(done); }

    // Time between two capture attempts; tests shorten it.
    static void setPollInterval(int msecs);

signals:
    // Base64 text of the merged template, or "-1".
    void enrolled(QString base64);
    // Login mode: the recognised staff member's account and id, or "" and 0.
    void staffLogin(QString account, int adminId);
    // Attendance mode: whether a staff member was recognised, and who.
    void staffPress(bool recognised, int adminId, QString name, int roleId);
    // Member search: the recognised member's telephone, or "".
    void memberFound(QString tel);
    // A text for the speech queue.
    void said(QString text);

private:
    void loop();
    void onPress(const QByteArray &templ);
    void enrol(const QByteArray &templ);
    void identify(const QByteArray &templ);
    // Sleeps the poll interval unless asked to stop; false once asked.
    bool pause();

    std::shared_ptr<FingerprintLibrary> m_library;
    FingerprintLibrary::Handle m_hDevice = nullptr;
    FingerprintLibrary::Handle m_hDBCache = nullptr;
    std::thread m_thread;
    QString m_databaseFile;
    int m_imageWidth = 0;
    int m_imageHeight = 0;
    bool m_captureCheck = false;

    std::atomic<int> m_register { 0 };
    std::atomic<bool> m_loggedIn { true };
    std::atomic<bool> m_memberSearch { false };
    std::atomic<bool> m_bStop { false };
    std::mutex m_stopLock;
    std::condition_variable m_stopWake;

    // Polling thread only.
    int m_enrollIndex = 0;
    QByteArray m_enrollTemplates[3];
    int m_nextTemplateId = 1;
};
