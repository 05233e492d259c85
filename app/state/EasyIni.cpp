/*
 * Reads and writes ini files in two independent ways. value() and setValue() go to the file
 * through QSettings on each call, with shipped defaults behind pelk.ini. The cached calls work on
 * groups that load() parses into memory and save() writes back, comments and order included.
 * Neither way sees the other's changes until a save or a load. The mode steers the cache: 0 parses
 * but does not save, 1 saves but does not parse, other values do both.
 */
#include "app/state/EasyIni.h"

#include "app/state/AppPaths.h"

#include <QDataStream>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPoint>
#include <QRect>
#include <QSettings>
#include <QSize>
#include <QTemporaryFile>
#include <QTextStream>

// Q_INIT_RESOURCE declares a function of its own, so it has to be used outside a namespace; hence
// this helper stands before Ini.
static void registerConfigResource()
{
    Q_INIT_RESOURCE(config);
}

static void initConfigResource()
{
    // The static's initialiser runs once, at the first call, however often defaults are asked for.
    static const bool registered = (registerConfigResource(), true);
    Q_UNUSED(registered);
}

namespace Ini {

namespace {

    constexpr const char *kDefaultsPath = ":/config/pelk-defaults.ini";

    // An empty string counts as absent, so "key=" in the file falls back to the shipped default,
    // while a stored 0 or false stands.
    bool isAbsent(const QVariant &v)
    {
        return !v.isValid() || (v.type() == QVariant::String && v.toString().isEmpty());
    }

    QVariant readSettings(const QString &path, const QString &section, const QString &key)
    {
        QSettings settings(path, QSettings::IniFormat);
        // The codec has to be set before a value is read, or non-ASCII text would be decoded
        // wrongly.
        settings.setIniCodec("utf-8");
        settings.beginGroup(section);
        const QVariant v = settings.value(key, QVariant());
        settings.endGroup();
        return v;
    }

    // Every byte, NUL included (the QByteArray overload stops at the first NUL).
    QString latin1(const QByteArray &bytes)
    {
        // Latin-1 maps each byte to the character of the same number, so toLatin1() in decodeValue
        // gets the bytes back unchanged.
        return QString::fromLatin1(bytes.constData(), bytes.size());
    }

