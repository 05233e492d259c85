#include "services/remote/WebsocketC.h"

#include "app/state/AppPaths.h"
#include "app/state/EasyIni.h"
#include "app/state/globals.h"
#include "db/Database.h"
#include "db/LocalChanges.h"
#include "db/MessageCount.h"
#include "db/ReadWorker.h"
#include "db/RemoteHooks.h"
#include "db/SqlQuote.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/message.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/ProcessLog.h"
#include "services/RequestNumber.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"
#include "services/TlsTrust.h"
#include "services/notices/NotifyManager.h"
#include "services/notices/TTsMessageClass.h"
#include "services/remote/CustomerTables.h"
#include "services/remote/MoneyGate.h"
#include "services/remote/RemoteCaller.h"
#include "services/remote/RemoteSecrets.h"
#include "services/remote/SystemBaseManager.h"
#include "services/remote/WebsocketLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPointer>
#include <QScopedValueRollback>
#include <QSqlError>
#include <QSqlQuery>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

using Remote::CommandTable;
using Remote::Notice;
using Remote::Route;

namespace {

const QString kPoolTable = QStringLiteral("poolTable");
const QString kCloudBoard = QStringLiteral("selectPoolTableCloud");
const QString kBoard = QStringLiteral("selectPoolTables");

// Replies of commands the dispatcher does not run.
const char *const kNotAvailable = "该指令暂不可用";
const char *const kCounterOnly = "该操作只能在收银台电脑上进行";

QJsonObject failure(const char *message)
{
    return BridgeReply::fail(QString::fromUtf8(message));
}

QString forLog(const QJsonObject &object)
{
    return QString::fromUtf8(
        QJsonDocument(RemoteSecrets::withoutSecrets(object)).toJson(QJsonDocument::Compact));
}

// A frame as it leaves for the terminals. The terminals' board reaches the customers'
// terminals too, as does the answer to one of them: neither shows a screen's bound id.
QJsonObject leaving(const QJsonObject &frame, bool customersSeeIt)
{
    return customersSeeIt ? RemoteSecrets::forCustomer(frame) : RemoteSecrets::withoutSecrets(frame);
}

// An integral JSON number; anything else 0.
qint64 integralMember(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    return std::trunc(d) == d ? qint64(d) : 0;
}

// The request names this venue: its "stadium_id" (number or decimal text) is our venue id.
bool forThisVenue(const QJsonValue &venue)
{
    const qint64 ours = g_strStadiumId.trimmed().toLongLong();
    if (ours == 0)
        return false;
    qint64 theirs = 0;
    return JsonRead::integer(venue.isString() ? QJsonValue(venue.toString().trimmed()) : venue, &theirs)
           && theirs == ours;
}

QString noticeText(Notice notice, int server)
{
    const QString label = g_strSuperAssistantMessage;
    switch (notice) {
    case Notice::None:
        return QString();
    case Notice::BuyRequest:
        switch (server) {
        case WebsocketC::MiniProgram: return QStringLiteral("收到小程序端的购买商品请求");
        case WebsocketC::App: return QStringLiteral("收到APP端的购买商品请求");
        case WebsocketC::SmartScreen: return QStringLiteral("收到智慧屏的购买商品请求");
        default: return QString();
        }
    case Notice::SingleAssistantPending:
        switch (server) {
        case WebsocketC::MiniProgram: return QStringLiteral("收到小程序端单点") + label + QStringLiteral("挂单");
        case WebsocketC::App: return QStringLiteral("收到APP端单点") + label + QStringLiteral("挂单");
        case WebsocketC::SmartScreen: return QStringLiteral("收到智慧屏端单点") + label + QStringLiteral("挂单");
        default: return QString();
        }
    case Notice::AssistantPay:
        switch (server) {
        case WebsocketC::MiniProgram: return QStringLiteral("收到小程序端支付单点") + label;
        case WebsocketC::App: return QStringLiteral("收到APP端支付单点") + label;
        case WebsocketC::SmartScreen: return QStringLiteral("收到智慧屏端支付单点") + label;
        default: return QString();
        }
    case Notice::SuperRest:
        switch (server) {
        case WebsocketC::MiniProgram: return QStringLiteral("收到小程序端") + label + QStringLiteral("挂台");
        case WebsocketC::App: return QStringLiteral("收到APP端") + label + QStringLiteral("挂台");
        case WebsocketC::SmartScreen: return QStringLiteral("收到智慧屏端") + label + QStringLiteral("挂台");
        default: return QString();
        }
    case Notice::AddAssistant:
        return QStringLiteral("添加助教到桌台");
    }
    return QString();
}

// The bridge object of one command: made for it, or the program-wide one of its channel.
struct BridgeObject
{
    explicit BridgeObject(const CommandTable::Channel &channel)
        : object(channel.make())
        , owned(!channel.shared)
    {
    }
    ~BridgeObject()
    {
        if (owned)
            delete object;
    }
    BridgeObject(const BridgeObject &) = delete;
    BridgeObject &operator=(const BridgeObject &) = delete;
    QObject *object;
    bool owned;
};

} // namespace

// The database helpers reach this connection through their hooks, filled as the program loads.
const bool s_hooksFilled = [] {
    RemoteHooks::send = [](const QJsonObject &message) {
        WebsocketC::ensureConnected(WebsocketC::instance())->sendJson(message);
    };
    RemoteHooks::pushMessages = [](const QJsonObject &count, const QJsonObject &newest) {
        emit WebsocketC::ensureConnected(WebsocketC::instance())->mespops(count, newest);
    };
    return true;
}();

static bool s_servingRemote = false;

static WebsocketC::BoardBuilds &boardBuilds()
{
    static WebsocketC::BoardBuilds make;
    return make;
}

static bool s_boardsReadApart = false;

// How soon a board piece that found an operation's transaction open looks again.
static constexpr int kBoardRetryMs = 20;

void WebsocketC::setBoardBuilds(BoardBuilds make, bool readApart)
{
    boardBuilds() = std::move(make);
    s_boardsReadApart = readApart && boardBuilds();
}

QString WebsocketC::counterOnlyMessage()
{
    return QString::fromUtf8(kCounterOnly);
}

