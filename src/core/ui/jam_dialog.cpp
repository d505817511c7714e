/*
 * Builds the dialog that turns a property's national geographic identifier into UTM and
 * latitude-longitude texts and opens that point on web maps, plus the province picker that one of
 * those maps needs. Each edit of the identifier field goes through IdentifierFilter. textChanged
 * then drives validateAndCalculate, which asks jam::validateAndCalculate for the texts, fills the
 * five read-only fields and enables the map buttons only when a location came back. A map button
 * calls openMap. For the tax map, openMap first opens ProvinceDialog through _showProvinceDialog
 * and launches the address only once a province is answered. Both dialogs are opened without
 * blocking and are deleted when closed.
 */
#include "core/ui/jam_dialog.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QUrl>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/dialog_title_row.h"
#include "core/ui/input_formatters.h"
#include "core/ui/line_icon.h"
#include "platform/one_shot_answer.h"
#include "platform/platform.h"
#include "platform/url_opener.h"

namespace velunor {

namespace {

// Colours of the map-button icons, of captions and help text, and of the identifier box
// background.
constexpr QRgb Accent = 0xFF3975DD;
constexpr QRgb Muted = 0xFF64708A;
constexpr QRgb BoxGrey = 0xFFF1F3F7;

// Location pin on the 24 × 24 grid that lineIcon scales from: a teardrop with its tip at (12, 21),
// closed by an arc over the top of the box centred at (12, 9), with a small ring there as the
// head.
QPainterPath pinPath()
{
    QPainterPath p;
    p.moveTo(12, 21);
    p.cubicTo(7, 15.5, 5, 12, 5, 9);
    p.arcTo(QRectF(5, 2, 14, 14), 180, -180);
    p.cubicTo(19, 12, 17, 15.5, 12, 21);
    p.addEllipse(QPointF(12, 9), 2.6, 2.6);
    return p;
}

// Magnifier for the province search field: a ring of radius 6 centred at (10.5, 10.5) and a handle
// from (15, 15) to (20, 20).
QPainterPath searchPath()
{
    QPainterPath p;
    p.addEllipse(QPointF(10.5, 10.5), 6, 6);
    p.moveTo(15, 15);
    p.lineTo(20, 20);
    return p;
}

// Folded map shown on every map button: the closed outline zigzags along the top and bottom, and
// two inner lines mark the folds at x 9 and x 15.
QPainterPath mapPath()
{
    QPainterPath p;
    p.moveTo(3, 6);
    p.lineTo(9, 4);
    p.lineTo(15, 6);
    p.lineTo(21, 4);
    p.lineTo(21, 18);
    p.lineTo(15, 20);
    p.lineTo(9, 18);
    p.lineTo(3, 20);
    p.closeSubpath();
    p.moveTo(9, 4);
    p.lineTo(9, 18);
    p.moveTo(15, 6);
    p.lineTo(15, 20);
    return p;
}

// Forces plain text, so Qt does not guess rich text and interpret markup in a caption or help
// line.
QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    return l;
}

// Digits only (Persian ones made Latin), at most 23 of them.
class IdentifierFilter : public TextEditFilter {
public:
    // Rebuilds the whole new text instead of looking at the change. For example, "12a3" becomes
    // "123", and Persian digits are kept and then turned into Latin ones by faToEn. The caret
    // always lands at the end, even after an edit in the middle.
    EditValue formatEditUpdate(const EditValue &oldValue, const EditValue &newValue) const override
    {
        QString digits;
        for (const QChar c : newValue.text) {
            // The second range is the Persian digits U+06F0 to U+06F9; every other character,
            // other digit sets included, is dropped.
            if ((c >= u'0' && c <= u'9') || (c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9))
                digits.append(c);
        }
        digits = faToEn(digits);
        // Over 23 digits: if the field already held 23 or more, the whole edit is refused and the
        // old value, caret included, comes back; otherwise the excess is cut. Example: 20 digits
        // plus a pasted 10 gives 30, truncated to 23; 23 digits plus one typed gives 24, refused.
        if (digits.size() > JamLocationDialog::MaxIdLength) {
            if (oldValue.text.size() >= JamLocationDialog::MaxIdLength)
                return oldValue;
            digits.truncate(JamLocationDialog::MaxIdLength);
        }
        return EditValue::caretAtEnd(digits);
    }
};

} // namespace

