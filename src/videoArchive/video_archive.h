#pragma once

#include <functional>

#include <QList>

#include "core_archive/document_record.h"
#include "core_archive/ui/archive_page_frame.h"

namespace velunor {

class DocumentCardList;
class SharedPreferencesManager;

// The two sections of a video archive load.
struct VideoSections {
    QList<DocumentRecord> pending; // every document still waiting for a video
    QList<DocumentRecord> completed; // one page of completed documents
};

// The video archive page: the documents waiting for a party's video, all at
// once, and the completed ones 20 a page in two columns; each a DocumentCard.
class videoArchive : public ArchivePageFrame {
    Q_OBJECT
public:
    // Opens the recording page for a party; its future ends when the page closes.
    using Recorder = std::function<QFuture<void>(QWidget *context, const DocumentRecord &, const PersonRecord &)>;
    // Opens the choice of a collected PDF to add a document from.
    using PdfPicker = std::function<void(QWidget *context)>;

    static constexpr int CompletedPageSize = 20;
    static constexpr int PendingPageSize = 99999;

    videoArchive(SharedPreferencesManager &prefs, std::function<QFuture<void>()> changeArchivePath,
                 std::function<void()> openArchiveFolder, QWidget *parent = nullptr);

    void setRecorder(Recorder recorder) { m_recorder = std::move(recorder); }
    void setPdfPicker(PdfPicker picker) { m_pdfPicker = std::move(picker); }

    QFuture<void> reload() { return loadCurrentPage(); }
    void playVideo(const QString &relPath);
    QFuture<void> deleteDocument(const DocumentRecord &document);
    QFuture<void> openCameraForPerson(const DocumentRecord &document, const PersonRecord &person);
    void addItemDialog();
    QFuture<void> openManualForm();

    const VideoSections &sections() const { return m_sections; }
    // The waiting list of the last load (nullptr when none is waiting).
    DocumentCardList *pendingList() const;

    // The reason a failed play shows after "خطا در پخش ویدیو: ": the opener gives none of its own.
    static QString noPlayerText();
    static QString deleteQuestion(const DocumentRecord &document);
    static QString reRecordQuestion(const QString &fullName);
    // Shown while no recording page or PDF picker is installed.
    static QString recordingUnavailableText();
    static QString pdfPickerUnavailableText();

protected:
    QFuture<ArchivePageAnswer> query(int page, const std::optional<JalaliRange> &range, const QString &search,
                                     const QString &root) override;
    void showItems(const std::any &items, QVBoxLayout *list) override;
    QString emptyText() const override;
    void add() override { addItemDialog(); }

private:
    QWidget *sectionHeader(const QString &text, QColor bar, const QString &name);
    QWidget *card(const DocumentRecord &document, QWidget *parent);

    VideoSections m_sections;
    Recorder m_recorder;
    PdfPicker m_pdfPicker;
};

} // namespace velunor
