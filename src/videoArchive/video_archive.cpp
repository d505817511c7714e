/*
 * Runs the video archive page, which lists documents still waiting for recordings and completed
 * ones, and offers delete, record, play and add actions. query runs one job on the database thread
 * and answers with a page of VideoSections. showItems lays these out as a lazily built pending
 * list and a two-column completed grid. Cards send their actions back through guarded pointers to
 * deleteDocument, openCameraForPerson, playVideo and reload. The add button opens AddChoiceDialog,
 * which leads to m_pdfPicker or openManualForm. The async actions return the future of a started
 * promise that their branches finish, in most cases after the page has reloaded.
 */
#include "videoArchive/video_archive.h"

#include <QDebug>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/floating_toolbar_host.h"
#include "core/ui/modal_overlay_host.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_sync.h"
#include "core_archive/ui/archive_confirm_dialog.h"
#include "core_archive/ui/archive_icons.h"
#include "platform/platform.h"
#include "platform/url_opener.h"
#include "videoArchive/document_card.h"
#include "videoArchive/document_card_list.h"
#include "videoArchive/manual_add_dialog.h"

namespace velunor {

namespace {

// These are the page's options for ArchivePageFrame: the add button stays enabled while loading,
// any change in the search field runs a search, and the manager-root check is silent.
ArchivePageSettings videoPageSettings()
{
    ArchivePageSettings s;
    s.hasAddButton = true;
    s.addDisabledWhileLoading = false;
    s.searchHint = QStringLiteral("جستجو با شناسه سند یا نام طرفین");
    s.searchTrigger = ArchivePageSettings::SearchTrigger::AnyChange;
    s.countNoun = QStringLiteral(" سند");
    s.syncFirstKey = QStringLiteral("restored");
    s.syncMiddle = QStringLiteral(" سند بازیابی و ");
    s.managerRootCheck = ArchivePageSettings::ManagerRootCheck::Silent;
    s.emptyBottomInset = 16;
    s.searchFromLastDebounce = true;
    return s;
}

// Same helper as the picker's: returns a started, shared promise whose future runs until a
// continuation calls finish().
std::shared_ptr<QPromise<void>> started()
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    return promise;
}

// The add button's choice: from a collected PDF or by hand.
class AddChoiceDialog : public ModalOverlayHost {
public:
    // Each choice button accepts this dialog before running its callback, so whatever the callback
    // opens does not stack on top of the choice. A null callback just closes the dialog.
    AddChoiceDialog(QWidget *parent, std::function<void()> fromPdf, std::function<void()> byHand)
        : ModalOverlayHost(parent, 16)
    {
        setObjectName(QStringLiteral("addChoiceDialog"));
        auto *layout = new QVBoxLayout(panel());
        layout->setContentsMargins(24, 20, 24, 14);
        layout->setSpacing(8);
        auto *title = new QLabel(QStringLiteral("افزودن"), panel());
        title->setFont(AppTheme::font(AppTheme::IranSans, 18, QFont::Bold));
        layout->addWidget(title);
        layout->addSpacing(6);
        // choice captures layout and this by reference, and it is only called while the
        // constructor runs.
        auto choice = [&](ArchiveIcon icon, const QString &text, const QString &name, std::function<void()> run) {
            auto *b = new QPushButton(archiveIcon(icon, Qt::white, 18), text, panel());
            b->setObjectName(name);
            b->setFixedSize(250, 40);
            b->setAutoDefault(false);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QPushButton { background: #1E88E5; color: white; border: none;"
                                            " border-radius: 8px; }"));
            connect(b, &QPushButton::clicked, this, [this, run] {
                accept();
                if (run)
                    run();
            });
            layout->addWidget(b, 0, Qt::AlignHCenter);
        };
        choice(ArchiveIcon::Pdf, QStringLiteral("افزودن از بایگانی اسناد PDF"), QStringLiteral("addFromPdf"),
               std::move(fromPdf));
        choice(ArchiveIcon::Add, QStringLiteral("افزودن به‌صورت دستی"), QStringLiteral("addByHand"),
               std::move(byHand));
        auto *row = new QHBoxLayout;
        row->addStretch(1);
        QPushButton *close = actionButton(QStringLiteral("addChoiceClose"), QStringLiteral("بی‌خیال"),
                                          QStringLiteral("text"));
        connect(close, &QPushButton::clicked, this, &QDialog::reject);
        row->addWidget(close);
        layout->addLayout(row);
    }
};

} // namespace

