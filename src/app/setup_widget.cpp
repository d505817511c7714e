/*
 * Runs the start-up screen: it checks for administrator rights, clears old VPN connections,
 * fetches the settings, then hands the window to the main pages or opens the update dialog.
 * Progress lives in member flags and a step index, and every change goes through refresh, which
 * picks one of three stacked views and redraws badge, status, step rows, retry box and bar from
 * that state before emitting stateChanged. Control runs showEvent, checkAdmin, afterCleanup,
 * setup, onFetched, applySettings, run, handOver, with scheduleRetry and the countdown looping
 * back into setup after a failure. m_fetching and m_handedOver keep fetches from overlapping and
 * the hand-over from repeating.
 */
#include "app/setup_widget.h"

#include <QApplication>
#include <QDebug>
#include <QDir>
#include <QEasingCurve>
#include <QFrame>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "app/pages_widget.h"
#include "app/retry_countdown.h"
#include "app/screen_swap.h"
#include "app/setup_icons.h"
#include "app/setup_painters.h"
#include "app/setup_settings.h"
#include "app/update_dialog.h"
#include "core/clock.h"
#include "core/public.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/custom_scaffold.h"
#include "platform/command_runner.h"
#include "platform/platform.h"
#include "platform/single_instance.h"
#include "platform/system_actions.h"
#include "vpn/vpn_cleanup.h"

namespace velunor {

namespace {

using namespace SetupPalette;

// Colours are cached at file scope, separately from the copies in the painters' file.
const QColor kPrimary = primary();
const QColor kGreen = green();
const QColor kAmber = amber();
const QColor kRed = red();

// The same text SetupFetchResult::message gives for Unexpected, used for failures raised here
// rather than by the request.
const QString kUnexpected = QStringLiteral("خطای غیرمنتظره رخ داد");

QLabel *badgeLabel(QWidget *parent)
{
    auto *badge = new QLabel(parent);
    badge->setFixedSize(64, 64);
    badge->setAlignment(Qt::AlignCenter);
    return badge;
}

// The badge background is the icon colour at alpha 36 of 255, set through a style sheet; the green
// badge gets rgba(30,169,107,36).
void setBadge(QLabel *badge, SetupIcon icon, const QColor &colour)
{
    badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,36); border-radius: 20px;")
                             .arg(colour.red())
                             .arg(colour.green())
                             .arg(colour.blue()));
    badge->setPixmap(setupIconPixmap(icon, colour, 32, badge->devicePixelRatioF()));
}

// Fades a widget from transparent to opaque over ms milliseconds. The effect is removed when the
// fade finishes, which deletes it, so the widget stops being drawn through it; the animation
// deletes itself when stopped.
void fadeIn(QWidget *widget, int ms)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0.0);
    widget->setGraphicsEffect(effect);
    auto *anim = new QPropertyAnimation(effect, "opacity", widget);
    anim->setDuration(ms);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    QObject::connect(anim, &QPropertyAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Rules are keyed by the object names set in the build methods; the bar's chunk turns green
// through the ready property that refresh re-polishes.
const QString kStyle = QStringLiteral(
    "QLabel { background: transparent; }"
    "#setupHeadline { color: #1B2333; font-size: 22px; font-weight: 700; }"
    "#setupStatus { color: #5E6A82; font-size: 14px; }"
    "#setupText { color: #5E6A82; font-size: 14px; }"
    "#setupHint { background: #EAF1FD; border: 1px solid #DCE7FB; border-radius: 12px; }"
    "#setupHintText { color: #2A3550; font-size: 13px; }"
    "#setupRelaunchError { color: #E5484D; font-size: 13px; }"
    "#setupRetryBox { background: rgba(242,157,11,22); border: 1px solid rgba(242,157,11,70); border-radius: 14px; }"
    "#setupRetryText { color: #1B2333; font-size: 13px; }"
    "#setupRetryHint { color: #5E6A82; font-size: 12px; }"
    "QProgressBar { background: #DCE7FB; border: none; border-radius: 2px; min-height: 4px; max-height: 4px; }"
    "QProgressBar::chunk { background: #3976DF; border-radius: 2px; }"
    "QProgressBar[ready=\"true\"]::chunk { background: #1EA96B; }");

// NoFocus leaves keyboard focus on the screen, whose keyPressEvent turns Enter into a retry; the
// variant property is set for styling.
QPushButton *button(const QString &text, bool filled, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setProperty("variant", filled ? QStringLiteral("filled") : QStringLiteral("outlined"));
    b->setCursor(Qt::PointingHandCursor);
    b->setFocusPolicy(Qt::NoFocus);
    b->setIconSize(QSize(20, 20));
    return b;
}

} // namespace

