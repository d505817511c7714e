/*
 * Builds the main screen: a fixed-width side menu made from a static row table, and a stack
 * holding every page, with a header above the stack on the dashboard only. A menu tap goes to
 * _onMenuTap, which refreshes the tapped page and then either opens the restart or
 * Windows-settings dialog or calls select. select switches the stack, marks the menu entry and
 * adds or removes the header. The archive pages share one ArchiveFolderChoice for changing and
 * opening the archive folder, and they load once a folder is ready, first through initAndLoad
 * after construction. The trailing widgets in the menu follow the VPN and unread-count notifiers
 * through signals.
 */
#include "app/pages_widget.h"

#include <functional>
#include <QDebug>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include "announcements/announcement_badge_widget.h"
#include "announcements/announcement_manager.h"
#include "announcements/announcement_notification_service.h"
#include "announcements/announcements_widget.h"
#include "app/dashboard.h"
#include "app/screen_swap.h"
#include "app/setup_widget.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/elided_label.h"
#include "core/ui/modal_overlay_host.h"
#include "core/ui/snack_bar.h"
#include "core_archive/ui/archive_folder_choice.h"
#include "delivery/delivery_widget.h"
#include "documents/documents_widget.h"
#include "indicator/indicator_widget.h"
#include "mohasebegar/mohasebegar_widget.h"
#include "pdfArchive/downloads_widget.h"
#include "platform/platform.h"
#include "platform/url_opener.h"
#include "software/software_widget.h"
#include "software/windows_settings_dialog.h"
#include "support/support_widget.h"
#include "taxInquiry/tax_inquiry_widget.h"
#include "videoArchive/pdf_picker_dialog.h"
#include "videoArchive/video_archive.h"
#ifdef VELUNOR_WITH_CAMERA
#include "camera_section/camera_record_page.h"
#include "camera_section/qt_camera_facility.h"
#endif
#include "vpn/vpn_widget.h"

