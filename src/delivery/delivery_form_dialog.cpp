/*
 * Collects a delivery's recipient name, document number, Jalali date and time and a scanned
 * fingerprint PNG, and hands them to a saver (DeliveryService::save unless another is injected).
 * The constructor seeds the date and time from the edited record or from the clock, builds the
 * widgets, wires the scanner's events, then loads the stored fingerprint and the device list
 * asynchronously. Every handler only changes member state (m_scanning, m_saving, m_loadingDevices,
 * m_accepting, m_capturedPng and the rest) and then calls refresh, which redraws every widget from
 * that state. Async continuations check m_closing before touching anything. g_lastDeviceId
 * outlives each dialog, so the next form prefers the device chosen last.
 */
#include "delivery/delivery_form_dialog.h"

#include "core/clock.h"
#include "core/public.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/fitted_scroll_area.h"
#include "core/ui/input_formatters.h"
#include "core/ui/jalali_date_picker.h"
#include "core/ui/menu_icons.h"
#include "core/ui/snack_bar.h"
#include "core/ui/time_picker.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "core_archive/jalali_stamp.h"

#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QtConcurrent/QtConcurrentRun>
#include <QToolButton>
#include <QVBoxLayout>

namespace velunor {

namespace {

// File-wide memory of the last chosen device's instance id, shared by every form. It is set when a
// device is picked or a scan starts, and read by loadDevices when nothing is selected yet.
std::optional<QString> g_lastDeviceId;

const QString NotConnected = QStringLiteral("دستگاه اثر انگشت متصل نیست یا درایور نصب نیست");
const QString Required = QStringLiteral("الزامی است");

// A drawn fingerprint: concentric arcs in `colour`.
QPixmap fingerprintIcon(int size, const QColor &colour)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // Pen width grows with the icon; a 26 px icon gets a stroke of about 1.2 px.
    p.setPen(QPen(colour, size / 22.0, Qt::SolidLine, Qt::RoundCap));
    const QPointF centre(size / 2.0, size * 0.55);
    for (int i = 1; i <= 5; ++i) {
        const qreal r = size * 0.085 * i;
        // drawArc takes angles in sixteenths of a degree. Each arc starts at 20° and spans 140°
        // plus 8° per ring, so ring 1 spans 148° and ring 5 spans 180°, with radii from 0.085 to
        // 0.425 of the size.
        p.drawArc(QRectF(centre.x() - r, centre.y() - r, 2 * r, 2 * r), 20 * 16, 140 * 16 + i * 8 * 16);
    }
    return pixmap;
}

// A filled circle with an "i", for the status line.
QPixmap infoIcon(int size, const QColor &colour)
{
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    // The half-pixel inset keeps the antialiased edge of the circle inside the pixmap.
    p.drawEllipse(QRectF(0.5, 0.5, size - 1, size - 1));
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(size / 2.0, size * 0.28), size * 0.08, size * 0.08);
    p.drawRoundedRect(QRectF(size * 0.42, size * 0.42, size * 0.16, size * 0.38), 1, 1);
    return pixmap;
}

// Tries the three exception types that carry a message, in order, before falling back to what()
// read as UTF-8.
QString errorText(const std::exception &e)
{
    if (const auto *d = dynamic_cast<const DeliveryException *>(&e))
        return d->message();
    if (const auto *a = dynamic_cast<const ArchiveError *>(&e))
        return a->message();
    if (const auto *f = dynamic_cast<const FingerprintException *>(&e))
        return f->message();
    return QString::fromUtf8(e.what());
}

QIcon fieldIcon(MenuIcon icon) { return QIcon(menuIconPixmap(icon, 20, QColor::fromRgba(AppTheme::OnSurfaceVariant))); }

QLabel *fieldLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

} // namespace

std::optional<QString> DeliveryFormDialog::lastDeviceId() { return g_lastDeviceId; }

void DeliveryFormDialog::setLastDeviceId(std::optional<QString> id) { g_lastDeviceId = std::move(id); }

