#pragma once

#include <functional>

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include "core/latest_reply_loader.h"

namespace velunor {

class SharedPreferencesManager;

// The support page's state, without widgets: the office's requests to the maker
// and the sending of a new one. The page draws it after each `changed()`.
class SupportWidgetState : public QObject {
    Q_OBJECT
public:
    // A new request, its texts trimmed.
    struct Ticket {
        QString firstName;
        QString lastName;
        QString officeTitle;
        QString mobile;
        QString category;
        QString description;
    };

    explicit SupportWidgetState(const SharedPreferencesManager &prefs, QObject *parent = nullptr);

    // The list, loaded again; a load the page asks for counts in loadCount().
    void load();
    void reload();
    // Sends a new request; its outcome comes as `snackRequested`, a sent one
    // reloads the list. `done` runs after either.
    void createTicket(const Ticket &ticket, std::function<void()> done = {});

    // Codes and labels of the request categories, in the dialog's order.
    static const QList<QPair<QString, QString>> &categories();
    static QString categoryLabel(const QString &code);
    // A status's label and chip colour; an unknown code is grey without a label.
    static QPair<QString, QColor> statusLook(const QString &code);

    bool isLoading() const { return m_loader.isLoading(); }
    QString errorMessage() const { return m_loader.error(); }
    QList<QJsonObject> tickets() const { return m_tickets; }
    int loadCount() const { return m_loads; }

signals:
    void changed();
    void snackRequested(const QString &message, bool sent);

private:
    LatestReplyLoader m_loader;
    QList<QJsonObject> m_tickets;
    int m_loads = 0;
};

} // namespace velunor
