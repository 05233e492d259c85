#include "support/BuildPaths.h"

QString BuildPaths::source(const QString &relative)
{
    return QStringLiteral(TAV_SOURCE_DIR "/") + relative;
}

QString BuildPaths::binary(const QString &relative)
{
    return QStringLiteral(TAV_BINARY_DIR "/") + relative;
}

QString BuildPaths::fakeFingerLibrary()
{
    return QStringLiteral(TAV_FAKE_FINGER);
}