// When no saver is given, saving goes to DeliveryService::save. When no factory is given, a
// FingerprintScanner parented to this dialog is built; a factory also receives this dialog.
DeliveryFormDialog::DeliveryFormDialog(QWidget *parent, SharedPreferencesManager &prefs, QString archivePath,
                                       std::optional<DeliveryRecord> record, ScannerFactory scannerFactory, Saver saver)
    : ModalOverlayHost(parent, 16, Fixed)
    , m_prefs(prefs)
    , m_archivePath(std::move(archivePath))
    , m_record(std::move(record))
    , m_isEdit(m_record.has_value())
    , m_saver(saver ? std::move(saver) : Saver(&DeliveryService::save))
    , m_scanner(scannerFactory ? scannerFactory(this) : new FingerprintScanner(this))
    , m_statusColor(QColor::fromRgba(Neutral))
{
    // A record whose stored date fails JalaliStamp::isValid, like a new delivery, starts on
    // today's date.
    if (m_record && JalaliStamp::isValid(m_record->jy, m_record->jm, m_record->jd))
        m_date = JalaliDate{m_record->jy, m_record->jm, m_record->jd};
    else
        m_date = JalaliDate::today();
    const QString stored = m_record ? m_record->timeHm.value_or(QString()) : QString();
    // The stored time must be exactly four characters in "HHmm" form; "0930" becomes 09:30. Any
    // other length leaves m_time invalid, so the clock fallback below applies.
    if (stored.size() == 4)
        m_time = QTime(stored.left(2).toInt(), stored.mid(2).toInt());
    // The fallback keeps hour and minute only, so seconds never reach the stored "HHmm".
    if (!m_time.isValid())
        m_time = QTime(Clock::currentLocal().time().hour(), Clock::currentLocal().time().minute());

    // buildUi must run before the first refresh, because refresh dereferences every widget pointer
    // it sets.
    buildUi();
    connect(m_scanner, &FingerprintScannerInterface::event, this, &DeliveryFormDialog::onScannerEvent);
    m_statusText = QStringLiteral("در حال شناسایی دستگاه‌های اثر انگشت...");
    refresh();
    // Both loads are asynchronous, and their results arrive later through refresh.
    loadExistingFingerprint();
    loadDevices();
}

DeliveryFormDialog::~DeliveryFormDialog()
{
    // Disconnecting first keeps any event the scanner emits while disposing from reaching
    // onScannerEvent on a dialog that is being destroyed.
    m_scanner->disconnect(this);
    m_scanner->dispose();
}

void DeliveryFormDialog::buildUi()
{
    setObjectName(QStringLiteral("deliveryForm"));
    panel()->setFixedWidth(700);
    panel()->setMaximumHeight(620);
    auto *outer = new QVBoxLayout(panel());
    outer->setContentsMargins(20, 16, 20, 16);

    outer->addLayout(buildHeader());
    auto *divider = new QFrame(panel());
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: #E6EBF3;"));
    outer->addWidget(divider);

    // The panel is as tall as its content (within its maximum and the window); a
    // smaller window scrolls the body, so the buttons at its foot stay reachable.
    auto *scroll = new FittedScrollArea(panel());
    auto *body = new QWidget(scroll);
    auto *columns = new QHBoxLayout(body);
    columns->setContentsMargins(0, 8, 0, 0);
    columns->setSpacing(16);

    columns->addWidget(buildCaptureColumn(body));

    auto *line = new QFrame(body);
    line->setFrameShape(QFrame::VLine);
    // The divider has a fixed height and is aligned to the top, so it does not stretch with the
    // fields column.
    line->setFixedHeight(440);
    line->setStyleSheet(QStringLiteral("color: #E6EBF3;"));
    columns->addWidget(line, 0, Qt::AlignTop);

    // The capture column has a fixed width of 250, and stretch factor 1 gives all remaining width
    // to the fields.
    columns->addWidget(buildFieldsColumn(body), 1);

    scroll->setWidget(body);
    outer->addWidget(scroll);

    // The veil is a later child of the panel; refresh also raises it and sizes it to the panel
    // each time it is shown.
    buildSavingVeil();
}

// The icon, the title and the close button.
QLayout *DeliveryFormDialog::buildHeader()
{
    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(panel());
    icon->setPixmap(fingerprintIcon(26, QColor::fromRgba(AppTheme::Primary)));
    auto *title = new QLabel(m_isEdit ? QStringLiteral("ویرایش تحویل سند") : QStringLiteral("تحویل سند جدید"), panel());
    title->setObjectName(QStringLiteral("title"));
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setBold(true);
    title->setFont(titleFont);
    m_closeButton = new QToolButton(panel());
    m_closeButton->setObjectName(QStringLiteral("close"));
    m_closeButton->setText(QStringLiteral("✕"));
    m_closeButton->setAutoRaise(true);
    // Goes through close(false), which is ignored while a save runs and otherwise waits for the
    // scanner to stop.
    connect(m_closeButton, &QToolButton::clicked, this, [this] { close(false); });
    header->addWidget(icon);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(m_closeButton);
    return header;
}

// The capture column, on the starting (right) side: device, fingerprint, status, scan buttons.
QWidget *DeliveryFormDialog::buildCaptureColumn(QWidget *body)
{
    auto *capture = new QWidget(body);
    capture->setFixedWidth(250);
    auto *cap = new QVBoxLayout(capture);
    cap->setContentsMargins(0, 0, 0, 0);
    cap->addLayout(buildDeviceRow(capture));

    m_fingerprintBox = new QLabel(capture);
    m_fingerprintBox->setObjectName(QStringLiteral("fingerprintBox"));
    // refresh scales pictures down to 246×296, leaving room for the up-to-2px border on each side.
    m_fingerprintBox->setFixedSize(250, 300);
    m_fingerprintBox->setAlignment(Qt::AlignCenter);
    cap->addWidget(m_fingerprintBox);

    cap->addWidget(buildStatusBox(capture));

    cap->addLayout(buildScanRow(capture));
    cap->addStretch();
    return capture;
}

