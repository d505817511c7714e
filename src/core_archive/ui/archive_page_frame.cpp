/*
 * Provides a reusable archive list page: a floating toolbar with search, date range, refresh,
 * folder and manager buttons over a stacked view of spinner, empty text or record list, plus a
 * floating pager. Loads go through query(), whose answers are applied only if their generation
 * number is still the newest, so older answers are dropped. Search edits restart a single-shot
 * debounce timer that resets to page one and reloads. The manager menu is served by a swappable
 * ArchiveManagerUi singleton, and its sync, import and month deletion choices reload the page when
 * done. Callers must run buildFrame before the page shows anything, because render and the loaders
 * check for the built widgets.
 */
#include "core_archive/ui/archive_page_frame.h"

#include <QDebug>
#include <QException>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QtMath>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/floating_toolbar_host.h"
#include "core/ui/input_formatters.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_paths.h"
#include "core_archive/archive_tasks.h"
#include "core_archive/ui/archive_icons.h"
#include "core_archive/ui/archive_manager_dialogs.h"
#include "core_archive/ui/archive_month_delete_dialogs.h"
#include "core_archive/ui/date_range_filter.h"

namespace velunor {

namespace {

// The archive manager menu and its backup, import and month deletion flows.
class DefaultArchiveManagerUi : public ArchiveManagerUi {
public:
    // Each override forwards to the free dialog functions, so a replacement set through
    // setInstance can stub out the whole menu.
    QFuture<std::optional<ArchiveMenuAction>> showMenu(QWidget *context) override
    {
        return showArchiveManagerMenu(context);
    }
    QFuture<void> showBackup(QWidget *context, const QString &root) override
    {
        // The continuation drops the bool answer to match the interface's QFuture<void>.
        return ArchiveManagerDialogs::showBackup(context, root).then([](bool) {});
    }
    QFuture<void> showImport(QWidget *context, const QString &root) override
    {
        return ArchiveManagerDialogs::showImport(context, root).then([](bool) {});
    }
    QFuture<bool> showMonthDelete(QWidget *context, const QString &root) override
    {
        return ArchiveManagerDialogs::showMonthDelete(context, root);
    }
};

std::shared_ptr<ArchiveManagerUi> &managerUiSlot()
{
    // The default is created on first use and lives for the program's lifetime; setInstance
    // replaces what this slot holds.
    static std::shared_ptr<ArchiveManagerUi> slot = std::make_shared<DefaultArchiveManagerUi>();
    return slot;
}

QToolButton *toolbarButton(ArchiveIcon icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    // The 26 and 46 alpha steps give a faint primary tint at rest and a stronger one on hover.
    button->setIcon(archiveIcon(icon, QColor::fromRgba(AppTheme::Primary), 20));
    button->setIconSize(QSize(20, 20));
    button->setToolTip(tip);
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 10px; }"
                                         "QToolButton:hover { background: %2; }"
                                         "QToolButton:disabled { background: #EEF1F5; }")
                              .arg(AppTheme::withAlpha(AppTheme::Primary, 26).name(QColor::HexArgb),
                                   AppTheme::withAlpha(AppTheme::Primary, 46).name(QColor::HexArgb)));
    return button;
}

QToolButton *pageButton(ArchiveIcon icon, const QString &tip, const QString &name, QWidget *parent)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setToolTip(tip);
    button->setFixedSize(40, 40);
    button->setIconSize(QSize(18, 18));
    QIcon themed;
    // Separate Normal and Disabled pixmaps turn the arrow grey when a pager button is disabled at
    // the first or last page, or while loading.
    themed.addPixmap(archiveIcon(icon, QColor::fromRgba(AppTheme::Primary), 18).pixmap(18, 18), QIcon::Normal);
    themed.addPixmap(archiveIcon(icon, QColor(0x9E, 0x9E, 0x9E), 18).pixmap(18, 18), QIcon::Disabled);
    button->setIcon(themed);
    // A 20 px radius on a fixed 40 by 40 button draws it as a circle.
    button->setStyleSheet(QStringLiteral("QToolButton { background: %1; border: none; border-radius: 20px; }"
                                         "QToolButton:disabled { background: #EEEEEE; }")
                              .arg(AppTheme::withAlpha(AppTheme::Primary, 26).name(QColor::HexArgb)));
    return button;
}

