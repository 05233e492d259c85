/*
 * Lists the rows of assistantUser with names and prices added, and creates, changes or deletes
 * them in three steps. insert(), update() and remove() check the request, store new files and fill
 * a Change; a reply already set there means refusal. write() runs the statement, and its answer
 * has to be put into the Change before settle() reads it. settle() then deletes the replaced files
 * on success or the newly stored ones on failure. A database rollback does not bring files back,
 * so old files stay until that last step.
 */
#include "billing/staff/Assistants.h"

#include "app/state/globals.h"
#include "billing/charge/RequestSql.h"
#include "billing/kernel/Money.h"
#include "db/Database.h"
#include "db/SqlQuote.h"
#include "db/Write.h"
#include "services/BridgeReply.h"
#include "services/JsonRead.h"
#include "services/TimerMgr.h"
#include "services/media/StoredPhotos.h"
#include "services/media/SystemPhotoMgr.h"

#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QHash>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cmath>

namespace {

const char *const kInsert = "Charge::assistantInsert";
const char *const kUpdate = "Charge::assistantUpdate";
const char *const kDelete = "Charge::assistantDelete";

constexpr qint64 kPhotoLimit = 2097152; // 2 MiB
constexpr qint64 kVideoLimit = 31457280; // 30 MiB

using Assistants::StoredFile;
using StoredPhotos::deleteStored;
using StoredPhotos::mayStore;

qint64 whole(const QJsonValue &value)
{
    return value.toVariant().toLongLong();
}

QJsonObject fail(const QString &message)
{
    return BridgeReply::fail(message);
}

// A file that does not exist has size 0 in QFileInfo, so it passes the size limits and is left to
// the steps after them.
qint64 sizeOf(const QString &path)
{
    return QFileInfo(path).size();
}

int photoKind(int type)
{
    return type == 0 ? AssistantHead : LeaseHead;
}

StoredFile savePhoto(int type, const QString &path)
{
    return StoredPhotos::savePhoto(photoKind(type), path);
}

StoredFile saveVideo(const QString &path)
{
    return StoredPhotos::saveVideo(AssistantVideo, path);
}

// The request's video list: an array of paths (a text is read as its comma-separated parts).
QStringList videoItems(const QJsonValue &value)
{
    // A null, an empty text and an empty array all give an empty list, which update() takes as the
    // removal of all videos.
    QStringList items;
    if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            items << item.toString();
    } else if (!value.toString().isEmpty()) {
        items = value.toString().split(QLatin1Char(','));
    }
    return items;
}

// ---- Lists ----

struct Lookups
{
    // Read once per request, so that names and per-count settings cost no query for each row. The
    // level and its price are still queried row by row in enrich().
    QStringList perCountSettings;
    QHash<qint64, QString> workers;
    QHash<qint64, QString> groups;
};

Lookups readLookups()
{
    Lookups l;
    // The ids stay text, as they are cut from one comma-separated answer, and enrich() converts
    // the charge id to text to compare. Skipping empty parts keeps an empty answer from becoming a
    // list with one empty entry.
    l.perCountSettings
        = Database::selectListId(QStringLiteral("select * from chargeSetting where mode_id = 5"))
              .split(QLatin1Char(','), Qt::SkipEmptyParts);
    Database::forEachRow(QStringLiteral("select id,name from worker"),
        [&l](const QSqlQuery &q) { l.workers.insert(q.value(0).toLongLong(), q.value(1).toString()); });
    Database::forEachRow(QStringLiteral("select id,name from assistantGroup"),
        [&l](const QSqlQuery &q) { l.groups.insert(q.value(0).toLongLong(), q.value(1).toString()); });
    return l;
}

