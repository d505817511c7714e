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

const QString kTablesMissing = QStringLiteral(
    "جدول‌های دفتر اندیکاتور در بایگانی ساخته نشده‌اند. نرم‌افزار را ریاستارت کنید.");
const QString kLoadFailed = QStringLiteral("خطا در بارگذاری نامه‌ها");
const QString kNoArchive = QStringLiteral(
    "محل ذخیره آرشیو انتخاب نشده نرم‌افزار را ریاستارت کنید");
constexpr QRgb kRed700 = 0xFFD32F2F;
constexpr QRgb kRed = 0xFFF44336;

IndicatorWidget::Loader defaultLoader()
{
    return [](const QString &root, int page, const LetterQuery &query) {
        return ArchiveDb::run(
            [root, page, query](ArchiveDatabase &) { return LetterRegister::load(root, page, query); });
    };
}

void setTextColor(QWidget *widget, QRgb color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, QColor::fromRgba(color));
    widget->setPalette(palette);
}

// A white floating card with a soft shadow, painted in its own margin: a blur
// effect would be redrawn on every frame of the list scrolling beneath it.
class FloatingCard : public QWidget {
public:
    static constexpr int Shadow = 6;

    explicit FloatingCard(int radius)
        : m_radius(radius)
    {
        setObjectName(QStringLiteral("floatingCard"));
    }
    void setContentLayout(QLayout *layout, const QMargins &padding)
    {
        layout->setContentsMargins(padding + QMargins(Shadow, Shadow - 2, Shadow, Shadow + 2));
        setLayout(layout);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        const QRectF card = QRectF(rect()).adjusted(Shadow, Shadow - 2, -Shadow, -Shadow - 2);
        for (int i = Shadow; i > 0; --i) {
            p.setBrush(QColor(0, 0, 0, 5));
            p.drawRoundedRect(card.adjusted(-i, -i + 3, i, i + 3), m_radius + i, m_radius + i);
        }
        p.setBrush(Qt::white);
        p.drawRoundedRect(card, m_radius, m_radius);
    }

private:
    int m_radius;
};

// A square icon button tinted with its colour at alpha 25.
QToolButton *tintedButton(RegisterIcon icon, const QString &tip, QRgb color, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setCursor(Qt::PointingHandCursor);
    b->setIconSize(QSize(20, 20));
    b->setFixedSize(38, 38);
    b->setProperty("tint", QColor::fromRgba(color));
    b->setIcon(registerIcon(icon, QColor::fromRgba(color)));
    const QColor c = QColor::fromRgba(color);
    b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(%1,%2,%3,25); border: none; border-radius: 10px; }"
                                    "QToolButton:hover { background: rgba(%1,%2,%3,45); }"
                                    "QToolButton:disabled { background: rgba(0,0,0,12); }")
                         .arg(c.red())
                         .arg(c.green())
                         .arg(c.blue()));
    return b;
}

