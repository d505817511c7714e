#include "announcements/announcement_detail_dialog.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "announcements/announcement_manager.h"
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
    resize(500, 600);
    auto *layout = new QVBoxLayout(this);
    m_title = new QLabel(this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setWordWrap(true);
    QFont bold = m_title->font();
    bold.setBold(true);
    bold.setPixelSize(16);
    m_title->setFont(bold);
    m_date = new QLabel(this);
    m_date->setTextFormat(Qt::PlainText);
    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_status->setAlignment(Qt::AlignCenter);
    m_retry = new QPushButton(QStringLiteral("تلاش مجدد"), this);
    connect(m_retry, &QPushButton::clicked, this, &AnnouncementDetailDialog::loadAnnouncement);
    m_body = new SafeTextBrowser(this);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    buttons->button(QDialogButtonBox::Close)->setText(QStringLiteral("بستن"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(m_title);
    layout->addWidget(m_date);
    layout->addWidget(m_status);
    layout->addWidget(m_retry, 0, Qt::AlignCenter);
    layout->addWidget(m_body, 1);
    layout->addWidget(buttons);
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
