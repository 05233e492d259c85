#pragma once

#include "services/remote/BoardBuild.h"
#include "services/remote/RemoteCommandTable.h"

#include <QAbstractSocket>
#include <QByteArray>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QQueue>
#include <QString>
#include <QThread>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

// The program's connection to the cloud service's websocket: registration with the venue id,
// commands from the venue's remote terminals and chain venues (dispatched by fsend), replies,
// pushes and relays. No timer of its own: a lost connection is reopened by the next caller of
// ensureConnected. GUI thread: commands run and frames are made here; the socket itself (writing
// and reading the frames' bytes) lives on a thread of its own (WebsocketLink).
class WebsocketLink;

class WebsocketC : public QObject
{
    Q_OBJECT

public:
    // The number in "server": who sent a message.
    enum TerminalKind { Push = 0, Pc = 1, MiniProgram = 2, App = 3, SmartScreen = 4, PageRelay = 10 };

    static WebsocketC *instance();
    // True while an operation runs for a command of another terminal (a websocket command or a
    // page relay), so that an operation can tell it from the cashier's own request.
    static bool servingRemoteCommand();
    // The answer to another terminal's request that needs the cashier at this PC (a dialog).
    static QString counterOnlyMessage();
    static WebsocketC *ensureConnected(WebsocketC *client);

    // The sender of a request that the page relays, as the relay's "extra" names it: the kind
    // (2 mini-program, 3 app, 4 smart screen, from "server" or the device type) and the client
    // id the relay gives it ("client_id" or "id"), marked as relayed. Nothing when it names no
    // such kind: the request is refused, never run as the counter's.
    struct RelaySender
    {
        int kind = 0;
        QString clientId;
    };
    static std::optional<RelaySender> relaySender(const QJsonObject &extra);

    explicit WebsocketC(Remote::CommandTable *table = &Remote::CommandTable::instance(),
                        QObject *parent = nullptr);
    ~WebsocketC() override;

    bool isConnected() const { return connected; }
    void openConnection();
    void openConnection(const QString &url);
    void closeConnection();
    // Sends one frame of indented JSON. While the connection is down the frame is kept and sent
    // after the next registration, so relays to the chain's other venues are not lost.
    void sendJson(const QJsonObject &object);

    // Carries out one command (see the remote command tables) and answers it; an empty object
    // when the command was refused. `relay`: the page relays it and gets the answer back; nothing
    // is sent or announced here then.
    QJsonObject fsend(const QString &channel, const QString &signal, QJsonObject data, int server,
                      const QString &clientId, bool relay);

    // The page's relay of another terminal's command (`server` its kind, `clientId` its marked
    // id): the reply at once, or nothing when the operation answers later (see answerLater);
    // `answer` then gets the reply on this thread once the wait is over. While one of a
    // terminal's commands answers later its next ones wait for it, answered through `answer` too.
    using RelayAnswer = std::function<void(const QJsonObject &)>;
    std::optional<QJsonObject> relay(const QString &channel, const QString &signal, const QJsonObject &data,
        int server, const QString &clientId, const RelayAnswer &answer);

    // An operation that runs for a command of the websocket and must wait on the network (a
    // terminal's login asks the cloud) answers later instead of holding the cashier's thread:
    // called while the operation runs, it gives a function to call on this thread once the
    // wait is over, with the work that makes the reply; that work runs as the terminal's command
    // and its reply leaves then. The terminal's further commands wait for it; other terminals'
    // and the page's are answered meanwhile; a command the page relays (see relay) answers the
    // page then. Nothing (an empty function) where the caller takes its answer at once (fsend):
    // the operation answers as usual then.
    // `builtForCustomers`: the reply is built without what customers' terminals may not see
    // (RemoteSecrets::customerMustNotSee) and leaves as it is built, no key walked out of it.
    // `withoutId`: a websocket sender without a client id (the cloud relaying the chain's venues)
    // is answered later too; every command without an id waits for it then, so their order holds.
    using LaterWork = std::function<QJsonObject()>;
    using LaterAnswer = std::function<void(LaterWork)>;
    static LaterAnswer answerLater(bool builtForCustomers = false, bool withoutId = false);
    // A hold on the reply of the command running now, for work the operation started that ends
    // later on this thread (a relay board's acknowledgement): the reply the operation gives
    // leaves once every hold is let go, as a later answer would. Empty (nothing to let go)
    // where the reply cannot wait: the page's own calls, an operation that answers later itself,
    // work a wait of the operation runs.
    using ReplyHold = std::function<void()>;
    static ReplyHold holdReply();

