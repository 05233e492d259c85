#include "support/TestClasses.h"

#include "app/state/globals.h"
#include "db/AccessDao.h"
#include "db/DaoFactory.h"
#include "support/LocalSql.h"
#include "support/TestAppDir.h"

#include <QSignalSpy>
#include <QtTest>

#include <stdexcept>

// Data-access objects on the local connection: values always bound, the row cache dropped by
// writes, paging, transactions, and one shared object per table from the factory.
class AccessDaoTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<TestAppDir> m_dir;

    static void freshTable()
    {
        LocalSql::run("drop table if exists daoItem");
        LocalSql::run("create table daoItem (id integer primary key autoincrement, name text not null, "
                      "qty real default 0, pic blob, note text)");
        LocalSql::run("create index idx_daoItem_name on daoItem(name)");
    }

private slots:
    void initTestCase()
    {
        m_dir = std::make_unique<TestAppDir>();
        QVERIFY(m_dir->buildDatabase(false));
    }

    void init() { freshTable(); }

    void boundValues_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("apostrophe") << "O'Brien's cue";
        QTest::newRow("double quote") << "9\" ball";
        QTest::newRow("chinese") << "台球 斯诺克 '中式八球'";
        QTest::newRow("statement inside") << "x'); drop table daoItem; --";
    }

    void boundValues()
    {
        QFETCH(QString, name);
        AccessDao dao("daoItem", g_dbLocal);
        const int id = dao.insert(QJsonObject { { "name", name }, { "qty", 2.5 } });
        QVERIFY(id > 0);
        QCOMPARE(dao.findById(id).value("name").toString(), name);
        const QJsonArray found = dao.findWhere("name = ?", { name });
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().toObject().value("qty").toDouble(), 2.5);
        QVERIFY(dao.upsert(QJsonObject { { "name", name }, { "qty", 4 } }, "name"));
        QCOMPARE(dao.count(QString()), 1);
        QCOMPARE(dao.valueById("qty", id).toDouble(), 4.0);
        QCOMPARE(LocalSql::column("select count(*) from daoItem"), QStringList { "1" });
    }

    void cacheDroppedByWrites_data()
    {
        QTest::addColumn<QString>("write");
        QTest::newRow("update") << "update";
        QTest::newRow("increment") << "increment";
        QTest::newRow("delete") << "delete";
        QTest::newRow("batch delete") << "batchDelete";
        QTest::newRow("insert") << "insert";
        QTest::newRow("execute") << "execute";
    }

    void cacheDroppedByWrites()
    {
        QFETCH(QString, write);
        AccessDao dao("daoItem", g_dbLocal);
        const int id = dao.insert(QJsonObject { { "name", "cue" }, { "qty", 1 } });
        QSignalSpy ran(&dao, &AccessDao::queryExecuted);
        QCOMPARE(dao.findById(id).value("qty").toDouble(), 1.0);
        QCOMPARE(dao.findById(id).value("qty").toDouble(), 1.0);
        QCOMPARE(ran.count(), 1); // the second read came from the cache

        // A write past the object does not drop its row.
        LocalSql::run(QString("update daoItem set qty = 7 where id = %1").arg(id));
        QCOMPARE(dao.findById(id).value("qty").toDouble(), 1.0);

        if (write == "update")
            QVERIFY(dao.update(id, QJsonObject { { "qty", 3 } }));
        else if (write == "increment")
            QVERIFY(dao.increment("qty", id, 2));
        else if (write == "delete")
            QVERIFY(dao.deleteById(id));
        else if (write == "batchDelete")
            QVERIFY(dao.batchDelete({ id, id + 100 }));
        else if (write == "insert")
            QVERIFY(dao.insert(QJsonObject { { "name", "chalk" } }) > 0);
        else
            QVERIFY(dao.execute("update daoItem set note = ? where id = ?", { "x", id }));

        ran.clear();
        const QJsonObject row = dao.findById(id);
        QCOMPARE(ran.count(), 1);
        const QMap<QString, double> expected { { "update", 3 }, { "increment", 9 }, { "insert", 7 },
            { "execute", 7 } };
        if (expected.contains(write))
            QCOMPARE(row.value("qty").toDouble(), expected.value(write));
        else
            QVERIFY(row.isEmpty());
    }

    void paging()
    {
        AccessDao dao("daoItem", g_dbLocal);
        QList<QJsonObject> rows;
        for (int i = 1; i <= 50; ++i)
            rows << QJsonObject { { "name", i <= 45 ? "球杆" : "other" }, { "qty", i } };
        QVERIFY(dao.batchInsert(rows));

        const AccessDao::PageResult last = dao.paginate(3, 20, "name = ?", { "球杆" }, "qty");
        QCOMPARE(last.total, 45);
        QCOMPARE(last.totalPages, 3);
        QCOMPARE(last.data.size(), 5);
        QCOMPARE(last.data.first().toObject().value("qty").toDouble(), 41.0);
        QCOMPARE(
            dao.paginate(1, 20, QString(), {}, "qty desc").data.first().toObject().value("qty").toDouble(),
            50.0);

        // A failing second row takes the first one back with it.
        QVERIFY(!dao.batchInsert({ QJsonObject { { "name", "ok" } }, QJsonObject { { "qty", 1 } } }));
        QCOMPARE(dao.count(QString()), 50);
    }

    void transactions()
    {
        AccessDao dao("daoItem", g_dbLocal);
        QSignalSpy errors(&dao, &AccessDao::errorOccurred);
        QVERIFY(!dao.transaction([&] {
            dao.insert(QJsonObject { { "name", "kept?" } });
            throw std::runtime_error("work failed");
            return true;
        }));
        QCOMPARE(dao.count(QString()), 0);
        QVERIFY(dao.transaction([&] { return dao.insert(QJsonObject { { "name", "kept" } }) > 0; }));
        QCOMPARE(dao.count(QString()), 1);

        QVERIFY(!dao.commit());
        QCOMPARE(errors.takeLast().first().toString(), QString("没有活动的事务"));
        QVERIFY(dao.beginTransaction());
        QVERIFY(!dao.beginTransaction());
        QCOMPARE(errors.takeLast().first().toString(), QString("事务已开始"));
        QVERIFY(dao.rollback());
    }

    void genericObject()
    {
        AccessDao dao(g_dbLocal);
        QSignalSpy errors(&dao, &AccessDao::errorOccurred);
        const AccessDao::PageResult page = dao.paginate(2, 5, QString(), {}, QString());
        QCOMPARE(page.page, 1);
        QCOMPARE(page.pageSize, 20);
        QCOMPARE(errors.takeFirst().first().toString(), QString("表未绑定，请先设置表名或使用通用模式"));
        QVERIFY(dao.findById(QString(), 0).isEmpty());
        QVERIFY_EXCEPTION_THROWN(dao.findById(QString(), 1), std::invalid_argument);
        QVERIFY(dao.insert("daoItem", QJsonObject { { "id", 5 } }) == 0);

        const int id = dao.insert("daoItem", QJsonObject { { "name", "x" }, { "pic", "AAEC" } });
        LocalSql::run(QString("update daoItem set pic = x'00ff10' where id = %1").arg(id));
        const QJsonObject row = dao.findOne("daoItem", "id = ?", { id });
        QCOMPARE(row.value("pic").toString(), QByteArray::fromHex("00ff10").toBase64());
        QVERIFY(row.value("note").isNull());
    }

    void schema()
    {
        AccessDao dao("daoItem", g_dbLocal);
        const QJsonObject schema = dao.tableSchema();
        QCOMPARE(schema.value("tableName").toString(), QString("daoItem"));
        QCOMPARE(schema.value("fieldCount").toInt(), 5);
        QCOMPARE(schema.value("primaryKeys").toArray(), QJsonArray { "id" });
        QCOMPARE(schema.value("foreignKeys").toArray(), QJsonArray());
        QVERIFY(schema.value("detailedFields").toArray().first().toObject().value("pk").toBool());
        bool indexFound = false;
        for (const QJsonValue &index : schema.value("indexes").toArray())
            indexFound |= index.toObject().value("name").toString() == "idx_daoItem_name";
        QVERIFY(indexFound);
        LocalSql::run("create table if not exists daoLoose (a text, b int)");
        QVERIFY(!AccessDao("daoLoose", g_dbLocal).tableSchema().contains("primaryKeys"));
    }

    void factory()
    {
        DaoFactory *factory = DaoFactory::instance();
        QCOMPARE(DaoFactory::instance(), factory);
        QCOMPARE(factory->getDao("poolTable"), factory->getDao("poolTable"));
        QVERIFY(factory->getDao("pooltable") != factory->getDao("poolTable"));
        QCOMPARE(factory->getDao("pooltable")->tableName(), QString("pooltable"));
        QCOMPARE(factory->getDao(QString()), factory->getGenericDao());

        // Shared: a write through one holder drops the row the other holder cached.
        auto first = factory->getDao("daoItem");
        const int id = first->insert(QJsonObject { { "name", "shared" }, { "qty", 1 } });
        QCOMPARE(first->findById(id).value("qty").toDouble(), 1.0);
        QVERIFY(factory->getDao("daoItem")->update(id, QJsonObject { { "qty", 2 } }));
        QCOMPARE(first->findById(id).value("qty").toDouble(), 2.0);

        factory->setDatabase(QSqlDatabase());
        QCOMPARE(first->database().connectionName(), g_dbLocal.connectionName());
    }
};

static RegisterTestClass<AccessDaoTest> registered;
#include "AccessDaoTest.moc"
