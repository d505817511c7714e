/*
 * Builds archive failures and turns SQLite failures into short Persian messages grouped by cause.
 * The driver's own code and text go only to the console. File-operation callers can use isDiskFull
 * to detect a full disk from a system error text. Each error keeps a UTF-8 copy of its message for
 * what().
 */
#include "core_archive/archive_error.h"

#include <QDebug>
#include <QSqlError>

#include <cerrno>
#include <cstring>

namespace velunor {

namespace {

// SQLite's primary result codes (the low byte of an extended code).
enum SqliteCode {
    Perm = 3,
    Busy = 5,
    Locked = 6,
    ReadOnly = 8,
    IoErr = 10,
    Corrupt = 11,
    Full = 13,
    CantOpen = 14,
    Constraint = 19,
    Auth = 23,
    NotADb = 26,
};

} // namespace

const QString ArchiveError::BusyText = QStringLiteral("بایگانی در حال استفاده است؛ چند لحظه بعد دوباره تلاش کنید");
const QString ArchiveError::ReadOnlyText = QStringLiteral("بایگانی فقط‌خواندنی است");
const QString ArchiveError::DiskFullText = QStringLiteral("فضای دیسک پر است");
const QString ArchiveError::DamagedText = QStringLiteral(
    "فهرست بایگانی آسیب دیده است؛ با «بازسازی فهرست» از روی فایل‌ها دوباره ساخته می‌شود");

// The UTF-8 copy is made once here so that what() can return a pointer that stays valid for as
// long as the error object does.
ArchiveError::ArchiveError(Kind kind, const QString &message)
    : m_kind(kind)
    , m_message(message)
    , m_utf8(message.toUtf8())
{
}

ArchiveError ArchiveError::database(const QSqlError &error)
{
    qWarning().noquote() << "archive index:" << error.nativeErrorCode() << error.text();
    bool ok = false;
    // An extended code keeps its primary code in the low byte, so an I/O write failure reported as
    // 778 masks to 10 and lands in IoErr. A code that is not numeric leaves ok false and falls to
    // the default text.
    const int code = error.nativeErrorCode().toInt(&ok) & 0xff;
    QString text;
    switch (ok ? code : -1) {
    case Busy:
    case Locked:
        text = BusyText;
        break;
    case Perm:
    case ReadOnly:
    case Auth:
        text = ReadOnlyText;
        break;
    case Full:
        text = DiskFullText;
        break;
    case Corrupt:
    case NotADb:
        text = DamagedText;
        break;
    case CantOpen:
        text = QStringLiteral("فایل فهرست بایگانی باز نشد");
        break;
    case IoErr:
        text = QStringLiteral("خواندن یا نوشتن فهرست بایگانی ناموفق بود");
        break;
    case Constraint:
        text = QStringLiteral(
            "این تغییر با اطلاعات ثبت‌شده در بایگانی سازگار نیست");
        break;
    default:
        text = QStringLiteral("خطا در پایگاه داده بایگانی");
        break;
    }
    return ArchiveError(Kind::Database, text);
}

bool ArchiveError::isDiskFull(const QString &reason)
{
    // The system's own words for ENOSPC (ERROR_DISK_FULL maps to it on Windows).
    static const QString noSpace = QString::fromLocal8Bit(std::strerror(ENOSPC));
    // The local strerror text covers the system's own language, and the English phrase covers the
    // Windows wording; both are matched case-insensitively.
    return reason.contains(noSpace, Qt::CaseInsensitive)
        || reason.contains(QStringLiteral("not enough space on the disk"), Qt::CaseInsensitive);
}

} // namespace velunor
