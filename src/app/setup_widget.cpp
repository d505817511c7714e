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

const QColor kPrimary = QColor::fromRgba(AppTheme::Primary);
const QColor kText = QColor::fromRgba(AppTheme::OnSurface);
const QColor kGreen(0x1E, 0xA9, 0x6B);
const QColor kAmber(0xF2, 0x9D, 0x0B);
const QColor kRed = QColor::fromRgba(AppTheme::Error);
const QColor kPending(0x9A, 0xA6, 0xBC);

const QString kUnexpected = QStringLiteral("خطای غیرمنتظره رخ داد");

QColor withAlpha(QColor color, int alpha)
{
    color.setAlpha(alpha);
    return color;
}

// Soft blue page with two blurred circles behind everything.
class Backdrop : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillRect(rect(), QColor(0xF8, 0xFA, 0xFF));
        QLinearGradient wash(rect().topLeft(), rect().bottomRight());
        wash.setColorAt(0, withAlpha(kPrimary, 18));
        wash.setColorAt(1, withAlpha(QColor(0x13, 0xA8, 0x9E), 10));
        p.fillRect(rect(), wash);
        auto blur = [&p](QPointF centre, qreal radius, QColor color) {
            QRadialGradient g(centre, radius);
            g.setColorAt(0, color);
            g.setColorAt(1, withAlpha(color, 0));
            p.setPen(Qt::NoPen);
            p.setBrush(g);
            p.drawEllipse(centre, radius, radius);
        };
        blur(QPointF(width() * 0.15, height() * 0.2), height() * 0.45, withAlpha(kPrimary, 40));
        blur(QPointF(width() * 0.8, height() * 0.9), height() * 0.4, withAlpha(QColor(0x6C, 0x9C, 0xF0), 45));
    }
};

// The blue brand panel with its rings and the pulsing logo card.
class BrandPanel : public QWidget {
public:
    explicit BrandPanel(QWidget *parent)
        : QWidget(parent)
        , m_logo(QStringLiteral(":/logo/app_logo.png"))
    {
        m_pulse.setStartValue(0.0);
        m_pulse.setEndValue(1.0);
        m_pulse.setDuration(2000);
        m_pulse.setEasingCurve(QEasingCurve::InOutSine);
        connect(&m_pulse, &QVariantAnimation::finished, this, [this] {
            m_pulse.setDirection(m_pulse.direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                    : QAbstractAnimation::Forward);
            m_pulse.start();
        });
        connect(&m_pulse, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        m_pulse.start();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        const QRectF area = QRectF(rect()).adjusted(16, 16, -16, -16);
        QLinearGradient g(area.topLeft(), area.bottomRight());
        g.setColorAt(0, QColor(0x4A, 0x86, 0xEA));
        g.setColorAt(1, QColor(0x24, 0x5B, 0xC2));
        QPainterPath clip;
        clip.addRoundedRect(area, 28, 28);
        p.fillPath(clip, g);
        p.setClipPath(clip);
        p.setBrush(Qt::NoBrush);
        const QPointF c = area.center();
        const qreal base = qMin(area.width(), area.height());
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(withAlpha(Qt::white, 38 - i * 10), 1.5));
            const qreal r = base * (0.36 + 0.16 * i);
            p.drawEllipse(c, r, r);
        }
        p.setClipping(false);

        const qreal scale = 0.98 + 0.02 * m_pulse.currentValue().toDouble();
        const qreal card = 200 + 40;
        p.translate(c);
        p.scale(scale, scale);
        const QRectF cardRect(-card / 2, -card / 2, card, card);
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(QColor(0x0E, 0x2D, 0x63), 40));
        p.drawRoundedRect(cardRect.translated(0, 6), 32, 32);
        p.setBrush(Qt::white);
        p.drawRoundedRect(cardRect, 32, 32);
        const QSizeF logoSize = QSizeF(m_logo.size()).scaled(200, 200, Qt::KeepAspectRatio);
        p.drawPixmap(QRectF(QPointF(-logoSize.width() / 2, -logoSize.height() / 2), logoSize), m_logo, m_logo.rect());
    }

private:
    QPixmap m_logo;
    QVariantAnimation m_pulse;
};

