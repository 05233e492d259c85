#pragma once

#include <QProcess>
#include <QTemporaryDir>

// A mosquitto broker on a free loopback port, run for the life of the object.
class MosquittoBroker
{
public:
    MosquittoBroker();
    ~MosquittoBroker();

    bool start();
    void stop();
    quint16 port() const { return m_port; }

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    quint16 m_port = 0;
};
