#include "software/windows_settings_dialog.h"

#include <filesystem>
#include <system_error>

#include <QButtonGroup>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainterPath>
#include <QPushButton>
#include <QRadioButton>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QtConcurrent/QtConcurrentRun>
#include <QVBoxLayout>

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>

#include "core/shared_preferences.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/dialog_title_row.h"
#include "core_archive/archive_collector.h"
#include "platform/command_requests.h"
#include "platform/command_runner.h"
#include "platform/platform.h"
#include "platform/windows_environment.h"

#ifndef VELUNOR_NTP_DEFAULT
#define VELUNOR_NTP_DEFAULT "time.windows.com"
#endif
#ifndef VELUNOR_NTP_NATIONAL_POOL
#define VELUNOR_NTP_NATIONAL_POOL "ir.pool.ntp.org"
#endif
#ifndef VELUNOR_NTP_NATIONAL_SERVER
#define VELUNOR_NTP_NATIONAL_SERVER "ntp.time.ir"
#endif

namespace velunor {

namespace NtpServers {
QString defaultNtpServer() { return QStringLiteral(VELUNOR_NTP_DEFAULT); }
QString nationalNtpPool() { return QStringLiteral(VELUNOR_NTP_NATIONAL_POOL); }
QString nationalNtpServer() { return QStringLiteral(VELUNOR_NTP_NATIONAL_SERVER); }
} // namespace NtpServers

namespace {

// A command through the command shell; exit codes are not looked at.
QCoro::Task<CommandResult> shellRun(QString program, QStringList arguments)
{
    QFuture<CommandResult> future
        = Platform::commandRunner().run(CommandRequests::shell(program, arguments)).onCanceled([] {
              return CommandResult::notStarted();
          });
    co_return co_await future;
}

struct NotStarted { };

QCoro::Task<CommandResult> mustRun(QString program, QStringList arguments)
{
    const CommandResult r = co_await shellRun(program, arguments);
    if (!r.started)
        throw NotStarted{};
    co_return r;
}

QLabel *plain(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

// A dialog over the main window with a title, content and buttons (the last filled).
class ToolDialog : public ModalOverlayHost {
public:
    ToolDialog(QWidget *parent, Dismissal dismissal, const QString &objectName)
        : ModalOverlayHost(parent, 16, dismissal)
    {
        setObjectName(objectName);
        setAttribute(Qt::WA_DeleteOnClose);
        m_layout = new QVBoxLayout(panel());
        m_layout->setContentsMargins(24, 20, 24, 16);
        m_layout->setSpacing(12);
    }
    QVBoxLayout *content() const { return m_layout; }
    QPushButton *addButtons(const QStringList &labels)
    {
        auto *row = new QHBoxLayout();
        row->addStretch(1);
        QPushButton *last = nullptr;
        for (int i = 0; i < labels.size(); ++i) {
            last = actionButton(QStringLiteral("button%1").arg(i), labels.at(i),
                                i == labels.size() - 1 ? QStringLiteral("filled") : QStringLiteral("text"));
            row->addWidget(last);
        }
        m_layout->addLayout(row);
        return last;
    }

private:
    QVBoxLayout *m_layout;
};

// A tool's entry: a full-width box with its label centred, kept clear of both ends;
// a label longer than the dialog is wide goes on over a second line.
class EntryButton : public QPushButton {
public:
    static constexpr int Inset = 14;
    static constexpr int MinimumHeight = 46;

    using QPushButton::QPushButton;

    // The label broken into lines at spaces, each as wide as `width` allows.
    QString lines(int width) const
    {
        const QFontMetrics metrics = fontMetrics();
        QStringList out;
        QString line;
        for (const QString &word : text().split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString longer = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (!line.isEmpty() && metrics.horizontalAdvance(longer) > width) {
                out << line;
                line = word;
            } else {
                line = longer;
            }
        }
        out << line;
        return out.join(QLatin1Char('\n'));
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override
    {
        const int count = int(lines(width - 2 * Inset).count(QLatin1Char('\n'))) + 1;
        return qMax(MinimumHeight, count * fontMetrics().lineSpacing() + 18);
    }
    QSize sizeHint() const override
    {
        const int width = fontMetrics().horizontalAdvance(text()) + 2 * Inset;
        return {width, heightForWidth(width)};
    }
    QSize minimumSizeHint() const override { return {2 * Inset, MinimumHeight}; }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QStylePainter painter(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        option.text = lines(width() - 2 * Inset);
        painter.drawControl(QStyle::CE_PushButton, option);
    }
};

// The progress dialog: a circle and "در حال انجام..."; only the tool closes it.
QPointer<ToolDialog> showLoadingDialog(QWidget *host)
{
    auto *d = new ToolDialog(host, ModalOverlayHost::Fixed, QStringLiteral("loadingDialog"));
    auto *row = new QHBoxLayout();
    row->addWidget(new BusySpinner(QColor(0x39, 0x76, 0xDF), 28, d->panel()));
    row->addWidget(plain(QStringLiteral("در حال انجام..."), d->panel()), 1);
    d->content()->addLayout(row);
    d->open();
    return d;
}

void closeDialog(const QPointer<ToolDialog> &d)
{
    if (d)
        d->done(0);
}

// The result dialog: "موفق" and the text; "باشه" or a click outside closes it.
void showSuccessDialog(QWidget *host, const QString &text)
{
    if (!host)
        return;
    auto *d = new ToolDialog(host, ModalOverlayHost::Dismissible, QStringLiteral("successDialog"));
    QLabel *title = plain(QStringLiteral("موفق"), d->panel());
    title->setObjectName(QStringLiteral("title"));
    title->setStyleSheet(QStringLiteral("color:#388E3C; font-weight:bold;"));
    d->content()->addWidget(title);
    QLabel *body = plain(text, d->panel());
    body->setObjectName(QStringLiteral("text"));
    d->content()->addWidget(body);
    QObject::connect(d->addButtons({QStringLiteral("باشه")}), &QPushButton::clicked, d, &QDialog::accept);
    d->open();
}

// A tool of a fixed command list and a fixed result text.
void runTool(QPointer<QWidget> toolHost, QList<QPair<QString, QStringList>> toolCommands, QString toolResult)
{
    [](QPointer<QWidget> host, QList<QPair<QString, QStringList>> commands, QString result) -> QCoro::Task<> {
        QPointer<ToolDialog> loading = showLoadingDialog(host);
        bool started = true;
        for (const auto &[program, arguments] : commands) {
            const CommandResult r = co_await shellRun(program, arguments);
            if (!r.started) {
                started = false;
                break;
            }
        }
        closeDialog(loading);
        showSuccessDialog(host, started ? result : QStringLiteral("اجرای دستور ناموفق بود"));
    }(toolHost, toolCommands, toolResult);
}

enum class CacheClearing { Cleared, Missing, Failed };

// Deletes what the folder holds and keeps the folder: each sub-folder with all it
// holds, each file and link; other kinds of entry stay. An entry that cannot be
// deleted is named on the console and the walk goes on. Failed when the folder
// cannot be tested or listed (a file of that name, say).
CacheClearing emptyFolder(const QString &local)
{
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path folder(local.toStdU16String());
    const fs::file_status status = fs::symlink_status(folder, error);
    if (status.type() == fs::file_type::not_found)
        return CacheClearing::Missing;
    if (error)
        return CacheClearing::Failed;
    fs::directory_iterator it(folder, error);
    if (error)
        return CacheClearing::Failed;
    QStringList entries;
    for (; it != fs::directory_iterator(); it.increment(error))
        entries.append(QString::fromStdU16String(it->path().u16string()));
    if (error)
        return CacheClearing::Failed;
    for (const QString &path : entries) {
        const QFileInfo entry(path);
        bool removed = true;
        if (entry.isSymLink())
            removed = QFile::remove(path);
        else if (entry.isDir())
            removed = QDir(path).removeRecursively();
        else if (entry.isFile())
            removed = QFile::remove(path);
        if (!removed)
            qWarning().noquote() << QStringLiteral("Error deleting: ") + path;
    }
    return CacheClearing::Cleared;
}

} // namespace

WindowsSettingsDialog::WindowsSettingsDialog(const SharedPreferencesManager &prefs, QWidget *parent)
    : ModalOverlayHost(parent, 16, Dismissible)
    , m_prefs(prefs)
    , m_host(parent)
{
    setObjectName(QStringLiteral("windowsSettingsDialog"));
    setWindowTitle(QStringLiteral("تنظیمات ویندوز"));
    panel()->setFixedWidth(350);
    auto *layout = new QVBoxLayout(panel());
    layout->setContentsMargins(20, 16, 20, 16);
    layout->setSpacing(8);
    QPainterPath link;
    link.addRoundedRect(QRectF(2.5, 8.5, 10, 7), 3.5, 3.5);
    link.addRoundedRect(QRectF(11.5, 8.5, 10, 7), 3.5, 3.5);
    layout->addWidget(dialogTitleRow(this, panel(), link, QStringLiteral("تنظیمات ویندوز")));

    connect(entry(QStringLiteral("رفع مشکلات WiFi و پایداری اتصال")), &QPushButton::clicked, this,
            &WindowsSettingsDialog::_fixWifiDisconnect);
    connect(entry(QStringLiteral("تنظیم سرور NTP (ساعت و زمان ویندوز)")), &QPushButton::clicked, this, [this] {
        QPointer<QWidget> host = m_host;
        reject();
        if (host)
            _showNtpDialog();
    });
    connect(entry(QStringLiteral("باز کردن تنظیمات ساعت و تاریخ ویندوز")), &QPushButton::clicked, this,
            &WindowsSettingsDialog::_setDateTime);
    connect(entry(QStringLiteral("پاک کردن Cache های InternetExplorer")), &QPushButton::clicked, this,
            &WindowsSettingsDialog::_clearIECache);
    connect(entry(QStringLiteral("پاک کردن Cache های SilverLight")), &QPushButton::clicked, this,
            &WindowsSettingsDialog::_clearSilverlightCache);
    connect(entry(QStringLiteral("ریست کردن تنظیمات InternetExplorer")), &QPushButton::clicked, this,
            &WindowsSettingsDialog::_resetIESettings);
    connect(entry(QStringLiteral("خاموش کردن Firewall ویندوز")), &QPushButton::clicked, this,
            &WindowsSettingsDialog::_disableFirewall);
    connect(entry(QStringLiteral(
                "تنظیم ریجن روی ایران و حل مشکلات اعشار و راست‌چین")),
            &QPushButton::clicked, this, &WindowsSettingsDialog::_setRegionToIran);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    QPushButton *done = actionButton(QStringLiteral("closeButton"), QStringLiteral("بستن"), QStringLiteral("text"));
    connect(done, &QPushButton::clicked, this, &QDialog::reject);
    buttons->addWidget(done);
    layout->addLayout(buttons);
}

QPushButton *WindowsSettingsDialog::entry(const QString &label)
{
    auto *b = new EntryButton(label, panel());
    b->setObjectName(QStringLiteral("entry"));
    b->setProperty("variant", QStringLiteral("outlined"));
    b->setStyleSheet(QStringLiteral("padding: 0 %1px;").arg(EntryButton::Inset));
    // Not fixed to one line's height: a long label's second line makes it taller.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    policy.setHeightForWidth(true);
    b->setSizePolicy(policy);
    b->setCursor(Qt::PointingHandCursor);
    static_cast<QVBoxLayout *>(panel()->layout())->addWidget(b);
    return b;
}

void WindowsSettingsDialog::_setDateTime()
{
    runTool(m_host,
            {{QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("start"), QStringLiteral("timedate.cpl")}}},
            QStringLiteral("پنجره تنظیم ساعت و تاریخ باز شد"));
}

void WindowsSettingsDialog::_resetIESettings()
{
    runTool(m_host,
            {{QStringLiteral("cmd"),
              {QStringLiteral("/c"), QStringLiteral("RunDll32.exe"), QStringLiteral("inetcpl.cpl,ResetIEtoDefaults")}}},
            QStringLiteral("تنظیمات IE با موفقیت ریست شد"));
}

void WindowsSettingsDialog::_disableFirewall()
{
    runTool(m_host,
            {{QStringLiteral("cmd"),
              {QStringLiteral("/c"), QStringLiteral("netsh"), QStringLiteral("advfirewall"), QStringLiteral("set"),
               QStringLiteral("allprofiles"), QStringLiteral("state"), QStringLiteral("off")}}},
            QStringLiteral("فایروال ویندوز با موفقیت خاموش شد"));
}

void WindowsSettingsDialog::_setRegionToIran()
{
    const QString key = QStringLiteral("HKCU\\Control Panel\\International");
    runTool(
        m_host,
        {{QStringLiteral("cmd"),
          {QStringLiteral("/c"), QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/v"),
           QStringLiteral("LocaleName"), QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"),
           QStringLiteral("fa-IR"), QStringLiteral("/f")}},
         {QStringLiteral("cmd"),
          {QStringLiteral("/c"), QStringLiteral("reg"), QStringLiteral("add"), key, QStringLiteral("/v"),
           QStringLiteral("sCountry"), QStringLiteral("/t"), QStringLiteral("REG_SZ"), QStringLiteral("/d"),
           QStringLiteral("Iran"), QStringLiteral("/f")}}},
        QStringLiteral(
            "ریجن ویندوز روی ایران تنظیم شد\nلطفا یک بار سیستم را ری‌استارت کنید"));
}

void WindowsSettingsDialog::_clearIECache()
{
    // The archive collects notarial PDFs from this cache: when an archive is open
    // the collector runs first, so no PDF is deleted before it is archived.
    const QString archivePath = m_prefs.getArchivePath();
    [](QPointer<QWidget> host, QString archive) -> QCoro::Task<> {
        QPointer<ToolDialog> loading = showLoadingDialog(host);
        if (!archive.isEmpty() && QFileInfo(archive).isDir()) {
            QFuture<void> collected = ArchiveCollector::collectPdfs(archive).onFailed([] {});
            co_await collected;
        }
        const QList<QStringList> commands = {
            {QStringLiteral("/c"), QStringLiteral("RunDll32.exe"), QStringLiteral("InetCpl.cpl,ClearMyTracksByProcess"),
             QStringLiteral("255")},
            {QStringLiteral("/c"), QStringLiteral("del"), QStringLiteral("/q"), QStringLiteral("/s"),
             QStringLiteral("/f"), QStringLiteral("%LOCALAPPDATA%\\Microsoft\\Windows\\INetCache\\*")},
            {QStringLiteral("/c"), QStringLiteral("del"), QStringLiteral("/q"), QStringLiteral("/s"),
             QStringLiteral("/f"), QStringLiteral("%APPDATA%\\Microsoft\\Windows\\Cookies\\*")},
            {QStringLiteral("/c"), QStringLiteral("del"), QStringLiteral("/q"), QStringLiteral("/s"),
             QStringLiteral("/f"), QStringLiteral("%LOCALAPPDATA%\\Microsoft\\Windows\\Temporary Internet Files\\*")},
        };
        bool started = true;
        for (const QStringList &arguments : commands) {
            const CommandResult r = co_await shellRun(QStringLiteral("cmd"), arguments);
            if (!r.started) {
                started = false;
                break;
            }
        }
        closeDialog(loading);
        showSuccessDialog(
            host, started ? QStringLiteral("کش IE با موفقیت حذف شد") : QStringLiteral("اجرای دستور ناموفق بود"));
    }(m_host, archivePath);
}

void WindowsSettingsDialog::_clearSilverlightCache()
{
    const QString folder = WindowsEnvironment::value(QStringLiteral("USERPROFILE"))
        + QStringLiteral("\\AppData\\LocalLow\\Microsoft\\Silverlight\\is");
    const QString local = WindowsEnvironment::localPath(folder);
    // The walk runs on a pool thread: a large cache would otherwise hold the window still.
    [](QPointer<QWidget> host, QString cacheFolder) -> QCoro::Task<> {
        QPointer<ToolDialog> loading = showLoadingDialog(host);
        const CacheClearing outcome = co_await QtConcurrent::run(emptyFolder, cacheFolder);
        closeDialog(loading);
        switch (outcome) {
        case CacheClearing::Cleared:
            showSuccessDialog(host, QStringLiteral("کش سیلورلایت با موفقیت پاک شد"));
            break;
        case CacheClearing::Missing:
            showSuccessDialog(host, QStringLiteral("فولدر سیلورلایت یافت نشد"));
            break;
        case CacheClearing::Failed:
            showSuccessDialog(host, QStringLiteral("خطا در پاک کردن کش"));
            break;
        }
    }(m_host, local);
}

void WindowsSettingsDialog::_fixWifiDisconnect()
{
    [](QPointer<QWidget> host) -> QCoro::Task<> {
        QPointer<ToolDialog> loading = showLoadingDialog(host);
        const QList<QStringList> writes = {
            {QStringLiteral("HKEY_LOCAL_MACHINE\\SYSTEM\\CurrentControlSet\\Services\\NlaSvc\\Parameters\\Internet"),
             QStringLiteral("EnableActiveProbing"), QStringLiteral("0")},
            {QStringLiteral(
                 "HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Windows\\NetworkConnectivityStatusIndicator"),
             QStringLiteral("NoActiveProbe"), QStringLiteral("1")},
            {QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\Policies\\Microsoft\\Windows\\WcmSvc\\GroupPolicy"),
             QStringLiteral("fMinimizeConnections"), QStringLiteral("0")},
        };
        bool started = true;
        for (const QStringList &w : writes) {
            const QStringList arguments = {QStringLiteral("/c"),  QStringLiteral("reg"),
                                           QStringLiteral("add"), w.at(0),
                                           QStringLiteral("/v"),  w.at(1),
                                           QStringLiteral("/t"),  QStringLiteral("REG_DWORD"),
                                           QStringLiteral("/d"),  w.at(2),
                                           QStringLiteral("/f")};
            const CommandResult r = co_await shellRun(QStringLiteral("cmd"), arguments);
            if (!r.started) {
                started = false;
                break;
            }
        }
        closeDialog(loading);
        if (!host)
            co_return;
        if (!started) {
            showSuccessDialog(host, QStringLiteral("اجرای دستور ناموفق بود"));
            co_return;
        }
        auto *d = new ToolDialog(host, ModalOverlayHost::Fixed, QStringLiteral("wifiRestartDialog"));
        QLabel *title = plain(QStringLiteral("تنظیمات اعمال شد"), d->panel());
        title->setStyleSheet(QStringLiteral("font-weight:bold;"));
        d->content()->addWidget(title);
        d->content()->addWidget(
            plain(QStringLiteral(
                      "برای اعمال کامل تغییرات باید سیستم ری‌استارت شود."),
                  d->panel()));
        QPushButton *restart = d->addButtons(
            {QStringLiteral("بعداً انجام می‌دم"), QStringLiteral("ری‌استارت")});
        QObject::connect(d->findChild<QPushButton *>(QStringLiteral("button0")), &QPushButton::clicked, d,
                         &QDialog::reject);
        QObject::connect(restart, &QPushButton::clicked, d, [d] {
            d->accept();
            shellRun(QStringLiteral("cmd"),
                     {QStringLiteral("/c"), QStringLiteral("shutdown"), QStringLiteral("/r"), QStringLiteral("/t"),
                      QStringLiteral("0")});
        });
        d->open();
    }(m_host);
}

QString WindowsSettingsDialog::currentNtpServerFrom(const QString &peersOutput)
{
    if (peersOutput.contains(NtpServers::nationalNtpServer()))
        return NtpServers::nationalNtpServer();
    if (peersOutput.contains(NtpServers::nationalNtpPool()))
        return NtpServers::nationalNtpPool();
    return NtpServers::defaultNtpServer();
}

void WindowsSettingsDialog::_showNtpDialog()
{
    [](QPointer<QWidget> host) -> QCoro::Task<> {
        QString current = NtpServers::defaultNtpServer();
        try {
            const QStringList startService = {
                QStringLiteral("-Command"),
                QStringLiteral("if ((Get-Service w32time).Status -ne \"Running\") { Start-Service w32time }")};
            co_await mustRun(QStringLiteral("powershell"), startService);
            const QStringList query = {QStringLiteral("-Command"), QStringLiteral("w32tm /query /peers")};
            const CommandResult peers = co_await mustRun(QStringLiteral("powershell"), query);
            current = currentNtpServerFrom(peers.outputText());
        } catch (...) {
            current = NtpServers::defaultNtpServer();
        }
        if (!host)
            co_return;
        auto *d = new ToolDialog(host, ModalOverlayHost::Dismissible, QStringLiteral("ntpDialog"));
        d->panel()->setFixedWidth(320);
        QLabel *title = plain(QStringLiteral("تنظیم سرور NTP"), d->panel());
        title->setStyleSheet(QStringLiteral("font-weight:bold;"));
        d->content()->addWidget(title);
        auto *group = new QButtonGroup(d);
        const QList<QPair<QString, QString>> options = {
            {NtpServers::defaultNtpServer(), QStringLiteral(" (پیش‌فرض ویندوز)")},
            {NtpServers::nationalNtpPool(), QStringLiteral(" (مناسب اینترنت ملی)")},
            {NtpServers::nationalNtpServer(), QStringLiteral(" (مناسب اینترنت ملی)")},
        };
        for (const auto &[server, suffix] : options) {
            auto *option = new QRadioButton(server + suffix, d->panel());
            option->setObjectName(server);
            option->setChecked(server == current);
            group->addButton(option);
            d->content()->addWidget(option);
        }
        QPushButton *apply = d->addButtons({QStringLiteral("انصراف"), QStringLiteral("اعمال")});
        QObject::connect(d->findChild<QPushButton *>(QStringLiteral("button0")), &QPushButton::clicked, d,
                         &QDialog::reject);
        QObject::connect(apply, &QPushButton::clicked, d, [d, group, owner = host] {
            const QString chosen = group->checkedButton() ? group->checkedButton()->objectName()
                                                          : NtpServers::defaultNtpServer();
            d->accept();
            [](QPointer<QWidget> target, QString ntpServer) -> QCoro::Task<> {
                QPointer<ToolDialog> loading = showLoadingDialog(target);
                const QStringList scripts = {
                    QStringLiteral("Stop-Service w32time -Force"),
                    QStringLiteral("Set-TimeZone -Id \"Iran Standard Time\""),
                    QStringLiteral("w32tm /config /manualpeerlist:\"%1\" /syncfromflags:manual /reliable:YES /update")
                        .arg(ntpServer),
                    QStringLiteral("Start-Service w32time"),
                    QStringLiteral("w32tm /resync /force"),
                };
                QString result = QStringLiteral("سرور NTP روی ") + ntpServer
                    + QStringLiteral(" تنظیم شد\nTimezone روی تهران ست شد و ساعت سیستم آپدیت شد");
                try {
                    for (const QString &script : scripts) {
                        const QStringList arguments = {QStringLiteral("-Command"), script};
                        co_await mustRun(QStringLiteral("powershell"), arguments);
                    }
                } catch (...) {
                    result = QStringLiteral("خطا در تنظیم NTP");
                }
                if (!target)
                    co_return;
                closeDialog(loading);
                showSuccessDialog(target, result);
            }(owner, chosen);
        });
        d->open();
    }(m_host);
}

} // namespace velunor