// One line of the step list.
class StepRow : public QWidget {
public:
    enum State { Pending, Active, ActiveError, Done };

    StepRow(int index, const QString &label, QWidget *parent)
        : QWidget(parent)
        , m_index(index)
        , m_label(label)
    {
        setMinimumHeight(58);
        m_colour.setDuration(300);
        connect(&m_colour, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
        m_spinner = new BusySpinner(kPrimary, 22, this);
        m_spinner->hide();
        m_current = m_target = colourOf(Pending);
    }

    void setState(State state)
    {
        if (state == m_state)
            return;
        m_state = state;
        m_spinner->setVisible(state == Active);
        m_current = m_colour.state() == QAbstractAnimation::Running ? m_colour.currentValue().value<QColor>()
                                                                    : m_target;
        m_target = colourOf(state);
        m_colour.stop();
        m_colour.setStartValue(m_current);
        m_colour.setEndValue(m_target);
        m_colour.start();
        setProperty("stepState", int(state));
        update();
    }
    State state() const { return m_state; }

protected:
    void resizeEvent(QResizeEvent *) override { placeSpinner(); }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // During a fade the row is painted into a pixmap, whose painter would lay out left to right.
        p.setLayoutDirection(layoutDirection());
        p.setRenderHint(QPainter::Antialiasing);
        const QColor accent = m_colour.state() == QAbstractAnimation::Running ? m_colour.currentValue().value<QColor>()
                                                                              : m_target;
        const bool active = m_state == Active || m_state == ActiveError;
        QRectF box = QRectF(rect()).adjusted(2, 4, -2, -4);
        if (active) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(QColor(0x0E, 0x2D, 0x63), 18));
            p.drawRoundedRect(box.translated(0, 3), 14, 14);
        }
        p.setPen(QPen(active ? withAlpha(accent, 110) : QColor(0xE6, 0xEB, 0xF3), 1));
        p.setBrush(active ? QColor(Qt::white) : withAlpha(Qt::white, 170));
        p.drawRoundedRect(box, 14, 14);

        const bool rtl = layoutDirection() == Qt::RightToLeft;
        const QRectF mark = markRect();
        if (m_state == Pending) {
            p.setPen(QPen(QColor(0xD3, 0xDB, 0xE8), 1.5));
            p.setBrush(Qt::NoBrush);
            p.drawEllipse(mark);
            p.setPen(kPending);
            QFont f = font();
            f.setPixelSize(13);
            p.setFont(f);
            p.drawText(mark, Qt::AlignCenter, enToFa(QString::number(m_index + 1)));
        } else if (m_state == Done) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(kGreen, 36));
            p.drawEllipse(mark);
            p.drawPixmap(mark.adjusted(3, 3, -3, -3).toRect(),
                         setupIconPixmap(SetupIcon::Check, kGreen, 18, devicePixelRatioF()));
        } else if (m_state == ActiveError) {
            p.setPen(Qt::NoPen);
            p.setBrush(withAlpha(kAmber, 40));
            p.drawEllipse(mark);
            p.drawPixmap(mark.adjusted(3, 3, -3, -3).toRect(),
                         setupIconPixmap(SetupIcon::Exclamation, kAmber, 18, devicePixelRatioF()));
        }

        QFont f = font();
        f.setPixelSize(14);
        f.setBold(active);
        p.setFont(f);
        p.setPen(m_state == Pending ? kPending : kText);
        const int textStart = 56;
        QRectF textRect = box.adjusted(rtl ? 12 : textStart, 0, rtl ? -textStart : -12, 0);
        p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeading, m_label);
        if (m_state == Done) {
            f.setBold(false);
            f.setPixelSize(12);
            p.setFont(f);
            p.setPen(kGreen);
            p.drawText(textRect, Qt::AlignVCenter | Qt::AlignTrailing, QStringLiteral("انجام شد"));
        }
    }

