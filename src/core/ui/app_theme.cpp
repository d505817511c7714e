/*
 * Builds the program's one light theme and applies it to a QApplication. The theme is a palette
 * and a style sheet generated from the AppTheme colour constants, plus the bundled fonts. A
 * Fusion-based proxy style draws check boxes itself, and an application-wide event filter gives
 * clickable controls the hand cursor. light() assembles the palette, sheet and default font once
 * and caches them, and install() applies them together with the style and filter. The font helpers
 * map each text style to a family, pixel size and weight.
 */
#include "core/ui/app_theme.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontDatabase>
#include <QPainter>
#include <QPixmap>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QTabBar>
#include <QToolTip>

namespace velunor {

namespace {

// Formats a colour for the style sheet. An alpha of -1 keeps the colour's own alpha; any other
// value replaces it, so rgba(AppTheme::Primary, 14) gives the primary red, green and blue with
// alpha 14. Qt style sheets read that integer alpha on the 0–255 scale.
QString rgba(QRgb rgb, int alpha = -1)
{
    const QColor c = QColor::fromRgba(rgb);
    return QStringLiteral("rgba(%1,%2,%3,%4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(alpha < 0 ? c.alpha() : alpha);
}

// HexRgb writes #rrggbb and drops any alpha, which is why the translucent tokens go through rgba
// instead.
QString hex(QRgb rgb) { return QColor::fromRgba(rgb).name(QColor::HexRgb); }

QPalette buildPalette()
{
    QPalette p;
    const QColor text = QColor::fromRgba(AppTheme::OnSurface);
    const QColor muted = QColor::fromRgba(AppTheme::OnSurfaceVariant);
    p.setColor(QPalette::Window, QColor::fromRgba(AppTheme::PageBackground));
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, QColor::fromRgba(AppTheme::Surface));
    p.setColor(QPalette::AlternateBase, QColor::fromRgba(AppTheme::SurfaceContainerLow));
    p.setColor(QPalette::Text, text);
    // Placeholder and disabled texts use the muted colour at reduced alpha (150 and 140 of 255)
    // rather than a separate grey.
    p.setColor(QPalette::PlaceholderText, AppTheme::withAlpha(AppTheme::OnSurfaceVariant, 150));
    p.setColor(QPalette::Button, QColor::fromRgba(AppTheme::Surface));
    p.setColor(QPalette::ButtonText, QColor::fromRgba(AppTheme::Primary));
    p.setColor(QPalette::Highlight, QColor::fromRgba(AppTheme::Primary));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::ToolTipBase, AppTheme::withAlpha(AppTheme::OnSurface, 235));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Link, QColor::fromRgba(AppTheme::Primary));
    p.setColor(QPalette::Mid, QColor::fromRgba(AppTheme::Outline));
    p.setColor(QPalette::Light, QColor::fromRgba(AppTheme::Surface));
    // setColor without a group set every colour group above. These lines then override only the
    // Disabled group, for three text roles and for Base below.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, AppTheme::withAlpha(AppTheme::OnSurfaceVariant, 140));
    p.setColor(QPalette::Disabled, QPalette::Base, QColor::fromRgba(AppTheme::OutlineVariant));
    Q_UNUSED(muted);
    return p;
}

