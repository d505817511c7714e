/*
 * Builds the VPN page and keeps it in step with a VPNWidgetState. A stacked widget shows a loading
 * view, a failure view with a retry button, or the main view: power button, status pill, error
 * box, server selector, credential fields and quick-link chips over a backdrop picture. The state
 * reports each change through its changed signal, render reads it back to pick the view and set
 * every control, and user actions go straight to state slots. showEvent starts the work on the
 * first show only. Opening the selector pings the servers first, then lays a server dialog over
 * the window, where clicking a tile selects that server.
 */
#include "vpn/vpn_widget.h"

#include <QAction>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/flow_layout.h"
#include "core/ui/menu_icons.h"
#include "core/ui/modal_overlay_host.h"
#include "core/ui/plain_label.h"
#include "core/ui/snack_bar.h"
#include "vpn/vpn_page_parts.h"
#include "vpn/vpn_widget_state.h"

namespace velunor {

namespace {

const QColor Primary(AppTheme::Primary);
// The server dialog's panel is 640 px wide and at most 520 px tall.
const QSize ServerDialogMaxSize(640, 520);

// The label is fixed to the icon's size, so layouts cannot stretch it.
QLabel *iconLabel(MenuIcon icon, int size, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setPixmap(menuIconPixmap(icon, size, color));
    label->setFixedSize(size, size);
    return label;
}

// A round tinted disc with an icon or a spinner in it.
QWidget *tintedDisc(const QColor &color, QWidget *content, QWidget *parent)
{
    // An 88 px square with a 44 px radius draws as a circle; the tint is the given colour at alpha
    // 28 of 255.
    auto *disc = new QFrame(parent);
    disc->setFixedSize(88, 88);
    QColor tint = color;
    tint.setAlpha(28);
    disc->setStyleSheet(
        QStringLiteral("QFrame { background:%1; border-radius:44px; }").arg(tint.name(QColor::HexArgb)));
    auto *layout = new QVBoxLayout(disc);
    layout->addWidget(content, 0, Qt::AlignCenter);
    return disc;
}

// A focused field gets a 2 px rim in the theme's primary colour in place of the 1 px grey one.
QString fieldStyle()
{
    return QStringLiteral(
               "QLineEdit { background:#F6F8FC; border:1px solid #D3DBE8; border-radius:12px; padding:8px 8px; }"
               "QLineEdit:focus { border:2px solid %1; }")
        .arg(Primary.name());
}

} // namespace

// The picture behind the main view: as wide as the page, from 20 px below its top
// to a third of the window's height above its bottom.
class VpnBackdrop : public QWidget {
public:
    explicit VpnBackdrop(QWidget *parent)
        : QWidget(parent)
        , m_picture(QStringLiteral(":/images/vpn_bg.webp"))
    {
    }

    const QPixmap &picture() const { return m_picture; }

protected:
    // Draws nothing when the picture is missing or when the band would be empty. The picture is
    // scaled to the page's width with its aspect kept and clipped to the band: on a 700 px page in
    // a 900 px window, bottom is 700 - 300 = 400, so y runs from 20 to 400.
    void paintEvent(QPaintEvent *) override
    {
        if (m_picture.isNull())
            return;
        const int top = 20;
        const int bottom = height() - window()->height() / 3;
        if (bottom <= top)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QPixmap scaled = m_picture.scaledToWidth(width(), Qt::SmoothTransformation);
        p.setClipRect(0, top, width(), bottom - top);
        p.drawPixmap(0, top, scaled);
    }

private:
    QPixmap m_picture;
};

// The three views are built before they go into the stack, and render runs once at the end so the
// first view shown already matches the state.
VPNWidget::VPNWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_state(new VPNWidgetState(prefs, this))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_views = new QStackedWidget(this);
    m_loadingView = buildLoadingView();
    m_failedView = buildFailedView();
    m_mainView = buildMainView();
    m_views->addWidget(m_loadingView);
    m_views->addWidget(m_failedView);
    m_views->addWidget(m_mainView);
    layout->addWidget(m_views);

