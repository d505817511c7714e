#include "core/ui/modal_overlay_host.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace velunor {

namespace {

class RoundedPanel : public QWidget {
public:
    RoundedPanel(qreal radius, QWidget *parent)
        : QWidget(parent)
        , m_radius(radius)
    {
        setObjectName(QStringLiteral("dialogPanel"));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    qreal m_radius;
};

quint64 g_lastShownOrder = 0;

} // namespace

ModalOverlayHost::ModalOverlayHost(QWidget *parent, qreal cornerRadius, Dismissal dismissal)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
    , m_panel(new RoundedPanel(cornerRadius, this))
    , m_hasBarrier(parent != nullptr)
    , m_dismissal(dismissal)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(true);
    auto *layout = new QVBoxLayout(this);
    const int gap = m_hasBarrier ? EdgeGap : 0;
    layout->setContentsMargins(gap, gap, gap, gap);
    layout->addWidget(m_panel, 0, Qt::AlignCenter);
    if (m_hasBarrier) {
        m_window = parent->window();
        m_window->installEventFilter(this);
    }
}

void ModalOverlayHost::coverParentWindow(bool takePicture)
{
    if (!m_window)
        return;
    // The barrier is a dimmed picture of the window, painted opaque: a see-through
    // top-level window is black where no compositing window manager blends it.
    // A hidden window has nothing to picture, and rendering it shows its hidden
    // children, this dialog among them: grab only a shown window, never re-entered.
    if ((takePicture || m_backdrop.isNull()) && m_window->isVisible() && !m_grabbing) {
        m_grabbing = true;
        m_backdrop = m_window->grab();
        m_grabbing = false;
    }
    // The layout keeps the panel EdgeGap inside the window where its least size allows;
    // a preferred size is asked only as far as the window has room for it.
    if (m_preferredPanelSize.isValid()) {
        const QSize room = (m_window->size() - QSize(2 * EdgeGap, 2 * EdgeGap)).expandedTo(QSize(0, 0));
        m_panel->setMinimumSize(m_preferredPanelSize.boundedTo(room));
    }
    setGeometry(m_window->geometry());
}

ModalOverlayHost *ModalOverlayHost::present(QDialog *content, QWidget *parent, QSize preferredSize)
{
    auto *host = new ModalOverlayHost(parent, 14, EscapeOnly);
    host->setObjectName(QStringLiteral("presentedDialogHost"));
    host->setAttribute(Qt::WA_DeleteOnClose);
    host->setWindowTitle(content->windowTitle());
    host->m_preferredPanelSize = preferredSize;
    auto *column = new QVBoxLayout(host->panel());
    column->setContentsMargins(EdgeGap, EdgeGap, EdgeGap, EdgeGap);
    content->setParent(host->panel(), Qt::Widget);
    column->addWidget(content);
    // Each side closes the other once: the content's own buttons and Escape key end it
    // first; the host's Escape (focus outside the content) or a system close end the host.
    connect(content, &QDialog::finished, host, [host](int result) {
        if (host->isVisible())
            host->done(result);
    });
    QPointer<QDialog> guarded(content);
    connect(host, &QDialog::finished, host, [guarded] {
        if (guarded && guarded->isVisible())
            guarded->reject();
    });
    content->show();
    host->open();
    content->setFocus();
    return host;
}

ModalOverlayHost *ModalOverlayHost::topmostOver(const QWidget *window)
{
    if (!window)
        return nullptr;
    ModalOverlayHost *top = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        auto *host = qobject_cast<ModalOverlayHost *>(w);
        if (host && host->m_window == window && host->isVisible() && (!top || host->m_shownOrder > top->m_shownOrder))
            top = host;
    }
    if (!top)
        return nullptr;
    ModalOverlayHost *above = topmostOver(top);
    return above ? above : top;
}

void ModalOverlayHost::setVisible(bool visible)
{
    if (visible && !isVisible())
        m_shownOrder = ++g_lastShownOrder;
    // Cover the window before the dialog's own window is made and mapped: a window
    // manager that first sees it elsewhere (openbox) may keep reporting that first
    // place, and Qt then opens every drop-down list that far from its field.
    if (visible && !isVisible())
        coverParentWindow(true);
    QDialog::setVisible(visible);
}

void ModalOverlayHost::showEvent(QShowEvent *event)
{
    coverParentWindow(false);
    QDialog::showEvent(event);
}

bool ModalOverlayHost::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && (event->type() == QEvent::Move || event->type() == QEvent::Resize) && isVisible())
        coverParentWindow(event->type() == QEvent::Resize);
    return QDialog::eventFilter(watched, event);
}

void ModalOverlayHost::paintEvent(QPaintEvent *)
{
    if (!m_hasBarrier)
        return;
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawPixmap(rect(), m_backdrop);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.fillRect(rect(), QColor::fromRgba(BarrierColor));
}

void ModalOverlayHost::mousePressEvent(QMouseEvent *event)
{
    if (m_hasBarrier && !m_panel->geometry().contains(event->position().toPoint())) {
        if (m_dismissal.onBarrierClick)
            reject();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void ModalOverlayHost::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier && !m_dismissal.onEscape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void ModalOverlayHost::closeEvent(QCloseEvent *event)
{
    // A close asked by the system counts as Escape.
    if (!m_dismissal.onEscape && event->spontaneous()) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

QPushButton *ModalOverlayHost::actionButton(const QString &name, const QString &text, const QString &variant)
{
    auto *b = new QPushButton(text, panel());
    b->setObjectName(name);
    b->setProperty("variant", variant);
    b->setAutoDefault(false);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

} // namespace velunor
