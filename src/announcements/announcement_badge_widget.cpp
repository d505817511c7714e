/*
 * Shows a bell in the header with a red bubble holding the process-wide unread count, and a
 * drop-down of recent unread announcements. The count lives in a static IntNotifier:
 * fetchUnreadCount writes it from the server's reply, and each badge redraws its bubble from it in
 * onUnreadChanged. A bell click goes through _toggleDropdown. Opening starts _loadRecentUnread and
 * lays a transparent layer over the whole window with the panel on it; the reply fills m_recent,
 * and rebuildPanel then replaces the panel's contents. While the drop-down is open, event filters
 * close it on an outside press and keep it sized to the window, and the AnnouncementManager hub
 * reloads its list.
 */
#include "announcements/announcement_badge_widget.h"

#include <QDebug>
#include <QEvent>
#include <QFontMetricsF>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QtMath>
#include <QVBoxLayout>

#include "announcements/announcement_manager.h"
#include "core/api_client.h"
#include "core/public.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/menu_icons.h"
#include "core/ui/plain_label.h"

namespace velunor {

namespace {

// The round 35-pixel bell: `open` picks blue with a white icon or grey with a dark icon, and
// whoever changes it must call update() to repaint.
class BellButton : public QWidget {
public:
    explicit BellButton(QWidget *parent)
        : QWidget(parent)
    {
        setFixedSize(35, 35);
        setCursor(Qt::PointingHandCursor);
    }
    bool open = false;
    std::function<void()> onClick;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(open ? QColor(AnnouncementBadgeWidget::OpenBlue) : QColor(0xEC, 0xEF, 0xF5));
        p.drawEllipse(rect());
        // A 25-pixel icon at offset 5 centres it in the 35-pixel circle: 5 + 25 + 5 = 35.
        p.drawPixmap(5, 5,
                     menuIconPixmap(MenuIcon::Notifications, 25, open ? QColor(Qt::white) : QColor(0x33, 0x41, 0x55)));
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Fires only if the release is still inside the button, so pressing and dragging off the
        // bell cancels the click.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick)
            onClick();
    }
};

// A drop-down row: a click opens the announcement.
class DropdownRow : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onClick;

protected:
    // Accepting the release keeps it from going on to the row's parents.
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        if (event->button() == Qt::LeftButton && onClick)
            onClick();
        event->accept();
    }
    // The press is accepted so it does not propagate up to the layer, whose filter would close the
    // drop-down before the release reached this row.
    void mousePressEvent(QMouseEvent *event) override { event->accept(); }
};

// Reads the count from a JSON integer or a base-10 string; any other value gives 0. For example,
// "12" gives 12, while "abc" and "1.5" give 0.
int parseUnreadCount(const QJsonValue &value)
{
    const QVariant v = value.toVariant();
    // An integral JSON number converts to a qint64 variant, while a number with a fraction does
    // not and falls through to 0.
    if (v.typeId() == QMetaType::LongLong)
        return int(v.toLongLong());
    if (value.isString()) {
        bool ok = false;
        const int n = value.toString().toInt(&ok, 10);
        return ok ? n : 0;
    }
    return 0; // missing, null, a fraction, anything else
}

} // namespace

namespace {

// The red count bubble. The digits are centred on their drawn shape: Persian
// digits sit high in the font's line box, so centring the line box leaves them off-centre.
class CountBubble : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Draws a pill whose corner radius is half its height; at the minimum 22x22 size this is a
    // circle.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xE5, 0x39, 0x35));
        // The half-pixel inset keeps the antialiased edge inside the widget.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        const qreal radius = box.height() / 2;
        p.drawRoundedRect(box, radius, radius);
        QFont f = font();
        f.setPixelSize(13);
        p.setFont(f);
        p.setPen(Qt::white);
        // tightBoundingRect is measured from the baseline origin. Subtracting its centre from the
        // widget's centre gives the baseline point that puts the ink's centre in the middle. For
        // example, a widget centre of (11, 11) and a shape centre of (4, -5) give an origin of (7,
        // 16).
        const QRectF shape = QFontMetricsF(f).tightBoundingRect(text());
        const QPointF origin = QRectF(rect()).center() - shape.center();
        p.drawText(origin, text());
    }
};

} // namespace

