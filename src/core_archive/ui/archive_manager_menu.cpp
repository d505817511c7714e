/*
 * Builds the modal archive manager menu and the small widgets it is drawn from: line icons painted
 * into pixmaps, clickable tile rows, section captions and a body clipped to rounded corners. The
 * constructor fills a 460-pixel right-to-left panel with a header, five tiles and two captions. A
 * tile's tap stores its action in m_choice and accepts, and the dialog's finished signal then
 * emits answered with whatever m_choice holds; it is empty when the × closed the menu.
 * showArchiveManagerMenu opens the menu as a self-deleting dialog and routes both answered and the
 * menu's destruction into a one-shot future. g_current follows the newest menu for current().
 */
#include "core_archive/ui/archive_manager_menu.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "platform/one_shot_answer.h"

namespace velunor {

namespace {

// A QPointer, so current() gives null once that menu is deleted instead of a dangling pointer;
// each new menu overwrites it.
QPointer<ArchiveManagerMenu> g_current;

// Each value selects one drawing in drawIcon. Chevron and Close are drawn for the tile arrow and
// the header button, not as tile icons.
enum class TileIcon { Storage, Sync, Wrench, ArchiveBox, ArchiveUp, SweepBin, Chevron, Close };

// Line icons on a 24 × 24 grid.
void drawIcon(QPainter &p, TileIcon icon)
{
    // Coordinates are on the 24-unit grid that iconPixmap scales to the requested size. Arc angles
    // are in sixteenths of a degree, so 30 * 16 means 30°.
    switch (icon) {
    case TileIcon::Storage:
        p.drawRoundedRect(QRectF(3, 4, 18, 7), 1.5, 1.5);
        p.drawRoundedRect(QRectF(3, 13, 18, 7), 1.5, 1.5);
        p.drawPoint(QPointF(6.5, 7.5));
        p.drawPoint(QPointF(6.5, 16.5));
        break;
    case TileIcon::Sync: {
        // Two 150° arcs of one circle leave gaps from 0° to 30° and from 180° to 210°; the two
        // polylines below put arrowheads at those gaps.
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 30 * 16, 150 * 16);
        p.drawArc(QRectF(4.5, 4.5, 15, 15), 210 * 16, 150 * 16);
        p.drawPolyline(QPolygonF{{15.5, 4}, {18.6, 7.7}, {14.4, 8.6}});
        p.drawPolyline(QPolygonF{{8.5, 20}, {5.4, 16.3}, {9.6, 15.4}});
        break;
    }
    case TileIcon::Wrench:
        p.drawEllipse(QRectF(2.5, 2.5, 19, 19));
        p.drawLine(QPointF(8, 16), QPointF(13, 11));
        // A 280° arc starting at 200° leaves an 80° opening in the small ring at the end of the
        // handle line.
        p.drawArc(QRectF(11.5, 6.5, 6, 6), 200 * 16, 280 * 16);
        break;
    case TileIcon::ArchiveBox:
        p.drawRect(QRectF(3, 4, 18, 5));
        p.drawPolyline(QPolygonF{{4.5, 9}, {4.5, 20}, {19.5, 20}, {19.5, 9}});
        p.drawLine(QPointF(10, 13), QPointF(14, 13));
        break;
    case TileIcon::ArchiveUp:
        p.drawRect(QRectF(3, 4, 18, 5));
        p.drawPolyline(QPolygonF{{4.5, 9}, {4.5, 20}, {19.5, 20}, {19.5, 9}});
        p.drawLine(QPointF(12, 18), QPointF(12, 12));
        p.drawPolyline(QPolygonF{{9.5, 14.5}, {12, 12}, {14.5, 14.5}});
        break;
    case TileIcon::SweepBin:
        p.drawLine(QPointF(3.5, 6), QPointF(15.5, 6));
        p.drawLine(QPointF(7.5, 3.5), QPointF(11.5, 3.5));
        p.drawPolyline(QPolygonF{{5, 6}, {6, 20}, {13, 20}, {14, 6}});
        p.drawLine(QPointF(17, 11), QPointF(21, 11));
        p.drawLine(QPointF(17, 14.5), QPointF(21, 14.5));
        p.drawLine(QPointF(17, 18), QPointF(21, 18));
        break;
    case TileIcon::Chevron:
        p.drawPolyline(QPolygonF{{14.5, 6.5}, {9, 12}, {14.5, 17.5}});
        break;
    case TileIcon::Close:
        p.drawLine(QPointF(6, 6), QPointF(18, 18));
        p.drawLine(QPointF(18, 6), QPointF(6, 18));
        break;
    }
}

QPixmap iconPixmap(TileIcon icon, int size, const QColor &color, qreal dpr)
{
    // The pixmap holds size × dpr device pixels but reports size logical pixels, so a 22-pixel
    // icon at dpr 2 is 44 × 44 real pixels and stays sharp.
    QPixmap pixmap(QSize(size, size) * dpr);
    pixmap.setDevicePixelRatio(dpr);
    // A new QPixmap's content is undefined, so it is cleared to transparent before any strokes go
    // on it.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Maps the 24-unit grid onto the icon, for example 22 / 24 ≈ 0.917 for tiles. The pen width
    // below is in grid units too, so 1.8 becomes about 1.65 logical pixels at size 22.
    p.scale(size / 24.0, size / 24.0);
    QPen pen(color, 1.8);
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    drawIcon(p, icon);
    return pixmap;
}

// QColor::fromRgb(QRgb) ignores the alpha byte, so the result always carries `a` (0–255). For
// example, alpha(0xFFF44336, 10) gives that red at 10/255 opacity.
QColor alpha(QRgb rgb, int a)
{
    QColor c = QColor::fromRgb(rgb);
    c.setAlpha(a);
    return c;
}

// One clickable row: accent square with the icon, title over subtitle, chevron.
class ManagerTile : public QWidget {
public:
    // danger turns the title red and adds a faint red wash in paintEvent; accent colours only the
    // icon and its square.
    ManagerTile(TileIcon icon, QRgb accent, const QString &title, const QString &subtitle, bool danger, QWidget *parent)
        : QWidget(parent)
        , m_danger(danger)
    {
        setObjectName(QStringLiteral("managerTile"));
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 10, 12, 10);
        row->setSpacing(12);

