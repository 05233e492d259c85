#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace Ini {

// One access to an INI file. value/setValue work through QSettings (INI format, UTF-8), so each
// written value is in the file when the call returns; an absent key reads as an invalid value
// (0 or ""). Keys of "/ini/pelk.ini" that the deployment supplies (cloud environments, platform
// secrets) fall back to the defaults shipped with the program when the file does not set them.
// The model (load/save/cachedValue/setCachedValue) keeps the file's lines and comments.
class EasyIni : public QObject
{
    Q_OBJECT

public:
    // mode 0: load, never save; 1: do not load, save when modified; 2: load and save when modified.
    explicit EasyIni(const QString &path, int mode = 2, QObject *parent = nullptr);
    ~EasyIni() override;

    QVariant value(const QString &section, const QString &key) const;
    void setValue(const QString &section, const QString &key, const QVariant &value);

    void save();
    void load(const QString &path);

    QVariant cachedValue(const QString &section, const QString &key) const;
    void setCachedValue(const QString &section, const QString &key, const QVariant &value);
    QStringList groups() const;
    QStringList keys(const QString &section) const;
    bool isWritable() const;
    void dump() const;

    // "/ini/pelk.ini" in the application directory.
    static QString configPath();
    // The shipped default of a key of "/ini/pelk.ini"; invalid when none is shipped.
    static QVariant shippedDefault(const QString &section, const QString &key);

    // The QSettings text form of values, as the model reads and writes them.
    static QVariant decodeValue(const QString &text);
    static QString encodeValue(const QVariant &value);

private:
    struct Entry
    {
        bool isKeyValue = false;
        QString text;
        QVariant value;
    };
    struct Group
    {
        bool head = false;
        QString name;
        QVector<Entry> entries;
        QStringList keys;
    };

    int groupIndex(const QString &section) const;
    void parse();

    QString m_path;
    int m_mode = 2;
    bool m_modified = false;
    QVector<Group> m_groups;
    QStringList m_groupNames;
};

} // namespace Ini
