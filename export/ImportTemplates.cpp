/*
 * Creates the blank import workbooks and hands a copy to the user. ensure() fills a folder with
 * the templates it lacks, while openOnDesktop() copies one from the application folder and opens
 * it. The latter does not create a missing source, so ensure() must have been run on that folder
 * before. Both take file names from the same two constants.
 */
#include "export/ImportTemplates.h"

#include "app/state/globals.h"
#include "export/XlsxBook.h"
#include "platform/UrlOpener.h"
#include "services/BridgeReply.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QStringList>

namespace {

struct Template
{
    const char *file;
    const char *title;
    QStringList headings;
};

// The order is a contract: MemberImportRow::fromCells() reads these 14 columns by position, not by
// heading, so moving one here means changing it there. Column 9 is not read.
const Template kMembers { "vipImport.xlsx", "会员导入（从第3行起每行一张会员卡）",
    { "卡名称", "开卡类型(1储值卡 2次卡 3计次计时卡 4期限卡 5台费卡 6折扣卡)", "开卡日期(yyyy-MM-dd)",
        "小时限制", "到期时间(yyyy-MM-dd)", "购买价格", "剩余数(金额或次数)", "会员姓名", "备用", "手机号",
        "会员等级", "生日", "积分", "会员编号" } };
const Template kCommodities { "commodity.xlsx", "商品导入（从第3行起每行一种商品）",
    { "商品名称", "数量", "价格", "商品类型", "单位", "描述", "成本价", "会员价", "员工价" } };

bool write(const QString &path, const Template &t)
{
    // Written beside the target and moved into place whole.
    const QString part = path + QStringLiteral(".part");
    // ensure() takes a file's existence as proof that it is complete, so a half-written one must
    // not bear the final name.
    XlsxBook book(part);
    if (!book.isOpen() || !book.addSheet(QStringLiteral("Sheet1")))
        return false;
    // Rows count from 0 here: the title lands in sheet row 1 and the headings in row 2, leaving
    // row 3 for data, where ImportSheet starts.
    book.text(0, 0, QString::fromUtf8(t.title));
    for (int c = 0; c < t.headings.size(); ++c)
        book.text(1, c, t.headings.at(c));
    if (!book.close()) {
        QFile::remove(part);
        return false;
    }
    // QFile::rename() does not overwrite and fails if the target exists.
    return QFile::rename(part, path);
}

} // namespace

bool ImportTemplates::ensure(const QString &folder)
{
    bool ok = true;
    for (const Template *t : { &kMembers, &kCommodities }) {
        const QString path = folder + QLatin1Char('/') + QString::fromLatin1(t->file);
        if (!QFile::exists(path))
            ok = write(path, *t) && ok;
    }
    return ok;
}

QJsonObject ImportTemplates::openOnDesktop(const QJsonObject &value)
{
    const QJsonValue type = value.value(QStringLiteral("type"));
    QString name;
    // A missing type or the text "1" is no JSON number and leaves the name empty, which is refused
    // below.
    if (type.isDouble() && type.toDouble() == 1)
        name = QString::fromLatin1(kMembers.file);
    else if (type.isDouble() && type.toDouble() == 2)
        name = QString::fromLatin1(kCommodities.file);
    if (name.isEmpty()) {
        const QJsonObject reply = BridgeReply::fail(QStringLiteral("参数错误"));
        qDebug() << reply << "returnData";
        return reply;
    }

    // The platform's desktop in place of a Windows profile's.
    const QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) + QLatin1Char('/');
    if (!QDir(desktop).exists() && !QDir().mkdir(desktop))
        qDebug() << "创建备份文件夹错误!";
    const QString target = desktop + name;
    // QFile::copy() returns false when the target exists, so a filled-in copy survives; opening is
    // therefore judged apart from copying.
    const bool copied = QFile::copy(g_strExeDir + QLatin1Char('/') + name, target);
    // Only a file that is there is handed to the desktop.
    const bool opened = QFile::exists(target) && UrlOpener::open(QUrl::fromLocalFile(target));

    // An earlier copy that opens counts as success.
    QJsonObject reply;
    if (copied && opened)
        reply = BridgeReply::ok(QStringLiteral("已将模板复制到桌面，正在打开") + name);
    else if (copied)
        reply = BridgeReply::fail(QStringLiteral("模板打开失败"));
    else if (opened)
        reply = BridgeReply::ok(QStringLiteral("正在打开") + target);
    else
        reply = BridgeReply::fail(QStringLiteral("复制模板失败，桌面已存在") + name + QStringLiteral("文件，或源文件被删除"));
    qDebug() << reply << "returnData";
    return reply;
}
