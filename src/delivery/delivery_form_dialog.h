/*
 * Declares the modal delivery form. It keeps the entered date and time, the scanner state, the
 * device list and both the newly captured and the stored fingerprint PNG in members, and builds
 * its widgets through a chain of build steps. The scanner comes from a factory and the save goes
 * through a Saver callable whose signature matches DeliveryService::save, so both are chosen when
 * the dialog is constructed. Read-only accessors expose the status text and colour, the scanning
 * and saving flags, the selected device, both images and the chosen date and time.
 */
#pragma once

#include "core/fingerprint_scanner.h"
#include "core/jalali.h"
#include "core/ui/modal_overlay_host.h"
#include "core_archive/delivery_record.h"
#include "delivery/delivery_service.h"

#include <QColor>
#include <QFuture>
#include <QImage>
#include <QTime>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace velunor {

class SharedPreferencesManager;

// The modal form that registers a delivery or corrects one: recipient, document
// number, date and time, and the recipient's fingerprint from a USB scanner.
// It closes only through its own buttons; exec() answers Accepted after a save.
class DeliveryFormDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    using ScannerFactory = std::function<FingerprintScannerInterface *(QObject *parent)>;
    using Saver = std::function<QFuture<void>(DeliveryService::SaveRequest)>;

    // Status colours.
    static constexpr QRgb Info = 0xFF1976D2;
    static constexpr QRgb Warning = 0xFFEF6C00;
    static constexpr QRgb Success = 0xFF388E3C;
    static constexpr QRgb ErrorColor = 0xFFF44336;
    static constexpr QRgb Neutral = 0xFF616161;

    // scannerFactory and saver default to empty std::function values, and the record is passed by
    // value into an optional that the dialog keeps.
    DeliveryFormDialog(QWidget *parent, SharedPreferencesManager &prefs, QString archivePath,
                       std::optional<DeliveryRecord> record, ScannerFactory scannerFactory = {}, Saver saver = {});
    ~DeliveryFormDialog() override;

    // The process-wide choice that the next form selects again.
    static std::optional<QString> lastDeviceId();
    // Static, so every dialog in the process reads and writes the same remembered device id.
    static void setLastDeviceId(std::optional<QString> id);

    QString statusText() const { return m_statusText; }
    QColor statusColor() const { return m_statusColor; }
    bool isScanning() const { return m_scanning; }
    bool isSaving() const { return m_saving; }
    std::optional<FingerprintDevice> selectedDevice() const { return m_selectedDevice; }
    QByteArray capturedPng() const { return m_capturedPng; }
    QByteArray existingPng() const { return m_existingPng; }
    JalaliDate date() const { return m_date; }
    QTime time() const { return m_time; }

private:
    // The form in named steps, called in the order their rows stand.
    void buildUi();
    QLayout *buildHeader();
    QWidget *buildCaptureColumn(QWidget *body);
    QLayout *buildDeviceRow(QWidget *capture);
    QWidget *buildStatusBox(QWidget *capture);
    QLayout *buildScanRow(QWidget *capture);
    QWidget *buildFieldsColumn(QWidget *body);
    void buildIdentityFields(QWidget *fields, QVBoxLayout *form);
    QLayout *buildWhenRow(QWidget *fields);
    QLayout *buildActionRow();
    void buildSavingVeil();
    void refresh();
    void setStatus(const QString &text, QRgb colour);
    void loadExistingFingerprint();
    QFuture<void> loadDevices();
    void applyDeviceStatus();
    void selectDevice(int row);
    void startScan();
    void onScannerEvent(const FingerprintEvent &event);
    void showFrame(const FingerprintFrame &frame);
    void acceptFrame(const FingerprintFrame &frame);
    void captureCurrent();
    void stopScan();
    void setNow();
    void pickDate();
    void pickTime();
    void save();
    void close(bool accepted);
    QString timeHm() const;

    // Held by reference, so the preferences manager must outlive the dialog.
    SharedPreferencesManager &m_prefs;
    QString m_archivePath;
    std::optional<DeliveryRecord> m_record;
    bool m_isEdit;
    Saver m_saver;
    // Raw pointer to the scanner made through ScannerFactory, which is handed a parent object for
    // it.
    FingerprintScannerInterface *m_scanner;

    JalaliDate m_date;
    QTime m_time;
    QImage m_preview;
    std::optional<FingerprintFrame> m_lastFrame;
    // The PNG bytes from the current capture, kept apart from m_existingPng, which holds the
    // fingerprint already stored for the record.
    QByteArray m_capturedPng;
    QByteArray m_existingPng;
    // These flags describe the dialog's current activity and start false. isScanning and isSaving
    // read the first two directly.
    bool m_scanning = false;
    bool m_saving = false;
    bool m_accepting = false;
    bool m_loadingDevices = false;
    bool m_closing = false;
    QString m_statusText;
    QColor m_statusColor;
    // The device list filled by loadDevices; m_selectedDevice is the one picked from it, or empty
    // when none is picked.
    QList<FingerprintDevice> m_devices;
    std::optional<FingerprintDevice> m_selectedDevice;

    // Every widget pointer below starts null and is only usable once the build steps have run.
    QToolButton *m_refresh = nullptr;
    QComboBox *m_deviceBox = nullptr;
    QLabel *m_fingerprintBox = nullptr;
    QFrame *m_statusBox = nullptr;
    QLabel *m_statusLabel = nullptr;
    QLabel *m_statusIcon = nullptr;
    QPushButton *m_acceptButton = nullptr;
    QPushButton *m_stopButton = nullptr;
    QPushButton *m_scanButton = nullptr;
    QLineEdit *m_name = nullptr;
    QLineEdit *m_number = nullptr;
    QLabel *m_nameError = nullptr;
    QLabel *m_numberError = nullptr;
    QPushButton *m_dateButton = nullptr;
    QPushButton *m_timeButton = nullptr;
    QPushButton *m_nowButton = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QToolButton *m_closeButton = nullptr;
    QWidget *m_veil = nullptr;
};

} // namespace velunor