namespace velunor {

namespace {

// SelectedBlue, MenuGrey and DangerRed colour a menu entry's icon, tint and text in
// MenuEntry::restyle.
constexpr QRgb SelectedBlue = 0xFF1976D2;
constexpr QRgb MenuGrey = 0xFF5B6B82;
constexpr QRgb DangerRed = 0xFFE53935;
// The fade length passed to replaceScreen when the program restarts.
constexpr int RestartFadeMs = 300;

// A setting that cannot be read counts as empty here; the store has said why on the console.
QString readSetting(const std::function<QString()> &getter)
{
    // Only SettingsError is caught; any other exception still reaches the caller.
    try {
        return getter();
    } catch (const SettingsError &error) {
        qWarning().noquote() << error.message();
        return {};
    }
}

} // namespace

const QList<PagesWidget::MenuRow> &PagesWidget::menuRows()
{
    using K = MenuRow::Kind;
    using T = MenuRow::Trailing;
    // The list is built once, on first use. Its order is the menu's order from top to bottom, and
    // each row gives the kind, icon, text, page code, danger flag and trailing widget. Rows that
    // are not entries carry PageCode::None and an icon that buildMenu ignores; only the restart
    // entry is marked as danger.
    static const QList<MenuRow> rows{
        {K::Logo, MenuIcon::Home, {}, PageCode::None, false, T::None},
        {K::Entry, MenuIcon::Home, QStringLiteral("داشبورد"), PageCode::Dashboard, false, T::None},
        {K::Entry, MenuIcon::Key, QStringLiteral("وی پی ان"), PageCode::Vpn, false, T::VpnDot},
        {K::GroupTitle, MenuIcon::Home, QStringLiteral("امور دفترخانه"), PageCode::None, false, T::None},
        {K::Entry, MenuIcon::Fingerprint, QStringLiteral("تحویل سند"), PageCode::Delivery, false, T::None},
        {K::Entry, MenuIcon::MenuBook, QStringLiteral("دفتر اندیکاتور"), PageCode::Indicator, false, T::None},
        {K::Entry, MenuIcon::Archive, QStringLiteral("بایگانی اسناد"), PageCode::PdfArchive, false, T::None},
        {K::Entry, MenuIcon::PhotoCamera, QStringLiteral("ضبط/بایگانی ویدیو"), PageCode::VideoArchive, false, T::None},
        {K::Entry, MenuIcon::ListAlt, QStringLiteral("نمونه اسناد"), PageCode::Documents, false, T::None},
        {K::GroupTitle, MenuIcon::Home, QStringLiteral("ابزارها"), PageCode::None, false, T::None},
        {K::Entry, MenuIcon::Newspaper, QStringLiteral("استعلام مالیاتی"), PageCode::TaxInquiry, false, T::None},
        {K::Entry, MenuIcon::Calculate, QStringLiteral("محاسبه‌گر"), PageCode::Calculator, false, T::None},
        {K::GroupTitle, MenuIcon::Home, QStringLiteral("سیستم"), PageCode::None, false, T::None},
        {K::Entry, MenuIcon::Download, QStringLiteral("نصب نرم‌افزارها"), PageCode::Software, false,
         T::None},
        {K::Entry, MenuIcon::Settings, QStringLiteral("تنظیمات ویندوز"), PageCode::WindowsSettings, false, T::None},
        {K::FlexibleSpace, MenuIcon::Home, {}, PageCode::None, false, T::None},
        {K::Entry, MenuIcon::Notifications, QStringLiteral("اطلاعیه‌ها"), PageCode::Announcements, false,
         T::UnreadBadge},
        {K::Entry, MenuIcon::Headphones, QStringLiteral("درخواست پشتیبانی"), PageCode::Support, false, T::None},
        {K::Entry, MenuIcon::RestartAlt, QStringLiteral("ری‌استارت نرم‌افزار"), PageCode::Restart,
         true, T::None},
    };
    return rows;
}

// The twelve codes that have a page in the stack; the action codes and None are left out.
QList<PageCode> PagesWidget::pageCodes()
{
    using P = PageCode;
    return {P::Dashboard,  P::Vpn,        P::Documents,    P::Announcements, P::Software, P::Support,
            P::TaxInquiry, P::PdfArchive, P::VideoArchive, P::Calculator,    P::Delivery, P::Indicator};
}

// Delegating here gives the side menu's badge and the header bell's badge one wording; an empty
// result hides the badge.
QString PagesWidget::unreadBadgeText(int count) { return AnnouncementBadgeWidget::badgeText(count); }

QColor PagesWidget::vpnDotColor(bool connected)
{
    // Green when connected, grey otherwise.
    return connected ? QColor(0x1E, 0x9D, 0x5C) : QColor(0xC3, 0xC8, 0xD4);
}

QString PagesWidget::vpnDotToolTip(bool connected)
{
    return connected ? QStringLiteral("متصل") : QStringLiteral("قطع");
}

PagesWidget::PagesWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
{
    setObjectName(QStringLiteral("pagesWidget"));
    auto *body = new QWidget;
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The scaffold wraps the body and paints the background behind both the menu and the pages.
    outer->addWidget(new LVScaffold(body, QColor(0xEE, 0xF2, 0xF8), this));

    auto *row = new QHBoxLayout(body);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);

    // The menu scrolls vertically when the window is too short. widgetResizable makes its body
    // follow the 220 px width, and the horizontal scroll bar never shows.
    auto *menuScroll = new QScrollArea(this);
    menuScroll->setObjectName(QStringLiteral("sideMenu"));
    menuScroll->setFixedWidth(220);
    menuScroll->setWidgetResizable(true);
    menuScroll->setFrameShape(QFrame::NoFrame);
    menuScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    menuScroll->setStyleSheet(
        QStringLiteral("QScrollArea#sideMenu{background:#F7F9FC;border-left:1px solid #E3E8F0;}"));
    auto *menuBody = new QWidget(menuScroll);
    menuBody->setObjectName(QStringLiteral("sideMenuBody"));
    menuBody->setStyleSheet(QStringLiteral("QWidget#sideMenuBody{background:#F7F9FC;}"));
    auto *menu = new QVBoxLayout(menuBody);
    menu->setContentsMargins(10, 12, 10, 12);
    menu->setSpacing(3);
    // buildMenu runs before setWidget, so the body is complete when the scroll area takes it; it
    // also fills m_entries, which select relies on.
    buildMenu(menu);
    menuScroll->setWidget(menuBody);
    row->addWidget(menuScroll);

