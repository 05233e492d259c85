#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMessageBox;

// The program's confirmation and notice dialogs: rich text, the service picture as icon, no
// parent. Every modal question goes through ask(), so an answerer (a test, or the environment
// variable TAV_PROMPT_ANSWER for unattended runs of the real program) can give the answer
// instead of the cashier.
namespace Prompt {

// Gets title, text and the button texts; returns the text of the button to press, or an empty
// text for a dialog closed without one.
using Answerer = std::function<QString(const QString &title, const QString &text, const QStringList &buttons)>;

// Replaces the answerer; an empty one gives the questions back to the cashier.
void setAnswerer(Answerer answerer);

// Shows the question modally with the buttons in the given order (none of them answers Escape or
// the window's close button) and returns the text of the button pressed.
QString ask(const QString &title, const QString &text, const QStringList &buttons);

// The file-open dialog, answered the same way: a file answerer (a test, or the environment
// variable TAV_PROMPT_FILE for unattended runs) gets title, start folder and name filter and
// returns the path to pick, or an empty text to cancel. Lower floors reach it through
// services/FileChooser, whose hook is this function.
using FileAnswerer = std::function<QString(const QString &title, const QString &folder, const QString &filter)>;
void setFileAnswerer(FileAnswerer answerer);
QString chooseFile(const QString &title, const QString &folder, const QString &filter);
// The file-save dialog, answered by the same answerer.
QString chooseSaveFile(const QString &title, const QString &folder, const QString &filter);

// A notice shown without waiting, closed when the object goes.
class Notice
{
public:
    Notice(const QString &title, const QString &text);
    ~Notice();
    void close();

private:
    std::unique_ptr<QMessageBox> m_box;
};

} // namespace Prompt
