/*
 * Shows the server's sample documents, filtered by a category and a search text and split into
 * pages, with all loading and data kept in DocumentsWidgetState. Each `changed` signal from the
 * state runs rebuild. rebuild picks the visible view in two stacks, the outer one (categories
 * loading, error, or the toolbar host) and the inner one (documents loading, empty, or the card
 * list), then redraws the category button and pager and replaces the cards. Search edits, paging,
 * retry and category choice go straight to the state. The category picker, document detail and
 * sample request overlays share m_dialog, and none opens while it is set. Categories load on the
 * first show, and refresh reloads both lists.
 */
#include "documents/documents_widget.h"

#include <QClipboard>
#include <QDebug>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "announcements/announcements_widget.h"
#include "core/api_client.h"
#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/floating_toolbar_host.h"
#include "core/ui/list_page_views.h"
#include "core/ui/menu_icons.h"
#include "core/ui/modal_overlay_host.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"

namespace velunor {

namespace {

const QColor Grey(0x75, 0x75, 0x75);
const QColor Blue(0x19, 0x76, 0xD2);
// Snack bar colours for success and failure messages on this page and in its overlays.
const QColor SnackGreen(0x43, 0xA0, 0x47);
const QColor SnackRed(0xE5, 0x39, 0x35);

// A plain widget that calls onClick when a mouse button pressed on it is released, whichever
// button it is, and then passes the event on to QWidget.
class ClickableCard : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (onClick)
            onClick();
        QWidget::mouseReleaseEvent(event);
    }
};

// A 40 by 40 icon button tinted with the theme's primary colour. The 19px radius makes it nearly
// round, and when disabled it turns flat grey.
QPushButton *roundButton(MenuIcon icon, const QString &tip, QWidget *parent)
{
    auto *button = new QPushButton(parent);
    button->setIcon(QIcon(menuIconPixmap(icon, 20, QColor(AppTheme::Primary))));
    button->setToolTip(tip);
    button->setFixedSize(40, 40);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(
        QStringLiteral("QPushButton { background:%1; border:none; border-radius:19px; min-height:0px; padding:0; }"
                       "QPushButton:disabled { background:#EEEEEE; }")
            .arg(AppTheme::withAlpha(AppTheme::Primary, 30).name(QColor::HexArgb)));
    return button;
}

} // namespace

