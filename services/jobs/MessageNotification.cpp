/*
 * Posts one notice to the cloud as a form and reports the outcome by push id. setData() fills the
 * job before the thread is started; run() then checks the data, chooses the path by type, posts
 * every member as a form field and waits for the reply. Each run ends in exactly one of the three
 * signals. The push id is zeroed afterwards, so setData() must be called again before another
 * start.
 */
#include "services/jobs/MessageNotification.h"

#include "app/state/globals.h"
#include "services/HttpMgr.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrl>

namespace {

QString fieldText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Fifteen significant digits keep a number such as 12345678901 whole; the default six
        // would turn it into 1.23457e+10.
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    default:
        return QString();
    }
}

} // namespace

void MessageNotification::setData(int type, const QJsonObject &data, int pushId)
{
    this->type = type;
    this->data = data;
    this->pushId = pushId;
}

QString MessageNotification::pathOf(int type)
{
    static const char *const paths[] = { "api/wechat/send_card_consume_msg", "api/wechat/send_recharge_msg",
        "api/wechat/send_member_bind_cancel_msg", "api/wechat/send_member_bind_msg",
        "api/wechat/send_member_tk_msg", "api/wechat/send_member_yy_msg", "api/wechat/send_assistent_end_msg",
        "api/wechat/send_num_msg", "api/wechat/send_hour_msg", "api/wechat/send_cycle_msg",
        "api/wechat/send_member_charging_msg", "api/wechat/send_new_user_msg" };
    // Type 1 is entry 0 and type 12 is entry 11; run() treats the empty result for other types as
    // done.
    return type >= 1 && type <= 12 ? QLatin1String(paths[type - 1]) : QString();
}

void MessageNotification::finish()
{
    data = QJsonObject();
    type = 0;
    // Emitted before pushId is cleared, since receivers identify the notice by it.
    emit finishedSql(pushId);
    pushId = 0;
}

void MessageNotification::run()
{
    qDebug() << "生成线程的地址：" << QThread::currentThread();
    if (data.size() == 1) {
        finish();
        return;
    }
    const QJsonValue tel = data.value(QStringLiteral("tel"));
    if (!tel.isString() || tel.toString().isEmpty()) {
        // Without a phone number the cloud cannot address it, now or later.
        qDebug() << "MessageNotification::run no tel, dropped" << pushId;
        finish();
        return;
    }
    const QString path = pathOf(type);
    if (path.isEmpty()) {
        finish();
        return;
    }

    HttpTextMap form;
    for (auto it = data.begin(); it != data.end(); ++it)
        form[it.key().toStdString()] = fieldText(it.value()).toStdString();
    const QByteArray body = HttpMgr::FormBody(form);
    qDebug() << HttpMgr::RedactedForLog(data) << "data"
             << "MessageNotification::run";

    QNetworkRequest request { QUrl(g_strCloudUrl + path) };
    request.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    const auto manager = HttpMgr::GetThreadNetworkManager();
    QNetworkReply *reply = manager->post(request, body);
    HttpMgr::WaitForReply(reply, HttpMgr::RequestTimeoutMs(),
                          QEventLoop::ExcludeUserInputEvents, []() { qDebug() << "Request timed out"; });

    // A network error is only logged: whether the notice counts as answered depends on the body,
    // so an error reply holding a JSON object goes on to the status check.
    if (reply->error() != QNetworkReply::NoError)
        qDebug() << reply->errorString() << "reply->error()";
    const QString text = QString::fromUtf8(reply->readAll());
    delete reply;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    if (!doc.isObject()) {
        qDebug() << "String NULL" << text;
        emit errorSql(pushId);
        pushId = 0;
        return;
    }
    const QJsonValue status = doc.object().value(QStringLiteral("status"));
    // Only the number 200 counts as sent; a text "200" or a missing status is reported as refused.
    if (status.isDouble() && status.toInt() == 200) {
        finish();
        return;
    }
    emit refusedSql(pushId);
    pushId = 0;
}
