#include "Keyboard.h"

#include "DevToolsPage.h"
#include "PageScript.h"

#include <QDebug>
#include <QJsonObject>
#include <QProcess>
#include <QTest>

namespace Keyboard {

namespace {

bool xdotool(const QStringList &arguments)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), arguments);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning() << "xdotool" << arguments << "failed:" << p.readAllStandardError() << p.errorString();
        return false;
    }
    return true;
}

// The X name of the key that types a character.
QString keyOf(QChar c)
{
    switch (c.unicode()) {
    case '.': return QStringLiteral("period");
    case ',': return QStringLiteral("comma");
    case '-': return QStringLiteral("minus");
    case '+': return QStringLiteral("plus");
    case ' ': return QStringLiteral("space");
    case ':': return QStringLiteral("colon");
    default: return QString(c);
    }
}

} // namespace

bool pressKey(const QString &key)
{
    // A short pause after each key, as between a cashier's keystrokes.
    const bool sent = xdotool({QStringLiteral("key"), QStringLiteral("--clearmodifiers"), key});
    QTest::qWait(40);
    return sent;
}

bool typeKeys(DevToolsPage &page, const QString &selector, const QString &text, bool leave)
{
    // Where the field is on the screen: the page's place on the screen plus the field's place in it,
    // once it has stopped moving (a dialog opening grows into place).
    const QString where =
        QStringLiteral("(() => { const i = document.querySelector(%1); if (!i || i.disabled) return null;"
                       " i.scrollIntoView({ block: 'nearest' }); const r = i.getBoundingClientRect();"
                       " const z = window.devicePixelRatio || 1;"
                       " return { x: Math.round((window.screenX + r.left + r.width / 2) * z),"
                       " y: Math.round((window.screenY + r.top + r.height / 2) * z) } })()")
            .arg(PageScript::quoted(selector));
    const QString focused = QStringLiteral("document.activeElement === document.querySelector(%1)")
                                .arg(PageScript::quoted(selector));
    // A loaded machine may move the field or swallow the click (a dialog still growing, a repaint
    // late): the field is found and clicked again, a few times, before the typing gives up.
    bool reached = false;
    for (int attempt = 0; attempt < 3 && !reached; ++attempt) {
        QJsonObject at = page.evaluate(where).toObject();
        for (int i = 0; i < 30 && !at.isEmpty(); ++i) {
            QTest::qWait(100);
            const QJsonObject now = page.evaluate(where).toObject();
            if (now == at)
                break;
            at = now;
        }
        if (at.isEmpty()) {
            qWarning() << "no field to type into:" << selector;
            QTest::qWait(500);
            continue;
        }
        // (--sync would wait for ever when the pointer is there already.)
        if (!xdotool({QStringLiteral("mousemove"), QString::number(at.value("x").toInt()),
                QString::number(at.value("y").toInt())}))
            return false;
        QTest::qWait(50);
        if (!xdotool({QStringLiteral("click"), QStringLiteral("1")}))
            return false;
        reached = page.waitUntil(focused, 5000);
        if (!reached)
            qWarning() << "the click did not reach the field:" << selector;
    }
    if (!reached)
        return false;
    if (!pressKey(QStringLiteral("ctrl+a")) || !pressKey(QStringLiteral("BackSpace")))
        return false;
    for (const QChar c : text)
        if (!pressKey(keyOf(c)))
            return false;
    // The keys reach the page through the window system and the web view, the page's scripts
    // through the developer tools: on a loaded machine a script run right after the last key may
    // still see the field without it. Wait until the field holds what was typed, then (leaving)
    // until the Tab has taken the focus away, so that what the caller does next sees every key.
    const QString value = QStringLiteral("document.querySelector(%1)?.value").arg(PageScript::quoted(selector));
    if (!page.waitUntil(value + QStringLiteral(" === %1").arg(PageScript::quoted(text)), 10000)) {
        qWarning() << "the field shows" << page.evaluate(value).toString() << "after typing" << text << "into"
                   << selector;
        return false;
    }
    if (!leave)
        return true;
    if (!pressKey(QStringLiteral("Tab")))
        return false;
    if (!page.waitUntil(QStringLiteral("!(%1)").arg(focused), 10000)) {
        qWarning() << "Tab did not leave the field:" << selector;
        return false;
    }
    return true;
}

} // namespace Keyboard