QString buildStyleSheet()
{
    const QString primary = hex(AppTheme::Primary);
    const QString text = hex(AppTheme::OnSurface);
    const QString muted = hex(AppTheme::OnSurfaceVariant);
    const QString outline = hex(AppTheme::Outline);
    const QString outlineVariant = hex(AppTheme::OutlineVariant);
    const QString error = hex(AppTheme::Error);
    // The %NAME% tokens are filled in by the chain below. Buttons pick a look through a dynamic
    // "variant" property (filled, outlined, text), and a line edit gets the error border when its
    // "error" property is true. frameShape 4 and 5 are QFrame::HLine and QFrame::VLine, so only
    // line separators become one-pixel rules. The check box indicator is only sized here, because
    // ThemeStyle draws it.
    QString css = QStringLiteral(R"(
* { font-family: "vazir"; }
QWidget { color: %TEXT%; }
QDialog { background: white; }
QToolTip { background: %TOOLTIP%; color: white; border: none; border-radius: 8px; padding: 6px 10px; font-size: 12px; }

QPushButton {
    min-height: 46px; padding: 0 22px; border-radius: 12px; border: none;
    font-size: 14px; font-weight: 600;
    background: #EAF1FD; color: %PRIMARY%;
}
QPushButton:hover { background: #DDE8FC; }
QPushButton:pressed { background: #D1E0FB; }
QPushButton:disabled { background: %OUTLINE_VARIANT%; color: %MUTED_140%; }
QPushButton[variant="filled"] { background: %PRIMARY%; color: white; }
QPushButton[variant="filled"]:hover { background: #3370D6; }
QPushButton[variant="filled"]:pressed { background: #2E66C4; }
QPushButton[variant="filled"]:disabled { background: %PRIMARY_70%; color: rgba(255,255,255,200); }
QPushButton[variant="outlined"] { background: transparent; color: %PRIMARY%; border: 1.2px solid %OUTLINE%; }
QPushButton[variant="outlined"]:hover { background: %PRIMARY_14%; }
QPushButton[variant="outlined"]:disabled { color: %MUTED_140%; }
QPushButton[variant="text"] { background: transparent; color: %PRIMARY%; min-height: 42px; padding: 0 16px; }
QPushButton[variant="text"]:hover { background: %PRIMARY_14%; }
QPushButton[variant="text"]:pressed { background: %PRIMARY_24%; }
QPushButton[variant="text"]:disabled { color: %MUTED_140%; }

QToolButton { background: transparent; border: none; border-radius: 10px; color: %MUTED%; padding: 4px; }
QToolButton:hover { background: %PRIMARY_20%; }
QToolButton:pressed { background: %PRIMARY_30%; }

QLineEdit, QTextEdit, QPlainTextEdit, QSpinBox, QComboBox {
    background: #F7F9FD; border: 1px solid %OUTLINE%; border-radius: 12px;
    padding: 14px 16px; font-size: 14px; color: %TEXT%;
    selection-background-color: %PRIMARY%; selection-color: white;
}
QLineEdit:hover, QTextEdit:hover, QPlainTextEdit:hover, QComboBox:hover { background: #EFF3FC; }
QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus, QComboBox:focus { border: 1.6px solid %PRIMARY%; }
QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled { border-color: %OUTLINE_VARIANT%; }
QLineEdit[error="true"] { border: 1px solid %ERROR%; }
QLineEdit[error="true"]:focus { border: 1.6px solid %ERROR%; }
QComboBox::drop-down { border: none; width: 28px; }
QComboBox QAbstractItemView { background: white; border: 1px solid %OUTLINE_VARIANT%; border-radius: 12px; selection-background-color: %PRIMARY_20%; selection-color: %PRIMARY%; }

QMenu { background: white; border: 1px solid %OUTLINE_VARIANT%; border-radius: 12px; padding: 6px; font-size: 14px; }
QMenu::item { padding: 8px 16px; border-radius: 8px; color: %TEXT%; }
QMenu::item:selected { background: %PRIMARY_20%; color: %PRIMARY%; }
QMenu::separator { height: 1px; background: %OUTLINE_VARIANT%; margin: 4px 0; }

QListView, QListWidget, QTreeView, QTableView { background: white; border: none; outline: none; }
QListView::item, QListWidget::item { border-radius: 12px; padding: 8px; color: %TEXT%; }
QListView::item:hover, QListWidget::item:hover { background: %PRIMARY_14%; }
QListView::item:selected, QListWidget::item:selected { background: %PRIMARY_20%; color: %PRIMARY%; }

QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }
QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }
QScrollBar::handle:vertical, QScrollBar::handle:horizontal { background: %MUTED_90%; border-radius: 4px; margin: 1px 1.5px; }
QScrollBar::handle:vertical { min-height: 28px; }
QScrollBar::handle:horizontal { min-width: 28px; }
QScrollBar::handle:hover { background: %PRIMARY_150%; margin: 0; }
QScrollBar::handle:pressed { background: %PRIMARY_200%; margin: 0; }
QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }
QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }

QCheckBox, QRadioButton { spacing: 8px; font-size: 14px; }
QCheckBox::indicator { width: 18px; height: 18px; }
QRadioButton::indicator { width: 18px; height: 18px; border-radius: 9px; border: 1.6px solid %OUTLINE%; background: transparent; }
QRadioButton::indicator:checked { border: 5px solid %PRIMARY%; }

QProgressBar { background: %PRIMARY_CONTAINER%; border: none; border-radius: 2px; min-height: 4px; max-height: 4px; text-align: center; }
QProgressBar::chunk { background: %PRIMARY%; border-radius: 2px; }

QFrame[frameShape="4"], QFrame[frameShape="5"] { color: %OUTLINE_VARIANT%; background: %OUTLINE_VARIANT%; max-height: 1px; border: none; }

QTabBar::tab { padding: 8px 16px; color: %MUTED%; border: none; }
QTabBar::tab:selected { color: %PRIMARY%; border-bottom: 2px solid %PRIMARY%; }
)");
    // Each token ends with its own %, so %PRIMARY% cannot match inside %PRIMARY_14%, and the order
    // of the replacements does not change the result.
    css.replace(QStringLiteral("%TEXT%"), text)
        .replace(QStringLiteral("%PRIMARY_CONTAINER%"), hex(AppTheme::PrimaryContainer))
        .replace(QStringLiteral("%PRIMARY_14%"), rgba(AppTheme::Primary, 14))
        .replace(QStringLiteral("%PRIMARY_20%"), rgba(AppTheme::Primary, 20))
        .replace(QStringLiteral("%PRIMARY_24%"), rgba(AppTheme::Primary, 24))
        .replace(QStringLiteral("%PRIMARY_30%"), rgba(AppTheme::Primary, 30))
        .replace(QStringLiteral("%PRIMARY_70%"), rgba(AppTheme::Primary, 70))
        .replace(QStringLiteral("%PRIMARY_150%"), rgba(AppTheme::Primary, 150))
        .replace(QStringLiteral("%PRIMARY_200%"), rgba(AppTheme::Primary, 200))
        .replace(QStringLiteral("%PRIMARY%"), primary)
        .replace(QStringLiteral("%MUTED_140%"), rgba(AppTheme::OnSurfaceVariant, 140))
        .replace(QStringLiteral("%MUTED_90%"), rgba(AppTheme::OnSurfaceVariant, 90))
        .replace(QStringLiteral("%MUTED%"), muted)
        .replace(QStringLiteral("%OUTLINE_VARIANT%"), outlineVariant)
        .replace(QStringLiteral("%OUTLINE%"), outline)
        .replace(QStringLiteral("%ERROR%"), error)
        .replace(QStringLiteral("%TOOLTIP%"), rgba(AppTheme::OnSurface, 235));
    return css;
}

// Fusion with the theme's timings and check boxes. A style sheet rule that fills
// the check box indicator replaces Fusion's drawing whole, tick included, so the
// sheet only sizes the indicator and the box and its tick are drawn here, filled
// with the palette's highlight (the theme's primary colour unless a box sets its own).
class ThemeStyle : public QProxyStyle {
public:
    // QProxyStyle takes ownership of the Fusion style it wraps.
    ThemeStyle()
        : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
    }

    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Only the two check indicators are drawn here; every other element, radio buttons
        // included, goes to Fusion.
        if (element != PE_IndicatorCheckBox && element != PE_IndicatorItemViewItemCheck) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const bool on = option->state & State_On;
        const bool partly = option->state & State_NoChange;
        const bool enabled = option->state & State_Enabled;
        // The box is square, 2 pixels smaller than the shorter side, and centred. For an 18×18
        // option rect, side is 16, the box sits at (x+1, y+1), and the tick pen is max(1.8, 16/8)
        // = 2 wide.
        const qreal side = qMin(option->rect.width(), option->rect.height()) - 2;
        const QRectF box(option->rect.x() + (option->rect.width() - side) / 2.0,
                         option->rect.y() + (option->rect.height() - side) / 2.0, side, side);
        QColor accent = option->palette.color(QPalette::Highlight);
        QColor outline = QColor::fromRgba(AppTheme::Outline);
        // Disabled boxes keep their colours at alpha 110 instead of turning grey.
        if (!enabled) {
            accent.setAlpha(110);
            outline.setAlpha(110);
        }
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        // Checked and partly checked share the filled box. State_NoChange draws a centred dash
        // across the middle half; otherwise a three-point tick is drawn.
        if (on || partly) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(accent);
            painter->drawRoundedRect(box, 4, 4);
            QPen pen(Qt::white, qMax<qreal>(1.8, side / 8.0));
            pen.setCapStyle(Qt::RoundCap);
            pen.setJoinStyle(Qt::RoundJoin);
            painter->setPen(pen);
            painter->setBrush(Qt::NoBrush);
            if (partly) {
                painter->drawLine(QPointF(box.left() + side * 0.25, box.center().y()),
                                  QPointF(box.right() - side * 0.25, box.center().y()));
            } else {
                // The points are fractions of side, so the tick scales with the box. For side 16
                // it runs from (3.52, 8.32) down to (6.72, 11.52) and up to (12.48, 4.8), measured
                // from the box's corner.
                const QPointF tick[] = {
                    QPointF(box.left() + side * 0.22, box.top() + side * 0.52),
                    QPointF(box.left() + side * 0.42, box.top() + side * 0.72),
                    QPointF(box.left() + side * 0.78, box.top() + side * 0.3),
                };
                painter->drawPolyline(tick, 3);
            }
        } else {
            painter->setPen(QPen(outline, 1.6));
            painter->setBrush(Qt::NoBrush);
            // Insetting by half the 1.6 pen width keeps the whole outline stroke inside the box.
            painter->drawRoundedRect(box.adjusted(0.8, 0.8, -0.8, -0.8), 4, 4);
        }
        painter->restore();
    }

    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *returnData) const override
    {
        // Tooltips appear after 400 ms of hovering; all other hints come from Fusion.
        if (hint == SH_ToolTip_WakeUpDelay)
            return 400;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// Every clickable control shows the hand cursor, unless it chose a cursor of its own.
class HandCursor : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Polish arrives before a widget is first shown, so WA_SetCursor tells whether a cursor
        // was already chosen for it.
        if (event->type() == QEvent::Polish && watched->isWidgetType()) {
            auto *w = static_cast<QWidget *>(watched);
            if (!w->testAttribute(Qt::WA_SetCursor)
                && (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w) || qobject_cast<QTabBar *>(w)))
                w->setCursor(Qt::PointingHandCursor);
        }
        // Returning false lets every event go on to its widget unchanged.
        return false;
    }
};

} // namespace

