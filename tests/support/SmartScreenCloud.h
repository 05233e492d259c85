#pragma once

#include "app/state/globals.h"
#include "support/PayServiceStandIn.h"
#include "support/TestCertificates.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <memory>

// The cloud's smart-screen refund endpoint on loopback, checking each request's envelope as the
// payment service does; the program's cloud address points at it once started.
struct SmartScreenCloud
{
    CloudService cloud { CloudService::Database {} };
    std::unique_ptr<HttpStandIn> http;

    bool start(const TestCertificates &certificates, PayServiceStandIn *service)
    {
        http = std::make_unique<HttpStandIn>(certificates.path(QStringLiteral("server.pem")),
            certificates.path(QStringLiteral("server.key")));
        cloud.setEnvelopeCheck([service](const QString &account, const QByteArray &text,
                                   const QByteArray &sign) { return service->verify(account, text, sign); });
        cloud.install(*http);
        if (!http->start())
            return false;
        g_strCloudUrl = http->baseUrl();
        return true;
    }
};
