#include "announcements/announcements_widget.h"

#include <QAction>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "announcements/announcement_manager.h"
#include "announcements/announcement_picture.h"
#include "core/api_client.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/clickable.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/floating_toolbar_host.h"
#include "core/ui/list_page_views.h"
#include "core/ui/menu_icons.h"
#include "core/ui/plain_label.h"

namespace velunor {

namespace {

const QColor Grey(0x75, 0x75, 0x75);

} // namespace

AnnouncementsWidget::AnnouncementsWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_state(prefs)
{
    connect(&m_state, &AnnouncementsWidgetState::changed, this, &AnnouncementsWidget::rebuildList);

    FloatingToolbarHost::Metrics metrics;
    metrics.sideMargin = 10;
    metrics.toolbarTop = 10;
    metrics.listGap = 10;
    metrics.initialHeight = 54;
    m_host = new FloatingToolbarHost(metrics, this);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_host);

    m_search = new QLineEdit;
    m_search->setObjectName(QStringLiteral("announcementSearch"));
    m_search->setPlaceholderText(QStringLiteral("جستجو در اطلاعیه‌ها..."));
    m_search->setClearButtonEnabled(true);
    m_search->addAction(QIcon(menuIconPixmap(MenuIcon::Search, 18, QColor(AppTheme::OnSurfaceVariant))),
                        QLineEdit::LeadingPosition);
    m_search->setStyleSheet(
        QStringLiteral("QLineEdit { border:1px solid #D3DBE8; border-radius:12px; padding:6px 8px; background:white; }"
                       "QLineEdit:focus { border:1.5px solid #3976DF; }"));
    connect(m_search, &QLineEdit::textChanged, &m_state, &AnnouncementsWidgetState::searchEdited);
    m_host->setToolbar(_floatingDecoration(m_search, nullptr));

    m_views = ListPageViews::stateViews(m_host, MenuIcon::Notifications,
                                        QStringLiteral("اطلاعیه‌ای یافت نشد"));
    m_views.error.retry->setObjectName(QStringLiteral("announcementsRetry"));
    connect(m_views.error.retry, &QPushButton::clicked, this, &AnnouncementsWidget::_loadAnnouncements);
    connect(m_views.list.view->verticalScrollBar(), &QScrollBar::valueChanged, this, &AnnouncementsWidget::_onScroll);
    rebuildList();
}

AnnouncementsWidget::~AnnouncementsWidget()
{
    m_state.disconnect(this);
    m_search->disconnect(&m_state);
    AnnouncementManager::instance().removeListener(this, &AnnouncementsWidget::_onAnnouncementUpdate);
}

