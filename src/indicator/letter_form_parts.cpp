/*
 * Builds the reusable widgets of the letter form in the app theme. These are field captions,
 * buttons drawn as fields, and a party box whose labels are placed by a layout. Kind-chooser cards
 * fade into their kind's colour under the pointer and call back when clicked. A translucent busy
 * layer follows its parent's size while a save runs. The two private widget classes are reachable
 * only through the factory functions at the end of the file.
 */
#include "indicator/letter_form_parts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include "core/ui/app_theme.h"
#include "core/ui/elided_label.h"
#include "core_archive/letter_kinds.h"
#include "indicator/letter_badges.h"

namespace velunor::LetterFormParts {

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    // Plain-text format shows the caption literally, even if it contains markup-like characters.
    label->setTextFormat(Qt::PlainText);
    label->setFont(AppTheme::font(AppTheme::Vazir, 12, QFont::DemiBold));
    label->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    return label;
}

// A button drawn like a text field: it opens a picker when clicked. Its icon and text
// stand at its start: the style sheet's text alignment is mirrored in a right-to-left
// window, so "left" is the start side.
QPushButton *pickerBox(RegisterIcon icon, const QString &name, QWidget *parent)
{
    auto *box = new QPushButton(parent);
    box->setObjectName(name);
    box->setCursor(Qt::PointingHandCursor);
    // The icon is drawn in the theme's secondary colour at 18 px, the same size the party box uses
    // for its icons.
    box->setIcon(registerIcon(icon, QColor::fromRgba(AppTheme::OnSurfaceVariant), 18));
    box->setMinimumHeight(40);
    box->setStyleSheet(QStringLiteral(
        "QPushButton { text-align: left; background: white; border: 1px solid #D3DBE8; border-radius: 10px; padding: 6px 10px; color: #1B2333; }"
        "QPushButton:disabled { color: #9AA4B8; }"));
    return box;
}

// The party box: a button drawn as a field, its person icon at the start, the party
// (cut with an ellipsis) and a search icon at the end, laid out by the reading order
// rather than by the button's own text alignment.
QPushButton *partyField(QWidget *parent, ElidedLabel **text)
{
    auto *box = new QPushButton(parent);
    box->setObjectName(QStringLiteral("partyBox"));
    box->setCursor(Qt::PointingHandCursor);
    box->setMinimumHeight(40);
    box->setStyleSheet(
        QStringLiteral("QPushButton { background: white; border: 1px solid #D3DBE8; border-radius: 10px; }"));
    // A layout on the button itself places the child labels, so the button's own text and
    // alignment play no part. The row follows the widget's layout direction, which is mirrored in
    // a right-to-left window.
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(10, 6, 10, 6);
    row->setSpacing(8);
    const QColor grey = QColor::fromRgba(AppTheme::OnSurfaceVariant);
    auto *person = new QLabel(box);
    person->setObjectName(QStringLiteral("partyIcon"));
    person->setPixmap(registerIcon(RegisterIcon::Person, grey, 18).pixmap(18, 18));
    *text = new ElidedLabel(QString(), box);
    (*text)->setObjectName(QStringLiteral("partyText"));
    (*text)->setFont(AppTheme::font(AppTheme::Vazir, 15));
    auto *search = new QLabel(box);
    search->setObjectName(QStringLiteral("partySearchIcon"));
    search->setPixmap(registerIcon(RegisterIcon::Search, grey, 18).pixmap(18, 18));
    row->addWidget(person);
    // Stretch 1 lets the party text take all spare width, which pushes the search icon to the far
    // end.
    row->addWidget(*text, 1);
    row->addWidget(search);
    // The labels ignore the mouse, so a click on any of them reaches the button underneath and
    // still opens the picker.
    for (QWidget *part : std::initializer_list<QWidget *>{person, *text, search})
        part->setAttribute(Qt::WA_TransparentForMouseEvents);
    return box;
}

