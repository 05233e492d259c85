/*
 * Turns a view template into its final text by replacing marker lines with request functions and
 * reply signals derived from the bridge classes' public slots. expandView finds a marker, looks up
 * its channel and collects what the surrounding QtObject already declares by hand; generate then
 * writes the members still missing, using operations for the slots and signalName and functionName
 * for their names. Generated functions log the request, ask the money gate where needed, call the
 * bridge object and emit the result as a signal. Errors travel through one string, and a failed
 * expansion returns an empty text rather than a partial one. Money marks are read from the command
 * table during expansion, so the table has to hold them beforehand.
 */
#include "app/ShellChannels.h"

#include "bridge/billingrecord/BillingRecord.h"
#include "bridge/cashier/Cashier.h"
#include "bridge/charge/Charge.h"
#include "bridge/commodity/Commodity.h"
#include "bridge/coupon/Coupon.h"
#include "bridge/excel/Excel.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/joblogging/JobLogging.h"
#include "bridge/membercard/MemberCard.h"
#include "bridge/orders/Orders.h"
#include "bridge/pooltable/PoolTable.h"
#include "bridge/serialport/MySerialPort.h"
#include "bridge/stadium/Stadium.h"
#include "bridge/statement/Statement.h"
#include "bridge/timeinterval/TimeInterval.h"
#include "bridge/user/User.h"
#include "bridge/wechat/Wechat.h"
#include "bridge/xprinter/Xprinter.h"
#include "services/remote/RemoteCommandTable.h"

#include <QMetaMethod>

#include <algorithm>
#include <QRegularExpression>