    // m_column holds the stack and, on the dashboard only, the header inserted above it at index
    // 0.
    m_column = new QVBoxLayout;
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(0);
    m_stack = new QStackedWidget(this);
    // The property marks the stack as the area where snack bars appear.
    m_stack->setProperty(SnackBar::AreaProperty, true);
    m_column->addWidget(m_stack, 1);
    row->addLayout(m_column, 1);

    // Every page is made now and lives as long as the window.
    const auto change = [this] { return changeArchivePath(); };
    const auto open = [this] { openArchiveFolder(); };
    // The dashboard's two callbacks go to the VPN and announcements pages through select.
    m_dashboard = new DashboardWidget(
        m_prefs, [this] { select(PageCode::Vpn); }, [this] { select(PageCode::Announcements); }, m_stack);
    m_vpn = new VPNWidget(m_prefs, m_stack);
    m_documents = new DocumentsWidget(m_prefs, m_stack);
    m_announcements = new AnnouncementsWidget(m_prefs, m_stack);
    m_software = new SoftwareWidget(m_prefs, m_stack);
    m_support = new SupportWidget(m_prefs, m_stack);
    m_taxInquiry = new TaxInquiryWidget(m_stack);
    m_downloads = new DownloadsWidget(m_prefs, change, open, m_stack);
    m_videoArchive = new videoArchive(m_prefs, change, open, m_stack);
    // The picker opens only when the context is the video archive page itself; any other widget is
    // ignored.
    m_videoArchive->setPdfPicker([](QWidget *context) {
        if (auto *page = qobject_cast<videoArchive *>(context))
            openPdfPicker(page);
    });
#ifdef VELUNOR_WITH_CAMERA
    // Recording exists only in builds with VELUNOR_WITH_CAMERA; the camera page's future is
    // returned as a QFuture<void>.
    m_videoArchive->setRecorder([this](QWidget *context, const DocumentRecord &document, const PersonRecord &person) {
        return QFuture<void>(CameraRecordPage::open(context, m_prefs, document, person, qtCameraServices()));
    });
#endif
    m_mohasebegar = new MohasebegarWidget(m_stack);
    m_delivery = new DeliveryWidget(m_prefs, change, open, m_stack);
    // The indicator page's change callback calls the archive folder choice directly and does not
    // go through changeArchivePath.
    m_indicator = new IndicatorWidget(
        m_prefs, [this] { return m_archiveFolder->changeArchivePath(); }, open, m_stack);
    using P = PageCode;
    const QList<QPair<PageCode, QWidget *>> pages{
        {P::Dashboard, m_dashboard},       {P::Vpn, m_vpn},
        {P::Documents, m_documents},       {P::Announcements, m_announcements},
        {P::Software, m_software},         {P::Support, m_support},
        {P::TaxInquiry, m_taxInquiry},     {P::PdfArchive, m_downloads},
        {P::VideoArchive, m_videoArchive}, {P::Calculator, m_mohasebegar},
        {P::Delivery, m_delivery},         {P::Indicator, m_indicator}};
    // The stack order follows this list, and m_pages maps each code to its page for select.
    for (const auto &[code, page] : pages) {
        m_pages.insert(code, page);
        m_stack->addWidget(page);
    }

    // The callback loads the four archive pages; the folder choice decides when to call it.
    m_archiveFolder = new ArchiveFolderChoice(this, m_prefs, [this] { loadArchivePages(); });

    // The listener is registered here and removed in the destructor; each announcement update
    // fetches the unread count again.
    AnnouncementManager::instance().addListener(this, &PagesWidget::_onAnnouncementUpdate);
    AnnouncementNotificationService::instance().start(m_prefs);
    // Selecting the dashboard also builds the header.
    select(PageCode::Dashboard);
    // Deferred to the event loop, so the archive preparation, which may show the mandatory folder
    // choice, starts only after the constructor has returned.
    QTimer::singleShot(0, this, &PagesWidget::initAndLoad);
}

PagesWidget::~PagesWidget()
{
    // Undoes the service start and the listener registration made in the constructor.
    AnnouncementNotificationService::instance().stop();
    AnnouncementManager::instance().removeListener(this, &PagesWidget::_onAnnouncementUpdate);
}