    int pendingFrames() const { return pending.size(); }

    // The table board (the cloud's and the terminals') rebuilt and pushed once the request at
    // hand has been answered, from the next turn of the event loop on. A frame that leaves
    // meanwhile does not wait for it: the push follows the frame and shows a moment of the local
    // file no older than the frame's. What asks for it in one turn shares one push.
    // The receivers take the board whole, so the whole board is pushed; a board the same as the
    // one last pushed on this connection is not pushed again.
    void scheduleTableBoard();
    bool isTableBoardDue() const { return boardDue; }
    // True while the terminals' board after a table command's change is being read (or waits for
    // the one before it).
    bool isBoardAfterChangeDue() const { return !changeBoards.isEmpty(); }
    // How many pushes' boards have been handed over to leave so far.
    quint64 boardsDelivered() const { return boardDeliveries; }
    // Said by a terminal's board read answered later, in its answer's work: the local file's moment
    // (LocalChanges) its board shows at least, the count as the read began.
    void boardReadFrom(qint64 changes) { answeredBoardFrom = changes; }
    // True while a board push is being built, written out, or waits on the socket's thread to leave.
    bool isTableBoardInFlight() const
    {
        return boardDue || boardReadingApart || boardWritingPending || boardFramesAtLink > 0;
    }

    // How the program builds the boards of a push a piece at a time (the board room's builder,
    // given whether the terminals' board is wanted). Connected: the push is built over several
    // turns of the event loop, a piece of about kBoardPieceMs per turn, and its text is written
    // on a worker thread; the pieces show one moment (a write to the local file between two
    // pieces starts the build again; none runs while an operation's transaction is open).
    // Not connected: each board is built whole by its command in one turn.
    // `readApart`: the builder may run on a worker's read-only connection (db/ReadWorker): where
    // the file can be shared, each push's boards are read there whole, in one snapshot, and the
    // cashier's thread only takes them up; a read that would write (a timed session that ran out
    // is priced by the pass) is built here in pieces instead.
    using BoardBuilds = std::function<std::unique_ptr<BoardBuild>(bool withTableBoard)>;
    static void setBoardBuilds(BoardBuilds make, bool readApart = false);
    static constexpr double kBoardPieceMs = 4;
    // How long the commands received run in one turn of the event loop.
    static constexpr double kCommandTurnMs = 4;
    // After this many fresh starts since a board last left the rest is built in one turn and sent
    // at once, as a push without pieces is: writes on every turn, or after every finished build,
    // would otherwise put the board off for ever. A board read apart is not built here then: the
    // next read is kept whatever is written meanwhile, and the frames sent while it is read and
    // written out wait and leave right after it.
    static constexpr int kBoardRestarts = 8;