AnnouncementBadgeWidget::AnnouncementBadgeWidget(const SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_api(prefs)
{
    // The bell sits at y 5 and fills the lower 35 pixels of the 40. The bubble goes in the
    // top-right corner, overlapping it.
    setFixedSize(42, 40);
    auto *bell = new BellButton(this);
    bell->move(0, 5);
    bell->setObjectName(QStringLiteral("bellButton"));
    bell->onClick = [this] { _toggleDropdown(); };
    m_bell = bell;
    m_bubble = new CountBubble(this);
    m_bubble->setAlignment(Qt::AlignCenter);
    m_bubble->setMinimumSize(23, 23);
    // Clicks on the bubble pass through to the bell underneath.
    m_bubble->setAttribute(Qt::WA_TransparentForMouseEvents);
    QFont bubbleFont = m_bubble->font();
    // The same 13-pixel size that CountBubble paints with, so the width onUnreadChanged measures
    // matches the drawn text.
    bubbleFont.setPixelSize(13);
    m_bubble->setFont(bubbleFont);
    // The signal is connected first, then the value already held is shown, then a fresh fetch is
    // started. A count from an earlier fetch therefore appears at once, and the new answer arrives
    // through the signal.
    connect(&unreadNotifier(), &IntNotifier::changed, this, &AnnouncementBadgeWidget::onUnreadChanged);
    onUnreadChanged(unreadNotifier().value());
    fetchUnreadCount(prefs);
    AnnouncementManager::instance().addListener(this, &AnnouncementBadgeWidget::_onAnnouncementUpdate);
}

// The layer is a child of the window, not of this widget, so it would outlive the badge unless
// deleted here. m_layer is a QPointer, so it is null if the layer is already gone.
AnnouncementBadgeWidget::~AnnouncementBadgeWidget()
{
    delete m_layer;
    // Unregistered so the hub no longer calls into the destroyed badge.
    AnnouncementManager::instance().removeListener(this, &AnnouncementBadgeWidget::_onAnnouncementUpdate);
}

IntNotifier &AnnouncementBadgeWidget::unreadNotifier()
{
    // One notifier for the whole process, made on first use and shared by every badge.
    static IntNotifier notifier(0);
    return notifier;
}

// For example, 0 or a negative count gives an empty string, which hides the bubble; 7 gives "7",
// and 150 gives "+99", both passed through enToFa.
QString AnnouncementBadgeWidget::badgeText(int count)
{
    if (count < 1)
        return {};
    return enToFa(count < 100 ? QString::number(count) : QStringLiteral("+99"));
}

QString AnnouncementBadgeWidget::bubbleText() const
{
    // isVisibleTo(this) reports whether the bubble is shown within the badge, even while the badge
    // itself is hidden.
    return m_bubble->isVisibleTo(this) ? m_bubble->text() : QString();
}

void AnnouncementBadgeWidget::onUnreadChanged(int count)
{
    const QString text = badgeText(count);
    m_bubble->setText(text);
    const int textWidth = qCeil(QFontMetricsF(m_bubble->font()).horizontalAdvance(text));
    // The width is the text advance plus 10, but at least 22. A 25-pixel-wide text gives a 35x22
    // bubble, moved to x = 42 - 35 = 7 so it stays flush right.
    m_bubble->resize(std::max(22, textWidth + 10), 22);
    m_bubble->move(width() - m_bubble->width(), 0);
    // A count below 1 hides the bubble.
    m_bubble->setVisible(!text.isEmpty());
}

void AnnouncementBadgeWidget::fetchUnreadCount(const SharedPreferencesManager &prefs, std::function<void()> done)
{
    // A temporary client with no context object: the callback uses only the static notifier and
    // `done`, so it touches no widget.
    ApiClient(prefs).post(
        QStringLiteral("/announcements"), QStringLiteral("get_unread_count"), {}, nullptr,
        [done = std::move(done)](const ApiReply &reply) {
            // Only a Failed reply is logged. Other kinds that are not ok leave the count unchanged
            // without a message.
            if (reply.ok())
                unreadNotifier().setValue(parseUnreadCount(reply.json.value(QStringLiteral("unread_count"))));
            else if (reply.kind == ApiReply::Kind::Failed)
                qWarning().noquote() << QStringLiteral("Error loading unread count: ") + reply.errorText;
            // `done` runs after every outcome, success or not.
            if (done)
                done();
        });
}

void AnnouncementBadgeWidget::_toggleDropdown()
{
    if (m_open) {
        _removeOverlay();
        return;
    }
    // Loading starts before the overlay exists, so the rebuildPanel call inside _showOverlay
    // already sees m_loading and shows the spinner.
    _loadRecentUnread();
    _showOverlay();
}

void AnnouncementBadgeWidget::_onAnnouncementUpdate()
{
    // A closed drop-down does not reload, because opening it reloads anyway.
    if (m_open)
        _loadRecentUnread();
}

void AnnouncementBadgeWidget::_loadRecentUnread()
{
    // Only one request runs at a time; a call made while one is pending is dropped.
    if (m_loading)
        return;
    m_loading = true; // an already open panel keeps its list until the answer
    m_api.post(QStringLiteral("/announcements"), QStringLiteral("get_recent_unread"), {}, this,
               [this](const ApiReply &reply) {
                   // Cleared on every reply. On a failure m_recent keeps its previous list.
                   m_loading = false;
                   if (reply.ok()) {
                       m_recent.clear();
                       for (const QJsonValue &v : reply.json.value(QStringLiteral("announcements")).toArray())
                           m_recent.append(v.toObject());
                   } else if (reply.kind == ApiReply::Kind::Failed) {
                       qWarning().noquote() << QStringLiteral("Error: ") + reply.errorText;
                   }
                   // Does nothing if the drop-down was closed before the answer, because m_panel
                   // is then null.
                   rebuildPanel();
               });
}

void AnnouncementBadgeWidget::_showOverlay()
{
    QWidget *top = window();
    // The layer covers the whole top-level window. A press anywhere outside the panel lands on it,
    // and the filter on it closes the drop-down.
    auto *layer = new QWidget(top);
    layer->setObjectName(QStringLiteral("announcementDropdownLayer"));
    layer->setGeometry(top->rect());
    layer->installEventFilter(this);
    // Watching the window lets eventFilter follow resizes.
    top->installEventFilter(this);
    m_layer = layer;
    m_panel = new QFrame(layer);
    m_panel->setObjectName(QStringLiteral("announcementDropdown"));
    m_panel->setStyleSheet(QStringLiteral("#announcementDropdown { background:white; border-radius:8px; }"));
    auto *shadow = new QGraphicsDropShadowEffect(m_panel);
    shadow->setBlurRadius(24);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 60));
    m_panel->setGraphicsEffect(shadow);
    // Set before rebuildPanel, which needs m_panel, and before the bell repaints in its open
    // colours.
    m_open = true;
    static_cast<BellButton *>(m_bell)->open = true;
    m_bell->update();
    rebuildPanel();
    layer->show();
    // Raised above the window's other children so the layer catches every press.
    layer->raise();
}

