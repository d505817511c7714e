#include "announcements/announcements_widget.h"

#include <QAction>
#include <QDebug>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "announcements/announcement_manager.h"
#include "announcements/announcement_picture.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/floating_toolbar_host.h"
#include "core/ui/list_page_views.h"
#include "core/ui/menu_icons.h"
#include "core/ui/plain_label.h"

namespace velunor {

namespace {

const QColor Grey(0x75, 0x75, 0x75);

bool isJsonInteger(const QJsonValue &value)
{
    return value.isDouble() && value.toDouble() == double(qint64(value.toDouble()));
}

bool isRead(const QJsonObject &item) { return item.value(QStringLiteral("is_read")) == QJsonValue(true); }

QString textOf(const QJsonObject &item, const QString &key)
{
    const QJsonValue v = item.value(key);
    return v.isString() ? v.toString() : QString();
}

QList<QJsonObject> itemsOf(const QJsonValue &list)
{
    QList<QJsonObject> items;
    for (const QJsonValue &v : list.toArray())
        items.append(v.toObject());
    return items;
}

// A row that reports a click anywhere on it.
class ClickableRow : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onClick;

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};

} // namespace

AnnouncementsWidget::AnnouncementsWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_api(prefs)
{
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(500);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] {
        m_currentPage = 1;
        m_items.clear();
        _loadAnnouncements();
    });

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
    connect(m_search, &QLineEdit::textChanged, this, &AnnouncementsWidget::onSearchEdited);
    m_host->setToolbar(_floatingDecoration(m_search, nullptr));

    m_views = new QStackedWidget;
    m_loadingView = ListPageViews::loading(m_views);
    const ListPageViews::ErrorView error = ListPageViews::error(m_views);
    m_errorView = error.view;
    m_errorLabel = error.message;
    error.retry->setObjectName(QStringLiteral("announcementsRetry"));
    connect(error.retry, &QPushButton::clicked, this, &AnnouncementsWidget::_loadAnnouncements);
    m_emptyView = ListPageViews::empty(MenuIcon::Notifications, QStringLiteral("اطلاعیه‌ای یافت نشد"),
                                       m_views);
    const ListPageViews::CardList list = ListPageViews::cards(12, m_views);
    m_scroll = list.view;
    m_listBody = list.body;
    m_listLayout = list.layout;
    connect(m_scroll->verticalScrollBar(), &QScrollBar::valueChanged, this, &AnnouncementsWidget::_onScroll);

    m_views->addWidget(m_loadingView);
    m_views->addWidget(m_errorView);
    m_views->addWidget(m_emptyView);
    m_views->addWidget(m_scroll);
    m_host->setContent(m_views);
    m_host->setInsetLayout(m_listLayout);
    m_host->setBottomInset(20);
    // The centred views keep clear of the floating toolbar too.
    connect(m_host, &FloatingToolbarHost::insetsChanged, this, [this](const QMargins &insets) {
        for (QWidget *view : {m_loadingView, m_errorView, m_emptyView})
            view->layout()->setContentsMargins(0, insets.top(), 0, 0);
    });
    rebuildList();
}

AnnouncementsWidget::~AnnouncementsWidget()
{
    m_searchTimer.stop();
    m_search->disconnect(this);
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
    m_currentPage = 1;
    m_items.clear();
    _loadAnnouncements();
}

void AnnouncementsWidget::onSearchEdited(const QString &text)
{
    // Only a change of the text searches; moving the cursor does not.
    if (text == m_lastSearchText)
        return;
    m_lastSearchText = text;
    m_searchTimer.start();
}

