#pragma once

#include <QString>
#include <QStringList>

// A modal question to the cashier on this PC. The dialog is a widget, so the program's shell
// fills the hook as it loads; below it every question goes through ask().
namespace CashierQuestion {

// Shows the question (title, rich text) with the buttons in the given order and returns the text
// of the button pressed, or an empty text for a dialog closed without one.
extern QString (*show)(const QString &title, const QString &text, const QStringList &buttons);

// Asks through the hook; without it no one can answer and the result is an empty text.
QString ask(const QString &title, const QString &text, const QStringList &buttons);

} // namespace CashierQuestion
