/*
 * Turns the JSON of a charge setting into one line of Chinese text, appending its pieces in a
 * fixed order. Small readers fetch a field as text and the fixed wording is glued around them. A
 * missing object or field does not stop the text: it reads as empty or 0 and the wording around it
 * stays.
 */
#include "billing/kernel/ChargeDescription.h"

namespace {

// Read as an int: a fraction or a non-number gives 0 (a fare of 8.5 shows as 0).
QString whole(const QJsonObject &o, const char *key)
{
    return QString::number(o.value(QLatin1String(key)).toInt());
}

QString number(const QJsonObject &o, const char *key)
{
    // Six significant digits without trailing zeros: 12.50 shows as 12.5, and 1234567 as
    // 1.23457e+06.
    return QString::number(o.value(QLatin1String(key)).toDouble(), 'g', 6);
}

QJsonObject row(const QJsonObject &rows, int i)
{
    // Rows are keyed by their index as text. An absent key gives an empty object, whose fields
    // then read as 0.
    return rows.value(QString::number(i)).toObject();
}

QString segment(int number, const QJsonObject &rule)
{
    // The parameter hides the function of the same name, hence the leading colons before number.
    // For segment 1 from 8 to 18 at 30 the text is "时段1:8点至18每小时30元;".
    return QStringLiteral("时段") + QString::number(number) + ':' + whole(rule, "start_time") + QStringLiteral("点至")
           + whole(rule, "end_time") + QStringLiteral("每小时") + ::number(rule, "price") + QStringLiteral("元;");
}

QString flag(int value, const QString &yes)
{
    // 1 gives the phrase, 0 the phrase with "不" in front, another value nothing. A missing flag
    // reads as 0 and so is written as the negative.
    if (value == 1)
        return yes;
    return value == 0 ? QStringLiteral("不") + yes : QString();
}

} // namespace

QString ChargeDescription::describe(const QJsonObject &setting, const QString &heading)
{
    QString text = heading + QStringLiteral("计费名称：") + setting.value(QStringLiteral("name")).toString()
                   + QStringLiteral("封顶费用：") + number(setting, "the_highest_price");

    const QJsonObject rules = setting.value(QStringLiteral("rule")).toObject();
    const QJsonObject levels = setting.value(QStringLiteral("chargeMemberLevel")).toObject();
    for (int i = 0; i < rules.size(); ++i)
        text += segment(i + 1, row(rules, i));
    // Numbered from 0 here, as the log has always shown it.
    text += QStringLiteral("会员计费方式：");
    for (int i = 0; i < rules.size(); ++i) {
        const QJsonObject rule = row(rules, i);
        text += segment(i, rule);
        const QJsonValue ruleId = rule.value(QStringLiteral("id"));
        for (auto it = levels.begin(); it != levels.end(); ++it) {
            // toInt reads a missing rule_id as 0, which would equal the id of a rule that has
            // none; the contains test keeps such an entry out.
            const QJsonObject level = it.value().toObject();
            // An entry without a rule (the per-setting form) belongs to no segment.
            if (level.contains(QStringLiteral("rule_id")) && level.value(QStringLiteral("rule_id")).toInt() == ruleId.toInt())
                text += level.value(QStringLiteral("name")).toString() + QStringLiteral("会员卡每1小时")
                        + number(level, "price") + QStringLiteral("元;");
        }
    }

    const QJsonObject serve = row(setting.value(QStringLiteral("serves")).toObject(), 0);
    text += QStringLiteral("加收服务费：") + whole(serve, "start") + QStringLiteral("点至") + whole(serve, "end")
            + QStringLiteral("点每小时") + number(serve, "price") + QStringLiteral("元;") + whole(serve, "min_1")
            + QStringLiteral("分钟之内免费;超过") + whole(serve, "min_1") + QStringLiteral("分钟至") + whole(serve, "min_2")
            + QStringLiteral("分钟,按照") + whole(serve, "min_3") + QStringLiteral("分钟计费;超过") + whole(serve, "min_3")
            + QStringLiteral("分钟，按60分钟计费");
    text += QStringLiteral("起步费用：开单后") + whole(setting, "starting_time") + QStringLiteral("分钟之内按")
            + whole(setting, "starting_fare") + QStringLiteral("元计费");
    text += flag(setting.value(QStringLiteral("member_card_deduct")).toInt(), QStringLiteral("支持会员卡抵扣"));
    text += flag(setting.value(QStringLiteral("member_card_discount")).toInt(), QStringLiteral("享受会员卡折扣"));
    return text;
}