void AnnouncementsWidget::_loadAnnouncements()
{
    const int generation = ++m_generation;
    m_loading = true;
    m_error.clear();
    rebuildList();
    m_api.post(QStringLiteral("/announcements"), QStringLiteral("get_list"),
               {{QStringLiteral("page"), QStringLiteral("1")}, {QStringLiteral("search"), m_search->text().trimmed()}},
               this, [this, generation](const ApiReply &reply) {
                   if (generation != m_generation)
                       return;
                   m_loading = false;
                   const QJsonValue current = reply.json.value(QStringLiteral("current_page"));
                   const QJsonValue total = reply.json.value(QStringLiteral("total_pages"));
                   if (reply.ok() && isJsonInteger(current) && isJsonInteger(total)) {
                       m_items = itemsOf(reply.json.value(QStringLiteral("announcements")));
                       m_currentPage = current.toInt();
                       m_totalPages = total.toInt();
                   } else if (reply.kind == ApiReply::Kind::Refused) {
                       m_error = reply.userMessage(QStringLiteral("خطا در دریافت اطلاعات"));
                   } else {
                       m_error = ApiClient::ConnectionErrorText;
                       if (reply.kind != ApiReply::Kind::HttpError)
                           qWarning().noquote() << QStringLiteral("Error: ")
                                   + (reply.ok() ? QStringLiteral("page numbers are not integers") : reply.errorText);
                   }
                   rebuildList();
               });
}

void AnnouncementsWidget::_loadMoreAnnouncements()
{
    if (m_loadingMore)
        return;
    m_loadingMore = true;
    rebuildList();
    const int generation = m_generation;
    m_api.post(QStringLiteral("/announcements"), QStringLiteral("get_list"),
               {{QStringLiteral("page"), QString::number(m_currentPage + 1)},
                {QStringLiteral("search"), m_search->text().trimmed()}},
               this, [this, generation](const ApiReply &reply) {
                   m_loadingMore = false;
                   const QJsonValue current = reply.json.value(QStringLiteral("current_page"));
                   // A first page asked for after this one has replaced the list it belonged to.
                   if (generation == m_generation && reply.ok() && isJsonInteger(current)) {
                       m_items += itemsOf(reply.json.value(QStringLiteral("announcements")));
                       m_currentPage = current.toInt();
                   }
                   rebuildList();
               });
}

void AnnouncementsWidget::_onScroll()
{
    QScrollBar *bar = m_scroll->verticalScrollBar();
    if (bar->value() >= bar->maximum() - 200 && !m_loadingMore && m_currentPage < m_totalPages)
        _loadMoreAnnouncements();
}

void AnnouncementsWidget::_onAnnouncementUpdate() { _loadUnreadCount(); }

void AnnouncementsWidget::_loadUnreadCount()
{
    m_api.post(QStringLiteral("/announcements"), QStringLiteral("get_unread_count"), {}, this,
               [this](const ApiReply &reply) {
                   if (!reply.ok()) {
                       if (reply.kind == ApiReply::Kind::Failed)
                           qWarning().noquote() << QStringLiteral("Error loading unread count: ") + reply.errorText;
                       return;
                   }
                   const QJsonValue count = reply.json.value(QStringLiteral("unread_count"));
                   if (!isJsonInteger(count)) {
                       qWarning().noquote() << QStringLiteral("Error loading unread count: ")
                               + QStringLiteral("unread_count is not an integer");
                       return;
                   }
                   int unread = 0;
                   for (const QJsonObject &item : std::as_const(m_items))
                       unread += !isRead(item);
                   int surplus = unread - count.toInt();
                   if (surplus <= 0 || !isVisible())
                       return;
                   for (QJsonObject &item : m_items) {
                       if (surplus == 0)
                           break;
                       if (!isRead(item)) {
                           item.insert(QStringLiteral("is_read"), true);
                           --surplus;
                       }
                   }
                   rebuildList();
               });
}

QString AnnouncementsWidget::_getPreview(const QString &content)
{
    static const QRegularExpression tags(QStringLiteral("<[^>]*>"));
    QString text = content;
    text.remove(tags);
    QStringList kept;
    for (const QString &line : text.trimmed().split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            kept.append(line);
        if (kept.size() == 3)
            break;
    }
    QString preview = kept.join(QLatin1Char('\n'));
    if (preview.size() > 200)
        preview = preview.left(200) + QStringLiteral("...");
    return preview;
}

void AnnouncementsWidget::markRead(const QJsonValue &id)
{
    for (QJsonObject &item : m_items) {
        if (item.value(QStringLiteral("id")) == id) {
            item.insert(QStringLiteral("is_read"), true);
            rebuildList();
            return;
        }
    }
}

