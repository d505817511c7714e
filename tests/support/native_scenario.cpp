/*
 * Gives a test a scenario for the simulated native libraries and reads back what they logged. The
 * constructor saves the current VELUNOR_NATIVE_SCENARIO value, and the destructor puts it back.
 * set() writes the scenario as JSON into the object's temporary folder, adds a "log" key naming
 * calls.log in the same folder, and points the variable at that JSON file. calls() and callTimes()
 * read the log one line at a time and split each line at its last " @" into the call text and a
 * millisecond time.
 */
#include "native_scenario.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

NativeScenario::NativeScenario(QJsonObject scenario)
    : m_previous(qgetenv("VELUNOR_NATIVE_SCENARIO"))
{
    set(std::move(scenario));
}

NativeScenario::~NativeScenario()
{
    // An unset variable and an empty one both read back as empty, so in either case the variable
    // ends up unset.
    if (m_previous.isEmpty())
        qunsetenv("VELUNOR_NATIVE_SCENARIO");
    else
        qputenv("VELUNOR_NATIVE_SCENARIO", m_previous);
}

void NativeScenario::set(QJsonObject scenario)
{
    scenario.insert(QStringLiteral("log"), logPath());
    // The old log is removed so that, after a new set(), calls() sees only the calls made under
    // the new scenario.
    QFile::remove(logPath());
    const QString path = QDir(m_dir.path()).filePath(QStringLiteral("scenario.json"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(QJsonDocument(scenario).toJson());
    file.close();
    qputenv("VELUNOR_NATIVE_SCENARIO", QFile::encodeName(path));
}

QString NativeScenario::logPath() const { return QDir(m_dir.path()).filePath(QStringLiteral("calls.log")); }

QStringList NativeScenario::calls() const
{
    QFile file(logPath());
    QStringList out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        // The split is at the last " @", so a " @" inside the call text is kept. For example,
        // "open a @b @120" gives "open a @b". A line with no marker is kept whole.
        const int at = line.lastIndexOf(" @");
        out << QString::fromUtf8(at >= 0 ? line.left(at) : line);
    }
    return out;
}

QList<qint64> NativeScenario::callTimes() const
{
    QFile file(logPath());
    QList<qint64> out;
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        // Lines without a marker are skipped here but kept by calls(), so the two lists can differ
        // in length. For "x @1500", mid(at + 2) gives "1500".
        const int at = line.lastIndexOf(" @");
        if (at >= 0)
            out << line.mid(at + 2).toLongLong();
    }
    return out;
}
