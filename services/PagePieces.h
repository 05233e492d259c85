#pragma once

#include <QObject>
#include <QQueue>
#include <QString>
#include <QStringList>

// A long text for the page handed over in pieces, one per turn of the event loop. Each crossing
// of the web channel converts, copies and writes out its text on the cashier's thread (and the
// page's renderer delivers it in one task): a table board of a megabyte in one go held every page
// call for two frames or more. A text that fits one piece goes as it is; a longer one goes as
// "<k>/<n>:" followed by its k-th part (k from 1 to n), which the page's request layer joins.
// Texts leave in the order given, each whole before the next.
class PagePieces : public QObject
{
    Q_OBJECT

public:
    static constexpr int kPieceChars = 64 * 1024;

    explicit PagePieces(QObject *parent = nullptr);

    void send(const QString &text);
    // The pieces `text` goes as.
    static QStringList piecesOf(const QString &text, int pieceChars = kPieceChars);

signals:
    void piece(const QString &piece);

private:
    void sendNext();

    QQueue<QString> m_pieces;
    bool m_turnQueued = false;
};
