/*
 * Hands a form post to the shared job pool and returns without waiting for it.
 */
#include "services/jobs/Construct.h"

#include "services/HttpRequestNotBack.h"
#include "services/SharedJobPool.h"

void Construct::httpRequestNotBack(QString url, QByteArray body)
{
    auto *job = new HttpRequestNotBack;
    job->setData(std::move(url), std::move(body));
    startInThreadPool(job);
}