private:
    QRectF markRect() const
    {
        const qreal size = 28;
        const qreal x = layoutDirection() == Qt::RightToLeft ? width() - 16 - size : 16;
        return QRectF(x, (height() - size) / 2, size, size);
    }
    void placeSpinner() { m_spinner->move(markRect().center().toPoint() - QPoint(11, 11)); }
    static QColor colourOf(State s)
    {
        switch (s) {
        case Pending:
            return kPending;
        case Active:
            return kPrimary;
        case ActiveError:
            return kAmber;
        case Done:
            return kGreen;
        }
        return kPending;
    }

    int m_index;
    QString m_label;
    State m_state = Pending;
    QVariantAnimation m_colour;
    QColor m_current;
    QColor m_target;
    BusySpinner *m_spinner;
};

QLabel *badgeLabel(QWidget *parent)
{
    auto *badge = new QLabel(parent);
    badge->setFixedSize(64, 64);
    badge->setAlignment(Qt::AlignCenter);
    return badge;
}

void setBadge(QLabel *badge, SetupIcon icon, const QColor &colour)
{
    badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,36); border-radius: 20px;")
                             .arg(colour.red())
                             .arg(colour.green())
                             .arg(colour.blue()));
    badge->setPixmap(setupIconPixmap(icon, colour, 32, badge->devicePixelRatioF()));
}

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
    connect(m_retry, &RetryCountdown::remainingChanged, this, [this](int seconds) {
        m_countdown = seconds;
        refresh();
    });
    connect(m_retry, &RetryCountdown::elapsed, this, &Setupwidget::setup);
    buildUi();
    refresh();
}

Setupwidget::~Setupwidget() = default;

void Setupwidget::setTimings(const Timings &timings)
{
    m_timings = timings;
    m_retry->setTickInterval(timings.retryTickMs);
}

void Setupwidget::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    setFocus();
    if (!m_started) {
        m_started = true;
        // After the first frame, so the screen is up before the checks begin.
        QTimer::singleShot(0, this, &Setupwidget::checkAdmin);
    }
}

