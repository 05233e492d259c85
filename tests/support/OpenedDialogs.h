#pragma once

#include <QApplication>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>

// No question may be put at the counter for a terminal: while it lives, a message box that opens
// is noted (its text) and shut.
class OpenedDialogs
{
public:
    OpenedDialogs()
    {
        QObject::connect(&m_watch, &QTimer::timeout, [this] {
            for (QWidget *widget : QApplication::topLevelWidgets())
                if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible()) {
                    m_texts << box->text();
                    box->done(0);
                }
        });
        m_watch.start(20);
    }
    const QStringList &texts() const { return m_texts; }

private:
    QTimer m_watch;
    QStringList m_texts;
};