// m_exit defaults to ending the event loop with the given code and is passed on to the update
// dialog too; the network manager, request and countdown are children of this widget.
Setupwidget::Setupwidget(SharedPreferencesManager &prefs, QWidget *parent)
    : QWidget(parent)
    , m_prefs(prefs)
    , m_exit([](int code) { QCoreApplication::exit(code); })
    , m_network(new QNetworkAccessManager(this))
    , m_request(new SetupRequest(m_network, this))
    , m_retry(new RetryCountdown(this))
    , m_statusText(QStringLiteral("در حال بررسی دسترسی‌ها..."))
{
    setObjectName(QStringLiteral("setupWidget"));
    setFocusPolicy(Qt::StrongFocus);
    connect(m_request, &SetupRequest::finished, this, &Setupwidget::onFetched);
    // Each tick stores the remaining seconds and redraws the retry text; when the countdown runs
    // out, setup tries again.
    connect(m_retry, &RetryCountdown::remainingChanged, this, [this](int seconds) {
        m_countdown = seconds;
        refresh();
    });
    connect(m_retry, &RetryCountdown::elapsed, this, &Setupwidget::setup);
    buildUi();
    refresh();
}

Setupwidget::~Setupwidget() = default;

// Only the tick interval is pushed into the countdown here; the timeout and delays are read from
// m_timings when each step uses them.
void Setupwidget::setTimings(const Timings &timings)
{
    m_timings = timings;
    m_retry->setTickInterval(timings.retryTickMs);
}

void Setupwidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus is taken on every show so Enter reaches keyPressEvent; the checks start only on the
    // first show.
    setFocus();
    if (!m_started) {
        m_started = true;
        // After the first frame, so the screen is up before the checks begin.
        QTimer::singleShot(0, this, &Setupwidget::checkAdmin);
    }
}

void Setupwidget::checkAdmin()
{
    // Passing this as context runs the continuation on this widget's thread and drops it if the
    // widget is gone first.
    SystemActions::isElevated().then(this, [this](bool elevated) {
        m_checkingAdmin = false;
        m_isAdmin = elevated;
        // Without rights the admin panel stays up and nothing further runs until relaunch or exit.
        if (!m_isAdmin) {
            refresh();
            return;
        }
        m_step = CleanupStep;
        m_statusText = QStringLiteral("در حال پاک‌سازی اتصال‌های قبلی...");
        refresh();
        QFuture<void> cleanup;
        // A throw from cleanupVPN itself becomes a failed future, so both ways of failing reach
        // the same handlers below.
        try {
            cleanup = cleanupVPN(m_prefs);
        } catch (const std::exception &e) {
            cleanup = QtFuture::makeExceptionalFuture<void>(VpnCleanupError(QString::fromUtf8(e.what())));
        }
        // A failed clean-up must not hold up the start: it is logged and the settings are fetched anyway.
        cleanup.then(this, [this] { afterCleanup(); })
            .onFailed(this,
                      [this](const std::exception &e) {
                          qWarning().noquote() << "VPN clean-up failed:" << QString::fromUtf8(e.what());
                          afterCleanup();
                      })
            .onFailed(this, [this] {
                qWarning().noquote() << "VPN clean-up failed";
                afterCleanup();
            });
    });
}