videoArchive::videoArchive(SharedPreferencesManager &prefs, std::function<QFuture<void>()> changeArchivePath,
                           std::function<void()> openArchiveFolder, QWidget *parent)
    : ArchivePageFrame(prefs, videoPageSettings(), std::move(changeArchivePath), std::move(openArchiveFolder), parent)
{
    setObjectName(QStringLiteral("videoArchive"));
    // emptyLabel() and host() are used only after buildFrame() has run.
    buildFrame();
    // The empty text sits 80 px below the list's top, not in the middle.
    emptyLabel()->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The top margin follows the toolbar host's top inset, so an inset of 56 puts the text 136 px
    // down. The margin is recomputed on every insetsChanged.
    auto placeEmpty = [this] { emptyLabel()->setContentsMargins(0, host()->insets().top() + 80, 0, 0); };
    placeEmpty();
    connect(host(), &FloatingToolbarHost::insetsChanged, this, placeEmpty);
}

QString videoArchive::recordingUnavailableText()
{
    return QStringLiteral(
        "ضبط ویدیو در این نسخه از نرم‌افزار هنوز در دسترس نیست.");
}

QString videoArchive::pdfPickerUnavailableText()
{
    return QStringLiteral(
        "افزودن سند از فایل PDF در این نسخه از نرم‌افزار هنوز در دسترس نیست.");
}

QString videoArchive::noPlayerText()
{
    return QStringLiteral("برنامه‌ای برای پخش این فایل پیدا نشد");
}

// For a completed document the question names all its videos; for a pending one it asks about
// leaving the waiting list. The id is wrapped left to right, and the whole sentence goes through
// enToFa.
QString videoArchive::deleteQuestion(const DocumentRecord &document)
{
    return enToFa(QStringLiteral("آیا از حذف سند ") + leftToRight(document.docId)
                  + (document.isCompleted() ? QStringLiteral(" و تمام ویدیوهای آن مطمئنید؟")
                                            : QStringLiteral(" از لیست انتظار مطمئنید؟")));
}

QString videoArchive::reRecordQuestion(const QString &fullName)
{
    return enToFa(
        QStringLiteral("ویدیوی قبلی برای ") + fullName
        + QStringLiteral(" حذف و ضبط جدید شروع خواهد شد. ادامه می‌دهید؟"));
}

QString videoArchive::emptyText() const { return QStringLiteral("موردی برای نمایش وجود ندارد"); }

// Everything runs as one job on the database thread, which first initialises the database for
// root.
QFuture<ArchivePageAnswer> videoArchive::query(int page, const std::optional<JalaliRange> &range, const QString &search,
                                               const QString &root)
{
    return ArchiveDb::run([page, range, search, root](ArchiveDatabase &db) {
        db.initialize(root);
        VideoSections sections;
        // Pending documents always come from page 1, up to PendingPageSize; the page number only
        // moves the completed section.
        sections.pending = db.documents().getDocumentsPaginated(1, PendingPageSize, range, search,
                                                                QStringLiteral("pending"));
        const qint64 total = db.documents().getDocumentsCount(range, search);
        // The requested page is clamped to the pages that total fills: asking for page 7 when
        // pagesFor(total) is 4 reads page 4. The answer reports back the page actually read.
        const int shownPage = qMin(page, ArchivePageFrame::pagesFor(total));
        sections.completed = db.documents().getDocumentsPaginated(shownPage, CompletedPageSize, range, search,
                                                                  QStringLiteral("completed"));
        // Parties whose video vanished go back to waiting (a write, once the
        // read above has ended); both sections are read again, and the
        // completed count stays as first read.
        if (ArchiveSync::verifyVisibleDocuments(db, root, sections.pending + sections.completed)) {
            sections.pending = db.documents().getDocumentsPaginated(1, PendingPageSize, range, search,
                                                                    QStringLiteral("pending"));
            sections.completed = db.documents().getDocumentsPaginated(shownPage, CompletedPageSize, range, search,
                                                                      QStringLiteral("completed"));
        }
        // shown counts both sections after any re-read, while total is the count that matched
        // range and search.
        const qsizetype shown = sections.pending.size() + sections.completed.size();
        return ArchivePageAnswer{sections, shown, total, shownPage};
    });
}