DocumentsWidget::DocumentsWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_state(prefs)
{
    // Connected first, so every later state change redraws the page; the first drawing is the
    // explicit rebuild at the end of the constructor.
    connect(&m_state, &DocumentsWidgetState::changed, this, &DocumentsWidget::rebuild);

    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    outer->addWidget(m_views);

    m_categoriesLoadingView = ListPageViews::loading(m_views);
    const ListPageViews::ErrorView error = ListPageViews::error(m_views);
    m_errorView = error.view;
    m_errorLabel = error.message;
    error.retry->setObjectName(QStringLiteral("documentsRetry"));
    // Retry reloads only the categories, since the error view replaces the whole page while the
    // categories are failing.
    connect(error.retry, &QPushButton::clicked, this, &DocumentsWidget::_loadCategories);

    FloatingToolbarHost::Metrics metrics;
    metrics.sideMargin = 10;
    metrics.toolbarTop = 10;
    metrics.listGap = 10;
    metrics.initialHeight = 54;
    // The host lays the toolbar, content and pager over one another inside the outer stack.
    m_host = new FloatingToolbarHost(metrics, m_views);

    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    auto *request = new QPushButton(QIcon(menuIconPixmap(MenuIcon::Newspaper, 18, Qt::white)),
                                    QStringLiteral("درخواست نمونه سند"), bar);
    request->setObjectName(QStringLiteral("requestSample"));
    request->setCursor(Qt::PointingHandCursor);
    request->setStyleSheet(
        QStringLiteral("QPushButton { background:%1; color:white; font-weight:bold; border:none; border-radius:12px;"
                       " padding:7px 12px; }")
            .arg(Blue.name()));
    connect(request, &QPushButton::clicked, this, &DocumentsWidget::_showRequestSampleDocumentDialog);
    row->addWidget(request);
    m_search = new QLineEdit(bar);
    m_search->setObjectName(QStringLiteral("documentSearch"));
    m_search->setPlaceholderText(QStringLiteral("جستجو در اسناد..."));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(QIcon(menuIconPixmap(MenuIcon::Search, 18, QColor(AppTheme::OnSurfaceVariant))),
                        QLineEdit::LeadingPosition);
    m_search->setStyleSheet(QStringLiteral(
        "QLineEdit { border:1px solid #D3DBE8; border-radius:12px; padding:6px 8px; background:white; }"));
    // Each keystroke is sent straight to the state; the widget keeps no copy of the search text.
    connect(m_search, &QLineEdit::textChanged, &m_state, &DocumentsWidgetState::searchEdited);
    row->addWidget(m_search, 1);
    m_categoryButton = new QPushButton(bar);
    m_categoryButton->setObjectName(QStringLiteral("categorySelector"));
    m_categoryButton->setCursor(Qt::PointingHandCursor);
    connect(m_categoryButton, &QPushButton::clicked, this, &DocumentsWidget::_showCategoryModal);
    row->addWidget(m_categoryButton);
    // The toolbar gets the same floating decoration as the announcements page.
    m_host->setToolbar(AnnouncementsWidget::_floatingDecoration(bar, nullptr));

    m_content = new QStackedWidget;
    m_documentsLoadingView = ListPageViews::loading(m_content);
    m_emptyView = ListPageViews::empty(MenuIcon::Newspaper, QStringLiteral("نمونه سندی یافت نشد"), m_content);
    const ListPageViews::CardList list = ListPageViews::cards(16, m_content);
    m_listView = list.view;
    m_listBody = list.body;
    m_listLayout = list.layout;
    // The top margin of 74 is toolbarTop 10 plus initialHeight 54 plus listGap 10, so the first
    // card starts below the floating toolbar. The bottom margin of 90 leaves room for the pager
    // and matches the inset rebuild uses while the pager is shown.
    m_listLayout->setContentsMargins(20, 74, 20, 90);
    for (QWidget *view : {m_documentsLoadingView, m_emptyView, m_listView})
        m_content->addWidget(view);
    m_host->setContent(m_content);
    m_host->setInsetLayout(m_listLayout);
    m_host->setPager(buildPager());
    // The loading and empty views are not the inset layout, so their top margin is set from the
    // host's insets to keep their content clear of the toolbar.
    connect(m_host, &FloatingToolbarHost::insetsChanged, this, [this](const QMargins &insets) {
        for (QWidget *view : {m_documentsLoadingView, m_emptyView})
            view->layout()->setContentsMargins(0, insets.top(), 0, 0);
    });

    m_views->addWidget(m_categoriesLoadingView);
    m_views->addWidget(m_errorView);
    m_views->addWidget(m_host);
    // Draws the initial state before the state has sent any signal.
    rebuild();
}

DocumentsWidget::~DocumentsWidget()
{
    // Both connections are cut when destruction begins, so a late `changed` cannot run rebuild on
    // a half-destroyed widget and the search box cannot reach the state as it goes.
    m_state.disconnect(this);
    m_search->disconnect(&m_state);
}