// The opener is called synchronously, so the returned future is already finished. It holds
// BrowserLaunchError only when openUrl reported failure, alongside the logged warning; otherwise
// it finishes with no result.
QFuture<void> _launchUrl(const QString &address)
{
    QPromise<void> promise;
    QFuture<void> future = promise.future();
    promise.start();
    if (!Platform::urlOpener().openUrl(QUrl(address))) {
        qWarning().noquote() << "Could not launch browser:" << address;
        promise.setException(BrowserLaunchError(QStringLiteral("Could not launch browser")));
    }
    promise.finish();
    return future;
}

JamLocationDialog::JamLocationDialog(QWidget *parent)
    : BarrierDialog(parent, 16)
{
    setObjectName(QStringLiteral("jamLocationDialog"));
    // Tall enough for the identifier, the results and the map buttons; the content
    // scrolls when the window is lower than that.
    const int room = parent ? parent->window()->height() - 48 : 780;
    // The minimum height is the parent window's height less 48, bounded to 320..780, or 780 with
    // no parent. Example: a 700-pixel window gives 652; 300 gives 252, raised to 320; 1000 gives
    // 952, capped at 780.
    panel()->setMinimumSize(480, qBound(320, room, 780));
    auto *outer = new QVBoxLayout(panel());
    outer->setContentsMargins(20, 18, 20, 16);
    outer->setSpacing(12);
    outer->addWidget(dialogTitleRow(this, panel(), pinPath(), QStringLiteral("جستجوی ملک روی نقشه")));

    // Everything between the title row and the close button scrolls vertically. widgetResizable
    // makes the content follow the viewport width, and with the horizontal bar off, a narrow
    // window squeezes the content instead of panning it.
    auto *scroll = new QScrollArea(panel());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto *content = new QWidget(scroll);
    scroll->setWidget(content);
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);

    auto *box = new QFrame(content);
    box->setObjectName(QStringLiteral("idBox"));
    // The object-name selector confines the rounded grey background to this frame, so the line
    // edits and cells inside it do not pick it up.
    box->setStyleSheet(
        QStringLiteral("QFrame#idBox { background: %1; border-radius: 12px; }").arg(QColor(BoxGrey).name()));
    auto *boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(14, 12, 14, 12);
    boxLayout->setSpacing(6);
    boxLayout->addWidget(plainLabel(QStringLiteral("شناسه ملی جغرافیایی املاک (جام)"), box));
    m_idField = new QLineEdit(box);
    m_idField->setObjectName(QStringLiteral("idField"));
    // Digits read left to right even when the dialog itself is laid out right to left.
    m_idField->setLayoutDirection(Qt::LeftToRight);
    m_idField->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_idField->setInputMethodHints(Qt::ImhDigitsOnly);
    m_idField->setStyleSheet(QStringLiteral("QLineEdit { background: white; }"));
    // IdentifierFilter shapes edits to this field: non-digits are dropped, Persian digits are made
    // Latin and at most MaxIdLength are kept.
    installEditFilter(m_idField, std::make_shared<IdentifierFilter>());
    boxLayout->addWidget(m_idField);
    auto *helpRow = new QHBoxLayout;
    auto *help = plainLabel(QStringLiteral("حداقل 15 رقم اول را وارد کنید"), box);
    help->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(QColor(Muted).name()));
    // validateAndCalculate fills this with the current length over MaxIdLength; it looks like the
    // help text because it copies that label's stylesheet.
    m_counter = plainLabel(QString(), box);
    m_counter->setObjectName(QStringLiteral("counter"));
    m_counter->setStyleSheet(help->styleSheet());
    helpRow->addWidget(help, 1);
    helpRow->addWidget(m_counter);
    boxLayout->addLayout(helpRow);

    // cell receives each field's captioned container through _buildReadOnlyField's out parameter
    // and is reused for every field.
    QWidget *cell = nullptr;
    auto *firstRow = new QHBoxLayout;
    // The m_results slots follow the text order in validateAndCalculate (0 easting, 1 northing, 2
    // zone, 3 latitude, 4 longitude), not the order in which the fields are built. Rearranging the
    // rows must keep these indices.
    m_results[1] = _buildReadOnlyField(box, QStringLiteral("northing"), QStringLiteral("Northing (Y)"), &cell);
    firstRow->addWidget(cell, 1);
    m_results[0] = _buildReadOnlyField(box, QStringLiteral("easting"), QStringLiteral("Easting (X)"), &cell);
    firstRow->addWidget(cell, 1);
    boxLayout->addLayout(firstRow);
    auto *secondRow = new QHBoxLayout;
    m_results[4] = _buildReadOnlyField(box, QStringLiteral("longitude"), QStringLiteral("Longitude (λ)"), &cell);
    secondRow->addWidget(cell, 1);
    m_results[3] = _buildReadOnlyField(box, QStringLiteral("latitude"), QStringLiteral("Latitude (φ)"), &cell);
    secondRow->addWidget(cell, 1);
    boxLayout->addLayout(secondRow);
    // Zone takes a full row of its own below the two pairs.
    m_results[2] = _buildReadOnlyField(box, QStringLiteral("zone"), QStringLiteral("Zone"), &cell);
    boxLayout->addWidget(cell);
    column->addWidget(box);

    int i = 0;
    // One button per entry of jam::MapServices, in that order. m_mapButtons has six slots and
    // validateAndCalculate enables or disables every slot, so each slot must be filled here.
    for (const jam::MapService service : jam::MapServices) {
        m_mapButtons[i] = _buildMapButton(jam::mapButtonLabel(service), service);
        // The names map0, map1 and so on follow the service order.
        m_mapButtons[i]->setObjectName(QStringLiteral("map%1").arg(i));
        column->addWidget(m_mapButtons[i]);
        ++i;
    }
    // The stretch keeps the box and the buttons at the top when the scroll area is taller than its
    // content.
    column->addStretch(1);
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *close = actionButton(QStringLiteral("close"), QStringLiteral("بستن"), QStringLiteral("text"));
    // Closing rejects; with WA_DeleteOnClose set by showLocationDialog, done() then deletes the
    // dialog.
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(close);
    outer->addLayout(actions);

    // Connected first so every later edit recomputes. The direct call fills the results, buttons
    // and counter for the initial empty text, because textChanged is not emitted for it.
    connect(m_idField, &QLineEdit::textChanged, this, &JamLocationDialog::validateAndCalculate);
    validateAndCalculate();
}

