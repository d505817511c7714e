#pragma once

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/shared_preferences.h"
#include "core/ui/list_page_views.h"
#include "support/support_widget_state.h"

class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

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

    const SupportWidgetState &state() const { return m_state; }
    bool isLoading() const { return m_state.isLoading(); }
    QString errorMessage() const { return m_state.errorMessage(); }
    QList<QJsonObject> tickets() const { return m_state.tickets(); }
    QList<QWidget *> cards() const { return m_cards; }
    // How often _loadTickets was called (the first show's own load not counted).
    int loadCount() const { return m_state.loadCount(); }
    ModalOverlayHost *createDialog() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *buildCard(const QJsonObject &ticket);

    SharedPreferencesManager &m_prefs;
    SupportWidgetState m_state;
    bool m_started = false;

    FloatingToolbarHost *m_host = nullptr;
    ListPageViews::StateViews m_views{};
    QList<QWidget *> m_cards;
    QPointer<ModalOverlayHost> m_dialog;
};

} // namespace velunor