    // Every state change repaints the whole page through render.
    connect(m_state, &VPNWidgetState::changed, this, &VPNWidget::render);
    connect(m_state, &VPNWidgetState::snackRequested, this, [this](const QString &text, int durationMs) {
        SnackBar::show(this, text, QColor(AppTheme::OnSurface), durationMs);
    });
    render();
}

VPNWidget::~VPNWidget()
{
    // The fields stop storing before the state goes.
    m_user->disconnect(this);
    m_pass->disconnect(this);
}

BoolNotifier &VPNWidget::connectedNotifier() { return VPNWidgetState::connectedNotifier(); }

void VPNWidget::stopStatusMonitoring() { m_state->stopStatusMonitoring(); }

// m_started lets the work below run on the first show only; later shows only call the base class.
void VPNWidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    m_state->_checkConnectionStatus();
    // Credentials are loaded before the fields are filled, because the fields take their text from
    // the state.
    m_state->_loadCredentials();
    m_user->setText(m_state->userName());
    m_pass->setText(m_state->password());
    // Attached only now, so that loading the fields stores nothing.
    connect(m_user, &QLineEdit::textChanged, m_state, &VPNWidgetState::setUserNameText);
    connect(m_pass, &QLineEdit::textChanged, m_state, &VPNWidgetState::setPasswordText);
    // The list is asked for once the first frame is on screen.
    QTimer::singleShot(0, m_state, &VPNWidgetState::_fetchServers);
}

// Any current widget other than the loading and failure views counts as Main.
VPNWidget::View VPNWidget::view() const
{
    if (m_views->currentWidget() == m_loadingView)
        return View::Loading;
    if (m_views->currentWidget() == m_failedView)
        return View::Failed;
    return View::Main;
}

QWidget *VPNWidget::buildLoadingView()
{
    auto *view = new QWidget(this);
    auto *column = new QVBoxLayout(view);
    column->addStretch();
    // The spinner sits inside a tinted disc in the primary colour.
    column->addWidget(tintedDisc(Primary, new BusySpinner(Primary, 40, view), view), 0, Qt::AlignCenter);
    column->addSpacing(16);
    column->addWidget(makePlainLabel(QStringLiteral("در حال دریافت لیست سرورها..."), 15,
                                     QColor(AppTheme::OnSurfaceVariant), false, view),
                      0, Qt::AlignCenter);
    column->addStretch();
    return view;
}

QWidget *VPNWidget::buildFailedView()
{
    auto *view = new QWidget(this);
    auto *column = new QVBoxLayout(view);
    column->addStretch();
    const QColor red(VpnColors::Red);
    column->addWidget(tintedDisc(red, iconLabel(MenuIcon::CloudOff, 44, red, view), view), 0, Qt::AlignCenter);
    column->addSpacing(16);
    column->addWidget(
        makePlainLabel(QStringLiteral("اتصال به سرور ناموفق بود"), 18, QColor(AppTheme::OnSurface), true, view), 0,
        Qt::AlignCenter);
    column->addSpacing(8);
    QLabel *advice = makePlainLabel(
        QStringLiteral(
            "دریافت لیست سرورها امکان‌پذیر نیست.\nلطفاً اتصال اینترنت خود را بررسی کنید."),
        14, QColor(AppTheme::OnSurfaceVariant), false, view);
    advice->setAlignment(Qt::AlignCenter);
    column->addWidget(advice, 0, Qt::AlignCenter);
    column->addSpacing(16);
    auto *retry = new QPushButton(QIcon(menuIconPixmap(MenuIcon::Refresh, 18, Qt::white)), QStringLiteral("تلاش مجدد"),
                                  view);
    retry->setObjectName(QStringLiteral("vpnRetry"));
    retry->setProperty("variant", QStringLiteral("filled"));
    retry->setCursor(Qt::PointingHandCursor);
    // Retry calls the same state slot that showEvent schedules for the first fetch.
    connect(retry, &QPushButton::clicked, m_state, &VPNWidgetState::_fetchServers);
    column->addWidget(retry, 0, Qt::AlignCenter);
    column->addStretch();
    return view;
}

QPixmap VPNWidget::backgroundPicture() const { return m_mainView->picture(); }