std::optional<WebsocketC::RelaySender> WebsocketC::relaySender(const QJsonObject &extra)
{
    RelaySender sender;
    qint64 server = 0;
    const QJsonValue claimed = extra.value(QStringLiteral("server"));
    if (JsonRead::integer(claimed.isString() ? QJsonValue(claimed.toString().trimmed()) : claimed, &server)
        && (server == MiniProgram || server == App || server == SmartScreen)) {
        sender.kind = int(server);
    } else {
        const QString device = (extra.value(QStringLiteral("deviceType")).toString()
            + QLatin1Char(' ') + extra.value(QStringLiteral("device")).toString())
                                   .toLower();
        if (device.contains(QLatin1String("screen")))
            sender.kind = SmartScreen;
        else if (device.contains(QLatin1String("mini")) || device.contains(QLatin1String("wx"))
            || device.contains(QLatin1String("wechat")))
            sender.kind = MiniProgram;
        else if (device.contains(QLatin1String("app")))
            sender.kind = App;
        else
            return std::nullopt;
    }
    QString id = JsonRead::textOr(extra.value(QStringLiteral("client_id")));
    if (id.isEmpty())
        id = JsonRead::textOr(extra.value(QStringLiteral("id")));
    sender.clientId = RemoteCaller::relayedClientId(id.trimmed());
    return sender;
}

bool WebsocketC::servingRemoteCommand()
{
    return s_servingRemote;
}

// The program-wide client's socket thread ends with the application object, while the event
// loops it needs still run; the client itself ends after it.
WebsocketC *WebsocketC::instance()
{
    static WebsocketC client;
    static const bool stopsWithTheApplication = (qAddPostRoutine(stopInstanceLink), true);
    Q_UNUSED(stopsWithTheApplication)
    return &client;
}

void WebsocketC::stopInstanceLink()
{
    instance()->stopLink();
}

WebsocketC *WebsocketC::ensureConnected(WebsocketC *client)
{
    if (!client)
        return client;
    // A connection that ended without its close being heard (an opening after an outage that
    // failed or stalls) is a closed one: the reconnect never waits on a flag that no close
    // will clear.
    if (client->connected && client->linkLost())
        client->onConnecionClosed();
    // An opening under way is left to finish: starting it again at every call would never let
    // a slow server's handshake end.
    if (!client->connected && !client->openingUnderWay())
        client->openConnection();
    return client;
}

bool WebsocketC::openingUnderWay() const
{
    if (!link || !openAsked.isValid() || openAsked.elapsed() >= kOpeningGraceMs)
        return false;
    // Not heard of yet, or looking up and connecting.
    return linkReported != openings || linkState == QAbstractSocket::HostLookupState
        || linkState == QAbstractSocket::ConnectingState;
}

bool WebsocketC::linkLost() const
{
    if (!link)
        return false;
    if (linkReported == openings && linkState == QAbstractSocket::ConnectedState)
        return false;
    if (linkReported == openings && linkState == QAbstractSocket::UnconnectedState)
        return true;
    return !openingUnderWay();
}

WebsocketC::WebsocketC(Remote::CommandTable *commandTable, QObject *parent)
    : QObject(parent)
    , link(new WebsocketLink(kMaxIncomingBytes))
    , table(commandTable)
{
    linkThread.setObjectName(QStringLiteral("websocket"));
    link->moveToThread(&linkThread);
    connect(&linkThread, &QThread::finished, link, &QObject::deleteLater);
    connect(link, &WebsocketLink::stateChanged, this, [this](int state, qulonglong opening) {
        if (opening == openings) {
            linkState = QAbstractSocket::SocketState(state);
            linkReported = opening;
        }
    });
    connect(link, &WebsocketLink::connected, this, [this](qulonglong opening) {
        if (opening == openings)
            onConnected();
    });
    connect(link, &WebsocketLink::disconnected, this, [this](qulonglong opening) {
        if (opening == openings)
            onConnecionClosed();
    });
    connect(link, &WebsocketLink::textReceived, this, [this](const QString &message, qulonglong opening) {
        if (opening == openings)
            onTextMessageReceived(message);
    });
    connect(
        link, &WebsocketLink::binaryReceived, this, [this](const QByteArray &message, qulonglong opening) {
            if (opening == openings)
                onBinaryMessageReceived(message);
        });
    connect(
        link, &WebsocketLink::failed, this, [this](int socketError, const QString &text, qulonglong opening) {
            if (opening != openings)
                return;
            errorText = text;
            onError(QAbstractSocket::SocketError(socketError));
        });
    connect(link, &WebsocketLink::certificateRefused, this, [](const QStringList &errors) {
        for (const QString &e : errors)
            QLOG_ERROR() << "websocket certificate refused:" << e;
    });
    connect(link, &WebsocketLink::returned, this, [this](qulonglong seq, const QJsonObject &frame) {
        qDebug() << "websocket down: frame kept for the next connection";
        keep(seq, frame);
    });
    connect(link, &WebsocketLink::boardFramesDone, this, [this](int count, bool gaveWay) {
        boardFramesAtLink -= count;
        if (gaveWay)
            boardsGivingWayAtLink -= count;
        // The board left (or its connection ended) and none follows it: the next push starts
        // its count of fresh starts anew.
        if (!isTableBoardInFlight())
            boardRestarts = 0;
    });
    connect(&boardWriting, &QFutureWatcherBase::finished, this, &WebsocketC::deliverWrittenBoard);
    connect(&boardReading, &QFutureWatcherBase::finished, this, &WebsocketC::takeBoardRead);
    connect(&pageBoardWriting, &QFutureWatcherBase::finished, this, &WebsocketC::refreshWrittenPageBoards);
    linkThread.start();
}

WebsocketC::~WebsocketC()
{
    boardReading.waitForFinished();
    boardWriting.waitForFinished();
    stopLink();
}

void WebsocketC::stopLink()
{
    if (!link)
        return;
    // The link closes the connection while the application lives (the program-wide client ends
    // after it: its link ends with the process) and lets its socket go on its own thread.
    const bool closeIt = QCoreApplication::instance() != nullptr;
    WebsocketLink *const ending = std::exchange(link, nullptr);
    QMetaObject::invokeMethod(
        ending, [ending, closeIt] { ending->stop(closeIt); }, Qt::BlockingQueuedConnection);
    linkThread.quit();
    linkThread.wait();
    linkState = QAbstractSocket::UnconnectedState;
    boardFramesAtLink = 0;
    boardsGivingWayAtLink = 0;
    connected = false;
}