void clearLayout(QVBoxLayout *layout)
{
    // takeAt(0) shrinks the layout each time and returns null once it is empty. Each item's widget
    // is deleted along with the item.
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget())
            delete widget;
        delete item;
    }
}

} // namespace

ArchiveManagerUi &ArchiveManagerUi::instance() { return *managerUiSlot(); }

void ArchiveManagerUi::setInstance(std::shared_ptr<ArchiveManagerUi> ui)
{
    // Passing null restores the default implementation, so the slot is never left empty.
    managerUiSlot() = ui ? std::move(ui) : std::make_shared<DefaultArchiveManagerUi>();
}

QWidget *archiveFloatingPanel(qreal radius, QWidget *parent)
{
    auto *panel = new QFrame(parent);
    // The style selects by object name so the border and radius do not cascade to the panel's
    // child widgets.
    panel->setObjectName(QStringLiteral("floatingPanel"));
    panel->setAttribute(Qt::WA_StyledBackground);
    panel->setStyleSheet(QStringLiteral("QFrame#floatingPanel { background: white; border: 1px solid #E0E0E0;"
                                        " border-radius: %1px; }")
                             .arg(radius));
    // The shadow effect is parented to the panel, so it is deleted with it.
    auto *shadow = new QGraphicsDropShadowEffect(panel);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 30));
    panel->setGraphicsEffect(shadow);
    return panel;
}

