#pragma once

#include <QByteArray>
#include <QException>
#include <QFuture>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QThreadPool>

namespace velunor {

// Failures of the settings store. The message is Persian, for the user.
class SettingsError : public QException {
public:
    explicit SettingsError(QString message);
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    SettingsError *clone() const override { return new SettingsError(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A stored value has another type than its key expects.
class SettingsTypeError : public SettingsError {
public:
    using SettingsError::SettingsError;
    void raise() const override { throw *this; }
    SettingsTypeError *clone() const override { return new SettingsTypeError(*this); }
};

// A stored text that should hold JSON does not.
class SettingsFormatError : public SettingsError {
public:
    using SettingsError::SettingsError;
    void raise() const override { throw *this; }
    SettingsFormatError *clone() const override { return new SettingsFormatError(*this); }
};

// The store could not be written to disk.
class SettingsWriteError : public SettingsError {
public:
    using SettingsError::SettingsError;
    void raise() const override { throw *this; }
    SettingsWriteError *clone() const override { return new SettingsWriteError(*this); }
};

// The program's key-value settings: one JSON object in one file, read fully when
// opened and kept in memory. Values keep their JSON type. A change is visible at
// once; the file is rewritten in the background, atomically, one write after the
// other in the order of the changes.
class SettingsStore {
public:
    // Opens `filePath`; a missing file is an empty store. A file that is not a JSON
    // object is moved aside (see setAsidePath) and an empty store started. Text
    // that is not valid UTF-8 is read with U+FFFD in its place, so one damaged
    // value costs no other key. A file that cannot be opened (or, damaged, cannot
    // be moved aside) is never replaced: see isFileUnreadable.
    explicit SettingsStore(QString filePath = defaultFilePath());
    ~SettingsStore(); // waits for the writes still running
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // "settings.json" in the per-user config folder (SystemPaths::configDir()).
    static QString defaultFilePath();

    QString filePath() const { return m_path; }
    // Where a damaged file was moved when the store was opened; empty otherwise.
    QString setAsidePath() const { return m_setAside; }
    // The file exists but could not be read (a sharing violation, for example).
    // Changes then stay in memory and every later change tries the file again:
    // once it reads, its values are taken with the changes on top and written.
    bool isFileUnreadable() const { return m_unreadable; }

    bool contains(const QString &key) const { return m_values.contains(key); }
    // QJsonValue::Undefined when the key is absent.
    QJsonValue value(const QString &key) const { return m_values.value(key); }
    // Finishes when the file holds the change; fails with SettingsWriteError.
    QFuture<void> setValue(const QString &key, const QJsonValue &value);
    QFuture<void> remove(const QString &key);

    void waitForWrites();

private:
    enum class ReadOutcome { Missing, Read, Unopenable, Damaged };
    ReadOutcome read(QJsonObject *values, QString *problem) const;
    void load();
    bool setAside(const QString &problem);
    bool retryUnreadable();
    QFuture<void> save();

    QString m_path;
    QString m_setAside;
    QJsonObject m_values;
    bool m_unreadable = false;
    // While the file is unreadable: what changed since it was opened.
    QJsonObject m_changed;
    QStringList m_removed;
    QThreadPool m_writer;
};

} // namespace velunor
