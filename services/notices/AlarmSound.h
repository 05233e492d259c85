#pragma once

#include <QObject>

class QSoundEffect;

// The counter's alarm: a short chime (":/file/Alarm09.wav" at half volume) for notices that are
// not spoken. One sound object for the program's run, made on first use; a call while it is
// still ringing does not start it over. GUI thread.
class AlarmSound : public QObject
{
    Q_OBJECT

public:
    static AlarmSound *instance();

    void play();

signals:
    // The alarm was started (also where this machine has no sound output).
    void played();

private:
    explicit AlarmSound(QObject *parent = nullptr);

    QSoundEffect *effect = nullptr;
};