        auto *square = new QLabel(this);
        square->setFixedSize(40, 40);
        square->setAlignment(Qt::AlignCenter);
        // The accent at alpha 31, written as #AARRGGBB, makes the square a pale tint of the icon
        // colour.
        square->setStyleSheet(
            QStringLiteral("background: %1; border-radius: 10px;").arg(alpha(accent, 31).name(QColor::HexArgb)));
        square->setPixmap(iconPixmap(icon, 22, QColor::fromRgb(accent), devicePixelRatioF()));
        row->addWidget(square, 0, Qt::AlignTop);

        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        m_title = new QLabel(title, this);
        m_title->setObjectName(QStringLiteral("tileTitle"));
        m_title->setFont(AppTheme::font(AppTheme::IranSans, 14, QFont::Bold));
        m_title->setStyleSheet(danger ? QStringLiteral("color: #D32F2F;") : QStringLiteral("color: rgba(0,0,0,222);"));
        texts->addWidget(m_title);
        // The subtitle is HTML-escaped and wrapped in a div for 150% line height, which makes the
        // label rich text. m_plainSubtitle keeps the original text for subtitle().
        m_subtitle = new QLabel(
            QStringLiteral("<div style=\"line-height:150%\">%1</div>").arg(subtitle.toHtmlEscaped()), this);
        m_subtitle->setObjectName(QStringLiteral("tileSubtitle"));
        m_subtitle->setWordWrap(true);
        m_subtitle->setFont(AppTheme::font(AppTheme::IranSans, 11));
        m_subtitle->setStyleSheet(QStringLiteral("color: #757575;"));
        m_plainSubtitle = subtitle;
        texts->addWidget(m_subtitle);
        row->addLayout(texts, 1);

        auto *chevron = new QLabel(this);
        chevron->setPixmap(iconPixmap(TileIcon::Chevron, 16, QColor(0xBD, 0xBD, 0xBD), devicePixelRatioF()));
        row->addWidget(chevron, 0, Qt::AlignVCenter);
        // The whole row is the click target: a rich-text label would otherwise keep
        // the press for itself, and the row would open only from its icon.
        for (QLabel *label : findChildren<QLabel *>())
            label->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

    // Runs on a left-button release inside the tile that follows a press on it. When left unset,
    // taps do nothing.
    std::function<void()> onTap;
    QString title() const { return m_title->text(); }
    QString subtitle() const { return m_plainSubtitle; }
    bool isDanger() const { return m_danger; }

protected:
    // Shades are stacked on one rounded rect: the danger tint first, then either the press shade
    // (alpha 26) or the hover shade (alpha 10), never both.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 12, 12);
        if (m_danger)
            p.fillPath(shape, alpha(0xFFF44336, 10));
        if (m_pressed)
            p.fillPath(shape, QColor(0, 0, 0, 26));
        else if (underMouse())
            p.fillPath(shape, QColor(0, 0, 0, 10));
    }
    void mousePressEvent(QMouseEvent *event) override
    {
        // Only the left button arms the tile. The repaint shows the pressed shade at once.
        if (event->button() == Qt::LeftButton) {
            m_pressed = true;
            update();
        }
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        const bool wasPressed = m_pressed;
        // The pressed flag is cleared on every release, whatever the button or position. A press
        // dragged out of the tile therefore ends without a tap.
        m_pressed = false;
        update();
        if (wasPressed && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onTap)
            onTap();
    }
    void leaveEvent(QEvent *event) override
    {
        // paintEvent reads underMouse(), so entering and leaving need a repaint to add or drop the
        // hover shade; the constructor sets WA_Hover for this.
        update();
        QWidget::leaveEvent(event);
    }
    void enterEvent(QEnterEvent *event) override
    {
        update();
        QWidget::enterEvent(event);
    }

private:
    QLabel *m_title;
    QLabel *m_subtitle;
    QString m_plainSubtitle;
    bool m_danger;
    bool m_pressed = false;
};