QWidget *DocumentsWidget::buildPager()
{
    // Created without a parent; it gets one when buildPager's result is handed to
    // m_host->setPager.
    m_pager = new QFrame;
    m_pager->setObjectName(QStringLiteral("documentsPager"));
    m_pager->setStyleSheet(
        QStringLiteral("#documentsPager { background:white; border:1px solid #E1E4E8; border-radius:22px; }"));
    auto *row = new QHBoxLayout(m_pager);
    row->setContentsMargins(8, 6, 8, 6);
    row->setSpacing(10);
    // On the right-to-left page the previous button comes first, on the right, so it points
    // forward (right) and next points back (left).
    m_previous = roundButton(MenuIcon::ArrowForward, QStringLiteral("صفحه قبل"), m_pager);
    m_previous->setObjectName(QStringLiteral("previousPage"));
    connect(m_previous, &QPushButton::clicked, this, &DocumentsWidget::_previousPage);
    m_next = roundButton(MenuIcon::ArrowBack, QStringLiteral("صفحه بعد"), m_pager);
    m_next->setObjectName(QStringLiteral("nextPage"));
    connect(m_next, &QPushButton::clicked, this, &DocumentsWidget::_nextPage);
    m_pageLabel = makePlainLabel(QString(), 14, QColor(AppTheme::OnSurface), true, m_pager);
    m_totalLabel = makePlainLabel(QString(), 12, Qt::white, false, m_pager);
    m_totalLabel->setStyleSheet(QStringLiteral("color:white; background:%1; border-radius:10px; padding:2px 8px;")
                                    .arg(QColor(AppTheme::Primary).name()));
    row->addWidget(m_previous);
    row->addWidget(m_pageLabel);
    row->addWidget(m_totalLabel);
    row->addWidget(m_next);
    return m_pager;
}

void DocumentsWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Only the first show loads the categories; later shows keep what is loaded until refresh or
    // retry.
    if (m_started)
        return;
    m_started = true;
    _loadCategories();
}

void DocumentsWidget::refresh()
{
    ++m_refreshes;
    // Categories and documents are both requested, independently of each other.
    _loadCategories();
    _loadDocuments();
}

void DocumentsWidget::_loadCategories() { m_state.loadCategories(); }

void DocumentsWidget::_loadDocuments() { m_state.loadDocuments(); }

// These static helpers only forward to the state's, keeping the rules in one place.
int DocumentsWidget::pagesFor(int total) { return DocumentsWidgetState::pagesFor(total); }

void DocumentsWidget::_nextPage() { m_state.nextPage(); }

void DocumentsWidget::_previousPage() { m_state.previousPage(); }

QString DocumentsWidget::_getPreview(const QString &content) { return DocumentsWidgetState::preview(content); }

QList<QJsonObject> DocumentsWidget::filterCategories(const QList<QJsonObject> &categories, const QString &text)
{
    return DocumentsWidgetState::filterCategories(categories, text);
}

void DocumentsWidget::chooseCategory(const std::optional<QJsonObject> &category)
{
    m_state.chooseCategory(category);
    // Whichever overlay is open is closed before the documents reload, so the list is seen loading
    // under no dialog.
    if (m_dialog)
        m_dialog->accept();
    m_state.loadDocuments();
}

