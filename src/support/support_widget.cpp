#include "support/support_widget.h"

#include <QComboBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "announcements/announcements_widget.h"
#include "core/api_client.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/fitted_scroll_area.h"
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
const QColor SnackGreen(0x43, 0xA0, 0x47);
const QColor SnackRed(0xE5, 0x39, 0x35);

// The new-request dialog: contact fields prefilled from the settings, a category
// and a description; it closes after one submission, whatever the outcome.
class CreateTicketDialog : public ModalOverlayHost {
public:
    CreateTicketDialog(SupportWidget *page, const SharedPreferencesManager &prefs)
        : ModalOverlayHost(page->window(), 16, Dismissible)
        , m_page(page)
    {
        setObjectName(QStringLiteral("createTicketDialog"));
        auto *outer = new QVBoxLayout(panel());
        outer->setContentsMargins(20, 16, 20, 16);
        outer->setSpacing(12);
        outer->addWidget(
            makePlainLabel(QStringLiteral("درخواست جدید پشتیبانی"), 17, QColor(AppTheme::OnSurface), true, panel()));
        // Wide enough for the content beside a scroll bar, which a short window shows.
        auto *scroll = new FittedScrollArea(panel());
        auto *content = new QWidget(scroll);
        content->setMinimumWidth(400);
        content->setMaximumWidth(500);
        auto *form = new QVBoxLayout(content);
        form->setContentsMargins(0, 0, 0, 0);
        form->setSpacing(8);
        form->addWidget(makePlainLabel(QStringLiteral("در صورت نیاز، اطلاعات تماس را تغییر دهید"), 13,
                                       QColor(0x42, 0x42, 0x42), false, content));
        const auto field = [&](const QString &label, const QString &value, const char *name) {
            form->addWidget(makePlainLabel(label, 12, Grey, false, content));
            auto *edit = new QLineEdit(value, content);
            edit->setObjectName(QString::fromLatin1(name));
            form->addWidget(edit);
            return edit;
        };
        m_first = field(QStringLiteral("نام"), prefs.getBuyerName(), "ticketFirstName");
        m_last = field(QStringLiteral("نام خانوادگی"), prefs.getBuyerLastname(), "ticketLastName");
        m_office = field(QStringLiteral("نام دفترخانه (اختیاری)"), prefs.getNotaryTitle(), "ticketOffice");
        m_mobile = field(QStringLiteral("شماره موبایل"), prefs.getMobileNumber(), "ticketMobile");
        m_mobile->setInputMethodHints(Qt::ImhDialableCharactersOnly);
        form->addWidget(makePlainLabel(QStringLiteral("دسته‌بندی"), 12, Grey, false, content));
        m_category = new QComboBox(content);
        m_category->setObjectName(QStringLiteral("ticketCategory"));
        for (const auto &[code, label] : SupportWidget::categories())
            m_category->addItem(QIcon(menuIconPixmap(MenuIcon::ListAlt, 18, Grey)), label, code);
        form->addWidget(m_category);
        m_descriptionLabel = makePlainLabel(QString(), 12, Grey, false, content);
        form->addWidget(m_descriptionLabel);
        m_description = new QPlainTextEdit(content);
        m_description->setObjectName(QStringLiteral("ticketDescription"));
        m_description->setFixedHeight(m_description->fontMetrics().lineSpacing() * 4 + 16);
        form->addWidget(m_description);
        scroll->setWidget(content);
        outer->addWidget(scroll, 1);
        connect(m_category, &QComboBox::currentIndexChanged, this, [this] { followCategory(); });
        followCategory();

        auto *buttons = new QHBoxLayout;
        buttons->addStretch();
        m_cancel = actionButton(QStringLiteral("ticketCancel"), QStringLiteral("انصراف"), QStringLiteral("text"));
        m_submit = actionButton(QStringLiteral("ticketSubmit"), QStringLiteral("ثبت درخواست"),
                                QStringLiteral("filled"));
        m_spinner = new BusySpinner(Qt::white, 20, m_submit);
        m_spinner->hide();
        connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);
        connect(m_submit, &QPushButton::clicked, this, [this] { submit(); });
        buttons->addWidget(m_cancel);
        buttons->addWidget(m_submit);
        outer->addLayout(buttons);
    }

