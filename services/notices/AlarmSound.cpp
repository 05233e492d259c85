/*
 * Registers the sound resources when the alarm is built, before play() loads the chime.
 */
#include "services/notices/AlarmSound.h"

#include <QSoundEffect>
#include <QUrl>

static void initSoundResources()
{
    Q_INIT_RESOURCE(sounds);
}

AlarmSound *AlarmSound::instance()
{
    static AlarmSound *alarm = new AlarmSound;
    return alarm;
}

AlarmSound::AlarmSound(QObject *parent)
    : QObject(parent)
{
    initSoundResources();
}

void AlarmSound::play()
{
    if (!effect) {
        effect = new QSoundEffect(this);
        effect->setSource(QUrl(QStringLiteral("qrc:/file/Alarm09.wav")));
        effect->setVolume(0.5);
    }
    // Returns before the signal too, so played() is not emitted for a call made during ringing.
    if (effect->isPlaying())
        return;
    effect->play();
    emit played();
}
