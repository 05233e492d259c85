/*
 * Asks the cashier questions and picks files, with the answers replaceable for unattended runs.
 * Each call tries the installed answerer first, then the environment variable, and opens a real
 * dialog last. The hooks set at start-up let lower layers reach the same functions without
 * including this code.
 */
#include "app/Prompt.h"

#include "services/CashierQuestion.h"
#include "services/FileChooser.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>

namespace {

// A static inside the function is built on first use, so the order in which source files are
// initialised does not matter.
Prompt::Answerer &answerer()
{
    static Prompt::Answerer a;
    return a;
}

Prompt::FileAnswerer &fileAnswerer()
{
    static Prompt::FileAnswerer a;
    return a;
}

void dress(QMessageBox &box, const QString &title, const QString &text)
{
    box.setWindowTitle(title);
    box.setTextFormat(Qt::RichText);
    box.setText(text);
    box.setIconPixmap(
        QPixmap(QStringLiteral(":/pages/assets/service.png")).scaledToWidth(200).scaledToHeight(200));
}

} // namespace

// The pickers and questions below the shell reach the dialogs through their hooks.
const bool s_chooserHook = [] {
    // Runs while the program's static objects are initialised, so no one has to call an install
    // function.
    FileChooser::open = &Prompt::chooseFile;
    FileChooser::saveAs = &Prompt::chooseSaveFile;
    CashierQuestion::show = &Prompt::ask;
    return true;
}();

void Prompt::setAnswerer(Answerer a)
{
    answerer() = std::move(a);
}

QString Prompt::ask(const QString &title, const QString &text, const QStringList &buttons)
{
    if (answerer())
        return answerer()(title, text, buttons);
    const QString preset = qEnvironmentVariable("TAV_PROMPT_ANSWER");
    // A preset that is not among the buttons counts as a dialog closed without an answer.
    if (!preset.isEmpty())
        return buttons.contains(preset) ? preset : QString();

    QMessageBox box;
    dress(box, title, text);
    QList<QAbstractButton *> added;
    for (const QString &label : buttons)
        added << box.addButton(label, QMessageBox::NoRole);
    box.exec();
    // added and buttons are filled in the same order, so one index serves both; no clicked button
    // gives -1 and an empty text.
    const int index = added.indexOf(box.clickedButton());
    return index < 0 ? QString() : buttons.at(index);
}

void Prompt::setFileAnswerer(FileAnswerer a)
{
    fileAnswerer() = std::move(a);
}

QString Prompt::chooseFile(const QString &title, const QString &folder, const QString &filter)
{
    if (fileAnswerer())
        return fileAnswerer()(title, folder, filter);
    // Tests for set, not for non-empty: an empty variable answers with a cancel instead of opening
    // the dialog.
    if (qEnvironmentVariableIsSet("TAV_PROMPT_FILE"))
        return qEnvironmentVariable("TAV_PROMPT_FILE");
    return QFileDialog::getOpenFileName(nullptr, title, folder, filter);
}

QString Prompt::chooseSaveFile(const QString &title, const QString &folder, const QString &filter)
{
    if (fileAnswerer())
        return fileAnswerer()(title, folder, filter);
    if (qEnvironmentVariableIsSet("TAV_PROMPT_FILE"))
        return qEnvironmentVariable("TAV_PROMPT_FILE");
    // The dialog adds the extension itself, so it asks before replacing the file really written.
    QFileDialog dialog(nullptr, title, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setDefaultSuffix(FileChooser::defaultSuffix(filter));
    return dialog.exec() == QDialog::Accepted ? dialog.selectedFiles().value(0) : QString();
}

Prompt::Notice::Notice(const QString &title, const QString &text)
{
    // Unattended runs have no one to see it.
    if (answerer() || !qEnvironmentVariableIsEmpty("TAV_PROMPT_ANSWER"))
        return;
    m_box = std::make_unique<QMessageBox>();
    dress(*m_box, title, text);
    m_box->setStandardButtons(QMessageBox::NoButton);
    m_box->setModal(false);
    m_box->show();
    // Lets the notice appear before the caller starts work that blocks the event loop.
    QCoreApplication::processEvents();
}

Prompt::Notice::~Notice()
{
    close();
}

void Prompt::Notice::close()
{
    // The box is absent in unattended runs and after an earlier close(), so calling this twice
    // does no harm.
    if (m_box)
        m_box->close();
    m_box.reset();
}
