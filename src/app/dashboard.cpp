/*
 * Builds the dashboard page and keeps its live parts in step with their sources: a VPN card polled
 * every 3 s with a running connection clock, the four newest announcements and the server's useful
 * links. Each loader sets a loading flag, redraws, posts through m_api and, in the reply, stores
 * the result or an error, clears the flag, redraws and emits a finished signal that callers can
 * wait on. Redrawing holds no state of its own: showAnnouncements and showLinksBar pick a page of
 * a QStackedWidget from the flags and stored lists. The links dialog is a popup rebuilt on each
 * opening, and its list widgets are usable only while m_linksDialog is non-null.
 */
#include "app/dashboard.h"
#include "core/public.h"

#include <optional>
#include <QDebug>
#include <QDialog>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "announcements/announcement_manager.h"
#include "app/dashboard_parts.h"
#include "core/jalali.h"
#include "core/ui/clickable.h"
#include "core/ui/elided_label.h"
#include "platform/command_runner.h"
#include "platform/platform.h"
#include "vpn/vpn_status.h"

namespace velunor {

namespace {

const QString LinksTitle = QStringLiteral("لینک‌های مفید و کاربردی");
// Shown in the links bar when a reply gives no message of its own.
const QString FetchFailedText = QStringLiteral("خطا در دریافت اطلاعات");

// Looked up by (julianDay + 2) % 7 in _formatDate, so the order of these names is tied to that
// offset.
const QStringList WeekdayNames{
    QStringLiteral("شنبه"),     QStringLiteral("یکشنبه"),  QStringLiteral("دوشنبه"), QStringLiteral("سه‌شنبه"),
    QStringLiteral("چهارشنبه"), QStringLiteral("پنجشنبه"), QStringLiteral("جمعه")};
// Indexed by Jalali month minus one, so month 1 picks the first name.
const QStringList MonthNames{QStringLiteral("فروردین"), QStringLiteral("اردیبهشت"), QStringLiteral("خرداد"),
                             QStringLiteral("تیر"),     QStringLiteral("مرداد"),    QStringLiteral("شهریور"),
                             QStringLiteral("مهر"),     QStringLiteral("آبان"),     QStringLiteral("آذر"),
                             QStringLiteral("دی"),      QStringLiteral("بهمن"),     QStringLiteral("اسفند")};

// The maker's channels and pages, all on the maker's web site.
struct Contact {
    // Used both in the button's object name and as the last path part of its contact address.
    QString name;
    QString tooltip;
    QColor color;
    // One letter, drawn white in the middle of the coloured circle.
    QString glyph;
};
const QList<Contact> Contacts{
    {QStringLiteral("telegram"), QStringLiteral("تلگرام"), QColor(0x22, 0x9E, 0xD9), QStringLiteral("T")},
    {QStringLiteral("instagram"), QStringLiteral("اینستاگرام"), QColor(0xD6, 0x29, 0x76), QStringLiteral("I")},
    {QStringLiteral("whatsapp"), QStringLiteral("واتساپ"), QColor(0x25, 0xD3, 0x66), QStringLiteral("W")},
    {QStringLiteral("website"), QStringLiteral("وب‌سایت"), QColor(0x19, 0x76, 0xD2), QStringLiteral("V")},
};
const QString AboutText = QStringLiteral(
    "ولونور نرم‌افزار دستیار دفترخانه‌های اسناد رسمی است: آماده‌سازی سیستم برای سامانه‌های ثبتی، اتصال امن VPN، "
    "بایگانی اسناد، ویدیوها و تحویل سند، دفتر اندیکاتور و ابزارهای محاسبه. تیم پشتیبانی ولونور در ساعات اداری "
    "از راه‌های ارتباطی بالا پاسخگوی شماست و اطلاعیه‌های مهم سامانه‌ها را در همین نرم‌افزار منتشر می‌کند.");

// For example, "telegram" gives SiteDomain() followed by "/contact/telegram".
QString contactAddress(const QString &name) { return SiteDomain() + QStringLiteral("/contact/") + name; }

// Draws into a buffer twice the logical size with a device pixel ratio of 2, so the icon stays
// sharp on high-density screens while painting uses logical units; for size 20 the pixmap is 40×40
// pixels, the circle fills 20×20 logical units and the letter is int(20 × 0.55) = 11 px tall.
QPixmap contactPixmap(const Contact &contact, int size)
{
    QPixmap pixmap(size * 2, size * 2);
    pixmap.setDevicePixelRatio(2);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(contact.color);
    p.drawEllipse(QRectF(0, 0, size, size));
    QFont f;
    f.setPixelSize(int(size * 0.55));
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, size, size), Qt::AlignCenter, contact.glyph);
    return pixmap;
}