void DocumentsWidget::_showCategoryModal()
{
    // Only one overlay at a time; a second click while one is open does nothing.
    if (m_dialog)
        return;
    auto *dialog = new ModalOverlayHost(window(), 16, ModalOverlayHost::Dismissible);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("categoryDialog"));
    m_dialog = dialog;
    dialog->panel()->setFixedWidth(400);
    dialog->panel()->setMaximumHeight(500);
    auto *col = new QVBoxLayout(dialog->panel());
    col->setContentsMargins(16, 14, 16, 12);
    col->addWidget(makePlainLabel(QStringLiteral("انتخاب دسته‌بندی"), 17, QColor(AppTheme::OnSurface),
                                  true, dialog->panel()));
    auto *filter = new QLineEdit(dialog->panel());
    filter->setObjectName(QStringLiteral("categoryFilter"));
    filter->setPlaceholderText(QStringLiteral("جستجو در دسته‌بندی‌ها..."));
    filter->setClearButtonEnabled(true);
    filter->addAction(QIcon(menuIconPixmap(MenuIcon::Search, 18, Grey)), QLineEdit::LeadingPosition);
    col->addWidget(filter);
    auto *scroll = new QScrollArea(dialog->panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    auto *rows = new QVBoxLayout(list);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);
    // The categories are copied when the picker opens, so a category load that finishes while it
    // is open does not change its rows.
    const QList<QJsonObject> all = m_state.categories();
    const auto fill = [this, rows, list, all](const QString &text) {
        // Every row and the trailing stretch is taken out and deleted before refilling. The
        // stretch has no widget, so it is deleted as a plain layout item.
        while (QLayoutItem *item = rows->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        auto *everything = new QRadioButton(QStringLiteral("همه"), list);
        everything->setObjectName(QStringLiteral("categoryAll"));
        // The "all" entry is checked when no category is chosen.
        everything->setChecked(!m_state.categoryId());
        connect(everything, &QRadioButton::clicked, this, [this] { chooseCategory(std::nullopt); });
        rows->addWidget(everything);
        for (const QJsonObject &c : filterCategories(all, text)) {
            // Going through QVariant turns a numeric title into text, where QJsonValue::toString
            // would give an empty string.
            auto *radio = new QRadioButton(c.value(QStringLiteral("title")).toVariant().toString(), list);
            radio->setObjectName(QStringLiteral("categoryEntry"));
            // The optional id equals the entry's id only when a category is chosen and the ids
            // match; an entry without an id gives 0.
            radio->setChecked(m_state.categoryId() == c.value(QStringLiteral("id")).toInt());
            connect(radio, &QRadioButton::clicked, this, [this, c] { chooseCategory(c); });
            rows->addWidget(radio);
        }
        rows->addStretch();
    };
    fill(QString());
    // The dialog is the context, so filtering stops when it is deleted. For example, typing
    // narrows the list while "all" stays on top.
    connect(filter, &QLineEdit::textChanged, dialog, fill);
    auto *close = new QPushButton(QStringLiteral("بستن"), dialog->panel());
    close->setObjectName(QStringLiteral("categoryClose"));
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    col->addWidget(close, 0, Qt::AlignLeft);
    dialog->panel()->resize(400, 460);
    dialog->open();
}