// Adds to a row what its ids refer to: worker, group, level and the price of the level's charge
// setting. Missing targets are not an error; the fields then hold empty or zero values.
void enrich(QJsonObject &row, const Lookups &l)
{
    const qint64 workerId = whole(row.value(QStringLiteral("worker_id")));
    // An id that is not found gives an empty name, while id 0 adds no field at all.
    if (workerId != 0)
        row.insert(QStringLiteral("worker_name"), l.workers.value(workerId));
    const qint64 groupId = whole(row.value(QStringLiteral("group_id")));
    if (groupId != 0)
        row.insert(QStringLiteral("group_name"), l.groups.value(groupId));

    const QJsonObject level
        = Database::selectListOne(QStringLiteral("select * from assistantLevel where id = ")
            + SqlQuote::integer(whole(row.value(QStringLiteral("assistant_level_id")))));
    // Stops before priceUnit(), so a row without a level gets no price, unit or mode_id from here.
    if (level.isEmpty()) {
        row.insert(QStringLiteral("levelName"), QString());
        row.insert(QStringLiteral("charge_id"), 0);
        row.insert(QStringLiteral("single_assistant_price"), 0);
        return;
    }
    const qint64 chargeId = whole(level.value(QStringLiteral("charge_id")));
    // Only ever raises the mark. listOf() sets is_times to 0 beforehand, show() does not, so code
    // reading a row from show() must expect the field to be absent.
    if (l.perCountSettings.contains(QString::number(chargeId)))
        row.insert(QStringLiteral("is_times"), 1);
    row.insert(QStringLiteral("levelName"), level.value(QStringLiteral("name")).toString());
    row.insert(QStringLiteral("charge_id"), chargeId);
    row.insert(
        QStringLiteral("single_assistant_price"), level.value(QStringLiteral("single_assistant_price")));
    Assistants::priceUnit(row, chargeId);
}

// A status filter as an SQL list of whole numbers: 1, or "0,1,2"; parts that are no number are
// left out.
QString statusList(const QJsonValue &value)
{
    QStringList parts;
    // A single value and a list take the same path: the text "0, 1" becomes two parts, which are
    // trimmed before they are read. Each part is parsed as a whole number and printed anew, so no
    // free text from the request reaches the SQL.
    const QStringList given = value.isString() ? value.toString().split(QLatin1Char(','))
                                               : QStringList { JsonRead::textOr(value) };
    for (const QString &part : given) {
        qint64 status = 0;
        if (JsonRead::integer(part.trimmed(), &status))
            parts << SqlQuote::integer(status);
    }
    return parts.join(QLatin1Char(','));
}

// Shared by the two list operations. What is left in the request is passed on to selectPage() as
// columns, so keys that need other treatment (page, websocket, name, status) are taken out first.
QJsonObject listOf(QJsonObject request, const char *name)
{
    QElapsedTimer clock;
    clock.start();
    qDebug() << name << "start" << clock.elapsed();
    const QJsonObject paging = request.take(QStringLiteral("page")).toObject();
    request.insert(QStringLiteral("is_del"), 0);
    // A request marked "websocket" that names no status gets the configured one, which then goes
    // through statusList() like a caller's own.
    if (request.contains(QStringLiteral("websocket")) && !request.contains(QStringLiteral("status")))
        request.insert(QStringLiteral("status"), g_strShowAssistantStatus);
    // Level 0 stands for all levels, so the key must not stay as a condition. A value that toInt()
    // cannot read as a whole number has the same effect.
    if (request.value(QStringLiteral("assistant_level_id")).toInt() == 0)
        request.remove(QStringLiteral("assistant_level_id"));
    request.remove(QStringLiteral("websocket"));

    QString condition;
    if (request.contains(QStringLiteral("status")))
        condition = QStringLiteral("status in (") + statusList(request.value(QStringLiteral("status")))
            + QLatin1Char(')');
    const QString nameFilter = JsonRead::textOr(request.value(QStringLiteral("name")));
    // Status "0,1" together with the name "an" gives: status in (0,1) and name like '%an%'. With
    // only one of the two, no "and" is written.
    if (!nameFilter.isEmpty())
        condition = (condition.isEmpty() ? QString() : condition + QStringLiteral(" and "))
            + QStringLiteral("name like ") + SqlQuote::text(QLatin1Char('%') + nameFilter + QLatin1Char('%'));
    // Both are part of the condition by now; left in the request they would reach selectPage() a
    // second time as plain columns.
    request.remove(QStringLiteral("name"));
    request.remove(QStringLiteral("status"));

    const QJsonObject page
        = Database::selectPage(QStringLiteral("assistantUser"), request, {}, paging, {}, condition);
    QJsonObject rows = Database::selectList(page.value(QStringLiteral("sql")).toString());
    const Lookups lookups = readLookups();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it->isObject())
            continue; // the failure text of a statement that did not run
        QJsonObject row = it->toObject();
        row.insert(QStringLiteral("is_times"), 0);
        enrich(row, lookups);
        *it = row;
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"), rows);
    reply.insert(QStringLiteral("total"), page.value(QStringLiteral("total")));
    reply.insert(QStringLiteral("runPath"), g_strAppDirPath);
    qDebug() << name << "end" << clock.elapsed();
    return reply;
}