QToolButton *rowButton(RegisterIcon icon, const QString &tip, QRgb color, const QString &name, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setToolTip(tip);
    b->setIcon(registerIcon(icon, QColor::fromRgba(color), 20));
    b->setIconSize(QSize(20, 20));
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

// A letter row: a click outside its buttons opens the letter.
class RecordRow : public QWidget {
public:
    RecordRow(std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

QWidget *iconFact(RegisterIcon icon, const QString &text, QWidget *parent)
{
    auto *w = new QWidget(parent);
    auto *row = new QHBoxLayout(w);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto *pic = new QLabel(w);
    pic->setPixmap(registerIcon(icon, QColor::fromRgba(AppTheme::OnSurfaceVariant), 14).pixmap(14, 14));
    auto *label = new QLabel(text, w);
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(AppTheme::Vazir, 12));
    setTextColor(label, AppTheme::OnSurfaceVariant);
    row->addWidget(pic);
    row->addWidget(label);
    return w;
}

// A label whose one line ends in an ellipsis when it does not fit.
class ElidingLabel : public QLabel {
public:
    ElidingLabel(const QString &text, QWidget *parent)
        : QLabel(parent)
        , m_full(text)
    {
        setTextFormat(Qt::PlainText);
        setMinimumWidth(20);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        setToolTip(text.size() > 60 ? text : QString());
    }
    QString fullText() const { return m_full; }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        setText(fontMetrics().elidedText(m_full, Qt::ElideRight, width()));
    }

private:
    QString m_full;
};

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
    m_listLayout->addStretch(1);
    scroll->setWidget(m_listBody);
    m_emptyLabel = new QLabel;
    m_emptyLabel->setObjectName(QStringLiteral("emptyText"));
    m_emptyLabel->setAlignment(Qt::AlignCenter);
    m_emptyLabel->setStyleSheet(QStringLiteral("color: #5E6A82;"));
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

QWidget *IndicatorWidget::buildToolbar()
{
    auto *card = new FloatingCard(16);
    auto *column = new QVBoxLayout;
    card->setContentLayout(column, QMargins(12, 10, 12, 10));
    column->setSpacing(8);

    auto *first = new QHBoxLayout;
    first->setSpacing(8);
    m_addButton = new QPushButton(registerIcon(RegisterIcon::Add, Qt::white), QStringLiteral("ثبت نامه"), card);
    m_addButton->setObjectName(QStringLiteral("addLetter"));
    m_addButton->setCursor(Qt::PointingHandCursor);
    m_addButton->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::Bold));
    m_addButton->setStyleSheet(QStringLiteral(
        "QPushButton { background: #448AFF; color: white; border: none; border-radius: 10px; padding: 8px 16px; }"
        "QPushButton:disabled { background: #B0C4E8; }"));
    connect(m_addButton, &QPushButton::clicked, this, [this] { openForm(); });
    first->addWidget(m_addButton);

    m_search = new QLineEdit(card);
    m_search->setObjectName(QStringLiteral("searchBox"));
    m_search->setPlaceholderText(QStringLiteral("شماره / موضوع / گیرنده / فرستنده"));
    m_search->addAction(registerIcon(RegisterIcon::Search, QColor::fromRgba(AppTheme::OnSurfaceVariant)),
                        QLineEdit::LeadingPosition);
    m_search->setMinimumHeight(38);
    installLetterFilter(m_search, &LetterFilters::search);
    connect(m_search, &QLineEdit::textChanged, this, &IndicatorWidget::onSearchChanged);
    first->addWidget(m_search, 1);

    m_rangeButton = new DateRangeFilterButton(
        m_range, [this](std::optional<JalaliRange> range) { setRangeFilter(range); }, card);
    first->addWidget(m_rangeButton);

    m_letterheadButton = tintedButton(RegisterIcon::Letterhead, QStringLiteral("تنظیمات سربرگ"), AppTheme::Primary,
                                      QStringLiteral("letterheadButton"), card);
    connect(m_letterheadButton, &QToolButton::clicked, this, &IndicatorWidget::openLetterhead);
    first->addWidget(m_letterheadButton);
    m_refreshButton = tintedButton(RegisterIcon::Refresh, QStringLiteral("بروزرسانی"), AppTheme::Primary,
                                   QStringLiteral("refreshButton"), card);
    connect(m_refreshButton, &QToolButton::clicked, this, [this] { onPageOpened(); });
    first->addWidget(m_refreshButton);
    auto *open = tintedButton(RegisterIcon::Folder, QStringLiteral("باز کردن پوشه"), AppTheme::Primary,
                              QStringLiteral("openFolderButton"), card);
    connect(open, &QToolButton::clicked, this, [this] {
        if (m_onOpenArchiveFolder)
            m_onOpenArchiveFolder();
    });
    first->addWidget(open);
    auto *change = tintedButton(RegisterIcon::SwapFolder, QStringLiteral("تغییر محل بایگانی"), AppTheme::Primary,
                                QStringLiteral("changeArchiveButton"), card);
    connect(change, &QToolButton::clicked, this, &IndicatorWidget::changeArchivePath);
    first->addWidget(change);
    m_managerButton = tintedButton(RegisterIcon::Manager, QStringLiteral("مدیریت بایگانی"), AppTheme::Primary,
                                   QStringLiteral("managerButton"), card);
    connect(m_managerButton, &QToolButton::clicked, this, &IndicatorWidget::openManager);
    first->addWidget(m_managerButton);
    column->addLayout(first);
    column->addWidget(buildFiltersRow());
    return card;
}

