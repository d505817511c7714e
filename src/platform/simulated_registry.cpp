#include "platform/simulated_registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>

#include "platform/atomic_writer.h"
#include "platform/system_paths.h"

namespace velunor {

namespace {

// Field of a key entry that holds the key's values, keyed by value name.
const QString kValues = QStringLiteral("values");

// Reads hex after a "0x" prefix in either case and decimal otherwise, ignoring surrounding spaces:
// "0x1F" gives 31, and "4294967296" gives nothing because it does not fit in 32 bits.
std::optional<quint32> dwordFrom(const QString &text)
{
    QString t = text.trimmed();
    bool ok = false;
    qulonglong n = 0;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        n = t.mid(2).toULongLong(&ok, 16);
    else
        n = t.toULongLong(&ok, 10);
    if (!ok || n > 0xFFFFFFFFull)
        return std::nullopt;
    return quint32(n);
}

// The stored form of a key: its canonical name in upper case.
QString idOf(const QString &canonical)
{
    // Upper-casing makes key lookups ignore case, while each entry's "name" field keeps the
    // canonical spelling for display.
    return canonical.toUpper();
}

} // namespace

QString SimulatedRegistry::filePath()
{
    return QDir(SystemPaths::root()).filePath(QStringLiteral("simulated/registry.json"));
}

QJsonObject SimulatedRegistry::load()
{
    QFile file(filePath());
    // A missing or unreadable file, or text that is not a JSON object, reads as an empty registry.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

void SimulatedRegistry::save(const QJsonObject &root)
{
    const QString path = filePath();
    // Creates the "simulated" folder on the first write.
    QDir().mkpath(QFileInfo(path).absolutePath());
    AtomicWriter::write(path, QJsonDocument(root).toJson(QJsonDocument::Indented));
}

QString SimulatedRegistry::canonicalKey(const QString &key)
{
    // Example: "Registry::hklm:/Software/Foo\" loses its 10-character prefix, gets backslashes,
    // drops the colon and the trailing backslash, and becomes "HKEY_LOCAL_MACHINE\Software\Foo";
    // only the root is upper-cased, and the rest keeps its case.
    QString k = key.trimmed();
    if (k.startsWith(QLatin1String("Registry::"), Qt::CaseInsensitive))
        k = k.mid(10);
    k.replace(QLatin1Char('/'), QLatin1Char('\\'));
    const int slash = k.indexOf(QLatin1Char('\\'));
    QString rootName = slash < 0 ? k : k.left(slash);
    QString rest = slash < 0 ? QString() : k.mid(slash + 1);
    if (rootName.endsWith(QLatin1Char(':')))
        rootName.chop(1);
    const QString upper = rootName.toUpper();
    if (upper == QLatin1String("HKLM"))
        rootName = QStringLiteral("HKEY_LOCAL_MACHINE");
    else if (upper == QLatin1String("HKCU"))
        rootName = QStringLiteral("HKEY_CURRENT_USER");
    else if (upper == QLatin1String("HKCR"))
        rootName = QStringLiteral("HKEY_CLASSES_ROOT");
    else if (upper == QLatin1String("HKU"))
        rootName = QStringLiteral("HKEY_USERS");
    else
        rootName = upper;
    while (rest.endsWith(QLatin1Char('\\')))
        rest.chop(1);
    return rest.isEmpty() ? rootName : rootName + QLatin1Char('\\') + rest;
}

bool SimulatedRegistry::keyExists(const QString &key)
{
    // A key counts as existing when it has its own entry or any entry lies below it; this is how a
    // bare root is found, because createKey never stores one.
    const QString id = idOf(canonicalKey(key));
    const QJsonObject root = load();
    if (root.contains(id))
        return true;
    const QString prefix = id + QLatin1Char('\\');
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key().startsWith(prefix))
            return true;
    }
    return false;
}

