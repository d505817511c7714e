/*
 * Shows a modal picker that searches the letters register and returns the letter the user clicks.
 * Typing restarts a single-shot timer, and when it fires, load() calls the search function with
 * the archive path, the box's text and the excluded ids. A generation number lets only the newest
 * reply count. render() rebuilds the rows from m_items and switches the stacked area between its
 * loading, list and empty pages. A click stores the letter in m_result and accepts the dialog.
 */
#include "indicator/letter_picker_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_letters.h"
#include "indicator/letter_badges.h"
#include "indicator/letter_input_filters.h"
#include "indicator/picker_list.h"
#include "indicator/register_icons.h"

namespace velunor {

namespace {

LetterPickerDialog::Search storeSearch()
{
    // This is the default search used when the constructor gets none. An empty text still
    // searches, and the store is asked for page 1 of at most PageSize letters without the excluded
    // ids.
    return [](const QString &root, const QString &text, const QSet<qint64> &excludeIds) {
        // The inner closure captures its own copies of root, text and the ids, so it does not
        // depend on the outer call's references after that call returns.
        return ArchiveDb::run([root, text, excludeIds](ArchiveDatabase &db) {
            LetterQuery query;
            query.text = text;
            return db.letters().page(root, 1, LetterPickerDialog::PageSize, query, excludeIds);
        });
    };
}

class LetterRow : public QWidget {
public:
    LetterRow(std::function<void()> onClick, QWidget *parent)
        : QWidget(parent)
        , m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        // Without this attribute, a plain QWidget subclass does not paint its stylesheet
        // background, and the hover rule below would have no effect.
        setAttribute(Qt::WA_StyledBackground);
        setObjectName(QStringLiteral("letterRow"));
        setStyleSheet(QStringLiteral("QWidget#letterRow:hover { background: rgba(0,0,0,12); border-radius: 8px; }"));
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Because the release must land inside the row, a press can be cancelled by dragging off
        // the row before letting go.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onClick();
    }

private:
    std::function<void()> m_onClick;
};

} // namespace

LetterPickerDialog::LetterPickerDialog(QWidget *parent, QString archivePath, QSet<qint64> excludeIds, Search search)
    : ModalOverlayHost(parent, 16, Dismissible)
    , m_archivePath(std::move(archivePath))
    , m_excludeIds(std::move(excludeIds))
    , m_searchFn(search ? std::move(search) : storeSearch())
{
    setObjectName(QStringLiteral("letterPicker"));
    panel()->setFixedWidth(560);
    panel()->setMaximumHeight(560);
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);
    auto *title = new QLabel(QStringLiteral("انتخاب نامه مرتبط"), panel());
    title->setFont(AppTheme::font(AppTheme::Vazir, 17, QFont::Bold));
    column->addWidget(title);

    m_search = new QLineEdit(panel());
    m_search->setObjectName(QStringLiteral("letterSearch"));
    m_search->setPlaceholderText(QStringLiteral("شماره / موضوع / گیرنده / فرستنده"));
    m_search->setFont(AppTheme::font(AppTheme::IranSans, 14));
    m_search->addAction(registerIcon(RegisterIcon::Search, QColor::fromRgba(AppTheme::OnSurfaceVariant)),
                        QLineEdit::LeadingPosition);
    installLetterFilter(m_search, &LetterFilters::search);
    column->addWidget(m_search);

    m_debounce = new QTimer(this);
    m_debounce->setSingleShot(true);
    m_debounce->setInterval(DebounceMs);
    connect(m_debounce, &QTimer::timeout, this, &LetterPickerDialog::load);
    // Every text change restarts the timer, so load runs once, DebounceMs after the last
    // keystroke, rather than once per key.
    connect(m_search, &QLineEdit::textChanged, m_debounce, qOverload<>(&QTimer::start));

    const PickerList list = makePickerList(new QLabel(QStringLiteral("نامه‌ای یافت نشد")), panel());
    m_listArea = list.area;
    m_rows = list.rows;
    m_listArea->setMinimumHeight(320);
    column->addWidget(m_listArea, 1);

    auto *closeRow = new QHBoxLayout;
    QPushButton *close = actionButton(QStringLiteral("closeButton"), QStringLiteral("بستن"), QStringLiteral("text"));
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    // Left-aligned in a right-to-left dialog: the stretch comes first in reading order.
    closeRow->addStretch(1);
    closeRow->addWidget(close);
    column->addLayout(closeRow);

    m_search->setFocus();
    // render() runs first so the loading page shows at once. The first search then runs with the
    // empty text.
    render();
    load();
}