// The price text: rounded up to the cent, then without a trailing ".00" or "0". A price that is
// already whole cents shows as stored: ceil on the double product would turn 1.10 into 1.11.
QString priceText(double value)
{
    // A price of 50 per hour is 0.8333... per minute and shows as 0.84, while 1.10 has no part of
    // a cent and is not rounded up.
    const double shown = Money::hasAtMostTwoDecimals(value) ? Money::cents(value, Money::Rounding::Decimal)
                                                            : Money::cents(value, Money::Rounding::Up);
    QString text = Money::fixed(shown);
    // ".00" has to be tested first: "12.00" becomes "12" and "12.50" becomes "12.5". The other way
    // round "12.00" would end as "12.0".
    if (text.endsWith(QStringLiteral(".00")))
        text.chop(3);
    else if (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    return text;
}

} // namespace

QJsonObject Assistants::list(QJsonObject request)
{
    return listOf(request, "Charge::assistantList");
}

QJsonObject Assistants::videoList()
{
    // Asks as a websocket request without a status, so listOf() fills in the configured status
    // filter; level 0 is dropped there and all levels are listed.
    return listOf(
        QJsonObject { { QStringLiteral("assistant_level_id"), 0 }, { QStringLiteral("websocket"), 1 },
            { QStringLiteral("is_del"), 0 }, { QStringLiteral("type"), 0 } },
        "Charge::assistantVideoList");
}

QJsonObject Assistants::show(qint64 id)
{
    // is_del is not tested, so a deleted assistant can still be shown by id, unlike in the lists.
    QJsonObject rows = Database::selectList(
        QStringLiteral("select * from assistantUser where id = ") + SqlQuote::integer(id));
    const Lookups lookups = readLookups();
    for (auto it = rows.begin(); it != rows.end(); ++it) {
        if (!it->isObject())
            continue;
        QJsonObject row = it->toObject();
        enrich(row, lookups);
        *it = row;
    }
    QJsonObject reply = BridgeReply::ok(QStringLiteral("查询成功！"), rows);
    reply.insert(QStringLiteral("runPath"), g_strAppDirPath);
    return reply;
}