QLayout *DeliveryFormDialog::buildDeviceRow(QWidget *capture)
{
    auto *deviceRow = new QHBoxLayout;
    m_refresh = new QToolButton(capture);
    m_refresh->setObjectName(QStringLiteral("refreshDevices"));
    m_refresh->setText(QStringLiteral("⟳"));
    m_refresh->setToolTip(QStringLiteral("جستجوی مجدد دستگاه‌ها"));
    // loadDevices does nothing while devices are loading or a scan runs; refresh also disables
    // this button in those states.
    connect(m_refresh, &QToolButton::clicked, this, [this] { loadDevices(); });
    m_deviceBox = new QComboBox(capture);
    m_deviceBox->setObjectName(QStringLiteral("devices"));
    m_deviceBox->setToolTip(QStringLiteral("دستگاه اثر انگشت"));
    m_deviceBox->setLayoutDirection(Qt::LeftToRight);
    QFont deviceFont = m_deviceBox->font();
    deviceFont.setPixelSize(12);
    m_deviceBox->setFont(deviceFont);
    m_deviceBox->setMinimumContentsLength(10);
    m_deviceBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // activated fires only on a user's choice. The clear and setCurrentIndex calls inside refresh
    // therefore never re-enter selectDevice.
    connect(m_deviceBox, &QComboBox::activated, this, &DeliveryFormDialog::selectDevice);
    deviceRow->addWidget(m_refresh);
    deviceRow->addWidget(m_deviceBox, 1);
    return deviceRow;
}

QWidget *DeliveryFormDialog::buildStatusBox(QWidget *capture)
{
    m_statusBox = new QFrame(capture);
    auto *statusRow = new QHBoxLayout(m_statusBox);
    statusRow->setContentsMargins(8, 6, 8, 6);
    m_statusIcon = new QLabel(m_statusBox);
    m_statusIcon->setObjectName(QStringLiteral("statusIcon"));
    auto *info = m_statusIcon;
    m_statusLabel = new QLabel(m_statusBox);
    m_statusLabel->setObjectName(QStringLiteral("status"));
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setWordWrap(true);
    QFont statusFont = m_statusLabel->font();
    statusFont.setPixelSize(12);
    statusFont.setWeight(QFont::DemiBold);
    m_statusLabel->setFont(statusFont);
    statusRow->addWidget(info, 0, Qt::AlignTop);
    statusRow->addWidget(m_statusLabel, 1);
    return m_statusBox;
}

QLayout *DeliveryFormDialog::buildScanRow(QWidget *capture)
{
    auto *scanRow = new QHBoxLayout;
    // Accepts the latest live frame. refresh shows it only while scanning and enables it once a
    // frame has arrived and no accept is in flight.
    m_acceptButton = new QPushButton(QStringLiteral("✓ ثبت همین"), capture);
    m_acceptButton->setObjectName(QStringLiteral("acceptCurrent"));
    m_acceptButton->setStyleSheet(
        QStringLiteral("QPushButton { background: #388E3C; color: white; border-radius: 6px; padding: 6px; }"
                       "QPushButton:disabled { background: #A5C8A7; }"));
    connect(m_acceptButton, &QPushButton::clicked, this, &DeliveryFormDialog::captureCurrent);
    m_stopButton = new QPushButton(QStringLiteral("■ توقف"), capture);
    m_stopButton->setObjectName(QStringLiteral("stopScan"));
    m_stopButton->setProperty("variant", QStringLiteral("outlined"));
    connect(m_stopButton, &QPushButton::clicked, this, &DeliveryFormDialog::stopScan);
    m_scanButton = new QPushButton(capture);
    m_scanButton->setObjectName(QStringLiteral("startScan"));
    m_scanButton->setIcon(QIcon(fingerprintIcon(18, QColor::fromRgba(AppTheme::Primary))));
    connect(m_scanButton, &QPushButton::clicked, this, &DeliveryFormDialog::startScan);
    scanRow->addWidget(m_acceptButton);
    scanRow->addWidget(m_stopButton);
    scanRow->addWidget(m_scanButton);
    return scanRow;
}

