/*
 * Turns a password into a text that carries what is needed to check it again, and checks passwords
 * against such texts. make draws a new random salt each time, while verify takes salt and
 * iteration count from the stored text and derives again. So kIterations can change without
 * breaking stored hashes, but a change of kScheme, kHashBytes or the order of the parts makes them
 * fail.
 */
#include "services/PasswordHash.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QStringList>

namespace {

const QString kScheme = QStringLiteral("pbkdf2-sha256");
constexpr int kIterations = 20000;
constexpr int kSaltBytes = 16;
constexpr int kHashBytes = 32;

QByteArray derive(const QString &password, const QByteArray &salt, int iterations)
{
    return QPasswordDigestor::deriveKeyPbkdf2(
        QCryptographicHash::Sha256, password.toUtf8(), salt, iterations, kHashBytes);
}

// Compares without stopping at the first difference.
bool sameBytes(const QByteArray &a, const QByteArray &b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (int i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

QString PasswordHash::make(const QString &password)
{
    if (password.isEmpty())
        return {};
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // The count is in 32-bit words, 16 / 4 = 4; kSaltBytes must stay a multiple of 4, or the last
    // bytes stay uninitialized.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(salt.data()), kSaltBytes / 4);
    return QStringList { kScheme, QString::number(kIterations), QString::fromLatin1(salt.toHex()),
        QString::fromLatin1(derive(password, salt, kIterations).toHex()) }
        .join(QLatin1Char('$'));
}

bool PasswordHash::isHashed(const QString &stored)
{
    const QStringList parts = stored.split(QLatin1Char('$'));
    return parts.size() == 4 && parts[0] == kScheme;
}

bool PasswordHash::verify(const QString &stored, const QString &password)
{
    if (!isHashed(stored) || password.isEmpty())
        return false;
    const QStringList parts = stored.split(QLatin1Char('$'));
    bool ok = false;
    const int iterations = parts[1].toInt(&ok);
    if (!ok || iterations <= 0)
        return false;
    // fromHex skips characters that are not hex digits, so a damaged salt can come out empty,
    // which is refused below.
    const QByteArray salt = QByteArray::fromHex(parts[2].toLatin1());
    const QByteArray hash = QByteArray::fromHex(parts[3].toLatin1());
    return !salt.isEmpty() && sameBytes(derive(password, salt, iterations), hash);
}