// Puts a caption over a read-only line edit in a new cell widget. The cell goes out through `box`
// for the caller's layout, and the field is returned for m_results. Disabled with NoFocus, the
// field can't be edited or tabbed into.
QLineEdit *JamLocationDialog::_buildReadOnlyField(QWidget *parent, const QString &name, const QString &label,
                                                  QWidget **box)
{
    auto *cell = new QWidget(parent);
    auto *layout = new QVBoxLayout(cell);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->setSpacing(2);
    auto *caption = plainLabel(label, cell);
    caption->setLayoutDirection(Qt::LeftToRight);
    caption->setStyleSheet(QStringLiteral("color: %1; font-size: 12px;").arg(QColor(Muted).name()));
    layout->addWidget(caption);
    auto *field = new QLineEdit(cell);
    field->setObjectName(name);
    field->setReadOnly(true);
    field->setEnabled(false);
    field->setFocusPolicy(Qt::NoFocus);
    field->setLayoutDirection(Qt::LeftToRight);
    field->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    field->setStyleSheet(QStringLiteral("QLineEdit { background: white; color: #25314B; padding: 8px 12px; }"));
    layout->addWidget(field);
    *box = cell;
    return field;
}

QPushButton *JamLocationDialog::_buildMapButton(const QString &label, jam::MapService service)
{
    // Parented to the panel here; the constructor's addWidget then moves the button into the
    // scroll content's column.
    auto *button = new QPushButton(lineIcon(mapPath(), QColor(Accent), 20), label, panel());
    button->setProperty("variant", QStringLiteral("outlined"));
    button->setStyleSheet(QStringLiteral("QPushButton { text-align: left; padding: 0 16px; min-height: 44px; }"));
    // With autoDefault off, pressing Enter in the identifier field cannot press a map button.
    button->setAutoDefault(false);
    button->setCursor(Qt::PointingHandCursor);
    // The service is captured by value, so each button opens its own map.
    connect(button, &QPushButton::clicked, this, [this, service] { openMap(service); });
    return button;
}

// m_location is kept for openMap. When jam::validateAndCalculate returns nothing, five empty
// strings clear every field, so results from an earlier identifier do not stay on screen.
void JamLocationDialog::validateAndCalculate()
{
    m_location = jam::validateAndCalculate(m_idField->text());
    const QStringList texts = m_location ? QStringList{m_location->easting, m_location->northing, m_location->zone,
                                                       m_location->latitude, m_location->longitude}
                                         : QStringList(5, QString());
    // Index i of texts pairs with m_results[i] as assigned in the constructor.
    for (int i = 0; i < int(m_results.size()); ++i)
        m_results[i]->setText(texts[i]);
    for (QPushButton *b : m_mapButtons)
        b->setEnabled(m_location.has_value());
    // Counts characters in the field, which the filter keeps to digits; for example, "12345" shows
    // 5/23.
    m_counter->setText(QStringLiteral("%1/%2").arg(m_idField->text().size()).arg(MaxIdLength));
}

