#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

TTsMessageClass *TTsMessageClass::instance()
{
    static TTsMessageClass speaker;
    return &speaker;
}

TTsMessageClass::TTsMessageClass(const QString &engine, QObject *parent)
    : QObject(parent)
{
    qRegisterMetaType<QTextToSpeech::State>("QTextToSpeech::State");
    silent = QTextToSpeech::availableEngines().isEmpty();
    speech = engine.isEmpty() || silent ? new QTextToSpeech(this) : new QTextToSpeech(engine, this);
    speech->setLocale(QLocale(QLocale::Chinese, QLocale::China));
    if (speech->state() == QTextToSpeech::BackendError && silent)
        qDebug() << "no speech engine: notices are written to the log only";
    connect(speech, &QTextToSpeech::stateChanged, this, &TTsMessageClass::HandleStateChanged);
}

bool TTsMessageClass::ready() const
{
    return silent ? !silentBusy : speech->state() == QTextToSpeech::Ready;
}

void TTsMessageClass::speak(QString text)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, text] { speak(text); }, Qt::QueuedConnection);
        return;
    }
    if (text.isEmpty())
        return;
    queue.append(text);
    if (ready())
        PlayNext();
}

void TTsMessageClass::HandleStateChanged(QTextToSpeech::State state)
{
    qDebug() << "Current State:" << int(state);
    if (state == QTextToSpeech::Ready)
        PlayNext();
}

void TTsMessageClass::PlayNext()
{
    if (queue.isEmpty())
        return;
    const QString text = queue.takeFirst();
    emit started(text);
    if (!silent) {
        speech->say(text);
        return;
    }
    // No engine: the text "finishes" at once, and the next one follows as after a Ready report.
    qDebug().noquote() << "speak (no speech engine):" << text;
    silentBusy = true;
    QTimer::singleShot(0, this, [this] {
        silentBusy = false;
        HandleStateChanged(QTextToSpeech::Ready);
    });
}

void TTsMessageClass::SetVoiceParams(int localeIndex, int voiceIndex, double rate, double volume)
{
    askedVoice = VoiceParams{localeIndex, voiceIndex, rate, volume};
    const QVector<QLocale> locales = availableLocales();
    if (localeIndex >= 0 && localeIndex < locales.size())
        speech->setLocale(locales.at(localeIndex));
    else
        qDebug() << "SetVoiceParams: no locale" << localeIndex;
    const QVector<QVoice> voices = availableVoices();
    if (voiceIndex >= 0 && voiceIndex < voices.size())
        speech->setVoice(voices.at(voiceIndex));
    else
        qDebug() << "SetVoiceParams: no voice" << voiceIndex;
    speech->setRate(rate);
    speech->setVolume(volume);
}

QVector<QLocale> TTsMessageClass::availableLocales() const
{
    return speech->availableLocales();
}

QVector<QVoice> TTsMessageClass::availableVoices() const
{
    return speech->availableVoices();
}

void TTsMessageClass::setLocale(const QLocale &locale)
{
    speech->setLocale(locale);
}