void PagesWidget::buildMenu(QVBoxLayout *menu)
{
    for (const MenuRow &row : menuRows()) {
        switch (row.kind) {
        case MenuRow::Kind::Logo: {
            auto *logo = new QLabel(menu->parentWidget());
            // The logo is scaled to 30 px high and keeps its aspect ratio.
            logo->setPixmap(
                QPixmap(QStringLiteral(":/logo/app_logo.png")).scaledToHeight(30, Qt::SmoothTransformation));
            logo->setAlignment(Qt::AlignCenter);
            menu->addWidget(logo);
            menu->addSpacing(8);
            break;
        }
        case MenuRow::Kind::GroupTitle: {
            auto *title = new QLabel(row.text, menu->parentWidget());
            title->setObjectName(QStringLiteral("menuGroupTitle"));
            title->setTextFormat(Qt::PlainText);
            title->setFixedHeight(24);
            // AlignLeading puts the title on the start side for the current direction.
            title->setAlignment(Qt::AlignBottom | Qt::AlignLeading);
            title->setStyleSheet(QStringLiteral("color:#8A94A6;font-size:11px;padding:0 6px 2px 6px;"));
            menu->addWidget(title);
            break;
        }
        case MenuRow::Kind::FlexibleSpace: {
            // The stretch pushes every later row to the bottom of the menu, below a 1 px separator
            // line.
            menu->addStretch(1);
            auto *line = new QFrame(menu->parentWidget());
            line->setFixedHeight(1);
            line->setStyleSheet(QStringLiteral("background:#E3E8F0;"));
            menu->addWidget(line);
            menu->addSpacing(4);
            break;
        }
        case MenuRow::Kind::Entry: {
            QWidget *trailing = nullptr;
            if (row.trailing == MenuRow::Trailing::VpnDot) {
                // The dot is made without a parent; MenuEntry adopts it.
                auto *dot = new QLabel;
                dot->setObjectName(QStringLiteral("vpnDot"));
                dot->setFixedSize(8, 8);
                // The colour, the tooltip and the "connected" property change together, so the
                // property always matches what is drawn.
                const auto paint = [dot](bool connected) {
                    // A rule without a selector would reach the dot's tooltip too (white text on grey).
                    dot->setStyleSheet(QStringLiteral("QLabel#vpnDot{background:%1;border-radius:4px;}")
                                           .arg(vpnDotColor(connected).name()));
                    dot->setToolTip(vpnDotToolTip(connected));
                    dot->setProperty("connected", connected);
                };
                // The dot is painted once with the notifier's current value, then again on each
                // change; using the dot as context ends the connection when the dot is destroyed.
                paint(VPNWidget::connectedNotifier().value());
                connect(&VPNWidget::connectedNotifier(), &BoolNotifier::changed, dot, paint);
                trailing = dot;
            } else if (row.trailing == MenuRow::Trailing::UnreadBadge) {
                auto *badge = new QLabel;
                badge->setObjectName(QStringLiteral("unreadBadge"));
                badge->setAlignment(Qt::AlignCenter);
                // The fixed 18 px height and 9 px radius make a circle for one digit and a pill
                // for longer text.
                badge->setFixedHeight(18);
                badge->setMinimumWidth(18);
                badge->setStyleSheet(QStringLiteral(
                    "background:#E53935;color:white;border-radius:9px;padding:0 5px;font-size:11px;font-weight:bold;"));
                const auto paint = [badge](int count) {
                    const QString text = unreadBadgeText(count);
                    badge->setText(text);
                    // An empty badge text hides the badge entirely.
                    badge->setVisible(!text.isEmpty());
                };
                paint(AnnouncementBadgeWidget::unreadNotifier().value());
                // Using the badge as context ends this connection when the badge is destroyed.
                connect(&AnnouncementBadgeWidget::unreadNotifier(), &IntNotifier::changed, badge, paint);
                trailing = badge;
            }
            auto *entry = new MenuEntry(row, trailing, menu->parentWidget());
            connect(entry, &MenuEntry::tapped, this, &PagesWidget::_onMenuTap);
            // Entries are keyed by code so select can mark them; the logo, group titles and the
            // flexible space have no entry.
            m_entries.insert(row.code, entry);
            menu->addWidget(entry);
            break;
        }
        }
    }
}

