/*
 * Holds both ends of reading a PDF's text in a separate process, plus the bidi cleanup of the
 * extracted lines. read starts a WorkerProcess for the pdf-text action with one JSON request line,
 * collects its raw output, and settles a shared QPromise once through a guarded finish step,
 * whichever comes first: an answer, a start failure, an oversized answer, the process ending or a
 * timer. runWorker is the worker end: it reads that line, answers through answerFor with one JSON
 * line and leaves by std::_Exit. restoreReadingOrder passes each line's code points through
 * readRun, which drops direction controls and reorders the neutrals of left-to-right runs nested
 * in right-to-left text.
 */
#include "core_archive/pdf_text.h"

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QTimer>

#include "platform/worker_process.h"

namespace velunor {

PdfTextFailure::PdfTextFailure(QString detail)
    : m_detail(std::move(detail))
    , m_utf8(m_detail.toUtf8())
{
}

namespace PdfText {

namespace {

// U+202A, U+202D and U+2066 open left-to-right (embedding, override, isolate), U+202B, U+202E and
// U+2067 open right-to-left, U+2068 is the first-strong isolate, and U+202C and U+2069 close.
bool opensLeftToRight(char32_t c) { return c == 0x202A || c == 0x202D || c == 0x2066; }
bool opensRightToLeft(char32_t c) { return c == 0x202B || c == 0x202E || c == 0x2067; }
bool opensFirstStrong(char32_t c) { return c == 0x2068; }
bool closes(char32_t c) { return c == 0x202C || c == 0x2069; }
bool isDirectionMark(char32_t c) { return c == 0x200E || c == 0x200F; }
// Anything that is neither a letter, a number nor a combining mark counts as neutral, so spaces,
// punctuation and symbols all do.
bool isNeutral(char32_t c) { return !QChar::isLetterOrNumber(c) && !QChar::isMark(c); }

using CodePoints = QList<uint>; // as QString::toUcs4 gives them

CodePoints reversed(CodePoints run)
{
    std::reverse(run.begin(), run.end());
    return run;
}

// A left-to-right run inside a right-to-left line comes in visual order: the
// neutrals at its right end are read first, those at its left end last.
CodePoints leftToRightInRightToLeft(const CodePoints &run)
{
    // Example: the run " 12:" has first = 1 and last = 3, so it becomes ":" + "12" + " " = ":12 ";
    // each end's neutrals are reversed and swapped to the other end.
    qsizetype first = 0;
    while (first < run.size() && isNeutral(run.at(first)))
        ++first;
    // A run made only of neutrals is reversed as a whole.
    if (first == run.size())
        return reversed(run);
    qsizetype last = run.size();
    while (last > first && isNeutral(run.at(last - 1)))
        --last;
    return reversed(run.mid(last)) + run.mid(first, last - first) + reversed(run.first(first));
}

// The run from `pos` up to its closing control (or the line's end), in reading order.
CodePoints readRun(const CodePoints &line, qsizetype &pos, bool rightToLeft)
{
    // pos is shared with the caller: a nested opener's recursive call consumes its run and its
    // closer, so pos then points past it.
    CodePoints out;
    while (pos < line.size()) {
        const uint c = line.at(pos++);
        if (closes(c))
            break;
        if (isDirectionMark(c))
            continue;
        if (opensLeftToRight(c)) {
            const CodePoints inner = readRun(line, pos, false);
            out += rightToLeft ? leftToRightInRightToLeft(inner) : inner;
        } else if (opensRightToLeft(c)) {
            // Right-to-left inner runs are appended unchanged, whatever the enclosing direction.
            out += readRun(line, pos, true);
        } else if (opensFirstStrong(c)) {
            // A first-strong isolate takes the enclosing direction instead of looking at its
            // content.
            out += readRun(line, pos, rightToLeft);
        } else {
            out.append(c);
        }
    }
    return out;
}

// A compact JSON document holds no raw line feed, so one answer is always exactly one line.
QByteArray answerLine(const QJsonObject &answer) { return QJsonDocument(answer).toJson(QJsonDocument::Compact) + '\n'; }

QJsonObject failureAnswer(const QString &error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonObject answerFor(const std::string &request, PdfTextExtractor *extractor)
{
    if (!extractor)
        return failureAnswer(unavailableText());
    // A request that is not a JSON object gives an empty object and so an empty path, answered as
    // a file that cannot be opened.
    const QJsonObject params = QJsonDocument::fromJson(QByteArray::fromStdString(request)).object();
    const QString path = params.value(QStringLiteral("path")).toString();
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly))
        return failureAnswer(QStringLiteral("cannot open the file: ") + path);
    // The size is checked before readAll, so an oversized file is never loaded into memory.
    if (file.size() > MaxFileBytes)
        return failureAnswer(QStringLiteral("the file is too large: ") + path);
    const QByteArray bytes = file.readAll();
    try {
        return {{QStringLiteral("ok"), true}, {QStringLiteral("text"), extractor->extract(bytes)}};
    } catch (const PdfTextFailure &e) {
        return failureAnswer(e.detail());
    } catch (const std::exception &e) {
        return failureAnswer(QString::fromUtf8(e.what()));
    }
}

} // namespace

QString unavailableText() { return QStringLiteral("this build of velunor-worker reads no PDF text"); }

QString restoreReadingOrder(const QString &text)
{
    // Lines are split on line feeds, each line is rewritten in place, and they are joined with
    // line feeds, so a trailing "\r" does not survive.
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString &line : lines) {
        // Poppler on Windows ends lines with "\r\n"; a carriage return left in
        // would count as a neutral and move with the runs around it.
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const CodePoints points = line.toUcs4();
        qsizetype pos = 0;
        CodePoints out;
        // Each top-level run starts left-to-right; a stray closer only ends the current readRun
        // call, and the loop starts the next run right after it.
        while (pos < points.size())
            out += readRun(points, pos, false); // a stray closing control ends nothing
        line = QString::fromUcs4(reinterpret_cast<const char32_t *>(out.constData()), out.size());
    }
    return lines.join(QLatin1Char('\n'));
}