// The server's certificate is verified: against the system's authorities and, when the
// configuration names one, the venue deployment's own authority file.
void WebsocketC::openSocket(const QString &url, bool closeFirst)
{
    if (!link)
        return;
    if (closeFirst && linkState != QAbstractSocket::UnconnectedState)
        linkState = QAbstractSocket::ClosingState;
    const QUrl address(url, QUrl::TolerantMode);
    const QSslConfiguration tls = TlsTrust::configuration();
    WebsocketLink *const to = link;
    const qulonglong opening = ++openings;
    openAsked.start();
    QMetaObject::invokeMethod(
        to,
        [to, address, tls, closeFirst, opening] {
            if (closeFirst)
                to->reopen(address, tls, opening);
            else
                to->open(address, tls, opening);
        },
        Qt::QueuedConnection);
}

// Frames sent from now on are kept until the link says it is connected again.
void WebsocketC::closeSocket()
{
    if (!link)
        return;
    if (linkState != QAbstractSocket::UnconnectedState)
        linkState = QAbstractSocket::ClosingState;
    WebsocketLink *const to = link;
    const qulonglong opening = ++openings;
    openAsked.invalidate();
    QMetaObject::invokeMethod(
        to, [to, opening] { to->close(opening); }, Qt::QueuedConnection);
}

void WebsocketC::openConnection()
{
    openConnection(g_strWebSocketUrl);
}

void WebsocketC::openConnection(const QString &url)
{
    openSocket(url);
}

void WebsocketC::closeConnection()
{
    connected = false;
    reconnectPending = 0;
    closeSocket();
}

void WebsocketC::sendJson(const QJsonObject &object)
{
    sendFrame(object, QString());
}

void WebsocketC::sendFrame(
    const QJsonObject &object, const QString &text, const QString &boardSignal, bool givesWay)
{
    // The board that leaves whatever is written meanwhile goes first (see kBoardRestarts).
    if (boardSignal.isEmpty() && boardHoldsFrames) {
        framesAfterBoard.append({ object, text });
        return;
    }
    // Otherwise a frame never waits for the board push under way: the push follows it. A board
    // written before the local file last changed would show the peer an earlier moment than this
    // frame does, after it: it is built again.
    if (boardSignal.isEmpty() && (boardReadingApart || boardWritingPending || boardsGivingWayAtLink > 0)
        && LocalChanges::count() != boardBuiltAt)
        buildBoardAgain();
    const quint64 seq = nextSeq++;
    if (!link || linkState != QAbstractSocket::ConnectedState) {
        qDebug() << "websocket down: frame kept for the next connection";
        keep(seq, object);
        return;
    }
    // The link writes and sends it on its own thread, in the order handed over.
    if (!boardSignal.isEmpty()) {
        ++boardFramesAtLink;
        if (givesWay)
            ++boardsGivingWayAtLink;
    }
    WebsocketLink *const to = link;
    QMetaObject::invokeMethod(
        to,
        [to, seq, object, text, boardSignal, givesWay] {
            to->send(seq, object, text, boardSignal, givesWay);
        },
        Qt::QueuedConnection);
}

// The request's own number of a reply about to leave as frame `seq`, for the log line of a reply
// dropped while the connection is down. Only the frames of the last moments are remembered: a
// frame is handed back, if ever, soon after it was sent.
void WebsocketC::noteReplyNumber(quint64 seq, const QJsonObject &request)
{
    QString number;
    if (!JsonRead::requestNumber(request, &number) || number.isEmpty())
        return;
    if (replyNumbers.size() >= 2 * kMaxPendingFrames) {
        for (auto it = replyNumbers.begin(); it != replyNumbers.end();)
            it = it.key() + kMaxPendingFrames < seq ? replyNumbers.erase(it) : std::next(it);
    }
    replyNumbers.insert(seq, number);
}

void WebsocketC::keep(quint64 seq, const QJsonObject &object)
{
    const auto isBoard = [](const QJsonObject &frame) {
        return frame.value(QStringLiteral("channel")).toString() == kPoolTable
            && frame.value(QStringLiteral("signal")).toString() == kBoard;
    };
    if (isBoard(object)) {
        // Only the newest board is kept: it makes the older ones out of date.
        const bool newerKept = std::any_of(pending.cbegin(), pending.cend(),
            [&](const KeptFrame &k) { return k.seq > seq && isBoard(k.frame); });
        if (newerKept)
            return;
        pending.erase(std::remove_if(pending.begin(), pending.end(),
                          [&](const KeptFrame &k) { return isBoard(k.frame); }),
            pending.end());
    }
    // A frame the link hands back goes before those kept since it was sent.
    const auto at = std::upper_bound(
        pending.begin(), pending.end(), seq, [](quint64 s, const KeptFrame &k) { return s < k.seq; });
    pending.insert(at, KeptFrame { seq, object });
    if (pending.size() > kMaxPendingFrames) {
        // Said with what it answered, so that a reply that never reached its terminal is found.
        const QJsonObject &dropped = pending.first().frame;
        QString number = replyNumbers.take(pending.first().seq);
        if (number.isEmpty() && !JsonRead::requestNumber(dropped, &number))
            number.clear();
        QLOG_WARN() << QStringLiteral(
            "websocket down: the oldest kept frame is dropped: %1 %2 for %3 number %4 (frame %5)")
                           .arg(dropped.value(QStringLiteral("channel")).toString(),
                               dropped.value(QStringLiteral("signal")).toString(),
                               dropped.value(QStringLiteral("client_id")).toString(),
                               number.isEmpty() ? QStringLiteral("-") : number,
                               QString::number(pending.first().seq));
        pending.removeFirst();
    }
}

void WebsocketC::scheduleTableBoard()
{
    if (std::exchange(boardDue, true))
        return;
    queueBoardTurn();
}

void WebsocketC::pushTableBoard()
{
    boardDue = false;
    const QScopedValueRollback<bool> board(pushingBoard, true);
    fsend(kPoolTable, kCloudBoard, QJsonObject(), Push, QString(), false);
    fsend(kPoolTable, kBoard, QJsonObject(), Push, QString(), false);
}

// Built in pieces when the program connected a builder and both board commands are this
// sender's to run; otherwise by the commands themselves, as any other reply.
bool WebsocketC::boardBuiltInPieces() const
{
    if (!boardBuilds())
        return false;
    for (const QString &signal : { kCloudBoard, kBoard }) {
        const Route *route = table->route(kPoolTable, signal);
        if (!route || CommandTable::refusal(*route, Push, QString()))
            return false;
    }
    return true;
}

void WebsocketC::queueBoardTurn(int delayMs)
{
    if (std::exchange(boardTurnQueued, true))
        return;
    QTimer::singleShot(delayMs, this, [this] {
        boardTurnQueued = false;
        continueBoard();
    });
}