ArchivePageFrame::ArchivePageFrame(SharedPreferencesManager &prefs, ArchivePageSettings settings,
                                   std::function<QFuture<void>()> changeArchivePath,
                                   std::function<void()> openArchiveFolder, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_settings(std::move(settings))
    , m_changeArchivePath(std::move(changeArchivePath))
    , m_openArchiveFolder(std::move(openArchiveFolder))
{
    // The timer only runs the search after a pause of SearchDebounceMs, because every edit
    // restarts it through onSearchEdited.
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(SearchDebounceMs);
    connect(m_debounce, &QTimer::timeout, this, [this] {
        m_appliedSearch = searchText();
        m_page = 1;
        loadCurrentPage();
    });
}

ArchivePageFrame::~ArchivePageFrame()
{
    // Continuations already queued check m_disposed as well as their QPointer before touching the
    // page.
    m_disposed = true;
    m_debounce->stop();
}

void ArchivePageFrame::buildFrame()
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    FloatingToolbarHost::Metrics metrics;
    metrics.sideMargin = 10;
    metrics.toolbarTop = 10;
    metrics.pagerBottom = 16;
    // The host measures the toolbar's bottom edge (its 10 px margin included),
    // so 4 more leave the list's top inset at the toolbar's height plus 14.
    metrics.listGap = 4;
    // The starting height is the toolbar's 10 px top offset plus the 64 px that toolbarHeight also
    // assumes before the host exists.
    metrics.initialHeight = 10 + 64;
    metrics.bottomInset = m_settings.emptyBottomInset;
    m_host = new FloatingToolbarHost(metrics, this);
    outer->addWidget(m_host);

    // The stacked widget's three pages are chosen in render: loading takes precedence, then the
    // empty label when no items came back, then the list.
    m_views = new QStackedWidget;
    m_loadingView = makeLoadingView();
    m_loadingView->setObjectName(QStringLiteral("loadingView"));
    m_emptyLabel = new QLabel;
    m_emptyLabel->setObjectName(QStringLiteral("emptyView"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setFont(AppTheme::font(AppTheme::IranSans, 16));
    m_emptyLabel->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("recordList"));
    // The list body's layout puts the record rows above a stretch, so a short page stays at the
    // top.
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->viewport()->setAutoFillBackground(false);
    m_listBody = new QWidget;
    m_listBody->setObjectName(QStringLiteral("recordListBody"));
    m_listBody->setAutoFillBackground(false);
    auto *bodyLayout = new QVBoxLayout(m_listBody);
    bodyLayout->setContentsMargins(16, 0, 16, 0);
    bodyLayout->setSpacing(0);
    m_listLayout = new QVBoxLayout;
    m_listLayout->setContentsMargins(0, 0, 0, 0);
    m_listLayout->setSpacing(8);
    bodyLayout->addLayout(m_listLayout);
    bodyLayout->addStretch(1);
    m_scroll->setWidget(m_listBody);
    m_views->addWidget(m_loadingView);
    m_views->addWidget(m_emptyLabel);
    m_views->addWidget(m_scroll);

    m_host->setContent(m_views);
    m_toolbar = buildToolbar();
    m_host->setToolbar(m_toolbar);
    m_pager = buildPager();
    m_host->setPager(m_pager);
    m_host->setInsetLayout(bodyLayout);
    // The first render runs with m_items empty, m_itemCount zero and m_total zero, so it shows the
    // empty text with the pager hidden.
    render();
}

QWidget *ArchivePageFrame::makeLoadingView()
{
    auto *view = new QWidget;
    auto *layout = new QVBoxLayout(view);
    auto *spinner = new QProgressBar(view);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    // A range of 0 to 0 turns the progress bar into a busy indicator with no value.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 6);
    layout->addWidget(spinner, 0, Qt::AlignCenter);
    return view;
}

QWidget *ArchivePageFrame::buildToolbar()
{
    QWidget *panel = archiveFloatingPanel(18);
    panel->setObjectName(QStringLiteral("floatingPanel"));
    auto *row = new QHBoxLayout(panel);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);

    if (m_settings.hasAddButton) {
        m_addButton = new QPushButton(archiveIcon(ArchiveIcon::Add, Qt::white, 18), QStringLiteral("افزودن"), panel);
        m_addButton->setObjectName(QStringLiteral("addButton"));
        m_addButton->setCursor(Qt::PointingHandCursor);
        m_addButton->setFont(AppTheme::font(AppTheme::IranSans, 14, QFont::Bold));
        m_addButton->setStyleSheet(QStringLiteral("QPushButton { background: #1E88E5; color: white; border: none;"
                                                  " border-radius: 10px; padding: 8px 16px; }"
                                                  "QPushButton:disabled { background: #B0C4E8; }"));
        connect(m_addButton, &QPushButton::clicked, this, [this] { add(); });
        row->addWidget(m_addButton);
    }

    m_search = new QLineEdit(panel);
    m_search->setObjectName(QStringLiteral("searchField"));
    m_search->setPlaceholderText(m_settings.searchHint);
    m_search->setFont(AppTheme::font(AppTheme::IranSans, 14));
    m_search->addAction(archiveIcon(ArchiveIcon::Search, QColor::fromRgba(AppTheme::OnSurfaceVariant), 18),
                        QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(40);
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { border: 1px solid #C7CFDB; border-radius: 12px; padding: 0 8px; }"
                       "QLineEdit:focus { border-color: #3976DF; }"));
    // Every search edit passes through the shared input formatter before textChanged reaches the
    // page.
    installEditFilter(m_search, std::make_shared<SearchInputFormatter>());
    connect(m_search, &QLineEdit::textChanged, this, &ArchivePageFrame::onSearchEdited);
    // In AnyChange mode a cursor move also restarts the debounce, even when the text is unchanged;
    // TextChange mode filters repeats in onSearchEdited.
    if (m_settings.searchTrigger == ArchivePageSettings::SearchTrigger::AnyChange)
        connect(m_search, &QLineEdit::cursorPositionChanged, this, &ArchivePageFrame::onSearchEdited);
    row->addWidget(m_search, 1);

    // The filter button reports picks through setRange, which resets to page one and reloads.
    m_rangeButton = new DateRangeFilterButton(
        m_range, [this](std::optional<JalaliRange> range) { setRange(range); }, panel);
    m_rangeButton->setObjectName(QStringLiteral("rangeButton"));
    row->addWidget(m_rangeButton);

    m_refreshButton = toolbarButton(ArchiveIcon::Refresh, QStringLiteral("بروزرسانی"), QStringLiteral("refreshButton"),
                                    panel);
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { refresh(); });
    row->addWidget(m_refreshButton);
    auto *open = toolbarButton(ArchiveIcon::FolderOpen, QStringLiteral("باز کردن پوشه"),
                               QStringLiteral("openFolderButton"), panel);
    connect(open, &QToolButton::clicked, this, [this] {
        if (m_openArchiveFolder)
            m_openArchiveFolder();
    });
    row->addWidget(open);
    auto *change = toolbarButton(ArchiveIcon::FolderMove, QStringLiteral("تغییر محل بایگانی"),
                                 QStringLiteral("changeFolderButton"), panel);
    connect(change, &QToolButton::clicked, this, [this] { changeArchivePath(); });
    row->addWidget(change);
    m_managerButton = toolbarButton(ArchiveIcon::Manager, QStringLiteral("مدیریت بایگانی"),
                                    QStringLiteral("managerButton"), panel);
    connect(m_managerButton, &QToolButton::clicked, this, [this] { openArchiveManager(); });
    row->addWidget(m_managerButton);
    return panel;
}