QWidget *PagesWidget::currentPage() const { return m_stack->currentWidget(); }

void PagesWidget::_onMenuTap(PageCode code)
{
    // The tapped page is refreshed before it is shown, even when it is already the current page;
    // the VPN, tax inquiry and calculator pages get no refresh.
    switch (code) {
    case PageCode::Dashboard:
        if (m_dashboard)
            m_dashboard->refresh();
        break;
    case PageCode::Documents:
        if (m_documents)
            m_documents->refresh();
        break;
    case PageCode::Announcements:
        if (m_announcements)
            m_announcements->refresh();
        // Opening announcements also fetches the unread count again for the badges.
        AnnouncementBadgeWidget::fetchUnreadCount(m_prefs);
        break;
    case PageCode::Software:
        if (m_software)
            m_software->initializeAll();
        break;
    case PageCode::Support:
        if (m_support)
            m_support->_loadTickets();
        break;
    case PageCode::PdfArchive:
        if (m_downloads)
            m_downloads->initAndLoad();
        break;
    case PageCode::VideoArchive:
        if (m_videoArchive)
            m_videoArchive->initAndLoad();
        break;
    case PageCode::Delivery:
        if (m_delivery)
            m_delivery->onPageOpened();
        break;
    case PageCode::Indicator:
        if (m_indicator)
            m_indicator->onPageOpened();
        break;
    default:
        break;
    }
    // Action codes open a dialog and leave the current page and the selection unchanged.
    if (code == PageCode::Restart) {
        _showRestartDialog();
        return;
    }
    if (code == PageCode::WindowsSettings) {
        _showWindowsSettingsDialog();
        return;
    }
    // Codes without a page are ignored.
    if (m_pages.contains(code))
        select(code);
}

void PagesWidget::select(PageCode code)
{
    // The code is stored even when it has no page; the stack then stays on its current page.
    m_selectedIndex = code;
    if (QWidget *page = m_pages.value(code))
        m_stack->setCurrentWidget(page);
    // Only the entry with the matching code ends up selected; setSelected skips entries whose
    // state does not change.
    for (MenuEntry *entry : std::as_const(m_entries))
        entry->setSelected(entry->code() == code);
    showHeader(code == PageCode::Dashboard);
    // The signal is emitted on every call, even when the code is the same as before.
    emit selectedIndexChanged(code);
}

void PagesWidget::showHeader(bool shown)
{
    // Nothing changes when the header's presence already matches the request.
    if (shown == (m_header != nullptr))
        return;
    if (!shown) {
        delete m_header;
        m_header = nullptr;
        return;
    }
    // The header lives only while the dashboard is shown; its bell is made anew each time.
    auto *header = new QFrame(this);
    header->setObjectName(QStringLiteral("mainHeader"));
    header->setFixedHeight(60);
    header->setStyleSheet(QStringLiteral("QFrame#mainHeader{background:white;border-bottom:1px solid #E3E8F0;}"));
    auto *layout = new QHBoxLayout(header);
    layout->setContentsMargins(20, 6, 20, 6);
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addStretch(1);
    // The name and surname are read from the settings when the header is built, so changes show
    // the next time the dashboard opens; a setting that cannot be read counts as empty.
    auto *name = new ElidedLabel(readSetting([this] { return m_prefs.getBuyerName(); }) + QLatin1Char(' ')
                                     + readSetting([this] { return m_prefs.getBuyerLastname(); }),
                                 header);
    name->setObjectName(QStringLiteral("headerName"));
    QFont nameFont = name->font();
    nameFont.setBold(true);
    nameFont.setPixelSize(15);
    name->setFont(nameFont);
    name->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    // Qt::AlignLeft is the start side: the right edge of the right-to-left header.
    texts->addWidget(name, 0, Qt::AlignLeft);
    const QString notaryTitle = readSetting([this] { return m_prefs.getNotaryTitle(); });
    // The title line is left out when the notary title is empty, and headerTitle then returns an
    // empty string.
    if (!notaryTitle.isEmpty()) {
        auto *title = new ElidedLabel(notaryTitle, header);
        title->setObjectName(QStringLiteral("headerTitle"));
        QFont titleFont = title->font();
        titleFont.setPixelSize(12);
        title->setFont(titleFont);
        title->setColor(QColor(0x6B, 0x72, 0x80));
        title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        texts->addWidget(title, 0, Qt::AlignLeft);
    }
    texts->addStretch(1);
    layout->addLayout(texts, 1);
    auto *bell = new AnnouncementBadgeWidget(m_prefs, header);
    bell->setObjectName(QStringLiteral("announcementBell"));
    layout->addWidget(bell);
    m_header = header;
    // Index 0 places the header above the stack.
    m_column->insertWidget(0, header);
}