void DocumentsWidget::_showDocumentDetail(const QJsonObject &document)
{
    if (m_dialog)
        return;
    auto *dialog = new ModalOverlayHost(window(), 16, ModalOverlayHost::Dismissible);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("documentDialog"));
    m_dialog = dialog;
    dialog->panel()->setFixedWidth(500);
    dialog->panel()->setMaximumHeight(560);
    auto *col = new QVBoxLayout(dialog->panel());
    col->setContentsMargins(16, 14, 16, 12);
    QLabel *title = makePlainLabel(ServerReply::text(document, QStringLiteral("title")), 17,
                                   QColor(AppTheme::OnSurface), true, dialog->panel());
    title->setWordWrap(true);
    col->addWidget(title);
    auto *scroll = new QScrollArea(dialog->panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The text is copied into the copy button's lambda, so it copies exactly what the dialog
    // shows.
    const QString content = ServerReply::text(document, QStringLiteral("content"));
    QLabel *text = makePlainLabel(content, 14, QColor(AppTheme::OnSurface), false, scroll);
    text->setObjectName(QStringLiteral("documentContent"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text->setStyleSheet(QStringLiteral("background:#F2F2F2; border-radius:8px; padding:12px; color:#1B2333;"));
    scroll->setWidget(text);
    col->addWidget(scroll, 1);
    auto *buttons = new QHBoxLayout;
    auto *copy = new QPushButton(QStringLiteral("کپی محتوا"), dialog->panel());
    copy->setObjectName(QStringLiteral("copyContent"));
    connect(copy, &QPushButton::clicked, dialog, [dialog, content] {
        QGuiApplication::clipboard()->setText(content);
        // The snack bar is placed on the overlay's panel, so it shows above the modal overlay
        // rather than behind it.
        SnackBar::show(dialog->panel(), QStringLiteral("محتوا کپی شد"), SnackGreen, 2000);
    });
    auto *close = new QPushButton(QStringLiteral("بستن"), dialog->panel());
    connect(close, &QPushButton::clicked, dialog, &QDialog::reject);
    buttons->addWidget(copy);
    buttons->addStretch();
    buttons->addWidget(close);
    col->addLayout(buttons);
    dialog->panel()->resize(500, 460);
    dialog->open();
}

void DocumentsWidget::_showRequestSampleDocumentDialog()
{
    if (m_dialog)
        return;
    // Built EscapeOnly, unlike the category and detail overlays, which are Dismissible.
    auto *dialog = new ModalOverlayHost(window(), 16, ModalOverlayHost::EscapeOnly);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setObjectName(QStringLiteral("sampleRequestDialog"));
    m_dialog = dialog;
    auto *col = new QVBoxLayout(dialog->panel());
    col->setContentsMargins(20, 16, 20, 16);
    col->setSpacing(12);
    col->addWidget(
        makePlainLabel(QStringLiteral("درخواست نمونه سند"), 17, QColor(AppTheme::OnSurface), true, dialog->panel()));
    auto *form = new QWidget(dialog->panel());
    form->setMinimumWidth(400);
    form->setMaximumWidth(500);
    auto *fields = new QVBoxLayout(form);
    fields->setContentsMargins(0, 0, 0, 0);
    fields->setSpacing(12);
    fields->addWidget(
        makePlainLabel(QStringLiteral("در صورت نیاز، اطلاعات تماس را تغییر دهید"), 13, Grey, false, form));
    // The placeholder is repeated as a tooltip, so a field's meaning can still be seen once it
    // holds text.
    const auto line = [&](const QString &placeholder, const QString &value, const char *name) {
        auto *edit = new QLineEdit(value, form);
        edit->setPlaceholderText(placeholder);
        edit->setToolTip(placeholder);
        edit->setObjectName(QString::fromLatin1(name));
        fields->addWidget(edit);
        return edit;
    };
    // The contact fields start from the stored buyer and office details, so a repeat request needs
    // only the description.
    QLineEdit *first = line(QStringLiteral("نام"), m_prefs.getBuyerName(), "sampleFirstName");
    QLineEdit *last = line(QStringLiteral("نام خانوادگی"), m_prefs.getBuyerLastname(), "sampleLastName");
    QLineEdit *office = line(QStringLiteral("نام دفترخانه (اختیاری)"), m_prefs.getNotaryTitle(), "sampleOffice");
    QLineEdit *mobile = line(QStringLiteral("شماره موبایل"), m_prefs.getMobileNumber(), "sampleMobile");
    mobile->setInputMethodHints(Qt::ImhDialableCharactersOnly);
    auto *description = new QPlainTextEdit(form);
    description->setObjectName(QStringLiteral("sampleDescription"));
    description->setPlaceholderText(QStringLiteral("توضیحات (الزامی)"));
    // Four text lines high, plus 16 for the frame and padding.
    description->setFixedHeight(description->fontMetrics().lineSpacing() * 4 + 16);
    fields->addWidget(description);
    col->addWidget(form);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    auto *cancel = new QPushButton(QStringLiteral("انصراف"), dialog->panel());
    cancel->setObjectName(QStringLiteral("sampleCancel"));
    auto *submit = new QPushButton(QStringLiteral("ثبت درخواست"), dialog->panel());
    submit->setObjectName(QStringLiteral("sampleSubmit"));
    submit->setStyleSheet(
        QStringLiteral("QPushButton { background:%1; color:white; border:none; border-radius:10px; padding:7px 16px; }"
                       "QPushButton:disabled { background:#90CAF9; }")
            .arg(Blue.name()));
    buttons->addWidget(cancel);
    buttons->addWidget(submit);
    col->addLayout(buttons);
    // A translucent cover with a spinner sits over the panel while a request is out; it stays
    // hidden until sending(true).
    auto *cover = new QWidget(dialog->panel());
    cover->setObjectName(QStringLiteral("sendingCover"));
    cover->setStyleSheet(QStringLiteral("background:rgba(255,255,255,150);"));
    (new QVBoxLayout(cover))->addWidget(new BusySpinner(Blue, 32, cover), 0, Qt::AlignCenter);
    cover->hide();
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
    const QList<QWidget *> inputs{first, last, office, mobile, description, cancel, submit};
    // The cover is sized to the panel's current rect on each call and raised above the widgets
    // made after it. All inputs and both buttons are disabled, so no second request can be sent.
    const auto sending = [inputs, cover, dialog](bool on) {
        for (QWidget *w : inputs)
            w->setEnabled(!on);
        cover->setGeometry(dialog->panel()->rect());
        cover->setVisible(on);
        cover->raise();
    };
    QPointer<DocumentsWidget> page(this);
    connect(submit, &QPushButton::clicked, dialog, [=, this] {
        // Every field is trimmed before isComplete checks it, so a field holding only spaces
        // counts as empty.
        const DocumentsWidgetState::SampleRequest request{first->text().trimmed(), last->text().trimmed(),
                                                          office->text().trimmed(), mobile->text().trimmed(),
                                                          description->toPlainText().trimmed()};
        if (!request.isComplete()) {
            SnackBar::show(dialog->panel(), QStringLiteral("لطفاً تمام فیلدهای الزامی را پر کنید"), SnackRed);
            return;
        }
        sending(true);
        // The reply can come after the overlay was closed and deleted, since it deletes on close;
        // then the callback does nothing.
        QPointer<ModalOverlayHost> alive(dialog);
        m_state.sendSampleRequest(request, dialog, [=](const ApiReply &reply) {
            if (!alive)
                return;
            // On success the overlay closes, and the confirmation goes to the page, if it still
            // exists, because the panel is going away.
            if (reply.ok()) {
                dialog->accept();
                if (page)
                    SnackBar::show(page, QStringLiteral("درخواست شما با موفقیت ثبت شد"), SnackGreen);
                return;
            }
            // Any other reply turns the form back on. A refusal shows the server's message, with a
            // fallback text. A failed connection shows the shared connection text. Other kinds
            // show no message.
            sending(false);
            if (reply.kind == ApiReply::Kind::Refused)
                SnackBar::show(dialog->panel(), reply.userMessage(QStringLiteral("خطا در ثبت درخواست")), SnackRed);
            else if (reply.kind == ApiReply::Kind::Failed)
                SnackBar::show(dialog->panel(), ApiClient::ConnectionErrorText, SnackRed);
        });
    });
    dialog->panel()->resize(460, 480);
    dialog->open();
}

// Tested with isHidden, not isVisible, so the answer follows rebuild's setVisible even while the
// page is off screen.
bool DocumentsWidget::isPagerShown() const { return !m_pager->isHidden(); }

void DocumentsWidget::rebuild()
{
    const QString error = m_state.errorMessage();
    // The categories' loading view wins over an error, and an error wins over the content. The
    // error label is updated either way.
    if (m_state.isLoadingCategories())
        m_views->setCurrentWidget(m_categoriesLoadingView);
    else if (!error.isEmpty())
        m_views->setCurrentWidget(m_errorView);
    else
        m_views->setCurrentWidget(m_host);
    m_errorLabel->setText(error);
    const bool loading = m_state.isLoadingDocuments();
    const QList<QJsonObject> documents = m_state.documents();
    // Loading wins over empty, so stale documents are never shown while a new page is on its way.
    if (loading)
        m_content->setCurrentWidget(m_documentsLoadingView);
    else if (documents.isEmpty())
        m_content->setCurrentWidget(m_emptyView);
    else
        m_content->setCurrentWidget(m_listView);

    const bool chosen = m_state.categoryId().has_value();
    m_categoryButton->setText(m_state.categoryTitle());
    // A chosen category makes the button blue and bold on a pale blue fill, and "all" leaves it
    // plain with a grey icon.
    m_categoryButton->setIcon(QIcon(menuIconPixmap(MenuIcon::ListAlt, 18, chosen ? Blue : Grey)));
    m_categoryButton->setStyleSheet(
        QStringLiteral(
            "QPushButton { background:%1; color:%2; font-weight:%3; border:1px solid #D3DBE8; border-radius:12px; padding:6px 12px; }")
            .arg(chosen ? QStringLiteral("#E3F2FD") : QStringLiteral("transparent"),
                 chosen ? Blue.name() : QStringLiteral("#212121"),
                 chosen ? QStringLiteral("bold") : QStringLiteral("normal")));

    const int total = m_state.total();
    const int page = m_state.currentPage();
    const int pages = m_state.totalPages();
    // With no documents the pager is hidden and the list's bottom inset drops from 90 to 20.
    m_pager->setVisible(total > 0);
    m_host->setBottomInset(total >= 1 ? 90 : 20);
    // enToFa turns the digits into Persian ones; page 3 of 7 shows the Persian form of "3 of 7".
    m_pageLabel->setText(enToFa(QStringLiteral("صفحه %1 از %2").arg(page).arg(pages)));
    m_totalLabel->setText(enToFa(QString::number(total) + QStringLiteral(" سند")));
    // Both buttons are off while a page loads. On page 1 of 1 both stay off, and on page 2 of 5
    // both are on.
    m_previous->setEnabled(page >= 2 && !loading);
    m_next->setEnabled(page < pages && !loading);

    // Rebuilt on every rebuild; one card per document, built in the state's order.
    ListPageViews::replaceCards(m_cards, m_listLayout, documents.size(),
                                [this, &documents](int i) { return buildCard(documents.at(i)); });
}

QWidget *DocumentsWidget::buildCard(const QJsonObject &document)
{
    auto *body = new ClickableCard;
    body->setCursor(Qt::PointingHandCursor);
    // The document is captured by value, so the detail overlay shows the data the card was built
    // from.
    body->onClick = [this, document] { _showDocumentDetail(document); };
    auto *col = new QVBoxLayout(body);
    col->setContentsMargins(16, 16, 16, 16);
    col->setSpacing(8);
    auto *head = new QHBoxLayout;
    QLabel *title = makePlainLabel(ServerReply::text(document, QStringLiteral("title")), 16,
                                   QColor(AppTheme::OnSurface), true, body);
    title->setAlignment(Qt::AlignRight | Qt::AlignAbsolute
                        | Qt::AlignVCenter); // the right-to-left page's start side, whatever the title's script
    head->addWidget(title, 1);
    auto *arrow = new QLabel(body);
    arrow->setPixmap(menuIconPixmap(MenuIcon::ChevronLeft, 18, Grey));
    head->addWidget(arrow);
    col->addLayout(head);
    const QString category = ServerReply::text(document, QStringLiteral("category_title"));
    // The category chip is left out when the document has no category title.
    if (!category.isEmpty()) {
        QLabel *chip = makePlainLabel(category, 12, Blue, false, body);
        chip->setStyleSheet(
            QStringLiteral("color:%1; background:#E3F2FD; border-radius:8px; padding:2px 8px;").arg(Blue.name()));
        col->addWidget(chip, 0, Qt::AlignLeft);
    }
    QLabel *preview = makePlainLabel(_getPreview(ServerReply::text(document, QStringLiteral("content"))), 14, Grey,
                                     false, body);
    preview->setWordWrap(true);
    // The preview is capped at three lines of 1.4 times the line spacing; with a spacing of 20
    // that is qRound(84) = 84.
    preview->setMaximumHeight(qRound(preview->fontMetrics().lineSpacing() * 1.4 * 3));
    col->addWidget(preview);
    // The clickable body is wrapped in an LVCard2 that lives in the list body.
    auto *card = new LVCard2(body, m_listBody);
    card->setObjectName(QStringLiteral("documentCard"));
    return card;
}

} // namespace velunor