QWidget *ArchivePageFrame::buildPager()
{
    // A pill: its corner radius of 50 is drawn as half its height.
    QWidget *pill = archiveFloatingPanel(26);
    pill->setObjectName(QStringLiteral("floatingPanel"));
    auto *row = new QHBoxLayout(pill);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(10);
    // A fixed size constraint makes the pill shrink and grow to its four children, so render calls
    // adjustSize after the texts change.
    row->setSizeConstraint(QLayout::SetFixedSize);
    m_previousButton = pageButton(ArchiveIcon::Back, QStringLiteral("صفحه قبل"), QStringLiteral("previousPage"), pill);
    connect(m_previousButton, &QToolButton::clicked, this, &ArchivePageFrame::previousPage);
    m_pageLabel = new QLabel(pill);
    m_pageLabel->setObjectName(QStringLiteral("pageText"));
    m_pageLabel->setFont(AppTheme::font(AppTheme::IranSans, 14, QFont::Bold));
    m_countChip = new QLabel(pill);
    m_countChip->setObjectName(QStringLiteral("countChip"));
    m_countChip->setFont(AppTheme::font(AppTheme::IranSans, 12));
    m_countChip->setStyleSheet(QStringLiteral("QLabel { background: %1; color: #0E2D63; border-radius: 10px;"
                                              " padding: 3px 10px; }")
                                   .arg(AppTheme::withAlpha(AppTheme::Primary, 30).name(QColor::HexArgb)));
    m_nextButton = pageButton(ArchiveIcon::Forward, QStringLiteral("صفحه بعد"), QStringLiteral("nextPage"), pill);
    connect(m_nextButton, &QToolButton::clicked, this, &ArchivePageFrame::nextPage);
    row->addWidget(m_previousButton);
    row->addWidget(m_pageLabel);
    row->addWidget(m_countChip);
    row->addWidget(m_nextButton);
    // The pager stays hidden until render finds a total above zero.
    pill->hide();
    return pill;
}

QString ArchivePageFrame::archivePath() const { return m_prefs.getArchivePath(); }

QString ArchivePageFrame::searchText() const { return m_search ? m_search->text() : QString(); }

qreal ArchivePageFrame::toolbarHeight() const
{
    // Reports the toolbar's own height without its top offset, and 64 before buildFrame has
    // created the host.
    return m_host ? m_host->toolbarHeight() - m_host->metrics().toolbarTop : 64;
}

int ArchivePageFrame::listBottomInset() const
{
    return m_host ? m_host->insets().bottom() : m_settings.emptyBottomInset;
}

QWidget *ArchivePageFrame::currentView() const { return m_views ? m_views->currentWidget() : nullptr; }

int ArchivePageFrame::pagesFor(qint64 total)
{
    // An empty or negative total still counts as one page. Otherwise the total is rounded up: two
    // full pages of PageSize plus one record need three.
    if (total <= 0)
        return 1;
    return int((total + PageSize - 1) / PageSize);
}

QString ArchivePageFrame::pageText(int page, int pages)
{
    return enToFa(QStringLiteral("صفحه %1 از %2").arg(page).arg(pages));
}

QString ArchivePageFrame::countText(qint64 total) { return enToFa(QString::number(total)); }

QString ArchivePageFrame::syncReport(qint64 first, const QString &middle, qint64 removed)
{
    return enToFa(QString::number(first) + middle + QString::number(removed)
                  + QStringLiteral(" مورد پاک‌سازی شد"));
}

QString ArchivePageFrame::archiveMissingText()
{
    return QStringLiteral(
        "محل ذخیره آرشیو انتخاب نشده نرم‌افزار را ری‌استارت کنید");
}

QString ArchivePageFrame::missingFileText() { return QStringLiteral("فایل این مورد در بایگانی موجود نیست"); }