std::optional<SimulatedRegistry::Value> SimulatedRegistry::value(const QString &key, const QString &name)
{
    // A missing key or value list ends in an empty object and so in nullopt; the first value whose
    // name matches in any case is returned.
    const QJsonObject values = load().value(idOf(canonicalKey(key))).toObject().value(kValues).toObject();
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (it.key().compare(name, Qt::CaseInsensitive) == 0) {
            const QJsonObject v = it.value().toObject();
            return Value{v.value(QStringLiteral("type")).toString(), v.value(QStringLiteral("data")).toString()};
        }
    }
    return std::nullopt;
}

QStringList SimulatedRegistry::valueNames(const QString &key)
{
    // Names come back as stored, in the JSON object's key order.
    return load().value(idOf(canonicalKey(key))).toObject().value(kValues).toObject().keys();
}

// Builds each direct child from the stored names of all descendants, so a child known only through
// a deeper entry still appears: "HKEY_LOCAL_MACHINE\Software\A\B" under "HKLM\Software" yields
// "HKEY_LOCAL_MACHINE\Software\A". Results are full paths, without duplicates, sorted ignoring
// case.
QStringList SimulatedRegistry::subkeys(const QString &key)
{
    const QString canonical = canonicalKey(key);
    const QString prefix = idOf(canonical) + QLatin1Char('\\');
    const QJsonObject root = load();
    QStringList children;
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (!it.key().startsWith(prefix))
            continue;
        const QString name = it.value().toObject().value(QStringLiteral("name")).toString();
        const QString tail = name.mid(prefix.size());
        const QString child = name.left(prefix.size() + tail.section(QLatin1Char('\\'), 0, 0).size());
        if (!children.contains(child, Qt::CaseInsensitive))
            children << child;
    }
    children.sort(Qt::CaseInsensitive);
    return children;
}

void SimulatedRegistry::createKey(const QString &key)
{
    QJsonObject root = load();
    const QString canonical = canonicalKey(key);
    QStringList parts = canonical.split(QLatin1Char('\\'));
    // Starting at two parts means the root itself is never stored. "HKCU\A\B" adds entries for
    // "HKEY_CURRENT_USER\A" and "HKEY_CURRENT_USER\A\B" with empty values, and existing entries
    // keep theirs.
    for (int i = 2; i <= parts.size(); ++i) {
        const QString name = parts.mid(0, i).join(QLatin1Char('\\'));
        if (!root.contains(idOf(name)))
            root.insert(idOf(name), QJsonObject{{QStringLiteral("name"), name}, {kValues, QJsonObject()}});
    }
    save(root);
}

bool SimulatedRegistry::setValue(const QString &key, const QString &name, const QString &type, const QString &data)
{
    QString stored = data;
    // REG_DWORD data is stored as lower-case hex, so "255" becomes "0xff"; text that does not
    // parse returns false before anything is written.
    if (type.compare(QLatin1String("REG_DWORD"), Qt::CaseInsensitive) == 0) {
        const auto n = dwordFrom(data);
        if (!n)
            return false;
        stored = QStringLiteral("0x") + QString::number(*n, 16);
    }
    // createKey saves on its own, so the file is loaded again to see the entries it added before
    // the value is merged in.
    createKey(key);
    QJsonObject root = load();
    const QString id = idOf(canonicalKey(key));
    QJsonObject entry = root.value(id).toObject();
    QJsonObject values = entry.value(kValues).toObject();
    // Every spelling of the name that differs only in case is removed, so the new value replaces
    // it under the spelling given now; the type is stored in upper case.
    for (const QString &existing : values.keys()) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0)
            values.remove(existing);
    }
    values.insert(name, QJsonObject{{QStringLiteral("type"), type.toUpper()}, {QStringLiteral("data"), stored}});
    entry.insert(kValues, values);
    root.insert(id, entry);
    save(root);
    return true;
}

