#pragma once

#include <QObject>
#include <QString>

// Lets the QML shell write into the performance log; each line carries the signed-in user.
class QmlLogger : public QObject
{
    Q_OBJECT
public:
    explicit QmlLogger(QObject *parent = nullptr);

    Q_INVOKABLE void info(const QString &msg, const QString &source = QString());
    Q_INVOKABLE void warning(const QString &msg, const QString &source = QString());
    Q_INVOKABLE void error(const QString &msg, const QString &source = QString());
    Q_INVOKABLE void log(const QString &msg, const QString &source = QString(),
                         const QString &level = QStringLiteral("info"));
    // The page's request at hand, named in a crash dump should the program fall over.
    Q_INVOKABLE void operation(const QString &name);

private:
    static QString withUser(const QString &msg);
};