bool ArchivePageFrame::isArchiveFile(const QString &root, const QString &path, const QString &suffix)
{
    // The first check is on the path as given. The canonical check below then rejects links that
    // resolve outside the root.
    if (!ArchivePaths::isInside(root, path))
        return false;
    const QFileInfo info(path);
    // The suffix compares without case, so "PDF" matches "pdf"; a missing path is not a file and
    // fails here.
    if (!info.isFile() || info.suffix().compare(suffix, Qt::CaseInsensitive) != 0)
        return false;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonicalPath = info.canonicalFilePath();
    // canonicalFilePath is empty when the root does not exist, which rejects the file.
    return !canonicalRoot.isEmpty() && ArchivePaths::isInside(canonicalRoot, canonicalPath);
}

void ArchivePageFrame::setLoading(bool loading)
{
    m_loading = loading;
    render();
}

void ArchivePageFrame::showNothing()
{
    // Clears both the items and the totals, so render shows the empty text and hides the pager.
    m_items.reset();
    m_itemCount = 0;
    m_total = 0;
    m_loading = false;
    clearLayout(m_listLayout);
    render();
}

void ArchivePageFrame::showArchiveMissing()
{
    SnackBar::show(this, archiveMissingText(), QColor::fromRgba(AppTheme::Error), 2000);
}

void ArchivePageFrame::render()
{
    if (!m_views)
        return;
    if (m_loading)
        m_views->setCurrentWidget(m_loadingView);
    else if (m_itemCount == 0) {
        m_emptyLabel->setText(emptyText());
        m_views->setCurrentWidget(m_emptyLabel);
    } else
        m_views->setCurrentWidget(m_scroll);

    const int pages = pagesFor(m_total);
    // Refresh and manager are disabled for the whole load, and add is disabled too when the
    // settings ask for it.
    m_refreshButton->setEnabled(!m_loading);
    m_managerButton->setEnabled(!m_loading);
    if (m_addButton)
        m_addButton->setEnabled(!(m_settings.addDisabledWhileLoading && m_loading));
    // Page buttons follow the current page against the page count from m_total, and both are
    // disabled while loading.
    m_previousButton->setEnabled(m_page >= 2 && !m_loading);
    m_nextButton->setEnabled(m_page < pages && !m_loading);
    m_pageLabel->setText(pageText(m_page, pages));
    m_countChip->setText(countText(m_total) + m_settings.countNoun);
    m_pager->setVisible(m_total > 0);
    m_pager->adjustSize();
    // The list's bottom inset switches between the paged and empty values from the settings,
    // depending on whether anything is listed.
    m_host->setBottomInset(m_total >= 1 ? m_settings.pagedBottomInset : m_settings.emptyBottomInset);
}

void ArchivePageFrame::loadFailed(const QString &detail)
{
    // Only logs a warning; emptying the list is left to queryFailed.
    qWarning().noquote() << QStringLiteral("خطا در بارگذاری فهرست بایگانی: ") + detail;
}

void ArchivePageFrame::rebuildList()
{
    if (!m_listLayout)
        return;
    // Updates are paused while the rows are torn down and rebuilt, so the body repaints once at
    // the end.
    m_listBody->setUpdatesEnabled(false);
    clearLayout(m_listLayout);
    // showItems is called only for a non-empty answer that actually carries items.
    if (m_itemCount > 0 && m_items.has_value())
        showItems(m_items, m_listLayout);
    m_listBody->setUpdatesEnabled(true);
}

QFuture<void> ArchivePageFrame::initAndLoad()
{
    m_page = 1;
    return loadCurrentPage();
}

// The returned future is discarded; the generation check in the load keeps an overlapping refresh
// from applying stale results.
void ArchivePageFrame::refresh() { initAndLoad(); }

