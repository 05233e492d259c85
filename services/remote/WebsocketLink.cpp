/*
 * Wraps one QWebSocket, writing JSON frames out and turning what the socket reports into signals
 * stamped with the number of the latest open or close call. A frame goes straight to the socket,
 * unless it is a board frame that gives way: that one waits in a queue which the event loop
 * empties one frame at a time. The last text sent for a board command is remembered until the
 * connection changes, so a repeat can be skipped. stop() must run on the thread the socket lives
 * on, as it deletes the socket.
 */
#include "services/remote/WebsocketLink.h"

#include <QJsonDocument>
#include <QScopedValueRollback>
#include <QSslError>
#include <QTimer>
#include <QWebSocket>

#include <utility>

WebsocketLink::WebsocketLink(qint64 maxIncomingBytes)
    : maxIncoming(maxIncomingBytes)
{
}

WebsocketLink::~WebsocketLink() = default;

QString WebsocketLink::textOf(const QJsonObject &frame)
{
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Indented));
}

QString WebsocketLink::boardTextOf(const QJsonObject &frame)
{
    return QString::fromUtf8(QJsonDocument(frame).toJson(QJsonDocument::Compact));
}

// Made on the link's thread at its first use, so that the socket and its TLS layer live there.
void WebsocketLink::makeSocket()
{
    // A second open reuses the socket, so the handlers below are connected once and no signal
    // arrives twice.
    if (socket)
        return;
    socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket->setMaxAllowedIncomingMessageSize(quint64(maxIncoming));
    socket->setMaxAllowedIncomingFrameSize(quint64(maxIncoming));
    // The handlers capture the link, not the number, so `opening` is read when the signal fires.
    connect(socket, &QWebSocket::stateChanged, this,
        [this](QAbstractSocket::SocketState state) { emit stateChanged(int(state), opening); });
    connect(socket, &QWebSocket::connected, this, [this] {
        // A new connection has been given no board yet.
        lastBoards.clear();
        emit connected(opening);
    });
    connect(socket, &QWebSocket::disconnected, this, [this] {
        lastBoards.clear();
        if (!closingToReopen)
            emit disconnected(opening);
    });
    connect(socket, &QWebSocket::textMessageReceived, this,
        [this](const QString &message) { emit textReceived(message, opening); });
    connect(socket, &QWebSocket::binaryMessageReceived, this,
        [this](const QByteArray &message) { emit binaryReceived(message, opening); });
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
        [this](
            QAbstractSocket::SocketError error) { emit failed(int(error), socket->errorString(), opening); });
    // The errors are reported and not ignored: without a call to ignoreSslErrors() the handshake
    // fails.
    connect(socket, &QWebSocket::sslErrors, this, [this](const QList<QSslError> &errors) {
        QStringList texts;
        for (const QSslError &e : errors)
            texts << e.errorString();
        emit certificateRefused(texts);
    });
}

bool WebsocketLink::isUp() const
{
    return socket && socket->state() == QAbstractSocket::ConnectedState;
}

void WebsocketLink::open(const QUrl &url, const QSslConfiguration &tls, qulonglong number)
{
    opening = number;
    makeSocket();
    socket->setSslConfiguration(tls);
    socket->open(url);
}

void WebsocketLink::close(qulonglong number)
{
    // Set before the socket is touched, so that what closing it reports already carries the new
    // number.
    opening = number;
    if (socket)
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
}

void WebsocketLink::reopen(const QUrl &url, const QSslConfiguration &tls, qulonglong number)
{
    {
        const QScopedValueRollback<bool> quiet(closingToReopen, true);
        close(number);
    }
    open(url, tls, number);
}

void WebsocketLink::send(
    quint64 seq, const QJsonObject &frame, const QString &text, const QString &boardSignal, bool givesWay)
{
    // Giving way needs a board command: a plain frame passed with `givesWay` set is still sent at
    // once.
    Frame f { seq, frame, text, boardSignal, givesWay && !boardSignal.isEmpty() };
    if (!f.givesWay) {
        sendNow(std::move(f));
        return;
    }
    // Frames handed over after this one but before its turn leave first: a reply never waits
    // for a board.
    boards.enqueue(std::move(f));
    queueBoardTurn();
}

void WebsocketLink::sendNow(Frame f)
{
    const bool board = !f.boardSignal.isEmpty();
    if (!isUp()) {
        emit returned(f.seq, f.frame);
    } else {
        // Null means the text is not written yet; an empty text that is not null is sent as it
        // stands.
        if (f.text.isNull())
            f.text = board ? boardTextOf(f.frame) : textOf(f.frame);
        // A board that would repeat what this connection was last given is left out.
        if (!board || lastBoards.value(f.boardSignal) != f.text)
            socket->sendTextMessage(f.text);
        if (board)
            lastBoards.insert(f.boardSignal, f.text);
    }
    if (board)
        emit boardFramesDone(1, f.givesWay);
}

void WebsocketLink::queueBoardTurn()
{
    // exchange() hands back the old value, so while one turn is pending a further call adds no
    // second timer.
    if (std::exchange(boardTurnQueued, true))
        return;
    QTimer::singleShot(0, this, [this] {
        // Cleared first, or sendNextBoard() could not queue the turn for the board after this one.
        boardTurnQueued = false;
        sendNextBoard();
    });
}

// One board frame per turn: frames handed over meanwhile go between them.
void WebsocketLink::sendNextBoard()
{
    // dropBoards() may have emptied the queue while the timer was pending.
    if (boards.isEmpty())
        return;
    sendNow(boards.dequeue());
    if (!boards.isEmpty())
        queueBoardTurn();
}

void WebsocketLink::dropBoards()
{
    // Counted before the clear, so that boardFramesDone still accounts for the dropped frames.
    const int dropped = boards.size();
    boards.clear();
    if (dropped > 0)
        emit boardFramesDone(dropped, true);
}

void WebsocketLink::stop(bool closeIt)
{
    dropBoards();
    if (!socket)
        return;
    if (closeIt && socket->state() != QAbstractSocket::UnconnectedState)
        socket->close(QWebSocketProtocol::CloseCodeNormal, QString());
    // Nothing more is heard from it: the program's side is going away.
    socket->disconnect(this);
    delete socket;
    socket = nullptr;
}
