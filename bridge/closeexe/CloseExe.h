#pragma once

#include <QObject>

// Closing, restarting and logging out for the shell; the shell calls it directly.
class CloseExe : public QObject
{
    Q_OBJECT

public:
    explicit CloseExe(QObject *parent = nullptr);
};
