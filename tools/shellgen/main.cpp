// Writes the main view of the shell: the view template with the channel objects' request
// functions derived from the bridge classes.

#include "app/RemoteCommands.h"
#include "app/ShellChannels.h"
#include "services/remote/RemoteCommandTable.h"

#include <QFile>
#include <QString>

#include <cstdio>

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s VIEW_TEMPLATE OUTPUT\n", argv[0]);
        return 2;
    }
    QFile in(QString::fromLocal8Bit(argv[1]));
    if (!in.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    // The money rows of the command table put the gate into the money operations' functions.
    RemoteCommands::fill(Remote::CommandTable::instance());
    QString error;
    const QString view =
        ShellChannels::expandView(QString::fromUtf8(in.readAll()), ShellChannels::channels(), &error);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(error));
        return 1;
    }
    const QByteArray bytes = view.toUtf8();
    QFile out(QString::fromLocal8Bit(argv[2]));
    // Leave an unchanged file alone so that the resources are not rebuilt for nothing.
    if (out.open(QIODevice::ReadOnly) && out.readAll() == bytes)
        return 0;
    out.close();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