    // Frames kept while the connection is down: the newest this many; a table-board push
    // replaces the one kept before it, which it makes out of date.
    static constexpr int kMaxPendingFrames = 1000;
    // Larger incoming messages are refused by the socket before they are gathered in memory.
    static constexpr qint64 kMaxIncomingBytes = 8 * 1024 * 1024;
    bool isReconnectPending() const { return reconnectPending != 0; }
    // An opening not connected after this long is over: the next caller of ensureConnected
    // opens again.
    static constexpr int kOpeningGraceMs = 30000;
    QAbstractSocket::SocketError lastError() const { return error; }

signals:
    // The table board for the cashier's page (the board command's reply, "server" 4) as its
    // compact JSON text, written on a worker; the boards come in the order they were made, each
    // unless it is the same as the one before it.
    void refresh(QString boardText);
    // A push's boards are built; their text is being written.
    void boardBuilt();
    void mespops(QJsonObject data, QJsonObject info);

public slots:
    void onConnected();
    void onTextMessageReceived(QString message);
    void onBinaryMessageReceived(QByteArray message);
    void onError(QAbstractSocket::SocketError error);
    void onConnecionClosed();

private:
    // `closeFirst`: the connection open now is closed first, and its close is not reported.
    void openSocket(const QString &url, bool closeFirst = false);
    void closeSocket();
    // Ends the socket's thread (at the application's end, or with this client).
    void stopLink();
    static void stopInstanceLink();
    void flushPending();
    // Keeps a frame for the next connection, in the order it was sent (`seq`).
    void keep(quint64 seq, const QJsonObject &object);
    void pushTableBoard();
    // Sends one frame at once; `text` is its indented text when already written (else it is
    // written on the socket's thread); `boardSignal`: the frame is one of the board push's own;
    // `givesWay`: frames sent after it leave before it until the socket's thread takes it up.
    void sendFrame(const QJsonObject &object, const QString &text, const QString &boardSignal = QString(),
        bool givesWay = false);
    void dropBoardsAtLink();
    QJsonObject answerFrame(QJsonObject reply, const QString &channel, const QString &signal,
                            const QString &clientId) const;
    // The board push a piece at a time (see setBoardBuilds).
    struct BoardFrame
    {
        QString signal;
        QJsonObject frame;
        QString text;
    };
    bool boardBuiltInPieces() const;
    void queueBoardTurn(int delayMs = 0);
    void continueBoard();
    void buildBoardAgain();
    QVector<BoardFrame> boardFrames(const QJsonObject &cloud, const QJsonObject &table);
    void refreshPage(const QJsonObject &board);
    void refreshWrittenPageBoards();
    void sendBuiltBoard(QVector<BoardFrame> frames, bool atOnce);
    bool startBoardReading();
    void takeBoardRead();
    void deliverBoard(const QVector<BoardFrame> &frames, bool givesWay);
    void deliverWrittenBoard();
    void runCommand(QJsonObject command);
    void announce(const QString &notice, const QString &signal, const QJsonObject &data, int server);

