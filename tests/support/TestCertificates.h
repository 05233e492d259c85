#pragma once

#include <QString>
#include <QTemporaryDir>

// Certificates made at test time for TLS peers on loopback: an authority ("ca.pem"), a server
// certificate for 127.0.0.1 signed by it ("server.pem", "server.key"), and a self-signed one
// nobody trusts ("rogue.pem", "rogue.key").
class TestCertificates
{
public:
    bool make();
    QString path(const QString &name) const { return m_dir.filePath(name); }

private:
    bool openssl(const QStringList &arguments);
    QTemporaryDir m_dir;
};
