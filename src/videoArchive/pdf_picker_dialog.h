#pragma once

#include <functional>

#include <QFuture>
#include <QList>
#include <QString>
#include <QStringList>

#include "core/ui/modal_overlay_host.h"
#include "core_archive/jalali_stamp.h"

class QLineEdit;
class QVBoxLayout;

namespace velunor {

class videoArchive;

// A PDF the picker offers, with the date its row shows (read off the UI thread).
struct PdfPickerFile {
    QString path;
    JalaliStamp stamp;

    // The date from the file's name, else its modification time.
    static PdfPickerFile read(const QString &path);
};

// The choice of one of the archive's newest PDFs to add a document from. A
// search field filters the rows by file name; a tap on a row closes the picker
// and runs addBaPDF on the page.
class PdfPickerDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    static constexpr int MaxFiles = 50;
    static constexpr int WaitMs = 500;

    PdfPickerDialog(QWidget *parent, QList<PdfPickerFile> files, std::function<QFuture<void>()> reload);

    QLineEdit *searchField() const { return m_search; }
    // The paths of the rows shown, in order.
    QStringList shownFiles() const;
    // Closes the picker and adds a document from the shown row `index`.
    void pick(int index);

    // Reads the PDF in velunor-worker, opens the review form with the document id
    // and parties found, and files what the user confirms with the source "pdf".
    // `context` is the page: the veil, the form and the snack bars go over it.
    static QFuture<void> addBaPDF(QWidget *context, const QString &file, std::function<QFuture<void>()> reload);

    // The base names that contain `query`, ignoring case; all of them for an empty query.
    static QList<int> matching(const QList<PdfPickerFile> &files, const QString &query);
    // "۱۴۰۲/۰۷/۰۵  ۰۹:۳۰", or the date alone when the stamp has no time.
    static QString dateText(const JalaliStamp &stamp);

    static PdfPickerDialog *current(QWidget *parent);
    static QString readFailedText();
    static QString noPdfText();

private:
    void showRows();

    QList<PdfPickerFile> m_files;
    std::function<QFuture<void>()> m_reload;
    QString m_query;
    QList<int> m_shown;
    QLineEdit *m_search = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

// Collects the browser cache's new PDFs into the archive and offers the newest
// 50 in a PdfPickerDialog over the video page.
QFuture<void> openPdfPicker(videoArchive *page);

} // namespace velunor
