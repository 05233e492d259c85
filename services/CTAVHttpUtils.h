#pragma once

#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>

using HttpReplyCallback = std::function<void(int httpStatus, int code, QString message, QJsonObject body)>;

// Blocking HTTP requests on the calling thread's own network manager: each waits in a local event
// loop until its reply is in or the program's HTTP time-out passed (then it is aborted).
class CTAVHttpUtils : public QObject
{
    Q_OBJECT

public:
    explicit CTAVHttpUtils(QObject *parent = nullptr)
        : QObject(parent)
    {
    }
    static CTAVHttpUtils *GetInstance();

    void Get(const QString &url, const QMap<QString, QString> &headers, HttpReplyCallback callback);
    void PostJson(const QString &url, const QMap<QString, QString> &params,
        const QMap<QString, QString> &headers, HttpReplyCallback callback);
    // 0 saved, -1 the answer was not 200 (or none came), -2 the file cannot be written.
    int DownloadFile(const QString &url, const QString &savePath);
    // Uploads one statement of the cloud mirror queue as a fully encoded form to the cloud
    // service ([ENV_TEST] cloudHost): -1 accepted (status 200); else the network error number,
    // 0 for an answer without a status, or the status. `answer`, when given, receives the
    // service's reply ("errorSql" and "msg" name a statement it refused). With the statement's
    // queue id and the queue's key, the cloud runs a statement sent again (its answer lost) once.
    int PostSql(const QString &sql, const QString &stadiumId, QJsonObject *answer = nullptr,
        qint64 queueId = 0, const QString &queueKey = QString());
};