// Builds a 4×20 px bar in bar's colour, then the bold text passed through enToFa; a stretch pushes
// both to the start.
QWidget *videoArchive::sectionHeader(const QString &text, QColor bar, const QString &name)
{
    auto *box = new QWidget;
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(8);
    auto *mark = new QFrame(box);
    mark->setFixedSize(4, 20);
    mark->setStyleSheet(QStringLiteral("background: %1; border-radius: 2px;").arg(bar.name()));
    row->addWidget(mark);
    auto *label = new QLabel(enToFa(text), box);
    label->setObjectName(name);
    label->setFont(AppTheme::font(AppTheme::IranSans, 15, QFont::Bold));
    row->addWidget(label);
    row->addStretch(1);
    return box;
}

// Each action holds a guarded pointer and its own copy of the document, so a card that outlives
// the page does nothing when used.
QWidget *videoArchive::card(const DocumentRecord &document, QWidget *parent)
{
    QPointer<videoArchive> self(this);
    DocumentCard::Actions actions;
    actions.onRecord = [self, document](const PersonRecord &person) {
        if (self)
            self->openCameraForPerson(document, person);
    };
    actions.onDelete = [self, document] {
        if (self)
            self->deleteDocument(document);
    };
    actions.playVideo = [self](const QString &path) {
        if (self)
            self->playVideo(path);
    };
    actions.reload = [self] {
        if (self)
            self->reload();
    };
    return new DocumentCard(document, actions, prefs(), parent);
}

void videoArchive::showItems(const std::any &items, QVBoxLayout *list)
{
    // std::any_cast throws std::bad_any_cast unless items holds VideoSections. The sections are
    // kept in m_sections.
    m_sections = std::any_cast<VideoSections>(items);
    if (!m_sections.pending.isEmpty()) {
        // The pending header counts the waiting documents that were loaded. The completed header
        // below shows total() instead, through countText.
        list->addWidget(sectionHeader(QStringLiteral("در انتظار تکمیل (%1)").arg(m_sections.pending.size()),
                                      QColor(0xFB, 0x8C, 0x00), QStringLiteral("pendingHeader")));
        // The waiting list may hold thousands: only the cards near the viewport are built.
        auto *pending = new DocumentCardList(
            m_sections.pending,
            [this](const DocumentRecord &document, QWidget *parent) { return card(document, parent); }, listArea());
        pending->setObjectName(QStringLiteral("pendingCards"));
        list->addWidget(pending);
    }
    if (!m_sections.completed.isEmpty()) {
        list->addWidget(sectionHeader(QStringLiteral("تکمیل شده (%1)").arg(countText(total())),
                                      QColor(0x43, 0xA0, 0x47), QStringLiteral("completedHeader")));
        // Masonry: each card goes to the shorter column.
        auto *grid = new QWidget;
        grid->setObjectName(QStringLiteral("completedGrid"));
        auto *columns = new QHBoxLayout(grid);
        columns->setContentsMargins(0, 0, 0, 0);
        columns->setSpacing(12);
        QVBoxLayout *column[2] = {new QVBoxLayout, new QVBoxLayout};
        int height[2] = {0, 0};
        // Column width is half of the viewport minus 32 and the 12 px gap, never under 200: a 700
        // px viewport gives 328, and a 300 px one gives 200.
        const int width = qMax(200, (listArea()->viewport()->width() - 32 - 12) / 2);
        for (QVBoxLayout *c : column) {
            c->setSpacing(12);
            columns->addLayout(c, 1);
        }
        for (const DocumentRecord &document : std::as_const(m_sections.completed)) {
            QWidget *c = card(document, grid);
            // Each card is measured at that width when it supports height-for-width, otherwise by
            // its size hint.
            const int h = c->hasHeightForWidth() ? c->heightForWidth(width) : c->sizeHint().height();
            // Column 1 takes a card only when it is strictly shorter, so ties go to column 0: with
            // totals 300 and 300 the next card goes to column 0.
            const int target = height[1] < height[0] ? 1 : 0;
            column[target]->addWidget(c);
            // Each card adds its height plus the 12 px spacing to its column's total.
            height[target] += h + 12;
        }
        // Trailing stretches keep both columns packed at the top.
        for (QVBoxLayout *c : column)
            c->addStretch(1);
        list->addWidget(grid);
    }
}

