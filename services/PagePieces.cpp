#include "services/PagePieces.h"

#include <QTimer>

PagePieces::PagePieces(QObject *parent)
    : QObject(parent)
{
}

QStringList PagePieces::piecesOf(const QString &text, int pieceChars)
{
    if (text.size() <= pieceChars)
        return { text };
    const int count = (text.size() + pieceChars - 1) / pieceChars;
    QStringList pieces;
    pieces.reserve(count);
    for (int k = 0; k < count; ++k)
        pieces << QStringLiteral("%1/%2:").arg(k + 1).arg(count) + text.mid(k * pieceChars, pieceChars);
    return pieces;
}

void PagePieces::send(const QString &text)
{
    for (const QString &p : piecesOf(text))
        m_pieces.enqueue(p);
    if (m_turnQueued)
        return;
    // The first piece leaves now; the page's calls that came meanwhile go between the rest.
    sendNext();
}

void PagePieces::sendNext()
{
    m_turnQueued = false;
    if (m_pieces.isEmpty())
        return;
    emit piece(m_pieces.dequeue());
    if (m_pieces.isEmpty())
        return;
    m_turnQueued = true;
    // A timer, not a posted call: the events and sockets that came meanwhile are served first.
    QTimer::singleShot(1, this, &PagePieces::sendNext);
}