QFuture<void> ArchivePageFrame::loadCurrentPage()
{
    // After disposal, no new generation starts and the caller gets an already finished future.
    if (m_disposed)
        return QtFuture::makeReadyFuture();
    // Each load takes a new generation number, which makes answers to any earlier load stale.
    const quint64 generation = ++m_loadGeneration;
    setLoading(true);

    const QString root = archivePath();
    // An invalid root ends the load at once with the empty view; showNothing also clears the
    // loading flag.
    if (!ArchiveCollector::isPathValid(root)) {
        showNothing();
        return QtFuture::makeReadyFuture();
    }

    // The promise is finished on every path: applied, stale, failed or cancelled. It never carries
    // the error itself.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QFuture<void> finished = done->future();
    // Depending on the settings, the query uses the text last applied by the debounce or the live
    // field text.
    const QString search = m_settings.searchFromLastDebounce ? m_appliedSearch : searchText();
    const std::optional<JalaliRange> range = m_range;
    QPointer<ArchivePageFrame> self(this);

    auto applyAnswer = [self, generation, done](const ArchivePageAnswer &answer) {
        if (self && !self->m_disposed)
            self->apply(answer, generation);
        done->finish();
    };
    auto failed = [done] { done->finish(); };

    query(m_page, range, search, root)
        .then(this,
              [self, generation, range, search, root, applyAnswer, failed](const ArchivePageAnswer &first) {
                  // A stale or torn-down load only finishes its promise and leaves the page as the
                  // newer load sets it.
                  if (!self || self->m_disposed || generation != self->m_loadGeneration)
                      return failed();
                  // An answer that names its own page is taken as is, and the current page follows
                  // it.
                  if (first.page) {
                      self->m_page = *first.page;
                      return applyAnswer(first);
                  }
                  const int pages = pagesFor(first.total);
                  // When the total has shrunk below the current page, the page is clamped and
                  // queried again. For example, page 5 with a total of three pages becomes a
                  // second query for page 3.
                  if (pages < self->m_page && self->m_page > 1) {
                      self->m_page = pages;
                      self->query(pages, range, search, root)
                          .then(self.data(), applyAnswer)
                          .onFailed(self.data(),
                                    [self, generation, failed](const QException &e) {
                                        if (self)
                                            self->queryFailed(generation, e);
                                        failed();
                                    })
                          .onCanceled(self.data(), failed);
                      return;
                  }
                  applyAnswer(first);
              })
        .onFailed(this,
                  [self, generation, failed](const QException &e) {
                      if (self)
                          self->queryFailed(generation, e);
                      failed();
                  })
        .onCanceled(this, failed);
    return finished;
}

void ArchivePageFrame::queryFailed(quint64 generation, const QException &error)
{
    // Every failed query leaves its console line; only the newest load empties the list.
    loadFailed(QString::fromUtf8(error.what()));
    if (!m_disposed && generation == m_loadGeneration)
        showNothing();
}

void ArchivePageFrame::apply(const ArchivePageAnswer &answer, quint64 generation)
{
    // A second generation check, since apply is also reached from the clamped re-query.
    if (generation != m_loadGeneration)
        return;
    // The answer's items replace the current ones and the loading flag is cleared before the list
    // and controls are redrawn.
    m_items = answer.items;
    m_itemCount = answer.count;
    m_total = answer.total;
    m_loading = false;
    rebuildList();
    render();
}

void ArchivePageFrame::onSearchEdited()
{
    // In TextChange mode an edit that leaves the text equal to the last seen value does not
    // restart the timer.
    if (m_settings.searchTrigger == ArchivePageSettings::SearchTrigger::TextChange) {
        const QString text = m_search->text();
        if (text == m_lastSearch)
            return;
        m_lastSearch = text;
    }
    m_debounce->start();
}

bool ArchivePageFrame::flushSearch()
{
    // Returns true only when a search was pending; it then runs that search at once instead of
    // waiting for the timer.
    if (!m_debounce->isActive())
        return false;
    m_debounce->stop();
    m_appliedSearch = searchText();
    m_page = 1;
    loadCurrentPage();
    return true;
}

void ArchivePageFrame::setRange(std::optional<JalaliRange> range)
{
    m_range = range;
    // Keeps the filter button showing the range even when setRange is called from outside the
    // button.
    if (m_rangeButton)
        m_rangeButton->setRange(range);
    m_page = 1;
    loadCurrentPage();
}

void ArchivePageFrame::nextPage()
{
    // Stops at the last page, so extra clicks do not start loads past the end.
    if (m_page < pages()) {
        ++m_page;
        loadCurrentPage();
    }
}

void ArchivePageFrame::previousPage()
{
    if (m_page > 1) {
        --m_page;
        loadCurrentPage();
    }
}