    QList<int> integers(const QString &text)
    {
        QList<int> out;
        // A part that is no number becomes 0 but still counts, so the callers' size checks see the
        // number of parts, not their validity.
        for (const QString &part : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
            out << part.toInt();
        return out;
    }

} // namespace

EasyIni::EasyIni(const QString &path, int mode, QObject *parent)
    : QObject(parent)
    , m_path(path)
    , m_mode(mode)
{
    // The empty path keeps m_path. The save inside load does nothing here, as nothing is modified
    // yet.
    load(QString());
}

EasyIni::~EasyIni()
{
    save();
}

QString EasyIni::configPath()
{
    return AppPaths::applicationDirectory() + QStringLiteral("/ini/pelk.ini");
}

QVariant EasyIni::shippedDefault(const QString &section, const QString &key)
{
    initConfigResource();
    return readSettings(QString::fromLatin1(kDefaultsPath), section, key);
}

QVariant EasyIni::value(const QString &section, const QString &key) const
{
    const QVariant v = readSettings(m_path, section, key);
    // Only a file of exactly this name has shipped defaults. If there is none for the key either,
    // the value read from the file is returned, be it empty or invalid.
    if (isAbsent(v) && QFileInfo(m_path).fileName() == QLatin1String("pelk.ini")) {
        const QVariant shipped = shippedDefault(section, key);
        if (shipped.isValid())
            return shipped;
    }
    return v;
}

void EasyIni::setValue(const QString &section, const QString &key, const QVariant &value)
{
    // Bypasses the cache and m_mode, so even an object of mode 0 writes here. QSettings stores the
    // change at the latest when it is destroyed at the end of this call.
    QSettings settings(m_path, QSettings::IniFormat);
    settings.setIniCodec("utf-8");
    settings.beginGroup(section);
    settings.setValue(key, value);
    settings.endGroup();
}

QVariant EasyIni::decodeValue(const QString &text)
{
    if (text == QLatin1String("@Invalid()"))
        return QVariant();
    // Tested before the typed forms, because a doubled @ marks plain text: "@@Rect(1 2 3 4)" is
    // the string "@Rect(1 2 3 4)", not a rectangle.
    if (text.startsWith(QLatin1String("@@")))
        return text.mid(1);
    if (text.startsWith(QLatin1Char('@')) && text.endsWith(QLatin1Char(')'))) {
        // Cuts off the prefix and the closing bracket: "@Size(80 24)" has 12 characters, so mid(6,
        // 5) leaves "80 24".
        auto inner = [&](int prefix) { return text.mid(prefix, text.size() - prefix - 1); };
        if (text.startsWith(QLatin1String("@ByteArray(")))
            return inner(11).toLatin1();
        if (text.startsWith(QLatin1String("@String(")))
            return inner(8);
        if (text.startsWith(QLatin1String("@Variant("))) {
            QByteArray bytes = inner(9).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            // The stream versions here and for @DateTime must equal those in encodeValue, or
            // stored values no longer read back.
            stream.setVersion(7);
            QVariant v;
            stream >> v;
            return v;
        }
        if (text.startsWith(QLatin1String("@DateTime("))) {
            QByteArray bytes = inner(10).toLatin1();
            QDataStream stream(&bytes, QIODevice::ReadOnly);
            stream.setVersion(17);
            QDateTime dt;
            stream >> dt;
            return dt;
        }
        if (text.startsWith(QLatin1String("@Rect("))) {
            const QList<int> v = integers(inner(6));
            // With a wrong count of numbers the text falls through to the end and is returned as
            // it stands.
            if (v.size() == 4)
                return QRect(v[0], v[1], v[2], v[3]);
        }
        if (text.startsWith(QLatin1String("@Size("))) {
            const QList<int> v = integers(inner(6));
            if (v.size() == 2)
                return QSize(v[0], v[1]);
        }
        if (text.startsWith(QLatin1String("@Point("))) {
            const QList<int> v = integers(inner(7));
            if (v.size() == 2)
                return QPoint(v[0], v[1]);
        }
    }
    return text;
}

QString EasyIni::encodeValue(const QVariant &value)
{
    switch (static_cast<int>(value.type())) {
    case QVariant::Invalid:
        return QStringLiteral("@Invalid()");
    case QVariant::ByteArray:
        return QStringLiteral("@ByteArray(") + latin1(value.toByteArray()) + QLatin1Char(')');
    case QVariant::String:
    case QVariant::Int:
    case QVariant::UInt:
    case QVariant::LongLong:
    case QVariant::ULongLong:
    case QVariant::Double:
    case QVariant::Bool:
    case QVariant::KeySequence: {
        // Numbers and booleans are written bare, so after a reload they come back as strings: 5
        // returns as "5". A leading @ is doubled so that decodeValue does not take the text for a
        // typed form.
        const QString text = value.toString();
        if (text.contains(QChar(0)))
            return QStringLiteral("@String(") + text + QLatin1Char(')');
        return text.startsWith(QLatin1Char('@')) ? QLatin1Char('@') + text : text;
    }
    case QVariant::Rect: {
        const QRect r = value.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QVariant::Size: {
        const QSize s = value.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QVariant::Point: {
        const QPoint p = value.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    case QVariant::DateTime: {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(17);
        stream << value.toDateTime();
        return QStringLiteral("@DateTime(") + latin1(bytes) + QLatin1Char(')');
    }
    default: {
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        stream.setVersion(7);
        stream << value;
        return QStringLiteral("@Variant(") + latin1(bytes) + QLatin1Char(')');
    }
    }
}

void EasyIni::load(const QString &path)
{
    // Pending changes are saved first, while m_path still names the old file; after the clear they
    // would be lost.
    if (m_mode != 0)
        save();
    m_groups.clear();
    m_groupNames.clear();
    m_modified = false;
    if (!path.isEmpty())
        m_path = path;
    if (m_mode != 1)
        parse();
}

void EasyIni::parse()
{
    QFile file(m_path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    QTextStream in(&file);
    in.setCodec("utf-8");
    Group current;
    // Lines before the first section go into a nameless head group, which save() writes without a
    // header.
    current.head = true;
    auto closeGroup = [this](Group &g) {
        // The name is copied before the move empties the group; m_groupNames and m_groups must
        // stay index for index.
        m_groupNames.append(g.name);
        m_groups.append(std::move(g));
    };
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        Entry entry;
        entry.text = line;
        QString key;
        if (line.size() > 2 && !line.startsWith(QLatin1Char(';')) && !line.startsWith(QLatin1Char('#'))) {
            if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
                closeGroup(current);
                current = Group();
                current.name = line.mid(1, line.size() - 2);
                continue;
            }
            const int eq = line.indexOf(QLatin1Char('='));
            // A line without a key or a value, such as "key=", is kept as raw text and is not
            // found as a key. The first = divides, so "a=b=c" gives key "a" and value "b=c".
            if (eq > 0 && eq < line.size() - 1) {
                const QString k = line.left(eq).trimmed();
                const QString v = line.mid(eq + 1).trimmed();
                if (!k.isEmpty() && !v.isEmpty()) {
                    entry.isKeyValue = true;
                    entry.text = k;
                    entry.value = decodeValue(v);
                    key = k;
                }
            }
        }
        // Each entry gets a key, empty for comments and blank lines, so an index in keys is also
        // the index in entries.
        current.entries.append(entry);
        current.keys.append(key);
    }
    closeGroup(current);
}

bool EasyIni::isWritable() const
{
    QFileInfo info(m_path);
    if (info.exists()) {
        QFile file(m_path);
        return file.open(QIODevice::ReadWrite);
    }
    if (!QDir().mkpath(info.absolutePath()))
        return false;
    // For a file that does not exist yet, a temporary one beside it shows whether the folder takes
    // files; it removes itself.
    QTemporaryFile probe(info.absoluteFilePath());
    return probe.open();
}

void EasyIni::save()
{
    // Checked before the file is opened, since Truncate empties it. On an early return m_modified
    // stays set, so a later save tries again.
    if (m_mode == 0 || !m_modified || !isWritable())
        return;
    QFile file(m_path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text))
        return;
    QTextStream out(&file);
    out.setCodec("utf-8");
    for (const Group &g : qAsConst(m_groups)) {
        if (!g.head)
            out << '[' << g.name << "]\n";
        for (const Entry &e : g.entries) {
            if (e.isKeyValue)
                out << e.text << '=' << encodeValue(e.value) << '\n';
            else
                out << e.text << '\n';
        }
    }
    m_modified = false;
}

int EasyIni::groupIndex(const QString &section) const
{
    return m_groupNames.indexOf(section);
}

QVariant EasyIni::cachedValue(const QString &section, const QString &key) const
{
    // Empty names are refused because they would match the head group or the empty key of a
    // comment line.
    if (section.isEmpty() || key.isEmpty())
        return QVariant();
    const int g = groupIndex(section);
    if (g < 0)
        return QVariant();
    const int e = m_groups[g].keys.indexOf(key);
    return e < 0 ? QVariant() : m_groups[g].entries[e].value;
}

void EasyIni::setCachedValue(const QString &section, const QString &key, const QVariant &value)
{
    if (section.isEmpty() || key.isEmpty())
        return;
    int g = groupIndex(section);
    if (g < 0) {
        Group group;
        group.name = section;
        m_groups.append(group);
        m_groupNames.append(section);
        g = m_groups.size() - 1;
    }
    // Taken only after a possible append, which may move the groups in memory.
    Group &group = m_groups[g];
    int e = group.keys.indexOf(key);
    if (e < 0) {
        Entry entry;
        entry.isKeyValue = true;
        entry.text = key;
        group.entries.append(entry);
        group.keys.append(key);
        e = group.entries.size() - 1;
    }
    group.entries[e].value = value;
    m_modified = true;
}

QStringList EasyIni::groups() const
{
    QStringList out;
    for (const QString &name : m_groupNames)
        if (!name.isEmpty())
            out << name;
    return out;
}

QStringList EasyIni::keys(const QString &section) const
{
    QStringList out;
    const int g = section.isEmpty() ? -1 : groupIndex(section);
    if (g < 0)
        return out;
    for (const QString &k : m_groups[g].keys)
        if (!k.isEmpty())
            out << k;
    return out;
}

void EasyIni::dump() const
{
    qDebug() << "[dump ini info]";
    for (int g = 0; g < m_groups.size(); ++g) {
        if (!m_groupNames[g].isEmpty())
            qDebug() << "[group]" << m_groupNames[g];
        for (const Entry &e : m_groups[g].entries) {
            if (e.isKeyValue)
                qDebug() << "\t[key]" << e.text << "[value]" << e.value;
            else
                qDebug() << "\t[unknown]" << e.text;
        }
    }
}

} // namespace Ini
