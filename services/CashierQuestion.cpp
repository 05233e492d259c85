#include "services/CashierQuestion.h"

#include <QDebug>

QString (*CashierQuestion::show)(const QString &, const QString &, const QStringList &) = nullptr;

QString CashierQuestion::ask(const QString &title, const QString &text, const QStringList &buttons)
{
    if (!show) {
        qWarning() << "CashierQuestion::ask: no dialog to ask" << title;
        return {};
    }
    return show(title, text, buttons);
}
