/*
 * Runs the letters register page: a FloatingToolbarHost holding a stack of four views (spinner,
 * error, scrolling list, empty text), plus a toolbar and a pager. Data comes only through
 * m_loader, which by default runs LetterRegister::load through ArchiveDb::run. Each load bumps
 * m_loadGen, and only the reply for the latest generation is applied, so late replies are dropped.
 * Filters, the debounced search and paging change fields and then call loadCurrentPage. render()
 * redraws the views, toolbar and pager from fields, while renderList() rebuilds rows and runs only
 * after a load.
 */
#include "indicator/indicator_widget.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/floating_toolbar_host.h"
#include "core/ui/flow_layout.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_collector.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_tasks.h"
#include "core_archive/ui/archive_manager_menu.h"
#include "core_archive/ui/archive_page_frame.h"
#include "core_archive/ui/date_range_filter.h"
#include "indicator/app_toast.h"
#include "indicator/confirm_alert.h"
#include "indicator/letter_badges.h"
#include "indicator/letter_form_dialog.h"
#include "indicator/letter_input_filters.h"
#include "indicator/letter_printer.h"
#include "indicator/letter_view_dialog.h"
#include "indicator/letterhead_dialogs.h"
#include "indicator/register_icons.h"
#include "platform/platform.h"
#include "platform/url_opener.h"
#include <QtConcurrent/QtConcurrentRun>
#include <QUrl>

