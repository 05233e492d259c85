/*
 * Keeps two pieces of process-wide state for timed ends: the registry of callable actions and the
 * set of record ids whose end is under way. Actions are looked up in actions() and run through
 * carryOut, while a caller holds an Ending so that nested pricing can ask running().
 */
#include "billing/pass/TimedEndActions.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSet>

namespace {

QSet<qint64> &endsRunning()
{
    static QSet<qint64> records;
    return records;
}

} // namespace

TimedEndActions::Registry &TimedEndActions::actions()
{
    static Registry registry;
    return registry;
}

void TimedEndActions::reset()
{
    actions() = Registry {};
}

bool TimedEndActions::carryOut(
    const Action &action, const char *what, const QJsonObject &request, const char *function)
{
    // An empty std::function would throw std::bad_function_call if invoked, so the test must come
    // before the call.
    if (!action) {
        qWarning().noquote() << function << what << "尚未接入，未执行:"
                             << QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact));
        return false;
    }
    return action(request);
}

TimedEndActions::Ending::Ending(qint64 recordId)
    : m_recordId(recordId)
{
    endsRunning().insert(recordId);
}

TimedEndActions::Ending::~Ending()
{
    endsRunning().remove(m_recordId);
}

bool TimedEndActions::Ending::running(qint64 recordId)
{
    return endsRunning().contains(recordId);
}
