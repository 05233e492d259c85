/*
 * Manages the venue's one cloud printer and sends print jobs to it. The service holds the real
 * binding and the cloudPrinter table remembers its serial number, so adding and deleting both wait
 * for the service to agree before they change the table. Printing and deleting read the number
 * back from that table and fail at once when it has no row. Each request goes through
 * postToService and is judged by serviceDone.
 */
#include "bridge/xprinter/Xprinter.h"

#include "app/state/globals.h"
#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/HttpMgr.h"
#include "services/JsonRead.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// One request to the cloud printer service, with the venue in the "stadium_id" header.
QJsonObject postToService(const char *path, const QJsonObject &body, const char *function)
{
    const HttpTextMap headers { { "stadium_id", g_strStadiumId.toStdString() } };
    const QJsonObject reply = HttpMgr::GetInstance().SyncPostToWeb(g_strServiceUrl + path, headers, body);
    qDebug().noquote() << function << QJsonDocument(reply).toJson(QJsonDocument::Compact);
    return reply;
}

// The service did what was asked only when it says "code" 0; an empty reply (unreachable,
// timed out) is no answer.
bool serviceDone(const QJsonObject &reply)
{
    // Starts at -1 so that a code which cannot be read as an integer never passes for the 0 of
    // success.
    qint64 code = -1;
    return reply.contains(QStringLiteral("code")) && JsonRead::integer(reply.value(QStringLiteral("code")), &code)
        && code == 0;
}

// An empty optional means that no row could be read; callers take it as no printer being bound.
std::optional<QString> boundSn(const char *function)
{
    const auto row = firstRow(QStringLiteral("select sn from cloudPrinter"), {}, function);
    if (!row)
        return std::nullopt;
    return row->value(0).toString();
}

} // namespace

QJsonObject Xprinter::selCloudPrinter(QJsonObject)
{
    return BridgeReply::ok(QStringLiteral("查询成功"),
                           Database::selectList(QStringLiteral("select * from cloudPrinter where id = 1")));
}

// The new printer is bound first, so that a refused binding leaves the earlier one in place;
// then the earlier one is unbound.
QJsonObject Xprinter::addCloudPrinter(QJsonObject data)
{
    const QString sn = data.value(QStringLiteral("sn")).toString();
    const QString name = data.value(QStringLiteral("name")).toString();
    if (sn.isEmpty())
        return BridgeReply::fail(QStringLiteral("添加失败"));
    const QJsonObject bound = postToService("/api/xpyun/printer_bind",
                                            QJsonObject { { "printer_sn", sn }, { "printer_name", name } },
                                            "Xprinter::addCloudPrinter");
    if (!serviceDone(bound))
        return BridgeReply::fail(QStringLiteral("添加失败"));

    const std::optional<QString> earlier = boundSn("Xprinter::addCloudPrinter");
    // Adding the same printer again must skip this step, or the binding just made would be
    // removed. A refused unbinding is only logged, because the new printer is already bound and
    // still has to be stored.
    if (earlier && *earlier != sn) {
        const QJsonObject unbound = postToService("/api/xpyun/deletePrinter", QJsonObject { { "printer_sn", *earlier } },
                                                  "Xprinter::addCloudPrinter");
        if (!serviceDone(unbound))
            qWarning() << "Xprinter::addCloudPrinter: the service kept the earlier printer" << *earlier;
    }

    // The old row goes and the new one comes in one transaction, and the && chain reaches the
    // commit only after both writes succeeded. The id is fixed at 1, which selCloudPrinter asks
    // for.
    TransactionScope tx("Xprinter::addCloudPrinter");
    if (!Write::run(QStringLiteral("delete from cloudPrinter"), Mirror::Delete, "Xprinter::addCloudPrinter", __LINE__)
        || !Write::insert(Write::Statement(QStringLiteral("insert into cloudPrinter (id,sn,name) values (1,?,?)"),
                                           { sn, name }),
                          QStringLiteral("cloudPrinter"), QStringLiteral("id"), "Xprinter::addCloudPrinter", __LINE__)
        || !tx.commit())
        return BridgeReply::fail(QStringLiteral("添加失败"));
    return BridgeReply::ok(QStringLiteral("添加成功"));
}

