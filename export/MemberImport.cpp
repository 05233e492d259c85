#include "export/MemberImport.h"

#include "db/Database.h"
#include "db/FirstRow.h"
#include "db/ReadWorker.h"
#include "db/TransactionScope.h"
#include "db/Write.h"
#include "db/tables/userMember.h"
#include "export/MemberImportRow.h"
#include "services/BridgeReply.h"
#include "services/SystemClock.h"
#include "services/TimeText.h"

#include <QDate>
#include <QDebug>
#include <QSqlQuery>

#include <cmath>

namespace {

const char *const kFunction = "Excel::importData";

void log(const QString &detail)
{
    Database::operationLog(QStringLiteral("重要"), QStringLiteral("数据"), QStringLiteral("数据导入"), detail);
}

double cents(double amount)
{
    return std::round(amount * 100.0) / 100.0;
}

MemberImportLookups readLookups()
{
    MemberImportLookups lookups;
    eachRow(QStringLiteral("select id, name, type, hour, `key`, `value` from memberCard"), {}, kFunction,
        [&lookups](const QSqlQuery &q) {
            MemberImportLookups::CardKind kind { q.value(0).toLongLong(), q.value(2).toInt(), q.value(3).toInt(),
                q.value(4).toDouble(), q.value(5).toDouble() };
            const QString name = q.value(1).toString();
            // The first row of a name counts, as a lookup by name finds it.
            if (!lookups.kindsByName.contains(name))
                lookups.kindsByName.insert(name, kind);
            lookups.kindsById.insert(kind.id, kind);
        });
    eachRow(QStringLiteral("select id, name from userMemberLevel order by id"), {}, kFunction,
        [&lookups](const QSqlQuery &q) {
            const QString name = q.value(1).toString();
            if (!lookups.levels.contains(name))
                lookups.levels.insert(name, q.value(0).toLongLong());
        });
    // The member a row's phone finds is the first in use with it, as memberOf() looks it up.
    eachRow(QStringLiteral("select id, tel from user where status = 1 and tel <> '' order by id"), {}, kFunction,
        [&lookups](const QSqlQuery &q) {
            const QString tel = q.value(1).toString();
            if (!lookups.membersByTel.contains(tel))
                lookups.membersByTel.insert(tel, q.value(0).toLongLong());
        });
    eachRow(QStringLiteral("select distinct serialNumber from user where status = 1 and serialNumber <> ''"), {},
        kFunction, [&lookups](const QSqlQuery &q) { lookups.memberNumbers.insert(q.value(0).toString()); });
    eachRow(QStringLiteral("select userMember.user_id, userMember.card_id, userMember.name, userMember.level_id, "
                           "userMember.type from userMember join user on user.id = userMember.user_id "
                           "where userMember.status = 1 and user.status = 1 and user.tel <> ''"),
        {}, kFunction, [&lookups](const QSqlQuery &q) {
            lookups.heldCards.insert(MemberImportLookups::cardKey(q.value(0).toLongLong(), q.value(1).toLongLong(),
                q.value(2).toString(), q.value(3).toLongLong(), q.value(4).toInt()));
        });
    eachRow(QStringLiteral("select user.name, userMember.name, userMember.type, userMember.balance, "
                           "userMember.times, userMember.end_time from userMember join user on user.id = "
                           "userMember.user_id where userMember.status = 1 and user.status = 1 and "
                           "coalesce(user.tel,'') = '' and coalesce(user.serialNumber,'') = '' and "
                           "userMember.remark = ?"),
        { QString::fromUtf8(tables::userMember::kImportedRemark) }, kFunction,
        [&lookups](const QSqlQuery &q) {
            lookups.importedPhoneless.insert(
                MemberImportLookups::phonelessKey(q.value(0).toString(), q.value(1).toString(),
                    q.value(2).toInt(), q.value(3).toDouble(), q.value(4).toDouble(), q.value(5).toString()));
        });
    return lookups;
}

struct Times
{
    QString bought; // the cards' buy time (and the file road's members and refills)
    QString added;  // the members' add time
};

// The member of a row: the member in use with its telephone number, or a new one. A row without
// a telephone number always makes a new member. 0 when a write failed.
qint64 memberOf(ImportSheet::Road road, const MemberImportRow &row, const Times &times)
{
    if (!row.tel.isEmpty()) {
        const auto found = firstRow(
            QStringLiteral("select id from user where status = 1 and tel = ? order by id limit 1"), { row.tel }, kFunction);
        if (found)
            return found->value(0).toLongLong();
    }
    const bool file = road == ImportSheet::Road::File;
    const Write::Statement insert = file
        ? Write::Statement(QStringLiteral("insert into user (status,sync_type,name,tel,gender,member_type,add_time,"
                                          "birthday,serialNumber) values (1,0,?,?,1,?,?,?,?)"),
            { row.memberName, row.tel, row.kind, times.added, row.birthday, row.serialNumber })
        : Write::Statement(QStringLiteral("insert into user (status,sync_type,name,tel,gender,member_type,add_time,"
                                          "birthday) values (1,0,?,?,1,?,?,?)"),
            { row.memberName, row.tel, row.kind, times.added, row.birthday });
    return Write::insert(insert, QStringLiteral("user"), kFunction, __LINE__).value_or(0);
}

// A card's start or end as the cards sold here keep it: a day starts at 00:00:00 and ends at
// 23:59:59 (a day written with slashes too), a date and time of the spreadsheet application
// becomes "yyyy-MM-dd hh:mm:ss". Text of
// any other form is written as it is.
QString cardMoment(const QString &date, bool end)
{
    QDate day = QDate::fromString(date, TimeText::kDate);
    if (!day.isValid())
        day = QDate::fromString(date, QStringLiteral("yyyy/M/d"));
    if (day.isValid())
        return day.toString(TimeText::kDate) + (end ? QStringLiteral(" 23:59:59") : QStringLiteral(" 00:00:00"));
    const QDateTime at = QDateTime::fromString(date, Qt::ISODateWithMs);
    if (at.isValid() && date.size() > 10 && date.at(10) == QLatin1Char('T'))
        return at.toString(TimeText::kDateTime);
    return date;
}

// The card of a row for its member; 0 when the write failed.
qint64 cardOf(const MemberImportRow &row, qint64 member, const Times &times)
{
    // An imported card is in use at once: it was bought and paid for before the venue came here.
    QStringList columns { "status", "card_id", "`key`", "`value`", "buy_time", "user_id", "level_id" };
    QVariantList values { 1, row.cardKindId, row.key, row.value, times.bought, member, row.levelId };
    switch (row.kind) {
    case 1:
    case 5:
        columns << "balance";
        values << cents(row.remaining);
        break;
    case 2:
        // Minutes per use and the seconds of the current use, as a sold times card has them.
        columns << "times" << "hour" << "second";
        values << row.remaining << row.minutesPerUse << qint64(row.minutesPerUse) * 60;
        break;
    case 3:
        columns << "times";
        values << row.remaining;
        break;
    default:
        break;
    }
    columns << "type" << "start_time" << "end_time" << "price" << "name" << "remark";
    values << row.kind << cardMoment(row.start, false) << cardMoment(row.end, true) << cents(row.price) << row.cardName
           << QString::fromUtf8(tables::userMember::kImportedRemark);
    if (row.kind == 3 || row.kind == 4 || row.kind == 6) {
        columns << "hour" << "second";
        values << row.hour << qint64(row.hour) * 3600;
    }
    columns << "integral";
    values << row.points;
    const QString marks = QStringLiteral("?,").repeated(columns.size()).chopped(1);
    return Write::insert(Write::Statement(QStringLiteral("insert into userMember (") + columns.join(QLatin1Char(','))
                                 + QStringLiteral(") values (") + marks + QLatin1Char(')'),
                             values),
        QStringLiteral("userMember"), kFunction, __LINE__)
        .value_or(0);
}

// The opening refill record of a card that carries an amount: money or uses, or a term's days.
bool refillOf(const MemberImportRow &row, qint64 member, qint64 card, const Times &times)
{
    const double amount = (row.kind == 4 || row.kind == 6) ? row.termDays() : row.remaining;
    if (!(amount > 0))
        return true;
    return Write::insert(Write::Statement(QStringLiteral("insert into memberCardRefillRecord (user_id,member_id,give,"
                                                         "time,admin,type,balance) values (?,?,?,?,'会员导入',1,?)"),
                             { member, card, cents(amount), times.bought, cents(amount) }),
        QStringLiteral("memberCardRefillRecord"), kFunction, __LINE__)
        .has_value();
}

// Writes every row; the refusal of the first row that could not be written, or empty.
QString writeAll(ImportSheet::Road road, const QVector<MemberImportRow> &rows, const Times &times,
    ImportRun::Progress &progress)
{
    const bool file = road == ImportSheet::Road::File;
    for (int i = 0; i < rows.size(); ++i) {
        const MemberImportRow &row = rows.at(i);
        const QString at = QStringLiteral("第") + QString::number(i + 3);
        const qint64 member = memberOf(road, row, times);
        if (member == 0)
            return at + QStringLiteral("行会员写入失败");
        const qint64 card = cardOf(row, member, times);
        if (card == 0)
            return at + QStringLiteral("行会员卡写入失败");
        if (file && !refillOf(row, member, card, times))
            return at + QStringLiteral("行充值记录写入失败");
        progress.writing(i + 1);
    }
    return QString();
}

} // namespace