namespace velunor {

namespace {

// Shown when a failure carries no LetterException message.
const QString kLoadFailed = QStringLiteral("خطا در بارگذاری نامه‌ها");

IndicatorWidget::Loader defaultLoader()
{
    // The root, page and query are captured by value, so the database call does not depend on the
    // widget's fields changing afterwards.
    return [](const QString &root, int page, const LetterQuery &query) {
        return ArchiveDb::run(
            [root, page, query](ArchiveDatabase &db) { return LetterRegister::load(db.letters(), root, page, query); });
    };
}

} // namespace

IndicatorWidget::IndicatorWidget(SharedPreferencesManager &prefs, std::function<QFuture<void>()> changeArchivePath,
                                 std::function<void()> openArchiveFolder, QWidget *parent, Loader loader)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_onChangeArchivePath(std::move(changeArchivePath))
    , m_onOpenArchiveFolder(std::move(openArchiveFolder))
    , m_loader(loader ? std::move(loader) : defaultLoader())
{
    setObjectName(QStringLiteral("indicatorWidget"));
    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(SearchDebounceMs);
    // A debounced search always starts again from page 1.
    connect(m_debounce, &QTimer::timeout, this, [this] {
        m_page = 1;
        loadCurrentPage();
    });

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_host = new FloatingToolbarHost(this);
    outer->addWidget(m_host);

    m_results = new QStackedWidget;
    auto *spinnerPage = new QWidget;
    auto *spinnerLayout = new QVBoxLayout(spinnerPage);
    auto *spinner = new QProgressBar(spinnerPage);
    spinner->setObjectName(QStringLiteral("loadingSpinner"));
    // A 0..0 range turns the progress bar into a busy indicator.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 6);
    spinnerLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_errorLabel = new QLabel;
    m_errorLabel->setObjectName(QStringLiteral("loadError"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setAlignment(Qt::AlignCenter);
    m_errorLabel->setWordWrap(true);
    m_errorLabel->setStyleSheet(QStringLiteral("color: #D32F2F;"));
    auto *scroll = new QScrollArea;
    scroll->setObjectName(QStringLiteral("letterList"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->viewport()->setAutoFillBackground(false);
    m_listBody = new QWidget;
    m_listBody->setAutoFillBackground(false);
    m_listLayout = new QVBoxLayout(m_listBody);
    m_listLayout->setContentsMargins(16, 0, 16, 0);
    m_listLayout->setSpacing(8);
    // The trailing stretch keeps rows at the top; renderList keeps it by deleting while more than
    // one item remains and by inserting rows in front of it.
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listBody);
    m_emptyLabel = new QLabel;
    m_emptyLabel->setObjectName(QStringLiteral("emptyText"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    // Order matters: render() picks 0 for the spinner, 1 for the error, 2 for the list and 3 for
    // the empty text.
    m_results->addWidget(spinnerPage);
    m_results->addWidget(m_errorLabel);
    m_results->addWidget(scroll);
    m_results->addWidget(m_emptyLabel);

    m_host->setContent(m_results);
    m_host->setToolbar(buildToolbar());
    m_host->setPager(buildPager());
    m_host->setInsetLayout(m_listLayout);
    render();
}

IndicatorWidget::~IndicatorWidget() { m_debounce->stop(); }

int IndicatorWidget::pageCount() const { return LetterRegister::pageCount(m_total); }

bool IndicatorWidget::hasFilter() const
{
    // A search of only spaces does not count as a filter here, though query() still sends the raw
    // text.
    return !m_search->text().trimmed().isEmpty() || m_range || !m_kind.isEmpty() || !m_status.isEmpty()
        || !m_party.isEmpty();
}

LetterQuery IndicatorWidget::query() const
{
    LetterQuery q;
    q.text = m_search->text();
    q.kind = m_kind;
    q.status = m_status;
    q.party = m_party;
    q.range = m_range;
    return q;
}

QFuture<void> IndicatorWidget::initAndLoad()
{
    m_page = 1;
    return loadCurrentPage();
}

QFuture<void> IndicatorWidget::onPageOpened() { return reload(); }

QFuture<void> IndicatorWidget::reload() { return loadCurrentPage(); }

QFuture<void> IndicatorWidget::loadCurrentPage()
{
    // The generation captured here is compared with m_loadGen in every continuation, so only the
    // newest load may write fields.
    const int generation = ++m_loadGen;
    m_loading = true;
    m_error.reset();
    render();

    const QString root = m_prefs.getArchivePath();
    // An invalid archive path empties the page at once and returns a ready future, without calling
    // the loader.
    if (!ArchiveCollector::isPathValid(root)) {
        if (generation == m_loadGen) {
            m_items.clear();
            m_total = 0;
            m_totalAll = 0;
            m_nextNumber.clear();
            m_letterheadMissing = false;
            m_loading = false;
            renderList();
            render();
        }
        return QtFuture::makeReadyFuture();
    }

    // Shared so whichever continuation runs keeps the promise alive. It is finished on every path,
    // stale ones included, so the returned future always completes.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    m_loader(root, m_page, query())
        .then(this,
              [this, generation, promise](const LetterRegisterLoad &load) {
                  if (generation == m_loadGen) {
                      // The page number reported by the load replaces m_page, so the pager shows
                      // the page actually loaded.
                      m_page = load.pageNumber;
                      m_items = load.page.items;
                      m_total = load.page.total;
                      m_totalAll = load.stats.total;
                      m_nextNumber = load.stats.nextNumber;
                      m_contacts = load.contacts;
                      m_letterheadMissing = load.letterheadMissing;
                      m_loading = false;
                      renderList();
                      render();
                  }
                  promise->finish();
              })
        .onFailed(this,
                  [this, generation, promise](const QException &failure) {
                      const auto *letter = dynamic_cast<const LetterException *>(&failure);
                      // A LetterException's message is both logged and shown; any other QException
                      // is logged with what() but shown as kLoadFailed.
                      const QString detail = letter ? letter->message() : QString::fromUtf8(failure.what());
                      qWarning().noquote() << QStringLiteral("خطا در بارگذاری دفتر اندیکاتور: ") + detail;
                      if (generation == m_loadGen) {
                          // m_totalAll and m_nextNumber are kept on failure, so the stats line
                          // still shows the last known values.
                          m_items.clear();
                          m_total = 0;
                          m_loading = false;
                          m_error = letter ? letter->message() : kLoadFailed;
                          renderList();
                          render();
                      }
                      promise->finish();
                  })
        .onFailed(this, [this, generation, promise] {
            qWarning().noquote() << QStringLiteral("خطا در بارگذاری دفتر اندیکاتور: unknown failure");
            if (generation == m_loadGen) {
                m_items.clear();
                m_total = 0;
                m_loading = false;
                m_error = kLoadFailed;
                renderList();
                render();
            }
            promise->finish();
        });
    return done;
}

void IndicatorWidget::onSearchChanged(const QString &text)
{
    // Repeated text is ignored. Otherwise the debounce restarts, so the load runs SearchDebounceMs
    // after the last keystroke, while render() updates the clear button at once.
    if (text == m_lastSearch)
        return;
    m_lastSearch = text;
    m_debounce->start();
    render();
}

void IndicatorWidget::applyFilter(QString &field, const QString &value)
{
    // Unlike the search, a filter reloads from page 1 at once, even when the value is unchanged.
    field = value;
    m_page = 1;
    loadCurrentPage();
}

void IndicatorWidget::setKindFilter(const QString &kind) { applyFilter(m_kind, kind); }

void IndicatorWidget::setStatusFilter(const QString &status) { applyFilter(m_status, status); }

void IndicatorWidget::setPartyFilter(const QString &party) { applyFilter(m_party, party); }

void IndicatorWidget::setRangeFilter(std::optional<JalaliRange> range)
{
    m_range = range;
    m_page = 1;
    loadCurrentPage();
}

void IndicatorWidget::clearFilters()
{
    m_debounce->stop();
    m_lastSearch.clear();
    // Signals are blocked so clearing the field does not reach onSearchChanged and schedule a
    // second, debounced load.
    m_search->blockSignals(true);
    m_search->clear();
    m_search->blockSignals(false);
    m_range.reset();
    m_kind.clear();
    m_status.clear();
    m_party.clear();
    m_page = 1;
    render();
    loadCurrentPage();
}

void IndicatorWidget::nextPage()
{
    // Bounded by the page count derived from m_total; each call bumps the generation, so after
    // rapid clicks only the last reply is applied.
    if (m_page < pageCount()) {
        ++m_page;
        loadCurrentPage();
    }
}

void IndicatorWidget::previousPage()
{
    if (m_page > 1) {
        --m_page;
        loadCurrentPage();
    }
}

void IndicatorWidget::render()
{
    // Results area.
    if (m_loading) {
        // Loading wins over an error, an error over rows, and rows over the empty text.
        m_results->setCurrentIndex(0);
    } else if (m_error) {
        m_errorLabel->setText(*m_error);
        m_results->setCurrentIndex(1);
    } else if (!m_items.isEmpty()) {
        m_results->setCurrentIndex(2);
    } else {
        m_emptyLabel->setText(hasFilter() ? QStringLiteral("نتیجه‌ای یافت نشد")
                                          : QStringLiteral("نامه‌ای ثبت نشده است"));
        m_results->setCurrentIndex(3);
    }
    // The same condition that shows the pager below leaves room for it: 90 px under the list while
    // letters exist, 10 otherwise.
    m_host->setBottomInset(m_total == 0 ? 10 : 90);

    // Toolbar.
    m_addButton->setEnabled(!m_loading);
    m_refreshButton->setEnabled(!m_loading);
    m_managerButton->setEnabled(!m_loading);
    // A missing letterhead turns the button's icon, tint and border red.
    const QRgb letterheadColor = m_letterheadMissing ? Red700 : AppTheme::Primary;
    m_letterheadButton->setToolTip(m_letterheadMissing ? QStringLiteral("تنظیمات سربرگ (تنظیم نشده)")
                                                       : QStringLiteral("تنظیمات سربرگ"));
    m_letterheadButton->setIcon(registerIcon(RegisterIcon::Letterhead, QColor::fromRgba(letterheadColor)));
    m_letterheadButton->setStyleSheet(
        m_letterheadMissing
            ? QStringLiteral(
                "QToolButton { background: #FFEBEE; border: 1px solid rgba(211,47,47,90); border-radius: 10px; }")
            : QStringLiteral("QToolButton { background: rgba(57,118,223,25); border: none; border-radius: 10px; }"));
    m_letterheadButton->setProperty("missing", m_letterheadMissing);
    m_rangeButton->setRange(m_range);
    renderFilters();

    // Pager.
    m_pager->setVisible(m_total > 0);
    m_pageLabel->setText(ArchivePageFrame::pageText(m_page, pageCount()));
    m_countLabel->setText(ArchivePageFrame::countText(m_total) + QStringLiteral(" نامه"));
    // Both page buttons stay disabled while a load runs.
    m_previousButton->setEnabled(m_page >= 2 && !m_loading);
    m_nextButton->setEnabled(m_page < pageCount() && !m_loading);
}

void IndicatorWidget::renderFilters()
{
    const auto select = [](QComboBox *box, const QString &value) {
        const QSignalBlocker block(box);
        // findData returns -1 for an unknown value, which qMax turns into index 0, the "همه" item.
        // The blocker keeps this programmatic choice from firing the filter setters.
        box->setCurrentIndex(qMax(0, box->findData(value)));
    };
    // The party items are rebuilt only when the saved names or the choice changed:
    // an office may keep thousands of names.
    QStringList partyKey{m_party};
    partyKey.reserve(m_contacts.size() * 2 + 1);
    for (const LetterContact &contact : std::as_const(m_contacts))
        partyKey << contact.nameNorm << contact.name;
    if (partyKey != m_partyItemsKey) {
        m_partyItemsKey = partyKey;
        const QSignalBlocker block(m_partyBox);
        m_partyBox->clear();
        m_partyBox->addItem(QStringLiteral("همه"), QString());
        // found starts true when no party is chosen. A chosen party missing from the contacts gets
        // an item of its own, labelled with its stored value, so the box can still show it.
        bool found = m_party.isEmpty();
        for (const LetterContact &contact : std::as_const(m_contacts)) {
            m_partyBox->addItem(contact.name, contact.nameNorm);
            found = found || contact.nameNorm == m_party;
        }
        if (!found)
            m_partyBox->addItem(m_party, m_party);
    }
    select(m_kindBox, m_kind);
    select(m_statusBox, m_status);
    select(m_partyBox, m_party);
    for (QComboBox *box : {m_kindBox, m_statusBox, m_partyBox}) {
        box->setEnabled(!m_loading);
        box->setCursor(m_loading ? Qt::ForbiddenCursor : Qt::PointingHandCursor);
    }
    m_clearButton->setVisible(hasFilter());
    m_clearButton->setEnabled(!m_loading);

    m_stats->setVisible(!m_nextNumber.isEmpty());
    // The number is escaped because the label renders the <b> markup as rich text.
    m_nextNumberLabel->setText(QStringLiteral("شماره صادره بعدی: <b>%1</b>").arg(enToFa(m_nextNumber).toHtmlEscaped()));
    m_totalAllLabel->setText(QStringLiteral("تعداد کل نامه‌ها: ") + enToFa(QString::number(m_totalAll)));
}

void IndicatorWidget::renderList()
{
    // Rows are rebuilt only when a load has brought new items.
    while (m_listLayout->count() > 1) {
        // Rows are always taken from the front, so the stretch, which sits last, is the one item
        // left.
        QLayoutItem *item = m_listLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // The rows a window can show are built at once; the others right after the
    // first paint, so a page appears without waiting for its hidden rows.
    const int generation = m_loadGen;
    // Example: with VisibleRows at 10 and 25 items, rows 0 to 9 are built now and rows 10 to 24 on
    // the zero-delay timer.
    const int firstRows = qMin(int(m_items.size()), VisibleRows);
    for (int i = 0; i < firstRows; ++i)
        m_listLayout->insertWidget(i, recordCard(m_items.at(i)));
    if (firstRows < m_items.size()) {
        // A zero-delay single shot runs once pending events, the first paint among them, have been
        // handled.
        QTimer::singleShot(0, this, [this, generation, firstRows] {
            // The deferred rows are skipped when a newer load has started, so they never mix with
            // another page's items.
            if (generation != m_loadGen || m_loading)
                return;
            for (int i = firstRows; i < m_items.size(); ++i)
                m_listLayout->insertWidget(i, recordCard(m_items.at(i)));
        });
    }
}

} // namespace velunor