void WebsocketC::continueBoard()
{
    if (!boardDue)
        return;
    if (!boardBuiltInPieces()) {
        pushTableBoard();
        return;
    }
    // The boards being read on a worker are taken up first; the push due meanwhile follows them.
    if (boardReadingApart)
        return;
    // Nothing would leave (as fsend answers nothing): nothing is built.
    if (!connected || g_strStadiumId.toInt() == 0) {
        boardDue = false;
        boardBuild.reset();
        boardRestarts = 0;
        return;
    }
    // Never a moment inside another operation's work (one waiting in a dialog or on the network
    // with its transaction open): the board waits until it is committed or undone.
    if (TransactionScope::depth(g_dbLocal.connectionName()) > 0) {
        queueBoardTurn(kBoardRetryMs);
        return;
    }
    // Read apart however often a read was put out of date: after kBoardRestarts the read is kept
    // and frames wait for it, rather than the board being built whole on this thread.
    if (!boardBuild && startBoardReading())
        return;
    if (boardBuild && LocalChanges::count() != boardChanges) {
        // Written to since the last piece: what is built shows an earlier moment.
        boardBuild.reset();
        ++boardRestarts;
    }
    if (!boardBuild)
        boardBuild = boardBuilds()(g_bHasRemoteClient);
    bool done = false;
    if (boardRestarts >= kBoardRestarts) {
        while (!boardBuild->next(std::numeric_limits<double>::infinity())) {
        }
        done = true;
    } else {
        done = boardBuild->next(kBoardPieceMs);
    }
    // A piece may write itself (a timed session that ran out is handed to the pass, as the
    // whole board does): those writes are part of the moment shown.
    boardChanges = LocalChanges::count();
    if (!done) {
        queueBoardTurn();
        return;
    }
    // Rebuilt too often (writes between the runs, or frames after writes while the text was being
    // written): this board is written out and sent at once, so that no later write can stale it.
    const bool atOnce = boardRestarts >= kBoardRestarts;
    const std::unique_ptr<BoardBuild> built = std::move(boardBuild);
    boardBuiltAt = boardChanges;
    sendBuiltBoard(boardFrames(built->cloudBoard(), built->tableBoard()), atOnce);
}

// The boards read whole on a worker's read-only connection, in one snapshot of the file: the
// cashier's thread only hands the work over and takes the boards up. False when they cannot be
// read apart (no file to share, or the builder is not to run there).
bool WebsocketC::startBoardReading()
{
    if (!s_boardsReadApart)
        return false;
    const BoardBuilds make = boardBuilds();
    const bool withTableBoard = g_bHasRemoteClient;
    const qint64 at = LocalChanges::count();
    const auto boards = std::make_shared<ReadBoards>();
    QFuture<bool> ran;
    const bool started = ReadWorker::start(
        [make, withTableBoard, boards] {
            // The builder's rows are let go here too, off the cashier's thread.
            const std::unique_ptr<BoardBuild> build = make(withTableBoard);
            while (!build->next(std::numeric_limits<double>::infinity())) { }
            boards->cloud = build->cloudBoard();
            boards->table = build->tableBoard();
        },
        &ran);
    if (!started)
        return false;
    boardDue = false;
    boardReadingApart = true;
    boardHoldsFrames = boardRestarts >= kBoardRestarts;
    boardReadingOf = boardReadings;
    boardRead = boards;
    // The worker's snapshot is taken at its first read, no earlier than this moment.
    boardBuiltAt = at;
    boardReading.setFuture(ran);
    return true;
}

void WebsocketC::takeBoardRead()
{
    if (!std::exchange(boardReadingApart, false))
        return;
    std::shared_ptr<ReadBoards> boards = std::exchange(boardRead, nullptr);
    // Boards left unused are let go on a worker: trees of every table's figures.
    const auto letGo = [&boards] { QtConcurrent::run([unused = std::move(boards)] {}); };
    if (boardReadingOf != boardReadings) {
        // A frame left after a write while they were read: a newer board is due instead.
        letGo();
        releaseHeldFrames();
        if (boardDue)
            queueBoardTurn();
        return;
    }
    if (!boardReading.result()) {
        // The read asked for a write (a timed session that ran out is priced by the pass, on
        // this thread): this push is built here, in pieces, after the frames held for it.
        letGo();
        releaseHeldFrames();
        ++boardRestarts;
        boardBuild = boardBuilds()(g_bHasRemoteClient);
        boardChanges = LocalChanges::count();
        boardDue = true;
        queueBoardTurn();
        return;
    }
    // A push asked for while they were read follows them.
    const bool dueAgain = boardDue;
    // The frames share the boards' trees: they are let go on the worker that writes them out.
    sendBuiltBoard(boardFrames(boards->cloud, boards->table), false);
    boardDue = dueAgain;
    if (boardDue)
        queueBoardTurn();
}

// The built boards leave: written out on a worker thread and sent in order, or (`atOnce`) handed
// to the socket's thread at once.
void WebsocketC::sendBuiltBoard(QVector<BoardFrame> frames, bool atOnce)
{
    // A board built before this one and not yet sent shows an earlier moment: this one replaces it.
    boardWritingPending = false;
    dropBoardsAtLink();
    if (atOnce) {
        // Its text is written on the socket's thread as it leaves; it leaves before any later
        // frame, so no later write can stale it.
        for (BoardFrame &f : frames)
            f.frame = leaving(f.frame, f.signal == kBoard);
        deliverBoard(frames, false);
        boardRestarts = 0;
        return;
    }
    // The text is written on a worker thread; the frames leave in order when it is done.
    boardWritingPending = true;
    // The last push's written frames (trees of every table's figures) are let go on a worker:
    // freeing them here held the cashier's thread for most of a frame.
    const auto previous = std::make_shared<QFuture<QVector<BoardFrame>>>(boardWriting.future());
    boardWriting.setFuture(QtConcurrent::run([frames]() mutable {
        for (BoardFrame &f : frames) {
            f.frame = leaving(f.frame, f.signal == kBoard);
            f.text = WebsocketLink::boardTextOf(f.frame);
        }
        return frames;
    }));
    QtConcurrent::run([previous] { *previous = QFuture<QVector<BoardFrame>>(); });
}

