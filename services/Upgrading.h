#pragma once

#include <QObject>
#include <QString>

class QNetworkReply;

// Reads the newest release's description ("software_update.json" of the update server,
// [UPDATE] descriptionUrl) and writes to the debug output whether it is newer than this one.
// Shows nothing and starts no update. Made on first instance(), which sends the request.
class Upgrading : public QObject
{
    Q_OBJECT

public:
    static Upgrading *instance();
    explicit Upgrading(QObject *parent = nullptr);

    // 0 when the text is JSON, -1 otherwise.
    int ParseUpdateInfo(QString text);
    // The last comparison's text, empty before one.
    QString outcome() const { return m_outcome; }

public slots:
    void replyFinished(QNetworkReply *reply);

private:
    double m_curVersion = 1.0;
    QString m_outcome;
};