private:
    QString category() const { return m_category->currentData().toString(); }

    void followCategory()
    {
        m_descriptionLabel->setText(category() == QStringLiteral("sample_document")
                                        ? QStringLiteral("توضیحات (الزامی)")
                                        : QStringLiteral("توضیحات (اختیاری)"));
    }

    void submit()
    {
        if (m_first->text().trimmed().isEmpty() || m_last->text().trimmed().isEmpty()
            || m_mobile->text().trimmed().isEmpty()) {
            SnackBar::show(panel(), QStringLiteral("لطفا تمام فیلدهای الزامی را پر کنید"), SnackRed);
            return;
        }
        if (category() == QStringLiteral("sample_document") && m_description->toPlainText().trimmed().isEmpty()) {
            SnackBar::show(panel(), QStringLiteral("برای درخواست نمونه سند، توضیحات الزامی است"), SnackRed);
            return;
        }
        m_cancel->setEnabled(false);
        m_submit->setEnabled(false);
        m_submit->setText(QString());
        m_spinner->move((m_submit->width() - 20) / 2, (m_submit->height() - 20) / 2);
        m_spinner->show();
        QPointer<CreateTicketDialog> self(this);
        QPointer<SupportWidget> page(m_page);
        if (!page)
            return;
        page->_createTicket(m_first->text().trimmed(), m_last->text().trimmed(), m_office->text().trimmed(),
                            m_mobile->text().trimmed(), category(), m_description->toPlainText().trimmed(), [self] {
                                if (self && self->isVisible())
                                    self->accept();
                            });
    }

    QPointer<SupportWidget> m_page;
    QLineEdit *m_first;
    QLineEdit *m_last;
    QLineEdit *m_office;
    QLineEdit *m_mobile;
    QComboBox *m_category;
    QLabel *m_descriptionLabel;
    QPlainTextEdit *m_description;
    QPushButton *m_cancel;
    QPushButton *m_submit;
    BusySpinner *m_spinner;
};

} // namespace

SupportWidget::SupportWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_state(prefs)
{
    connect(&m_state, &SupportWidgetState::changed, this, &SupportWidget::rebuild);
    connect(&m_state, &SupportWidgetState::snackRequested, this,
            [this](const QString &message, bool sent) { SnackBar::show(this, message, sent ? SnackGreen : SnackRed); });
    FloatingToolbarHost::Metrics metrics;
    metrics.sideMargin = 10;
    metrics.toolbarTop = 10;
    metrics.listGap = 10;
    metrics.initialHeight = 54;
    m_host = new FloatingToolbarHost(metrics, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_host);

    auto *bar = new QWidget;
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(8, 0, 0, 0);
    row->addWidget(makePlainLabel(QStringLiteral("تاریخچه درخواست‌های پشتیبانی"), 16,
                                  QColor(0x42, 0x42, 0x42), true, bar),
                   1);
    auto *add = new QPushButton(
        QIcon(menuIconPixmap(MenuIcon::Close, 20, Qt::white).transformed(QTransform().rotate(45))),
        QStringLiteral("درخواست جدید"), bar);
    add->setObjectName(QStringLiteral("newTicket"));
    add->setCursor(Qt::PointingHandCursor);
    add->setStyleSheet(
        QStringLiteral("QPushButton { background:%1; color:white; font-weight:bold; border:none; border-radius:12px;"
                       " padding:8px 14px; }")
            .arg(Blue.name()));
    connect(add, &QPushButton::clicked, this, &SupportWidget::_showCreateTicketDialog);
    row->addWidget(add);
    m_host->setToolbar(AnnouncementsWidget::_floatingDecoration(bar, nullptr));

    m_views = ListPageViews::stateViews(m_host, MenuIcon::SupportAgent, QStringLiteral("درخواستی ثبت نشده است"));
    m_views.error.retry->setObjectName(QStringLiteral("ticketsRetry"));
    connect(m_views.error.retry, &QPushButton::clicked, this, &SupportWidget::_loadTickets);
    rebuild();
}

const QList<QPair<QString, QString>> &SupportWidget::categories() { return SupportWidgetState::categories(); }