// Writes price and unit into the row in every case, and mode_id when the charge setting exists. An
// unknown setting, or a mode not handled below, gives the price "0" and an empty unit. Modes 1, 2
// and 5 use a single rule, while mode 4 compares all rules of the setting.
void Assistants::priceUnit(QJsonObject &row, qint64 chargeId)
{
    const QString id = SqlQuote::integer(chargeId);
    const QJsonObject setting = Database::selectListOne(
        QStringLiteral("select mode_id,section_type from chargeSetting where id = ") + id);
    double value = 0;
    QString unit;
    if (!setting.isEmpty()) {
        const int mode = setting.value(QStringLiteral("mode_id")).toInt();
        row.insert(QStringLiteral("mode_id"), mode);
        if (mode == 1 || mode == 2 || mode == 5) {
            const QJsonObject rule
                = Database::selectListOne(QStringLiteral("select * from chargeRule where set_id = ") + id);
            if (!rule.isEmpty()) {
                value = rule.value(QStringLiteral("price")).toDouble();
                // The stored price of mode 1 is per hour. With section_time 1 it is shown per
                // minute: 30 becomes 0.5.
                if (mode == 1 && rule.value(QStringLiteral("section_time")).toInt() == 1) {
                    unit = QStringLiteral("分钟");
                    value /= 60;
                } else if (mode == 1) {
                    unit = QStringLiteral("小时");
                } else if (mode == 5) {
                    unit = QStringLiteral("次");
                } else {
                    // Mode 2 builds its unit from the rule's start_time: 2 gives "2小时".
                    unit = QString::number(rule.value(QStringLiteral("start_time")).toInt())
                        + QStringLiteral("小时");
                }
            }
        } else if (mode == 4) {
            // The cheapest period: per minute with whole sections, else per hour. A value below
            // 0.001 counts as not yet set.
            const bool perSection = setting.value(QStringLiteral("section_type")).toInt() == 3;
            unit = perSection ? QStringLiteral("分钟") : QStringLiteral("小时");
            Database::forEachRow(QStringLiteral("select price,section_time from chargeRule where set_id = ")
                    + id + QStringLiteral(" order by start_time asc;"),
                [&value, perSection](const QSqlQuery &q) {
                    const double price = q.value(0).toDouble();
                    const int sectionTime = q.value(1).toInt();
                    // The first price serves as the starting value, since a start at 0 would beat
                    // all others. Per section, rules of 30 for 60 minutes and 20 for 30 minutes go
                    // 0, 30, then 0.5; the second candidate, 0.667, is not lower, so 0.5 stays.
                    if (!Money::exceeds(value, 0, Money::Precision::TenthOfCent))
                        value = price;
                    if (perSection && sectionTime == 0)
                        return; // no per-minute price to compare
                    const double candidate = perSection ? price / sectionTime : price;
                    if (Money::isPositive(value - candidate, Money::Precision::TenthOfCent))
                        value = candidate;
                });
        }
    }
    row.insert(QStringLiteral("price"), priceText(value));
    row.insert(QStringLiteral("unit"), unit);
}

// ---- Writes ----

Assistants::Change Assistants::insert(const QJsonObject &request)
{
    qDebug() << request;
    Change change;
    change.function = kInsert;
    change.doneMessage = QStringLiteral("添加成功");
    change.failMessage = QStringLiteral("添加数据失败");
    // A request without a type counts as type 0, so the phone check and the assistant's log texts
    // apply to it.
    const int type = request.value(QStringLiteral("type")).toInt();
    const QString tel = request.value(QStringLiteral("tel")).toString();

    // An empty phone number is no number: several rows may go without one.
    if (type == 0 && !tel.isEmpty()) {
        QSqlQuery q(g_dbLocal);
        q.prepare(QStringLiteral("select id from assistantUser where tel = ? and is_del = 0"));
        q.addBindValue(tel);
        if (q.exec() && q.next()) {
            change.reply = fail(QStringLiteral("手机号已存在"));
            return change;
        }
    }

    // Other types get no log title, and settle() writes a log entry only when there is one.
    if (type == 0 || type == 1) {
        change.logModule = QStringLiteral("设置");
        change.logTitle = type == 0 ? QStringLiteral("添加助教") : QStringLiteral("添加器材");
        change.logDone = QStringLiteral("添加成功");
        change.logFailed = QStringLiteral("添加失败");
    }
    const QJsonObject failed = fail(QStringLiteral("添加数据失败"));

    StoredFile photo;
    const QString picked = request.value(QStringLiteral("head_pic")).toString();
    if (!picked.isEmpty()) {
        if (sizeOf(picked) > kPhotoLimit) {
            change.reply = fail(QStringLiteral("请上传2M以内的图片"));
            // Clearing the title keeps settle() from logging this refusal. A photo that passes the
            // checks but cannot be stored, further down, is logged as a failure.
            change.logTitle.clear();
            return change;
        }
        if (!mayStore(picked)) {
            change.reply = failed;
            change.logTitle.clear();
            return change;
        }
        photo = savePhoto(type, picked);
        // A photo the store could not keep is not silently dropped.
        if (photo.path.isEmpty()) {
            change.reply = failed;
            return change;
        }
        // Noted as soon as it is stored, so that settle() can delete it again if the row is not
        // written.
        change.added << photo;
    }

    auto text = [&request](const char *key) { return RequestSql::text(request, key); };
    auto integer = [&request](const char *key) { return RequestSql::integer(request, key); };
    auto money = [&request](const char *key) { return RequestSql::money(request, key); };
    // The order has to match the column list of the statement below, thirteen values for thirteen
    // columns; a new column needs its value at the same position. Photo path and address are empty
    // texts when no photo was picked.
    const QStringList values { text("intro1"), text("intro2"), money("award_total"), text("name"),
        text("tel"), integer("award_type"), money("award_value"), integer("assistant_level_id"),
        SqlQuote::text(photo.path), SqlQuote::text(Database::currentDateTimeText()), SqlQuote::integer(type),
        text("openid"), SqlQuote::text(photo.url) };
    change.statement
        = QStringLiteral("insert into assistantUser (intro1,intro2,award_total,name,tel,award_type,"
                         "award_value,assistant_level_id,head_pic,add_time,type,openid,ossPath) values(")
        + values.join(QLatin1Char(',')) + QStringLiteral(");");
    // Sends write() down its insert path, which also brings back the new row's id.
    change.inserts = true;
    change.recounts = true;
    return change;
}