VpnBackdrop *VPNWidget::buildMainView()
{
    // The backdrop is the main view itself; the scroll area, its viewport and its content are made
    // transparent so the picture shows through.
    auto *view = new VpnBackdrop(this);
    auto *layout = new QVBoxLayout(view);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(view);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setStyleSheet(QStringLiteral("QScrollArea { background:transparent; }"));
    scroll->viewport()->setStyleSheet(QStringLiteral("background:transparent;"));
    scroll->viewport()->setAutoFillBackground(false);
    auto *content = new QWidget(scroll);
    content->setAutoFillBackground(false);
    content->setObjectName(QStringLiteral("vpnContent"));
    // The viewport carries its content widget in a dynamic property, which eventFilter reads on
    // each resize.
    scroll->viewport()->installEventFilter(this);
    scroll->viewport()->setProperty("vpnContent", QVariant::fromValue<QObject *>(content));

    auto *outer = new QVBoxLayout(content);
    outer->setContentsMargins(16, 16, 16, 16);
    outer->addStretch();
    auto *column = new QWidget(content);
    // The control column keeps 450 px however wide the page is, and the stretches above and below
    // centre it vertically.
    column->setFixedWidth(450);
    auto *col = new QVBoxLayout(column);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    m_power = new VpnPowerButton(column);
    connect(m_power, &VpnPowerButton::tapped, m_state, &VPNWidgetState::_onPowerTap);
    connect(m_power, &VpnPowerButton::cancelTapped, m_state, [this] { m_state->_cancelConnection(); });
    col->addWidget(m_power, 0, Qt::AlignHCenter);
    col->addSpacing(10);
    m_pill = new TintedPill(8, true, column);
    col->addWidget(m_pill, 0, Qt::AlignHCenter);
    col->addWidget(buildErrorBox());
    col->addSpacing(20);
    col->addWidget(buildServerSelector());
    col->addSpacing(12);
    col->addWidget(buildCredentials());
    outer->addWidget(column, 0, Qt::AlignHCenter);
    outer->addSpacing(28);
    outer->addWidget(buildQuickLinks());
    outer->addStretch();
    scroll->setWidget(content);
    layout->addWidget(scroll);
    return view;
}

