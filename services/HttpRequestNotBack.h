#pragma once

#include <QByteArray>
#include <QRunnable>
#include <QString>

// A form post whose answer nobody waits for, run on the shared job pool. The answer is only
// logged; the request is aborted after the program's HTTP time-out.
class HttpRequestNotBack : public QRunnable
{
public:
    HttpRequestNotBack() { setAutoDelete(true); }

    void setData(QString url, QByteArray body);
    void run() override;

private:
    QString url;
    QByteArray body;
};