QWidget *IndicatorWidget::buildFiltersRow()
{
    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("filtersRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // The filters wrap onto a second line rather than squeeze a label when the
    // page is narrow or the range button beside the search box has grown.
    auto *filters = new QWidget(row);
    filters->setObjectName(QStringLiteral("filters"));
    auto *flow = new FlowLayout(filters, 0, 10, 6);
    layout->addWidget(filters, 1);
    auto addBox = [&](const QString &label, int width, const QString &name) {
        auto *group = new QWidget(filters);
        auto *pair = new QHBoxLayout(group);
        pair->setContentsMargins(0, 0, 0, 0);
        pair->setSpacing(6);
        auto *caption = new QLabel(label, group);
        caption->setTextFormat(Qt::PlainText);
        caption->setStyleSheet(QStringLiteral("color: #5E6A82;"));
        caption->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        auto *box = new QComboBox(group);
        box->setObjectName(name);
        box->setFixedWidth(width);
        box->setFixedHeight(36);
        pair->addWidget(caption);
        pair->addWidget(box);
        flow->addWidget(group);
        return box;
    };
    m_kindBox = addBox(QStringLiteral("نوع"), 110, QStringLiteral("kindFilter"));
    m_kindBox->addItem(QStringLiteral("همه"), QString());
    m_kindBox->addItem(QStringLiteral("صادره"), LetterKind::Out);
    m_kindBox->addItem(QStringLiteral("وارده"), LetterKind::In);
    connect(m_kindBox, &QComboBox::activated, this,
            [this](int i) { setKindFilter(m_kindBox->itemData(i).toString()); });

    m_statusBox = addBox(QStringLiteral("وضعیت"), 140, QStringLiteral("statusFilter"));
    m_statusBox->addItem(QStringLiteral("همه"), QString());
    for (const QString &status : letterStatuses())
        m_statusBox->addItem(letterStatusLabel(status), status);
    connect(m_statusBox, &QComboBox::activated, this,
            [this](int i) { setStatusFilter(m_statusBox->itemData(i).toString()); });

    m_partyBox = addBox(QStringLiteral("گیرنده/فرستنده"), 170, QStringLiteral("partyFilter"));
    connect(m_partyBox, &QComboBox::activated, this,
            [this](int i) { setPartyFilter(m_partyBox->itemData(i).toString()); });

    m_clearButton = new QPushButton(registerIcon(RegisterIcon::FilterOff, QColor::fromRgba(AppTheme::Primary), 18),
                                    QStringLiteral("پاک کردن جستجو"), filters);
    m_clearButton->setObjectName(QStringLiteral("clearFilters"));
    m_clearButton->setProperty("variant", QStringLiteral("text"));
    m_clearButton->setCursor(Qt::PointingHandCursor);
    connect(m_clearButton, &QPushButton::clicked, this, &IndicatorWidget::clearFilters);
    flow->addWidget(m_clearButton);

    m_stats = new QWidget(row);
    m_stats->setObjectName(QStringLiteral("statistics"));
    auto *stats = new QVBoxLayout(m_stats);
    stats->setContentsMargins(0, 0, 0, 0);
    stats->setSpacing(0);
    m_nextNumberLabel = new QLabel(m_stats);
    m_nextNumberLabel->setObjectName(QStringLiteral("nextNumber"));
    m_nextNumberLabel->setTextFormat(Qt::RichText);
    m_totalAllLabel = new QLabel(m_stats);
    m_totalAllLabel->setObjectName(QStringLiteral("totalAll"));
    m_totalAllLabel->setTextFormat(Qt::PlainText);
    m_totalAllLabel->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    stats->addWidget(m_nextNumberLabel);
    stats->addWidget(m_totalAllLabel);
    m_stats->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    layout->addWidget(m_stats, 0, Qt::AlignTop);
    return row;
}

QWidget *IndicatorWidget::buildPager()
{
    auto *pager = new FloatingCard(22);
    m_pager = pager;
    auto *row = new QHBoxLayout;
    pager->setContentLayout(row, QMargins(10, 6, 10, 6));
    row->setSpacing(10);
    const auto pageButton = [this](RegisterIcon icon, const QString &tip, const QString &name) {
        auto *b = new QToolButton(m_pager);
        b->setObjectName(name);
        b->setToolTip(tip);
        b->setIcon(registerIcon(icon, QColor::fromRgba(AppTheme::Primary)));
        b->setFixedSize(34, 34);
        b->setStyleSheet(
            QStringLiteral("QToolButton { border: none; border-radius: 17px; background: rgba(57,118,223,25); }"
                           "QToolButton:disabled { background: rgba(0,0,0,10); }"));
        return b;
    };
    // In a right-to-left row the previous page sits on the right, pointing right.
    m_previousButton = pageButton(RegisterIcon::ChevronRight, QStringLiteral("صفحه قبل"),
                                  QStringLiteral("previousPage"));
    connect(m_previousButton, &QToolButton::clicked, this, &IndicatorWidget::previousPage);
    m_pageLabel = new QLabel(m_pager);
    m_pageLabel->setObjectName(QStringLiteral("pageText"));
    m_pageLabel->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::Bold));
    m_countLabel = new QLabel(m_pager);
    m_countLabel->setObjectName(QStringLiteral("countPill"));
    m_countLabel->setStyleSheet(QStringLiteral(
        "QLabel { color: #3976DF; background: rgba(57,118,223,25); border-radius: 11px; padding: 2px 10px; }"));
    m_nextButton = pageButton(RegisterIcon::ChevronLeft, QStringLiteral("صفحه بعد"), QStringLiteral("nextPage"));
    connect(m_nextButton, &QToolButton::clicked, this, &IndicatorWidget::nextPage);
    row->addWidget(m_previousButton);
    row->addWidget(m_pageLabel);
    row->addWidget(m_countLabel);
    row->addWidget(m_nextButton);
    m_pager->hide();
    return m_pager;
}