// The fields column: recipient, document number, date and time, then the actions.
QWidget *DeliveryFormDialog::buildFieldsColumn(QWidget *body)
{
    auto *fields = new QWidget(body);
    auto *form = new QVBoxLayout(fields);
    form->setContentsMargins(0, 0, 0, 0);
    buildIdentityFields(fields, form);
    form->addLayout(buildWhenRow(fields));
    form->addStretch();
    auto *rule = new QFrame(fields);
    rule->setFrameShape(QFrame::HLine);
    rule->setStyleSheet(QStringLiteral("color: #E6EBF3;"));
    form->addWidget(rule);
    form->addLayout(buildActionRow());
    return fields;
}

// The recipient's name and the document number, each with its error line.
void DeliveryFormDialog::buildIdentityFields(QWidget *fields, QVBoxLayout *form)
{
    form->addWidget(fieldLabel(QStringLiteral("نام و نام خانوادگی *"), fields));
    m_name = new QLineEdit(fields);
    m_name->setObjectName(QStringLiteral("fullName"));
    m_name->setText(m_record ? m_record->fullName : QString());
    m_name->addAction(fieldIcon(MenuIcon::Person), QLineEdit::LeadingPosition);
    installEditFilter(m_name, std::make_shared<PersianNameInputFormatter>());
    form->addWidget(m_name);
    m_nameError = new QLabel(Required, fields);
    m_nameError->setObjectName(QStringLiteral("fullNameError"));
    m_nameError->setStyleSheet(QStringLiteral("color: #F44336;"));
    m_nameError->hide();
    form->addWidget(m_nameError);

    form->addWidget(fieldLabel(QStringLiteral("شماره سند *"), fields));
    m_number = new QLineEdit(fields);
    m_number->setObjectName(QStringLiteral("docNumber"));
    m_number->setLayoutDirection(Qt::LeftToRight);
    // This is only a hint to input methods; the formatter installed below is what filters the
    // typed text.
    m_number->setInputMethodHints(Qt::ImhDigitsOnly);
    m_number->setText(m_record ? m_record->docNumber : QString());
    // Its text runs left to right; the icon stays at the field's right, as on the others.
    m_number->addAction(fieldIcon(MenuIcon::Description), QLineEdit::TrailingPosition);
    installEditFilter(m_number, std::make_shared<DocIdInputFormatter>());
    form->addWidget(m_number);
    m_numberError = new QLabel(Required, fields);
    m_numberError->setObjectName(QStringLiteral("docNumberError"));
    m_numberError->setStyleSheet(QStringLiteral("color: #F44336;"));
    m_numberError->hide();
    form->addWidget(m_numberError);
}

QLayout *DeliveryFormDialog::buildWhenRow(QWidget *fields)
{
    auto *when = new QHBoxLayout;
    auto *dateColumn = new QVBoxLayout;
    dateColumn->addWidget(fieldLabel(QStringLiteral("تاریخ تحویل *"), fields));
    m_dateButton = new QPushButton(fields);
    m_dateButton->setObjectName(QStringLiteral("date"));
    m_dateButton->setIcon(fieldIcon(MenuIcon::Calendar));
    connect(m_dateButton, &QPushButton::clicked, this, &DeliveryFormDialog::pickDate);
    dateColumn->addWidget(m_dateButton);
    auto *timeColumn = new QVBoxLayout;
    timeColumn->addWidget(fieldLabel(QStringLiteral("ساعت *"), fields));
    m_timeButton = new QPushButton(fields);
    m_timeButton->setObjectName(QStringLiteral("time"));
    m_timeButton->setFixedWidth(120);
    m_timeButton->setIcon(fieldIcon(MenuIcon::Clock));
    connect(m_timeButton, &QPushButton::clicked, this, &DeliveryFormDialog::pickTime);
    timeColumn->addWidget(m_timeButton);
    m_nowButton = new QPushButton(QStringLiteral("الان"), fields);
    m_nowButton->setObjectName(QStringLiteral("now"));
    m_nowButton->setProperty("variant", QStringLiteral("outlined"));
    connect(m_nowButton, &QPushButton::clicked, this, &DeliveryFormDialog::setNow);
    when->addLayout(dateColumn, 1);
    when->addLayout(timeColumn);
    when->addWidget(m_nowButton, 0, Qt::AlignBottom);
    return when;
}

QLayout *DeliveryFormDialog::buildActionRow()
{
    auto *actions = new QHBoxLayout;
    actions->addStretch();
    m_cancelButton = actionButton(QStringLiteral("cancel"), QStringLiteral("انصراف"), QStringLiteral("text"));
    connect(m_cancelButton, &QPushButton::clicked, this, [this] { close(false); });
    m_saveButton = actionButton(QStringLiteral("save"), QStringLiteral("ذخیره"), QStringLiteral("filled"));
    m_saveButton->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    connect(m_saveButton, &QPushButton::clicked, this, &DeliveryFormDialog::save);
    actions->addWidget(m_cancelButton);
    actions->addWidget(m_saveButton);
    return actions;
}