QFuture<void> ArchivePageFrame::changeArchivePath()
{
    // The spinner shows while the path-change callback runs; the reload below clears it.
    setLoading(true);
    // Without a callback, a ready future still goes through the watcher, so the page reloads all
    // the same.
    QFuture<void> change = m_changeArchivePath ? m_changeArchivePath() : QtFuture::makeReadyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<ArchivePageFrame> self(this);
    // Cancelled or failed, the page loads again all the same: that ends the spinner.
    auto reload = [self, done] {
        if (!self || self->m_disposed) {
            done->finish();
            return;
        }
        self->initAndLoad().then([done] { done->finish(); });
    };
    // A watcher sees every end of the callback's future: finished, failed or cancelled.
    auto *watcher = new QFutureWatcher<void>(this);
    // The watcher is parented to the page and deletes itself after its one finished signal.
    connect(watcher, &QFutureWatcher<void>::finished, this, [watcher, reload] {
        watcher->deleteLater();
        reload();
    });
    watcher->setFuture(change);
    return done->future();
}

void ArchivePageFrame::openArchiveManager()
{
    const QString root = archivePath();
    if (!ArchiveCollector::isPathValid(root)) {
        // Silent ends quietly and SnackBar warns and ends; any other setting still opens the menu
        // with the invalid root.
        if (m_settings.managerRootCheck == ArchivePageSettings::ManagerRootCheck::Silent)
            return;
        if (m_settings.managerRootCheck == ArchivePageSettings::ManagerRootCheck::SnackBar) {
            showArchiveMissing();
            return;
        }
    }
    QPointer<ArchivePageFrame> self(this);
    // The menu's answer is dropped when nothing was chosen or the page has gone.
    ArchiveManagerUi::instance().showMenu(this).then(this, [self, root](std::optional<ArchiveMenuAction> choice) {
        if (!choice || !self || self->m_disposed)
            return;
        self->runManagerChoice(*choice, root);
    });
}

QFuture<void> ArchivePageFrame::runManagerChoice(ArchiveMenuAction choice, const QString &root)
{
    QPointer<ArchivePageFrame> self(this);
    auto stillShown = [self] { return self && !self->m_disposed; };
    switch (choice) {
    case ArchiveMenuAction::sync:
        return syncWithDisk(false);
    case ArchiveMenuAction::rebuild:
        return syncWithDisk(true);
    case ArchiveMenuAction::backup:
        return ArchiveManagerUi::instance().showBackup(this, root);
    case ArchiveMenuAction::importBackup:
        // After an import the current page is reloaded, keeping the page number.
        return ArchiveManagerUi::instance().showImport(this, root).then(this, [self, stillShown] {
            if (stillShown())
                self->loadCurrentPage();
        });
    case ArchiveMenuAction::deleteMonth:
        // After a month deletion that ran, the list goes back to page one, since the deleted
        // month's records may have held the current page. A backup needs no reload.
        return ArchiveManagerUi::instance().showMonthDelete(this, root).then(this, [self, stillShown](bool deleted) {
            if (deleted && stillShown()) {
                self->m_page = 1;
                self->loadCurrentPage();
            }
        });
    }
    return QtFuture::makeReadyFuture();
}

QFuture<void> ArchivePageFrame::syncWithDisk(bool full)
{
    const QString root = archivePath();
    // With an invalid root nothing is reconciled and the caller gets an already finished future.
    if (!ArchiveCollector::isPathValid(root))
        return QtFuture::makeReadyFuture();
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    QPointer<ArchivePageFrame> self(this);
    auto finish = [self, done](const ArchiveService::Result &result) {
        if (!self || self->m_disposed) {
            done->finish();
            return;
        }
        // Only a successful result shows the report. Its first number comes from the counter named
        // in the settings, and its second from "removed".
        if (result && result->success) {
            const ArchivePageSettings &s = self->m_settings;
            SnackBar::show(
                self, syncReport(result->count(s.syncFirstKey), s.syncMiddle, result->count(QStringLiteral("removed"))),
                QColor::fromRgba(AppTheme::SnackBackground));
        }
        // Every outcome reloads the current page, and done finishes only after that reload ends.
        self->loadCurrentPage().then([done] { done->finish(); });
    };
    ArchiveService::instance()
        .reconcile(this, root, full)
        .then(this, finish)
        .onFailed(this, [finish] { finish(std::nullopt); })
        .onCanceled(this, [finish] { finish(std::nullopt); });
    return done->future();
}

} // namespace velunor