QWidget *IndicatorWidget::recordCard(const LetterRecord &letter)
{
    const qint64 id = letter.id;
    auto *row = new RecordRow([this, id] { openView(id); }, nullptr);
    row->setObjectName(QStringLiteral("letterRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(14, 10, 14, 10);
    layout->setSpacing(12);

    layout->addWidget(new KindBadge(letter.kind, row), 0, Qt::AlignVCenter);
    auto *number = new QLabel(row);
    number->setObjectName(QStringLiteral("letterNumber"));
    number->setTextFormat(Qt::PlainText);
    number->setFont(AppTheme::font(AppTheme::Vazir, 15, QFont::Bold));
    number->setLayoutDirection(Qt::LeftToRight);
    number->setText(number->fontMetrics().elidedText(enToFa(letter.number), Qt::ElideRight, 160));
    number->setMaximumWidth(160);
    layout->addWidget(number, 0, Qt::AlignVCenter);

    auto *column = new QVBoxLayout;
    column->setSpacing(2);
    auto *party = new ElidingLabel(letter.party, row);
    party->setObjectName(QStringLiteral("party"));
    party->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::DemiBold));
    column->addWidget(party);
    if (!letter.subject.isEmpty()) {
        auto *subject = new ElidingLabel(QStringLiteral("موضوع: ") + letter.subject, row);
        subject->setObjectName(QStringLiteral("subject"));
        column->addWidget(subject);
    }
    if (!letter.body.isEmpty()) {
        QString oneLine = letter.body;
        oneLine.replace(QLatin1Char('\n'), QLatin1Char(' '));
        auto *body = new ElidingLabel(oneLine, row);
        body->setObjectName(QStringLiteral("bodyLine"));
        setTextColor(body, AppTheme::OnSurfaceVariant);
        column->addWidget(body);
    }
    auto *facts = new QHBoxLayout;
    facts->setSpacing(14);
    facts->addWidget(iconFact(RegisterIcon::Calendar,
                              enToFa(letter.jalaliDisplay() + QStringLiteral(" - ") + letter.timeDisplay()), row));
    facts->addWidget(
        iconFact(RegisterIcon::Clip, enToFa(QString::number(letter.attCount)) + QStringLiteral(" پیوست"), row));
    if (letter.relCount > 0) {
        QWidget *rel = iconFact(RegisterIcon::Link,
                                enToFa(QString::number(letter.relCount)) + QStringLiteral(" نامه مرتبط"), row);
        rel->setObjectName(QStringLiteral("relatedFact"));
        facts->addWidget(rel);
    }
    facts->addStretch(1);
    column->addLayout(facts);
    layout->addLayout(column, 1);

    layout->addWidget(new StatusChip(letter.status, row), 0, Qt::AlignVCenter);
    QToolButton *printButton = rowButton(RegisterIcon::Print, QStringLiteral("چاپ PDF"), 0xFF1976D2,
                                         QStringLiteral("printLetter"), row);
    QToolButton *editButton = rowButton(RegisterIcon::Edit, QStringLiteral("ویرایش"), AppTheme::OnSurfaceVariant,
                                        QStringLiteral("editLetter"), row);
    QToolButton *deleteButton = rowButton(RegisterIcon::Delete, QStringLiteral("حذف"), kRed700,
                                          QStringLiteral("deleteLetter"), row);
    connect(printButton, &QToolButton::clicked, this, [this, letter] { print(letter); });
    connect(editButton, &QToolButton::clicked, this, [this, id] { openForm(id); });
    connect(deleteButton, &QToolButton::clicked, this, [this, letter] { deleteLetter(letter); });
    layout->addWidget(printButton);
    layout->addWidget(editButton);
    layout->addWidget(deleteButton);
    auto *card = new LVCard2(row);
    card->setObjectName(QStringLiteral("letterCard"));
    return card;
}