QString PagesWidget::headerName() const
{
    // The label is found by its object name, and the static_cast expects only the ElidedLabel made
    // in showHeader to carry that name; the result is empty when no header is shown.
    auto *label = m_header ? m_header->findChild<QWidget *>(QStringLiteral("headerName")) : nullptr;
    return label ? static_cast<const ElidedLabel *>(label)->text() : QString();
}

QString PagesWidget::headerTitle() const
{
    auto *label = m_header ? m_header->findChild<QWidget *>(QStringLiteral("headerTitle")) : nullptr;
    return label ? static_cast<const ElidedLabel *>(label)->text() : QString();
}

void PagesWidget::initAndLoad()
{
    // A usable archive folder (the mandatory choice when there is none), its
    // start-up checks, then the four archive pages.
    m_archiveFolder->prepareArchive().then(this, [this](bool load) {
        if (load)
            loadArchivePages();
    });
}

void PagesWidget::loadArchivePages()
{
    // A page whose pointer is null is skipped.
    if (m_downloads)
        m_downloads->initAndLoad();
    if (m_videoArchive)
        m_videoArchive->initAndLoad();
    if (m_delivery)
        m_delivery->initAndLoad();
    if (m_indicator)
        m_indicator->initAndLoad();
}

QFuture<std::optional<QString>> PagesWidget::showPickArchiveDialog()
{
    // This and the next two methods pass the call on to the shared archive folder choice.
    return m_archiveFolder->showPickArchiveDialog();
}

QFuture<void> PagesWidget::changeArchivePath() { return m_archiveFolder->changeArchivePath(); }

void PagesWidget::openArchiveFolder() { m_archiveFolder->openArchiveFolder(); }

void PagesWidget::_onAnnouncementUpdate() { AnnouncementBadgeWidget::fetchUnreadCount(m_prefs); }

void PagesWidget::_showWindowsSettingsDialog()
{
    auto *dialog = new WindowsSettingsDialog(m_prefs, this);
    // The dialog is deleted once it closes, and open() returns without blocking.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_windowsSettingsDialog = dialog;
    dialog->open();
}

void PagesWidget::_showRestartDialog()
{
    // A card over the dimmed window, as every in-window dialog of the program; only
    // its two buttons close it.
    auto *dialog = new ModalOverlayHost(this, 14, ModalOverlayHost::Fixed);
    dialog->setObjectName(QStringLiteral("restartDialog"));
    // The dialog is freed once it closes, whichever button closed it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    m_restartDialog = dialog;
    auto *layout = new QVBoxLayout(dialog->panel());
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    auto *title = new QLabel(QStringLiteral("مطمئنی ؟"), dialog->panel());
    title->setTextFormat(Qt::PlainText);
    QFont titleFont = title->font();
    titleFont.setBold(true);
    titleFont.setPixelSize(17);
    title->setFont(titleFont);
    layout->addWidget(title);
    auto *content = new QLabel(
        QStringLiteral(
            "این قابلیت برای برطرف شدن اختلال‌های احتمالی در سامانه و VPN است"),
        dialog->panel());
    content->setTextFormat(Qt::PlainText);
    content->setWordWrap(true);
    content->setStyleSheet(QStringLiteral("color:#D32F2F;"));
    layout->addWidget(content);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto *no = new QPushButton(QStringLiteral("نه، اشتباه شد"), dialog->panel());
    no->setObjectName(QStringLiteral("restartNo"));
    auto *yes = new QPushButton(QStringLiteral("بله"), dialog->panel());
    yes->setObjectName(QStringLiteral("restartYes"));
    for (QPushButton *button : {no, yes}) {
        // Text buttons of the theme: no fill, the primary colour, a tint on hover.
        button->setProperty("variant", QStringLiteral("text"));
        // With autoDefault off, pressing Enter does not press either button.
        button->setAutoDefault(false);
        button->setCursor(Qt::PointingHandCursor);
        buttons->addWidget(button);
    }
    layout->addLayout(buttons);
    connect(no, &QPushButton::clicked, dialog, &QDialog::reject);
    connect(yes, &QPushButton::clicked, this, [this, dialog] {
        // The dialog is accepted first, so it closes before the screen is replaced.
        dialog->accept();
        restart();
    });
    dialog->open();
}