Assistants::Change Assistants::update(QJsonObject request)
{
    qDebug() << request;
    Change change;
    change.function = kUpdate;
    change.doneMessage = QStringLiteral("修改成功");
    change.failMessage = QStringLiteral("修改失败");
    const QJsonObject failed = fail(QStringLiteral("修改失败"));
    // Without a row's id the change would reach every row.
    if (!request.contains(QStringLiteral("id"))) {
        change.reply = failed;
        return change;
    }
    const qint64 id = request.value(QStringLiteral("id")).toInt();
    change.id = id;
    request.remove(QStringLiteral("id"));
    // The object-storage addresses follow the files; a request does not set them.
    request.remove(QStringLiteral("ossPath"));
    request.remove(QStringLiteral("video_oss_path"));

    const QJsonObject row = Database::selectListOne(
        QStringLiteral("select * from assistantUser where is_del = 0 and id = ") + SqlQuote::integer(id));
    // A deleted or unknown assistant is not changed (nor given new files).
    if (row.isEmpty()) {
        change.reply = failed;
        return change;
    }
    // The stored row's type decides the phone check, the photo kind and the log texts, whatever
    // type the request carries.
    const int type = row.value(QStringLiteral("type")).toInt();
    const QString storedHead = row.value(QStringLiteral("head_pic")).toString();
    const QString storedOss = row.value(QStringLiteral("ossPath")).toString();
    const QString storedVideos = row.value(QStringLiteral("video_path")).toString();
    const QString storedVideoUrls = row.value(QStringLiteral("video_oss_path")).toString();

    if (request.contains(QStringLiteral("tel")) && type == 0) {
        const QString tel = request.value(QStringLiteral("tel")).toString();
        QSqlQuery q(g_dbLocal);
        // The row itself is left out, so sending its own unchanged number back is not taken for a
        // duplicate.
        q.prepare(QStringLiteral("select id from assistantUser where is_del = 0 and tel = ? and id != ?"));
        q.addBindValue(tel);
        q.addBindValue(id);
        if (!tel.isEmpty() && q.exec() && q.next()) {
            change.reply = fail(QStringLiteral("手机号已存在"));
            return change;
        }
    }

    // Every check before any file is stored or deleted: a refused change leaves all as it was.
    const bool photoChanges = request.contains(QStringLiteral("head_pic"))
        && request.value(QStringLiteral("head_pic")).toString() != storedOss;
    // An empty text while photoChanges is set means that the photo is taken away: no file is
    // stored and both photo columns become empty.
    const QString picked = request.value(QStringLiteral("head_pic")).toString();
    if (photoChanges && !picked.isEmpty()) {
        if (sizeOf(picked) > kPhotoLimit) {
            change.reply = fail(QStringLiteral("请上传2M以内的图片"));
            return change;
        }
        if (!mayStore(picked)) {
            change.reply = failed;
            return change;
        }
    }
    const bool videosChange = request.contains(QStringLiteral("video_path"));
    const QStringList items
        = videosChange ? videoItems(request.value(QStringLiteral("video_path"))) : QStringList();
    // Paths and addresses are parallel comma-separated lists: the same position in both belongs to
    // the same video. Code that changes one has to keep the other in step.
    const QStringList oldPaths = storedVideos.split(QLatin1Char(','));
    const QStringList oldUrls = storedVideoUrls.split(QLatin1Char(','));
    // Only items that are not stored yet are checked; a path that the row already holds is kept as
    // it is.
    for (const QString &item : items) {
        if (oldPaths.contains(item))
            continue;
        if (sizeOf(item) > kVideoLimit) {
            change.reply = fail(QStringLiteral("请上传30M以内的视频"));
            return change;
        }
        if (!mayStore(item)) {
            change.reply = failed;
            return change;
        }
    }

    if (type == 0 || type == 1) {
        change.logModule = QStringLiteral("设置");
        change.logTitle = type == 0 ? QStringLiteral("修改助教") : QStringLiteral("修改器材");
        change.logDone = QStringLiteral("修改成功");
        change.logFailed = QStringLiteral("修改失败");
    }

    if (photoChanges) {
        request.remove(QStringLiteral("img"));
        StoredFile photo;
        if (!picked.isEmpty()) {
            photo = savePhoto(type, picked);
            if (photo.path.isEmpty()) {
                change.reply = failed;
                return change;
            }
            change.added << photo;
        }
        // The picked path is replaced by the one under which the store keeps the file. The address
        // was removed from the request above and comes back here only from the stored file.
        request.insert(QStringLiteral("head_pic"), photo.path);
        request.insert(QStringLiteral("ossPath"), photo.url);
        if (!storedOss.isEmpty())
            change.replaced << StoredFile { storedHead, storedOss };
    }

    if (videosChange) {
        QStringList paths;
        QStringList urls;
        for (const QString &item : items) {
            // A kept video takes its address along from the same position. value() gives an empty
            // text when the old address list is shorter, so the two new lists still have equal
            // length. Old "a,b" and items b, c give b with its old address, then c as newly
            // stored.
            const int kept = oldPaths.indexOf(item);
            if (kept >= 0) {
                paths << item;
                urls << oldUrls.value(kept);
                continue;
            }
            const StoredFile video = saveVideo(item);
            // Videos stored earlier in this loop are already in change.added, so settle() can
            // remove them although this one failed.
            if (video.path.isEmpty()) {
                change.reply = failed;
                return change;
            }
            change.added << video;
            paths << video.path;
            urls << video.url;
        }
        request.insert(QStringLiteral("video_path"), paths.join(QLatin1Char(',')));
        request.insert(QStringLiteral("video_oss_path"), urls.join(QLatin1Char(',')));
        // The update overwrites both video columns, so the old lists travel in the Change for
        // settle() to find the videos that were dropped.
        change.videosChanged = true;
        change.oldVideoPath = storedVideos;
        change.oldVideoOssPath = storedVideoUrls;
        change.keptVideos = QJsonArray::fromStringList(items);
    }

    change.statement = RequestSql::update(QStringLiteral("assistantUser"), request, id);
    if (change.statement.isEmpty())
        change.reply = failed;
    // A status in the request, whatever its value, ends a running leave: write() then deletes the
    // assistantUserTimer row and settle() stops the timer.
    change.stopsLeave = request.contains(QStringLiteral("status"));
    return change;
}

