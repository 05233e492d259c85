/*
 * Starting from one billing record, gathers the records tied to it, keeps those with a set meal,
 * and returns the setMeal rows with the purchases, services and leases attached. The ids found by
 * each step feed the next statement, so the order of the reads matters.
 */
#include "billing/board/SetMealContents.h"
#include "billing/pass/Billing.h"
#include "db/Database.h"
#include "services/BridgeReply.h"

#include <QDebug>
#include <QSqlQuery>

QJsonObject SetMealContents::of(qint64 billingId)
{
    Bill::Billing billing;
    const QString related
        = billing.relatedBillTotals(QString::number(billingId)).value(QLatin1String("billing_record_id")).toString();

    // Both lists grow in step, one entry per record. Two records with the same set meal put its id
    // into meals twice, which an in (...) list tolerates.
    QStringList meals, records;
    if (!related.isEmpty())
        Database::forEachRow(QStringLiteral("select id,set_meal_in_out from billingRecord where set_meal_in_out != 0 "
                                            "and id in (")
                + related + QStringLiteral(");"),
            [&](const QSqlQuery &q) {
                meals << QString::number(q.value(1).toLongLong());
                records << QString::number(q.value(0).toLongLong());
            });
    const QString m = meals.join(QLatin1Char(','));
    const QString b = records.join(QLatin1Char(','));
    QJsonObject rows = Database::selectList(QStringLiteral("select * from setMeal where id in (") + m + QStringLiteral(");"));
    // Finding no set meal is answered with the failure reply too, so an ok reply has at least one
    // row.
    if (rows.isEmpty() || rows.contains(QLatin1String("message"))) {
        const QJsonObject reply = BridgeReply::fail(QStringLiteral("查询失败"));
        qDebug() << reply;
        return reply;
    }
    // The lists cover every record with a set meal; each set meal carries the same three.
    const QJsonObject commodities = Database::selectList(
        QStringLiteral("select * from userBuyRecord where set_meal_in_out = 1 and is_refund = 0 and billing_record_id in (")
        + b + QStringLiteral(")"));
    // arg() fills both %1 places with the same number, so a record and its assistant must agree in
    // type: 0 reads the services, 1 the leases.
    const QString assistants = QStringLiteral(
        "select assistantRecord.*,assistantUser.tel,assistantUser.head_pic from assistantRecord join assistantUser on "
        "assistantUser.id = assistantRecord.assistant_user_id where assistantRecord.type = %1 and assistantUser.type = "
        "%1 and assistantRecord.set_meal_in_out = 1 and assistantRecord.billing_record_id in (");
    const QJsonObject serve = Database::selectList(assistants.arg(0) + b + QStringLiteral(")"));
    const QJsonObject lease = Database::selectList(assistants.arg(1) + b + QStringLiteral(")"));
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        // toObject() gives a copy, so the enlarged object has to be written back through the
        // iterator.
        QJsonObject meal = it.value().toObject();
        meal.insert(QStringLiteral("setMealCommodity"), commodities);
        meal.insert(QStringLiteral("setMealServe"), serve);
        meal.insert(QStringLiteral("setMealLease"), lease);
        it.value() = meal;
    }
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功"), rows);
    qDebug() << reply;
    return reply;
}