void PagesWidget::restart()
{
    // VPN status monitoring stops before this screen is swapped for a new start-up screen that
    // fades in over RestartFadeMs.
    if (m_vpn)
        m_vpn->stopStatusMonitoring();
    replaceScreen(this, new Setupwidget(m_prefs), RestartFadeMs);
}

MenuEntry::MenuEntry(const PagesWidget::MenuRow &row, QWidget *trailing, QWidget *parent)
    : QWidget(parent)
    , m_code(row.code)
    , m_text(row.text)
    , m_icon(row.icon)
    , m_danger(row.danger)
{
    setObjectName(QStringLiteral("menuEntry"));
    // A fixed 33 px height keeps every entry the same size.
    setFixedHeight(33);
    setCursor(Qt::PointingHandCursor);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 0, 8, 0);
    layout->setSpacing(8);
    m_iconBox = new QLabel(this);
    m_iconBox->setFixedSize(24, 24);
    m_iconBox->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_iconBox);
    // The label keeps its text's width beside the icon; the room after it stays empty.
    m_label = new ElidedLabel(m_text, this);
    m_label->setObjectName(QStringLiteral("menuLabel"));
    m_label->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    layout->addWidget(m_label);
    layout->addStretch(1);
    if (trailing) {
        // Reparenting gives this entry ownership of the trailing widget.
        trailing->setParent(this);
        layout->addWidget(trailing);
    }
    // Applies the unselected look at once.
    restyle();
}

void MenuEntry::setSelected(bool selected)
{
    // Returning early when the state is unchanged avoids rebuilding the icon pixmap and the style
    // sheet.
    if (selected == m_selected)
        return;
    m_selected = selected;
    restyle();
}

void MenuEntry::restyle()
{
    // Selection takes priority over danger, and danger over the default grey.
    const QColor color = m_selected ? QColor::fromRgb(SelectedBlue)
        : m_danger                  ? QColor::fromRgb(DangerRed)
                                    : QColor::fromRgb(MenuGrey);
    m_iconBox->setPixmap(menuIconPixmap(m_icon, 16, color));
    QColor tint = color;
    // The icon box is tinted with the same colour at low alpha; a selected entry gets
    // rgba(25,118,210,36).
    tint.setAlpha(m_selected ? 36 : 20);
    m_iconBox->setStyleSheet(QStringLiteral("background:rgba(%1,%2,%3,%4);border-radius:7px;")
                                 .arg(tint.red())
                                 .arg(tint.green())
                                 .arg(tint.blue())
                                 .arg(tint.alpha()));
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(m_selected);
    m_label->setFont(f);
    // The static_cast expects m_label to be the ElidedLabel made in the constructor.
    static_cast<ElidedLabel *>(m_label)->setColor(color);
    update();
}

void MenuEntry::paintEvent(QPaintEvent *)
{
    // An entry that is neither selected nor hovered paints no background, so the menu's colour
    // shows through.
    if (!m_selected && !m_hovered)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_selected) {
        p.setPen(QPen(QColor(0xDC, 0xE7, 0xF7), 1));
        p.setBrush(Qt::white);
    } else {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xEC, 0xF1, 0xF8));
    }
    // The half-pixel inset puts the 1 px border on pixel centres, so it stays sharp and inside the
    // widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 9, 9);
}

void MenuEntry::mouseReleaseEvent(QMouseEvent *event)
{
    // tapped is emitted only for a left-button release inside the entry, so dragging off the entry
    // cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        emit tapped(m_code);
}

void MenuEntry::enterEvent(QEnterEvent *)
{
    // Hovering only changes the background that paintEvent draws.
    m_hovered = true;
    update();
}

void MenuEntry::leaveEvent(QEvent *)
{
    m_hovered = false;
    update();
}

} // namespace velunor
