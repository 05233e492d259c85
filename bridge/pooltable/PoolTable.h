#pragma once

#include "services/remote/SystemBaseManager.h"

#include <QObject>

// Bridge object of the page; its operations are public slots.
// Publishes some operations by name for the remote commands (SystemBaseManager).
class PoolTable : public QObject, public SystemBaseManager
{
    Q_OBJECT

public:
    explicit PoolTable(QObject *parent = nullptr);
};