// Copies the colour and replaces its alpha, on the 0–255 scale.
QColor AppTheme::withAlpha(QRgb rgb, int alpha)
{
    QColor c = QColor::fromRgba(rgb);
    c.setAlpha(alpha);
    return c;
}

void AppTheme::registerFonts()
{
    // The static initialiser runs once per process, so repeated calls, from light() or elsewhere,
    // register the files only once.
    static const bool registered = [] {
        for (const char *file : {":/fonts/Vazir-Regular.ttf", ":/fonts/Vazir-Bold.ttf", ":/fonts/Vazirmatn-Regular.ttf",
                                 ":/fonts/Vazirmatn-Bold.ttf"}) {
            // A file that fails to load is only logged, and the loop goes on with the rest.
            if (QFontDatabase::addApplicationFont(QString::fromLatin1(file)) < 0)
                qWarning("font %s could not be registered", file);
        }
        // The two family names the theme asks for are mapped to the families the bundled files
        // register, so a font requested under either name resolves to them.
        QFont::insertSubstitution(IranSans, QStringLiteral("Vazirmatn"));
        QFont::insertSubstitution(Vazir, QStringLiteral("Vazir"));
        return true;
    }();
    Q_UNUSED(registered);
}

QString AppTheme::helveticaFamily()
{
    static const QString family = [] {
        // On failure addApplicationFont returns -1, the family list comes back empty, and the
        // fixed name is used instead. Either result is cached for later calls.
        const int id = QFontDatabase::addApplicationFont(QStringLiteral(":/fonts/LiberationSans-Regular.ttf"));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        return families.isEmpty() ? QStringLiteral("Liberation Sans") : families.first();
    }();
    return family;
}