// Plain text format makes any text, including a message from the server, show literally instead of
// being read as markup; the appended rules drop borders and backgrounds from the label.
QLabel *plainLabel(const QString &text, int px, const QString &style, QWidget *parent, bool bold = false)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setPixelSize(px);
    f.setBold(bold);
    label->setFont(f);
    label->setStyleSheet(style + QStringLiteral("border:none;background:transparent;"));
    return label;
}

// A missing or null title gives an empty string; a title that is not a string is converted through
// QVariant, so the number 5 becomes "5".
QString titleOf(const QJsonObject &item)
{
    const QJsonValue title = item.value(QStringLiteral("title"));
    if (title.isUndefined() || title.isNull())
        return {};
    return title.isString() ? title.toString() : title.toVariant().toString();
}

// A JSON list whose every element is an object, or nothing.
std::optional<QList<QJsonObject>> objectList(const QJsonValue &value)
{
    // Anything that is not an array, including a missing key, gives nothing.
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> items;
    for (const QJsonValue &element : value.toArray()) {
        // One bad element rejects the whole list rather than being skipped; an empty array gives
        // an empty list, not nothing.
        if (!element.isObject())
            return std::nullopt;
        items.append(element.toObject());
    }
    return items;
}

// The server's "message" as text, or the fixed text when it has none.
QString refusalMessage(const ApiReply &reply)
{
    const QJsonValue message = reply.json.value(QStringLiteral("message"));
    // A missing message becomes an empty string and so the fixed text; a numeric message such as
    // 42 shows as "42".
    const QString text = message.isString() ? message.toString() : message.toVariant().toString();
    return text.isEmpty() ? FetchFailedText : text;
}

} // namespace

