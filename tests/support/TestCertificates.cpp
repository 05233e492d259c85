/*
 * Runs the openssl command line inside one temporary directory, so each step finds by bare name
 * the files earlier steps left there. The four commands are chained with &&, and the first failure
 * ends the run.
 */
#include "support/TestCertificates.h"

#include <QFile>
#include <QProcess>

bool TestCertificates::openssl(const QStringList &arguments)
{
    QProcess p;
    p.setWorkingDirectory(m_dir.path());
    p.start(QStringLiteral("openssl"), arguments);
    // Also false when openssl cannot be started or needs more than 60 seconds.
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

bool TestCertificates::make()
{
    if (!m_dir.isValid())
        return false;
    QFile ext(path("server.ext"));
    if (!ext.open(QIODevice::WriteOnly))
        return false;
    // Signing a request does not carry over subject alternative names by default, so they come
    // from this file through -extfile.
    ext.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n");
    ext.close();
    return openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca.key", "-out", "ca.pem", "-days",
                    "2", "-subj", "/CN=tav test authority"})
           && openssl({"req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr", "-subj",
                       "/CN=127.0.0.1"})
           && openssl({"x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial",
                       "-out", "server.pem", "-days", "2", "-extfile", "server.ext"})
           && openssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "rogue.key", "-out", "rogue.pem",
                       "-days", "2", "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"});
}