bool SimulatedRegistry::deleteValue(const QString &key, const QString &name)
{
    QJsonObject root = load();
    const QString id = idOf(canonicalKey(key));
    QJsonObject entry = root.value(id).toObject();
    QJsonObject values = entry.value(kValues).toObject();
    bool removed = false;
    for (const QString &existing : values.keys()) {
        if (existing.compare(name, Qt::CaseInsensitive) == 0) {
            values.remove(existing);
            removed = true;
        }
    }
    // Nothing is written when no value name matched.
    if (!removed)
        return false;
    entry.insert(kValues, values);
    root.insert(id, entry);
    save(root);
    return true;
}

bool SimulatedRegistry::deleteKey(const QString &key)
{
    QJsonObject root = load();
    const QString id = idOf(canonicalKey(key));
    // Removes the key and every entry below it, and saves only when something went. Deleting a
    // bare root still clears everything beneath it even though the root has no entry.
    bool removed = root.contains(id);
    root.remove(id);
    for (const QString &k : root.keys()) {
        if (k.startsWith(id + QLatin1Char('\\'))) {
            root.remove(k);
            removed = true;
        }
    }
    if (removed)
        save(root);
    return removed;
}

QString SimulatedRegistry::displayData(const Value &value)
{
    // Only the upper-case "REG_DWORD" type, which is the form setValue stores, is shown as decimal
    // ("0xff" gives "255"); any other data is returned as stored.
    if (value.type == QLatin1String("REG_DWORD")) {
        if (const auto n = dwordFrom(value.data))
            return QString::number(*n);
    }
    return value.data;
}

QString SimulatedRegistry::queryText(const QString &key, bool recursive, const QString &word, int *matches)
{
    const QString canonical = canonicalKey(key);
    const QString id = idOf(canonical);
    const QJsonObject root = load();
    QStringList ids;
    // Collects the key, and with recursive all keys below it, then sorts by id. Each key is
    // printed as a blank line and its name, followed by one indented "name type data" line per
    // value.
    for (auto it = root.begin(); it != root.end(); ++it) {
        if (it.key() == id || (recursive && it.key().startsWith(id + QLatin1Char('\\'))))
            ids << it.key();
    }
    ids.sort();
    int count = 0;
    QString out;
    for (const QString &k : ids) {
        const QJsonObject entry = root.value(k).toObject();
        const QString name = entry.value(QStringLiteral("name")).toString();
        const QJsonObject values = entry.value(kValues).toObject();
        QStringList lines;
        const bool keyMatches = !word.isEmpty() && name.section(QLatin1Char('\\'), -1).contains(word, Qt::CaseInsensitive);
        for (auto v = values.begin(); v != values.end(); ++v) {
            const QJsonObject val = v.value().toObject();
            const QString data = val.value(QStringLiteral("data")).toString();
            // While searching, only values whose name or data contains the word are listed.
            if (!word.isEmpty() && !v.key().contains(word, Qt::CaseInsensitive)
                && !data.contains(word, Qt::CaseInsensitive))
                continue;
            lines << QStringLiteral("    %1    %2    %3").arg(v.key(), val.value(QStringLiteral("type")).toString(), data);
        }
        if (word.isEmpty() || keyMatches || !lines.isEmpty()) {
            // The count adds one for a key whose last name segment contains the word, plus one for
            // each listed value: a key "...\Scanner" with one matching value adds 2. Keys with no
            // match are left out of the output.
            count += lines.size() + (keyMatches ? 1 : 0);
            out += QStringLiteral("\r\n") + name + QStringLiteral("\r\n");
            for (const QString &line : lines)
                out += line + QStringLiteral("\r\n");
        }
    }
    if (!word.isEmpty())
        out += QStringLiteral("\r\nEnd of search: %1 match(es) found.\r\n").arg(count);
    if (matches)
        *matches = word.isEmpty() ? int(ids.size()) : count;
    return out;
}

} // namespace velunor
