#include "billing/kernel/ChargeDescription.h"

#include <QJsonDocument>
#include <QtTest>

// The operation log's one-line text of a charge setting.
class ChargeDescriptionTest : public QObject
{
    Q_OBJECT

private slots:
    void describe_data();
    void describe();
};

namespace {

const char *const kNoServe = "加收服务费：0点至0点每小时0元;0分钟之内免费;超过0分钟至0分钟,按照0分钟计费;超过0分钟，按60分钟计费";

QJsonObject json(const char *text)
{
    return QJsonDocument::fromJson(text).object();
}

} // namespace

void ChargeDescriptionTest::describe_data()
{
    QTest::addColumn<QJsonObject>("setting");
    QTest::addColumn<QString>("expected");

    QTest::newRow("one rule, card payment only")
        << json(R"({"name":"标准","the_highest_price":200,"rule":{"0":{"id":3,"start_time":10,"end_time":22,"price":30}},
                    "chargeMemberLevel":{"0":{"name":"金卡","price":20,"member_level_id":1}},
                    "starting_time":15,"starting_fare":5,"member_card_deduct":1,"member_card_discount":0})")
        << QString("当前计费规则：计费名称：标准封顶费用：200时段1:10点至22每小时30元;会员计费方式：时段0:10点至22每小时30元;")
               + kNoServe + "起步费用：开单后15分钟之内按5元计费支持会员卡抵扣不享受会员卡折扣";
    QTest::newRow("member prices under their segment")
        << json(R"({"name":"分时","the_highest_price":12.5,
                    "rule":{"0":{"id":11,"start_time":8,"end_time":18,"price":30},
                            "1":{"id":12,"start_time":18,"end_time":8,"price":40.25}},
                    "chargeMemberLevel":{"0":{"rule_id":11,"name":"金卡","price":20},
                                         "1":{"rule_id":11,"name":"银卡","price":25},
                                         "2":{"rule_id":12,"name":"金卡","price":35.5}},
                    "serves":{"0":{"start":9,"end":23,"price":6.5,"min_1":5,"min_2":30,"min_3":30}},
                    "starting_time":10,"starting_fare":8.5,"member_card_deduct":0,"member_card_discount":1})")
        << QString("当前计费规则：计费名称：分时封顶费用：12.5时段1:8点至18每小时30元;时段2:18点至8每小时40.25元;"
                   "会员计费方式：时段0:8点至18每小时30元;金卡会员卡每1小时20元;银卡会员卡每1小时25元;"
                   "时段1:18点至8每小时40.25元;金卡会员卡每1小时35.5元;"
                   "加收服务费：9点至23点每小时6.5元;5分钟之内免费;超过5分钟至30分钟,按照30分钟计费;超过30分钟，按60分钟计费"
                   "起步费用：开单后10分钟之内按0元计费不支持会员卡抵扣享受会员卡折扣");
    QTest::newRow("no rules, flags out of range")
        << json(R"({"name":"空","the_highest_price":1234567,"member_card_deduct":2,"member_card_discount":3})")
        << QString("当前计费规则：计费名称：空封顶费用：1.23457e+06会员计费方式：") + kNoServe
               + "起步费用：开单后0分钟之内按0元计费";
}

void ChargeDescriptionTest::describe()
{
    QFETCH(QJsonObject, setting);
    QFETCH(QString, expected);
    QCOMPARE(ChargeDescription::describe(setting, QStringLiteral("当前计费规则：")), expected);
}

QTEST_GUILESS_MAIN(ChargeDescriptionTest)
#include "ChargeDescriptionTest.moc"