void Setupwidget::afterCleanup()
{
    // A second call after the step has moved on does nothing, so clean-up leads into one fetch
    // only.
    if (m_step != CleanupStep)
        return;
    m_step = SettingsStep;
    refresh();
    setup();
}

void Setupwidget::setup()
{
    // A fetch in flight or a finished hand-over blocks new starts, so a retry click and the
    // countdown cannot start two requests.
    if (m_fetching || m_handedOver)
        return;
    m_fetching = true;
    // Stopping the countdown keeps it from calling setup during this fetch; clearing the error
    // hides the retry box.
    m_retry->stop();
    m_hasError = false;
    m_statusText = QStringLiteral("در حال اتصال به سرور...");
    refresh();
    // If start throws, no finished signal will come, so the flag is cleared here and the failure
    // takes the normal retry path.
    try {
        m_request->start(SetupReply::requestUrl(API_URL(), Clock::currentLocal().toMSecsSinceEpoch()),
                         m_timings.requestTimeoutMs);
    } catch (...) {
        m_fetching = false;
        scheduleRetry(kUnexpected);
    }
}

void Setupwidget::onFetched(const SetupFetchResult &result)
{
    // Every way out of the fetch clears the flag, an exception included, so that
    // retries never stop. The guard may outlive the screen; it checks for that.
    QPointer<Setupwidget> self(this);
    // A shared_ptr with a null pointer and a custom deleter acts as a scope guard: the deleter
    // runs when the last copy goes. The continuations below capture copies, so when routes are
    // stored m_fetching stays set until that future has been handled.
    const std::shared_ptr<void> fetching(nullptr, [self](void *) {
        if (self)
            self->m_fetching = false;
    });
    if (!result.ok()) {
        scheduleRetry(result.message());
        return;
    }
    const SetupSettings settings = result.settings;
    // No routes in the reply means the stored ones stay, so the settings are applied at once
    // without touching preferences.
    if (!settings.vpnRoutes) {
        applySettings(settings);
        return;
    }
    QFuture<void> stored;
    // A throw from setVpnRoutes becomes a failed future so it reaches the same handlers.
    try {
        stored = m_prefs.setVpnRoutes(*settings.vpnRoutes);
    } catch (...) {
        stored = QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
    // settings is captured by value because this frame is gone when the future finishes; a failure
    // to store counts as a failed fetch and is retried like one.
    stored.then(this, [this, settings, fetching] { applySettings(settings); })
        .onFailed(this,
                  [this, fetching](const std::exception &e) {
                      qWarning().noquote() << "setup: storing the VPN routes failed:" << QString::fromUtf8(e.what());
                      scheduleRetry(kUnexpected);
                  })
        .onFailed(this, [this, fetching] { scheduleRetry(kUnexpected); });
}

void Setupwidget::applySettings(const SetupSettings &settings)
{
    // An accepted version goes on to the hand-over; otherwise the screen stays with the update
    // dialog open and no retry is scheduled.
    if (settings.versionAccepted) {
        run();
        return;
    }
    m_statusText = QStringLiteral("نسخه جدید در دسترس است");
    refresh();
    createUpdateAlert(settings.updateLink, settings.appVersion);
}

void Setupwidget::scheduleRetry(const QString &message)
{
    m_retry->stop();
    m_hasError = true;
    m_errorText = message;
    // The delay backs off: failures one to three wait 3 seconds, the fourth and later wait 10.
    ++m_failures;
    m_countdown = m_failures > 3 ? 10 : 3;
    m_retry->start(m_countdown);
    refresh();
}

void Setupwidget::retryNow()
{
    // Only acts while an error is shown, so Enter does nothing during a fetch or after success.
    if (!m_hasError)
        return;
    m_retry->stop();
    setup();
}

void Setupwidget::run()
{
    // m_ready marks every step done in refresh; the hand-over waits handOverDelayMs so the ready
    // state is seen.
    m_ready = true;
    m_step = DoneStep;
    m_statusText = QStringLiteral("همه چیز آماده است، در حال ورود...");
    refresh();
    QTimer::singleShot(m_timings.handOverDelayMs, this, &Setupwidget::handOver);
}

void Setupwidget::handOver()
{
    // A second call does nothing, so only one PagesWidget is created.
    if (m_handedOver)
        return;
    m_handedOver = true;
    // The pages widget is made without a parent and announced through handedOver before
    // replaceScreen swaps it in with a fade of fadeMs.
    auto *pages = new PagesWidget(m_prefs);
    emit handedOver(pages);
    replaceScreen(this, pages, m_timings.fadeMs);
}

void Setupwidget::relaunchAsAdmin()
{
    if (m_relaunching)
        return;
    m_relaunching = true;
    m_relaunchError.clear();
    // refresh disables the button and shows its spinner before the elevation prompt appears.
    refresh();
    // The new copy must not find this process listening and hand off to it, or
    // both would end and leave nothing running.
    QPointer<SingleInstance> instance = SingleInstance::primary();
    if (instance)
        instance->release();
    SystemActions::relaunchElevated().then(this, [this, instance](bool started) {
        // On success this copy exits with code 0 and leaves the elevated one running; on refusal
        // or error the instance role is taken back and the panel shows the error.
        if (started) {
            m_exit(0);
            return;
        }
        if (instance)
            instance->reclaim();
        m_relaunching = false;
        m_relaunchError = QStringLiteral("اجرای مجدد لغو شد یا با خطا مواجه شد");
        refresh();
    });
}

void Setupwidget::createUpdateAlert(const QString &address, const QString &version)
{
    // Only one update dialog is made; later calls keep the first one.
    if (m_updateDialog)
        return;
    m_updateDialog = new UpdateDialog(address, version, this);
    m_updateDialog->setExitHandler(m_exit);
    m_updateDialog->open();
}

void Setupwidget::keyPressEvent(QKeyEvent *event)
{
    // Both the main Return key and keypad Enter retry; other keys go to QWidget.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        retryNow();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The error text replaces the progress text while an error is shown.
QString Setupwidget::shownStatus() const { return enToFa(m_hasError ? m_errorText : m_statusText); }

void Setupwidget::buildUi()
{
    setStyleSheet(kStyle);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *backdrop = new SetupBackdrop;
    // The backdrop sits inside LVScaffold with the same base colour as its own fill.
    outer->addWidget(new LVScaffold(backdrop, QColor(0xF8, 0xFA, 0xFF), this));

    auto *row = new QHBoxLayout(backdrop);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    // The brand panel and the scroll area split the row by stretch 5 against 6.
    row->addWidget(new SetupBrandPanel(backdrop), 5);

    auto *scroll = new QScrollArea(backdrop);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setFocusPolicy(Qt::NoFocus);
    // widgetResizable sizes the content to the viewport, and the fixed-width column stays centred
    // in it.
    auto *content = new QWidget;
    auto *centre = new QHBoxLayout(content);
    centre->setContentsMargins(24, 24, 24, 24);
    m_views = new QStackedWidget(content);
    // One column width in every state (spinner, admin panel, steps, an error), so
    // nothing moves sideways when the state changes. The narrowest window leaves room for it.
    m_views->setFixedWidth(420);
    m_views->setObjectName(QStringLiteral("setupColumn"));
    centre->addWidget(m_views, 1, Qt::AlignCenter);
    scroll->setWidget(content);
    row->addWidget(scroll, 6);

    m_spinnerView = new QWidget(m_views);
    auto *spinnerLayout = new QVBoxLayout(m_spinnerView);
    spinnerLayout->addWidget(new BusySpinner(kPrimary, 40, m_spinnerView), 0, Qt::AlignCenter);
    m_views->addWidget(m_spinnerView);
    m_adminView = buildAdminPanel();
    m_views->addWidget(m_adminView);
    m_progressView = buildProgressView();
    m_views->addWidget(m_progressView);
    // The spinner view shows until the admin check answers; refresh switches away from it.
    m_views->setCurrentWidget(m_spinnerView);
}

QWidget *Setupwidget::buildAdminPanel()
{
    auto *view = new QWidget(m_views);
    auto *layout = new QVBoxLayout(view);
    layout->setSpacing(14);
    layout->addStretch(1);
    auto *badge = badgeLabel(view);
    setBadge(badge, SetupIcon::Shield, kRed);
    // AlignLeading puts the badge on the reading start side, left or right by layout direction.
    layout->addWidget(badge, 0, Qt::AlignLeading);
    auto *headline = new QLabel(QStringLiteral("دسترسی مدیر لازم است"), view);
    headline->setObjectName(QStringLiteral("setupHeadline"));
    layout->addWidget(headline);
    auto *text = new QLabel(
        QStringLiteral("برنامه برای مدیریت اتصال و تنظیمات شبکه باید با دسترسی Administrator اجرا شود."), view);
    text->setObjectName(QStringLiteral("setupText"));
    text->setWordWrap(true);
    layout->addWidget(text);

    auto *hint = new QFrame(view);
    hint->setObjectName(QStringLiteral("setupHint"));
    auto *hintLayout = new QHBoxLayout(hint);
    hintLayout->setContentsMargins(12, 10, 12, 10);
    auto *bulb = new QLabel(hint);
    bulb->setPixmap(setupIconPixmap(SetupIcon::LightBulb, kAmber, 22, devicePixelRatioF()));
    hintLayout->addWidget(bulb, 0, Qt::AlignTop);
    auto *hintText = new QLabel(
        QStringLiteral(
            "دکمه زیر را بزنید و در پنجره ویندوز گزینه Yes را انتخاب کنید، "
            "یا روی آیکون برنامه راست‌کلیک کرده و Run as administrator را بزنید."),
        hint);
    hintText->setObjectName(QStringLiteral("setupHintText"));
    hintText->setWordWrap(true);
    hintLayout->addWidget(hintText, 1);
    layout->addWidget(hint);

    auto *errorRow = new QWidget(view);
    auto *errorLayout = new QHBoxLayout(errorRow);
    errorLayout->setContentsMargins(0, 0, 0, 0);
    auto *errorIcon = new QLabel(errorRow);
    errorIcon->setPixmap(setupIconPixmap(SetupIcon::Error, kRed, 18, devicePixelRatioF()));
    m_relaunchErrorLabel = new QLabel(errorRow);
    m_relaunchErrorLabel->setObjectName(QStringLiteral("setupRelaunchError"));
    // Plain text so a message is never read as rich-text markup.
    m_relaunchErrorLabel->setTextFormat(Qt::PlainText);
    errorLayout->addWidget(errorIcon);
    errorLayout->addWidget(m_relaunchErrorLabel, 1);
    layout->addWidget(errorRow);
    // The error row shows only when there is a relaunch error; refresh sets the label text before
    // it emits stateChanged.
    connect(this, &Setupwidget::stateChanged, errorRow,
            [this, errorRow] { errorRow->setVisible(!m_relaunchError.isEmpty()); });

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_relaunchButton = button(QStringLiteral("اجرای مجدد با دسترسی مدیر"), true, view);
    m_relaunchButton->setObjectName(QStringLiteral("relaunchButton"));
    m_relaunchButton->setIcon(setupIcon(SetupIcon::Shield, Qt::white));
    // A layout inside the button puts the spinner at its leading edge; refresh hides the shield
    // icon while the spinner shows.
    auto *spinLayout = new QHBoxLayout(m_relaunchButton);
    spinLayout->setContentsMargins(18, 0, 18, 0);
    m_relaunchSpinner = new BusySpinner(Qt::white, 16, m_relaunchButton);
    spinLayout->addWidget(m_relaunchSpinner, 0, Qt::AlignLeading | Qt::AlignVCenter);
    spinLayout->addStretch(1);
    connect(m_relaunchButton, &QPushButton::clicked, this, &Setupwidget::relaunchAsAdmin);
    auto *exitButton = button(QStringLiteral("خروج"), false, view);
    exitButton->setObjectName(QStringLiteral("adminExitButton"));
    connect(exitButton, &QPushButton::clicked, this, [this] { m_exit(0); });
    buttons->addWidget(m_relaunchButton, 1);
    buttons->addWidget(exitButton);
    layout->addLayout(buttons);
    layout->addStretch(1);
    return view;
}

QWidget *Setupwidget::buildProgressView()
{
    auto *view = new QWidget(m_views);
    auto *layout = new QVBoxLayout(view);
    layout->setSpacing(12);
    layout->addStretch(1);
    m_badge = badgeLabel(view);
    layout->addWidget(m_badge, 0, Qt::AlignLeading);
    m_headline = new QLabel(view);
    m_headline->setObjectName(QStringLiteral("setupHeadline"));
    layout->addWidget(m_headline);
    m_status = new QLabel(view);
    m_status->setObjectName(QStringLiteral("setupStatus"));
    m_status->setTextFormat(Qt::PlainText);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    layout->addSpacing(8);

    const QString labels[3] = {QStringLiteral("بررسی سطح دسترسی"),
                               QStringLiteral("پاک‌سازی اتصال‌های قبلی"),
                               QStringLiteral("دریافت تنظیمات از سرور")};
    for (int i = 0; i < 3; ++i) {
        // refresh compares each row index with m_step, so the label order must follow the step
        // values.
        m_steps[i] = new SetupStepRow(i, labels[i], view);
        m_steps[i]->setObjectName(QStringLiteral("step%1").arg(i));
        layout->addWidget(m_steps[i]);
    }
    layout->addSpacing(8);

    m_retryBox = new QFrame(view);
    m_retryBox->setObjectName(QStringLiteral("setupRetryBox"));
    auto *retryLayout = new QHBoxLayout(m_retryBox);
    retryLayout->setContentsMargins(14, 10, 10, 10);
    auto *timer = new QLabel(m_retryBox);
    timer->setPixmap(setupIconPixmap(SetupIcon::Timer, kAmber, 20, devicePixelRatioF()));
    retryLayout->addWidget(timer);
    m_retryText = new QLabel(m_retryBox);
    m_retryText->setObjectName(QStringLiteral("setupRetryText"));
    retryLayout->addWidget(m_retryText, 1);
    m_retryButton = button(QStringLiteral("تلاش مجدد"), true, m_retryBox);
    m_retryButton->setObjectName(QStringLiteral("retryButton"));
    m_retryButton->setIcon(setupIcon(SetupIcon::Refresh, Qt::white));
    connect(m_retryButton, &QPushButton::clicked, this, &Setupwidget::retryNow);
    retryLayout->addWidget(m_retryButton);
    layout->addWidget(m_retryBox);
    auto *hint = new QLabel(QStringLiteral("یا کلید Enter را بزنید"), view);
    hint->setObjectName(QStringLiteral("setupRetryHint"));
    hint->setAlignment(Qt::AlignCenter);
    m_retryHint = hint;
    layout->addWidget(hint);

    m_bar = new QProgressBar(view);
    m_bar->setTextVisible(false);
    // A 0..0 range runs the bar as a busy indicator; refresh sets a full 0..1 once ready.
    m_bar->setRange(0, 0);
    layout->addWidget(m_bar);
    layout->addStretch(1);
    return view;
}

void Setupwidget::showView(QWidget *view)
{
    // Returns early when the view is already current, so refresh can call this on every change
    // without restarting fades.
    QWidget *previous = m_views->currentWidget();
    if (previous == view)
        return;
    // Cross-fade: a picture of the old view fades out above the new one fading in.
    if (previous->isVisible()) {
        auto *picture = new QLabel(m_views);
        // The pixmap is sized in device pixels and tagged with the ratio so the snapshot matches
        // the live view; a 420×500 view at ratio 2 gives 840×1000 pixels.
        QPixmap pixmap(previous->size() * previous->devicePixelRatioF());
        pixmap.setDevicePixelRatio(previous->devicePixelRatioF());
        pixmap.fill(Qt::transparent);
        previous->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        picture->setPixmap(pixmap);
        picture->setGeometry(previous->geometry());
        // The picture lies above the stack's pages, so it ignores the mouse and clicks reach the
        // new view under it.
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *effect = new QGraphicsOpacityEffect(picture);
        picture->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", picture);
        fade->setDuration(400);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        // The picture deletes itself when the fade ends, taking its effect and animation, which
        // are its children, with it.
        connect(fade, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
        picture->show();
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_views->setCurrentWidget(view);
    fadeIn(view, 400);
}

void Setupwidget::refresh()
{
    // The spinner shows while the admin check runs, the admin panel if rights are missing, else
    // the progress view.
    if (m_checkingAdmin)
        showView(m_spinnerView);
    else if (!m_isAdmin)
        showView(m_adminView);
    else
        showView(m_progressView);

    // Administrator panel.
    m_relaunchErrorLabel->setText(m_relaunchError);
    m_relaunchButton->setEnabled(!m_relaunching);
    m_relaunchButton->setIcon(m_relaunching ? QIcon() : setupIcon(SetupIcon::Shield, Qt::white));
    m_relaunchSpinner->setVisible(m_relaunching);

    // Progress view.
    if (m_hasError) {
        setBadge(m_badge, SetupIcon::WifiOff, kAmber);
        m_headline->setText(QStringLiteral("مشکل در اتصال"));
    } else if (m_ready) {
        setBadge(m_badge, SetupIcon::Check, kGreen);
        m_headline->setText(QStringLiteral("آماده‌ایم"));
    } else {
        setBadge(m_badge, SetupIcon::CloudSync, kPrimary);
        m_headline->setText(QStringLiteral("در حال آماده‌سازی"));
    }
    const QString status = shownStatus();
    // The status label changes and fades in only when the shown text differs, so repeated
    // refreshes don't flicker; there is no fade while the view is hidden.
    if (status != m_shownStatus) {
        m_shownStatus = status;
        m_status->setText(status);
        if (m_progressView->isVisible())
            fadeIn(m_status, 250);
    }
    for (int i = 0; i < 3; ++i) {
        SetupStepRow::State state = SetupStepRow::Pending;
        // Steps before m_step are done, m_step is active or ActiveError on error, later ones
        // pending; once ready all three are done. With m_step 2 and an error the rows read Done,
        // Done, ActiveError.
        if (m_ready || i < m_step)
            state = SetupStepRow::Done;
        else if (i == m_step)
            state = m_hasError ? SetupStepRow::ActiveError : SetupStepRow::Active;
        static_cast<SetupStepRow *>(m_steps[i])->setState(state);
    }
    m_retryBox->setVisible(m_hasError);
    m_retryHint->setVisible(m_hasError);
    // The countdown text is kept current even while hidden, so it is right when the retry box
    // appears.
    m_retryText->setText(enToFa(QStringLiteral("تلاش مجدد خودکار تا %1 ثانیه دیگر").arg(m_countdown)));
    m_bar->setVisible(!m_hasError);
    // A 0..1 range with value 1 shows the bar full instead of busy.
    if (m_ready) {
        m_bar->setRange(0, 1);
        m_bar->setValue(1);
    }
    // Style sheets don't re-evaluate a changed dynamic property on their own, so unpolish and
    // polish apply the ready chunk colour; the compare skips this when nothing changed.
    if (m_bar->property("ready").toBool() != m_ready) {
        m_bar->setProperty("ready", m_ready);
        m_bar->style()->unpolish(m_bar);
        m_bar->style()->polish(m_bar);
    }
    emit stateChanged();
}

} // namespace velunor
