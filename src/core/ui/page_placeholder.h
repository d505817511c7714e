#pragma once

#include <QHash>
#include <QWidget>

namespace velunor {

// A page of the main window whose content is built later: it shows its title and
// counts the calls of its opening hooks, so the main window's wiring is visible.
class PagePlaceholder : public QWidget {
    Q_OBJECT
public:
    explicit PagePlaceholder(const QString &title, QWidget *parent = nullptr);

    QString title() const { return m_title; }
    int calls(const QString &hook) const { return m_calls.value(hook); }

protected:
    void record(const QString &hook);

private:
    QString m_title;
    QHash<QString, int> m_calls;
};

} // namespace velunor
