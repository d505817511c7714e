/*
 * Builds the ForeignIndex and LostIndex questions asked at startup about the archive index, and
 * asks them through a surface bound to one window that returns each answer as a future.
 * ArchiveIndexDialog picks its icon, title, body and width from its Kind. It closes only through
 * its two buttons: rebuild accepts and later rejects. WidgetStartupSurface opens the dialog on its
 * window without blocking and turns the close into true for rebuild and false otherwise. With no
 * window, or when the window takes the dialog down with it, the answer is false.
 */
#include "core_archive/ui/archive_startup_dialogs.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPromise>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include "core/public.h"
#include "platform/one_shot_answer.h"

namespace velunor {

namespace {

constexpr QRgb kWarningOrange = 0xFFE67E22;

// Recolours a standard style icon: SourceIn keeps the icon's alpha shape and fills every pixel
// that shows with the given colour.
QPixmap tintedIcon(QStyle::StandardPixmap which, QRgb colour, int size)
{
    QPixmap pixmap = QApplication::style()->standardIcon(which).pixmap(size, size);
    QPainter painter(&pixmap);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(pixmap.rect(), QColor::fromRgba(colour));
    return pixmap;
}

} // namespace

ArchiveIndexDialog::ArchiveIndexDialog(Kind kind, QWidget *parent)
    : ModalOverlayHost(parent, 14, Fixed)
    , m_kind(kind)
{
    setLayoutDirection(Qt::RightToLeft);
    QWidget *panel = this->panel();
    panel->setObjectName(QStringLiteral("archiveIndexPanel"));

    auto *column = new QVBoxLayout(panel);
    column->setContentsMargins(24, 20, 24, 16);
    column->setSpacing(16);

    auto *titleRow = new QHBoxLayout;
    titleRow->setSpacing(8);
    auto *icon = new QLabel(panel);
    // ForeignIndex gets the reload icon and LostIndex the warning icon, both tinted orange at 24
    // pixels.
    icon->setPixmap(tintedIcon(kind == Kind::ForeignIndex ? QStyle::SP_BrowserReload : QStyle::SP_MessageBoxWarning,
                               kWarningOrange, 24));
    icon->setFixedSize(24, 24);
    auto *title = new QLabel(titleText(), panel);
    title->setObjectName(QStringLiteral("archiveIndexTitle"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(16);
    titleFont.setBold(true);
    title->setFont(titleFont);
    titleRow->addWidget(icon);
    titleRow->addWidget(title, 1);
    column->addLayout(titleRow);

    auto *body = new QLabel(panel);
    body->setObjectName(QStringLiteral("archiveIndexBody"));
    body->setTextFormat(Qt::RichText);
    // The body is escaped before it becomes rich text, so its characters show exactly as written.
    // Each newline then becomes a line break, which rich text would otherwise fold into a space.
    body->setText(QStringLiteral("<div style=\"line-height:180%\">%1</div>")
                      .arg(bodyText().toHtmlEscaped().replace(QLatin1Char('\n'), QStringLiteral("<br>"))));
    body->setWordWrap(true);
    body->setFixedWidth(bodyWidth());
    QFont bodyFont = body->font();
    bodyFont.setPixelSize(13);
    body->setFont(bodyFont);
    column->addWidget(body);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton *later = actionButton(QStringLiteral("archiveIndexLater"), ArchiveStartup::laterLabel(),
                                      QStringLiteral("text"));
    QPushButton *rebuild = actionButton(QStringLiteral("archiveIndexRebuild"), ArchiveStartup::rebuildLabel(),
                                        QStringLiteral("filled"));
    rebuild->setIcon(style()->standardIcon(QStyle::SP_BrowserReload));
    actions->addWidget(later);
    actions->addWidget(rebuild);
    column->addLayout(actions);

    // Later closes with Rejected and rebuild with Accepted; ask turns that code into false or
    // true.
    connect(later, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });
    connect(rebuild, &QPushButton::clicked, this, [this] { done(QDialog::Accepted); });
}

QString ArchiveIndexDialog::titleText() const
{
    return m_kind == Kind::ForeignIndex ? ArchiveStartup::foreignIndexTitle() : ArchiveStartup::lostIndexTitle();
}

QString ArchiveIndexDialog::bodyText() const
{
    return m_kind == Kind::ForeignIndex ? ArchiveStartup::foreignIndexBody() : ArchiveStartup::lostIndexBody();
}

int ArchiveIndexDialog::bodyWidth() const { return m_kind == Kind::ForeignIndex ? 440 : 420; }

// Left empty so that Escape and the other reject paths do nothing; only the two buttons close the
// dialog.
void ArchiveIndexDialog::reject() { }

WidgetStartupSurface::WidgetStartupSurface(QWidget *window, std::function<void(const QString &)> showSuccess)
    : m_window(window)
    , m_showSuccess(std::move(showSuccess))
{
}

bool WidgetStartupSurface::isMounted() const { return !m_window.isNull(); }

QWidget *WidgetStartupSurface::context() const { return m_window; }

QFuture<bool> WidgetStartupSurface::askForeignIndex() { return ask(ArchiveIndexDialog::Kind::ForeignIndex); }

QFuture<bool> WidgetStartupSurface::askLostIndex() { return ask(ArchiveIndexDialog::Kind::LostIndex); }

QFuture<bool> WidgetStartupSurface::ask(ArchiveIndexDialog::Kind kind)
{
    const OneShotAnswer<bool> oneShot;
    QFuture<bool> future = oneShot.future();
    const auto answer = oneShot.answerer();
    // With no window, the future is answered false at once, before any dialog exists.
    if (m_window.isNull()) {
        answer(false);
        return future;
    }
    auto *dialog = new ArchiveIndexDialog(kind, m_window);
    // The dialog is deleted once it closes, so after a button press both the finished handler and
    // the destroyed handler run for the same dialog, with finished first.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int code) { answer(code == QDialog::Accepted); });
    // A window closed under the dialog takes the dialog with it: that answers "later".
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(false); });
    // open shows the dialog window-modal and returns at once; the caller waits on the future, not
    // here.
    dialog->open();
    return future;
}

void WidgetStartupSurface::showSuccess(const QString &text)
{
    // The message is dropped without notice when no callback was given or the window is gone.
    if (m_showSuccess && !m_window.isNull())
        m_showSuccess(text);
}

} // namespace velunor