// The cards are built before the loaders run, because each loader redraws into widgets those
// builders create.
DashboardWidget::DashboardWidget(SharedPreferencesManager &prefs, std::function<void()> onOpenVpn,
                                 std::function<void()> onOpenAnnouncements, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_api(prefs)
    , m_onOpenVpn(std::move(onOpenVpn))
    , m_onOpenAnnouncements(std::move(onOpenAnnouncements))
{
    setObjectName(QStringLiteral("dashboard"));
    // A plain QWidget subclass paints its style-sheet background only with this attribute set.
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("QWidget#dashboard{background:#F3F6FB;}"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 20, 20, 20);
    layout->setSpacing(16);

    auto *top = new QHBoxLayout;
    top->setSpacing(16);
    m_vpnCard = new DashboardVpnCard(
        [this] {
            // The callbacks are std::function and may be empty, so each is checked before the
            // call.
            if (m_onOpenVpn)
                m_onOpenVpn();
        },
        this);
    m_vpnCard->setFixedHeight(116);
    m_clockCard = new DashboardClockCard(this);
    m_clockCard->setFixedSize(230, 116);
    top->addWidget(m_vpnCard, 1);
    top->addWidget(m_clockCard);
    layout->addLayout(top);

    auto *middle = new QHBoxLayout;
    middle->setSpacing(16);
    middle->addWidget(buildAnnouncementsCard(), 1);
    middle->addWidget(buildContactCard(), 1);
    layout->addLayout(middle, 1);
    layout->addWidget(buildLinksBar());

    connect(&m_connectionTimer, &QTimer::timeout, this, [this] {
        // Ticks that arrive after a disconnect add nothing, so the shown time never runs past the
        // link.
        if (!m_vpnConnected)
            return;
        ++m_connectionSeconds;
        m_vpnCard->setSeconds(m_connectionSeconds);
    });

    // One check right away, then the 3 s timer keeps checking; without the first call the card
    // would show its starting state for 3 s.
    _checkVPNStatus();
    startVPNMonitoring();
    _loadRecentAnnouncements();
    _loadUsefulLinks();
}

// The timers stop and the dialog is deleted here, while the members its connections reach are
// still alive, rather than later with the other children in the QWidget destructor.
DashboardWidget::~DashboardWidget()
{
    m_vpnTimer.stop();
    m_connectionTimer.stop();
    if (m_linksDialog)
        delete m_linksDialog.data();
}

void DashboardWidget::refresh()
{
    _loadRecentAnnouncements();
    _loadUsefulLinks();
}

// Hours are not wrapped and padding only sets a minimum width: 3725 s gives 01:02:05 and 100000 s
// gives 27:46:40.
QString DashboardWidget::_formatConnectionTime(qint64 seconds)
{
    const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
    return enToFa(two(seconds / 3600) + QLatin1Char(':') + two((seconds % 3600) / 60) + QLatin1Char(':')
                  + two(seconds % 60));
}

// A twelve-hour clock with an unpadded hour: 00:05 gives 12:05 before noon, 12:30 gives 12:30
// after noon and 13:30 gives 1:30 after noon.
QString DashboardWidget::_formatTime(const QDateTime &at)
{
    const int h = at.time().hour();
    const int hour = h == 0 ? 12 : h > 12 ? h - 12 : h;
    const QString minute = QStringLiteral("%1").arg(at.time().minute(), 2, 10, QLatin1Char('0'));
    return enToFa(QString::number(hour) + QLatin1Char(':') + minute + QLatin1Char(' ')
                  + (h < 12 ? QStringLiteral("قبل از ظهر") : QStringLiteral("بعد از ظهر")));
}

QString DashboardWidget::_formatDate(const QDateTime &at)
{
    const JalaliDate date = JalaliDate::fromGregorian(at.date());
    // The offset shifts the day count so that index 0 is the first name in WeekdayNames; the month
    // index assumes a month from 1 to 12.
    const QString weekday = WeekdayNames.at(int((date.julianDay() + 2) % 7));
    return enToFa(weekday + QStringLiteral("، ") + QString::number(date.day) + QLatin1Char(' ')
                  + MonthNames.at(date.month - 1) + QLatin1Char(' ') + QString::number(date.year));
}

bool DashboardWidget::_openSafeUrl(const QVariant &value)
{
    // An invalid or null value becomes an empty string, which yields an invalid URL and is
    // refused.
    const QString text = value.isValid() && !value.isNull() ? value.toString().trimmed() : QString();
    const QUrl url(text, QUrl::TolerantMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        opalw(url.toString());
        return true;
    }
    // The raw value is logged, not the trimmed text.
    qWarning().noquote() << QStringLiteral("Blocked unsafe url: ") + value.toString();
    return false;
}

void DashboardWidget::startVPNMonitoring()
{
    // Called once, from the constructor; each further call would add another connection and a
    // second check per tick.
    connect(&m_vpnTimer, &QTimer::timeout, this, &DashboardWidget::_checkVPNStatus);
    m_vpnTimer.start(3000);
}

void DashboardWidget::startConnectionTimer()
{
    // Stopping first restarts the interval, so the first tick comes a full second after the
    // connection is seen.
    m_connectionTimer.stop();
    m_connectionTimer.start(1000);
}

void DashboardWidget::_checkVPNStatus()
{
    // A rasdial that hangs must not pile up more of them: a tick waits for the last run.
    if (m_vpnCheckRunning)
        return;
    m_vpnCheckRunning = true;
    VpnStatus::check().then(this, [this](std::optional<bool> connected) {
        m_vpnCheckRunning = false;
        // An undecided check changes nothing: the state and the clock stay as they were, but the
        // signal still fires so waiters are released.
        if (!connected) {
            emit vpnStatusChecked();
            return;
        }
        const bool up = *connected;
        // State changes only on a transition, so repeated "up" results never reset the running
        // clock, and repeated "down" results never touch the card.
        if (up && !m_vpnConnected) {
            m_vpnConnected = true;
            m_connectionSeconds = 0;
            m_vpnCard->setConnected(true);
            m_vpnCard->setSeconds(0);
            startConnectionTimer();
        } else if (!up && m_vpnConnected) {
            m_vpnConnected = false;
            m_connectionTimer.stop();
            m_connectionSeconds = 0;
            m_vpnCard->setConnected(false);
            m_vpnCard->setSeconds(0);
        }
        emit vpnStatusChecked();
    });
}

QWidget *DashboardWidget::buildAnnouncementsCard()
{
    // The body's pages must stay in the order loading, empty, list, because showAnnouncements
    // selects them by index 0, 1 and 2.
    QFrame *card = DashboardParts::card(this);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(12);

    auto *all = new QToolButton(card);
    all->setObjectName(QStringLiteral("allAnnouncements"));
    all->setText(QStringLiteral("مشاهده همه"));
    all->setIcon(QIcon(menuIconPixmap(MenuIcon::ChevronLeft, 14, QColor::fromRgb(DashboardParts::Blue))));
    all->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    all->setLayoutDirection(Qt::LeftToRight); // the arrow after the text in a right-to-left row
    all->setCursor(Qt::PointingHandCursor);
    all->setStyleSheet(QStringLiteral("QToolButton{border:none;color:#1976D2;font-size:12px;}"));
    connect(all, &QToolButton::clicked, this, [this] {
        if (m_onOpenAnnouncements)
            m_onOpenAnnouncements();
    });
    layout->addWidget(DashboardParts::cardHeader(MenuIcon::Notifications,
                                                 QStringLiteral("آخرین اطلاعیه‌ها"), all, card));

    m_announcementsBody = new QStackedWidget(card);
    m_announcementsBody->setStyleSheet(QStringLiteral("border:none;"));
    auto *loading = new QWidget(m_announcementsBody);
    auto *loadingLayout = new QVBoxLayout(loading);
    loadingLayout->addWidget(new BusyIndicator(28, QColor::fromRgb(DashboardParts::Blue), loading), 0, Qt::AlignCenter);
    m_announcementsBody->addWidget(loading);

    auto *empty = new QWidget(m_announcementsBody);
    auto *emptyLayout = new QVBoxLayout(empty);
    emptyLayout->addStretch(1);
    auto *emptyIcon = new QLabel(empty);
    emptyIcon->setPixmap(menuIconPixmap(MenuIcon::NotificationsOff, 36, QColor(0x9C, 0xA3, 0xAF)));
    emptyLayout->addWidget(emptyIcon, 0, Qt::AlignCenter);
    auto *emptyText = plainLabel(QStringLiteral("اطلاعیه‌ای وجود ندارد"), 13,
                                 QStringLiteral("color:#9CA3AF;"), empty);
    emptyText->setObjectName(QStringLiteral("noAnnouncements"));
    emptyLayout->addWidget(emptyText, 0, Qt::AlignCenter);
    emptyLayout->addStretch(1);
    m_announcementsBody->addWidget(empty);

    auto *list = new QWidget(m_announcementsBody);
    m_announcementsList = new QVBoxLayout(list);
    m_announcementsList->setContentsMargins(0, 0, 0, 0);
    m_announcementsList->setSpacing(8);
    m_announcementsBody->addWidget(list);
    layout->addWidget(m_announcementsBody, 1);
    return card;
}

void DashboardWidget::showAnnouncements()
{
    // Loading wins even when an older list is stored, so the spinner shows during every reload.
    if (m_announcementsLoading) {
        m_announcementsBody->setCurrentIndex(0);
        return;
    }
    if (m_recentAnnouncements.isEmpty()) {
        m_announcementsBody->setCurrentIndex(1);
        return;
    }
    // Removes every row from the last build together with its trailing stretch; a stretch item has
    // no widget, and deleting a null pointer does nothing.
    while (QLayoutItem *item = m_announcementsList->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QWidget *list = m_announcementsBody->widget(2);
    for (const QJsonObject &item : std::as_const(m_recentAnnouncements)) {
        const bool read = isRead(item);
        // The announcement is captured by value, so the row keeps its own copy even after the
        // stored list is replaced.
        auto *row = new Clickable([this, item] { _openAnnouncement(item); }, list);
        row->setObjectName(QStringLiteral("announcementRow"));
        row->setProperty("read", read);
        row->setFixedHeight(42);
        row->setStyleSheet(
            read ? QStringLiteral("#announcementRow{background:white;border:1px solid #E5E7EB;border-radius:10px;}")
                 : QStringLiteral("#announcementRow{background:#F1F7FE;border:1px solid #C9DDF6;border-radius:10px;}"));
        auto *rowLayout = new QHBoxLayout(row);
        rowLayout->setContentsMargins(12, 0, 12, 0);
        rowLayout->setSpacing(10);
        auto *mark = new QLabel(row);
        mark->setFixedSize(18, 18);
        mark->setAlignment(Qt::AlignCenter);
        if (read) {
            mark->setPixmap(menuIconPixmap(MenuIcon::CheckCircle, 18, QColor(0x9C, 0xA3, 0xAF)));
        } else {
            // An 8×8 dot placed at (5, 5) inside the 18×18 mark leaves 5 px on every side, which
            // centres it.
            auto *dot = new QLabel(mark);
            dot->setFixedSize(8, 8);
            dot->move(5, 5);
            dot->setStyleSheet(QStringLiteral("background:#1976D2;border-radius:4px;border:none;"));
        }
        rowLayout->addWidget(mark);
        auto *title = new ElidedLabel(titleOf(item), row);
        title->setObjectName(QStringLiteral("announcementTitle"));
        QFont f = title->font();
        f.setPixelSize(13);
        f.setWeight(read ? QFont::Normal : QFont::DemiBold);
        title->setFont(f);
        title->setColor(read ? QColor(0x6B, 0x72, 0x80) : QColor(0x11, 0x18, 0x27));
        rowLayout->addWidget(title, 1);
        auto *chevron = new QLabel(row);
        chevron->setPixmap(menuIconPixmap(MenuIcon::ChevronLeft, 16, QColor::fromRgb(DashboardParts::Blue)));
        rowLayout->addWidget(chevron);
        m_announcementsList->addWidget(row);
    }
    // A stretch after the rows keeps them packed at the top when there are fewer than fill the
    // card.
    m_announcementsList->addStretch(1);
    m_announcementsBody->setCurrentIndex(2);
}

bool DashboardWidget::isRead(const QJsonObject &item)
{
    // Only a JSON boolean true counts as read; the string "true" or the number 1 leave the item
    // unread.
    return item.value(QStringLiteral("is_read")) == QJsonValue(true);
}

void DashboardWidget::_loadRecentAnnouncements()
{
    // The flag is set and the card redrawn before the request, so the spinner shows while the
    // reply is pending.
    m_announcementsLoading = true;
    showAnnouncements();
    m_api.post(QStringLiteral("/announcements"), QStringLiteral("get_list"),
               {{QStringLiteral("page"), QStringLiteral("1")},
                {QStringLiteral("per_page"), QStringLiteral("4")},
                {QStringLiteral("search"), QString()}},
               this, [this](const ApiReply &reply) {
                   const QJsonValue list = reply.json.value(QStringLiteral("announcements"));
                   if (reply.ok() && list.isArray()) {
                       // The first four are kept even if the server sends more.
                       if (auto items = objectList(list))
                           m_recentAnnouncements = items->mid(0, 4);
                       else
                           qWarning().noquote()
                               << QStringLiteral("Error loading announcements: an item is not an object");
                   } else if (reply.kind == ApiReply::Kind::Failed) {
                       qWarning().noquote() << QStringLiteral("Error loading announcements: ") + reply.errorText;
                   }
                   // The flag is cleared on every outcome, so the card always leaves the spinner
                   // once the reply arrives.
                   m_announcementsLoading = false;
                   showAnnouncements();
                   emit announcementsFinished();
               });
}

void DashboardWidget::_openAnnouncement(const QJsonObject &item)
{
    const QVariant id = item.value(QStringLiteral("id")).toVariant();
    // Only an id that converts to a 64-bit integer opens a detail; any other id makes the click do
    // nothing.
    if (id.typeId() != QMetaType::LongLong)
        return;
    const qint64 announcementId = id.toLongLong();
    // The detail may close after this widget is gone, so the callback reaches it only through a
    // guarded pointer.
    QPointer<DashboardWidget> self(this);
    AnnouncementManager::showAnnouncementDetail(int(announcementId), this, m_prefs, [self, announcementId](bool read) {
        // Nothing changes unless the detail reports the item as read.
        if (!read || !self)
            return;
        for (QJsonObject &entry : self->m_recentAnnouncements) {
            // The first entry whose id matches is marked read and the rows rebuilt, which swaps
            // its dot for the check mark.
            if (entry.value(QStringLiteral("id")).toVariant() == QVariant(announcementId)) {
                entry.insert(QStringLiteral("is_read"), true);
                break;
            }
        }
        self->showAnnouncements();
    });
}

QWidget *DashboardWidget::buildContactCard()
{
    QFrame *card = DashboardParts::card(this);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(16, 14, 16, 14);
    layout->setSpacing(10);
    auto *buttons = new QWidget(card);
    auto *buttonsLayout = new QHBoxLayout(buttons);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(6);
    for (const Contact &contact : Contacts) {
        auto *button = new QToolButton(buttons);
        button->setObjectName(QStringLiteral("contact_") + contact.name);
        button->setIcon(QIcon(contactPixmap(contact, 20)));
        button->setIconSize(QSize(20, 20));
        button->setToolTip(contact.tooltip);
        button->setCursor(Qt::PointingHandCursor);
        button->setAutoRaise(true);
        button->setStyleSheet(QStringLiteral("QToolButton{border:none;}"));
        // The name is copied into the lambda, so each button opens its own contact address.
        connect(button, &QToolButton::clicked, this, [name = contact.name] { opalw(contactAddress(name)); });
        buttonsLayout->addWidget(button);
    }
    layout->addWidget(
        DashboardParts::cardHeader(MenuIcon::SupportAgent, QStringLiteral("ارتباط با ولونور"), buttons, card));
    layout->addWidget(new ClampedText(AboutText, card), 1);
    auto *more = new QToolButton(card);
    more->setObjectName(QStringLiteral("aboutMore"));
    more->setText(QStringLiteral("بیشتر"));
    more->setIcon(QIcon(menuIconPixmap(MenuIcon::ChevronLeft, 14, QColor::fromRgb(DashboardParts::Blue))));
    more->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    more->setLayoutDirection(Qt::LeftToRight);
    more->setCursor(Qt::PointingHandCursor);
    more->setStyleSheet(QStringLiteral("QToolButton{border:none;color:#1976D2;font-size:12px;}"));
    connect(more, &QToolButton::clicked, this, [] { opalw(SiteDomain() + QStringLiteral("/about")); });
    layout->addWidget(more, 0, Qt::AlignLeft); // the far end in a right-to-left layout
    return card;
}

QWidget *DashboardWidget::buildLinksBar()
{
    QFrame *bar = DashboardParts::card(this);
    bar->setFixedHeight(64);
    auto *layout = new QHBoxLayout(bar);
    layout->setContentsMargins(14, 8, 14, 8);
    layout->setSpacing(12);
    layout->addWidget(DashboardParts::iconBadge(MenuIcon::Link, bar));
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(LinksTitle, 14, QStringLiteral("color:#1F2937;"), bar, true));
    m_linksStatus = plainLabel(QString(), 11, QStringLiteral("color:#6B7280;"), bar);
    m_linksStatus->setObjectName(QStringLiteral("linksStatus"));
    texts->addWidget(m_linksStatus);
    layout->addLayout(texts, 1);

    // Pages in order spinner, retry, view; showLinksBar selects them by index 0, 1 and 2.
    m_linksControl = new QStackedWidget(bar);
    m_linksControl->setStyleSheet(QStringLiteral("border:none;"));
    auto *spinnerBox = new QWidget(m_linksControl);
    auto *spinnerLayout = new QHBoxLayout(spinnerBox);
    spinnerLayout->addWidget(new BusyIndicator(20, QColor::fromRgb(DashboardParts::Blue), spinnerBox), 0,
                             Qt::AlignCenter);
    m_linksControl->addWidget(spinnerBox);
    auto *retry = new QPushButton(QIcon(menuIconPixmap(MenuIcon::Refresh, 16, QColor(0xD3, 0x2F, 0x2F))),
                                  QStringLiteral("تلاش مجدد"), m_linksControl);
    retry->setObjectName(QStringLiteral("linksRetry"));
    retry->setCursor(Qt::PointingHandCursor);
    retry->setFixedHeight(36);
    retry->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;background:transparent;color:#D32F2F;font-weight:bold;padding:0 10px;min-height:0;}"));
    // Retry reruns the whole load, which shows the spinner again.
    connect(retry, &QPushButton::clicked, this, &DashboardWidget::_loadUsefulLinks);
    m_linksControl->addWidget(retry);
    auto *view = new QPushButton(QIcon(menuIconPixmap(MenuIcon::OpenInNew, 16, Qt::white)),
                                 QStringLiteral("مشاهده لینک‌ها"), m_linksControl);
    view->setObjectName(QStringLiteral("linksView"));
    view->setCursor(Qt::PointingHandCursor);
    view->setFixedHeight(36);
    view->setStyleSheet(QStringLiteral(
        "QPushButton{background:#1976D2;color:white;border:none;border-radius:8px;padding:0 14px;min-height:0;font-weight:bold;}"));
    connect(view, &QPushButton::clicked, this, &DashboardWidget::_showUsefulLinksDialog);
    m_linksControl->addWidget(view);
    m_linksControl->setFixedWidth(150);
    layout->addWidget(m_linksControl);
    return bar;
}

void DashboardWidget::showLinksBar()
{
    // Loading takes precedence over an error, and an error over the count of links.
    if (m_linksLoading) {
        m_linksStatus->setText(QStringLiteral("در حال دریافت..."));
        m_linksStatus->setStyleSheet(QStringLiteral("color:#6B7280;border:none;"));
        m_linksControl->setCurrentIndex(0);
    } else if (!m_linksError.isEmpty()) {
        m_linksStatus->setText(m_linksError);
        m_linksStatus->setStyleSheet(QStringLiteral("color:#D32F2F;border:none;"));
        m_linksControl->setCurrentIndex(1);
    } else {
        // The count is of all stored links, not of those matching a search.
        m_linksStatus->setText(enToFa(QString::number(m_usefulLinks.size())) + QStringLiteral(" لینک در دسترس"));
        m_linksStatus->setStyleSheet(QStringLiteral("color:#6B7280;border:none;"));
        m_linksControl->setCurrentIndex(2);
    }
}

void DashboardWidget::_loadUsefulLinks()
{
    m_linksLoading = true;
    // The old error is cleared first, otherwise the bar would show it instead of the progress
    // text.
    m_linksError.clear();
    showLinksBar();
    m_api.post(QStringLiteral("/useful_links"), QStringLiteral("get_list"), {}, this, [this](const ApiReply &reply) {
        m_linksLoading = false;
        // Both transport failures show the fixed connection text, and only a failed request is
        // logged; a refusal shows the server's own message.
        switch (reply.kind) {
        case ApiReply::Kind::HttpError:
            m_linksError = ApiClient::ConnectionErrorText;
            break;
        case ApiReply::Kind::Failed:
            qWarning().noquote() << QStringLiteral("Error: ") + reply.errorText;
            m_linksError = ApiClient::ConnectionErrorText;
            break;
        case ApiReply::Kind::Success: {
            const QJsonValue list = reply.json.value(QStringLiteral("links"));
            if (!list.isArray()) {
                // A successful reply without a links array is treated like a refusal and shows the
                // server's message or the fixed text.
                m_linksError = refusalMessage(reply);
            } else if (auto links = objectList(list)) {
                // Links are replaced only here; after any error the previous list stays stored
                // while the bar shows the error.
                m_usefulLinks = *links;
            } else {
                qWarning().noquote() << QStringLiteral("Error: a link is not an object");
                m_linksError = ApiClient::ConnectionErrorText;
            }
            break;
        }
        case ApiReply::Kind::Refused:
            m_linksError = refusalMessage(reply);
            break;
        }
        showLinksBar();
        // The chip list exists only while the dialog is open, so it is refilled only then.
        if (m_linksDialog)
            fillLinksDialog();
        emit usefulLinksFinished();
    });
}

QList<QJsonObject> DashboardWidget::visibleLinks() const
{
    // Both sides are lowercased for a case-insensitive match; an empty search matches every link,
    // and a link without a title matches only an empty search.
    const QString search = m_linkSearch.toLower();
    QList<QJsonObject> shown;
    for (const QJsonObject &link : m_usefulLinks)
        if (titleOf(link).toLower().contains(search))
            shown.append(link);
    return shown;
}

void DashboardWidget::_showUsefulLinksDialog()
{
    // Each opening starts with no search, so every link shows.
    m_linkSearch.clear();
    // At most one dialog exists: an earlier one is deleted before its widgets are replaced.
    if (m_linksDialog)
        delete m_linksDialog.data();
    // As a popup it closes when the user clicks outside it.
    auto *dialog = new QDialog(this, Qt::Popup | Qt::FramelessWindowHint);
    m_linksDialog = dialog;
    // Once closed, the dialog deletes itself and the guarded pointer becomes null, which is how
    // the other methods know the chip list is gone.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFixedSize(680, 500);
    // Rounded corners without relying on a compositor for transparency.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(0, 0, 680, 500), 16, 16);
    // The mask cuts the window to the rounded outline, hiding the square corners behind the
    // frame's rounded border.
    dialog->setMask(QRegion(outline.toFillPolygon().toPolygon()));
    auto *outer = new QVBoxLayout(dialog);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *frame = new QFrame(dialog);
    frame->setObjectName(QStringLiteral("linksDialog"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#linksDialog{background:white;border:1px solid #DCE7F7;border-radius:16px;}"));
    outer->addWidget(frame);
    auto *layout = new QVBoxLayout(frame);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(14);

    auto *top = new QHBoxLayout;
    top->addWidget(DashboardParts::iconBadge(MenuIcon::Link, frame));
    top->addWidget(plainLabel(LinksTitle, 16, QStringLiteral("color:#1F2937;"), frame, true), 1);
    auto *close = new QToolButton(frame);
    close->setObjectName(QStringLiteral("linksClose"));
    close->setIcon(QIcon(menuIconPixmap(MenuIcon::Close, 18, QColor(0x6B, 0x72, 0x80))));
    close->setAutoRaise(true);
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    top->addWidget(close);
    layout->addLayout(top);

    auto *search = new QLineEdit(frame);
    search->setObjectName(QStringLiteral("linksSearch"));
    search->setPlaceholderText(QStringLiteral("جستجو در لینک‌ها..."));
    search->addAction(QIcon(menuIconPixmap(MenuIcon::Search, 18, QColor(0x6B, 0x72, 0x80))),
                      QLineEdit::LeadingPosition);
    search->setStyleSheet(
        QStringLiteral("QLineEdit{background:#F3F6FB;border:none;border-radius:10px;padding:8px;font-size:13px;}"));
    // Every keystroke stores the text and refills the chips from the full stored list.
    connect(search, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_linkSearch = text;
        fillLinksDialog();
    });
    layout->addWidget(search);

    m_linksDialogBody = new QStackedWidget(frame);
    m_linksChips = new QListWidget(m_linksDialogBody);
    m_linksChips->setObjectName(QStringLiteral("linksChips"));
    m_linksChips->setViewMode(QListView::ListMode);
    m_linksChips->setFlow(QListView::LeftToRight);
    m_linksChips->setWrapping(true);
    m_linksChips->setResizeMode(QListView::Adjust);
    m_linksChips->setSpacing(5);
    m_linksChips->setUniformItemSizes(false);
    m_linksChips->setCursor(Qt::PointingHandCursor);
    m_linksChips->setStyleSheet(QStringLiteral(
        "QListWidget{border:none;background:transparent;}"
        "QListWidget::item{background:#EAF2FD;color:#1976D2;border-radius:10px;padding:8px 10px;font-weight:600;}"
        "QListWidget::item:hover{background:#D6E7FB;}"));
    connect(m_linksChips, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // The address comes from the item's stored data, not its text, and goes through the same
        // http/https check as any other link.
        const QVariant url = item->data(Qt::UserRole);
        _openSafeUrl(url);
        // The dialog closes after a click whether or not the address was accepted.
        if (m_linksDialog)
            m_linksDialog->close();
    });
    m_linksDialogBody->addWidget(m_linksChips);
    auto *none = new QWidget(m_linksDialogBody);
    auto *noneLayout = new QVBoxLayout(none);
    noneLayout->addStretch(1);
    auto *noneIcon = new QLabel(none);
    noneIcon->setPixmap(menuIconPixmap(MenuIcon::LinkOff, 40, QColor(0x9C, 0xA3, 0xAF)));
    noneLayout->addWidget(noneIcon, 0, Qt::AlignCenter);
    auto *noneText = plainLabel(QStringLiteral("لینکی یافت نشد"), 13, QStringLiteral("color:#9CA3AF;"), none);
    noneText->setObjectName(QStringLiteral("noLinks"));
    noneLayout->addWidget(noneText, 0, Qt::AlignCenter);
    noneLayout->addStretch(1);
    m_linksDialogBody->addWidget(none);
    layout->addWidget(m_linksDialogBody, 1);
    fillLinksDialog();

    // Centres on the top-level window: a window at (100, 100) sized 1200×800 has centre (699,
    // 499), so the dialog lands at (359, 249).
    const QRect area = window()->geometry();
    dialog->move(area.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    // The dialog opens without blocking, so this method returns while it stays open.
    dialog->open();
    search->setFocus();
}

void DashboardWidget::fillLinksDialog()
{
    const QIcon chipIcon(menuIconPixmap(MenuIcon::OpenInNew, 16, QColor::fromRgb(DashboardParts::Blue)));
    // Clearing deletes the old items before the matching ones are added again.
    m_linksChips->clear();
    const QList<QJsonObject> shown = visibleLinks();
    for (const QJsonObject &link : shown) {
        auto *item = new QListWidgetItem(chipIcon, titleOf(link), m_linksChips);
        item->setData(Qt::UserRole, link.value(QStringLiteral("url")).toVariant());
        // The address is shown as the tool tip, so the user can see where a chip leads before
        // clicking.
        item->setToolTip(link.value(QStringLiteral("url")).toVariant().toString());
    }
    // With no matching link the "none" page shows; otherwise the chips do.
    m_linksDialogBody->setCurrentIndex(shown.isEmpty() ? 1 : 0);
}

} // namespace velunor