namespace ShellChannels {

// Columns in order: the id used by markers, money lookups and error texts; the object name written
// into generated calls; the class to reflect on; hidden slots; renamed slots; argument positions
// to pass as secret. The id and the object name can differ, as with serialPort, whose calls go to
// mySerialPort.
const QList<Channel> &channels()
{
    // Built on the first call and shared afterwards, so the returned reference stays valid for
    // later callers. Hidden, renamed and secret entries are matched by exact, case-sensitive slot
    // name; an entry that matches no slot has no effect. Secret positions count from zero: login's
    // 1 is its second argument.
    static const QList<Channel> list = {
        {"charge", "charge", &Charge::staticMetaObject,
         {"CleanVideoHandler", "assistantLevelDivide", "chargeCopy", "execAssistantTimerTransferLevel",
          "execTimerAssistantTimerTransferLevel"},
         {}, {}},
        {"jobLogging", "jobLogging", &JobLogging::staticMetaObject, {"printHandover"}, {}, {}},
        {"excel", "excel", &Excel::staticMetaObject,
         {"exportIntegral", "exportPool", "exportSetMeal", "onReplyFinished", "startDownload",
          "startLocalCopy", "startNetworkDownload"},
         {}, {}},
        {"orders", "orders", &Orders::staticMetaObject,
         {"antiVerifyCoupondouyin", "antiVerifyCouponmeituan", "chainStores", "douyinConpouType",
          "drivingGetAuthcode", "insertMultipleShopMemberDeduct", "onLinePayRefundBefor",
          "scanGetCouponVerificationCode", "sessiontimeout"},
         {}, {}},
        {"statement", "statement", &Statement::staticMetaObject,
         {"getCount", "getCountX", "getPrice", "getSelectTime", "memberCardRefillRecordStatement",
          "memberRunningTab", "statistics"},
         {}, {}},
        {"memberCard", "memberCard", &MemberCard::staticMetaObject, {"memberDivide"}, {}, {}},
        {"user", "user", &User::staticMetaObject,
         {"refillChainMemberPay", "refillChainMemberPending", "syncMemeberBalance", "userBindNotice"},
         {}, {}},
        {"wechat", "wechat", &Wechat::staticMetaObject, {}, {}, {}},
        {"serialPort", "mySerialPort", &MySerialPort::staticMetaObject,
         {"SerialPortRead", "cancelMergeChageMode4", "chainStores", "command", "constrct", "getQmlUrl",
          "mqtt", "reloadConnectToHost", "sendSerialPortRead", "setSn"},
         {}, {}},
        {"poolTable", "poolTable", &PoolTable::staticMetaObject,
         {"equipmentShowPoolTable", "getIntPrice", "newCalculateCost", "poolTableDesc", "upAssistantDivede"},
         {}, {{"cancellationAssistant", {0}}, {"useAssistantAuthCode", {0}}, {"changeLibraryCode", {0}}}},
        {"initialize", "initialize", &Initialize::staticMetaObject,
         {"CalculateCost", "CalculateCostAssistantRecord", "CalculateCostCoupon", "CloudBilling", "CloudSql",
          "CloudSqlSucceed", "attendanceslot", "backup", "executeSql", "firstLogin", "meituanChainSlot",
          "mespopslot", "modeId4StopAssistant", "modeId4StopBilling", "refreshTable", "returnJsonData",
          "returnZKFingerslot", "syncBalance", "syncDelMember", "timer_close_lights", "usageRateFunction",
          "zkFingerLoginslot", "zkMemberSearchsSlot"},
         {}, {{"login", {1}}, {"checkRootPwd", {0}}}},
        {"cashier", "cashier", &Cashier::staticMetaObject, {}, {{"stadium", "stadiumList"}},
         {{"updatePwd", {1, 2, 3}}}},
        {"commodity", "commodity", &Commodity::staticMetaObject, {"commodityInventoryRecordSurplus"}, {}, {}},
        {"timeInterval", "timeInterval", &TimeInterval::staticMetaObject, {}, {}, {}},
        {"billingRecord", "billingRecord", &BillingRecord::staticMetaObject,
         {"assistantUserTimer", "billingEntireDiscountRecord", "chargeInfo", "delRegularlyRemind", "getIntPrice",
          "getSettingCopyId", "getTime", "quotaChange", "regularlyRemind", "upAssistantDivede", "upMemberTime",
          "updateCommPirce"},
         {}, {}},
        {"coupon", "coupon", &Coupon::staticMetaObject, {"upExternDiscount"}, {}, {}},
        {"stadium", "stadium", &Stadium::staticMetaObject,
         {"CloudSql", "getSubbranchAllUserMemberCallBack2", "httpRequest", "refreshMeituanToken", "syncSqlExec"},
         {}, {}},
        {"xprinter", "xprinter", &Xprinter::staticMetaObject,
         {"printDocument", "printDocument1", "selectActivityById"}, {}, {}},
    };
    return list;
}

// Merges the overloads of a slot into one operation that keeps its widest argument count and a
// sorted list of the counts that exist. Slots of one and three parameters give arguments 3 and
// forms 1, 3. Operations keep the order in which their names first appear in the meta-object,
// which is also the order of the generated text.
QList<Operation> operations(const Channel &channel)
{
    QList<Operation> result;
    // Maps a slot name to its position in result, so that a later overload finds the entry to
    // widen.
    QHash<QString, int> index;
    const QMetaObject *meta = channel.bridge;
    // Starting at QObject's own method count skips the inherited basics such as deleteLater, while
    // slots of classes between QObject and the bridge are still included.
    for (int i = QObject::staticMetaObject.methodCount(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Public)
            continue;
        const QString name = QString::fromLatin1(method.name());
        // Hiding works by name, so it drops every overload of the slot at once.
        if (channel.hidden.contains(name))
            continue;
        const int count = method.parameterCount();
        auto found = index.constFind(name);
        if (found == index.constEnd()) {
            // The size before the append is the index the new entry is about to get, so these two
            // statements must keep their order.
            index.insert(name, result.size());
            result.append({name, count, {count}});
        } else {
            Operation &op = result[*found];
            op.arguments = qMax(op.arguments, count);
            // Overloads that differ only in parameter types share a count and are kept as one
            // form, since the generated code chooses by argument count alone.
            if (!op.forms.contains(count)) {
                op.forms.append(count);
                std::sort(op.forms.begin(), op.forms.end());
            }
        }
    }
    return result;
}

// A slot without an entry in renamed keeps its own name. The result names only the view's members;
// bridge calls, money lookups and secret positions go on using the slot name.
QString signalName(const Channel &channel, const QString &slot)
{
    return channel.renamed.value(slot, slot);
}

// Builds on the renamed signal, so cashier's slot stadium yields the signal stadiumList and the
// function stadiumLists.
QString functionName(const Channel &channel, const QString &slot)
{
    return signalName(channel, slot) + QLatin1Char('s');
}

namespace {

// What one QtObject declares by hand above its marker. expandView fills it and generate reads it
// to decide which members to leave alone and which of them carry a request number.
struct Declared
{
    QSet<QString> signalNames;
    QSet<QString> functions;
    // Of those, the ones whose last parameter is the request's number ("request").
    QSet<QString> numberedSignals;
    QHash<QString, int> numberedFunctions; // function -> the number's position
};

// The parameter names of a declaration's list ("var response, var request" -> response, request).
QStringList parameterNames(const QString &list)
{
    QStringList names;
    for (const QString &p : list.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        const QStringList words = p.simplified().split(QLatin1Char(' '));
        // A piece of blanks only still splits into one empty word; skipping it keeps the count
        // right, because the request's position is computed from the size of this list.
        if (!words.last().isEmpty())
            names << words.last();
    }
    return names;
}

// Writes the signals, functions and lookup properties of one channel, each line ending in a
// newline. An empty result can also mean there was nothing to add, so the caller has to test the
// error string and not the text.
QString generate(const Channel &channel, const Declared &declared, const QString &indent, QString *error)
{
    // Signals, functions and properties share one set of names, which starts with the members
    // written by hand.
    QSet<QString> names = declared.signalNames + declared.functions;
    QString signalText;
    QString functionText;
    QStringList arities;
    QStringList numberedAt;
    // Reserves a name for a derived member, or sets the error and returns false. It catches
    // clashes caused by the added s: slots pay and pays would both want the name pays, one for its
    // function and the other for its signal.
    auto claim = [&](const QString &name) {
        if (names.contains(name)) {
            *error = QStringLiteral("channel %1: the name %2 is taken twice").arg(channel.id, name);
            return false;
        }
        names.insert(name);
        return true;
    };

    for (const Operation &op : operations(channel)) {
        const QString sig = signalName(channel, op.slot);
        const QString fn = functionName(channel, op.slot);
        // A name written by hand replaces the derived member only when it is the same kind: the
        // signal name must not belong to a function, nor the function name to a signal.
        if (declared.functions.contains(sig) || declared.signalNames.contains(fn)) {
            *error = QStringLiteral("channel %1: the view declares %2 or %3 as the wrong kind of member")
                         .arg(channel.id, sig, fn);
            return {};
        }
        // A reply carries its request's number beside it, and the page pairs it with its call by
        // that number alone: derived members always; one written by hand where it takes the
        // number last ("request"). A signal without it is a push the page only announces.
        const bool sigByHand = declared.signalNames.contains(sig);
        const bool fnByHand = declared.functions.contains(fn);
        // A derived member counts as numbered here for now; whether it really is gets settled
        // below by its partner written by hand, if there is one.
        const bool sigNumbered = sigByHand ? declared.numberedSignals.contains(sig) : true;
        const bool fnNumbered = fnByHand ? declared.numberedFunctions.contains(fn) : true;
        // Only two members written by hand can disagree, because a derived one follows its
        // partner.
        if (sigByHand && fnByHand && sigNumbered != fnNumbered) {
            *error = QStringLiteral("channel %1: %2 and %3 disagree on the request's number")
                         .arg(channel.id, sig, fn);
            return {};
        }
        // With a signal written by hand, that signal decides; otherwise the function does. If both
        // are derived, fnNumbered is true and the pair carries the number.
        const bool numbered = sigByHand ? sigNumbered : fnNumbered;
        // Names written by hand are already in the set, so claim would refuse them; they have to
        // be tested first.
        if (!declared.signalNames.contains(sig)) {
            if (!claim(sig))
                return {};
            signalText += numbered
                ? QStringLiteral("%1signal %2(var response, var request)\n").arg(indent, sig)
                : QStringLiteral("%1signal %2(var response)\n").arg(indent, sig);
        }
        // A function written by hand keeps its own body and gets no entries here; if it takes the
        // number, its position is added after the loop.
        if (declared.functions.contains(fn))
            continue;
        if (!claim(fn))
            return {};
        QStringList params;
        // Parameters are named a0, a1 and so on up to the widest overload, whatever the slot calls
        // them.
        for (int i = 0; i < op.arguments; ++i)
            params << QStringLiteral("a%1").arg(i);
        // The number follows the last argument, so its position equals the argument count: with
        // a0, a1 and a2 it is 3. The backslashes keep the quotes escaped inside the QML string
        // property that will hold this text.
        if (numbered)
            numberedAt << QStringLiteral("\\\"%1\\\": %2").arg(fn).arg(op.arguments);
        QStringList secret;
        // Looked up by slot name, not by the renamed signal; a slot without an entry gives an
        // empty list.
        for (int position : channel.secretArguments.value(op.slot))
            secret << QString::number(position);
        const QString list = params.join(QStringLiteral(", "));
        // The shorter overloads first: the first missing argument picks the form.
        QString calls;
        // For forms 1 and 3 this writes a test of a1 that calls the slot with a0 and returns, then
        // an unconditional call with a0, a1 and a2. The ascending order matters, since the widest
        // form has no test and must come last. Null counts as missing, so a shorter call can fill
        // the gap up to the request's position with nulls.
        for (int form : op.forms) {
            // The bridge's return value becomes the signal's response, and the request number,
            // where there is one, is passed on unchanged.
            const QString call
                = QStringLiteral("%1(%2.%3(%4)%5);")
                      .arg(sig, channel.bridgeId, op.slot, params.mid(0, form).join(QStringLiteral(", ")),
                          numbered ? QStringLiteral(", request") : QString());
            if (form == op.arguments)
                calls += QStringLiteral("%1    %2\n").arg(indent, call);
            else
                calls += QStringLiteral("%1    if (a%2 === undefined || a%2 === null) {\n"
                                        "%1        %3\n"
                                        "%1        return;\n"
                                        "%1    }\n")
                             .arg(indent)
                             .arg(form)
                             .arg(call);
        }
        // Only operations with several forms are listed, with their widest count; forms 1 and 3
        // give 3.
        if (op.forms.size() > 1)
            arities << QStringLiteral("\\\"%1\\\": %2").arg(fn).arg(op.arguments);
        // A money operation asks the gate first: refused, the page gets the refusal as the reply.
        QString gate;
        // Decided while the text is generated: a mark the table gains later does not reach a view
        // that is already expanded. The check sits before the bridge calls and returns after
        // emitting the refusal, so a refused operation does not reach the bridge from this
        // function.
        if (Remote::CommandTable::instance().moneyOf(channel.id, op.slot))
            gate = QStringLiteral("%1    var refused = moneyGate.refusal(\"%2\", \"%3\", [%4]);\n"
                                  "%1    if (refused.status !== undefined) {\n"
                                  "%1        %5(refused%6);\n"
                                  "%1        return;\n"
                                  "%1    }\n")
                       .arg(indent, channel.id, op.slot, list, sig,
                           numbered ? QStringLiteral(", request") : QString());
        // All pieces go in through a single arg call, which substitutes them at once; chained
        // calls would search the inserted text for place markers again.
        functionText
            += QStringLiteral("%1function %2(%3) {\n"
                              "%1    logRequest(\"%4\", [%5], [%6]);\n"
                              "%7%8"
                              "%1}\n")
                   .arg(indent, fn,
                       numbered
                           ? (params + QStringList { QStringLiteral("request") }).join(QStringLiteral(", "))
                           : list,
                       op.slot, list, secret.join(QStringLiteral(", ")), gate, calls);
    }
    // The functions written by hand that take the number, operations of the bridge or not.
    QStringList byHand = declared.numberedFunctions.keys();
    // Hash keys come in no fixed order; sorting keeps the generated text the same from run to run.
    byHand.sort();
    for (const QString &fn : qAsConst(byHand))
        numberedAt << QStringLiteral("\\\"%1\\\": %2").arg(fn).arg(declared.numberedFunctions.value(fn));
    // Published as a string of JSON text that maps each function to the zero-based position of its
    // request number. The property is left out when no function takes one, and its name is claimed
    // like a member's name.
    if (!numberedAt.isEmpty()) {
        const QString property = QString::fromLatin1(kNumberProperty);
        if (!claim(property))
            return {};
        signalText += QStringLiteral("%1readonly property string %2: \"{%3}\"\n")
                          .arg(indent, property, numberedAt.join(QStringLiteral(", ")));
    }
    // The same kind of JSON text for the widest argument counts, present only if the channel has
    // overloaded operations.
    if (!arities.isEmpty()) {
        const QString property = QString::fromLatin1(kArityProperty);
        if (!claim(property))
            return {};
        signalText += QStringLiteral("%1readonly property string %2: \"{%3}\"\n")
                          .arg(indent, property, arities.join(QStringLiteral(", ")));
    }
    return signalText + functionText;
}

// Returns a pointer into the given list, valid only as long as that list lives unchanged, or null
// for an unknown id.
const Channel *findChannel(const QList<Channel> &list, const QString &id)
{
    for (const Channel &channel : list)
        if (channel.id == id)
            return &channel;
    return nullptr;
}

} // namespace

// Every channel of the list must have exactly one marker in the template. On failure the result is
// empty and the error, if the caller passed a string for it, says why; on success that string is
// left empty.
QString expandView(const QString &viewTemplate, const QList<Channel> &list, QString *error)
{
    // The first group keeps the marker's indentation for the generated lines, the second is the
    // channel id. The trailing blanks in the pattern also absorb a carriage return left by
    // splitting at newlines.
    static const QRegularExpression marker(QStringLiteral("^(\\s*)//\\s*@operations\\s+(\\w+)\\s*$"));
    static const QRegularExpression objectStart(QStringLiteral("\\bQtObject\\s*\\{"));
    // Declarations are matched line by line, so one written by hand is recognised only if its name
    // and whole parameter list stand on one line. A signal also needs its parentheses.
    static const QRegularExpression functionDecl(QStringLiteral("\\bfunction\\s+(\\w+)\\s*\\(([^)]*)\\)"));
    static const QRegularExpression signalDecl(QStringLiteral("\\bsignal\\s+(\\w+)\\s*\\(([^)]*)\\)"));

    QString ignored;
    // Lets the code below report and test errors the same way whether or not the caller wants
    // them.
    QString *err = error ? error : &ignored;
    err->clear();
    const QStringList lines = viewTemplate.split(QLatin1Char('\n'));
    QStringList out;
    QSet<QString> seen;
    for (int i = 0; i < lines.size(); ++i) {
        const QRegularExpressionMatch m = marker.match(lines[i]);
        if (!m.hasMatch()) {
            out << lines[i];
            continue;
        }
        const QString id = m.captured(2);
        const Channel *channel = findChannel(list, id);
        if (!channel || seen.contains(id)) {
            *err = QStringLiteral("line %1: unknown or repeated channel %2").arg(i + 1).arg(id);
            return {};
        }
        seen.insert(id);
        Declared declared;
        int j = i - 1;
        // Walks up from the marker to the nearest line that opens a QtObject. Members written by
        // hand must therefore stand above the marker and below that opening line; those placed
        // elsewhere are not seen and could be generated a second time.
        for (; j >= 0 && !objectStart.match(lines[j]).hasMatch(); --j) {
            auto f = functionDecl.globalMatch(lines[j]);
            while (f.hasNext()) {
                const QRegularExpressionMatch d = f.next();
                declared.functions.insert(d.captured(1));
                const QStringList params = parameterNames(d.captured(2));
                // The zero-based position of the last parameter: function pays(a, b, request) is
                // stored with 2.
                if (!params.isEmpty() && params.last() == QLatin1String("request"))
                    declared.numberedFunctions.insert(d.captured(1), params.size() - 1);
            }
            auto s = signalDecl.globalMatch(lines[j]);
            while (s.hasNext()) {
                const QRegularExpressionMatch d = s.next();
                declared.signalNames.insert(d.captured(1));
                const QStringList params = parameterNames(d.captured(2));
                if (!params.isEmpty() && params.last() == QLatin1String("request"))
                    declared.numberedSignals.insert(d.captured(1));
            }
        }
        // The walk passed the first line of the template without meeting an opening QtObject.
        if (j < 0) {
            *err = QStringLiteral("line %1: channel %2 is not inside a QtObject").arg(i + 1).arg(id);
            return {};
        }
        const QString text = generate(*channel, declared, m.captured(1), err);
        // The error string decides here, because an empty text is a valid result for a channel
        // with nothing to derive.
        if (!err->isEmpty())
            return {};
        out << QStringLiteral("%1// Request functions derived from the public slots of %2.")
                   .arg(m.captured(1), QString::fromLatin1(channel->bridge->className()));
        // The final newline is cut off because the join at the end puts one back; otherwise a
        // blank line would follow each block.
        if (!text.isEmpty())
            out << text.chopped(1);
    }
    // Only known, unrepeated ids get into seen, so comparing the sizes is enough to notice a
    // channel without a marker.
    if (seen.size() != list.size()) {
        *err = QStringLiteral("the view holds %1 of %2 channels").arg(seen.size()).arg(list.size());
        return {};
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace ShellChannels