Assistants::Change Assistants::remove(qint64 id)
{
    Change change;
    change.logModule = QStringLiteral("营业");
    change.logTitle = QStringLiteral("删除助教/租聘");
    change.id = id;
    const QString idText = SqlQuote::integer(id);
    // Records with status 0, 2 or 3 block the deletion, which the answer explains as charges a
    // customer has not paid yet.
    if (Database::selectExists(
            QStringLiteral("select * from assistantRecord where status in (0,2,3) and assistant_user_id = ")
            + idText)) {
        change.logDone = change.logFailed = QStringLiteral("无法删除，有顾客没有结账此助教/租聘费用");
        change.reply = fail(QStringLiteral("无法删除，有顾客没有结账此助教费用！"));
        return change;
    }
    change.logDone = QStringLiteral("删除成功");
    change.logFailed = QStringLiteral("删除失败");
    change.function = kDelete;
    change.doneMessage = QStringLiteral("删除成功");
    change.failMessage = QStringLiteral("删除失败");
    // The row is only flagged, so records that name it by assistant_user_id still find it. Lists
    // and phone checks ask for is_del = 0, so it disappears from them and its number can be used
    // again.
    change.statement = QStringLiteral("update assistantUser set is_del = 1 where id = ") + idText;
    change.recounts = true;
    return change;
}