void Setupwidget::checkAdmin()
{
    SystemActions::isElevated().then(this, [this](bool elevated) {
        m_checkingAdmin = false;
        m_isAdmin = elevated;
        if (!m_isAdmin) {
            refresh();
            return;
        }
        m_step = CleanupStep;
        m_statusText = QStringLiteral("در حال پاکسازی اتصال‌های قبلی...");
        refresh();
        QFuture<void> cleanup;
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
    if (m_step != CleanupStep)
        return;
    m_step = SettingsStep;
    refresh();
    setup();
}

void Setupwidget::setup()
{
    if (m_fetching || m_handedOver)
        return;
    m_fetching = true;
    m_retry->stop();
    m_hasError = false;
    m_statusText = QStringLiteral("در حال اتصال به سرور...");
    refresh();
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
    const std::shared_ptr<void> fetching(nullptr, [self](void *) {
        if (self)
            self->m_fetching = false;
    });
    if (!result.ok()) {
        scheduleRetry(result.message());
        return;
    }
    const SetupSettings settings = result.settings;
    if (!settings.vpnRoutes) {
        applySettings(settings);
        return;
    }
    QFuture<void> stored;
    try {
        stored = m_prefs.setVpnRoutes(*settings.vpnRoutes);
    } catch (...) {
        stored = QtFuture::makeExceptionalFuture<void>(std::current_exception());
    }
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
    ++m_failures;
    m_countdown = m_failures > 3 ? 10 : 3;
    m_retry->start(m_countdown);
    refresh();
}

void Setupwidget::retryNow()
{
    if (!m_hasError)
        return;
    m_retry->stop();
    setup();
}

void Setupwidget::run()
{
    m_ready = true;
    m_step = DoneStep;
    m_statusText = QStringLiteral("همه چیز آماده است، در حال ورود...");
    refresh();
    QTimer::singleShot(m_timings.handOverDelayMs, this, &Setupwidget::handOver);
}

void Setupwidget::handOver()
{
    if (m_handedOver)
        return;
    m_handedOver = true;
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
    refresh();
    // The new copy must not find this process listening and hand off to it, or
    // both would end and leave nothing running.
    QPointer<SingleInstance> instance = SingleInstance::primary();
    if (instance)
        instance->release();
    SystemActions::relaunchElevated().then(this, [this, instance](bool started) {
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
    if (m_updateDialog)
        return;
    m_updateDialog = new UpdateDialog(address, version, this);
    m_updateDialog->setExitHandler(m_exit);
    m_updateDialog->open();
}

void Setupwidget::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        retryNow();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

QString Setupwidget::shownStatus() const { return enToFa(m_hasError ? m_errorText : m_statusText); }

void Setupwidget::buildUi()
{
    setStyleSheet(kStyle);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *backdrop = new Backdrop;
    outer->addWidget(new LVScaffold(backdrop, QColor(0xF8, 0xFA, 0xFF), this));

    auto *row = new QHBoxLayout(backdrop);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(0);
    row->addWidget(new BrandPanel(backdrop), 5);

    auto *scroll = new QScrollArea(backdrop);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->setFocusPolicy(Qt::NoFocus);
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
    m_relaunchErrorLabel->setTextFormat(Qt::PlainText);
    errorLayout->addWidget(errorIcon);
    errorLayout->addWidget(m_relaunchErrorLabel, 1);
    layout->addWidget(errorRow);
    connect(this, &Setupwidget::stateChanged, errorRow,
            [this, errorRow] { errorRow->setVisible(!m_relaunchError.isEmpty()); });

    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    m_relaunchButton = button(QStringLiteral("اجرای مجدد با دسترسی مدیر"), true, view);
    m_relaunchButton->setObjectName(QStringLiteral("relaunchButton"));
    m_relaunchButton->setIcon(setupIcon(SetupIcon::Shield, Qt::white));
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
                               QStringLiteral("پاکسازی اتصال‌های قبلی"),
                               QStringLiteral("دریافت تنظیمات از سرور")};
    for (int i = 0; i < 3; ++i) {
        m_steps[i] = new StepRow(i, labels[i], view);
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
    m_bar->setRange(0, 0);
    layout->addWidget(m_bar);
    layout->addStretch(1);
    return view;
}

void Setupwidget::showView(QWidget *view)
{
    QWidget *previous = m_views->currentWidget();
    if (previous == view)
        return;
    // Cross-fade: a picture of the old view fades out above the new one fading in.
    if (previous->isVisible()) {
        auto *picture = new QLabel(m_views);
        QPixmap pixmap(previous->size() * previous->devicePixelRatioF());
        pixmap.setDevicePixelRatio(previous->devicePixelRatioF());
        pixmap.fill(Qt::transparent);
        previous->render(&pixmap, QPoint(), QRegion(), QWidget::DrawChildren);
        picture->setPixmap(pixmap);
        picture->setGeometry(previous->geometry());
        picture->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto *effect = new QGraphicsOpacityEffect(picture);
        picture->setGraphicsEffect(effect);
        auto *fade = new QPropertyAnimation(effect, "opacity", picture);
        fade->setDuration(400);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        connect(fade, &QPropertyAnimation::finished, picture, &QObject::deleteLater);
        picture->show();
        fade->start(QAbstractAnimation::DeleteWhenStopped);
    }
    m_views->setCurrentWidget(view);
    fadeIn(view, 400);
}

void Setupwidget::refresh()
{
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
    if (status != m_shownStatus) {
        m_shownStatus = status;
        m_status->setText(status);
        if (m_progressView->isVisible())
            fadeIn(m_status, 250);
    }
    for (int i = 0; i < 3; ++i) {
        StepRow::State state = StepRow::Pending;
        if (m_ready || i < m_step)
            state = StepRow::Done;
        else if (i == m_step)
            state = m_hasError ? StepRow::ActiveError : StepRow::Active;
        static_cast<StepRow *>(m_steps[i])->setState(state);
    }
    m_retryBox->setVisible(m_hasError);
    m_retryHint->setVisible(m_hasError);
    m_retryText->setText(enToFa(QStringLiteral("تلاش مجدد خودکار تا %1 ثانیه دیگر").arg(m_countdown)));
    m_bar->setVisible(!m_hasError);
    if (m_ready) {
        m_bar->setRange(0, 1);
        m_bar->setValue(1);
    }
    if (m_bar->property("ready").toBool() != m_ready) {
        m_bar->setProperty("ready", m_ready);
        m_bar->style()->unpolish(m_bar);
        m_bar->style()->polish(m_bar);
    }
    emit stateChanged();
}

} // namespace velunor
