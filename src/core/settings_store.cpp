/*
 * Keeps the program's settings as one JSON object file. load reads the file once through read,
 * which sorts the result into missing, read, unopenable or damaged, and moves a damaged file
 * aside. setValue and remove change m_values at once and then call save. save turns the object
 * into indented JSON and queues an atomic write on a one-thread pool, so writes land in call
 * order. While the file is unreadable, changes are also tracked in m_changed and m_removed, and
 * each save first retries the file so those changes can be merged over what it holds.
 */
#include "core/settings_store.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QPromise>

#include <exception>
#include <memory>

#include "platform/atomic_writer.h"
#include "platform/file_operations.h"
#include "platform/json_depth.h"
#include "platform/system_paths.h"

namespace velunor {

namespace {

// The atomic writer's steps; on failure the old file stays as it was.
void writeAtomically(const QString &path, const QByteArray &data)
{
    // Logs and throws; runOnWriter catches the throw and stores it in the caller's future.
    auto fail = [&](const QString &reason) {
        qWarning().noquote() << "settings: cannot write" << path << "-" << reason;
        throw SettingsWriteError(QStringLiteral("ذخیره‌ی تنظیمات ناموفق بود: ") + reason);
    };
    // The parent folder is made first, so a first save with no config folder yet can still write
    // the file.
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        fail(QStringLiteral("پوشه‌ی تنظیمات ساخته نشد"));
    QString reason;
    if (!AtomicWriter::write(path, data, &reason))
        fail(reason);
}

// Runs `job` on the writer thread and nowhere else. A QtConcurrent future lets the
// thread that waits on it run the job itself when it has not started yet: beside
// the write already running on the writer thread, both through "<file>.tmp", and
// ahead of the writes queued before it. A promise's future only waits.
template<typename Job>
QFuture<void> runOnWriter(QThreadPool &writer, Job job)
{
    // The shared_ptr keeps the promise alive after this call returns, until the queued task has
    // finished it. start() puts the future in the running state before the task exists.
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    writer.start([promise, job = std::move(job)] {
        try {
            job();
        } catch (...) {
            // Any throw, SettingsWriteError from writeAtomically included, fails the future
            // instead of escaping into the pool thread; finish() is reached either way.
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

} // namespace

// m_utf8 is built from m_message, which works because m_message is declared first and so
// initialised first; what() returns a pointer into m_utf8.
SettingsError::SettingsError(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

SettingsStore::SettingsStore(QString filePath)
    : m_path(std::move(filePath))
{
    // One thread makes the writes run one after the other, and the expiry of -1 keeps that thread
    // alive between writes.
    m_writer.setMaxThreadCount(1);
    m_writer.setExpiryTimeout(-1);
    load();
}

SettingsStore::~SettingsStore() { waitForWrites(); }

QString SettingsStore::defaultFilePath()
{
    return QDir(SystemPaths::configDir()).filePath(QStringLiteral("settings.json"));
}

SettingsStore::ReadOutcome SettingsStore::read(QJsonObject *values, QString *problem) const
{
    QFile file(m_path);
    if (!file.exists())
        return ReadOutcome::Missing;
    if (!FileOperations::current()->open(file, QIODevice::ReadOnly, {}, problem))
        return ReadOutcome::Unopenable;
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        *problem = file.errorString();
        return ReadOutcome::Unopenable;
    }
    file.close();
    QJsonParseError error{};
    QJsonDocument doc = JsonDepth::parse(data, &error);
    // Round-tripping the bytes through QString replaces each invalid UTF-8 sequence with U+FFFD
    // before parsing again; any other parse error is left for the check below.
    if (error.error == QJsonParseError::IllegalUTF8String) {
        // A byte that is no UTF-8 spoils one value, not the file.
        qWarning().noquote() << "settings:" << m_path << "holds text that is not UTF-8; read with U+FFFD in its place";
        data = QString::fromUtf8(data).toUtf8();
        doc = JsonDepth::parse(data, &error);
    }
    if (error.error != QJsonParseError::NoError) {
        *problem = error.errorString();
        return ReadOutcome::Damaged;
    }
    if (!doc.isObject()) {
        *problem = QStringLiteral("not a JSON object");
        return ReadOutcome::Damaged;
    }
    *values = doc.object();
    return ReadOutcome::Read;
}

void SettingsStore::load()
{
    QString problem;
    // On Missing, m_values stays empty, so the store starts with no keys and the first save
    // creates the file.
    switch (read(&m_values, &problem)) {
    case ReadOutcome::Missing:
    case ReadOutcome::Read:
        return;
    case ReadOutcome::Unopenable:
        m_unreadable = true;
        qWarning().noquote() << "settings:" << m_path << "cannot be read (" << problem
                             << "); changes stay in memory and the file is left as it is until it can be read";
        return;
    case ReadOutcome::Damaged:
        break;
    }
    // A damaged file that could not be renamed would be overwritten by the next save, so the store
    // is marked unreadable instead.
    if (!setAside(problem))
        m_unreadable = true;
}

bool SettingsStore::setAside(const QString &problem)
{
    // Keep the damaged file for whoever wants to look at it, and start afresh.
    const QString base = m_path + QStringLiteral(".damaged-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString aside = base;
    // A name already taken, for example by a second set-aside within the same second, gets "-2",
    // then "-3", and so on.
    for (int n = 2; QFile::exists(aside); ++n)
        aside = base + QStringLiteral("-%1").arg(n);
    if (!QFile::rename(m_path, aside)) {
        qWarning().noquote() << "settings:" << m_path << "is unreadable (" << problem
                             << ") and could not be moved aside; changes stay in memory and the file is left as it is";
        return false;
    }
    m_setAside = aside;
    qWarning().noquote() << "settings:" << m_path << "is unreadable (" << problem << "); kept as" << m_setAside
                         << "and started with default settings";
    return true;
}

bool SettingsStore::retryUnreadable()
{
    QJsonObject values;
    QString problem;
    const ReadOutcome outcome = read(&values, &problem);
    if (outcome == ReadOutcome::Unopenable) {
        qWarning().noquote() << "settings:" << m_path << "still cannot be read (" << problem
                             << "); the change stays in memory and is written once the file reads";
        return false;
    }
    // The file now reads but is not a JSON object, so it is moved aside and the merge starts from
    // an empty object, as load would.
    if (outcome == ReadOutcome::Damaged) {
        if (!setAside(problem))
            return false;
        values = QJsonObject();
    }
    // What the file holds, with this session's changes on top.
    for (auto it = m_changed.constBegin(); it != m_changed.constEnd(); ++it)
        values.insert(it.key(), it.value());
    // A key is never in both lists, since setValue drops it from m_removed and remove drops it
    // from m_changed. Setting "a" and then removing it leaves "a" only in m_removed, which takes
    // it out of the file's values.
    for (const QString &key : std::as_const(m_removed))
        values.remove(key);
    m_values = values;
    m_changed = QJsonObject();
    m_removed.clear();
    m_unreadable = false;
    qInfo().noquote() << "settings:" << m_path << "reads again; writing the changes kept in memory";
    return true;
}

QFuture<void> SettingsStore::setValue(const QString &key, const QJsonValue &value)
{
    m_values.insert(key, value);
    // The change goes into m_values, which readers see, and into m_changed, which retryUnreadable
    // later lays over the file's own values.
    if (m_unreadable) {
        m_changed.insert(key, value);
        m_removed.removeAll(key);
    }
    return save();
}

QFuture<void> SettingsStore::remove(const QString &key)
{
    m_values.remove(key);
    if (m_unreadable) {
        m_changed.remove(key);
        if (!m_removed.contains(key))
            m_removed.append(key);
    }
    return save();
}

QFuture<void> SettingsStore::save()
{
    if (m_unreadable && !retryUnreadable()) {
        // Writing now would replace every value the file holds with this session's few.
        return runOnWriter(m_writer, [] {
            throw SettingsWriteError(QStringLiteral(
                "فایل تنظیمات فعلاً خوانده نمی‌شود؛ تغییر در حافظه نگه داشته شد"));
        });
    }
    // The object is serialised here, on the caller's thread, so the write holds the values as they
    // were at this call, whatever changes follow.
    const QByteArray data = QJsonDocument(m_values).toJson(QJsonDocument::Indented);
    return runOnWriter(m_writer, [path = m_path, data] { writeAtomically(path, data); });
}

void SettingsStore::waitForWrites() { m_writer.waitForDone(); }

} // namespace velunor