// Meant only for a Change without a reply, since a refused one has an empty statement. It does not
// store its answer in the Change; the caller has to do that before settle().
QJsonObject Assistants::write(Change &change)
{
    const QJsonObject failed = fail(change.failMessage);
    if (change.inserts) {
        const std::optional<qint64> id
            = Write::insert(change.statement, QStringLiteral("assistantUser"), change.function, __LINE__);
        if (!id)
            return failed;
        change.id = *id;
        return BridgeReply::ok(change.doneMessage);
    }
    // If the delete below fails, the answer is a failure although this update ran, so the caller's
    // transaction has to undo both together.
    if (!Write::run(change.statement, Mirror::Update, change.function, __LINE__))
        return failed;
    // The leave ends with the status the cashier set; the timer row is the counter's own.
    if (change.stopsLeave
        && !Write::run(QStringLiteral("delete from assistantUserTimer where assistant_id = ")
                + SqlQuote::integer(change.id),
            Mirror::None, change.function, __LINE__))
        return failed;
    return BridgeReply::ok(change.doneMessage);
}

// Call it once the outcome is final, because deleted files do not come back. It also has to run
// for refused changes, as they can hold files that were stored before the refusal.
QJsonObject Assistants::settle(const Change &change)
{
    const QJsonObject &reply = change.reply;
    // A reply that was not set reads as status 0 and counts as failed, so the new files would be
    // deleted even though the row was written.
    const bool stored = reply.value(QStringLiteral("status")).toInt() == 200;
    if (stored) {
        for (const StoredFile &file : change.replaced)
            deleteStored(file);
        if (change.videosChanged)
            cleanVideos(change.oldVideoPath, change.oldVideoOssPath, change.keptVideos);
        // The timer is found by name: id 7 gives "AddAssistant7", which has to equal the name it
        // was started under.
        if (change.stopsLeave)
            TimerMgr::GetInstance().stopTimer("AddAssistant" + std::to_string(change.id));
        // Set by insert() and remove() only, as an update does not go through the recount.
        if (change.recounts)
            refreshCount();
    } else {
        for (const StoredFile &file : change.added)
            deleteStored(file);
    }
    if (!change.logTitle.isEmpty())
        Database::operationLog(QStringLiteral("一般"), change.logModule, change.logTitle,
            stored ? change.logDone : change.logFailed);
    qDebug() << reply;
    return reply;
}

// Deletes the old videos whose path is not among the kept ones, each with the address at the same
// position. For old "a,b" and kept "b" only a goes. New items stand in the kept list under the
// path they were picked from and match no old entry.
void Assistants::cleanVideos(
    const QString &oldVideoPath, const QString &oldVideoOssPath, const QJsonArray &kept)
{
    qDebug() << "oldVideoPath:" << oldVideoPath;
    qDebug() << "oldVideoOssPath:" << oldVideoOssPath;
    const QStringList paths = oldVideoPath.split(QLatin1Char(','));
    const QStringList urls = oldVideoOssPath.split(QLatin1Char(','));
    for (int i = 0; i < paths.size(); ++i) {
        if (kept.contains(paths.at(i)))
            continue;
        qDebug() << "videoPath:" << paths.at(i);
        qDebug() << "oldOssPath:" << urls.value(i);
        // Splitting an empty text gives one empty entry, so a row that had no videos passes
        // through the loop once and is skipped here.
        if (!paths.at(i).isEmpty())
            deleteStored({ paths.at(i), urls.value(i) });
    }
}

void Assistants::refreshCount()
{
    // Counts anew from the table instead of adding or subtracting one, so the shared figure cannot
    // drift. Rows of other types, such as equipment, are not included.
    g_dAssistantCount = Database::selectPrice(
        QStringLiteral("select count(*) as price from assistantUser where is_del = 0 and  type = 0;"));
}
