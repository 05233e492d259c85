#include "services/PagePieces.h"

#include <QTimer>

#include <algorithm>

PagePieces::PagePieces(QObject *parent)
    : QObject(parent)
{
}

QStringList PagePieces::piecesOf(const QString &text, int pieceChars)
{
    if (text.size() <= pieceChars)
        return { text };
    // Cut between characters, never inside a surrogate pair: each piece is written out on its own,
    // and half a pair would reach the page as a replacement character.
    QStringList parts;
    for (int at = 0; at < text.size();) {
        int size = std::min(pieceChars, int(text.size()) - at);
        if (size > 1 && at + size < text.size() && text.at(at + size - 1).isHighSurrogate())
            --size;
        parts << text.mid(at, size);
        at += size;
    }
    QStringList pieces;
    pieces.reserve(parts.size());
    for (int k = 0; k < parts.size(); ++k)
        pieces << QStringLiteral("%1/%2:").arg(k + 1).arg(parts.size()) + parts.at(k);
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