// Finds the list by the object name that showItems gives it; the result is nullptr when no pending
// section was built.
DocumentCardList *videoArchive::pendingList() const
{
    return listBody()->findChild<DocumentCardList *>(QStringLiteral("pendingCards"));
}

void videoArchive::playVideo(const QString &relPath)
{
    // videoPath can return nothing for a relative path. That case and a missing file both show the
    // not-found message for 4 seconds.
    const std::optional<QString> path = DocumentCard::videoPath(archivePath(), relPath);
    if (!path || !QFile::exists(*path)) {
        SnackBar::show(this, QStringLiteral("فایل ویدیو یافت نشد"), QColor::fromRgba(AppTheme::Error), 4000);
        return;
    }
    // The system's opener says only that it failed: the reason it gives is its own.
    if (!Platform::urlOpener().openUrl(QUrl::fromLocalFile(*path)))
        SnackBar::show(this, QStringLiteral("خطا در پخش ویدیو: ") + noPlayerText(), QColor::fromRgba(AppTheme::Error));
}

// A cancelled or dismissed confirm ends the flow without changes. Otherwise the delete runs on the
// database thread, and done finishes only after the page has reloaded.
QFuture<void> videoArchive::deleteDocument(const DocumentRecord &document)
{
    auto done = started();
    QPointer<videoArchive> self(this);
    ArchiveConfirmDialog::ask(
        this, QStringLiteral("حذف سند"), deleteQuestion(document), QStringLiteral("حذف"),
        [self, done, document](std::optional<bool> answer) {
            if (!self || !answer.value_or(false)) {
                done->finish();
                return;
            }
            const QString root = self->archivePath();
            const qint64 id = document.id;
            ArchiveDb::run([root, id](ArchiveDatabase &db) {
                // Video names are read before the row is deleted, because they are looked up by
                // the document's id. File removals that fail are not reported.
                const QStringList videos = db.documents().getVideoFileNamesForDocument(id);
                db.documents().deleteDocument(id);
                for (const QString &rel : videos) {
                    if (const auto path = DocumentCard::videoPath(root, rel))
                        QFile::remove(*path);
                }
            }).then(self.data(), [self, done] {
                  self->reload().then([done] { done->finish(); });
              }).onFailed(self.data(), [self, done](const QException &e) {
                if (self)
                    SnackBar::show(self, QStringLiteral("خطا در حذف: ") + QString::fromUtf8(e.what()),
                                   QColor::fromRgba(AppTheme::Error));
                done->finish();
            });
        });
    return done->future();
}