// The layer that covers the panel while a save runs.
void DeliveryFormDialog::buildSavingVeil()
{
    m_veil = new QWidget(panel());
    m_veil->setObjectName(QStringLiteral("savingVeil"));
    m_veil->setAttribute(Qt::WA_StyledBackground);
    m_veil->setStyleSheet(QStringLiteral("#savingVeil { background: rgba(255, 255, 255, 180); border-radius: 16px; }"));
    auto *veilLayout = new QVBoxLayout(m_veil);
    auto *veilText = new QLabel(QStringLiteral("در حال ساخت PDF و ذخیره..."), m_veil);
    veilText->setAlignment(Qt::AlignCenter);
    veilLayout->addWidget(veilText, 0, Qt::AlignCenter);
    m_veil->hide();
}

void DeliveryFormDialog::refresh()
{
    // Only saving locks the fields and actions; scanning and device loading affect the capture
    // column alone.
    const bool busy = m_saving;
    // Device row.
    m_refresh->setEnabled(!m_scanning && !m_saving && !m_loadingDevices);
    m_refresh->setText(m_loadingDevices ? QStringLiteral("…") : QStringLiteral("⟳"));
    m_deviceBox->setEnabled(!m_scanning && !m_saving && !m_loadingDevices);
    // The combo is rebuilt from m_devices on every refresh, so its rows always match m_devices
    // index for index, which selectDevice relies on.
    m_deviceBox->clear();
    for (const FingerprintDevice &d : m_devices) {
        m_deviceBox->addItem(d.label(), d.instanceId);
        if (d.problem)
            m_deviceBox->setItemData(m_deviceBox->count() - 1, QColor::fromRgba(Warning), Qt::ForegroundRole);
    }
    int current = -1;
    // The selection is found again by instanceId. When there is no selection or no match, the
    // index stays -1 and the placeholder text shows.
    for (int i = 0; m_selectedDevice && i < m_devices.size(); ++i) {
        if (m_devices[i].instanceId == m_selectedDevice->instanceId)
            current = i;
    }
    m_deviceBox->setCurrentIndex(current);
    m_deviceBox->setPlaceholderText(m_loadingDevices ? QStringLiteral("در حال جستجو...")
                                                     : QStringLiteral("دستگاهی یافت نشد"));

    // Fingerprint box: accepted, live, scanning, stored, empty.
    QPixmap picture;
    QString border = QStringLiteral("1.2px solid #D3DBE8");
    // Priority: accepted capture, then live preview, then scanning placeholder, then stored
    // fingerprint, then grey placeholder. A live preview therefore hides the stored image until a
    // capture is accepted.
    if (!m_capturedPng.isEmpty()) {
        picture.loadFromData(m_capturedPng, "PNG");
        border = QStringLiteral("2px solid #388E3C");
    } else if (!m_preview.isNull()) {
        picture = QPixmap::fromImage(m_preview);
    } else if (m_scanning) {
        picture = fingerprintIcon(110, QColor(0x90, 0xCA, 0xF9));
    } else if (!m_existingPng.isEmpty()) {
        picture.loadFromData(m_existingPng, "PNG");
    } else {
        picture = fingerprintIcon(110, QColor(0xBD, 0xBD, 0xBD));
    }
    // Blue marks a running scan with nothing accepted; once a capture exists, the green border set
    // above stays.
    if (m_scanning && m_capturedPng.isEmpty())
        border = QStringLiteral("2px solid #1976D2");
    // Pictures are only shrunk, never enlarged; a 500×600 frame becomes 246×295.
    if (picture.width() > 246 || picture.height() > 296)
        picture = picture.scaled(246, 296, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    m_fingerprintBox->setPixmap(picture);
    m_fingerprintBox->setStyleSheet(
        QStringLiteral("#fingerprintBox { background: white; border: %1; border-radius: 10px; }").arg(border));

    // Status box.
    const QColor c = m_statusColor;
    m_statusLabel->setText(m_statusText);
    m_statusIcon->setPixmap(infoIcon(16, c));
    // The box is tinted with the status colour at alpha 20; #F44336 gives the background rgba(244,
    // 67, 54, 20) and the text colour #f44336.
    m_statusBox->setStyleSheet(
        QStringLiteral(
            "QFrame { background: rgba(%1, %2, %3, 20); border-radius: 8px; } QLabel { color: %4; background: transparent; }")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(c.name()));

    // Scan buttons.
    m_acceptButton->setVisible(m_scanning);
    m_stopButton->setVisible(m_scanning);
    m_scanButton->setVisible(!m_scanning);
    m_acceptButton->setEnabled(m_lastFrame.has_value() && !m_accepting);
    // The label becomes "اسکن مجدد" whenever either a new capture or a stored fingerprint exists.
    m_scanButton->setText(!m_capturedPng.isEmpty() || !m_existingPng.isEmpty() ? QStringLiteral("اسکن مجدد")
                                                                               : QStringLiteral("شروع اسکن"));
    // The scan button stays enabled during a scan's other states; startScan ignores a click while
    // scanning or loading.
    m_scanButton->setEnabled(!m_saving && !m_loadingDevices);

    // Fields and actions.
    for (QWidget *w : {static_cast<QWidget *>(m_name), static_cast<QWidget *>(m_number),
                       static_cast<QWidget *>(m_dateButton), static_cast<QWidget *>(m_timeButton),
                       static_cast<QWidget *>(m_nowButton), static_cast<QWidget *>(m_cancelButton),
                       static_cast<QWidget *>(m_saveButton), static_cast<QWidget *>(m_closeButton)})
        w->setEnabled(!busy);
    m_dateButton->setText(enToFa(formatJalaliDate(m_date.year, m_date.month, m_date.day)));
    m_timeButton->setText(enToFa(m_time.toString(QStringLiteral("HH:mm"))));
    // The veil is resized on each refresh, so it covers the panel at its current size.
    m_veil->setGeometry(panel()->rect());
    m_veil->setVisible(m_saving);
    if (m_saving)
        m_veil->raise();
}

void DeliveryFormDialog::setStatus(const QString &text, QRgb colour)
{
    // Once closing has begun, late async results no longer change the text or redraw a dialog that
    // is finishing.
    if (m_closing)
        return;
    m_statusText = text;
    m_statusColor = QColor::fromRgba(colour);
    refresh();
}

void DeliveryFormDialog::loadExistingFingerprint()
{
    if (!m_record || !m_record->fingerprintFile || m_record->fingerprintFile->isEmpty())
        return;
    const QString root = m_archivePath;
    const QString rel = *m_record->fingerprintFile;
    QPointer<DeliveryFormDialog> self(this);
    // The file is resolved and read off the interface thread. root and rel are copied into the
    // task, so it does not touch the dialog.
    QtConcurrent::run([root, rel] {
        const auto path = ArchivePaths::absoluteInside(root, rel);
        if (!path || !QFileInfo(*path).isFile())
            return QByteArray();
        QFile file(*path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }).then(this, [this](const QByteArray &bytes) {
        // A missing or unreadable file yields empty bytes. m_existingPng then stays empty, and an
        // edit save asks for a new scan.
        if (m_closing || bytes.isEmpty())
            return;
        m_existingPng = bytes;
        refresh();
    });
}

QFuture<void> DeliveryFormDialog::loadDevices()
{
    // A ready future lets startScan chain on it either way. startScan itself refuses while loading
    // or scanning, so it never chains on this early return.
    if (m_loadingDevices || m_scanning)
        return QtFuture::makeReadyFuture();
    m_loadingDevices = true;
    refresh();
    return m_scanner->devices().then(this, [this](const QList<FingerprintDevice> &devices) {
        if (m_closing)
            return;
        // The current selection wins over the remembered id, so a refresh keeps the device the
        // user is on.
        const std::optional<QString> preferred = m_selectedDevice ? std::optional(m_selectedDevice->instanceId)
                                                                  : g_lastDeviceId;
        std::optional<FingerprintDevice> chosen;
        // With devices [A, B], a preferred id of B selects B; an id matching neither falls back to
        // A, and an empty list selects nothing.
        for (const FingerprintDevice &d : devices) {
            if (preferred && d.instanceId == *preferred)
                chosen = d;
        }
        if (!chosen && !devices.isEmpty())
            chosen = devices.first();
        m_devices = devices;
        m_selectedDevice = chosen;
        m_loadingDevices = false;
        applyDeviceStatus();
        refresh();
        // The scanner is prepared only for a usable device; a device with a problem just shows
        // that problem as the status.
        if (m_selectedDevice && !m_selectedDevice->problem)
            m_scanner->prepare(m_selectedDevice->type);
    });
}

void DeliveryFormDialog::applyDeviceStatus()
{
    // After a capture is accepted, its success message is kept instead of being replaced by device
    // status.
    if (!m_capturedPng.isEmpty())
        return;
    if (!m_selectedDevice)
        setStatus(NotConnected, Warning);
    else if (m_selectedDevice->problem)
        setStatus(m_selectedDevice->label() + QStringLiteral(": ") + *m_selectedDevice->problem, Warning);
    else
        setStatus(QStringLiteral("برای گرفتن اثر انگشت دکمه «شروع اسکن» را بزنید"), Neutral);
}

void DeliveryFormDialog::selectDevice(int row)
{
    // Ignored during a scan, when the combo is disabled anyway, and for rows outside m_devices.
    if (m_scanning || row < 0 || row >= m_devices.size())
        return;
    m_selectedDevice = m_devices[row];
    // Remembering the choice makes the next form's loadDevices prefer this device.
    g_lastDeviceId = m_selectedDevice->instanceId;
    applyDeviceStatus();
    if (!m_selectedDevice->problem)
        m_scanner->prepare(m_selectedDevice->type);
}

void DeliveryFormDialog::startScan()
{
    if (m_scanning || m_loadingDevices)
        return;
    // go may run after a device load completes, so it checks m_closing and the selection again
    // before starting.
    const auto go = [this] {
        if (m_closing)
            return;
        if (!m_selectedDevice) {
            setStatus(NotConnected, ErrorColor);
            return;
        }
        if (m_selectedDevice->problem) {
            setStatus(m_selectedDevice->label() + QStringLiteral(": ") + *m_selectedDevice->problem, ErrorColor);
            return;
        }
        g_lastDeviceId = m_selectedDevice->instanceId;
        m_scanning = true;
        // Clearing the previous capture matters: onScannerEvent drops frames while m_capturedPng
        // is non-empty, so without this a rescan would never show or accept anything.
        m_capturedPng.clear();
        m_lastFrame.reset();
        m_preview = QImage();
        setStatus(QStringLiteral("در حال اتصال به اسکنر..."), Info);
        m_scanner->start(*m_selectedDevice);
    };
    // With no device selected yet, a device load runs first, and go then either starts on the
    // device it chose or reports that none is connected.
    if (!m_selectedDevice)
        loadDevices().then(this, go);
    else
        go();
}

void DeliveryFormDialog::onScannerEvent(const FingerprintEvent &event)
{
    // Taken once per event. After a capture, waiting, movable, frame and captured events no longer
    // change the status or the picture, while ready and error still do.
    const bool accepted = !m_capturedPng.isEmpty();
    switch (event.type) {
    case FingerprintEventType::ready:
        setStatus(event.message && !event.message->isEmpty()
                      ? QStringLiteral("انگشت را روی اسکنر ") + *event.message + QStringLiteral(" قرار دهید")
                      : QStringLiteral("انگشت را روی اسکنر قرار دهید"),
                  Info);
        break;
    case FingerprintEventType::waiting:
        if (!accepted)
            setStatus(QStringLiteral("منتظر قرار گرفتن انگشت روی اسکنر..."), Info);
        break;
    case FingerprintEventType::movable:
        if (!accepted)
            setStatus(QStringLiteral("انگشت را ثابت نگه دارید"), Warning);
        break;
    case FingerprintEventType::frame:
        // Frames that arrive while a PNG conversion runs are dropped, so m_lastFrame stays the
        // frame being accepted.
        if (!accepted && !m_accepting && event.frame) {
            m_lastFrame = *event.frame;
            showFrame(*event.frame);
            if (event.frame->good)
                setStatus(QStringLiteral("در حال ثبت... انگشت را ثابت نگه دارید"), Success);
            else
                setStatus(QStringLiteral("انگشت را کمی محکم‌تر فشار دهید"), Warning);
        }
        break;
    case FingerprintEventType::captured:
        if (!accepted && !m_accepting && event.frame) {
            m_lastFrame = *event.frame;
            showFrame(*event.frame);
            // A captured event accepts at once; the accept button is for taking a frame before the
            // scanner reports one.
            acceptFrame(*event.frame);
        }
        break;
    case FingerprintEventType::error:
        setStatus(event.message && !event.message->isEmpty() ? *event.message : NotConnected, ErrorColor);
        break;
    case FingerprintEventType::closed:
        // m_scanning is cleared only by this event, not by stopScan or acceptFrame, so the buttons
        // switch back once the scanner reports that it has closed.
        if (!m_closing) {
            m_scanning = false;
            refresh();
        }
        break;
    }
}

void DeliveryFormDialog::showFrame(const FingerprintFrame &frame)
{
    m_scanner->image(frame)
        .then(this,
              [this](const QImage &image) {
                  if (m_closing)
                      return;
                  m_preview = image;
                  refresh();
              })
        .onFailed(this, [] {});
}

void DeliveryFormDialog::acceptFrame(const FingerprintFrame &frame)
{
    // The captured event and the accept button can both arrive for one frame; this flag lets only
    // the first start a conversion.
    if (m_accepting)
        return;
    m_accepting = true;
    refresh();
    const auto finish = [this] {
        m_accepting = false;
        refresh();
        m_scanner->stop();
    };
    m_scanner->png(frame)
        .then(this,
              [this, finish](const QByteArray &png) {
                  // On closing, only the flag is reset; refresh and stop are skipped because the
                  // dialog is finishing.
                  if (m_closing) {
                      m_accepting = false;
                      return;
                  }
                  // The PNG is stored before setStatus, so the refresh inside it already draws the
                  // green-bordered capture.
                  m_capturedPng = png;
                  setStatus(QStringLiteral("اثر انگشت با موفقیت ثبت شد"), Success);
                  // finish stops the scanner once a capture is kept, so no further frames compete
                  // with it.
                  finish();
              })
        .onFailed(this, [this, finish](const std::exception &e) {
            if (m_closing) {
                m_accepting = false;
                return;
            }
            // After a failure m_capturedPng stays empty and the scanner is still stopped; the user
            // has to start a new scan.
            setStatus(QStringLiteral("خطا در ثبت تصویر اثر انگشت: ") + errorText(e), ErrorColor);
            finish();
        });
}

void DeliveryFormDialog::captureCurrent()
{
    // Does nothing until at least one frame has arrived, which also matches the button's disabled
    // state.
    if (m_lastFrame)
        acceptFrame(*m_lastFrame);
}

void DeliveryFormDialog::stopScan()
{
    m_scanner->stop().then(this, [this] {
        // m_scanning is left to the closed event. An accepted capture keeps its success message
        // instead of the stop notice.
        if (!m_closing && m_capturedPng.isEmpty())
            setStatus(QStringLiteral("اسکن متوقف شد"), Neutral);
    });
}

void DeliveryFormDialog::setNow()
{
    m_date = JalaliDate::today();
    const QTime now = Clock::currentLocal().time();
    // Seconds are dropped, matching the minute precision that timeHm stores.
    m_time = QTime(now.hour(), now.minute());
    refresh();
}

void DeliveryFormDialog::pickDate()
{
    if (const auto chosen = showJalaliDatePicker(this, m_date)) {
        m_date = *chosen;
        refresh();
    }
}

void DeliveryFormDialog::pickTime()
{
    if (const auto chosen = showTimeInputPicker(this, m_time, QStringLiteral("ساعت تحویل"))) {
        m_time = *chosen;
        refresh();
    }
}

// 09:05 becomes "0905", the four-character form the constructor parses back.
QString DeliveryFormDialog::timeHm() const { return m_time.toString(QStringLiteral("HHmm")); }

void DeliveryFormDialog::save()
{
    if (m_saving)
        return;
    const QString name = m_name->text().trimmed();
    const QString number = m_number->text().trimmed();
    // Both error lines are updated on every attempt, so a field that has been filled hides its
    // error again.
    m_nameError->setVisible(name.isEmpty());
    m_numberError->setVisible(number.isEmpty());
    if (name.isEmpty() || number.isEmpty())
        return;
    const auto proceed = [this, name, number] {
        if (m_closing)
            return;
        // A new capture always wins. The stored fingerprint is reused only when editing, so a new
        // delivery cannot be saved without a scan.
        QByteArray fingerprint = m_capturedPng;
        if (fingerprint.isEmpty() && m_isEdit)
            fingerprint = m_existingPng;
        if (fingerprint.isEmpty()) {
            setStatus(QStringLiteral("ابتدا اثر انگشت را ثبت کنید"), ErrorColor);
            return;
        }
        // Setting m_saving locks every field, shows the veil, and makes close(false) ignore cancel
        // and close clicks until the save ends.
        m_saving = true;
        refresh();
        DeliveryService::SaveRequest request;
        request.root = m_archivePath;
        request.jy = m_date.year;
        request.jm = m_date.month;
        request.jd = m_date.day;
        request.docNumber = number;
        request.edited = m_record;
        request.png = fingerprint;
        request.fullName = name;
        // The notary title is read from preferences at save time, so a later change in preferences
        // reaches the next save.
        request.officeTitle = m_prefs.getNotaryTitle();
        request.timeHm = timeHm();
        // Success closes through close(true), which skips waiting for the scanner. Failure unlocks
        // the form and shows the error, leaving all entries in place for another try.
        m_saver(request).then(this, [this] { close(true); }).onFailed(this, [this](const std::exception &e) {
            if (m_closing)
                return;
            m_saving = false;
            refresh();
            SnackBar::show(this, QStringLiteral("خطا در ذخیره: ") + errorText(e), QColor::fromRgba(ErrorColor));
        });
    };
    // A running scan is stopped first, so proceed runs only once the stop completes and uses
    // whatever capture exists then.
    if (m_scanning)
        m_scanner->stop().then(this, proceed);
    else
        proceed();
}

void DeliveryFormDialog::close(bool accepted)
{
    // Rejection is refused while saving; an accepted close passes even then, because it comes from
    // a finished save.
    if (m_closing || (m_saving && !accepted))
        return;
    if (accepted) {
        m_closing = true;
        m_saving = false;
        done(QDialog::Accepted);
        return;
    }
    // A rejected close waits for the scanner to stop before ending the dialog.
    m_scanner->stop().then(this, [this] {
        // Several close clicks before the stop completes queue several continuations; this check
        // lets only the first one call done.
        if (m_closing)
            return;
        m_closing = true;
        done(QDialog::Rejected);
    });
}

} // namespace velunor
