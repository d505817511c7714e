/*
 * Runs the full-window page that hosts a CameraWidget for one document and one party, and reports
 * how it ended through a shared QPromise. open parents the page to the window and filters the
 * window's resizes so the page keeps covering it. The constructor shows a spinner while
 * _prepareDirectory resolves the document folder on the database thread; only then is the recorder
 * built, with callbacks into the page. A saved video is marked on the party through markRecorded,
 * and close finishes the promise with the stored path only after that succeeds. Back actions close
 * with no path unless recording is under way, and the destructor finishes an unfinished promise
 * with no path.
 */
#include "camera_section/camera_record_page.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/menu_icons.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_db_thread.h"

namespace velunor {

namespace {

constexpr int AppBarHeight = 56;
// How long, in ms, the snack bar asking to stop the recording first stays up.
constexpr int StopFirstMs = 2000;

// Marks the party recorded with the stored path, on the database thread.
QFuture<void> markRecorded(const QString &root, qint64 personId, const QString &storedPath)
{
    // The lambda captures copies only, so it can run after the page is gone; each run initialises
    // the database at the archive root before the update.
    return ArchiveDb::run([root, personId, storedPath](ArchiveDatabase &db) {
        db.initialize(root);
        db.documents().updatePersonRecorded(personId, storedPath);
    });
}

} // namespace

CameraRecordPage::CameraRecordPage(SharedPreferencesManager &prefs, DocumentRecord document, PersonRecord person,
                                   CameraServices services, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_document(std::move(document))
    , m_person(std::move(person))
    , m_services(std::move(services))
    , m_result(std::make_shared<QPromise<std::optional<QString>>>())
{
    setObjectName(QStringLiteral("cameraRecordPage"));
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::black);
    setPalette(palette);
    // Started at once, so the future handed out by open reports as running until close or the
    // destructor finishes it.
    m_result->start();

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *appBar = new WindowDragArea;
    appBar->setObjectName(QStringLiteral("appBar"));
    appBar->setFixedHeight(AppBarHeight);
    appBar->setAttribute(Qt::WA_StyledBackground);
    appBar->setStyleSheet(QStringLiteral("QWidget#appBar{background:#3976DF;}"));
    auto *bar = new QHBoxLayout(appBar);
    bar->setContentsMargins(8, 0, 16, 0);
    bar->setSpacing(8);
    auto *back = new QToolButton;
    back->setObjectName(QStringLiteral("backButton"));
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setIconSize(QSize(24, 24));
    // The back arrow points toward the reading start.
    back->setIcon(menuIconPixmap(layoutDirection() == Qt::RightToLeft ? MenuIcon::ArrowForward : MenuIcon::ArrowBack,
                                 24, Qt::white));
    back->setStyleSheet(QStringLiteral("QToolButton{border:none;padding:6px;border-radius:18px;}"
                                       "QToolButton:hover{background:rgba(255,255,255,40);}"));
    connect(back, &QToolButton::clicked, this, &CameraRecordPage::requestBack);
    m_title = new QLabel(titleText(m_document.docId, m_person.fullName));
    m_title->setObjectName(QStringLiteral("pageTitle"));
    m_title->setTextFormat(Qt::PlainText);
    m_title->setStyleSheet(QStringLiteral("color:white;font-size:18px;font-weight:bold;"));
    // Transparent to the mouse, so presses on the title go to the app bar beneath it.
    m_title->setAttribute(Qt::WA_TransparentForMouseEvents);
    bar->addWidget(back);
    bar->addWidget(m_title, 1);
    column->addWidget(appBar);

    m_body = new QStackedWidget;
    m_body->setObjectName(QStringLiteral("pageBody"));
    auto *progress = new QWidget;
    progress->setObjectName(QStringLiteral("preparing"));
    auto *centre = new QVBoxLayout(progress);
    centre->addWidget(new BusySpinner(QColor::fromRgba(AppTheme::Primary), 40), 0, Qt::AlignCenter);
    m_body->addWidget(progress);
    column->addWidget(m_body, 1);

    _prepareDirectory();
}

CameraRecordPage::~CameraRecordPage()
{
    // The recorder ends its camera while the page is whole; nothing it reports
    // from here on reaches the page.
    m_closed = true;
    // A video the recorder still files during this teardown goes to the markRecorded fallback in
    // onVideoSaved rather than to the page.
    delete m_recorder;
    // When close already ran, the promise is finished and left alone; otherwise the caller of open
    // gets no path.
    if (!m_result->future().isFinished()) {
        m_result->addResult(std::nullopt);
        m_result->finish();
    }
}

QFuture<std::optional<QString>> CameraRecordPage::open(QWidget *context, SharedPreferencesManager &prefs,
                                                       const DocumentRecord &document, const PersonRecord &person,
                                                       CameraServices services)
{
    QWidget *window = context->window();
    auto *page = new CameraRecordPage(prefs, document, person, std::move(services), window);
    // Parented to the top-level window and sized to it; the event filter installed next keeps that
    // size on later resizes.
    page->setGeometry(window->rect());
    window->installEventFilter(page);
    page->show();
    page->raise();
    page->setFocus();
    return page->result();
}

QString CameraRecordPage::titleText(const QString &docId, const QString &fullName)
{
    return enToFa(QStringLiteral("ضبط ویدیو برای سند \"%1\" و شخص \"%2\"").arg(leftToRight(docId), fullName));
}

QString CameraRecordPage::stopFirstText() { return QStringLiteral("ابتدا ضبط را متوقف کنید"); }
QString CameraRecordPage::markFailedPrefix() { return QStringLiteral("خطا در ثبت ویدیو: "); }

void CameraRecordPage::_prepareDirectory()
{
    const QString root = m_prefs.getArchivePath();
    const qint64 documentId = m_document.id;
    QPointer<CameraRecordPage> self(this);
    ArchiveDb::run([root, documentId](ArchiveDatabase &db) {
        // Throwing makes the future fail, which lands in onFailed below and leaves the page on its
        // spinner.
        if (!ArchiveCollector::isPathValid(root))
            throw ArchiveError(ArchiveError::Kind::Invalid, QStringLiteral("archive folder missing"));
        db.initialize(root);
        return db.documents().resolveDocumentDir(documentId);
    })
        .then(this,
              [self](const QString &docDir) {
                  // The QPointer guards against a deleted page; m_closed against a page that is
                  // closed but not yet deleted.
                  if (!self || self->m_closed)
                      return;
                  self->m_docDir = docDir;
                  self->m_loading = false;
                  CameraWidgetConfig config;
                  config.docId = self->m_document.docId;
                  config.personName = self->m_person.fullName;
                  config.docDir = docDir;
                  // Read again here and captured by value with the person id, so the fallback
                  // below can mark the party even after the page is gone.
                  const QString archiveRoot = self->m_prefs.getArchivePath();
                  const qint64 personId = self->m_person.id;
                  // When the page is gone or closed, the video is still marked on the party, but
                  // nothing waits for the result.
                  config.onVideoSaved = [self, archiveRoot, personId](const QString &storedPath) {
                      if (self && !self->m_closed)
                          self->_onVideoSaved(storedPath);
                      else
                          markRecorded(archiveRoot, personId, storedPath);
                  };
                  config.onRecordingStateChanged = [self](bool recording) {
                      if (self && !self->m_closed)
                          self->_onRecordingStateChanged(recording);
                  };
                  self->m_recorder = new CameraWidget(self->m_prefs, config, self->m_services);
                  self->m_body->addWidget(self->m_recorder);
                  self->m_body->setCurrentWidget(self->m_recorder);
              })
        .onFailed(this, [self] {
            // The page stays on its progress indicator; the back arrow leaves it.
            if (self)
                self->m_loading = false;
        });
}

void CameraRecordPage::_onRecordingStateChanged(bool recording) { m_isRecording = recording; }

void CameraRecordPage::_onVideoSaved(const QString &storedPath)
{
    // m_saved blocks a second save while the first mark is in flight; it is cleared again only
    // when marking fails.
    if (m_saved)
        return;
    m_saved = true;
    QPointer<CameraRecordPage> self(this);
    markRecorded(m_prefs.getArchivePath(), m_person.id, storedPath)
        .then(this,
              [self, storedPath] {
                  // Closing only after the mark succeeds means a path in the result is always one
                  // already recorded on the party.
                  if (self)
                      self->close(storedPath);
              })
        .onFailed(this, [self](const ArchiveError &error) {
            // Not filed on the party: the page stays so the party can be recorded again.
            if (!self || self->m_closed)
                return;
            self->m_saved = false;
            SnackBar::show(self, markFailedPrefix() + error.message(), QColor::fromRgba(AppTheme::Error));
        });
}

void CameraRecordPage::_showRecordingSnack()
{
    SnackBar::show(this, stopFirstText(), QColor::fromRgba(AppTheme::Error), StopFirstMs);
}

void CameraRecordPage::requestBack()
{
    // While recording the page cannot be left; the snack bar asks to stop first.
    if (m_isRecording) {
        _showRecordingSnack();
        return;
    }
    close(std::nullopt);
}

void CameraRecordPage::close(const std::optional<QString> &storedPath)
{
    // Repeat calls are ignored, so the promise gets one result and closed is emitted once.
    if (m_closed)
        return;
    m_closed = true;
    m_result->addResult(storedPath);
    m_result->finish();
    emit closed();
    hide();
    // deleteLater rather than delete: close can run from a slot of one of the page's own children,
    // such as the back button.
    deleteLater();
}

void CameraRecordPage::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        requestBack();
        return;
    }
    QWidget::keyPressEvent(event);
}

void CameraRecordPage::mouseReleaseEvent(QMouseEvent *event)
{
    if (event->button() == Qt::BackButton) {
        requestBack();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

bool CameraRecordPage::eventFilter(QObject *watched, QEvent *event)
{
    // The page follows its parent's size; the event is passed on, not consumed.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

} // namespace velunor
