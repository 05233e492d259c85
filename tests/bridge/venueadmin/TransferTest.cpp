#include "app/state/globals.h"
#include "billing/rights/RootConsent.h"
#include "bridge/initialize/Initialize.h"
#include "bridge/stadium/Stadium.h"
#include "support/TestAppDir.h"
#include "support/TestClasses.h"
#include "tools/devcloud/CloudService.h"
#include "tools/devcloud/HttpStandIn.h"

#include <QJsonDocument>
#include <QSqlQuery>
#include <QtTest>

#include <memory>

namespace {

const QString kOwner = QStringLiteral("13800000001");
const QString kNewOwner = QStringLiteral("13900000002");

QString rows(const QString &sql)
{
    QSqlQuery q(g_dbLocal);
    QStringList out;
    if (q.exec(sql))
        while (q.next())
            out << q.value(0).toString();
    return out.join(',');
}

} // namespace

// Handing the venue to a new owner: both phones verified by the cloud, the cloud first, then
// the venue row and the owner's account, and nothing else.
class TransferTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void confirmBeforeAnySendIsRefused();
    void transferOnceWithBothCodes();
    void wrongCodesAreCountedAndRolledBack();
    void localFailureAfterTheCloudIsReported();

private:
    QJsonObject confirm(int code1, int code2, QJsonObject more = {});
    void sendBoth();

    HttpStandIn m_http;
    CloudService m_service { CloudService::Database {} };
    std::unique_ptr<TestAppDir> m_dir;
    std::unique_ptr<Stadium> m_stadium;
    const QString m_venueBefore = "13800000001,老张";
};

void TransferTest::initTestCase()
{
    m_service.install(m_http);
    QVERIFY(m_http.start());
}

void TransferTest::init()
{
    m_dir = std::make_unique<TestAppDir>();
    QVERIFY(m_dir->buildDatabase());
    g_strStadiumId = QStringLiteral("10001");
    g_strCloudUrl = m_http.baseUrl();
    QSqlQuery q(g_dbLocal);
    QVERIFY(q.exec("insert into stadium (id, name, tel, linkMan) values (10001, '一号馆', '13800000001', '老张')"));
    QVERIFY(q.exec("insert into admin (id, account, password, name, role_id, tel) values "
                   "(1, '13800000001', 'root-pw', '老张', 1, '13800000001')"));
    QVERIFY(q.exec("delete from sql"));
    RootConsent::clear();
    m_stadium = std::make_unique<Stadium>();
}

void TransferTest::cleanupTestCase()
{
    m_stadium.reset();
    m_http.stop();
    m_dir.reset();
}

void TransferTest::sendBoth()
{
    QCOMPARE(m_stadium->makeOverSendCode({ { "tel", kOwner }, { "type", 0 } }).value("message").toString(),
             QStringLiteral("验证码发送成功"));
    QCOMPARE(m_stadium->makeOverSendCode({ { "tel", kNewOwner }, { "type", 1 } }).value("status").toInt(), 200);
}

QJsonObject TransferTest::confirm(int code1, int code2, QJsonObject more)
{
    [&] { QCOMPARE(Initialize::instance().checkRootPwd("root-pw").value("status").toInt(), 200); }();
    more.insert("id", 10001);
    more.insert("code1", code1);
    more.insert("code2", code2);
    more.insert("tel", kNewOwner);
    more.insert("linkMan", QStringLiteral("小王"));
    return m_stadium->makeOverConfirm(more);
}

void TransferTest::confirmBeforeAnySendIsRefused()
{
    const int transfers = m_service.transfers().size();
    QCOMPARE(confirm(0, 0).value("message").toString(), QStringLiteral("原老板验证码已失效，请重新获取"));
    QCOMPARE(rows("select tel || ',' || linkMan from stadium"), m_venueBefore);
    QCOMPARE(m_service.transfers().size(), transfers);
}

void TransferTest::transferOnceWithBothCodes()
{
    const int transfers = m_service.transfers().size();
    sendBoth();
    const int code1 = m_service.transferCode(kOwner), code2 = m_service.transferCode(kNewOwner);
    QVERIFY(code1 != 0 && code2 != 0);
    // Keys other than the phone and the name are not the transfer's business.
    const QJsonObject reply = confirm(code1, code2, { { "name", "改名" }, { "comm_interior", 1 } });
    QCOMPARE(reply.value("message").toString(), QStringLiteral("转让成功"));
    QCOMPARE(rows("select name || ',' || tel || ',' || linkMan || ',' || comm_interior from stadium"),
             QStringLiteral("一号馆,13900000002,小王,0"));
    QCOMPARE(rows("select name || ',' || tel from admin where id = 1"), QStringLiteral("小王,13900000002"));
    QCOMPARE(rows("select count(*) from sql"), QStringLiteral("2"));
    QCOMPARE(m_service.transfers().size(), transfers + 1);
    QCOMPARE(m_service.transfers().last().value("venue_id").toString(), QStringLiteral("10001"));
    // The codes were good for one transfer.
    QCOMPARE(confirm(code1, code2).value("status").toInt(), 400);
    QCOMPARE(m_service.transfers().size(), transfers + 1);
}

// Wrong codes are refused at the counter, against the codes the cloud reported, before the cloud
// is asked; every try counts.
void TransferTest::wrongCodesAreCountedAndRolledBack()
{
    const int transfers = m_service.transfers().size();
    sendBoth();
    const int code1 = m_service.transferCode(kOwner), code2 = m_service.transferCode(kNewOwner);
    for (int i = 0; i < Stadium::kTransferCodeTries; ++i) {
        const bool ownerWrong = i % 2 == 0;
        const QJsonObject reply = ownerWrong ? confirm(code1 + 1, code2) : confirm(code1, code2 + 1);
        QCOMPARE(reply.value("message").toString(),
            ownerWrong ? QStringLiteral("原老板验证码错误") : QStringLiteral("新老板验证码错误"));
    }
    QCOMPARE(m_service.transfers().size(), transfers);
    QCOMPARE(rows("select tel || ',' || linkMan from stadium"), m_venueBefore);
    QCOMPARE(rows("select count(*) from sql"), QStringLiteral("0"));
    // The sixth try is refused before the cloud is asked, even with the right codes.
    QCOMPARE(confirm(code1, code2).value("message").toString(), QStringLiteral("原老板验证码已失效，请重新获取"));
    QCOMPARE(rows("select tel || ',' || linkMan from stadium"), m_venueBefore);
}

void TransferTest::localFailureAfterTheCloudIsReported()
{
    QVERIFY(QSqlQuery(g_dbLocal).exec("create trigger busy before update on admin begin select raise(abort, 'locked'); end"));
    sendBoth();
    const QJsonObject reply = confirm(m_service.transferCode(kOwner), m_service.transferCode(kNewOwner));
    QCOMPARE(reply.value("status").toInt(), 400);
    QVERIFY(reply.value("message").toString() != QStringLiteral("转让成功"));
    QCOMPARE(rows("select tel || ',' || linkMan from stadium"), m_venueBefore);
    QCOMPARE(rows("select count(*) from sql"), QStringLiteral("0"));
    QVERIFY(rows("select count(*) from error where function = 'Stadium::makeOverConfirm'").toInt() > 0);
}

static RegisterTestClass<TransferTest> registered;
#include "TransferTest.moc"
