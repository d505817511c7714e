/*
 * Declares the VPN page widget, which owns a stack of three views (loading, failed and main) and a
 * render step that brings every widget in line with the page's VPNWidgetState. The public
 * accessors expose the current view and the individual controls so that tests can inspect what the
 * page shows. The server dialog is held through a QPointer, so it reads as null once the dialog
 * has been destroyed.
 */
#pragma once

#include <QDialog>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "core/shared_preferences.h"
#include "core/value_notifier.h"

class QFrame;
class QGraphicsOpacityEffect;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace velunor {

class BusySpinner;
class TintedPill;
class VPNWidgetState;
class VpnBackdrop;
class VpnPowerButton;

// The VPN page: a picture of VPNWidgetState, redrawn after each of its changes.
class VPNWidget : public QWidget {
    Q_OBJECT
public:
    // The preferences object is held by reference, so it must outlive the page.
    explicit VPNWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);
    ~VPNWidget() override;

    // True while this page has the office VPN link up; the side menu's dot follows it.
    static BoolNotifier &connectedNotifier();
    void stopStatusMonitoring();

    // Dereferences m_state without a check, so m_state must be set for the page's whole life.
    VPNWidgetState &state() const { return *m_state; }

    // What the page shows, for its tests.
    enum class View { Loading, Failed, Main };
    // Reports which of the three stacked views is current.
    View view() const;
    VpnPowerButton *powerButton() const { return m_power; }
    TintedPill *statusPill() const { return m_pill; }
    QFrame *errorBox() const { return m_errorBox; }
    QPushButton *helpButton() const { return m_help; }
    QFrame *serverSelector() const { return m_selector; }
    QString selectorText() const;
    bool selectorDimmed() const;
    bool credentialsEnabled() const;
    QLineEdit *userNameField() const { return m_user; }
    QLineEdit *passwordField() const { return m_pass; }
    QDialog *serverDialog() const { return m_dialog; }
    QList<QPushButton *> quickLinkChips() const { return m_chips; }
    QPixmap backgroundPicture() const;

    // The server dialog: a fresh sweep first, then the list of servers to choose from.
    void _openServerDialog();

protected:
    // Overridden to react when the page is shown; m_started is the flag this code has for
    // remembering that.
    void showEvent(QShowEvent *event) override;
    // Lets the page intercept events of the child widgets it watches.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *buildLoadingView();
    QWidget *buildFailedView();
    VpnBackdrop *buildMainView();
    QWidget *buildErrorBox();
    QWidget *buildServerSelector();
    QWidget *buildCredentials();
    QWidget *buildQuickLinks();
    void showServerDialog();
    // Reads the state and updates every widget built by the build methods; it must run after those
    // views exist.
    void render();
    QColor buttonColor() const;
    QColor statusColor() const;

    SharedPreferencesManager &m_prefs;
    VPNWidgetState *m_state;
    // Set once the page has been shown for the first time.
    bool m_started = false;

    QStackedWidget *m_views = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_failedView = nullptr;
    VpnBackdrop *m_mainView = nullptr;
    VpnPowerButton *m_power = nullptr;
    TintedPill *m_pill = nullptr;
    QWidget *m_errorHolder = nullptr;
    QFrame *m_errorBox = nullptr;
    QLabel *m_errorLabel = nullptr;
    QPushButton *m_help = nullptr;
    QFrame *m_selector = nullptr;
    QLabel *m_selectorName = nullptr;
    QLabel *m_selectorChevron = nullptr;
    QLabel *m_pingingText = nullptr;
    BusySpinner *m_pingingSpinner = nullptr;
    QGraphicsOpacityEffect *m_selectorOpacity = nullptr;
    QWidget *m_credentials = nullptr;
    QGraphicsOpacityEffect *m_credentialsOpacity = nullptr;
    QLineEdit *m_user = nullptr;
    QLineEdit *m_pass = nullptr;
    QAction *m_eye = nullptr;
    QList<QPushButton *> m_chips;
    // Becomes null by itself when the dialog is deleted, so check it before each use.
    QPointer<QDialog> m_dialog;
};

} // namespace velunor
