/*
 * Repeats a GET until the reply has status 200 and the platform's result, then delivers it once.
 * The base class runs the loop, while MeiTuan and DouYin supply the flag, the test for the result
 * and the signal. The flag must be set before the thread starts, or the run ends without a
 * request.
 */
#include "services/jobs/PlatformAuthJobs.h"

#include "app/state/globals.h"
#include "services/HttpMgr.h"

#include <QDebug>
#include <QJsonDocument>

namespace {
constexpr int kPauseSliceMs = 50;
}

PlatformAuthJob::PlatformAuthJob(std::atomic<bool> &flag, const char *tag, const char *name)
    : m_flag(flag)
    , m_tag(tag)
    , m_name(name)
{
}

void PlatformAuthJob::run()
{
    qDebug() << m_flag.load() << m_tag << m_name;
    if (isInterruptionRequested())
        return;
    while (m_flag.load()) {
        // The relay's reply carries the tokens: it is never logged.
        const QJsonObject reply = HttpMgr::CloudGet(url, QString());
        const QJsonObject data = reply.value(QStringLiteral("data")).toObject();
        if (reply.value(QStringLiteral("status")).toInt() == 200 && hasResult(data)) {
            // A close that came while the request was in flight wins: nothing is delivered.
            bool polling = true;
            if (m_flag.compare_exchange_strong(polling, false))
                deliver(data);
            return;
        }
        // Forty slices of 50 ms make up the 2000 ms pause, so a close or an interruption is
        // noticed within about one slice instead of two seconds.
        for (int waited = 0; waited < kPauseMs; waited += kPauseSliceMs) {
            if (isInterruptionRequested() || !m_flag.load())
                return;
            msleep(kPauseSliceMs);
        }
    }
}

MeiTuan::MeiTuan()
    : PlatformAuthJob(g_bMeituanAuthPolling, "meituanHttpRequstBack", "MeiTuan::run")
{
}

bool MeiTuan::hasResult(const QJsonObject &data) const
{
    return data.contains(QStringLiteral("accessToken"));
}

void MeiTuan::deliver(const QJsonObject &data)
{
    emit finishedMeiTuanHttp(data);
}

DouYin::DouYin()
    : PlatformAuthJob(g_bDouyinAuthPolling, "douyinHttpRequstBack", "DouYin::run")
{
}

bool DouYin::hasResult(const QJsonObject &data) const
{
    return data.contains(QStringLiteral("content"));
}

void DouYin::deliver(const QJsonObject &data)
{
    // The content member is text that itself holds JSON, so it is parsed a second time.
    const QJsonDocument content
        = QJsonDocument::fromJson(data.value(QStringLiteral("content")).toString().toUtf8());
    emit finishedDouYinHttp(content.isObject() ? content.object() : QJsonObject());
}
