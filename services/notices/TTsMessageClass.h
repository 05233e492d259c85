#pragma once

#include <QLocale>
#include <QObject>
#include <QStringList>
#include <QTextToSpeech>
#include <QVector>
#include <QVoice>

#include <optional>

// The one speaker of the program: texts are spoken one after another in the order handed in,
// never cutting each other off. Where the platform has no speech engine the queue still runs
// and the log says what would have been spoken. GUI thread; other threads hand texts over by a
// queued call.
class TTsMessageClass : public QObject
{
    Q_OBJECT

public:
    static TTsMessageClass *instance();

    // engine: a speech engine by name; empty for the platform's default.
    explicit TTsMessageClass(const QString &engine = QString(), QObject *parent = nullptr);

    void speak(QString text);
    // Locale and voice by their index in the engine's lists (an index outside its list leaves
    // that setting as it was), rate -1.0..1.0, volume 0.0..1.0.
    void SetVoiceParams(int localeIndex, int voiceIndex, double rate, double volume);
    // The settings of the last SetVoiceParams as they were asked for, whether or not this
    // machine's engine has such a locale or voice.
    struct VoiceParams
    {
        int localeIndex = -1;
        int voiceIndex = -1;
        double rate = 0;
        double volume = 1;
    };
    VoiceParams voiceParams() const { return askedVoice; }
    // Queues `text` to be spoken with `voice`; once it has been spoken the settings of the last
    // SetVoiceParams govern again.
    void speakWith(const QString &text, const VoiceParams &voice);
    QVector<QLocale> availableLocales() const;
    QVector<QVoice> availableVoices() const;
    void setLocale(const QLocale &locale);

    // False when no speech engine exists on this machine.
    bool hasEngine() const { return !silent; }
    QStringList waiting() const { return queue; }

signals:
    // A text handed to the engine (or, without one, the text that would have been spoken).
    void started(const QString &text);

private slots:
    void HandleStateChanged(QTextToSpeech::State state);
    void PlayNext();

private:
    bool ready() const;
    void apply(const VoiceParams &voice);

    QTextToSpeech *speech;
    QStringList queue;
    // Beside each queued text: the voice it is spoken with, when not the set one.
    QVector<std::optional<VoiceParams>> queueVoices;
    // A text with its own voice is being spoken: the set voice is applied again when it ends.
    bool ownVoiceSpeaking = false;
    bool silent = false;
    bool silentBusy = false;
    VoiceParams askedVoice;
};
