/*
 * Loads one announcement by id from the server into a modal overlay, and switches a stacked widget
 * among four pages: a spinner, an error page with a retry button, a "not found" text, and the
 * scrollable content with an optional picture, a date and an HTML body. _loadAnnouncement sets the
 * state fields and then calls _buildBody. _buildBody chooses the page from those fields in a fixed
 * order: loading, then error, then no announcement, then content. A successful reply calls
 * `onRead(true)` and notifies the AnnouncementManager hub, whose listeners include the badge's
 * drop-down.
 */
#include "announcements/announcement_detail_dialog.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTextBrowser>
#include <QtMath>
#include <QToolButton>
#include <QVBoxLayout>

#include "announcements/announcement_manager.h"
#include "announcements/announcement_picture.h"
#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/menu_icons.h"
#include "core/ui/plain_label.h"
#include "platform/platform.h"
#include "platform/url_opener.h"

namespace velunor {

namespace {

const QColor Grey(0x75, 0x75, 0x75);
const QColor Red(0xD3, 0x2F, 0x2F);

// Announcement bodies are HTML from the server: nothing is fetched while they are
// shown, and links open only through the platform's opener, and only http(s).
class SafeTextBrowser : public QTextBrowser {
public:
    explicit SafeTextBrowser(QWidget *parent)
        : QTextBrowser(parent)
    {
        // With link opening switched off, a click never navigates the browser itself; only the
        // anchorClicked handler below acts on it.
        setOpenLinks(false);
        setOpenExternalLinks(false);
        connect(this, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
            const QString scheme = url.scheme().toLower();
            // The scheme is compared in lowercase, and the URL must also have a host. Other
            // schemes, and URLs without a host, do nothing.
            if ((scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
                Platform::urlOpener().openUrl(url);
        });
    }
    // Returns an empty result for every resource type and URL.
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

} // namespace

AnnouncementDetailDialog::AnnouncementDetailDialog(int id, const SharedPreferencesManager &prefs,
                                                   std::function<void(bool)> onRead, QWidget *parent)
    : ModalOverlayHost(parent, 16, Dismissible)
    , m_api(prefs)
    , m_id(id)
    , m_onRead(std::move(onRead))
{
    setWindowTitle(QStringLiteral("اعلان"));
    // The panel has a fixed 500x600 size. The rest of the window is handled by ModalOverlayHost.
    panel()->setFixedSize(500, 600);
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto *head = new QHBoxLayout;
    head->setContentsMargins(12, 10, 16, 10);
    auto *close = new QToolButton(panel());
    close->setObjectName(QStringLiteral("announcementClose"));
    close->setIcon(QIcon(menuIconPixmap(MenuIcon::Close, 20, QColor(AppTheme::OnSurfaceVariant))));
    close->setAutoRaise(true);
    // The close button rejects the dialog.
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    head->addWidget(close);
    m_title = makePlainLabel(QStringLiteral("اعلان"), 18, QColor(AppTheme::OnSurface), true, panel());
    m_title->setWordWrap(true);
    head->addWidget(m_title, 1);
    column->addLayout(head);

    m_views = new QStackedWidget(panel());
    m_loadingView = new QWidget(m_views);
    auto *loading = new QVBoxLayout(m_loadingView);
    loading->addStretch();
    loading->addWidget(new BusySpinner(QColor(AppTheme::Primary), 32, m_loadingView), 0, Qt::AlignCenter);
    loading->addSpacing(12);
    loading->addWidget(makePlainLabel(QStringLiteral("در حال بارگذاری..."), 14, Grey, false, m_loadingView), 0,
                       Qt::AlignCenter);
    loading->addStretch();

    m_failedView = new QWidget(m_views);
    auto *failed = new QVBoxLayout(m_failedView);
    failed->setContentsMargins(24, 24, 24, 24);
    failed->addStretch();
    auto *icon = new QLabel(m_failedView);
    icon->setPixmap(menuIconPixmap(MenuIcon::ErrorOutline, 64, Red));
    failed->addWidget(icon, 0, Qt::AlignCenter);
    m_failedText = makePlainLabel(QString(), 16, Red, false, m_failedView);
    m_failedText->setAlignment(Qt::AlignCenter);
    m_failedText->setWordWrap(true);
    failed->addWidget(m_failedText);
    auto *retry = new QPushButton(QIcon(menuIconPixmap(MenuIcon::Refresh, 18, QColor(AppTheme::Primary))),
                                  QStringLiteral("تلاش مجدد"), m_failedView);
    retry->setObjectName(QStringLiteral("announcementRetry"));
    // Retry runs the same load again: the error is cleared and the spinner page comes back.
    connect(retry, &QPushButton::clicked, this, &AnnouncementDetailDialog::_loadAnnouncement);
    failed->addWidget(retry, 0, Qt::AlignCenter);
    failed->addStretch();

    m_emptyText = makePlainLabel(QStringLiteral("اطلاعاتی یافت نشد"), 15, Grey, false, m_views);
    m_emptyText->setAlignment(Qt::AlignCenter);

    auto *scroll = new QScrollArea(m_views);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_loadedView = new QWidget(scroll);
    m_loadedLayout = new QVBoxLayout(m_loadedView);
    m_loadedLayout->setContentsMargins(0, 0, 0, 0);
    m_loadedLayout->setSpacing(0);
    auto *text = new QWidget(m_loadedView);
    auto *textColumn = new QVBoxLayout(text);
    textColumn->setContentsMargins(16, 16, 16, 16);
    textColumn->setSpacing(16);
    auto *dateRow = new QHBoxLayout;
    dateRow->setSpacing(4);
    auto *clock = new QLabel(text);
    clock->setPixmap(menuIconPixmap(MenuIcon::Clock, 14, Grey));
    dateRow->addWidget(clock);
    m_date = makePlainLabel(QString(), 12, Grey, false, text);
    dateRow->addWidget(m_date);
    dateRow->addStretch();
    textColumn->addLayout(dateRow);
    m_body = new SafeTextBrowser(text);
    m_body->setObjectName(QStringLiteral("announcementBody"));
    m_body->setFrameShape(QFrame::NoFrame);
    m_body->setStyleSheet(QStringLiteral("QTextBrowser { border:none; background:transparent; }"));
    m_body->document()->setDefaultStyleSheet(bodyStyleSheet());
    m_body->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_body->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The body grows with its text; the dialog's own area scrolls.
    connect(m_body->document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, m_body,
            [this](const QSizeF &size) { m_body->setFixedHeight(qCeil(size.height()) + 4); });
    textColumn->addWidget(m_body);
    textColumn->addStretch();
    // A stretch factor of 1 lets the text block take the space left over below a picture.
    m_loadedLayout->addWidget(text, 1);
    scroll->setWidget(m_loadedView);

    // The order matters: the content scroll area ends up at index 3, which _buildBody selects by
    // number.
    m_views->addWidget(m_loadingView);
    m_views->addWidget(m_failedView);
    m_views->addWidget(m_emptyText);
    m_views->addWidget(scroll);
    column->addWidget(m_views, 1);
    // The dialog starts on the spinner page, with the request already sent.
    _loadAnnouncement();
}

QString AnnouncementDetailDialog::bodyStyleSheet()
{
    // Installed as the document's default style sheet, so every HTML body set later is shown with
    // these rules.
    return QStringLiteral("p { margin: 0 0 12px 0; text-align: justify; line-height: 1.8; }"
                          "h1, h2, h3, h4, h5, h6 { margin: 16px 0 8px 0; font-weight: bold; }");
}

QString AnnouncementDetailDialog::titleText() const { return m_title->text(); }

// Returns the failed page's message or the empty text. It is empty while loading and while the
// content is shown.
QString AnnouncementDetailDialog::statusText() const
{
    if (m_views->currentWidget() == m_failedView)
        return m_failedText->text();
    if (m_views->currentWidget() == m_emptyText)
        return m_emptyText->text();
    return {};
}

void AnnouncementDetailDialog::_loadAnnouncement()
{
    // Set before _buildBody so the spinner page shows at once. The previous announcement fields
    // are kept until a successful answer arrives.
    m_loading = true;
    m_error.clear();
    _buildBody();
    m_api.post(QStringLiteral("/announcements"), QStringLiteral("get_detail"),
               {{QStringLiteral("id"), QString::number(m_id)}}, this, [this](const ApiReply &reply) {
                   if (!isVisible())
                       return; // closed before the answer: nothing more happens
                   m_loading = false;
                   if (reply.ok()) {
                       const QJsonValue value = reply.json.value(QStringLiteral("announcement"));
                       // A missing or non-object "announcement" leads to the "not found" page. It
                       // still counts as a successful read below.
                       m_hasAnnouncement = value.isObject();
                       m_announcement = value.toObject();
                       _buildBody();
                       if (m_onRead)
                           m_onRead(true);
                       // Lets listeners such as the badge's open drop-down reload their lists.
                       AnnouncementManager::instance().notifyListeners();
                       return;
                   }
                   // With m_loading now false and m_error set, _buildBody shows the failed page.
                   m_error = reply.userMessage(QStringLiteral("خطا در دریافت اطلاعات"));
                   _buildBody();
               });
}

void AnnouncementDetailDialog::_buildBody()
{
    const QString title = m_announcement.value(QStringLiteral("title")).toString();
    // Keeps the title "اعلان" until an announcement with a non-empty title has loaded.
    m_title->setText(m_hasAnnouncement && !title.isEmpty() ? title : QStringLiteral("اعلان"));
    if (m_loading) {
        m_views->setCurrentWidget(m_loadingView);
        return;
    }
    if (!m_error.isEmpty()) {
        m_failedText->setText(m_error);
        m_views->setCurrentWidget(m_failedView);
        return;
    }
    if (!m_hasAnnouncement) {
        m_views->setCurrentWidget(m_emptyText);
        return;
    }
    // Drops the picture from a previous load so a reload does not stack two. m_picture is a
    // QPointer, so it is null if nothing exists and clears itself when deleted.
    delete m_picture;
    const QJsonValue image = m_announcement.value(QStringLiteral("image"));
    if (image.isString() && !image.toString().isEmpty()) {
        m_picture = new NetworkPicture(announcementPictureUrl(image.toString()), QSize(), 300, 0, m_loadedView);
        m_picture->setObjectName(QStringLiteral("announcementPicture"));
        // Inserted at index 0, above the text block.
        m_loadedLayout->insertWidget(0, m_picture);
    }
    const QJsonValue date = m_announcement.value(QStringLiteral("created_at_jalali"));
    m_date->setText(date.isString() ? date.toString() : QString());
    const QJsonValue content = m_announcement.value(QStringLiteral("content"));
    // A body that is not a string leaves the browser empty.
    m_body->setHtml(content.isString() ? content.toString() : QString());
    m_views->setCurrentWidget(m_views->widget(3));
}

} // namespace velunor