QJsonObject Xprinter::delteCloudPrinter()
{
    const std::optional<QString> sn = boundSn("Xprinter::delteCloudPrinter");
    if (!sn)
        return BridgeReply::fail(QStringLiteral("删除失败"));
    const QJsonObject reply = postToService("/api/xpyun/deletePrinter", QJsonObject { { "printer_sn", *sn } },
                                            "Xprinter::delteCloudPrinter");
    // The row stays when the service refuses or cannot be reached, so the serial number is still
    // there for another try.
    if (!serviceDone(reply))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    if (!Write::run(QStringLiteral("delete from cloudPrinter"), Mirror::Delete, "Xprinter::delteCloudPrinter", __LINE__))
        return BridgeReply::fail(QStringLiteral("删除失败"));
    return BridgeReply::ok(QStringLiteral("删除成功"));
}

QJsonObject Xprinter::cloudPrintContent(QJsonObject data)
{
    const std::optional<QString> sn = boundSn("Xprinter::cloudPrintContent");
    if (!sn)
        return BridgeReply::fail(QStringLiteral("打印失败"));
    QJsonObject body { { "printer_sn", *sn } };
    // Only the presence of "type" matters: its value is not read, and the request then carries
    // fixed values instead of goods.
    if (data.contains(QStringLiteral("type"))) {
        body.insert(QStringLiteral("type"), 1);
        body.insert(QStringLiteral("printer_content"), QStringLiteral("1"));
    } else {
        QJsonObject content { { "stadium_name", g_strStadiumName },
                              { "cashier_name", g_strOperatorName },
                              { "pool_name", QStringLiteral("台内商品") },
                              { "pool_num", data.value(QStringLiteral("poolTableId")).toString() } };
        // Taken out before counting, since n must cover the numbered cells alone. With titles and
        // two lines, 16 entries become 15 and k runs over 5 and 10; left in, n would be 16 and k =
        // 15 would add a blank line. Only this method's copy of the data changes.
        data.remove(QStringLiteral("poolTableId"));
        const int n = data.size();
        // Cells are looked up by the decimal text of their index, so the order of keys in the
        // object is irrelevant; an absent cell gives empty text.
        auto text = [&](int key) { return data.value(QString::number(key)).toString(); };
        QJsonArray goods;
        double total = 0;
        // Keys "0" to "4" are the column titles; each line takes the five keys after.
        for (int k = 5; k < n; k += 5) {
            goods.append(QJsonObject { { "goods_number", text(k) },
                                       { "goods_name", text(k + 1) },
                                       { "goods_dprice", text(k + 2) },
                                       { "goods_num", text(k + 3) },
                                       { "goods_price", text(k + 4) } });
            // The total is summed here from the fifth cell of each line, and an amount that cannot
            // be read counts as 0. Lines of 12.5 and 7.5 give a "price" of 20.
            total += JsonRead::moneyOr(data.value(QString::number(k + 4)), 0);
        }
        content.insert(QStringLiteral("price"), total);
        content.insert(QStringLiteral("goods"), goods);
        body.insert(QStringLiteral("printer_content"), content);
    }
    qDebug().noquote() << "Xprinter::cloudPrintContent" << QJsonDocument(body).toJson(QJsonDocument::Compact);
    const QJsonObject reply = postToService("/api/xpyun/printContent", body, "Xprinter::cloudPrintContent");
    if (serviceDone(reply))
        return BridgeReply::ok(QStringLiteral("打印成功"));
    // The service's own message becomes the failure text shown to the page; an empty reply has
    // none to pass on.
    return BridgeReply::fail(JsonRead::textOr(reply.value(QStringLiteral("message"))));
}
