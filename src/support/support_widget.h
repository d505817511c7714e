#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/api_client.h"
#include "core/shared_preferences.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velunor {

class FloatingToolbarHost;
class ModalOverlayHost;

// The support page: the office's requests to the maker and a dialog for a new one.
class SupportWidget : public QWidget {
    Q_OBJECT
public:
    explicit SupportWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);

    void _loadTickets();
    void _showCreateTicketDialog();
    void _createTicket(const QString &firstName, const QString &lastName, const QString &officeTitle,
                       const QString &mobile, const QString &category, const QString &description,
                       std::function<void()> done = {});

    // Codes and labels of the request categories, in the dialog's order.
    static const QList<QPair<QString, QString>> &categories();
    static QString categoryLabel(const QString &code);
    // A status's label and chip colour; an unknown code is grey without a label.
    static QPair<QString, QColor> statusLook(const QString &code);

    bool isLoading() const { return m_loading; }
    QString errorMessage() const { return m_error; }
    QList<QJsonObject> tickets() const { return m_tickets; }
    QList<QWidget *> cards() const { return m_cards; }
    // How often _loadTickets was called (the first show's own load not counted).
    int loadCount() const { return m_loads; }
    ModalOverlayHost *createDialog() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void load();
    void rebuild();
    QWidget *buildCard(const QJsonObject &ticket);

    SharedPreferencesManager &m_prefs;
    ApiClient m_api;
    bool m_started = false;
    bool m_loading = true;
    QString m_error;
    QList<QJsonObject> m_tickets;
    int m_loads = 0;
    // Only the newest list request's reply is used.
    int m_generation = 0;

    FloatingToolbarHost *m_host = nullptr;
    QStackedWidget *m_views = nullptr;
    QWidget *m_loadingView = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorLabel = nullptr;
    QWidget *m_emptyView = nullptr;
    QWidget *m_listView = nullptr;
    QWidget *m_listBody = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<QWidget *> m_cards;
    QPointer<ModalOverlayHost> m_dialog;
};

} // namespace velunor
