#pragma once

#include <optional>

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace velunor {

// The registry of the simulated workstation: keys, values of type REG_SZ or
// REG_DWORD, kept as JSON in the program's data folder ("simulated/registry.json"
// under SystemPaths::root()) so that what an install or a fix writes is read by the
// next check, also after a restart. Keys and value names ignore letter case, as
// on Windows. Every call reads and writes the file; the simulated workstation
// answers one command at a time.
class SimulatedRegistry {
public:
    struct Value {
        QString type; // "REG_SZ", "REG_DWORD", ...
        QString data; // REG_DWORD as "0x…" hexadecimal, other types as written
    };

    // "HKLM\…", "HKLM:\…", "HKEY_LOCAL_MACHINE\…" and "Registry::…" all name one
    // key; the canonical form uses the long root name and no trailing backslash.
    static QString canonicalKey(const QString &key);

    static bool keyExists(const QString &key);
    static std::optional<Value> value(const QString &key, const QString &name);
    static QStringList valueNames(const QString &key);
    static QStringList subkeys(const QString &key); // direct children, full canonical names
    static void createKey(const QString &key);      // with its parents
    // `data` of a REG_DWORD may be decimal or "0x…"; false when it reads as neither.
    static bool setValue(const QString &key, const QString &name, const QString &type, const QString &data);
    static bool deleteValue(const QString &key, const QString &name);
    static bool deleteKey(const QString &key); // with its subkeys

    // What "reg query" prints for the key and its values (and, with `recursive`,
    // the keys below); only the lines matching `word` when one is given.
    // Sets `matches` to the number of matching keys and values.
    static QString queryText(const QString &key, bool recursive, const QString &word, int *matches);

    // A DWORD value as a number (as PowerShell shows it), or the text for others.
    static QString displayData(const Value &value);

private:
    static QJsonObject load();
    static void save(const QJsonObject &root);
    static QString filePath();
};

} // namespace velunor