int runWorker(PdfTextExtractor *extractor)
{
    std::string request;
    // Exit code 2 means no request line arrived at all.
    if (!std::getline(std::cin, request)) {
        std::fputs("velunor-worker: no request on standard input\n", stderr);
        std::_Exit(2);
    }
    // The program keeps our standard input open while it waits; its end means
    // nobody wants the text any more.
    std::thread([] {
        while (std::cin.get() != std::char_traits<char>::eof()) { }
        std::_Exit(3);
    }).detach();
    const QByteArray line = answerLine(answerFor(request, extractor));
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    // The input thread cannot be joined; nothing is left to do.
    std::_Exit(0);
}

QFuture<QString> read(const QString &path, std::chrono::milliseconds limit)
{
    // Held by shared_ptr because the promise must outlive read() and is captured by every handler.
    auto promise = std::make_shared<QPromise<QString>>();
    promise->start();
    // The worker is freed by deleteLater in finish; the timer is its child and is deleted with it.
    auto *worker = new WorkerProcess;
    worker->setRawOutput(true);
    auto *timer = new QTimer(worker);
    timer->setSingleShot(true);
    auto output = std::make_shared<QByteArray>();
    auto ended = std::make_shared<bool>(false);
    // The ended flag makes only the first outcome count: later signals, such as exited after a
    // kill, return at once.
    const auto finish = [promise, worker, timer, ended](const std::optional<QString> &text, const QString &failure) {
        if (*ended)
            return;
        *ended = true;
        timer->stop();
        if (text)
            promise->addResult(*text);
        else
            promise->setException(PdfTextFailure(failure));
        promise->finish();
        worker->kill();
        worker->deleteLater();
    };
    QObject::connect(worker, &WorkerProcess::readyRead, worker, [worker, output, finish] {
        *output += worker->readAll();
        // The output is measured as it arrives, so an endless answer is cut off at MaxAnswerBytes
        // instead of filling memory.
        if (output->size() > MaxAnswerBytes)
            finish(std::nullopt, QStringLiteral("the worker's answer is too large"));
    });
    QObject::connect(worker, &WorkerProcess::failedToStart, worker,
                     [finish](const QString &reason) { finish(std::nullopt, reason); });
    QObject::connect(worker, &WorkerProcess::exited, worker, [worker, output, finish](bool crashed, int code) {
        *output += worker->readAll();
        // trimmed drops the line feed; output that is not a JSON object parses to an empty object
        // and falls through to the crash or exit-code message.
        const QJsonObject answer = QJsonDocument::fromJson(output->trimmed()).object();
        // A well-formed answer wins over the crash flag, so text already written before an
        // abnormal end is still returned.
        if (answer.value(QStringLiteral("ok")).toBool() && answer.value(QStringLiteral("text")).isString())
            finish(answer.value(QStringLiteral("text")).toString(), QString());
        else if (answer.value(QStringLiteral("error")).isString())
            finish(std::nullopt, answer.value(QStringLiteral("error")).toString());
        else if (crashed)
            finish(std::nullopt, QStringLiteral("the worker crashed"));
        else
            finish(std::nullopt, QStringLiteral("the worker ended without an answer (exit code %1)").arg(code));
    });
    QObject::connect(timer, &QTimer::timeout, worker, [finish, limit] {
        finish(std::nullopt, QStringLiteral("no answer within %1 ms").arg(limit.count()));
    });
    // The timer starts before the worker, so the limit also covers the time the process takes to
    // start.
    timer->start(limit);
    worker->start({QStringLiteral("pdf-text")}, answerLine({{QStringLiteral("path"), path}}));
    return promise->future();
}

} // namespace PdfText

} // namespace velunor
