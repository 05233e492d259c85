#pragma once

#include <QString>

// The cashier's file picker. The dialog is a widget, so the program's shell fills the hook as it
// loads; below it every pick goes through choose(), which remembers what the cashier picked.
// Operations that copy or upload a file named in a request take only such files, so a request
// cannot make the program read an arbitrary file of this computer.
namespace FileChooser {

// Shows the modal file-open dialog (title, start folder, name filter) and returns the absolute
// path of the chosen file, or an empty text when the dialog was cancelled. Without it nothing
// can be picked.
extern QString (*open)(const QString &title, const QString &folder, const QString &filter);

// Shows the modal save-file dialog (title, start folder, name filter) and returns the absolute
// path to write, or an empty text when the dialog was cancelled.
extern QString (*saveAs)(const QString &title, const QString &folder, const QString &filter);

// Asks through the hook; a chosen file is remembered for this run of the program.
QString choose(const QString &title, const QString &folder, const QString &filter);

// Asks through the save hook for a file to write; empty when cancelled or without the hook. A
// name chosen without one of the filter's extensions gets the first (defaultSuffix()), so the
// file opens with a double click: "报表" becomes "报表.xlsx", "报表.XLSX" stays.
QString chooseSave(const QString &title, const QString &folder, const QString &filter);

// The extension a file saved under `filter` takes, without its dot: the first pattern of its
// first group ("*.xlsx" gives "xlsx", "图片 (*.png *.jpg);;所有文件 (*)" gives "png"); empty when
// that group takes any name ("*").
QString defaultSuffix(const QString &filter);

// True when choose() returned this path (compared as the absolute, cleaned path).
bool wasChosen(const QString &path);

} // namespace FileChooser
