#include "announcements/announcement_detail_dialog.h"

#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "announcements/announcement_manager.h"
#include "core/ui/app_theme.h"
#include "platform/platform.h"
#include "platform/url_opener.h"

namespace velunor {

namespace {

// Announcement bodies are HTML from the server: nothing is fetched while they are
// shown, and links open only through the platform's opener, and only http(s).
class SafeTextBrowser : public QTextBrowser {
public:
    explicit SafeTextBrowser(QWidget *parent)
        : QTextBrowser(parent)
    {
        setOpenLinks(false);
        setOpenExternalLinks(false);
        connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
            const QString scheme = url.scheme().toLower();
            if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
                Platform::urlOpener().openUrl(url);
        });
    }
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

AnnouncementDetailDialog::AnnouncementDetailDialog(int id, const SharedPreferencesManager &prefs,
                                                   std::function<void(bool)> onRead, QWidget *parent)
    : QDialog(parent)
    , m_api(prefs)
    , m_id(id)
    , m_onRead(std::move(onRead))
{
    setWindowTitle(QStringLiteral("اطلاعیه"));
    setObjectName(QStringLiteral("announcementDetail"));
    resize(520, 600);
    // The card look of the program's dialogs: white, generous padding, the
    // title beside the theme's close glyph, the text in a light rounded field.
    setStyleSheet(QStringLiteral(
        "QDialog#announcementDetail { background: white; }"
        "QTextBrowser { background: #F7F9FD; border: 1px solid #E6EBF3; border-radius: 12px; padding: 10px; }"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(10);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPixelSize(17);
    m_title->setFont(bold);
    auto *close = new QToolButton(this);
    close->setObjectName(QStringLiteral("announcementClose"));
    close->setIcon(AppTheme::closeIcon(20));
    close->setIconSize(QSize(20, 20));
    close->setToolTip(QStringLiteral("بستن"));
    close->setCursor(Qt::PointingHandCursor);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    auto *header = new QHBoxLayout;
    header->setSpacing(12);
    header->addWidget(m_title, 1);
    header->addWidget(close, 0, Qt::AlignTop);
    m_date = new QLabel(this);
    m_date->setTextFormat(Qt::PlainText);
    m_date->setStyleSheet(QStringLiteral("QLabel { color: #5E6A82; }"));
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    m_retry = new QPushButton(QStringLiteral("تلاش مجدد"), this);
    connect(m_retry, &QPushButton::clicked, this, &AnnouncementDetailDialog::loadAnnouncement);
    m_body = new SafeTextBrowser(this);
    layout->addLayout(header);
    layout->addWidget(m_date);
    layout->addWidget(m_status);
    layout->addWidget(m_retry, 0, Qt::AlignCenter);
    layout->addWidget(m_body, 1);
    loadAnnouncement();
}

void AnnouncementDetailDialog::loadAnnouncement()
{
    m_loading = true;
    m_error.clear();
    showState();
    m_api.post(QStringLiteral("/announcements"), QStringLiteral("get_detail"), {{QStringLiteral("id"), QString::number(m_id)}},
               this, [this](const ApiReply &reply) {
                   m_loading = false;
                   if (reply.ok()) {
                       m_announcement = reply.json.value(QStringLiteral("announcement")).toObject();
                       showState();
                       if (m_onRead)
                           m_onRead(true);
                       AnnouncementManager::instance().notifyListeners();
                       return;
                   }
                   m_error = reply.userMessage(QStringLiteral("خطا در دریافت اطلاعات"));
                   showState();
               });
}

void AnnouncementDetailDialog::showState()
{
    const bool failed = !m_error.isEmpty();
    m_retry->setVisible(!m_loading && failed);
    m_status->setVisible(m_loading || failed || m_announcement.isEmpty());
    m_status->setStyleSheet(failed ? QStringLiteral("color:#D32F2F;") : QString());
    m_status->setText(m_loading ? QStringLiteral("در حال دریافت...")
                                : failed ? m_error : QStringLiteral("اطلاعاتی یافت نشد"));
    const bool loaded = !m_loading && !failed && !m_announcement.isEmpty();
    m_title->setVisible(loaded);
    m_date->setVisible(loaded);
    m_body->setVisible(loaded);
    if (loaded) {
        m_title->setText(m_announcement.value(QStringLiteral("title")).toString());
        m_date->setText(m_announcement.value(QStringLiteral("created_at_jalali")).toString());
        m_body->setHtml(m_announcement.value(QStringLiteral("content")).toString());
    }
}

} // namespace velunor