// The finished boards as the frames their commands would answer with.
QVector<WebsocketC::BoardFrame> WebsocketC::boardFrames(const QJsonObject &cloud, const QJsonObject &table)
{
    boardDue = false;
    QVector<BoardFrame> frames;
    frames.append({ kCloudBoard, answerFrame(cloud, kPoolTable, kCloudBoard, QString()), {} });
    if (g_bHasRemoteClient) {
        QJsonObject reply = table;
        // The page's own board refreshes with every reply of the board command.
        reply.insert(QStringLiteral("server"), 4);
        handPageBoard(reply, boardBuiltAt);
        emit boardBuilt();
        frames.append({ kBoard, answerFrame(reply, kPoolTable, kBoard, QString()), {} });
    }
    return frames;
}

// Terminals reading their boards back to back would hand the page a board several times a second,
// each crossing to the page on this thread while the page waits on its calls. A terminal's board
// goes to the page only when the file was written since the board the page was handed last, and
// at most once in kPageBoardGapMs: the newest of those read meanwhile follows when the gap is
// over. A change always reaches the page; the program's own pushes go at once.
void WebsocketC::terminalBoardToPage(const QJsonObject &board, qint64 from)
{
    if (from <= pageBoardFrom || from <= heldPageBoardFrom)
        return;
    if (!pageBoardHanded.isValid() || pageBoardHanded.elapsed() >= kPageBoardGapMs) {
        handPageBoard(board, from);
        return;
    }
    heldPageBoard = board;
    heldPageBoardFrom = from;
    if (std::exchange(heldPageBoardQueued, true))
        return;
    QTimer::singleShot(int(kPageBoardGapMs - pageBoardHanded.elapsed()), this, [this] {
        heldPageBoardQueued = false;
        const QJsonObject held = std::exchange(heldPageBoard, QJsonObject());
        const qint64 from = std::exchange(heldPageBoardFrom, -1);
        if (from > pageBoardFrom)
            handPageBoard(held, from);
    });
}

void WebsocketC::handPageBoard(const QJsonObject &board, qint64 from)
{
    pageBoardFrom = std::max(pageBoardFrom, from);
    if (heldPageBoardFrom <= pageBoardFrom) {
        heldPageBoard = QJsonObject();
        heldPageBoardFrom = -1;
    }
    pageBoardHanded.start();
    refreshPage(board);
}

// The page's board is handed over as its text, written on a worker: turning the tree into the
// page's value and back on this thread held the cashier for tens of milliseconds at 400 tables.
// The boards reach the page in the order they were made, each once it is written.
void WebsocketC::refreshPage(const QJsonObject &board)
{
    pageBoards.enqueue(QtConcurrent::run(
        [board] { return QString::fromUtf8(QJsonDocument(board).toJson(QJsonDocument::Compact)); }));
    if (pageBoards.size() == 1)
        pageBoardWriting.setFuture(pageBoards.head());
}

void WebsocketC::refreshWrittenPageBoards()
{
    while (!pageBoards.isEmpty() && pageBoards.head().isFinished()) {
        QString text = pageBoards.dequeue().result();
        // The page shows the board it was handed last: the same board again (every terminal's
        // read and every push while nothing changed) would only cost the page and this thread.
        if (text == pageBoardShown)
            continue;
        pageBoardShown = std::move(text);
        emit refresh(pageBoardShown);
    }
    if (!pageBoards.isEmpty())
        pageBoardWriting.setFuture(pageBoards.head());
}

// The written frames go to the socket's thread, which sends them one per turn of its own (each
// is a large message); a frame sent meanwhile leaves before those not yet sent, and drops them
// when the local file changed since they were built.
void WebsocketC::deliverWrittenBoard()
{
    if (!std::exchange(boardWritingPending, false))
        return;
    // A board the frames waited for cannot be dropped for them any more: it leaves first.
    deliverBoard(boardWriting.result(), !boardHoldsFrames);
    releaseHeldFrames();
}

void WebsocketC::releaseHeldFrames()
{
    boardHoldsFrames = false;
    const QVector<HeldFrame> frames = std::exchange(framesAfterBoard, {});
    for (const HeldFrame &f : frames)
        sendFrame(f.frame, f.text);
}

// The link leaves out a board that would repeat what this connection was last given.
void WebsocketC::deliverBoard(const QVector<BoardFrame> &frames, bool givesWay)
{
    ++boardDeliveries;
    for (const BoardFrame &f : frames)
        sendFrame(f.frame, f.text, f.signal, givesWay);
}

void WebsocketC::dropBoardsAtLink()
{
    if (!link || boardsGivingWayAtLink == 0)
        return;
    WebsocketLink *const to = link;
    QMetaObject::invokeMethod(
        to, [to] { to->dropBoards(); }, Qt::QueuedConnection);
}

// The board written or waiting to leave is dropped (its text is left unused when the worker is
// done; frames the link has not sent yet are dropped there, before any frame sent after this)
// and built anew on the next turn.
void WebsocketC::buildBoardAgain()
{
    // One fresh start for each board put out of date: frames after it, before the next start,
    // stale nothing more (a read already out of date, a start already due).
    const bool fresh = (boardReadingApart && boardReadingOf == boardReadings) || boardWritingPending
        || (!boardReadingApart && !boardDue);
    // Boards still being read on the worker are left unused as well.
    ++boardReadings;
    boardWritingPending = false;
    dropBoardsAtLink();
    if (fresh)
        ++boardRestarts;
    boardDue = true;
    queueBoardTurn();
}

void WebsocketC::flushPending()
{
    const QList<KeptFrame> frames = std::exchange(pending, {});
    for (const KeptFrame &kept : frames)
        sendJson(kept.frame);
}

void WebsocketC::onConnected()
{
    if (reconnectPending && g_strIsChain != QLatin1String("0")) {
        // The chain's member data changed meanwhile; the reply is not needed.
        runApart(QStringLiteral("stadium"), QStringLiteral("getChainDatas"));
    }
    errorSaid = false;
    const int wasPending = reconnectPending;
    reconnectPending = 0;
    if (wasPending) {
        connected = false;
        openSocket(g_strWebSocketUrl, true);
        reconnectPending = 0;
    }
    connected = true;
}

void WebsocketC::onConnecionClosed()
{
    connected = false;
    reconnectPending = 1;
    // The apps' own connections to the cloud outlive ours: their logins end when the cloud says
    // the terminals are gone, or with a refused login, not with a reconnect of this link.
}

