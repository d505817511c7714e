#pragma once

#include <chrono>
#include <memory>

#include <QByteArray>
#include <QException>
#include <QFuture>
#include <QString>

namespace velunor {

// Reads the text of a PDF: every page in reading order, pages joined by a line
// feed. Runs only inside velunor-worker, never in the program: a damaged or
// hostile file can then crash or hang nothing but that process.
class PdfTextExtractor {
public:
    virtual ~PdfTextExtractor() = default;
    // Throws PdfTextFailure when the bytes are no readable PDF.
    virtual QString extract(const QByteArray &pdf) = 0;
};

// Why a PDF's text could not be had (damaged file, worker crash, time-out...);
// the detail is for the console.
class PdfTextFailure : public QException {
public:
    explicit PdfTextFailure(QString detail);
    const QString &detail() const { return m_detail; }
    const char *what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    PdfTextFailure *clone() const override { return new PdfTextFailure(*this); }

private:
    QString m_detail;
    QByteArray m_utf8;
};

namespace PdfText {

inline constexpr std::chrono::milliseconds DefaultLimit{30000};
// Larger answers are refused (and the worker killed): no document's text comes near.
inline constexpr qsizetype MaxAnswerBytes = 64 * 1024 * 1024;
inline constexpr qint64 MaxFileBytes = 512LL * 1024 * 1024;

// The text of the PDF at `path`, read by `velunor-worker pdf-text`; fails with
// PdfTextFailure when the worker answers a failure, dies or is not done in `limit`.
QFuture<QString> read(const QString &path, std::chrono::milliseconds limit = DefaultLimit);

// Poppler hands right-to-left lines back wrapped in bidi controls, with the
// neutral characters that the writer laid out inside a left-to-right run (the
// ": " after a label, before digits) in their visual order. Drops the controls
// (U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) and puts such neutrals back where
// a reader of the right-to-left line meets them. Lines may end with "\n" or
// "\r\n"; the result ends them with "\n".
QString restoreReadingOrder(const QString &text);

// The worker side of `pdf-text`: one JSON line {"path": ...} on standard input,
// one JSON line on standard output ({"ok": true, "text": ...} or {"ok": false,
// "error": ...}). `extractor` null: this build reads no PDF text. Returns the exit code.
int runWorker(PdfTextExtractor *extractor);

// The worker's text when it was built without a PDF reader.
QString unavailableText();

} // namespace PdfText

} // namespace velunor
