#pragma once

#include <functional>

#include <QList>

#include "core_archive/pdf_record.h"
#include "core_archive/ui/archive_page_frame.h"

namespace velunor {

class SharedPreferencesManager;

// The PDF archive page: the document PDFs of the archive's pdf folders,
// newest first, 20 a page, collected from the browser cache at each opening.
class DownloadsWidget : public ArchivePageFrame {
    Q_OBJECT
public:
    DownloadsWidget(SharedPreferencesManager &prefs, std::function<QFuture<void>()> changeArchivePath,
                    std::function<void()> openArchiveFolder, QWidget *parent = nullptr);

    // Collects the cache's new PDFs, then shows page 1.
    QFuture<void> initAndLoad() override;
    // Opens the file with the system's PDF viewer: only a .pdf inside the root that exists.
    void openPdf(const QString &absolutePath);
    // Asks, then deletes the file (only a PDF in a month folder of the root) and the row.
    QFuture<void> deletePdf(const PdfRecord &record);

    const QList<PdfRecord> &items() const { return m_records; }

    // The entry's date: the Jalali date, and with a time two spaces and HH:MM, in Persian digits.
    static QString dateText(const PdfRecord &record);
    static QString deleteQuestion(const QString &fileName);
    // The absolute path of a PDF the page may delete: a .pdf directly in a
    // pdf/yyyy/yyyy-mm/ folder inside the root; nothing for any other path.
    static std::optional<QString> deletablePdfPath(const QString &root, const QString &relPath);

    static QString guessedDateTip() { return QStringLiteral("تاریخ از اسم فایل خوانده نشده است"); }

protected:
    QFuture<ArchivePageAnswer> query(int page, const std::optional<JalaliRange> &range, const QString &search,
                                     const QString &root) override;
    void showItems(const std::any &items, QVBoxLayout *list) override;
    QString emptyText() const override;
    QWidget *makeLoadingView() override;

private:
    QWidget *entry(const PdfRecord &record, const QString &root);

    QList<PdfRecord> m_records;
};

} // namespace velunor