void WebsocketC::onError(QAbstractSocket::SocketError socketError)
{
    // Said once, with what failed and where, while the same failure repeats at every reconnect.
    // The server is named by host and port alone: its address may carry a token.
    const bool repeated = errorSaid && socketError == error;
    error = socketError;
    if (repeated)
        return;
    errorSaid = true;
    const QUrl server(g_strWebSocketUrl, QUrl::TolerantMode);
    QLOG_WARN() << "websocket: the connection to" << server.host() << server.port() << "failed:" << errorText
                << "(error" << int(socketError) << "); the same failure is not logged again until connected";
}

void WebsocketC::onBinaryMessageReceived(QByteArray message)
{
    qDebug() << "websocket binary frame:" << message.toHex();
}

void WebsocketC::runCommand(QJsonObject object)
{
    // Only commands addressed to this venue run; the server relays for every venue.
    if (!forThisVenue(object.value(QStringLiteral("stadium_id")))) {
        QLOG_WARN() << "websocket: command for another venue refused:"
                    << object.value(QStringLiteral("stadium_id")).toVariant().toString();
        return;
    }
    g_bHasRemoteClient = true;
    const QString channel = object.value(QStringLiteral("channel")).toString();
    const QString signal = object.value(QStringLiteral("signal")).toString();
    const QString clientId = object.value(QStringLiteral("client_id")).toString();
    int server = int(integralMember(object.value(QStringLiteral("server"))));
    // Only the page relays as the page: a terminal claiming it counts as a sender of no kind.
    // A client id with the relay's mark belongs to the relay's door: here it counts as a sender
    // of no kind, so that a login made through one door is never used from the other.
    if (server == PageRelay || RemoteCaller::isRelayed(clientId))
        server = Push;
    // A terminal waiting for a reply that answers later sends its next commands after it.
    const auto held = heldForClient.find(clientId);
    if (held != heldForClient.end()) {
        held->enqueue([this, object] { runCommand(object); });
        return;
    }
    for (const char *key : { "channel", "signal", "stadium_id", "server", "client_id" })
        object.remove(QString::fromUtf8(key));
    // It came over the connection: it runs, and its reply is kept for the next connection when
    // this one is lost meanwhile, rather than being dropped without a word.
    dispatch(LaterCommand { channel, signal, object, server, clientId, nullptr, RelayAnswer() }, false,
        nullptr, true);
}

// Commands run on turns of the event loop of their own, each turn for about kCommandTurnMs: a
// flood of them (a thousand logins at once) is answered at its pace while the page's calls and
// the timers go between the turns.
void WebsocketC::runQueuedCommands()
{
    if (runningCommands || commandTurnQueued || commands.isEmpty())
        return;
    commandTurnQueued = true;
    QTimer::singleShot(0, this, [this] {
        commandTurnQueued = false;
        if (runningCommands)
            return; // the command running now queues the next turn when it is done
        runningCommands = true;
        QElapsedTimer turn;
        turn.start();
        while (!commands.isEmpty() && turn.nsecsElapsed() < qint64(kCommandTurnMs * 1e6))
            commands.dequeue()();
        runningCommands = false;
        runQueuedCommands();
    });
}

void WebsocketC::onTextMessageReceived(QString message)
{
    QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    if (object.contains(QStringLiteral("channel"))) {
        // Commands are answered in the order they came: one that arrives while another runs (its
        // operation may wait for the network, and events run meanwhile) waits its turn.
        commands.enqueue([this, object] { runCommand(object); });
        runQueuedCommands();
        return;
    }
    if (object.contains(QStringLiteral("client_id"))) {
        g_strWsClientId = object.value(QStringLiteral("client_id")).toString();
        sendJson(QJsonObject { { QStringLiteral("stadium_id"), g_strStadiumId },
                               { QStringLiteral("server"), int(Pc) } });
        flushPending();
    }
    // Terminals are gone only when none is left.
    if (object.contains(QStringLiteral("clientCount"))) {
        const QJsonValue count = object.value(QStringLiteral("clientCount"));
        if ((count.isDouble() && count.toDouble() == 0)
            || (count.isString() && count.toString().trimmed() == QLatin1String("0"))) {
            g_bHasRemoteClient = false;
            RemoteCaller::closeAllSessions();
        }
    }
}

// The command whose operation runs now and may answer later (see answerLater).
namespace {
// The holds on the reply of the command running now (see holdReply).
struct ReplyHolds
{
    int open = 0;
    std::function<void()> whenFree;
};
struct Answerable
{
    WebsocketC *client = nullptr;
    const void *command = nullptr;
    bool *later = nullptr;
    // The event loop's depth where the operation runs: work that a wait of the operation runs in a
    // nested loop (a timer's, another request's) is not the command's own and answers at once.
    int loopLevel = 0;
    std::shared_ptr<ReplyHolds> holds;
};
Answerable s_answerable;
} // namespace

WebsocketC::LaterAnswer WebsocketC::answerLater(bool builtForCustomers, bool withoutId)
{
    const Answerable at = s_answerable;
    if (!at.client || !at.command || *at.later || QThread::currentThread()->loopLevel() != at.loopLevel)
        return LaterAnswer();
    LaterCommand command = *static_cast<const LaterCommand *>(at.command);
    command.builtForCustomers = builtForCustomers;
    // A websocket sender without an id cannot be told apart from others while its commands wait:
    // unless asked for, it is answered at once; the relay answers the page, and has nothing to
    // hold then; the board after a change goes to every terminal and holds nobody.
    const bool holdsNobody
        = command.clientId.isEmpty() && (command.relayAnswer || command.afterChange || command.ownAct);
    if (command.clientId.isEmpty() && !holdsNobody && !withoutId)
        return LaterAnswer();
    *at.later = true;
    if (!holdsNobody)
        at.client->heldForClient.insert(command.clientId, {});
    const QPointer<WebsocketC> client(at.client);
    return [client, command, holdsNobody](LaterWork work) {
        if (!client)
            return;
        // It answers in its turn among the commands, as the terminal's own command.
        client->commands.enqueue([client, command, work, holdsNobody] {
            QJsonObject reply;
            {
                const RemoteCaller::Serving serving(command.server, command.clientId);
                const QScopedValueRollback<bool> remote(s_servingRemote, !command.ownAct);
                reply = work();
            }
            if (command.ownAct)
                return;
            if (command.relayAnswer)
                command.relayAnswer(client->finishCommand(command, reply, true));
            else
                client->answerCommand(command, reply);
            if (command.afterChange)
                client->changeBoardSent();
            else if (!holdsNobody)
                // Only its own hold: an id-less relay must not let go of the id-less commands
                // waiting behind another's later answer.
                client->releaseClient(command.clientId);
        });
        client->runQueuedCommands();
    };
}

