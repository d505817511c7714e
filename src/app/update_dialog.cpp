/*
 * Builds the forced-update dialog and runs one update attempt at a time. startUpdate checks the
 * address, picks a file name in the temporary folder with safeInstallerName, and hands it to the
 * replaceable downloader. On success, verifyAndLaunch checks the file's code signature, and launch
 * starts the installer and then calls the exit handler. The state lives in a few fields
 * (downloading flag, progress, status, error, installer path), and every change goes through
 * refresh, which redraws the widgets and emits stateChanged. The build helpers must run before the
 * first refresh, because refresh uses the widgets they create.
 */
#include "app/update_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include "app/setup_icons.h"
#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "platform/code_signature.h"
#include "platform/command_runner.h"
#include "platform/platform.h"
#include "platform/system_actions.h"
#include "platform/system_paths.h"

namespace velunor {

namespace {

// Messages shown in the error box. kLaunchFailed covers three cases: an old installer that cannot
// be removed, a rejected signature and an installer that does not start.
const QString kBadLink = QStringLiteral("لینک بروزرسانی معتبر نیست");
const QString kDownloadFailed = QStringLiteral("دانلود کامل نشد، دوباره تلاش کنید");
const QString kLaunchFailed = QStringLiteral(
    "اجرای نصب‌کننده ناموفق بود، دوباره تلاش کنید");
// Used when the last path segment is empty, starts with a dot, or does not end in .exe or .msi.
const QString kFallbackName = QStringLiteral("velunor_update.exe");

const QColor kPrimary = QColor::fromRgba(AppTheme::Primary);
const QColor kError = QColor::fromRgba(AppTheme::Error);

// The expected signer is fixed at build time by the VELUNOR_TRUSTED_SIGNER macro, and every
// verification compares against it.
QString trustedSigner() { return QStringLiteral(VELUNOR_TRUSTED_SIGNER); }

} // namespace

QString UpdateDialog::safeInstallerName(const QUrl &address)
{
    // Split first, decode second: an encoded "/" stays inside the segment.
    const QString path = address.path(QUrl::FullyEncoded);
    // A path ending in "/" gives an empty last segment, which falls through to the fallback name.
    QString name = path.isEmpty() ? QString() : QUrl::fromPercentEncoding(path.section(QLatin1Char('/'), -1).toUtf8());
    // Only ASCII letters, digits, '.', '_' and '-' survive. Any other character, including
    // non-ASCII letters, becomes '_' one for one.
    for (QChar &c : name) {
        const bool keep = (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            || (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            || c == QLatin1Char('.') || c == QLatin1Char('_') || c == QLatin1Char('-');
        if (!keep)
            c = QLatin1Char('_');
    }
    // The extension test uses a lowered copy, so "SETUP.EXE" passes, but the name is returned with
    // its case unchanged.
    const QString lower = name.toLower();
    if (name.isEmpty() || name.startsWith(QLatin1Char('.'))
        || !(lower.endsWith(QStringLiteral(".exe")) || lower.endsWith(QStringLiteral(".msi"))))
        return kFallbackName;
    return name;
}

// The default exit handler ends the event loop with the given code, and the default downloader
// wraps downloadFile. Both can be swapped through their setters.
UpdateDialog::UpdateDialog(const QString &address, const QString &version, QWidget *parent)
    : BarrierDialog(parent, 20)
    , m_address(address)
    , m_version(version)
    , m_exit([](int code) { QCoreApplication::exit(code); })
    , m_download([](const QString &path, const QString &url, std::function<void(double)> onProgress) {
        return downloadFile(path, url, std::move(onProgress));
    })
{
    QWidget *card = panel();
    card->setFixedWidth(460);
    card->setStyleSheet(QStringLiteral(
        "QLabel { background: transparent; }"
        "#updateHeadline { color: #1B2333; font-size: 18px; font-weight: 700; }"
        "#updateChip { background: #DCE7FB; color: #0E2D63; border-radius: 10px; padding: 3px 10px; font-size: 13px; }"
        "#updateText { color: #5E6A82; font-size: 14px; }"
        "#updateStatus { color: #1B2333; font-size: 13px; }"
        "#updatePercent { color: #3976DF; font-size: 13px; font-weight: 600; }"
        "#updateErrorBox { background: #FDECEC; border-radius: 12px; }"
        "#updateError { color: #E5484D; font-size: 13px; }"
        "QProgressBar { background: #DCE7FB; border: none; border-radius: 2px; max-height: 4px; min-height: 4px; }"
        "QProgressBar::chunk { background: #3976DF; border-radius: 2px; }"));

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 24, 24, 20);
    layout->setSpacing(14);

    layout->addLayout(buildHead(card));

    auto *text = new QLabel(
        QStringLiteral("برای ادامه استفاده از برنامه، ابتدا آخرین نسخه را نصب کنید. "
                       "پس از دانلود، نصب‌کننده اجرا و برنامه بسته می‌شود."),
        card);
    text->setObjectName(QStringLiteral("updateText"));
    text->setWordWrap(true);
    layout->addWidget(text);

    layout->addWidget(buildProgressRow(card));
    layout->addWidget(buildErrorBox(card));
    layout->addLayout(buildButtons(card));

    // The first refresh shows the idle state: progress row and error box hidden, exit button
    // visible, main button offering download and install.
    refresh();
}

QLayout *UpdateDialog::buildHead(QWidget *card)
{
    auto *head = new QHBoxLayout;
    head->setSpacing(12);
    auto *badge = new QLabel(card);
    badge->setFixedSize(48, 48);
    badge->setAlignment(Qt::AlignCenter);
    badge->setStyleSheet(QStringLiteral("background: #DCE7FB; border-radius: 14px;"));
    badge->setPixmap(setupIconPixmap(SetupIcon::Download, kPrimary, 26, devicePixelRatioF()));
    head->addWidget(badge);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(6);
    auto *headline = new QLabel(QStringLiteral("بروزرسانی جدید منتشر شده"), card);
    headline->setObjectName(QStringLiteral("updateHeadline"));
    titles->addWidget(headline);
    // The version chip appears only when a version was given. Plain-text format keeps markup in
    // the version from being rendered.
    if (!m_version.isEmpty()) {
        auto *chip = new QLabel(QStringLiteral("نسخه ") + enToFa(m_version), card);
        chip->setObjectName(QStringLiteral("updateChip"));
        chip->setTextFormat(Qt::PlainText);
        titles->addWidget(chip, 0, Qt::AlignLeading);
    }
    head->addLayout(titles, 1);
    return head;
}

QWidget *UpdateDialog::buildProgressRow(QWidget *card)
{
    // The row and its labels are kept in fields so refresh can update them. The row is visible
    // only while downloading.
    m_progressRow = new QWidget(card);
    auto *progressLayout = new QVBoxLayout(m_progressRow);
    progressLayout->setContentsMargins(0, 0, 0, 0);
    progressLayout->setSpacing(8);
    auto *statusRow = new QHBoxLayout;
    m_statusLabel = new QLabel(m_progressRow);
    m_statusLabel->setObjectName(QStringLiteral("updateStatus"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_percentLabel = new QLabel(m_progressRow);
    m_percentLabel->setObjectName(QStringLiteral("updatePercent"));
    statusRow->addWidget(m_statusLabel, 1);
    statusRow->addWidget(m_percentLabel);
    progressLayout->addLayout(statusRow);
    m_bar = new QProgressBar(m_progressRow);
    m_bar->setTextVisible(false);
    progressLayout->addWidget(m_bar);
    return m_progressRow;
}

QWidget *UpdateDialog::buildErrorBox(QWidget *card)
{
    m_errorBox = new QFrame(card);
    m_errorBox->setObjectName(QStringLiteral("updateErrorBox"));
    auto *errorLayout = new QHBoxLayout(m_errorBox);
    errorLayout->setContentsMargins(12, 10, 12, 10);
    auto *errorIcon = new QLabel(m_errorBox);
    errorIcon->setPixmap(setupIconPixmap(SetupIcon::Error, kError, 20, devicePixelRatioF()));
    m_errorLabel = new QLabel(m_errorBox);
    m_errorLabel->setObjectName(QStringLiteral("updateError"));
    m_errorLabel->setTextFormat(Qt::PlainText);
    m_errorLabel->setWordWrap(true);
    errorLayout->addWidget(errorIcon);
    errorLayout->addWidget(m_errorLabel, 1);
    return m_errorBox;
}

QLayout *UpdateDialog::buildButtons(QWidget *card)
{
    auto *buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    buttons->addStretch(1);
    m_exitButton = new QPushButton(QStringLiteral("خروج از برنامه"), card);
    m_exitButton->setObjectName(QStringLiteral("updateExit"));
    m_exitButton->setProperty("variant", QStringLiteral("outlined"));
    m_exitButton->setCursor(Qt::PointingHandCursor);
    // Turning off auto-default keeps either button from becoming the dialog's default one.
    m_exitButton->setAutoDefault(false);
    connect(m_exitButton, &QPushButton::clicked, this, [this] { m_exit(0); });
    m_mainButton = new QPushButton(card);
    m_mainButton->setObjectName(QStringLiteral("updateMain"));
    m_mainButton->setProperty("variant", QStringLiteral("filled"));
    m_mainButton->setCursor(Qt::PointingHandCursor);
    m_mainButton->setAutoDefault(false);
    m_mainButton->setIconSize(QSize(20, 20));
    // The spinner sits inside the main button at its leading edge. The waiting text in refresh
    // starts with spaces so it clears the spinner.
    auto *mainLayout = new QHBoxLayout(m_mainButton);
    mainLayout->setContentsMargins(16, 0, 16, 0);
    m_buttonSpinner = new BusySpinner(Qt::white, 16, m_mainButton);
    mainLayout->addWidget(m_buttonSpinner, 0, Qt::AlignLeading | Qt::AlignVCenter);
    mainLayout->addStretch(1);
    connect(m_mainButton, &QPushButton::clicked, this, &UpdateDialog::startUpdate);
    buttons->addWidget(m_exitButton);
    buttons->addWidget(m_mainButton);
    return buttons;
}

void UpdateDialog::refresh()
{
    m_progressRow->setVisible(m_downloading);
    m_statusLabel->setText(m_status);
    // Progress is a fraction from 0 to 1. For example, 0.456 shows as 46 followed by the percent
    // sign and sets the bar to 456 of 1000.
    m_percentLabel->setText(enToFa(QString::number(m_progress * 100, 'f', 0)) + QStringLiteral("٪"));
    if (m_progress > 0) {
        m_bar->setRange(0, 1000);
        m_bar->setValue(int(m_progress * 1000));
    } else {
        // A 0..0 range makes QProgressBar show a busy indicator until the first non-zero fraction
        // arrives.
        m_bar->setRange(0, 0);
    }
    m_errorBox->setVisible(!m_error.isEmpty());
    m_errorLabel->setText(m_error);
    m_exitButton->setVisible(!m_downloading);
    m_mainButton->setEnabled(!m_downloading);
    m_buttonSpinner->setVisible(m_downloading);
    // The main button has three states: disabled with the spinner while downloading, retry after
    // an error, and download otherwise.
    if (m_downloading) {
        m_mainButton->setIcon(QIcon());
        m_mainButton->setText(QStringLiteral("      لطفاً صبر کنید"));
    } else if (!m_error.isEmpty()) {
        m_mainButton->setIcon(setupIcon(SetupIcon::Refresh, Qt::white));
        m_mainButton->setText(QStringLiteral("تلاش مجدد"));
    } else {
        m_mainButton->setIcon(setupIcon(SetupIcon::Download, Qt::white));
        m_mainButton->setText(QStringLiteral("دانلود و نصب"));
    }
    // The card is resized because rows appear and disappear between states.
    panel()->adjustSize();
    emit stateChanged();
}

// The only path from downloading back to idle. It clears the flag so the main button offers a
// retry.
void UpdateDialog::fail(const QString &error)
{
    m_downloading = false;
    m_error = error;
    refresh();
}

void UpdateDialog::startUpdate()
{
    // A second click or call while a download runs is ignored.
    if (m_downloading)
        return;
    const QUrl url(m_address, QUrl::StrictMode);
    if (!url.isValid() || !m_schemes.contains(url.scheme().toLower()) || url.host().isEmpty()) {
        m_error = kBadLink;
        refresh();
        return;
    }
    m_downloading = true;
    m_error.clear();
    m_progress = 0;
    m_status = QStringLiteral("در حال آماده‌سازی دانلود...");
    refresh();

    m_installerPath = QDir(SystemPaths::tempDir()).filePath(safeInstallerName(url));
    // A leftover file is removed first. Otherwise the existence check after the download could
    // pass on a stale installer.
    if (QFile::exists(m_installerPath) && !QFile::remove(m_installerPath)) {
        qWarning().noquote() << "update: cannot remove the earlier installer" << m_installerPath;
        fail(kLaunchFailed);
        return;
    }
    // The progress callback does not get the context object that then() is given, so it holds a
    // QPointer and does nothing once the dialog is destroyed.
    QPointer<UpdateDialog> self(this);
    m_download(m_installerPath, m_address, [self](double fraction) {
        if (!self)
            return;
        self->m_progress = fraction;
        self->m_status = QStringLiteral("در حال دانلود");
        self->refresh();
    }).then(this, [this](bool ok) {
        // A download that reports success but leaves no file counts as a failure.
        if (!ok || !QFile::exists(m_installerPath)) {
            fail(kDownloadFailed);
            return;
        }
        verifyAndLaunch();
    });
}

void UpdateDialog::verifyAndLaunch()
{
    Platform::signatureVerifier().verify(m_installerPath, trustedSigner()).then(this, [this](bool trusted) {
        if (!trusted) {
            qWarning().noquote() << "update: the installer's code signature is not valid or not from" << trustedSigner()
                                 << "- deleted";
            // A file that fails the check is deleted so it is not left runnable in the temporary
            // folder.
            QFile::remove(m_installerPath);
            fail(kLaunchFailed);
            return;
        }
        launch();
    });
}

void UpdateDialog::launch()
{
    // The downloading flag stays true during verification and launch, so the buttons stay disabled
    // until the installer starts or fail runs.
    m_status = QStringLiteral("در حال اجرای نصب‌کننده...");
    refresh();
    SystemActions::launchInstaller(m_installerPath).then(this, [this](bool started) {
        if (!started) {
            fail(kLaunchFailed);
            return;
        }
        // The exit is delayed by m_launchDelayMs (300 ms unless changed) before the handler runs
        // with code 0.
        QTimer::singleShot(m_launchDelayMs, this, [this] { m_exit(0); });
    });
}

// Left empty so Escape and other reject requests never close the dialog.
void UpdateDialog::reject() { }

void UpdateDialog::keyPressEvent(QKeyEvent *event)
{
    // Escape is consumed here. Every other key goes to QDialog's normal handling.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void UpdateDialog::mousePressEvent(QMouseEvent *event)
{
    // A click on the dimmed page around the dialog does not close it.
    event->accept();
}

// Ignoring the event refuses window-manager closes. Only the exit handler ends the program.
void UpdateDialog::closeEvent(QCloseEvent *event) { event->ignore(); }

} // namespace velunor
