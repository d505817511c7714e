#pragma once

#include <optional>

#include <QColor>
#include <QLineF>
#include <QList>
#include <QRectF>
#include <QString>

#include "core_archive/letter_record.h"
#include "core_archive/letterhead.h"

namespace velunor {

// What goes on a printed outgoing letter; a question not asked is false.
struct PrintOptions {
    bool attachment = false;
    bool party = false;
    bool reference = false;
    bool subject = false;
};

// A letter laid out on A4 pages, in points from each page's top-left corner,
// before anything is painted: the page count is known when the page numbers
// are written, and tests read the positions.
struct PrintedPage {
    enum class Format { Centred, Right, PlainRight, EmailLabel, LatinCentred, LatinLeft };
    struct Text {
        QRectF box;
        QString text;
        qreal size = 12;
        bool latin = false;
        Format format = Format::Right;
        QColor color;
        bool wrap = false;
    };
    bool picture = false; // the letterhead picture fills the page
    QList<Text> texts;
    QList<QLineF> rules;
    QList<QRectF> frames;

    // The texts equal to `text`, for tests and checks.
    QList<Text> find(const QString &text) const;
};

// Turns one letter into a PDF: outgoing letters over the office letterhead, the
// others as a plain record sheet.
class LetterPrinter {
public:
    LetterPrinter() = delete;

    static constexpr qreal PageWidth = 595.276;
    static constexpr qreal PageHeight = 841.89;
    static constexpr qreal Px = PageWidth / 2480.0; // one pixel of the letterhead picture
    static constexpr qreal BodyTop = 150;
    static constexpr qreal BottomLimit = 3188 * Px - 20; // 745.22

    static QString picturePath() { return QStringLiteral(":/images/letterhead.jpg"); }

    // Layouts (no painting).
    static QList<PrintedPage> layoutLetterhead(const LetterRecord &letter, const Letterhead &letterhead,
                                               const PrintOptions &options);
    static QList<PrintedPage> layoutPlain(const LetterRecord &letter, const std::optional<Letterhead> &letterhead);

    // The PDF bytes. Refuses with a LetterException when the picture cannot be read.
    static QByteArray buildLetterhead(const LetterRecord &letter, const Letterhead &letterhead,
                                      const PrintOptions &options, const QString &picture = picturePath());
    static QByteArray build(const LetterRecord &letter, const std::optional<Letterhead> &letterhead);
    // Writes the letter's PDF into `folder` (by default the per-user letters folder)
    // and answers its path; a second name with a numeric suffix when the first write fails.
    static QString buildFile(const LetterRecord &letter, const std::optional<Letterhead> &letterhead,
                             const PrintOptions &options, const QString &folder = {});

    // "letter_" + the number with every non-digit made "_" + "_" + uid + ".pdf".
    static QString fileName(const LetterRecord &letter);
    // The per-user folder of letter PDFs: created with mode 0700 and refused when
    // another user owns it. Throws LetterException.
    static QString outputFolder();
    // The largest size from `start` down to `smallest` (in steps of `step`) at which
    // the text fits in `maxWidth` points; the smallest size without measuring.
    static qreal fit(const QString &text, qreal maxWidth, qreal start, qreal smallest, bool latin = false,
                     qreal step = 1);
    // The one-line width of a text in points.
    static qreal textWidth(const QString &text, qreal size, bool latin);
};

} // namespace velunor