WebsocketC::ReplyHold WebsocketC::holdReply()
{
    const Answerable at = s_answerable;
    if (!at.client || !at.command || !at.holds || *at.later
        || QThread::currentThread()->loopLevel() != at.loopLevel)
        return ReplyHold();
    const std::shared_ptr<ReplyHolds> holds = at.holds;
    ++holds->open;
    return [holds] {
        if (--holds->open > 0 || !holds->whenFree)
            return;
        const std::function<void()> free = std::move(holds->whenFree);
        holds->whenFree = nullptr;
        free();
    };
}

void WebsocketC::runApart(const QString &channel, const QString &signal)
{
    const CommandTable::Channel *target = table->channel(channel);
    const Route *route = table->route(channel, signal);
    if (!target || !route)
        return;
    LaterCommand command { channel, signal, QJsonObject(), RemoteCaller::kNone, QString(), route, RelayAnswer() };
    command.ownAct = true;
    bool later = false;
    BridgeObject bridge(*target);
    const RemoteCaller::Serving serving(RemoteCaller::kNone, QString());
    const QScopedValueRollback<Answerable> answering(
        s_answerable, Answerable { this, &command, &later, QThread::currentThread()->loopLevel(), {} });
    CommandTable::invoke(bridge.object, *route, QJsonObject());
}

void WebsocketC::boardAfterChange(const QJsonObject &data)
{
    changeBoards.enqueue(data);
    // One read at a time: the next starts once the one before it has left.
    if (changeBoards.size() == 1)
        readChangeBoards();
}

void WebsocketC::readChangeBoards()
{
    while (!changeBoards.isEmpty()) {
        LaterCommand command { kPoolTable, kBoard, changeBoards.head(), SmartScreen, QString(), nullptr,
            RelayAnswer() };
        command.afterChange = true;
        bool later = false;
        dispatch(command, false, &later);
        if (later)
            return; // changeBoardSent goes on once it has left
        changeBoards.dequeue();
    }
}

void WebsocketC::changeBoardSent()
{
    if (!changeBoards.isEmpty())
        changeBoards.dequeue();
    readChangeBoards();
}

void WebsocketC::releaseClient(const QString &clientId)
{
    const QQueue<std::function<void()>> held = heldForClient.take(clientId);
    for (const std::function<void()> &run : held)
        commands.enqueue(run);
    runQueuedCommands();
}

QJsonObject WebsocketC::fsend(const QString &channel, const QString &signal, QJsonObject data,
                              int server, const QString &clientId, bool relay)
{
    return dispatch(
        LaterCommand { channel, signal, data, server, clientId, nullptr, RelayAnswer() }, relay, nullptr);
}

std::optional<QJsonObject> WebsocketC::relay(const QString &channel, const QString &signal,
    const QJsonObject &data, int server, const QString &clientId, const RelayAnswer &answer)
{
    const auto held = clientId.isEmpty() ? heldForClient.end() : heldForClient.find(clientId);
    if (held != heldForClient.end()) {
        held->enqueue([this, channel, signal, data, server, clientId, answer] {
            if (const std::optional<QJsonObject> reply
                = relay(channel, signal, data, server, clientId, answer))
                answer(*reply);
        });
        return std::nullopt;
    }
    bool later = false;
    const QJsonObject reply
        = dispatch(LaterCommand { channel, signal, data, server, clientId, nullptr, answer }, true, &later);
    if (later)
        return std::nullopt;
    return reply;
}

QJsonObject WebsocketC::dispatch(LaterCommand command, bool relay, bool *later, bool received)
{
    const QString channel = command.channel;
    const QString signal = command.signal;
    QJsonObject data = command.data;
    const int server = command.server;
    const QString clientId = command.clientId;
    if (!(connected || relay || received) || g_strStadiumId.toInt() == 0
        || !(g_bHasRemoteClient || signal == kCloudBoard))
        return QJsonObject();

    QJsonObject reply;
    const RemoteCaller::Serving serving(server, clientId);
    const Route *listed = table->route(channel, signal);
    std::optional<QString> refused
        = listed ? CommandTable::refusal(*listed, server, clientId) : std::nullopt;
    if (!refused && listed)
        refused = CustomerTables::refusal(server, clientId, channel, signal, data);
    // Money of the order the command moves money for is in flight: nothing runs.
    const std::optional<QJsonObject> moneyBusy = refused || !listed || !table->moneyOf(channel, listed->operation)
        ? std::nullopt
        : MoneyGate::refusal(channel, listed->operation, CommandTable::arguments(*listed, data));
    if (refused) {
        // Not this sender's command: nothing runs and nothing is announced.
        QLOG_WARN() << "remote command refused:" << channel << signal << "from kind" << server;
        reply = BridgeReply::fail(*refused);
    } else if (moneyBusy) {
        reply = *moneyBusy;
    } else if (const CommandTable::Channel *target = table->channel(channel)) {
        BridgeObject bridge(*target);
        bool handled = false;
        if (channel == kPoolTable && listed) {
            if (auto *registry = dynamic_cast<SystemBaseManager *>(bridge.object)) {
                const QScopedValueRollback<bool> remote(s_servingRemote, true);
                handled = registry->DispatchSignalMessage(signal.toStdString(), data, reply);
            }
        }
        const Route *route = handled ? nullptr : listed;
        if (route && (route->extras & Remote::CounterOnly) && server != PageRelay) {
            // A dialog on the counter PC would block it; the cashier does this at the counter.
            reply = failure(kCounterOnly);
        } else if (route) {
            if (route->extras & Remote::PutServer)
                data.insert(QStringLiteral("server"), server);
            if (route->extras & Remote::AssistantStatus) {
                data.insert(QStringLiteral("websocket"), 1);
                data.insert(QStringLiteral("status"), g_strShowAssistantStatus);
            }
            if (!route->logBefore.isEmpty()) {
                QLOG_ERROR() << route->logBefore;
            }
            command.data = data;
            command.route = route;
            bool answersLater = false;
            const auto holds = std::make_shared<ReplyHolds>();
            LaterAnswer heldAnswer;
            const Remote::Outcome outcome = [&] {
                const QScopedValueRollback<bool> remote(s_servingRemote, true);
                // A relayed command answers later only where the page is answered later too.
                const bool answerable = server != PageRelay && (!relay || command.relayAnswer);
                const QScopedValueRollback<Answerable> answering(s_answerable,
                    answerable ? Answerable { this, &command, &answersLater,
                                     QThread::currentThread()->loopLevel(), holds }
                               : Answerable());
                Remote::Outcome result = CommandTable::invoke(bridge.object, *route, data);
                // Work the operation started holds its reply: it answers later, once that is over.
                if (!answersLater && holds->open > 0)
                    heldAnswer = answerLater();
                return result;
            }();
            const auto replyOf = [&](const Remote::Outcome &done) {
                if (!done.found) {
                    QLOG_WARN() << "remote command without its operation:" << channel << signal;
                    return failure(kNotAvailable);
                }
                if (route->extras & Remote::TextReply)
                    return QJsonObject { { route->operation, done.result.toString() } };
                if (done.result.userType() == QMetaType::QJsonObject)
                    return done.result.toJsonObject();
                return QJsonObject();
            };
            if (heldAnswer) {
                const QJsonObject held = replyOf(outcome);
                holds->whenFree = [heldAnswer, held] { heldAnswer([held] { return held; }); };
            }
            // Its reply leaves once the operation's wait is over.
            if (answersLater) {
                if (later)
                    *later = true;
                return QJsonObject();
            }
            reply = replyOf(outcome);
        }
    } else if (const CommandTable::Channel *tables = table->channel(kPoolTable)) {
        // Not a channel of ours: the table board is computed and dropped, the reply stays bare.
        if (const Route *board = table->route(kPoolTable, kCloudBoard)) {
            BridgeObject bridge(*tables);
            CommandTable::invoke(bridge.object, *board, QJsonObject());
        }
    }
    return finishCommand(command, reply, relay);
}