QFrame *AnnouncementsWidget::_floatingDecoration(QWidget *content, QWidget *parent)
{
    auto *card = new QFrame(parent);
    card->setObjectName(QStringLiteral("floatingToolbar"));
    card->setStyleSheet(
        QStringLiteral("#floatingToolbar { background:white; border:1px solid #E1E4E8; border-radius:18px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setBlurRadius(18);
    shadow->setOffset(0, 4);
    shadow->setColor(QColor(0, 0, 0, 30));
    card->setGraphicsEffect(shadow);
    auto *layout = new QHBoxLayout(card);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->addWidget(content);
    return card;
}

void AnnouncementsWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    AnnouncementManager::instance().addListener(this, &AnnouncementsWidget::_onAnnouncementUpdate);
    _loadAnnouncements();
}

void AnnouncementsWidget::refresh()
{
    ++m_refreshes;
    m_state.restart();
}

void AnnouncementsWidget::_loadAnnouncements() { m_state.load(); }

void AnnouncementsWidget::_loadMoreAnnouncements() { m_state.loadMore(); }

void AnnouncementsWidget::_onScroll()
{
    QScrollBar *bar = m_views.list.view->verticalScrollBar();
    if (bar->value() >= bar->maximum() - 200 && !m_state.isLoadingMore() && m_state.hasMore())
        _loadMoreAnnouncements();
}

void AnnouncementsWidget::_onAnnouncementUpdate() { _loadUnreadCount(); }

void AnnouncementsWidget::_loadUnreadCount()
{
    QPointer<AnnouncementsWidget> self(this);
    m_state.loadUnreadCount([self] { return self && self->isVisible(); });
}

QString AnnouncementsWidget::_getPreview(const QString &content) { return AnnouncementsWidgetState::preview(content); }

void AnnouncementsWidget::openAnnouncement(int index)
{
    const QList<QJsonObject> items = m_state.announcements();
    if (index < 0 || index >= items.size())
        return;
    const QJsonValue id = items.at(index).value(QStringLiteral("id"));
    QPointer<AnnouncementsWidget> self(this);
    AnnouncementManager::showAnnouncementDetail(id.toInt(), this, m_prefs, [self, id](bool read) {
        if (self && read)
            self->m_state.markRead(id);
    });
}

void AnnouncementsWidget::rebuildList()
{
    const QString error = m_state.errorMessage();
    const QList<QJsonObject> items = m_state.announcements();
    m_views.show(m_state.isLoading(), error, items.isEmpty());

    delete m_moreRow;
    m_moreRow = nullptr;
    ListPageViews::replaceCards(m_cards, m_views.list.layout, items.size(), [this](int i) { return buildCard(i); });
    if (m_state.isLoadingMore()) {
        m_moreRow = new QWidget(m_views.list.body);
        auto *row = new QHBoxLayout(m_moreRow);
        row->addWidget(new BusySpinner(QColor(AppTheme::Primary), 24, m_moreRow), 0, Qt::AlignCenter);
        m_views.list.layout->insertWidget(int(items.size()), m_moreRow);
    }
}

QWidget *AnnouncementsWidget::buildCard(int index)
{
    const QJsonObject item = m_state.announcements().at(index);
    auto *body = new Clickable([this, index] { openAnnouncement(index); });
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    const QString image = ServerReply::text(item, QStringLiteral("image"));
    if (!image.isEmpty()) {
        auto *picture = new NetworkPicture(announcementPictureUrl(image), QSize(120, 120), 120, 10, body);
        picture->setObjectName(QStringLiteral("announcementPicture"));
        row->addWidget(picture, 0, Qt::AlignTop);
    }
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    if (!AnnouncementsWidgetState::isRead(item)) {
        auto *dot = new QLabel(body);
        dot->setObjectName(QStringLiteral("unreadDot"));
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("background:#E53935; border-radius:4px;"));
        titleRow->addWidget(dot, 0, Qt::AlignVCenter);
    }
    QLabel *title = makePlainLabel(ServerReply::text(item, QStringLiteral("title")), 16, QColor(AppTheme::OnSurface),
                                   true, body);
    title->setWordWrap(true);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    QLabel *preview = makePlainLabel(_getPreview(ServerReply::text(item, QStringLiteral("content"))), 14, Grey, false,
                                     body);
    preview->setObjectName(QStringLiteral("announcementPreview"));
    preview->setWordWrap(true);
    preview->setMaximumHeight(qRound(preview->fontMetrics().lineSpacing() * 1.5 * 3));
    column->addWidget(preview);
    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(4);
    auto *clock = new QLabel(body);
    clock->setPixmap(menuIconPixmap(MenuIcon::Clock, 14, Grey));
    dateRow->addWidget(clock);
    dateRow->addWidget(
        makePlainLabel(ServerReply::text(item, QStringLiteral("created_at_jalali")), 12, Grey, false, body));
    dateRow->addStretch();
    column->addLayout(dateRow);
    column->addStretch();
    row->addLayout(column, 1);
    auto *arrow = new QLabel(body);
    arrow->setPixmap(menuIconPixmap(MenuIcon::ChevronLeft, 20, Grey));
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    auto *card = new LVCard2(body, m_views.list.body);
    card->setObjectName(QStringLiteral("announcementCard"));
    card->setProperty("unread", !AnnouncementsWidgetState::isRead(item));
    return card;
}

} // namespace velunor