// A group caption and a thin line filling the rest of the row.
QWidget *sectionLabel(const QString &text, QWidget *parent)
{
    auto *box = new QWidget(parent);
    box->setObjectName(QStringLiteral("sectionLabel"));
    auto *row = new QHBoxLayout(box);
    // A top margin of 10 and a bottom margin of 2 set the caption apart from the tiles above and
    // keep it close to its own group.
    row->setContentsMargins(12, 10, 12, 2);
    row->setSpacing(8);
    auto *label = new QLabel(text, box);
    label->setObjectName(QStringLiteral("sectionText"));
    label->setFont(AppTheme::font(AppTheme::IranSans, 11, QFont::Bold));
    label->setStyleSheet(QStringLiteral("color: #757575;"));
    row->addWidget(label);
    auto *line = new QFrame(box);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: #E0E0E0;"));
    // Stretch 1 lets the one-pixel line take all the width the caption leaves free.
    row->addWidget(line, 1, Qt::AlignVCenter);
    return box;
}

// The panel's content is clipped to its rounded shape.
class ClippedPanelBody : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), 16, 16);
        // The mask depends on the size, so it is rebuilt on every resize. It also clips children,
        // which keeps the header's tinted background inside the rounded corners. Being a polygon
        // region, its edges are not antialiased.
        setMask(QRegion(path.toFillPolygon().toPolygon()));
    }
};

} // namespace

QString archiveMenuActionName(ArchiveMenuAction action)
{
    // Each of the five actions maps to "ArchiveMenuAction." plus its enumerator name. A value
    // outside them, such as an out-of-range cast, falls through to an empty string.
    switch (action) {
    case ArchiveMenuAction::sync:
        return QStringLiteral("ArchiveMenuAction.sync");
    case ArchiveMenuAction::rebuild:
        return QStringLiteral("ArchiveMenuAction.rebuild");
    case ArchiveMenuAction::backup:
        return QStringLiteral("ArchiveMenuAction.backup");
    case ArchiveMenuAction::importBackup:
        return QStringLiteral("ArchiveMenuAction.importBackup");
    case ArchiveMenuAction::deleteMonth:
        return QStringLiteral("ArchiveMenuAction.deleteMonth");
    }
    return {};
}