// On a viewport resize the content gets a minimum height of the viewport's height minus 48, never
// below 0 (600 gives 552), so the stretches can centre a short column. Every mouse release on the
// selector is consumed, but only the left button opens the dialog.
bool VPNWidget::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize) {
        if (auto *content = qobject_cast<QWidget *>(watched->property("vpnContent").value<QObject *>()))
            content->setMinimumHeight(qMax(0, static_cast<QWidget *>(watched)->height() - 48));
    }
    if (watched == m_selector && event->type() == QEvent::MouseButtonRelease) {
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            _openServerDialog();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QWidget *VPNWidget::buildErrorBox()
{
    auto *holder = new QWidget(this);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(0, 12, 0, 0);
    m_errorBox = new QFrame(holder);
    m_errorBox->setObjectName(QStringLiteral("vpnErrorBox"));
    m_errorBox->setStyleSheet(
        QStringLiteral("#vpnErrorBox { background:#FEF2F2; border:1px solid %1; border-radius:12px; }")
            .arg(QColor(VpnColors::Red).name()));
    auto *row = new QHBoxLayout(m_errorBox);
    row->setContentsMargins(12, 10, 12, 10);
    row->setSpacing(8);
    row->addWidget(iconLabel(MenuIcon::ErrorOutline, 20, QColor(VpnColors::Red), m_errorBox), 0, Qt::AlignTop);
    m_errorLabel = makePlainLabel(QString(), 13, QColor(VpnColors::Red), false, m_errorBox);
    m_errorLabel->setWordWrap(true);
    row->addWidget(m_errorLabel, 1);
    m_help = new QPushButton(QIcon(menuIconPixmap(MenuIcon::HelpOutline, 16, Qt::white)),
                             QStringLiteral("راهنمای رفع مشکل"), m_errorBox);
    m_help->setCursor(Qt::PointingHandCursor);
    m_help->setStyleSheet(
        QStringLiteral("QPushButton { background:%1; color:white; border:none; border-radius:8px; padding:6px 10px; }")
            .arg(QColor(VpnColors::Red).name()));
    connect(m_help, &QPushButton::clicked, this,
            [] { opalw(SiteDomain() + QStringLiteral("/network-connection-software/")); });
    row->addWidget(m_help, 0, Qt::AlignVCenter);
    layout->addWidget(m_errorBox);
    m_errorHolder = holder;
    return holder;
}

QWidget *VPNWidget::buildServerSelector()
{
    m_selector = new QFrame(this);
    m_selector->setObjectName(QStringLiteral("vpnSelector"));
    // The selector and the credentials row are laid out left to right, whatever the page's
    // direction.
    m_selector->setLayoutDirection(Qt::LeftToRight);
    m_selector->setStyleSheet(
        QStringLiteral("#vpnSelector { background:white; border:1px solid #D3DBE8; border-radius:14px; }"));
    m_selector->setFixedHeight(52);
    auto *row = new QHBoxLayout(m_selector);
    row->setContentsMargins(14, 6, 14, 6);
    row->setSpacing(10);
    row->addWidget(iconLabel(MenuIcon::Dns, 22, Primary, m_selector));
    m_selectorName = makePlainLabel(QString(), 15, QColor(AppTheme::OnSurface), true, m_selector);
    m_selectorName->setMinimumWidth(40);
    // The name label ignores its text width, so a long name cannot widen the selector; render
    // elides the name instead.
    m_selectorName->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(m_selectorName, 1);
    m_pingingText = makePlainLabel(QStringLiteral("درحال بررسی سرورها"), 12, QColor(AppTheme::OnSurfaceVariant), false,
                                   m_selector);
    row->addWidget(m_pingingText);
    m_pingingSpinner = new BusySpinner(Primary, 16, m_selector);
    row->addWidget(m_pingingSpinner);
    m_selectorChevron = iconLabel(MenuIcon::UnfoldMore, 20, QColor(AppTheme::OnSurfaceVariant), m_selector);
    row->addWidget(m_selectorChevron);
    // An opacity effect dims the selector, and selectorDimmed reads its opacity back.
    m_selectorOpacity = new QGraphicsOpacityEffect(m_selector);
    m_selectorOpacity->setOpacity(1.0);
    m_selector->setGraphicsEffect(m_selectorOpacity);
    m_selector->installEventFilter(this);
    return m_selector;
}

QWidget *VPNWidget::buildCredentials()
{
    m_credentials = new QWidget(this);
    m_credentials->setLayoutDirection(Qt::LeftToRight);
    auto *row = new QHBoxLayout(m_credentials);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // Builds one captioned field and stores its editor through the out-parameter, so the two calls
    // below fill m_user and m_pass.
    auto field = [this, row](const QString &caption, MenuIcon icon, QLineEdit **edit) {
        auto *box = new QWidget(m_credentials);
        auto *col = new QVBoxLayout(box);
        col->setContentsMargins(0, 0, 0, 0);
        col->setSpacing(4);
        QLabel *label = makePlainLabel(caption, 12, QColor(AppTheme::OnSurfaceVariant), false, box);
        label->setAlignment(Qt::AlignRight);
        col->addWidget(label);
        *edit = new QLineEdit(box);
        (*edit)->setStyleSheet(fieldStyle());
        (*edit)->addAction(QIcon(menuIconPixmap(icon, 18, QColor(AppTheme::OnSurfaceVariant))),
                           QLineEdit::LeadingPosition);
        col->addWidget(*edit);
        row->addWidget(box, 1);
    };
    field(QStringLiteral("نام کاربری"), MenuIcon::Person, &m_user);
    field(QStringLiteral("گذرواژه"), MenuIcon::Lock, &m_pass);
    m_user->setObjectName(QStringLiteral("vpnUser"));
    m_pass->setObjectName(QStringLiteral("vpnPassword"));
    // The eye action starts without an icon; render sets it from obscurePassword on every pass.
    m_eye = m_pass->addAction(QIcon(), QLineEdit::TrailingPosition);
    connect(m_eye, &QAction::triggered, m_state, &VPNWidgetState::toggleObscurePassword);
    m_credentialsOpacity = new QGraphicsOpacityEffect(m_credentials);
    m_credentials->setGraphicsEffect(m_credentialsOpacity);
    return m_credentials;
}

QWidget *VPNWidget::buildQuickLinks()
{
    auto *box = new QWidget(this);
    auto *col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(12);
    auto *divider = new QHBoxLayout;
    auto line = [box] {
        auto *l = new QFrame(box);
        l->setFixedHeight(1);
        l->setStyleSheet(QStringLiteral("background:#D3DBE8; border:none;"));
        return l;
    };
    divider->addWidget(line(), 1);
    QLabel *caption = makePlainLabel(QStringLiteral("دسترسی سریع"), 13, QColor(AppTheme::OnSurfaceVariant), true, box);
    caption->setMinimumHeight(caption->sizeHint().height() + 4);
    divider->addWidget(caption);
    divider->addWidget(line(), 1);
    col->addLayout(divider);
    auto *flow = new QWidget(box);
    flow->setLayoutDirection(Qt::LeftToRight);
    auto *chips = new FlowLayout(flow, 0, 8, 8);
    chips->setCentered(true);
    // One chip is made per quick link, and each lambda captures its own copy of the address.
    for (const auto &[label, address] : VPNWidgetState::quickLinks()) {
        auto *chip = new QPushButton(QIcon(menuIconPixmap(MenuIcon::Language, 16, Primary)), label, flow);
        chip->setCursor(Qt::PointingHandCursor);
        chip->setStyleSheet(
            QStringLiteral("QPushButton { background:%1; color:%2; border:none; border-radius:13px; padding:5px 14px;"
                           " min-height:16px; }"
                           "QPushButton:hover { background:%3; }")
                .arg(AppTheme::withAlpha(AppTheme::Primary, 26).name(QColor::HexArgb), Primary.name(),
                     AppTheme::withAlpha(AppTheme::Primary, 46).name(QColor::HexArgb)));
        const QString target = address;
        connect(chip, &QPushButton::clicked, this, [this, target] { opalw2(target, m_prefs); });
        chips->addWidget(chip);
        m_chips.append(chip);
    }
    col->addWidget(flow);
    return box;
}

QColor VPNWidget::buttonColor() const
{
    // Cancelling or disconnecting is checked first, so a connected entry that is being
    // disconnected shows orange, not green.
    if (m_state->isCancelling() || m_state->isDisconnecting())
        return QColor(VpnColors::Orange);
    if (m_state->isConnected())
        return QColor(VpnColors::Green);
    return Primary;
}

QColor VPNWidget::statusColor() const
{
    if (m_state->isCancelling() || m_state->isDisconnecting())
        return QColor(VpnColors::Orange);
    if (m_state->isConnected())
        return QColor(VpnColors::Green);
    // Beyond the button's cases, busy without a connection shows primary, and an error with
    // nothing under way shows red; anything else is grey.
    if (m_state->isBusy())
        return Primary;
    if (m_state->errorText())
        return QColor(VpnColors::Red);
    return QColor(VpnColors::Grey);
}

QString VPNWidget::selectorText() const { return m_selectorName->property("fullText").toString(); }

bool VPNWidget::selectorDimmed() const { return m_selectorOpacity->opacity() < 1.0; }

bool VPNWidget::credentialsEnabled() const { return m_credentials->isEnabled(); }

void VPNWidget::render()
{
    const VPNWidgetState &s = *m_state;
    // Loading wins over failure; the main view shows otherwise.
    if (s.isLoadingServers())
        m_views->setCurrentWidget(m_loadingView);
    else if (s.serversFailed())
        m_views->setCurrentWidget(m_failedView);
    else
        m_views->setCurrentWidget(m_mainView);

    // dialling means busy but not yet connected. The third argument to setState is true while
    // dialling or disconnecting, and the fourth only while dialling with neither a cancel nor a
    // disconnect under way.
    const bool dialling = s.isBusy() && !s.isConnected();
    m_power->setState(buttonColor(), s.isBusy(), dialling || s.isDisconnecting(),
                      dialling && !s.isCancelling() && !s.isDisconnecting());
    m_pill->setText(s.statusText());
    m_pill->setColor(statusColor(), true);

    const std::optional<QString> error = s.errorText();
    // The holder is hidden too, so its 12 px top margin goes away with the box.
    m_errorHolder->setVisible(bool(error));
    m_errorBox->setVisible(bool(error));
    if (error) {
        m_errorLabel->setText(*error);
        // The help button is hidden whenever the error text contains "691".
        m_help->setVisible(!error->contains(QStringLiteral("691")));
    }

    const QString name = s.selectedServer() ? s.selectedServer()->name : QStringLiteral("انتخاب سرور");
    // The unelided name is kept in the fullText property, which selectorText returns; the shown
    // text is elided to the label's width, at least 40 px.
    m_selectorName->setProperty("fullText", name);
    m_selectorName->setText(
        m_selectorName->fontMetrics().elidedText(name, Qt::ElideRight, qMax(40, m_selectorName->width())));
    m_pingingText->setVisible(s.isPinging());
    m_pingingSpinner->setVisible(s.isPinging());
    m_selectorChevron->setVisible(!s.isPinging());
    // While pinging, the selector shows the spinner in place of the chevron and gets a plain
    // cursor, but it is dimmed only while busy or connected.
    const bool selectable = !s.isBusy() && !s.isConnected() && !s.isPinging();
    m_selector->setCursor(selectable ? Qt::PointingHandCursor : Qt::ArrowCursor);
    m_selectorOpacity->setOpacity(s.isBusy() || s.isConnected() ? 0.55 : 1.0);

    // The fields can be edited only while nothing is under way and the entry is not connected.
    const bool editable = !s.isBusy() && !s.isConnected();
    m_credentials->setEnabled(editable);
    m_credentialsOpacity->setOpacity(editable ? 1.0 : 0.55);
    m_pass->setEchoMode(s.obscurePassword() ? QLineEdit::Password : QLineEdit::Normal);
    m_eye->setIcon(QIcon(menuIconPixmap(s.obscurePassword() ? MenuIcon::VisibilityOff : MenuIcon::Visibility, 18,
                                        QColor(AppTheme::OnSurfaceVariant))));
}

void VPNWidget::_openServerDialog()
{
    const VPNWidgetState &s = *m_state;
    // These are the states that give the selector a plain cursor, plus an empty server list.
    if (s.isBusy() || s.isConnected() || s.isPinging() || s.servers().isEmpty())
        return;
    // The dialog opens only after the ping finishes; the QPointer and the visibility check stop it
    // from opening on a deleted or hidden page.
    QPointer<VPNWidget> self(this);
    m_state->_pingServers().then(this, [self] {
        if (self && self->isVisible())
            self->showServerDialog();
    });
}

void VPNWidget::showServerDialog()
{
    // A second call does nothing while m_dialog holds a dialog.
    if (m_dialog)
        return;
    // A layer over the dimmed window: a tap outside it closes it like its close button.
    auto *dialog = new ModalOverlayHost(window(), 16, ModalOverlayHost::Dismissible);
    // WA_DeleteOnClose makes the dialog free itself once it closes.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("انتخاب سرور"));
    dialog->setObjectName(QStringLiteral("vpnServerDialog"));
    m_dialog = dialog;
    QWidget *panel = dialog->panel();
    // As wide as the layer may be; as tall as its tiles, up to its height, then the list scrolls.
    panel->setFixedWidth(ServerDialogMaxSize.width());
    panel->setMaximumHeight(ServerDialogMaxSize.height());

    auto *col = new QVBoxLayout(panel);
    col->setContentsMargins(16, 14, 16, 16);
    col->setSpacing(12);
    auto *head = new QHBoxLayout;
    head->addWidget(iconLabel(MenuIcon::Dns, 22, Primary, panel));
    head->addWidget(makePlainLabel(QStringLiteral("انتخاب سرور"), 17, QColor(AppTheme::OnSurface), true, panel), 1);
    auto *close = new QToolButton(panel);
    close->setObjectName(QStringLiteral("vpnServerDialogClose"));
    close->setIcon(QIcon(menuIconPixmap(MenuIcon::Close, 18, QColor(AppTheme::OnSurfaceVariant))));
    close->setToolTip(QStringLiteral("بستن"));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, dialog, &QDialog::reject);
    head->addWidget(close);
    col->addLayout(head);

    auto *scroll = new QScrollArea(panel);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setFrameShape(QFrame::NoFrame);
    auto *list = new QWidget(scroll);
    list->setLayoutDirection(Qt::LeftToRight);
    auto *grid = new QGridLayout(list);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(8);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    // Tiles are matched to the selected server by name.
    const QString selected = m_state->selectedServer() ? m_state->selectedServer()->name : QString();
    const QMap<QString, QString> statuses = m_state->serverStatus();
    const QList<VpnServer> servers = m_state->servers();
    for (int i = 0; i < servers.size(); ++i) {
        const VpnServer server = servers.at(i);
        const bool isSelected = server.name == selected;
        auto *tile = new QPushButton(list);
        tile->setObjectName(QStringLiteral("vpnServerTile"));
        tile->setCursor(Qt::PointingHandCursor);
        tile->setMinimumHeight(50);
        // Tiles of a row take its height, the selected one's thicker rim notwithstanding.
        tile->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        tile->setStyleSheet(
            isSelected
                ? QStringLiteral("QPushButton { background:%1; border:1.5px solid %2; border-radius:12px; }")
                      .arg(AppTheme::withAlpha(AppTheme::Primary, 20).name(QColor::HexArgb), Primary.name())
                : QStringLiteral("QPushButton { background:white; border:1px solid #D3DBE8; border-radius:12px; }"
                                 "QPushButton:hover { background:#F6F8FC; }"));
        auto *row = new QHBoxLayout(tile);
        row->setContentsMargins(12, 8, 12, 8);
        row->setSpacing(8);
        auto *radio = new QLabel(tile);
        radio->setFixedSize(18, 18);
        radio->setStyleSheet(
            isSelected ? QStringLiteral("border:5px solid %1; border-radius:9px; background:white;").arg(Primary.name())
                       : QStringLiteral("border:2px solid #9AA6BC; border-radius:9px; background:white;"));
        row->addWidget(radio);
        QLabel *name = makePlainLabel(server.name, 14, isSelected ? Primary : QColor(AppTheme::OnSurface), isSelected,
                                      tile);
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        name->setMinimumWidth(30);
        row->addWidget(name, 1);
        // A server with no status yet shows "internal" when its internal flag is set, else
        // "disconnected".
        const QString status = statuses.value(
            server.name, server.internal ? QStringLiteral("internal") : QStringLiteral("disconnected"));
        const ServerBadgeLook look = serverBadgeLook(status);
        auto *badge = new TintedPill(6, false, tile);
        badge->setObjectName(QStringLiteral("vpnServerBadge"));
        badge->setText(look.label);
        badge->setColor(look.color);
        row->addWidget(badge);
        // The tile's children ignore the mouse, so a click anywhere on the tile reaches the
        // button.
        for (QWidget *child : tile->findChildren<QWidget *>())
            child->setAttribute(Qt::WA_TransparentForMouseEvents);
        // The lambda captures the server by value, so the click selects the tile's own copy;
        // accept then closes the dialog.
        connect(tile, &QPushButton::clicked, dialog, [this, dialog, server] {
            m_state->selectServer(server);
            dialog->accept();
        });
        // Tiles fill two columns row by row: server i goes to row i/2, column i%2.
        grid->addWidget(tile, i / 2, i % 2);
    }
    // The stretch row follows the last row of tiles, so 5 servers fill rows 0 to 2 and stretch row
    // 3, and 4 servers stretch row 2, which keeps a short list at the top.
    grid->setRowStretch(int(servers.size() + 1) / 2, 1);
    scroll->setWidget(list);
    // The list lies on the white panel, not on the window's ground the scroll area paints.
    scroll->viewport()->setAutoFillBackground(false);
    list->setAutoFillBackground(false);
    col->addWidget(scroll, 1);
    dialog->open();
    // Names elide once the tiles have their widths.
    QTimer::singleShot(0, dialog, [dialog] {
        // Only labels whose horizontal policy is Ignored, the tile names, are shortened, each to
        // its own width at that moment.
        for (auto *label : dialog->findChildren<QLabel *>()) {
            if (!label->text().isEmpty() && label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
                label->setText(label->fontMetrics().elidedText(label->text(), Qt::ElideRight, label->width()));
        }
    });
}

} // namespace velunor