void AnnouncementsWidget::openAnnouncement(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    const QJsonValue id = m_items.at(index).value(QStringLiteral("id"));
    QPointer<AnnouncementsWidget> self(this);
    AnnouncementManager::showAnnouncementDetail(id.toInt(), this, m_prefs, [self, id](bool read) {
        if (self && read)
            self->markRead(id);
    });
}

void AnnouncementsWidget::rebuildList()
{
    if (m_loading)
        m_views->setCurrentWidget(m_loadingView);
    else if (!m_error.isEmpty())
        m_views->setCurrentWidget(m_errorView);
    else if (m_items.isEmpty())
        m_views->setCurrentWidget(m_emptyView);
    else
        m_views->setCurrentWidget(m_scroll);
    m_errorLabel->setText(m_error);

    for (QWidget *card : std::as_const(m_cards))
        card->deleteLater();
    m_cards.clear();
    delete m_moreRow;
    m_moreRow = nullptr;
    for (int i = 0; i < m_items.size(); ++i) {
        QWidget *card = buildCard(i);
        m_listLayout->insertWidget(i, card);
        m_cards.append(card);
    }
    if (m_loadingMore) {
        m_moreRow = new QWidget(m_listBody);
        auto *row = new QHBoxLayout(m_moreRow);
        row->addWidget(new BusySpinner(QColor(AppTheme::Primary), 24, m_moreRow), 0, Qt::AlignCenter);
        m_listLayout->insertWidget(int(m_items.size()), m_moreRow);
    }
}

QWidget *AnnouncementsWidget::buildCard(int index)
{
    const QJsonObject item = m_items.at(index);
    auto *body = new ClickableRow;
    body->setCursor(Qt::PointingHandCursor);
    body->onClick = [this, index] { openAnnouncement(index); };
    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(16);
    const QString image = textOf(item, QStringLiteral("image"));
    if (!image.isEmpty()) {
        auto *picture = new NetworkPicture(announcementPictureUrl(image), QSize(120, 120), 120, 10, body);
        picture->setObjectName(QStringLiteral("announcementPicture"));
        row->addWidget(picture, 0, Qt::AlignTop);
    }
    auto *column = new QVBoxLayout;
    column->setSpacing(8);
    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    if (!isRead(item)) {
        auto *dot = new QLabel(body);
        dot->setObjectName(QStringLiteral("unreadDot"));
        dot->setFixedSize(8, 8);
        dot->setStyleSheet(QStringLiteral("background:#E53935; border-radius:4px;"));
        titleRow->addWidget(dot, 0, Qt::AlignVCenter);
    }
    QLabel *title = makePlainLabel(textOf(item, QStringLiteral("title")), 16, QColor(AppTheme::OnSurface), true, body);
    title->setWordWrap(true);
    title->setMaximumHeight(title->fontMetrics().lineSpacing() * 2 + 2);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);
    QLabel *preview = makePlainLabel(_getPreview(textOf(item, QStringLiteral("content"))), 14, Grey, false, body);
    preview->setObjectName(QStringLiteral("announcementPreview"));
    preview->setWordWrap(true);
    preview->setMaximumHeight(qRound(preview->fontMetrics().lineSpacing() * 1.5 * 3));
    column->addWidget(preview);
    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(4);
    auto *clock = new QLabel(body);
    clock->setPixmap(menuIconPixmap(MenuIcon::Clock, 14, Grey));
    dateRow->addWidget(clock);
    dateRow->addWidget(makePlainLabel(textOf(item, QStringLiteral("created_at_jalali")), 12, Grey, false, body));
    dateRow->addStretch();
    column->addLayout(dateRow);
    column->addStretch();
    row->addLayout(column, 1);
    auto *arrow = new QLabel(body);
    arrow->setPixmap(menuIconPixmap(MenuIcon::ChevronLeft, 20, Grey));
    row->addWidget(arrow, 0, Qt::AlignVCenter);
    auto *card = new LVCard2(body, m_listBody);
    card->setObjectName(QStringLiteral("announcementCard"));
    card->setProperty("unread", !isRead(item));
    return card;
}

} // namespace velunor
