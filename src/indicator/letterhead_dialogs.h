#pragma once

#include <functional>
#include <optional>

#include <QHash>
#include <QStringList>

#include "core/ui/modal_overlay_host.h"
#include "core_archive/letterhead.h"
#include "indicator/letter_printer.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;

namespace velunor {

// Edits the office letterhead that outgoing letters are printed on and saves it in
// the letter store. Answers the save's warnings, or nothing when cancelled. A
// click outside does nothing; Escape closes it except while saving.
class LetterheadDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    LetterheadDialog(QWidget *parent, QString archivePath);

    std::optional<QStringList> result() const { return m_result; }
    bool isLoading() const { return m_loading; }
    bool isSaving() const { return m_saving; }
    QLineEdit *field(const QString &key) const { return m_fields.value(key); }
    // The error shown under a field, empty for none.
    QString fieldError(const QString &key) const;
    QString statusLine() const;
    Letterhead typed() const;

    void save();

    static LetterheadDialog *ask(QWidget *parent, const QString &archivePath,
                                 std::function<void(std::optional<QStringList>)> done);

private:
    void load();
    void setSaving(bool saving);
    void setErrors(const LetterheadErrors &errors);
    void setStatus(const QString &text);

    QString m_archivePath;
    std::optional<QStringList> m_result;
    bool m_loading = true;
    bool m_saving = false;
    QHash<QString, QLineEdit *> m_fields;
    QHash<QString, QLabel *> m_errors;
    QStackedWidget *m_body = nullptr;
    QLabel *m_status = nullptr;
    QPushButton *m_cancel = nullptr;
    QPushButton *m_saveButton = nullptr;
};

// Asks before an outgoing letter is printed which optional blocks go on the page
// and whether it has enclosures; every question shown must be answered.
class PrintOptionsDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    PrintOptionsDialog(QWidget *parent, bool hasSubject, bool hasRelated);

    std::optional<PrintOptions> result() const { return m_result; }
    // Sets or clears one answer as a click on its yes or no part does.
    void choose(const QString &question, bool yes);
    std::optional<bool> answer(const QString &question) const { return m_answers.value(question); }
    bool isRowShown(const QString &question) const;
    bool isCaptionMarked(const QString &question) const;
    void submit();

    static PrintOptionsDialog *ask(QWidget *parent, bool hasSubject, bool hasRelated,
                                   std::function<void(std::optional<PrintOptions>)> done);

private:
    void render();

    bool m_hasSubject;
    bool m_hasRelated;
    bool m_refused = false;
    QHash<QString, std::optional<bool>> m_answers;
    QHash<QString, QLabel *> m_captions;
    QHash<QString, QPair<QPushButton *, QPushButton *>> m_parts;
    QHash<QString, QWidget *> m_rows;
    std::optional<PrintOptions> m_result;
};

} // namespace velunor
