/*
 * Speaks queued texts one at a time, paced by the engine's state reports. speak and speakWith
 * append to two parallel lists, texts and optional voices, and call PlayNext directly only when
 * the speaker is ready. Otherwise the next Ready report reaches HandleStateChanged, which takes
 * the following text. Without an engine a zero timer stands in for that report, so the queue moves
 * the same way.
 */
#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QThread>
#include <QTimer>

// The object belongs to the thread that makes the first call, and the thread checks in speak and
// speakWith go by it.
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
    // Runs again on the object's own thread, because the lists are changed without a lock.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, text] { speak(text); }, Qt::QueuedConnection);
        return;
    }
    if (text.isEmpty())
        return;
    queue.append(text);
    // The empty entry keeps both lists equally long; PlayNext takes the head of each.
    queueVoices.append(std::nullopt);
    if (ready())
        PlayNext();
}

void TTsMessageClass::speakWith(const QString &text, const VoiceParams &voice)
{
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(this, [this, text, voice] { speakWith(text, voice); }, Qt::QueuedConnection);
        return;
    }
    if (text.isEmpty())
        return;
    queue.append(text);
    queueVoices.append(voice);
    if (ready())
        PlayNext();
}

void TTsMessageClass::HandleStateChanged(QTextToSpeech::State state)
{
    qDebug() << "Current State:" << int(state);
    if (state != QTextToSpeech::Ready)
        return;
    // Must come before PlayNext: a text without its own voice is spoken with whatever the engine
    // has set.
    if (ownVoiceSpeaking) {
        ownVoiceSpeaking = false;
        apply(askedVoice);
    }
    PlayNext();
}

void TTsMessageClass::PlayNext()
{
    if (queue.isEmpty())
        return;
    const QString text = queue.takeFirst();
    const std::optional<VoiceParams> voice = queueVoices.takeFirst();
    if (voice) {
        apply(*voice);
        // Until the Ready report clears this, SetVoiceParams only stores its values.
        ownVoiceSpeaking = true;
    }
    emit started(text);
    if (!silent) {
        speech->say(text);
        return;
    }
    // No engine: the text "finishes" at once, and the next one follows as after a Ready report.
    qDebug().noquote() << "speak (no speech engine):" << text;
    // ready() stays false until the timer fires, so texts arriving meanwhile are only queued.
    silentBusy = true;
    QTimer::singleShot(0, this, [this] {
        silentBusy = false;
        HandleStateChanged(QTextToSpeech::Ready);
    });
}

void TTsMessageClass::SetVoiceParams(int localeIndex, int voiceIndex, double rate, double volume)
{
    askedVoice = VoiceParams{localeIndex, voiceIndex, rate, volume};
    // A text with its own voice keeps it until it ends; the new settings follow it.
    if (!ownVoiceSpeaking)
        apply(askedVoice);
}

void TTsMessageClass::apply(const VoiceParams &voice)
{
    const QVector<QLocale> locales = availableLocales();
    if (voice.localeIndex >= 0 && voice.localeIndex < locales.size())
        speech->setLocale(locales.at(voice.localeIndex));
    else
        qDebug() << "SetVoiceParams: no locale" << voice.localeIndex;
    // Read after the locale is set, since the engine lists the voices of its current locale and
    // the index counts within that list.
    const QVector<QVoice> voices = availableVoices();
    if (voice.voiceIndex >= 0 && voice.voiceIndex < voices.size())
        speech->setVoice(voices.at(voice.voiceIndex));
    else
        qDebug() << "SetVoiceParams: no voice" << voice.voiceIndex;
    speech->setRate(voice.rate);
    speech->setVolume(voice.volume);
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