void AnnouncementBadgeWidget::_removeOverlay()
{
    // Safe to call when already closed.
    if (m_layer) {
        window()->removeEventFilter(this);
        // Deleted later, because this can run from the layer's own event filter or from a row's
        // click handler while an event is still being delivered inside the layer. hide() removes
        // it from view at once.
        m_layer->deleteLater();
        m_layer->hide();
    }
    // Cleared at once, because the QPointers would only clear when the deferred delete actually
    // runs.
    m_layer = nullptr;
    m_panel = nullptr;
    m_open = false;
    static_cast<BellButton *>(m_bell)->open = false;
    m_bell->update();
}

bool AnnouncementBadgeWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_layer && event->type() == QEvent::MouseButtonPress) {
        // Any tap that does not land on a row closes the drop-down.
        _removeOverlay();
        // The press is consumed so nothing else handles it.
        return true;
    }
    // While open, a resize or layout request on the window stretches the layer to the new size and
    // places the panel next to the bell again.
    if (watched == window() && m_layer && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest)) {
        m_layer->setGeometry(window()->rect());
        placePanel();
    }
    return QWidget::eventFilter(watched, event);
}

void AnnouncementBadgeWidget::placePanel()
{
    if (!m_panel || !m_layer)
        return;
    // The panel is shown only while the badge itself is visible.
    m_panel->setVisible(isVisible());
    const QPoint bellTopLeft = m_bell->mapTo(window(), QPoint(0, 0));
    int height = 0;
    if (QLayout *layout = m_panel->layout()) {
        // Invalidating and activating the layout makes sizeHint reflect the content that was just
        // rebuilt. The height is capped at 400.
        layout->invalidate();
        layout->activate();
        height = qMin(400, layout->sizeHint().height());
    }
    // Kept inside the window when the bell sits near its right edge.
    const int x = qMax(0, qMin(bellTopLeft.x(), window()->width() - 320 - 8));
    // 320 wide, 5 pixels below the bell.
    m_panel->setGeometry(x, bellTopLeft.y() + m_bell->height() + 5, 320, height);
}