const AppTheme::Theme &AppTheme::light()
{
    static const Theme theme = [] {
        // Fonts are registered before font() is called, so the family in the default font is
        // already known to the font database.
        registerFonts();
        Theme t;
        t.palette = buildPalette();
        t.styleSheet = buildStyleSheet();
        t.font = font(TextStyle::BodyMedium);
        return t;
    }();
    return theme;
}

void AppTheme::install(QApplication &app)
{
    const Theme &theme = light();
    // QApplication takes ownership of the style. The static guard below keeps a second install
    // from adding the event filter twice.
    app.setStyle(new ThemeStyle);
    static HandCursor *handCursor = nullptr;
    if (!handCursor) {
        handCursor = new HandCursor(&app);
        app.installEventFilter(handCursor);
    }
    app.setPalette(theme.palette);
    // Tooltips keep a palette of their own, so it is set separately to get the ToolTipBase and
    // ToolTipText colours.
    QToolTip::setPalette(theme.palette);
    app.setFont(theme.font);
    // The sheet goes on last, on top of ThemeStyle, which still draws what the sheet leaves
    // unstyled, such as the check indicators.
    app.setStyleSheet(theme.styleSheet);
}

QIcon AppTheme::closeIcon(int size, QRgb colour)
{
    // Drawn at twice the pixel size with a device pixel ratio of 2, so coordinates stay in logical
    // units. Size 24 gives a 48×48 pixmap, a pen 2 wide, and two strokes from 6 to 18 on each
    // axis.
    constexpr qreal dpr = 2.0;
    QPixmap pixmap(int(size * dpr), int(size * dpr));
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPen pen(QColor::fromRgba(colour), size / 12.0);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    const qreal a = size * 0.25;
    const qreal b = size * 0.75;
    p.drawLine(QPointF(a, a), QPointF(b, b));
    p.drawLine(QPointF(a, b), QPointF(b, a));
    return QIcon(pixmap);
}

// Pixel sizes are rounded, so 12.5 becomes 13.
QFont AppTheme::font(const QString &family, qreal pixelSize, QFont::Weight weight)
{
    QFont f(family);
    f.setPixelSize(qRound(pixelSize));
    f.setWeight(weight);
    return f;
}

QFont AppTheme::font(TextStyle style)
{
    switch (style) {
    case TextStyle::HeadlineSmall:
        return font(Vazir, 22, QFont::Bold);
    case TextStyle::TitleLarge:
        return font(Vazir, 19, QFont::Bold);
    case TextStyle::TitleMedium:
        return font(Vazir, 16, QFont::DemiBold);
    case TextStyle::TitleSmall:
        return font(Vazir, 14, QFont::DemiBold);
    case TextStyle::BodyLarge:
        return font(Vazir, 15);
    case TextStyle::BodyMedium:
        return font(Vazir, 14);
    case TextStyle::BodySmall:
        return font(Vazir, 12.5);
    case TextStyle::LabelLarge:
        return font(Vazir, 14, QFont::DemiBold);
    }
    // Reached only for a value outside the listed styles; it matches BodyMedium.
    return font(Vazir, 14);
}

} // namespace velunor