ArchiveManagerMenu::ArchiveManagerMenu(QWidget *parent)
    : ModalOverlayHost(parent, 16)
{
    // Set first, so current() finds the menu during the rest of construction too.
    g_current = this;
    setLayoutDirection(Qt::RightToLeft);
    QWidget *card = panel();
    card->setFixedWidth(460);
    auto *outer = new QVBoxLayout(card);
    outer->setContentsMargins(0, 0, 0, 0);
    // The body fills the card with zero margins, so its clipping mask covers the whole card.
    auto *body = new ClippedPanelBody(card);
    outer->addWidget(body);
    auto *layout = new QVBoxLayout(body);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(2);

    auto *header = new QWidget(body);
    header->setObjectName(QStringLiteral("managerHeader"));
    header->setAttribute(Qt::WA_StyledBackground);
    // The selector matches this object name only, so the tint does not spread to the header's
    // children. WA_StyledBackground is what makes a plain QWidget paint a stylesheet background.
    header->setStyleSheet(
        QStringLiteral("#managerHeader { background: %1; }").arg(alpha(AppTheme::Primary, 18).name(QColor::HexArgb)));
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 14, 10, 14);
    headerRow->setSpacing(10);
    auto *storage = new QLabel(header);
    storage->setPixmap(iconPixmap(TileIcon::Storage, 24, QColor::fromRgb(AppTheme::Primary), devicePixelRatioF()));
    headerRow->addWidget(storage);
    auto *title = new QLabel(QStringLiteral("مدیریت بایگانی"), header);
    title->setObjectName(QStringLiteral("managerTitle"));
    title->setFont(AppTheme::font(AppTheme::IranSans, 16, QFont::Bold));
    headerRow->addWidget(title, 1);
    auto *close = new QPushButton(header);
    close->setObjectName(QStringLiteral("managerClose"));
    close->setProperty("variant", QStringLiteral("icon"));
    close->setFlat(true);
    close->setCursor(Qt::PointingHandCursor);
    close->setIcon(QIcon(iconPixmap(TileIcon::Close, 20, QColor(0x61, 0x61, 0x61), devicePixelRatioF())));
    close->setIconSize(QSize(20, 20));
    close->setFixedSize(36, 36);
    // The × rejects without setting m_choice, so answered carries nothing.
    connect(close, &QPushButton::clicked, this, [this] { reject(); });
    headerRow->addWidget(close);
    layout->addWidget(header);

    auto *tiles = new QWidget(body);
    auto *column = new QVBoxLayout(tiles);
    column->setContentsMargins(10, 8, 10, 0);
    column->setSpacing(2);
    const auto addTile = [this, tiles, column](TileIcon icon, QRgb accent, const QString &t, const QString &sub,
                                               ArchiveMenuAction action, bool danger = false) {
        auto *tile = new ManagerTile(icon, accent, t, sub, danger, tiles);
        // The action is stored as its int value (sync 0 through deleteMonth 4) so the tile can be
        // found by property. Each tile's onTap captures its own action by value.
        tile->setProperty("action", int(action));
        tile->onTap = [this, action] { choose(action); };
        column->addWidget(tile);
    };
    addTile(
        TileIcon::Sync, AppTheme::Primary, QStringLiteral("همگام‌سازی با دیسک"),
        QStringLiteral(
            "فقط ماه‌هایی که تغییر کرده‌اند بررسی می‌شوند. سریع است."),
        ArchiveMenuAction::sync);
    addTile(
        TileIcon::Wrench, 0xFFEF6C00, QStringLiteral("بازسازی کامل فهرست"),
        QStringLiteral(
            "تمام فایل‌ها از صفر خوانده می‌شوند. با بایگانی بزرگ چند دقیقه طول می‌کشد."),
        ArchiveMenuAction::rebuild);
    column->addWidget(sectionLabel(QStringLiteral("پشتیبان‌گیری"), tiles));
    addTile(
        TileIcon::ArchiveBox, 0xFF00796B, QStringLiteral("ساخت فایل پشتیبان"),
        QStringLiteral(
            "خروجی فشرده از فهرست یا فایل‌ها، با امکان انتخاب بازه ماه."),
        ArchiveMenuAction::backup);
    addTile(
        TileIcon::ArchiveUp, 0xFF3949AB, QStringLiteral("وارد کردن پشتیبان"),
        QStringLiteral("فایل ") + leftToRight(QStringLiteral(".vlb"))
            + QStringLiteral(
                " را از اینجا انتخاب کنید. کپی کردن دستی آن در پوشه بایگانی کار نمی‌کند."),
        ArchiveMenuAction::importBackup);
    column->addWidget(sectionLabel(QStringLiteral("منطقه خطر"), tiles));
    // The delete-month tile is the only one built with danger set.
    addTile(
        TileIcon::SweepBin, 0xFFD32F2F, QStringLiteral("حذف بایگانی یک ماه"),
        QStringLiteral(
            "فایل‌ها و رکوردهای انتخابی آن ماه (PDF، ویدیو، تحویل اسناد، نامه‌ها) برای همیشه حذف "
            "می‌شوند."),
        ArchiveMenuAction::deleteMonth, true);
    layout->addWidget(tiles);

    // finished fires on both accept and reject, so answered is emitted once each time the menu
    // closes: with the tapped action, or empty otherwise.
    connect(this, &QDialog::finished, this, [this] { emit answered(m_choice); });
}

ArchiveManagerMenu *ArchiveManagerMenu::current() { return g_current.data(); }

void ArchiveManagerMenu::choose(ArchiveMenuAction action)
{
    // m_choice must be set before accept(), because accept leads to finished, whose handler reads
    // it.
    m_choice = action;
    accept();
}

QFuture<std::optional<ArchiveMenuAction>> showArchiveManagerMenu(QWidget *context)
{
    OneShotAnswer<std::optional<ArchiveMenuAction>> answer;
    auto *menu = new ArchiveManagerMenu(context);
    // The menu belongs to context and deletes itself once closed. open() returns at once, so the
    // caller waits on the future instead of blocking.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(menu, &ArchiveManagerMenu::answered, menu, answer.answerer());
    // This connection has no receiver object, so it still runs while the menu is being torn down.
    // It covers a menu that is deleted without ever finishing, answering with nothing.
    QObject::connect(menu, &QObject::destroyed, [answerer = answer.answerer()] { answerer(std::nullopt); });
    menu->open();
    return answer.future();
}

} // namespace velunor
