/*
 * Builds and reads the JSON lines that pass between the program and its worker: progress reports,
 * the final "done" answer and a task's params, plus the throttled sender of progress on the task
 * side. Parsing never throws. Malformed or non-object input becomes nullopt or default values, and
 * numbers of the wrong kind read as 0 or nullopt. toVariant turns a done message's data into the
 * Qt maps and lists that TaskResult carries.
 */
#include "core_archive/archive_task_protocol.h"

#include <algorithm>

#include <QVariantList>
#include <QVariantMap>

#include "core/clock.h"
#include "core_archive/archive_tasks.h"

namespace velunor {

namespace {

// The deepest nesting parseLine accepts; a line that goes deeper is rejected as a whole.
constexpr int kMaxDepth = 64;

qint64 integerOr0(const OrderedJson &message, const char *key)
{
    const auto it = message.find(key);
    if (it == message.end() || !it->is_number())
        return 0;
    if (it->is_number_integer())
        return it->get<qint64>();
    // A float is truncated toward zero, so 2.9 reads as 2.
    return qint64(it->get<double>());
}

QString textOrEmpty(const OrderedJson &message, const char *key)
{
    const auto it = message.find(key);
    return it == message.end() ? QString() : ArchiveJson::toQString(*it);
}

} // namespace

std::optional<double> TaskProgress::fraction() const
{
    double value;
    // A byte total wins over the item total: with bytesDone 50, bytesTotal 200, done 9 and total
    // 10, the fraction is 0.25, not 0.9. A done count above its total clamps to 1.
    if (bytesTotal >= 1)
        value = double(bytesDone) / double(bytesTotal);
    else if (total >= 1)
        value = double(done) / double(total);
    else
        return std::nullopt;
    return std::clamp(value, 0.0, 1.0);
}

OrderedJson TaskProgress::toMap() const
{
    OrderedJson message = OrderedJson::object();
    message["type"] = "progress";
    message["phase"] = ArchiveJson::text(phase);
    message["detail"] = ArchiveJson::text(detail);
    message["done"] = done;
    message["total"] = total;
    message["bytesDone"] = bytesDone;
    message["bytesTotal"] = bytesTotal;
    return message;
}

TaskProgress TaskProgress::fromMap(const OrderedJson &message)
{
    TaskProgress progress;
    if (!message.is_object())
        return progress;
    progress.phase = textOrEmpty(message, "phase");
    progress.detail = textOrEmpty(message, "detail");
    progress.done = integerOr0(message, "done");
    progress.total = integerOr0(message, "total");
    progress.bytesDone = integerOr0(message, "bytesDone");
    progress.bytesTotal = integerOr0(message, "bytesTotal");
    return progress;
}

TaskRefusal::TaskRefusal(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
{
}

TaskReporter::TaskReporter(Sink sink)
    : m_sink(std::move(sink))
{
}

bool TaskReporter::due() const { return Clock::currentLocal().toMSecsSinceEpoch() - m_lastSentMs >= kIntervalMs; }

void TaskReporter::send(const TaskProgress &progress, bool force)
{
    const qint64 now = Clock::currentLocal().toMSecsSinceEpoch();
    // A forced report skips this test but still resets the window, so the next ordinary report
    // must wait another 100 ms.
    if (!force && now - m_lastSentMs < kIntervalMs)
        return;
    // The time is recorded even without a sink, so throttling runs as if the report had been sent.
    m_lastSentMs = now;
    if (m_sink)
        m_sink(progress.toMap(), force);
}

namespace TaskMessages {

QByteArray line(const OrderedJson &message)
{
    // A compact dump; invalid UTF-8 in strings is replaced instead of throwing, so line never
    // fails. The added newline ends the message for the line reader.
    const std::string text = message.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
    QByteArray out(text.data(), qsizetype(text.size()));
    out.append('\n');
    return out;
}

std::optional<OrderedJson> parseLine(const QByteArray &line)
{
    bool tooDeep = false;
    // Once any value deeper than kMaxDepth appears, the callback discards it and everything after
    // it, and tooDeep rejects the whole line.
    const OrderedJson::parser_callback_t guard = [&tooDeep](int depth, OrderedJson::parse_event_t, OrderedJson &) {
        if (depth > kMaxDepth)
            tooDeep = true;
        return !tooDeep;
    };
    // With exceptions off, a syntax error gives a discarded value instead of a throw.
    OrderedJson json = OrderedJson::parse(line.constData(), line.constData() + line.size(), guard,
                                          /*allow_exceptions*/ false);
    if (tooDeep || json.is_discarded() || !json.is_object())
        return std::nullopt;
    return json;
}

OrderedJson doneSuccess(const OrderedJson &data)
{
    OrderedJson message = OrderedJson::object();
    message["type"] = "done";
    message["success"] = true;
    // Data that is not an object becomes an empty object, so resultOf always finds a map.
    message["data"] = data.is_object() ? data : OrderedJson::object();
    return message;
}

OrderedJson doneFailure(const QString &error)
{
    OrderedJson message = OrderedJson::object();
    message["type"] = "done";
    message["success"] = false;
    message["error"] = ArchiveJson::text(error);
    message["data"] = OrderedJson::object();
    return message;
}

TaskResult resultOf(const OrderedJson &done)
{
    TaskResult result;
    const auto flag = [&done](const char *key) {
        const auto it = done.find(key);
        return it != done.end() && it->is_boolean() && it->get<bool>();
    };
    // A success given as the string "true" or the number 1 reads as false.
    result.success = flag("success");
    result.cancelled = flag("cancelled");
    const auto error = done.find("error");
    if (error != done.end() && error->is_string())
        result.error = ArchiveJson::toQString(*error);
    const auto data = done.find("data");
    if (data != done.end() && data->is_object())
        result.data = toVariant(*data).toMap();
    return result;
}

QVariant toVariant(const OrderedJson &value)
{
    switch (value.type()) {
    case OrderedJson::value_t::boolean:
        return value.get<bool>();
    case OrderedJson::value_t::number_integer:
        return QVariant::fromValue(value.get<qint64>());
    case OrderedJson::value_t::number_unsigned:
        // Unsigned values are stored as qint64, so every integer comes out as the same Qt type.
        return QVariant::fromValue(qint64(value.get<quint64>()));
    case OrderedJson::value_t::number_float:
        return value.get<double>();
    case OrderedJson::value_t::string:
        return ArchiveJson::toQString(value);
    case OrderedJson::value_t::array: {
        QVariantList list;
        for (const OrderedJson &item : value)
            list.append(toVariant(item));
        return list;
    }
    case OrderedJson::value_t::object: {
        QVariantMap map;
        for (auto it = value.begin(); it != value.end(); ++it)
            map.insert(QString::fromStdString(it.key()), toVariant(it.value()));
        return map;
    }
    // Null and binary values become an invalid QVariant.
    default:
        return {};
    }
}

} // namespace TaskMessages

namespace TaskParams {

QString text(const OrderedJson &params, const char *key)
{
    if (!params.is_object())
        return {};
    return textOrEmpty(params, key);
}

std::optional<qint64> integer(const OrderedJson &params, const char *key)
{
    if (!params.is_object())
        return std::nullopt;
    const auto it = params.find(key);
    // Only integer JSON numbers count, so 3.0 gives nullopt.
    if (it == params.end() || !it->is_number_integer())
        return std::nullopt;
    return it->get<qint64>();
}

bool isTrue(const OrderedJson &params, const char *key)
{
    if (!params.is_object())
        return false;
    const auto it = params.find(key);
    return it != params.end() && it->is_boolean() && it->get<bool>();
}

} // namespace TaskParams

} // namespace velunor
