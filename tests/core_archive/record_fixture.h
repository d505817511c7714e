/*
 * Sets up record tests: a temporary archive root whose index is initialized on construction, a
 * FixedClock at 2023-09-27 10:00 local time, and a ScriptedCommandRunner installed as the
 * platform's command runner; destruction closes the index and removes the runner again. Helpers
 * address files relative to the root, read them as bytes or parsed JSON, and run SQL through the
 * fixture's own open connection. errorOf and keysOf turn a thrown ArchiveError and a JSON object's
 * key order into values a test can compare.
 */
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

#include "core/clock.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_date_filter.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "core_archive/local_time.h"
#include "core_archive/ordered_json.h"
#include "platform/platform.h"
#include "scripted_command_runner.h"

namespace velunor::test {

// 2023-09-27 is 1402/07/05.
inline QDateTime at(int y, int mo, int d, int h = 10, int mi = 0, int s = 0)
{
    // The time is local, so the instant it stands for depends on the machine's time zone.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
}

inline JalaliStamp stamp(int jy, int jm, int jd, std::optional<QString> timeHm = std::nullopt,
                         const QString &source = QStringLiteral("database"))
{
    // source defaults to "database"; timeHm stays empty unless given.
    return JalaliStamp{jy, jm, jd, std::move(timeHm), source};
}

// An archive root in a temporary folder with its index open, a fixed clock and
// a command runner that answers everything.
struct RecordFixture {
    QTemporaryDir tmp;
    QString root;
    std::shared_ptr<ScriptedCommandRunner> runner = std::make_shared<ScriptedCommandRunner>();
    FixedClock clock{at(2023, 9, 27), true};
    ArchiveDatabase db;

    // The runner is installed before the index is initialized, and removed only after the index is
    // closed in the destructor.
    RecordFixture()
    {
        Platform::setCommandRunner(runner);
        // The root is a subfolder of the temporary folder, named "archive", not the temporary
        // folder itself.
        root = tmp.filePath(QStringLiteral("archive"));
        db.initialize(root);
    }
    ~RecordFixture()
    {
        db.close();
        Platform::setCommandRunner(nullptr);
    }

    QString path(const QString &rel) const { return root + QLatin1Char('/') + rel; }

    bool writeFile(const QString &rel, const QByteArray &bytes = QByteArrayLiteral("x"))
    {
        const QString p = path(rel);
        QDir().mkpath(QFileInfo(p).absolutePath());
        QFile f(p);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    QByteArray read(const QString &rel) const
    {
        QFile f(path(rel));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // A missing or unparsable file yields a default OrderedJson instead of an error.
    OrderedJson json(const QString &rel) const { return ArchiveJson::parse(read(rel)).value_or(OrderedJson()); }

    void sql(const QString &statement, const QVariantList &binds = {})
    {
        QSqlQuery q(db.require());
        // Unlike value below, a failed prepare or exec fails the test and reports the statement.
        QVERIFY2(q.prepare(statement), qPrintable(statement));
        for (const QVariant &b : binds)
            q.addBindValue(b);
        QVERIFY2(q.exec(), qPrintable(statement));
    }

    QVariant value(const QString &statement, const QVariantList &binds = {})
    {
        QSqlQuery q(db.require());
        q.prepare(statement);
        for (const QVariant &b : binds)
            q.addBindValue(b);
        // An invalid QVariant stands for a failed query or an empty result.
        if (!q.exec() || !q.next())
            return {};
        return q.value(0);
    }
};

// The message of the ArchiveError `call` throws, or "<no error>".
inline QString errorOf(const std::function<void()> &call)
{
    try {
        call();
    } catch (const ArchiveError &e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

// Top-level keys of a JSON object, in file order.
inline QStringList keysOf(const OrderedJson &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys << QString::fromStdString(it.key());
    return keys;
}

} // namespace velunor::test