namespace {

// A card of the kind chooser; it takes the kind's colour while the pointer is over it.
class KindOption : public QWidget {
public:
    // The kind's colour is fixed at construction and used for the icon, border and tint. The hover
    // animation runs a 0 to 1 value over 140 ms.
    KindOption(const QString &kind, std::function<void()> onTap, QWidget *parent)
        : QWidget(parent)
        , m_color(letterKindColor(kind))
        , m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("kindOption"));
        setProperty("kind", kind);
        setCursor(Qt::PointingHandCursor);
        // Without WA_Hover the widget would receive no HoverEnter or HoverLeave events, and
        // event() would never start the animation.
        setAttribute(Qt::WA_Hover);
        m_anim = new QVariantAnimation(this);
        m_anim->setDuration(140);
        m_anim->setStartValue(0.0);
        m_anim->setEndValue(1.0);
        // Each animation step stores the progress in m_hover and schedules a repaint; paintEvent
        // is the only place that uses it.
        connect(m_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
            m_hover = v.toReal();
            update();
        });
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(16, 14, 16, 14);
        row->setSpacing(14);
        m_icon = new QLabel(this);
        m_icon->setFixedSize(44, 44);
        m_icon->setAlignment(Qt::AlignCenter);
        m_icon->setPixmap(
            registerIcon(kind == LetterKind::Out ? RegisterIcon::OutBox : RegisterIcon::InBox, m_color, 26)
                .pixmap(26, 26));
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *title = new QLabel(QStringLiteral("نامه ") + letterKindLabel(kind), this);
        title->setFont(AppTheme::font(AppTheme::Vazir, 15, QFont::Bold));
        auto *description = new QLabel(
            kind == LetterKind::Out
                ? QStringLiteral(
                    "شماره نامه خودکار از دفتر اندیکاتور گرفته می‌شود")
                : QStringLiteral("شماره‌ای که فرستنده روی نامه زده ثبت می‌شود"),
            this);
        description->setFont(AppTheme::font(AppTheme::Vazir, 12));
        description->setStyleSheet(QStringLiteral("color: #5E6A82;"));
        texts->addWidget(title);
        texts->addWidget(description);
        auto *chevron = new QLabel(this);
        chevron->setPixmap(
            registerIcon(RegisterIcon::ChevronLeft, QColor::fromRgba(AppTheme::OnSurfaceVariant), 20).pixmap(20, 20));
        row->addWidget(m_icon);
        row->addLayout(texts, 1);
        row->addWidget(chevron);
    }

protected:
    // The animation restarts from the current m_hover instead of from 0 or 1, so a reversal
    // mid-way does not jump. For example, leaving at 0.6 animates 0.6 down to 0 over a full 140
    // ms. The event is always passed on to QWidget.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) {
            m_anim->stop();
            m_anim->setStartValue(m_hover);
            m_anim->setEndValue(e->type() == QEvent::HoverEnter ? 1.0 : 0.0);
            m_anim->start();
        }
        return QWidget::event(e);
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Only a left-button release inside the card counts, so pressing and then dragging off the
        // card cancels the tap.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            m_onTap();
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // The tint overlay's alpha goes from 0 at rest to 0.08 at full hover.
        QColor ground = m_color;
        ground.setAlphaF(0.08 * m_hover);
        QColor border = QColor::fromRgba(AppTheme::Outline);
        QColor tint = m_color;
        // The border blends each channel linearly from the theme outline toward the kind colour.
        // At m_hover 0.5, each channel sits halfway between the two.
        border = QColor::fromRgbF(border.redF() + (tint.redF() - border.redF()) * m_hover,
                                  border.greenF() + (tint.greenF() - border.greenF()) * m_hover,
                                  border.blueF() + (tint.blueF() - border.blueF()) * m_hover);
        p.setPen(QPen(border, 1.2));
        p.setBrush(Qt::white);
        // The card is inset by 1 px so the 1.2 px pen is not clipped at the widget edge. The white
        // fill is drawn first, so the translucent tint lies on white rather than on the dialog
        // background.
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
        p.setBrush(ground);
        p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
        QColor square = m_color;
        // The icon square's alpha rises from 0.10 at rest to 0.22 at full hover. It is painted
        // under m_icon's geometry, and the icon label then draws on top of it.
        square.setAlphaF(0.10 + 0.12 * m_hover);
        p.setPen(Qt::NoPen);
        p.setBrush(square);
        p.drawRoundedRect(QRectF(m_icon->geometry()), 10, 10);
    }

private:
    QColor m_color;
    std::function<void()> m_onTap;
    QVariantAnimation *m_anim = nullptr;
    QLabel *m_icon = nullptr;
    qreal m_hover = 0;
};

// The translucent layer that covers the dialog while a save runs.
class SavingLayer : public QWidget {
public:
    explicit SavingLayer(QWidget *parent)
        : QWidget(parent)
    {
        setObjectName(QStringLiteral("savingLayer"));
        auto *column = new QVBoxLayout(this);
        column->addStretch(1);
        auto *spinner = new QProgressBar(this);
        // A range of 0 to 0 makes QProgressBar show a busy indicator instead of a percentage.
        spinner->setRange(0, 0);
        spinner->setTextVisible(false);
        spinner->setFixedSize(160, 6);
        column->addWidget(spinner, 0, Qt::AlignCenter);
        auto *text = new QLabel(QStringLiteral("در حال ذخیره نامه..."), this);
        text->setAlignment(Qt::AlignCenter);
        column->addWidget(text);
        column->addStretch(1);
        // The layer watches its parent's events and starts at the parent's full rect, so it covers
        // the dialog from the first frame.
        parent->installEventFilter(this);
        setGeometry(parent->rect());
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // Only the parent's resize is acted on; the base result is returned, so no event is
        // swallowed.
        if (watched == parent() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        // White at alpha 190 of 255 dims the form behind it while keeping it faintly visible.
        p.fillRect(rect(), QColor(255, 255, 255, 190));
    }
};

} // namespace

QWidget *kindOption(const QString &kind, std::function<void()> onTap)
{
    // The card is created without a parent, so the caller must put it in a layout or give it a
    // parent to own it.
    return new KindOption(kind, std::move(onTap), nullptr);
}

QWidget *savingLayer(QWidget *parent) { return new SavingLayer(parent); }

} // namespace velunor::LetterFormParts
