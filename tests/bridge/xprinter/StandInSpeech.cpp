// Built into the test executable as a static plugin.
#define QT_STATICPLUGIN

#include "StandInSpeech.h"

#include <QTextToSpeechEngine>
#include <QTextToSpeechPlugin>
#include <QTimer>

namespace {

// Held outside the engine object, so settings and log outlive an engine and StandInSpeech's static
// functions can read them without a pointer to one. The initial voice belongs to the initial
// locale.
struct State
{
    QLocale locale { QLocale::Chinese, QLocale::China };
    QString voice = QStringLiteral("晓晓");
    double rate = 0;
    double volume = 1;
    QVector<StandInSpeech::Said> said;
};

// Built on first use. Access takes no lock, so the engine and the tests have to share a thread.
State &held()
{
    static State s;
    return s;
}

// Chinese must stay first: availableVoices compares with entry 0.
const QVector<QLocale> &locales()
{
    static const QVector<QLocale> list { QLocale(QLocale::Chinese, QLocale::China),
                                         QLocale(QLocale::English, QLocale::UnitedStates) };
    return list;
}

} // namespace

class StandInSpeechEngine : public QTextToSpeechEngine
{
    Q_OBJECT

public:
    using QTextToSpeechEngine::QTextToSpeechEngine;

    QVector<QLocale> availableLocales() const override { return locales(); }
    // Lists the voices of the current locale only. Their order matters, since tests pick them by
    // index: Chinese voice 1 is 云扬.
    QVector<QVoice> availableVoices() const override
    {
        if (held().locale == locales().at(0))
            return { createVoice(QStringLiteral("晓晓"), QVoice::Female, QVoice::Adult, 0),
                     createVoice(QStringLiteral("云扬"), QVoice::Male, QVoice::Adult, 1),
                     createVoice(QStringLiteral("晓萱"), QVoice::Female, QVoice::Child, 2) };
        return { createVoice(QStringLiteral("Aria"), QVoice::Female, QVoice::Adult, 3) };
    }
    // Logs the text with the settings of this moment and returns while still Speaking. Ready
    // follows 5 ms later from the event loop, so a caller must keep it running; passing this as
    // context drops the callback if the engine is deleted first.
    void say(const QString &text) override
    {
        const State &s = held();
        held().said.append({ text, s.locale, s.voice, s.rate, s.volume });
        m_state = QTextToSpeech::Speaking;
        emit stateChanged(m_state);
        QTimer::singleShot(5, this, [this] {
            m_state = QTextToSpeech::Ready;
            emit stateChanged(m_state);
        });
    }
    void stop() override {}
    void pause() override {}
    void resume() override {}
    double rate() const override { return held().rate; }
    bool setRate(double rate) override
    {
        held().rate = rate;
        return true;
    }
    double pitch() const override { return 0; }
    bool setPitch(double) override { return true; }
    QLocale locale() const override { return held().locale; }
    // Choosing a locale, even the current one, resets the voice to its first: from 云扬, English
    // gives Aria. Callers therefore set the locale before the voice. The locale is stored first
    // because availableVoices reads it.
    bool setLocale(const QLocale &locale) override
    {
        if (!locales().contains(locale))
            return false;
        held().locale = locale;
        held().voice = availableVoices().first().name();
        return true;
    }
    double volume() const override { return held().volume; }
    bool setVolume(double volume) override
    {
        held().volume = volume;
        return true;
    }
    QVoice voice() const override
    {
        for (const QVoice &v : availableVoices())
            if (v.name() == held().voice)
                return v;
        return QVoice();
    }
    // The name is not checked against the list; one from another locale is stored, and voice()
    // then returns an empty QVoice.
    bool setVoice(const QVoice &voice) override
    {
        held().voice = voice.name();
        return true;
    }
    QTextToSpeech::State state() const override { return m_state; }

private:
    QTextToSpeech::State m_state = QTextToSpeech::Ready;
};

class StandInSpeechPlugin : public QObject, public QTextToSpeechPlugin
{
    Q_OBJECT
    Q_INTERFACES(QTextToSpeechPlugin)
    Q_PLUGIN_METADATA(IID "org.qt-project.qt.speech.tts.plugin/5.0" FILE "standinspeech.json")

public:
    QTextToSpeechEngine *createTextToSpeechEngine(const QVariantMap &, QObject *parent, QString *) const override
    {
        return new StandInSpeechEngine(parent);
    }
};

QLocale StandInSpeech::locale() { return held().locale; }
QString StandInSpeech::voice() { return held().voice; }
double StandInSpeech::rate() { return held().rate; }
double StandInSpeech::volume() { return held().volume; }
QVector<StandInSpeech::Said> StandInSpeech::said() { return held().said; }
void StandInSpeech::clear() { held().said.clear(); }

#include "StandInSpeech.moc"
