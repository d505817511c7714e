#pragma once

#include <optional>

#include <QList>
#include <QString>
#include <QStringList>

namespace velunor {

// A party found in a document's text.
struct PdfParty {
    QString firstName;
    QString lastName;

    friend bool operator==(const PdfParty &, const PdfParty &) = default;
};

// What the review form starts from: the document id (empty when none was
// found or it is shorter than MinDocIdLength) and the parties' full names.
struct PdfReview {
    QString docId;
    QStringList names;
};

inline constexpr int MinDocIdLength = 5;

// The extracted text made comparable: every lam-alef ligature (U+FEF5-U+FEFC)
// becomes lam and its alef, then arabicToPersian and faToEn.
QString normalizePdfText(const QString &extracted);

// The text's lines, each trimmed, empty ones dropped.
QStringList pdfTextLines(const QString &text);

// The first run of digits on the first line holding the document-id label that has one.
std::optional<QString> extractDocId(const QString &text);

// Parties in the order of the text, from its first-name and last-name labels.
QList<PdfParty> extractPeople(const QString &text);

// The first non-empty, trimmed rest of `line` after one of `labels`, tried in order.
std::optional<QString> extractValue(const QString &line, const QStringList &labels);

// The review form's values from a normalised text.
PdfReview reviewFromText(const QString &normalizedText);

} // namespace velunor
