#pragma once

#include <QByteArray>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QQueue>
#include <QSslConfiguration>
#include <QString>
#include <QStringList>
#include <QUrl>

class QWebSocket;

// The socket end of the program's websocket, on a thread of its own: frames are written out
// (UTF-8, masking, the TLS layer's buffer and encryption) and read in there, so a board frame of
// megabytes never holds the cashier's thread. It reads no program-wide state: what it needs comes
// with each call. WebsocketC drives it by queued calls in the order it sends, and hears it by
// its signals; nothing else touches it.
class WebsocketLink : public QObject
{
    Q_OBJECT

public:
    explicit WebsocketLink(qint64 maxIncomingBytes);
    ~WebsocketLink() override;

    // A frame's text as it leaves: indented JSON (the peers and their tests compare it).
    static QString textOf(const QJsonObject &frame);
    // A board frame's text: compact JSON. A board carries every table's figures, and indentation
    // was a fifth of its size (megabytes at a few hundred tables) for no reader.
    static QString boardTextOf(const QJsonObject &frame);

    // Each of these runs on the link's thread. `opening` numbers the program's call: what the
    // socket reports after it carries its number, so that the program can tell what a connection
    // it has closed or replaced still said from what the current one says.
    void open(const QUrl &url, const QSslConfiguration &tls, qulonglong opening);
    void close(qulonglong opening);
    // Closes the connection (its end is not reported: a new one follows) and opens anew.
    void reopen(const QUrl &url, const QSslConfiguration &tls, qulonglong opening);
    // One frame, numbered in the order the program sent it (`seq`); `text` its text when already
    // written. A board push's frame (`boardSignal` its command) is not sent when it repeats the
    // board last given on this connection. Frames leave in the order handed over, but for a
    // board that gives way (`givesWay`): the frames handed over before its turn leave first, and
    // it can be dropped until then. A frame that finds the connection down is handed back.
    void send(quint64 seq, const QJsonObject &frame, const QString &text, const QString &boardSignal,
        bool givesWay);
    // The board frames that give way and are not yet sent are dropped: a newer board replaces them.
    void dropBoards();
    // Closes the connection (when `closeIt`) and lets the socket go, before the thread ends.
    void stop(bool closeIt);

signals:
    void stateChanged(int state, qulonglong opening);
    void connected(qulonglong opening);
    void disconnected(qulonglong opening);
    void textReceived(QString message, qulonglong opening);
    void binaryReceived(QByteArray message, qulonglong opening);
    void failed(int error, QString text, qulonglong opening);
    void certificateRefused(QStringList errors);
    // A frame that found the connection down, to be kept for the next one.
    void returned(qulonglong seq, QJsonObject frame);
    // Board frames handed over that are done with: sent, left out, dropped or handed back.
    void boardFramesDone(int count, bool gaveWay);

private:
    struct Frame
    {
        quint64 seq;
        QJsonObject frame;
        QString text;
        QString boardSignal;
        bool givesWay;
    };
    bool isUp() const;
    void makeSocket();
    void sendNow(Frame f);
    void queueBoardTurn();
    void sendNextBoard();

    const qint64 maxIncoming;
    QWebSocket *socket = nullptr;
    QQueue<Frame> boards;
    bool boardTurnQueued = false;
    bool closingToReopen = false;
    qulonglong opening = 0;
    // The text of the board frames last sent on this connection, by command.
    QHash<QString, QString> lastBoards;
};