void WebsocketC::answerCommand(const LaterCommand &command, const QJsonObject &reply)
{
    finishCommand(command, reply, false);
}

// What follows an operation's reply: the customer's tie, the reply's own members, the reply
// sent (or handed back to the relay), the board push and the announcement. `command.route` is
// set only when the operation ran.
QJsonObject WebsocketC::finishCommand(const LaterCommand &command, QJsonObject reply, bool relay)
{
    const QString &channel = command.channel;
    const QString &signal = command.signal;
    const QJsonObject &data = command.data;
    const int server = command.server;
    const QString &clientId = command.clientId;
    const Route *route = command.route;
    QString notice;
    if (route) {
        CustomerTables::noteAnswered(server, clientId, channel, signal, data, reply);
        if (route->extras & Remote::ReplyAreaId)
            reply.insert(
                QStringLiteral("area_id"), data.value(QStringLiteral("area_id")).toVariant().toString());
        if (route->extras & Remote::BoardRefresh) {
            reply.insert(QStringLiteral("server"), 4);
            const qint64 from = std::exchange(answeredBoardFrom, -1);
            if (command.builtForCustomers && from >= 0)
                terminalBoardToPage(reply, from);
            else
                handPageBoard(reply, from >= 0 ? from : LocalChanges::count());
        }
        notice = noticeText(route->notice, server);
    }

    reply = answerFrame(reply, channel, signal, clientId);
    const bool customersSee
        = RemoteCaller::isCustomerKind(server) || (channel == kPoolTable && signal == kBoard);
    // A reply built for customers holds nothing to leave out: walking it (a whole table board)
    // would hold this thread for as long as building it did.
    const auto shown = [&](const QJsonObject &frame) {
        return command.builtForCustomers ? frame : leaving(frame, customersSee);
    };

    if (relay || server == PageRelay) {
        if (command.builtForCustomers)
            qDebug().noquote() << "relayed command answered:" << channel << signal
                               << reply.value(QStringLiteral("status")).toInt();
        else
            qDebug().noquote() << "relayed command answered:" << forLog(reply);
        // The page hands the answer on to the terminal that asked, as the websocket would.
        return server == PageRelay ? reply : shown(reply);
    }
    {
        // The answer leaves before the board push the command asked for.
        const bool boardAfter = std::exchange(boardDue, false);
        const QJsonObject frame = shown(reply);
        if (pushingBoard) {
            deliverBoard({ { signal, frame, QString() } }, false);
        } else {
            noteReplyNumber(nextSeq, data);
            sendJson(frame);
        }
        boardDue = boardDue || boardAfter;
    }

    if (route && (route->extras & Remote::TablePush)
        && (channel == QLatin1String("commodity") || channel == kPoolTable)
        && reply.value(QStringLiteral("status")).toVariant().toInt() == 200)
        boardAfterChange(data);

    if (!notice.isEmpty()) {
        const bool speakIt = (server == App && g_nAppTtsType != 0)
                             || (server == MiniProgram && g_nMiniProgramTtsType != 0)
                             || server == SmartScreen;
        if (speakIt)
            TTsMessageClass::instance()->speak(notice);
        announce(notice, signal, data, server);
    }
    return reply;
}

QJsonObject WebsocketC::answerFrame(QJsonObject reply, const QString &channel, const QString &signal,
                                    const QString &clientId) const
{
    reply.insert(QStringLiteral("channel"), channel);
    reply.insert(QStringLiteral("signal"), signal);
    reply.insert(QStringLiteral("stadium_id"), g_strStadiumId);
    reply.insert(QStringLiteral("server"), int(Pc));
    reply.insert(QStringLiteral("client_id"), clientId);
    reply.insert(QStringLiteral("exe_client_id"), g_strWsClientId);
    return reply;
}

void WebsocketC::announce(const QString &notice, const QString &signal, const QJsonObject &data,
                          int server)
{
    qDebug().noquote() << forLog(data);
    NotifyManager::instance()->notify(QStringLiteral("多端请求"), notice,
                                      QStringLiteral("://img/message.png"), QString());

    const QString event = Database::messageEventText(server);
    const QString time = SystemClock::now().toString(TimeText::kDateTime);
    const QString table = Database::billingRecordTableLabel(data);
    QString commodity;
    bool insert = false;
    if (signal == QLatin1String("buyRecords")
        && data.value(QStringLiteral("billing_record_id")).toVariant().toLongLong() > 0) {
        commodity = Database::boughtItemsText(data);
        insert = true;
    } else if (signal == QLatin1String("addAssistants")) {
        commodity = data.value(QStringLiteral("remark")).toVariant().toString();
        insert = true;
    }
    if (insert) {
        // Bound: the item names and the remark come from the terminal.
        Write::run({ tables::message::insert(), { event, server, table, commodity, time } }, Mirror::None,
                   "WebsocketC::fsend", __LINE__);
    }

    emit mespops(MessageCount::current(), Database::selectListOne(tables::message::newestUnread()));
    qDebug().noquote() << notice;
}
