/*
 * Builds a temporary database, pins the clock to 2024-05-22 15:00 and replaces the open dialog
 * with a function that answers a stored path. write() saves to that same path, so the import reads
 * what the test wrote. The clock and dialog are global, so the destructor restores them and two
 * fixtures must not overlap.
 */
#pragma once

#include "app/state/globals.h"
#include "services/FileChooser.h"
#include "services/SystemClock.h"
#include "support/LocalSql.h"
#include "support/SheetWriter.h"
#include "support/TestAppDir.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>

// A venue with its card kinds and member levels, and the cashier picking the workbook the test
// wrote.
class ImportFixture
{
public:
    ImportFixture()
        : dir(std::make_unique<TestAppDir>())
    {
        // Seeding is skipped when the database cannot be built; tests check ok before going on.
        ok = dir->buildDatabase(false)
            && LocalSql::runAll({
                "insert into memberCard (id, name, type, `key`, `value`, hour) values (1, '储值卡', 1, 500, 0, 0), "
                "(2, '次卡', 2, 10, 0, 0), (3, '计时卡', 3, 0, 0, 2), (4, '年卡', 4, 0, 0, 0), (6, '折扣卡', 6, 8.8, 0, 0)",
                "insert into userMemberLevel (id, name) values (1, '金卡'), (2, '普通')",
            });
        SystemClock::pin(QDateTime(QDate(2024, 5, 22), QTime(15, 0)));
        picked() = dir->filePath("import.xlsx");
        FileChooser::open = &answer;
    }
    ~ImportFixture()
    {
        FileChooser::open = nullptr;
        SystemClock::release();
    }

    bool write(const QList<QVariantList> &rows) const { return SheetWriter::write(picked(), rows); }

    // The path the open dialog answers; empty for a cancelled dialog.
    static QString &picked()
    {
        // Static because the dialog hook is a plain function without access to a fixture.
        static QString path;
        return path;
    }

    // Returns text, so adding two counts joins their digits.
    static QString count(const QString &table)
    {
        return LocalSql::column("select count(*) from " + table).value(0);
    }

    std::unique_ptr<TestAppDir> dir;
    bool ok = false;

private:
    static QString answer(const QString &, const QString &, const QString &) { return picked(); }
};