    bool connected = false;
    QThread linkThread;
    WebsocketLink *link = nullptr;
    // The socket's state as the link last told it; frames are kept while it is not connected.
    QAbstractSocket::SocketState linkState = QAbstractSocket::UnconnectedState;
    QString errorText;
    // The opening the link last reported a state of, and when the last opening was asked.
    qulonglong linkReported = 0;
    QElapsedTimer openAsked;
    bool openingUnderWay() const;
    bool linkLost() const;
    // The number of the last open or close asked of the link: what an earlier connection still
    // reports is not heard (as a replaced socket says nothing more).
    qulonglong openings = 0;
    // Every frame's number in the order sent: one handed back by the link finds its place.
    quint64 nextSeq = 0;
    int reconnectPending = 0;
    Remote::CommandTable *table;
    struct KeptFrame
    {
        quint64 seq;
        QJsonObject frame;
    };
    QList<KeptFrame> pending;
    // The requests' own numbers of the replies sent last, by frame number (see noteReplyNumber).
    QHash<quint64, QString> replyNumbers;
    void noteReplyNumber(quint64 seq, const QJsonObject &request);
    // Commands received while one runs, answered after it in the order they came (and the
    // replies answered later, once their wait is over).
    QQueue<std::function<void()>> commands;
    bool runningCommands = false;
    bool commandTurnQueued = false;
    void runQueuedCommands();
    // A terminal whose command answers later: its commands that came meanwhile, in order.
    QHash<QString, QQueue<std::function<void()>>> heldForClient;
    // The command an operation may answer later (set while it runs, see answerLater).
    struct LaterCommand
    {
        QString channel;
        QString signal;
        QJsonObject data;
        int server = 0;
        QString clientId;
        const Remote::Route *route = nullptr;
        // Set for a command the page relays: its later reply goes back through it.
        RelayAnswer relayAnswer;
        // Its reply was built for customers (see answerLater).
        bool builtForCustomers = false;
        // The terminals' board sent after a table command's change: no terminal asked and none
        // waits, yet it may answer later (see boardAfterChange).
        bool afterChange = false;
        // The program's own act (the chain's data fetched again at a reconnect): nobody asked,
        // nobody is answered, and it holds nobody.
        bool ownAct = false;
    };
    // `received`: the command came over the connection, which may have been lost since.
    QJsonObject dispatch(LaterCommand command, bool relay, bool *later, bool received = false);
    void answerCommand(const LaterCommand &command, const QJsonObject &reply);
    QJsonObject finishCommand(const LaterCommand &command, QJsonObject reply, bool relay);
    void releaseClient(const QString &clientId);
    // The terminals' board after a table command's change is read as a terminal's board is (on a
    // worker, one snapshot) and leaves when read: one at a time, in the order the changes came, so
    // that no board shows an earlier moment after a later one. The requests waiting, oldest first.
    QQueue<QJsonObject> changeBoards;
    void boardAfterChange(const QJsonObject &data);
    // Runs an operation as the program's own act on the answer-later road: a wait on a peer it
    // needs does not hold the cashier's thread (its work runs when the answer came).
    void runApart(const QString &channel, const QString &signal);
    void readChangeBoards();
    void changeBoardSent();
    bool boardDue = false;
    // While the board push runs: its frames are board frames (compared with the ones last pushed).
    bool pushingBoard = false;
    std::unique_ptr<BoardBuild> boardBuild;
    qint64 boardChanges = -1;
    // Fresh starts of the board since one last left (counted across builds: a build finished and
    // then dropped for a write starts again too).
    int boardRestarts = 0;
    bool boardTurnQueued = false;
    // The boards read on a worker (see setBoardBuilds): whether a read runs, and its number among
    // the reads asked (`boardReadings` moves on when a frame after a write puts it out of date).
    struct ReadBoards
    {
        QJsonObject cloud;
        QJsonObject table;
    };
    QFutureWatcher<bool> boardReading;
    std::shared_ptr<ReadBoards> boardRead;
    bool boardReadingApart = false;
    // The board being read apart is the one that leaves (see kBoardRestarts): frames sent
    // meanwhile are held here, in order, and follow it.
    bool boardHoldsFrames = false;
    struct HeldFrame
    {
        QJsonObject frame;
        QString text;
    };
    QVector<HeldFrame> framesAfterBoard;
    void releaseHeldFrames();
    quint64 boardReadings = 0;
    quint64 boardReadingOf = 0;
    // The page's boards being written, oldest first; the watcher follows the oldest.
    QQueue<QFuture<QString>> pageBoards;
    QFutureWatcher<QString> pageBoardWriting;
    // The text of the board the page was handed last: a board the same as it is not handed again.
    QString pageBoardShown;
    // The local file's moment the boards handed to the page show at least (-1: none handed yet),
    // and the moment a terminal's board read answered now began at (-1: none said).
    qint64 pageBoardFrom = -1;
    qint64 answeredBoardFrom = -1;
    // A terminal's board goes to the page at most once in kPageBoardGapMs: a newer one meanwhile
    // is held (the newest only) and handed once the gap is over, unless a push showed as much.
    static constexpr int kPageBoardGapMs = 2000;
    QElapsedTimer pageBoardHanded;
    QJsonObject heldPageBoard;
    qint64 heldPageBoardFrom = -1;
    bool heldPageBoardQueued = false;
    void terminalBoardToPage(const QJsonObject &board, qint64 from);
    void handPageBoard(const QJsonObject &board, qint64 from);
    QFutureWatcher<QVector<BoardFrame>> boardWriting;
    bool boardWritingPending = false;
    // The local file's moment (LocalChanges) the board being written or sent shows.
    qint64 boardBuiltAt = -1;
    // Board frames handed to the link that it has not yet sent, left out or dropped; of them,
    // those that give way to later frames (they can still be dropped).
    int boardFramesAtLink = 0;
    quint64 boardDeliveries = 0;
    int boardsGivingWayAtLink = 0;
    QAbstractSocket::SocketError error = QAbstractSocket::UnknownSocketError;
    bool errorSaid = false; // the failure in `error` is logged, until the next connection
};