// A bad archive path stops everything at once. A person without a recorded video goes straight to
// recording; otherwise the user must first confirm that the old video is replaced.
QFuture<void> videoArchive::openCameraForPerson(const DocumentRecord &document, const PersonRecord &person)
{
    if (!ArchiveCollector::isPathValid(archivePath())) {
        SnackBar::show(this, ArchivePageFrame::archiveMissingText(), QColor::fromRgba(AppTheme::Error), 2000);
        return QtFuture::makeReadyFuture();
    }
    auto done = started();
    QPointer<videoArchive> self(this);
    auto record = [self, done, document, person] {
        if (!self) {
            done->finish();
            return;
        }
        // Without a recorder the page shows recordingUnavailableText and uses a finished future,
        // so it still reloads.
        if (!self->m_recorder)
            SnackBar::show(self, recordingUnavailableText(), QColor::fromRgba(AppTheme::Error));
        QFuture<void> closed = self->m_recorder ? self->m_recorder(self, document, person)
                                                : QtFuture::makeReadyFuture();
        // The page reloads once the recorder's future completes, and done finishes after that
        // reload.
        closed.then(self.data(), [self, done] {
            if (!self) {
                done->finish();
                return;
            }
            self->reload().then([done] { done->finish(); });
        });
    };
    // The replace question is asked only when the person has both the recorded flag and a video
    // file name.
    if (!person.recorded || !person.videoFileName) {
        record();
        return done->future();
    }
    ArchiveConfirmDialog::ask(this, QStringLiteral("ضبط مجدد ویدیو"), reRecordQuestion(person.fullName),
                              QStringLiteral("ضبط مجدد"), [self, done, person, record](std::optional<bool> answer) {
                                  if (!self || !answer.value_or(false)) {
                                      done->finish();
                                      return;
                                  }
                                  const QString root = self->archivePath();
                                  // Failures to delete the old video or clear the row are ignored.
                                  ArchiveDb::run([root, person](ArchiveDatabase &db) {
                                      if (const auto path = DocumentCard::videoPath(root, *person.videoFileName))
                                          QFile::remove(*path);
                                      // The catch keeps the job from failing, so the then() that
                                      // follows still starts the recording.
                                      try {
                                          db.documents().clearPersonRecording(person.id);
                                      } catch (...) {
                                      }
                                  }).then(self.data(), record);
                              });
    return done->future();
}

// The PDF choice calls m_pdfPicker with the page, or shows pdfPickerUnavailableText when none is
// set. Both choices first check that the page still exists.
void videoArchive::addItemDialog()
{
    QPointer<videoArchive> self(this);
    auto *dialog = new AddChoiceDialog(
        this,
        [self] {
            if (!self)
                return;
            if (self->m_pdfPicker)
                self->m_pdfPicker(self);
            else
                SnackBar::show(self, pdfPickerUnavailableText(), QColor::fromRgba(AppTheme::Error));
        },
        [self] {
            if (self)
                self->openManualForm();
        });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

// This uses the same path check as recording. A confirmed form is inserted with the source
// "manual", and done finishes after the reload, or after the error's snack bar on failure.
QFuture<void> videoArchive::openManualForm()
{
    if (!ArchiveCollector::isPathValid(archivePath())) {
        SnackBar::show(this, ArchivePageFrame::archiveMissingText(), QColor::fromRgba(AppTheme::Error), 2000);
        return QtFuture::makeReadyFuture();
    }
    auto done = started();
    QPointer<videoArchive> self(this);
    ManualAddDialog::ask(this, QStringLiteral("افزودن دستی سند"))
        .then(this, [self, done](const std::optional<ManualAddResult> &result) {
            if (!self || !result) {
                done->finish();
                return;
            }
            result->insert(QStringLiteral("manual"))
                .then(self.data(), [self, done] { self->reload().then([done] { done->finish(); }); })
                .onFailed(self.data(), [self, done](const QException &e) {
                    if (self)
                        SnackBar::show(self, QStringLiteral("خطا در ذخیره سند: ") + QString::fromUtf8(e.what()),
                                       QColor::fromRgba(AppTheme::Error));
                    done->finish();
                });
        });
    return done->future();
}

} // namespace velunor
