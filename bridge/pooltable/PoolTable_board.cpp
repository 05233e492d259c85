#include "bridge/pooltable/PoolTable.h"

#include "billing/board/MemberCardSummary.h"
#include "billing/board/SetMealContents.h"
#include "billing/board/TableBoard.h"
#include "billing/board/TableDetail.h"
#include "db/LocalChanges.h"
#include "db/ReadWorker.h"
#include "services/SystemClock.h"
#include "services/remote/WebsocketC.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QJsonDocument>

#include <algorithm>
#include <memory>
#include <vector>

// The table views read only; a timed session that has run out is re-priced by the cost pass,
// which keeps its own transaction.

QJsonObject PoolTable::showPoolTable(int id)
{
    return TableDetail::show(id);
}

namespace {

// A read while which the file was written to and a pushed board left is made again, so that the
// reply does not show the terminals an earlier moment after a board that showed a later one;
// after this many reads it leaves as read (the next push shows what was written).
constexpr int kBoardReads = 3;

// Reads of the customers' board under way. Terminals asking for the same board in the same second,
// while the file stays as it was when a read began, are answered from that read: the board they
// would read shows the same moment, and it is read once for all of them.
struct SharedRead
{
    QByteArray asked;
    qint64 at = 0;
    qint64 second = 0;
    QVector<WebsocketC::LaterAnswer> answers;
};
std::vector<std::shared_ptr<SharedRead>> s_readsUnderWay;

void readBoardFor(const std::shared_ptr<SharedRead> &read, const QJsonObject &value, int reads);

// A terminal's board is read as the push reads it: on a worker's read-only connection, one
// snapshot of the file, built without what customers may not see; the reply leaves when the
// read is done, and the terminal's next commands wait for it. A read that asked for a write (a
// timed session that ran out is priced by the pass, on the cashier's thread) is built here in
// the terminal's turn, as is the board where the file cannot be shared.
void answerBoardLater(const QJsonObject &value, const WebsocketC::LaterAnswer &answer)
{
    const QByteArray asked = QJsonDocument(value).toJson(QJsonDocument::Compact);
    const qint64 at = LocalChanges::count();
    const qint64 second = SystemClock::currentSecsSinceEpoch();
    for (const std::shared_ptr<SharedRead> &read : s_readsUnderWay)
        if (read->asked == asked && read->at == at && read->second == second) {
            read->answers.append(answer);
            return;
        }
    const auto read = std::make_shared<SharedRead>();
    read->asked = asked;
    read->answers.append(answer);
    s_readsUnderWay.push_back(read);
    readBoardFor(read, value, 1);
}

void readDone(const std::shared_ptr<SharedRead> &read)
{
    s_readsUnderWay.erase(
        std::remove(s_readsUnderWay.begin(), s_readsUnderWay.end(), read), s_readsUnderWay.end());
}

void readBoardFor(const std::shared_ptr<SharedRead> &read, const QJsonObject &value, int reads)
{
    const auto board = std::make_shared<QJsonObject>();
    const qint64 at = LocalChanges::count();
    // Those who ask from now on join this read.
    read->at = at;
    read->second = SystemClock::currentSecsSinceEpoch();
    const quint64 pushed = WebsocketC::instance()->boardsDelivered();
    QFuture<bool> ran;
    // Each answer says what moment of the file its board shows at least (see boardReadFrom).
    const auto readHere = [value] {
        WebsocketC::instance()->boardReadFrom(LocalChanges::count());
        return TableBoard::forCustomers(value);
    };
    const auto answerEach = [read](const WebsocketC::LaterWork &work) {
        for (const WebsocketC::LaterAnswer &answer : qAsConst(read->answers))
            answer(work);
    };
    if (!ReadWorker::start([value, board] { *board = TableBoard::forCustomers(value); }, &ran)) {
        readDone(read);
        answerEach(readHere);
        return;
    }
    auto *watcher = new QFutureWatcher<bool>(QCoreApplication::instance());
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher,
        [watcher, board, value, read, at, pushed, reads, readHere, answerEach] {
            watcher->deleteLater();
            const bool whole = watcher->result();
            if (whole && LocalChanges::count() != at && WebsocketC::instance()->boardsDelivered() != pushed
                && reads < kBoardReads) {
                readBoardFor(read, value, reads + 1);
                return;
            }
            readDone(read);
            if (!whole) {
                answerEach(readHere);
                return;
            }
            answerEach([board, at] {
                WebsocketC::instance()->boardReadFrom(at);
                return *board;
            });
        });
    watcher->setFuture(ran);
}

} // namespace

QJsonObject PoolTable::selectPoolTable(QJsonObject value)
{
    if (WebsocketC::servingRemoteCommand())
        if (const WebsocketC::LaterAnswer answer = WebsocketC::answerLater(true)) {
            answerBoardLater(value, answer);
            return QJsonObject();
        }
    return TableBoard::select(value);
}

// The trade screen's board, which the page reads again every minute and after its table commands,
// is read on a worker: answered {"answerLater": n} at once, the board with "answerOf" n later.
QJsonObject PoolTable::selectPoolTableTidy(QJsonObject value)
{
    static qint64 laterAnswers = 0;
    const qint64 ticket = laterAnswers + 1;
    const bool apart = TableBoard::selectTidyApart(value, this, [this, ticket](QJsonObject board) {
        board.insert(QStringLiteral("answerOf"), ticket);
        emit tidyBoardAnswered(board);
    });
    if (!apart)
        return TableBoard::selectTidy(value);
    laterAnswers = ticket;
    return QJsonObject { { QStringLiteral("answerLater"), ticket } };
}

QJsonObject PoolTable::setMealIn(int billing_id)
{
    return SetMealContents::of(billing_id);
}

QJsonObject PoolTable::memberCardRows(QJsonObject userRows, QJsonObject cardRows)
{
    return MemberCardSummary::rows(userRows, cardRows);
}
