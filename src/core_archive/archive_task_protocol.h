#pragma once

#include <exception>
#include <functional>
#include <optional>

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include "core_archive/ordered_json.h"

namespace velunor {

struct TaskResult;

// One progress report of an archive task, as the worker sends it and the
// progress dialog shows it.
struct TaskProgress {
    QString phase;
    QString detail;
    qint64 done = 0;
    qint64 total = 0;
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;

    // Bytes when there is a byte count, else items, clamped to 0..1; nothing
    // when neither count is there.
    std::optional<double> fraction() const;

    // The progress message: type, phase, detail, done, total, bytesDone, bytesTotal.
    OrderedJson toMap() const;
    // Missing or null entries read as "" and 0.
    static TaskProgress fromMap(const OrderedJson &message);

    bool operator==(const TaskProgress &) const = default;
};

// A task's refusal of its input or of the archive's state. Its description in
// the task's error text is "Bad state: " and the message.
class TaskRefusal : public std::exception {
public:
    explicit TaskRefusal(QString message);
    QString message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// The task side's sender of progress: an ordinary report passes only when 100 ms
// or more went by since the last one sent (by the installed Clock); a forced one
// always passes and starts a new window. Dropped reports are never sent later.
class TaskReporter {
public:
    static constexpr qint64 kIntervalMs = 100;
    using Sink = std::function<void(const OrderedJson &message, bool forced)>;

    explicit TaskReporter(Sink sink);

    void send(const TaskProgress &progress, bool force = false);
    // Whether an ordinary report would pass now: item loops test this before
    // they build a report.
    bool due() const;

private:
    Sink m_sink;
    qint64 m_lastSentMs = 0; // the epoch: the first report always passes
};

// The lines that cross between the program and its worker: one compact JSON
// object per line.
namespace TaskMessages {

QByteArray line(const OrderedJson &message);
// nullopt for anything that is not one JSON object (or nests deeper than 64).
std::optional<OrderedJson> parseLine(const QByteArray &line);

OrderedJson doneSuccess(const OrderedJson &data);
OrderedJson doneFailure(const QString &error);
// The result a "done" message stands for: only the boolean true counts as
// success or cancelled; missing data is empty.
TaskResult resultOf(const OrderedJson &done);

// Integers, booleans, texts, lists and maps as Qt values.
QVariant toVariant(const OrderedJson &value);

} // namespace TaskMessages

// Readers of a task's params map.
namespace TaskParams {

// The text at `key`, or "" when missing or not a text.
QString text(const OrderedJson &params, const char *key);
// The integer at `key`, or nullopt.
std::optional<qint64> integer(const OrderedJson &params, const char *key);
// True only for the boolean true.
bool isTrue(const OrderedJson &params, const char *key);

} // namespace TaskParams

} // namespace velunor

Q_DECLARE_METATYPE(velunor::TaskProgress)
