#include "core/settings_store.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QtConcurrent/QtConcurrentRun>

#include "platform/atomic_writer.h"
#include "platform/system_paths.h"

namespace velunor {

namespace {

// The atomic writer's steps; on failure the old file stays as it was.
void writeAtomically(const QString &path, const QByteArray &data)
{
    auto fail = [&](const QString &reason) {
        qWarning().noquote() << "settings: cannot write" << path << "-" << reason;
        throw SettingsWriteError(QStringLiteral("ذخیره‌ی تنظیمات ناموفق بود: ") + reason);
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        fail(QStringLiteral("پوشه‌ی تنظیمات ساخته نشد"));
    QString reason;
    if (!AtomicWriter::write(path, data, &reason))
        fail(reason);
}

} // namespace

SettingsError::SettingsError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

SettingsStore::SettingsStore(QString filePath)
    : m_path(std::move(filePath))
{
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
    load();
}

SettingsStore::~SettingsStore()
{
    waitForWrites();
}

QString SettingsStore::defaultFilePath()
{
    return QDir(SystemPaths::configDir()).filePath(QStringLiteral("settings.json"));
}

void SettingsStore::load()
{
    QFile file(m_path);
    if (!file.exists())
        return;
    QByteArray data;
    QString problem;
    if (file.open(QIODevice::ReadOnly)) {
        data = file.readAll();
        file.close();
        QJsonParseError error{};
        const QJsonDocument doc = QJsonDocument::fromJson(data, &error);
        if (error.error != QJsonParseError::NoError)
            problem = error.errorString();
        else if (!doc.isObject())
            problem = QStringLiteral("not a JSON object");
        else
            m_values = doc.object();
    } else {
        problem = file.errorString();
    }
    if (problem.isEmpty())
        return;
    // Keep the damaged file for whoever wants to look at it, and start afresh.
    const QString base = m_path + QStringLiteral(".damaged-")
                         + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    m_setAside = base;
    for (int n = 2; QFile::exists(m_setAside); ++n)
        m_setAside = base + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(m_path, m_setAside)) {
        qWarning().noquote() << "settings:" << m_path << "is unreadable (" << problem << ") and could not be moved aside";
        m_setAside.clear();
        return;
    }
    qWarning().noquote() << "settings:" << m_path << "is unreadable (" << problem << "); kept as" << m_setAside
                         << "and started with default settings";
}

QFuture<void> SettingsStore::setValue(const QString &key, const QJsonValue &value)
{
    m_values.insert(key, value);
    return save();
}

QFuture<void> SettingsStore::remove(const QString &key)
{
    m_values.remove(key);
    return save();
}

QFuture<void> SettingsStore::save()
{
    const QByteArray data = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    return QtConcurrent::run(&m_writer, [path = m_path, data] { writeAtomically(path, data); });
}

void SettingsStore::waitForWrites()
{
    m_writer.waitForDone();
}

} // namespace velunor
