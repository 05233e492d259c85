/*
 * Lists the speech engine's languages and voices for a page and speaks a test sentence with the
 * values the page sends. Both methods work on one shared speech object, and a language's voices
 * can be asked for only after that object has been switched to the language. Both therefore put
 * the stored voice settings back once their look-ups are done. The list positions handed out by
 * the first method are the ones the second takes back.
 */
#include "bridge/xprinter/Xprinter.h"

#include "app/state/globals.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/notices/TTsMessageClass.h"

#include <QDebug>
#include <QLocale>
#include <QVoice>

namespace {

// The stored voice settings govern the notices again.
void putBackStoredVoice()
{
    TTsMessageClass::instance()->SetVoiceParams(g_nTtsLocale, g_nTtsVoice, g_dVoiceSpeed, g_dVoiceSize);
}

} // namespace

QJsonObject Xprinter::getTTsSetting()
{
    TTsMessageClass *tts = TTsMessageClass::instance();
    const QVector<QLocale> locales = tts->availableLocales();
    QJsonObject list;
    for (int n = 0; n < locales.size(); ++n) {
        const QLocale &locale = locales.at(n);
        // availableVoices() answers for the language in force, so the switch has to come before
        // it.
        tts->setLocale(locale);
        QJsonObject voices;
        const QVector<QVoice> found = tts->availableVoices();
        for (int i = 0; i < found.size(); ++i) {
            const QVoice &v = found.at(i);
            qDebug() << QStringLiteral("%1 - %2 - %3")
                            .arg(v.name(), QVoice::genderName(v.gender()), QVoice::ageName(v.age()));
            // The key is the position as text, "0", "1" and so on; testVoiceSizeAndSpeed() expects
            // the same position as a number.
            voices.insert(QString::number(i), QJsonObject { { "name", v.name() },
                                                            { "gender", QVoice::genderName(v.gender()) },
                                                            { "age", QVoice::ageName(v.age()) } });
        }
        const QString language = QLocale::languageToString(locale.language());
        const QString country = QLocale::countryToString(locale.country());
        qDebug() << QStringLiteral("%1 (%2)").arg(language, country);
        list.insert(QString::number(n),
                    QJsonObject { { "language", language }, { "country", country }, { "voice", voices } });
    }
    // The loop leaves the last language selected on the shared object.
    putBackStoredVoice();
    QJsonObject reply = locales.isEmpty() ? BridgeReply::fail(QStringLiteral("获取失败"))
                                          : BridgeReply::ok(QStringLiteral("获取成功"));
    // An empty list is still sent along with a failure, so the key is present in either case.
    reply.insert(QStringLiteral("locale"), list);
    return reply;
}

// Speaks the test sentence with the values of the page; the stored settings govern again once
// it has been spoken. Positions outside the engine's lists are refused.
QJsonObject Xprinter::testVoiceSizeAndSpeed(QJsonObject data)
{
    auto number = [&](const char *key) {
        const QJsonValue v = data.value(QLatin1String(key));
        return v.isDouble() ? v.toDouble() : 0.0;
    };
    // A value that sentAsInteger() refuses counts as 0, which for both positions means the first
    // entry of the list.
    auto whole = [&](const char *key) {
        qint64 value = 0;
        return JsonRead::sentAsInteger(data.value(QLatin1String(key)), &value) ? value : qint64(0);
    };
    TTsMessageClass::VoiceParams voice;
    voice.volume = number("voiceSize");
    voice.rate = number("voiceSpeed");
    const qint64 localeIndex = whole("locale");
    const qint64 voiceIndex = whole("voice");

    TTsMessageClass *tts = TTsMessageClass::instance();
    if (!tts->hasEngine())
        return BridgeReply::fail(QStringLiteral("测试失败:没有可用的语音引擎"));
    const QVector<QLocale> locales = tts->availableLocales();
    if (localeIndex < 0 || localeIndex >= locales.size())
        return BridgeReply::fail(QStringLiteral("测试失败:没有该语言"));
    tts->setLocale(locales.at(static_cast<int>(localeIndex)));
    const int voiceCount = tts->availableVoices().size();
    // Done before the voice is checked, so a refusal below does not leave the shared object on the
    // tested language.
    putBackStoredVoice();
    if (voiceIndex < 0 || voiceIndex >= voiceCount)
        return BridgeReply::fail(QStringLiteral("测试失败:没有该声音"));
    voice.localeIndex = static_cast<int>(localeIndex);
    voice.voiceIndex = static_cast<int>(voiceIndex);

    // The text goes by list position: 1 gets the English sentence, any other position the Chinese
    // one.
    const QString sentence = localeIndex == 1
        ? QStringLiteral("Voice announcement volume test, you can adjust the slide volume switch to the "
                         "appropriate position")
        : QStringLiteral("语音播报音量测试，可以调节滑动音量开关到合适的位置");
    tts->speakWith(sentence, voice);
    return BridgeReply::ok(QStringLiteral("测试成功"));
}