void JamLocationDialog::openMap(jam::MapService service)
{
    // Returns at once when the identifier gave no location; the map buttons are disabled in that
    // state as well.
    if (!m_location)
        return;
    // Copied by value, so the tax-map continuation uses the point as it was when clicked, even if
    // the identifier changes while the province dialog is open.
    const QString lat = m_location->latitude;
    const QString lon = m_location->longitude;
    // Every service except the tax map opens straight away, and the returned future is not
    // awaited.
    if (service != jam::MapService::TaxMap) {
        _launchUrl(jam::mapAddress(service, lat, lon));
        return;
    }
    // With the dialog as context, the continuation runs in its thread and is cancelled if the
    // dialog is gone before the answer. An answer of nothing, from cancel or Escape, launches no
    // map.
    _showProvinceDialog(this).then(this, [lat, lon](const std::optional<jam::Province> &province) {
        if (province)
            _launchUrl(jam::mapAddress(jam::MapService::TaxMap, lat, lon, province->number));
    });
}

ProvinceDialog::ProvinceDialog(QWidget *parent)
    : BarrierDialog(parent, 16)
{
    setObjectName(QStringLiteral("provinceDialog"));
    panel()->setMinimumSize(360, 480);
    auto *outer = new QVBoxLayout(panel());
    outer->setContentsMargins(20, 18, 20, 16);
    outer->setSpacing(10);
    auto *title = plainLabel(QStringLiteral("انتخاب استان"), panel());
    title->setObjectName(QStringLiteral("dialogTitle"));
    title->setStyleSheet(QStringLiteral("font-size: 17px; font-weight: bold;"));
    outer->addWidget(title);

    auto *search = new QLineEdit(panel());
    search->setObjectName(QStringLiteral("provinceSearch"));
    search->setPlaceholderText(QStringLiteral("جستجوی استان"));
    search->addAction(lineIcon(searchPath(), QColor(Muted), 18), QLineEdit::LeadingPosition);
    outer->addWidget(search);

    m_list = new QListWidget(panel());
    m_list->setObjectName(QStringLiteral("provinceList"));
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setStyleSheet(QStringLiteral("QListWidget::item { padding: 10px 8px; border-bottom: 1px solid #E1E4E8; }"
                                         "QListWidget::item:hover { background: #EAF1FD; }"));
    outer->addWidget(m_list, 1);
    // filterProvinces keeps m_shown and the list rows in the same order, so the clicked row
    // indexes the province. The range check ignores a row with no matching entry.
    connect(m_list, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        const int row = m_list->row(item);
        if (row < 0 || row >= m_shown.size())
            return;
        m_chosen = m_shown.at(row);
        // The signal goes out before accept, so _showProvinceDialog receives the province before
        // the finished signal answers nothing.
        emit provinceChosen(*m_chosen);
        accept();
    });

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    auto *cancel = actionButton(QStringLiteral("cancel"), QStringLiteral("انصراف"), QStringLiteral("text"));
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    actions->addWidget(cancel);
    outer->addLayout(actions);

    connect(search, &QLineEdit::textChanged, this, &ProvinceDialog::filterProvinces);
    // Fills the list once with the result for empty search text, before anything is typed.
    filterProvinces(QString());
}

void ProvinceDialog::filterProvinces(const QString &search)
{
    // Replaces every row on each keystroke. Each row is a fixed prefix plus the name, in the order
    // jam::filterProvinces returns.
    m_shown = jam::filterProvinces(search);
    m_list->clear();
    for (const jam::Province &p : m_shown)
        m_list->addItem(QStringLiteral("استان ") + p.name);
}

// Returns at once with a future that the dialog answers on one of three paths: the chosen
// province, nothing when it finishes any other way, or nothing when it is destroyed. The destroyed
// connection has no context object, so it stays in place until the dialog is gone.
QFuture<std::optional<jam::Province>> _showProvinceDialog(QWidget *context)
{
    const OneShotAnswer<std::optional<jam::Province>> oneShot;
    QFuture<std::optional<jam::Province>> future = oneShot.future();
    const auto answer = oneShot.answerer();
    // open() does not block, and WA_DeleteOnClose deletes the dialog once it closes.
    auto *dialog = new ProvinceDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &ProvinceDialog::provinceChosen, dialog, [answer](const jam::Province &p) { answer(p); });
    QObject::connect(dialog, &QDialog::finished, dialog, [answer](int) { answer(std::nullopt); });
    QObject::connect(dialog, &QObject::destroyed, [answer] { answer(std::nullopt); });
    dialog->open();
    return future;
}

void showLocationDialog(QWidget *context)
{
    auto *dialog = new JamLocationDialog(context);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->open();
}

} // namespace velunor