int IndicatorWidget::pageCount() const { return LetterRegister::pageCount(m_total); }

bool IndicatorWidget::hasFilter() const
{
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
    const int generation = ++m_loadGen;
    m_loading = true;
    m_error.reset();
    render();

    const QString root = m_prefs.getArchivePath();
    if (!ArchiveCollector::isPathValid(root)) {
        if (generation == m_loadGen) {
            m_items.clear();
            m_total = 0;
            m_totalCapped = false;
            m_totalAll = 0;
            m_nextNumber.clear();
            m_letterheadMissing = false;
            m_loading = false;
            renderList();
            render();
        }
        return QtFuture::makeReadyFuture();
    }

    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    m_loader(root, m_page, query())
        .then(this,
              [this, generation, promise](const LetterRegisterLoad &load) {
                  if (generation == m_loadGen) {
                      m_page = load.pageNumber;
                      m_items = load.page.items;
                      m_total = load.page.total;
                      m_totalCapped = load.page.totalCapped;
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
                      const QString detail = letter ? letter->message() : QString::fromUtf8(failure.what());
                      qWarning().noquote() << QStringLiteral("خطا در بارگذاری دفتر اندیکاتور: ") + detail;
                      if (generation == m_loadGen) {
                          m_items.clear();
                          m_total = 0;
                          m_totalCapped = false;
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
                m_totalCapped = false;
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
    if (text == m_lastSearch)
        return;
    m_lastSearch = text;
    m_debounce->start();
    render();
}

void IndicatorWidget::applyFilter(QString &field, const QString &value)
{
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
    if (m_page < pageCount() || m_totalCapped) {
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

void IndicatorWidget::changeArchivePath()
{
    m_loading = true;
    render();
    QPointer<IndicatorWidget> self(this);
    QFuture<void> change = m_onChangeArchivePath ? m_onChangeArchivePath() : QtFuture::makeReadyFuture();
    change
        .then(this,
              [self] {
                  if (self)
                      self->initAndLoad();
              })
        .onFailed(this, [self] {
            if (self)
                self->initAndLoad();
        });
}

bool IndicatorWidget::ensureArchive()
{
    if (ArchiveCollector::isPathValid(m_prefs.getArchivePath()))
        return true;
    showSnack(kNoArchive, QColor::fromRgba(kRed));
    return false;
}

void IndicatorWidget::showSnack(const QString &message, std::optional<QColor> color, int seconds)
{
    SnackBar::show(this, enToFa(message), color.value_or(QColor::fromRgba(AppTheme::SnackBackground)), seconds * 1000);
}

void IndicatorWidget::showWarnings(const QStringList &warnings)
{
    if (!warnings.isEmpty())
        SnackBar::queue(this, enToFa(warnings.join(QLatin1Char('\n'))), QColor::fromRgba(AppTheme::Warning), 6000);
}

void IndicatorWidget::openForm(std::optional<qint64> letterId)
{
    if (!ensureArchive())
        return;
    const QString root = m_prefs.getArchivePath();
    QPointer<IndicatorWidget> self(this);
    const auto showForm = [self, root](const std::optional<LetterRecord> &record) {
        if (!self)
            return;
        const bool isNew = !record;
        LetterFormDialog::ask(self, root, record, [self, isNew](std::optional<LetterSaveResult> saved) {
            if (!self)
                return;
            if (saved) {
                const LetterRecord &r = saved->record;
                self->showSnack(isNew ? QStringLiteral("نامه ") + r.kindLabel() + QStringLiteral(" شماره ") + r.number
                                        + QStringLiteral(" ثبت شد")
                                      : QStringLiteral("تغییرات نامه شماره ") + r.number + QStringLiteral(" ذخیره شد"),
                                QColor::fromRgba(AppTheme::Success));
                self->showWarnings(saved->warnings);
            }
            self->reload();
        });
    };
    if (!letterId) {
        showForm(std::nullopt);
        return;
    }
    const qint64 id = *letterId;
    ArchiveDb::run([root, id](ArchiveDatabase &) { return LetterStore::getById(root, id); })
        .then(this,
              [this, showForm](const std::optional<LetterRecord> &record) {
                  if (!record) {
                      showSnack(QStringLiteral("نامه مورد نظر پیدا نشد"), QColor::fromRgba(kRed));
                      reload();
                      return;
                  }
                  showForm(record);
              })
        .onFailed(this, [this](const LetterException &e) { showSnack(e.message(), QColor::fromRgba(kRed)); })
        .onFailed(this, [this] { showSnack(QStringLiteral("خطا در باز کردن فرم نامه"), QColor::fromRgba(kRed)); });
}

void IndicatorWidget::openView(qint64 letterId)
{
    if (!ensureArchive())
        return;
    QPointer<IndicatorWidget> self(this);
    auto *dialog = new LetterViewDialog(
        this, m_prefs.getArchivePath(), letterId,
        [self](const LetterRecord &r) {
            if (self)
                self->openForm(r.id);
        },
        [self](const LetterRecord &r) {
            if (self)
                self->deleteLetter(r);
        },
        [self](const LetterRecord &r) {
            if (self)
                self->print(r);
        },
        [self](qint64 id) {
            if (self)
                self->openView(id);
        });
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

void IndicatorWidget::print(const LetterRecord &letter)
{
    if (!ensureArchive())
        return;
    const QString root = m_prefs.getArchivePath();
    const qint64 id = letter.id;
    QPointer<IndicatorWidget> self(this);
    const auto failed = [self](const QString &message) {
        if (self)
            showAppToast(self, message, QColor::fromRgba(ToastColor::Error), 5);
    };
    const auto buildAndOpen = [self, failed](const LetterRecord &record, const std::optional<Letterhead> &letterhead,
                                             const PrintOptions &options) {
        QtConcurrent::run(
            [record, letterhead, options] { return LetterPrinter::buildFile(record, letterhead, options); })
            .then(self.data(),
                  [failed](const QString &path) {
                      if (!Platform::urlOpener().openUrl(QUrl::fromLocalFile(path)))
                          failed(QStringLiteral("خطا در ساخت PDF نامه: ")
                                 + QStringLiteral("برنامه‌ای برای باز کردن PDF پیدا نشد"));
                  })
            .onFailed(self.data(), [failed](const LetterException &e) { failed(e.message()); })
            .onFailed(self.data(),
                      [failed](const QException &e) {
                          failed(QStringLiteral("خطا در ساخت PDF نامه: ") + QString::fromUtf8(e.what()));
                      })
            .onFailed(self.data(), [failed] {
                failed(QStringLiteral("خطا در ساخت PDF نامه: ") + QStringLiteral("unknown failure"));
            });
    };
    using Loaded = std::pair<std::optional<LetterRecord>, std::optional<Letterhead>>;
    ArchiveDb::run([root, id](ArchiveDatabase &) {
        return Loaded{LetterStore::getById(root, id), LetterStore::loadLetterhead(root)};
    })
        .then(this,
              [this, self, buildAndOpen](const Loaded &loaded) {
                  const auto &[record, letterhead] = loaded;
                  if (!record) {
                      showSnack(QStringLiteral("نامه مورد نظر پیدا نشد"), QColor::fromRgba(kRed));
                      return;
                  }
                  if (!record->isOut()) {
                      buildAndOpen(*record, letterhead, PrintOptions{});
                      return;
                  }
                  if (!letterhead) {
                      showAppToast(this, QStringLiteral("برای چاپ نامه صادره ابتدا «تنظیمات سربرگ» را کامل کنید"),
                                   QColor::fromRgba(ToastColor::Warning));
                      return;
                  }
                  const LetterRecord r = *record;
                  const Letterhead lh = *letterhead;
                  PrintOptionsDialog::ask(this, !r.subject.isEmpty(), !r.related.isEmpty(),
                                          [self, buildAndOpen, r, lh](std::optional<PrintOptions> options) {
                                              if (self && options)
                                                  buildAndOpen(r, lh, *options);
                                          });
              })
        .onFailed(this, [failed](const LetterException &e) { failed(e.message()); })
        .onFailed(this, [failed](const QException &e) {
            failed(QStringLiteral("خطا در ساخت PDF نامه: ") + QString::fromUtf8(e.what()));
        });
}

void IndicatorWidget::deleteLetter(const LetterRecord &letter)
{
    const QString text = enToFa(
        QStringLiteral("نامه ") + letterKindLabel(letter.kind) + QStringLiteral(" شماره ") + letter.number
        + QStringLiteral(
            " و همه پیوست‌های آن برای همیشه حذف می‌شود. این کار قابل بازگشت نیست. ادامه می‌دهید؟"));
    QPointer<IndicatorWidget> self(this);
    ConfirmAlert::ask(
        this, QStringLiteral("حذف نامه"), text, QStringLiteral("حذف"), [self, letter](std::optional<bool> yes) {
            if (!self || !yes.value_or(false))
                return;
            const QString root = self->m_prefs.getArchivePath();
            const qint64 id = letter.id;
            const QString number = letter.number;
            ArchiveDb::run([root, id](ArchiveDatabase &) { return LetterStore::deleteLetter(root, id); })
                .then(self.data(),
                      [self, number](const QStringList &warnings) {
                          self->showSnack(QStringLiteral("نامه شماره ") + number + QStringLiteral(" حذف شد"),
                                          QColor::fromRgba(AppTheme::Success));
                          self->showWarnings(warnings);
                          self->reload();
                      })
                .onFailed(self.data(),
                          [self](const LetterException &e) {
                              self->showSnack(e.message(), QColor::fromRgba(kRed));
                              self->reload();
                          })
                .onFailed(self.data(), [self](const QException &e) {
                    self->showSnack(QStringLiteral("خطا در حذف نامه: ") + QString::fromUtf8(e.what()),
                                    QColor::fromRgba(kRed));
                    self->reload();
                });
        });
}

void IndicatorWidget::openLetterhead()
{
    if (!ensureArchive())
        return;
    QPointer<IndicatorWidget> self(this);
    LetterheadDialog::ask(this, m_prefs.getArchivePath(), [self](std::optional<QStringList> warnings) {
        if (!self || !warnings)
            return;
        self->m_letterheadMissing = false;
        self->render();
        self->showSnack(QStringLiteral("تنظیمات سربرگ ذخیره شد"), QColor::fromRgba(AppTheme::Success));
        self->showWarnings(*warnings);
    });
}

void IndicatorWidget::openManager()
{
    if (!ensureArchive())
        return;
    QPointer<IndicatorWidget> self(this);
    ArchiveManagerUi::instance().showMenu(this).then(this, [self](std::optional<ArchiveMenuAction> action) {
        if (!self || !action)
            return;
        const QString root = self->m_prefs.getArchivePath();
        switch (*action) {
        case ArchiveMenuAction::sync:
            self->syncWithDisk(false);
            break;
        case ArchiveMenuAction::rebuild:
            self->syncWithDisk(true);
            break;
        case ArchiveMenuAction::backup:
            ArchiveManagerUi::instance().showBackup(self, root);
            break;
        case ArchiveMenuAction::importBackup:
            // Imported letters join the register.
            ArchiveManagerUi::instance().showImport(self, root).then(self, [self] {
                if (self)
                    self->reload();
            });
            break;
        case ArchiveMenuAction::deleteMonth:
            // The month's letters are gone: the register starts again from its first page.
            ArchiveManagerUi::instance().showMonthDelete(self, root).then(self, [self](bool deleted) {
                if (self && deleted) {
                    self->m_page = 1;
                    self->reload();
                }
            });
            break;
        }
    });
}

QFuture<void> IndicatorWidget::syncWithDisk(bool full)
{
    const QString root = m_prefs.getArchivePath();
    if (!ArchiveCollector::isPathValid(root))
        return QtFuture::makeReadyFuture();
    QPointer<IndicatorWidget> self(this);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> done = promise->future();
    const auto finish = [self, promise](const ArchiveService::Result &result) {
        if (self) {
            if (result && result->success)
                self->showSnack(enToFa(QString::number(result->count(QStringLiteral("restoredLetters"))))
                                + QStringLiteral(" نامه بازیابی و ")
                                + enToFa(QString::number(result->count(QStringLiteral("removed"))))
                                + QStringLiteral(" مورد پاک‌سازی شد"));
            self->reload().then([promise] { promise->finish(); });
        } else {
            promise->finish();
        }
    };
    ArchiveService::instance().reconcile(this, root, full).then(this, finish).onFailed(this, [finish] {
        finish(std::nullopt);
    });
    return done;
}

void IndicatorWidget::render()
{
    // Results area.
    if (m_loading) {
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
    m_host->setBottomInset(m_total == 0 ? 10 : 90);

    // Toolbar.
    m_addButton->setEnabled(!m_loading);
    m_refreshButton->setEnabled(!m_loading);
    m_managerButton->setEnabled(!m_loading);
    const QRgb letterheadColor = m_letterheadMissing ? kRed700 : AppTheme::Primary;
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
    m_pageLabel->setText(ArchivePageFrame::pageText(m_page, pageCount(), m_totalCapped));
    m_countLabel->setText(ArchivePageFrame::countText(m_total, m_totalCapped) + QStringLiteral(" نامه"));
    m_previousButton->setEnabled(m_page >= 2 && !m_loading);
    m_nextButton->setEnabled((m_page < pageCount() || m_totalCapped) && !m_loading);
}

void IndicatorWidget::renderFilters()
{
    const auto select = [](QComboBox *box, const QString &value) {
        const QSignalBlocker block(box);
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
    m_nextNumberLabel->setText(QStringLiteral("شماره صادره بعدی: <b>%1</b>").arg(enToFa(m_nextNumber).toHtmlEscaped()));
    m_totalAllLabel->setText(QStringLiteral("تعداد کل نامه‌ها: ") + enToFa(QString::number(m_totalAll)));
}

void IndicatorWidget::renderList()
{
    // Rows are rebuilt only when a load has brought new items.
    while (m_listLayout->count() > 1) {
        QLayoutItem *item = m_listLayout->takeAt(0);
        delete item->widget();
        delete item;
    }
    // The rows a window can show are built at once; the others right after the
    // first paint, so a page appears without waiting for its hidden rows.
    const int generation = m_loadGen;
    const int firstRows = qMin(int(m_items.size()), VisibleRows);
    for (int i = 0; i < firstRows; ++i)
        m_listLayout->insertWidget(i, recordCard(m_items.at(i)));
    if (firstRows < m_items.size()) {
        QTimer::singleShot(0, this, [this, generation, firstRows] {
            if (generation != m_loadGen || m_loading)
                return;
            for (int i = firstRows; i < m_items.size(); ++i)
                m_listLayout->insertWidget(i, recordCard(m_items.at(i)));
        });
    }
}

} // namespace velunor