QString SupportWidget::categoryLabel(const QString &code) { return SupportWidgetState::categoryLabel(code); }

QPair<QString, QColor> SupportWidget::statusLook(const QString &code) { return SupportWidgetState::statusLook(code); }

ModalOverlayHost *SupportWidget::createDialog() const { return m_dialog; }

void SupportWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_state.load();
}

void SupportWidget::_loadTickets() { m_state.reload(); }

void SupportWidget::_showCreateTicketDialog()
{
    if (m_dialog)
        return;
    auto *dialog = new CreateTicketDialog(this, m_prefs);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_dialog = dialog;
    dialog->open();
}

void SupportWidget::_createTicket(const QString &firstName, const QString &lastName, const QString &officeTitle,
                                  const QString &mobile, const QString &category, const QString &description,
                                  std::function<void()> done)
{
    m_state.createTicket({firstName, lastName, officeTitle, mobile, category, description}, std::move(done));
}

void SupportWidget::rebuild()
{
    const QString error = m_state.errorMessage();
    const QList<QJsonObject> tickets = m_state.tickets();
    m_views.show(m_state.isLoading(), error, tickets.isEmpty());
    ListPageViews::replaceCards(m_cards, m_views.list.layout, tickets.size(),
                                [this, &tickets](int i) { return buildCard(tickets.at(i)); });
}

QWidget *SupportWidget::buildCard(const QJsonObject &ticket)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(0);
    auto *head = new QHBoxLayout;
    QLabel *title = makePlainLabel(categoryLabel(ServerReply::text(ticket, QStringLiteral("category"))), 16,
                                   QColor(AppTheme::OnSurface), true, body);
    title->setObjectName(QStringLiteral("ticketTitle"));
    head->addWidget(title, 1);
    head->addWidget(
        makePlainLabel(QStringLiteral("#") + ServerReply::text(ticket, QStringLiteral("id")), 14, Grey, false, body));
    column->addLayout(head);
    column->addSpacing(8);
    auto *statusRow = new QHBoxLayout;
    statusRow->setSpacing(10);
    const auto [label, colour] = statusLook(ServerReply::text(ticket, QStringLiteral("status")));
    QLabel *chip = makePlainLabel(label, 12, Qt::white, false, body);
    chip->setObjectName(QStringLiteral("ticketStatus"));
    chip->setProperty("chipColor", colour);
    chip->setStyleSheet(
        QStringLiteral("color:white; background:%1; border-radius:12px; padding:3px 10px;").arg(colour.name()));
    chip->setMinimumHeight(22);
    statusRow->addWidget(chip);
    statusRow->addWidget(
        makePlainLabel(ServerReply::text(ticket, QStringLiteral("created_at_jalali")), 12, Grey, false, body));
    statusRow->addStretch();
    column->addLayout(statusRow);
    const auto block = [&](const QString &heading, const QColor &headingColour, const QString &text, const QColor &tint,
                           const char *name) {
        column->addSpacing(12);
        column->addWidget(makePlainLabel(heading, 13, headingColour, true, body));
        column->addSpacing(4);
        QLabel *box = makePlainLabel(text, 13, QColor(AppTheme::OnSurface), false, body);
        box->setObjectName(QString::fromLatin1(name));
        box->setWordWrap(true);
        QColor t = tint;
        t.setAlpha(25);
        box->setStyleSheet(
            QStringLiteral("background:%1; border-radius:8px; padding:10px;").arg(t.name(QColor::HexArgb)));
        column->addWidget(box);
    };
    const QString description = ServerReply::text(ticket, QStringLiteral("description"));
    if (!description.isEmpty())
        block(QStringLiteral("توضیحات:"), QColor(AppTheme::OnSurface), description, Grey, "ticketDescription");
    const QString note = ServerReply::text(ticket, QStringLiteral("admin_note"));
    if (!note.isEmpty())
        block(QStringLiteral("پاسخ پشتیبانی:"), Blue, note, Blue, "ticketAnswer");
    auto *card = new LVCard2(body, m_views.list.body);
    card->setObjectName(QStringLiteral("ticketCard"));
    return card;
}

} // namespace velunor