// Stopping the timer keeps a pending timeout from calling load while the dialog is torn down.
LetterPickerDialog::~LetterPickerDialog() { m_debounce->stop(); }

void LetterPickerDialog::load()
{
    // Each call takes a new generation. A reply whose captured number no longer matches belongs to
    // an older search and is dropped, so a slow earlier search cannot overwrite newer results.
    const int generation = ++m_generation;
    m_loading = true;
    render();
    m_searchFn(m_archivePath, m_search->text(), m_excludeIds)
        .then(this,
              [this, generation](const LetterPage &page) {
                  if (generation != m_generation)
                      return;
                  m_items = page.items.mid(0, PageSize);
                  m_loading = false;
                  render();
              })
        .onFailed(this, [this, generation] {
            if (generation != m_generation)
                return;
            // A failed search shows the empty page rather than the previous results.
            m_items.clear();
            m_loading = false;
            render();
        });
}

void LetterPickerDialog::render()
{
    // Every layout item except the last is removed. New rows are inserted before that last item,
    // starting at index 0.
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    if (m_loading) {
        // Stack pages are chosen by index: 0 while loading, 2 when nothing matched, and 1 for the
        // rows.
        m_listArea->setCurrentIndex(0);
        return;
    }
    if (m_items.isEmpty()) {
        m_listArea->setCurrentIndex(2);
        return;
    }
    int at = 0;
    for (const LetterRecord &letter : std::as_const(m_items)) {
        // The row starts without a parent, and insertWidget gives it one. The callback holds its
        // own copy of the letter, so it stays valid after m_items is replaced.
        auto *row = new LetterRow([this, letter] { pick(letter); }, nullptr);
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(8, 6, 8, 6);
        line->setSpacing(10);
        line->addWidget(new KindBadge(letter.kind, row), 0, Qt::AlignVCenter);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(0);
        auto *title = new QLabel(row);
        title->setObjectName(QStringLiteral("rowTitle"));
        title->setTextFormat(Qt::PlainText);
        title->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::DemiBold));
        title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        // Plain text keeps numbers and party names from being read as markup. The joined text is
        // elided on the right at 440 pixels.
        title->setText(title->fontMetrics().elidedText(enToFa(letter.number + QStringLiteral(" - ") + letter.party),
                                                       Qt::ElideRight, 440));
        auto *sub = new QLabel(
            enToFa(letter.jalaliDisplay() + QStringLiteral(" - ") + letterStatusLabel(letter.status)), row);
        sub->setObjectName(QStringLiteral("rowSubtitle"));
        sub->setTextFormat(Qt::PlainText);
        sub->setStyleSheet(QStringLiteral("color: #5E6A82;"));
        texts->addWidget(title);
        texts->addWidget(sub);
        line->addLayout(texts, 1);
        m_rows->insertWidget(at++, row);
    }
    m_listArea->setCurrentIndex(1);
}

void LetterPickerDialog::pick(const LetterRecord &letter)
{
    // The result is set before accept() so that it is already there when the dialog finishes.
    m_result = letter;
    accept();
}

LetterPickerDialog *LetterPickerDialog::ask(QWidget *parent, const QString &archivePath, const QSet<qint64> &excludeIds,
                                            std::function<void(std::optional<LetterRecord>)> done)
{
    // The dialog is built with the default store search and handed to openAsking along with the
    // callback.
    return openAsking(new LetterPickerDialog(parent, archivePath, excludeIds), std::move(done));
}

} // namespace velunor
