#pragma once

#include <QByteArray>
#include <QException>
#include <QString>

class QSqlError;

namespace velunor {

// The failure of an archive operation. Derives from QException so that it
// crosses a QFuture of the database thread unchanged.
class ArchiveError : public QException {
public:
    enum class Kind {
        State, // the index is not open
        Database, // SQLite reported an error
        File, // a file or folder operation failed
        NotFound, // the record asked for is not in the index
        Invalid, // the caller's input was refused
    };

    ArchiveError(Kind kind, const QString &message);

    // A failure of SQLite, told in Persian by its kind (busy, read-only, disk full,
    // damaged file …); the driver's own text goes to the console.
    static ArchiveError database(const QSqlError &error);
    // The same Persian texts for a file operation that failed for `reason`.
    static bool isDiskFull(const QString &reason);

    static const QString BusyText; // the index is locked by another writer
    static const QString ReadOnlyText; // the index or its folder cannot be written
    static const QString DiskFullText;
    static const QString DamagedText;

    Kind kind() const noexcept { return m_kind; }
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    ArchiveError *clone() const override { return new ArchiveError(*this); }
    void raise() const override { throw *this; }

private:
    Kind m_kind;
    QString m_message;
    QByteArray m_utf8;
};

} // namespace velunor