// Rebuilds the panel from scratch on each call, choosing from the current state: a spinner while
// loading, an empty notice when there is nothing, or otherwise a header and a scrolling list.
void AnnouncementBadgeWidget::rebuildPanel()
{
    if (!m_panel)
        return;
    // A widget holds only one layout, so the old one is deleted before a new one is made. Only
    // QWidget children are removed, so the shadow effect stays.
    delete m_panel->layout();
    for (QWidget *child : m_panel->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    auto *column = new QVBoxLayout(m_panel);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    const QColor grey(0x75, 0x75, 0x75);
    if (m_loading) {
        auto *box = new QWidget(m_panel);
        auto *l = new QVBoxLayout(box);
        l->setContentsMargins(20, 20, 20, 20);
        l->addWidget(new BusySpinner(QColor(OpenBlue), 28, box), 0, Qt::AlignCenter);
        column->addWidget(box);
    } else if (m_recent.isEmpty()) {
        QLabel *empty = makePlainLabel(QStringLiteral("اطلاعیه جدیدی وجود ندارد"), 14, grey, false, m_panel);
        empty->setObjectName(QStringLiteral("dropdownEmpty"));
        empty->setContentsMargins(20, 20, 20, 20);
        empty->setAlignment(Qt::AlignCenter);
        column->addWidget(empty);
    } else {
        auto *header = new QFrame(m_panel);
        header->setObjectName(QStringLiteral("dropdownHeader"));
        header->setStyleSheet(QStringLiteral(
            "#dropdownHeader { background:#E3F2FD; border-top-left-radius:8px; border-top-right-radius:8px; }"));
        auto *h = new QHBoxLayout(header);
        h->setContentsMargins(12, 10, 12, 10);
        h->setSpacing(8);
        auto *icon = new QLabel(header);
        icon->setPixmap(menuIconPixmap(MenuIcon::Notifications, 20, QColor(OpenBlue)));
        h->addWidget(icon);
        h->addWidget(makePlainLabel(QStringLiteral("اطلاعیه‌های جدید"), 14, QColor(0x1B, 0x23, 0x33),
                                    true, header),
                     1);
        column->addWidget(header);
        auto *scroll = new QScrollArea(m_panel);
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        auto *list = new QWidget(scroll);
        auto *rows = new QVBoxLayout(list);
        rows->setContentsMargins(0, 0, 0, 0);
        rows->setSpacing(0);
        for (int i = 0; i < m_recent.size(); ++i) {
            // Dividers go between rows only, not before the first.
            if (i > 0) {
                auto *divider = new QFrame(list);
                divider->setFixedHeight(1);
                divider->setStyleSheet(QStringLiteral("background:#EEEEEE;"));
                rows->addWidget(divider);
            }
            const QJsonObject item = m_recent.at(i);
            auto *row = new DropdownRow(list);
            row->setObjectName(QStringLiteral("dropdownRow"));
            row->setCursor(Qt::PointingHandCursor);
            auto *r = new QHBoxLayout(row);
            r->setContentsMargins(12, 10, 12, 10);
            r->setSpacing(10);
            auto *badge = new QLabel(row);
            badge->setFixedSize(34, 34);
            badge->setAlignment(Qt::AlignCenter);
            badge->setStyleSheet(QStringLiteral("background:#1976D2; border-radius:17px;"));
            badge->setPixmap(menuIconPixmap(MenuIcon::Campaign, 18, Qt::white));
            r->addWidget(badge);
            auto *texts = new QVBoxLayout;
            texts->setSpacing(2);
            QLabel *title = makePlainLabel(QString(), 14, QColor(0x1B, 0x23, 0x33), true, row);
            // The Ignored horizontal policy keeps a long title from widening the panel; the text
            // is also cut to 240 pixels with an ellipsis.
            title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
            title->setText(
                title->fontMetrics().elidedText(ServerReply::text(item, QStringLiteral("title")), Qt::ElideRight, 240));
            texts->addWidget(title);
            texts->addWidget(
                makePlainLabel(ServerReply::text(item, QStringLiteral("created_at_jalali")), 12, grey, false, row));
            r->addLayout(texts, 1);
            // A missing or non-numeric id gives 0.
            const int id = item.value(QStringLiteral("id")).toInt();
            row->onClick = [this, id] {
                // The panel's window is used while the panel exists, otherwise the badge's window,
                // as the parent of the detail dialog.
                QWidget *context = m_panel ? static_cast<QWidget *>(m_panel) : window();
                AnnouncementManager::showAnnouncementDetail(id, context->window(), m_prefs);
                // The drop-down closes once the detail dialog has been opened.
                _removeOverlay();
            };
            rows->addWidget(row);
        }
        scroll->setWidget(list);
        // Short lists show in full, while longer ones scroll within at most 356 pixels.
        scroll->setMinimumHeight(qMin(400 - 44, list->sizeHint().height()));
        column->addWidget(scroll);
    }
    // Widgets added to a shown parent show only later; the size is needed now.
    for (int i = 0; i < column->count(); ++i) {
        if (QWidget *w = column->itemAt(i)->widget())
            w->show();
    }
    placePanel();
    m_panel->show();
}

} // namespace velunor