QJsonObject MemberImport::run(ImportSheet::Road road, const ImportRun::Pushes &pushes)
{
    const bool file = road == ImportSheet::Road::File;
    if (!file)
        log(QStringLiteral("用户点击数据导入"));
    if (ImportRun::running())
        return ImportRun::busyReply();
    ImportRun::Running running;

    Times times;
    times.bought = Database::currentDateTimeText();
    times.added = times.bought;
    const QString path = ImportRun::chooseWorkbook();
    if (path.isEmpty()) {
        log(QStringLiteral("数据导入失败"));
        return ImportRun::cancelled();
    }

    ImportRun::Progress progress(QStringLiteral("importData"), pushes);
    ImportSheet::Rows sheet;
    QVector<MemberImportRow> rows;
    QStringList errors;
    bool checkedApart = false;
    ImportRun::offThread([&](const auto &report) {
        sheet = ImportSheet::read(road, QStringLiteral("Excel.Application"), path, 14,
            [&](int read) { report([&progress, read] { progress.reading(read); }); });
        rows.clear();
        rows.reserve(sheet.rows.size());
        for (const ImportSheet::Row &cells : qAsConst(sheet.rows))
            rows << MemberImportRow::fromCells(road, cells);
        // The stored members are read beside the workbook when the worker has the file.
        checkedApart = ReadWorker::onWorker();
        if (checkedApart)
            errors = MemberImportCheck::check(road, rows, readLookups(),
                [&](int checked) { report([&progress, checked] { progress.checking(checked); }); });
    });
    if (!checkedApart && sheet.opened && !rows.isEmpty())
        errors = MemberImportCheck::check(
            road, rows, readLookups(), [&progress](int checked) { progress.checking(checked); });

    if (!sheet.opened) {
        progress.finished(false);
        return ImportRun::notOpened(sheet.error);
    }
    if (rows.isEmpty()) {
        progress.finished(file ? false : true);
        if (file)
            return ImportRun::noRows();
        log(QStringLiteral("数据导入成功"));
        return BridgeReply::ok(QStringLiteral("导入成功"));
    }
    // The page was served while the rows were read: a card sold, a member or a level changed
    // meanwhile is checked again against what is stored now. The writing never returns to the
    // event loop, so nothing comes between this check and the commit.
    if (errors.isEmpty() && checkedApart)
        errors = MemberImportCheck::check(road, rows, readLookups());
    if (!errors.isEmpty()) {
        progress.finished(false);
        const QJsonObject reply = ImportRun::refused(errors);
        qDebug() << reply;
        return reply;
    }

    // The automation road stamps its members when the writing begins.
    if (!file)
        times.added = SystemClock::now().toString(TimeText::kDateTime);
    QString failure;
    {
        TransactionScope tx("Excel::importData");
        failure = writeAll(road, rows, times, progress);
        if (failure.isEmpty() && !tx.commit())
            failure = QStringLiteral("导入失败,数据未写入");
    }
    progress.finished(failure.isEmpty());
    if (!failure.isEmpty()) {
        log(QStringLiteral("数据导入失败"));
        const QJsonObject reply = ImportRun::notWritten({ failure });
        qDebug() << reply;
        return reply;
    }
    log(QStringLiteral("数据导入成功"));
    const QJsonObject reply = BridgeReply::ok(QStringLiteral("导入成功"));
    qDebug() << reply;
    return reply;
}
