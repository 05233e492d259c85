#pragma once

#include "support/LocalSql.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

// Script expressions that drive the page in an end-to-end test (DevToolsPage::evaluate and
// waitUntil), and a look at the program's database from outside it.
namespace PageScript {

// A text as a script string literal.
inline QString quoted(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact))
        .mid(1)
        .chopped(1);
}

// Types into a text field the way a keyboard would reach v-model.
inline QString typeInto(const QString &selector, const QString &text)
{
    return QStringLiteral("(() => { const i = document.querySelector(%1); if (!i) return false; i.value = %2;"
                          " i.dispatchEvent(new Event('input', { bubbles: true })); return true })()")
        .arg(quoted(selector), quoted(text));
}

// Types into a text field and leaves it, as the cashier tabbing on: v-model and the change
// handlers both see the text.
inline QString typeAndLeave(const QString &selector, const QString &text)
{
    return QStringLiteral("(() => { const i = document.querySelector(%1); if (!i) return false; i.value = %2;"
                          " i.dispatchEvent(new Event('input', { bubbles: true }));"
                          " i.dispatchEvent(new Event('change', { bubbles: true })); i.blur(); return true })()")
        .arg(quoted(selector), quoted(text));
}

inline QString click(const QString &selector)
{
    return QStringLiteral(
        "(() => { const e = document.querySelector(%1); if (!e) return false; e.click(); return true })()")
        .arg(quoted(selector));
}

// Clicks the first element under the selector whose text contains the given text.
inline QString clickText(const QString &selector, const QString &text)
{
    return QStringLiteral(
        "(() => { const e = [...document.querySelectorAll(%1)].find((x) => x.textContent.includes(%2));"
        " if (!e) return false; e.click(); return true })()")
        .arg(quoted(selector), quoted(text));
}

// Clicks the choice of a button group whose text is exactly `label`.
inline QString choose(const QString &group, const QString &label)
{
    return QStringLiteral("(() => { const w = [...document.querySelectorAll(%1 + ' .ivu-radio-wrapper')]"
                          ".find((x) => x.textContent.trim() === %2); if (!w) return false; w.click(); return true })()")
        .arg(quoted(group), quoted(label));
}

// Ticks the check box of a group whose label holds the given text.
inline QString tick(const QString &groupSelector, const QString &label)
{
    return QStringLiteral("(() => { const w = [...document.querySelectorAll(%1 + ' .ivu-checkbox-wrapper')]"
                          ".find((x) => x.textContent.includes(%2)); if (!w) return false;"
                          " w.querySelector('input').click(); return true })()")
        .arg(quoted(groupSelector), quoted(label));
}

// Clicks an element inside the list row that shows the given text.
inline QString clickInRow(const QString &rowSelector, const QString &text, const QString &target)
{
    return QStringLiteral(
        "(() => { const r = [...document.querySelectorAll(%1)].find((x) => x.textContent.includes(%2));"
        " const b = r && r.querySelector(%3); if (!b) return false; b.click(); return true })()")
        .arg(quoted(rowSelector), quoted(text), quoted(target));
}

// Shows a tab of the settings screen (or of the tabs under `tabs`); a tab ignores clicks for a
// moment after it changed.
inline QString showTab(const QString &title, const QString &tabs = QStringLiteral(".setup-tabs"))
{
    return QStringLiteral(
        "(() => { const t = [...document.querySelectorAll(%2 + ' .ivu-tabs-tab')]"
        ".find((x) => x.textContent.includes(%1)); if (!t) return false;"
        " if (t.classList.contains('ivu-tabs-tab-active')) return true; t.click(); return false })()")
        .arg(quoted(title), quoted(tabs));
}

// Picks an option of a select: clicks the option with the text, or opens the select so that a
// later try finds it.
inline QString pick(const QString &select, const QString &option)
{
    return QStringLiteral("(() => { const s = document.querySelector(%1); if (!s) return false;"
                          " const o = [...s.querySelectorAll('.ivu-select-item')].find((x) => x.textContent.trim() === %2);"
                          " if (o) { o.click(); return true }"
                          " if (!s.classList.contains('ivu-select-visible')) s.querySelector('.ivu-select-selection').click();"
                          " return false })()")
        .arg(quoted(select), quoted(option));
}

// Clicks an element inside the n-th (from 0; -1 the last) element of a list.
inline QString clickWithin(const QString &list, int n, const QString &selector)
{
    return QStringLiteral("(() => { const l = [...document.querySelectorAll(%1)]; const n = %2; const e = l[n < 0 ? l.length + n : n];"
                          " const b = e && e.querySelector(%3); if (!b) return false; b.click(); return true })()")
        .arg(quoted(list))
        .arg(n)
        .arg(quoted(selector));
}

// The trade board's card of a table number (undefined when the board does not show it).
inline QString tableCard(int number)
{
    return QStringLiteral("[...document.querySelectorAll('.trade-board .table-card')].find((c) =>"
                          " c.querySelector('.card-number').textContent === '%1号台')")
        .arg(number);
}

// Closes the table panel when one is open; evaluates to true.
inline QString closeTablePanel()
{
    return QStringLiteral(
        "((document.querySelector('.table-panel .ivu-drawer-close') || { click() {} }).click(), true)");
}

// Confirms the shown confirmation whose text holds `text`; a confirmation that is closing stays
// in the page for a moment and is passed over.
inline QString confirmShown(const QString &text)
{
    return QStringLiteral("(() => { const m = [...document.querySelectorAll('.ivu-modal-confirm')].find((x) =>"
                          " x.offsetParent !== null && x.textContent.includes(%1));"
                          " const b = m && m.querySelector('.ivu-modal-confirm-footer .ivu-btn-primary');"
                          " if (!b) return false; b.click(); return true })()")
        .arg(quoted(text));
}

// Some row of the list shows every one of the texts.
inline QString rowShows(const QString &rowSelector, const QStringList &texts)
{
    QStringList tests;
    for (const QString &t : texts)
        tests << QStringLiteral("r.textContent.includes(%1)").arg(quoted(t));
    return QStringLiteral("[...document.querySelectorAll(%1)].some((r) => %2)")
        .arg(quoted(rowSelector), tests.join(" && "));
}

inline QString messageShows(const QString &text)
{
    return QStringLiteral(
        "[...document.querySelectorAll('.ivu-message-notice')].some((m) => m.textContent.includes(%1))")
        .arg(quoted(text));
}

// Rows of the program's database read over a connection of the test's own, cells joined by "|".
inline QStringList storedRows(const QString &dbPath, const QString &sql)
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
        db.setDatabaseName(dbPath);
        if (db.open())
            out = LocalSql::rows(sql, db);
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("check"));
    return out;
}

// Statements run on the program's database over a connection of the test's own; false at the
// first that fails.
inline bool runStored(const QString &dbPath, const QStringList &statements)
{
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("write"));
        db.setDatabaseName(dbPath);
        ok = db.open();
        for (const QString &sql : statements)
            if (ok && !QSqlQuery(db).exec(sql))
                ok = false;
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("write"));
    return ok;
}

} // namespace PageScript
