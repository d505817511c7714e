#pragma once

#include <memory>
#include <optional>

#include <QFuture>
#include <QString>

#include "core/ui/modal_overlay_host.h"

class QLineEdit;

namespace velunor {

class TextEditFilter;

// A small in-window dialog asking for one text: a title, one outlined field
// focused at once, "انصراف" (no answer) and a confirm button (the text as the
// field holds it). A click outside it or Escape answers nothing.
class TextEntryDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    struct Options {
        QString title;
        QString label;
        QString confirmText;
        QString initialText;
        std::shared_ptr<const TextEditFilter> filter;
        bool leftToRight = false;
        bool plusIcon = false;
    };

    TextEntryDialog(QWidget *parent, const Options &options);

    QLineEdit *field() const { return m_field; }
    std::optional<QString> answer() const { return m_answer; }
    void confirm();

    // Opens the dialog over `parent`; its future holds the field's text on confirm.
    static QFuture<std::optional<QString>> ask(QWidget *parent, const Options &options);
    // The dialog open over `parent`'s window, if any (tests).
    static TextEntryDialog *current(QWidget *parent);

private:
    QLineEdit *m_field = nullptr;
    std::optional<QString> m_answer;
};

// The new full name of a party, trimmed, or nothing when cancelled.
QFuture<std::optional<QString>> showEditPersonNameDialog(QWidget *context, const QString &fullName);
// The new document id, trimmed, or nothing when cancelled.
QFuture<std::optional<QString>> showEditDocIdDialog(QWidget *context, const QString &docId);
// A new party's name as typed, or nothing when cancelled.
QFuture<std::optional<QString>> showAddPersonDialog(QWidget *context);

} // namespace velunor
