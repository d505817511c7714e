#pragma once

#include <optional>

#include <QFuture>
#include <QList>
#include <QStringList>

#include "core/ui/modal_overlay_host.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace velunor {

// What the form hands back: the trimmed document id and the parties' trimmed names.
struct ManualAddResult {
    QString docId;
    QStringList names;

    // Files the document with its parties in the index, on the index's thread.
    QFuture<void> insert(const QString &source) const;
};

// The form in which a document id and its parties are typed in or, for a
// document read from a PDF, reviewed. "افزودن" checks the fields and that the
// id is not in the archive yet; an id already there closes the form with a
// snack bar and no result.
class ManualAddDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    ManualAddDialog(QWidget *parent, const QString &title, const std::optional<QString> &initialDocId = std::nullopt,
                    const QStringList &initialNames = {});

    QLineEdit *docIdField() const { return m_docId; }
    QList<QLineEdit *> nameFields() const;
    QList<QToolButton *> removeButtons() const;
    QLabel *docIdError() const { return m_docIdError; }
    std::optional<ManualAddResult> answer() const { return m_result; }

    void addRow(const QString &name = QString());
    void removeRow(int index);
    // Validates; then asks the index whether the id exists and closes.
    QFuture<void> submit();

    // Opens the form over `parent`; its future holds the result, or nothing.
    static QFuture<std::optional<ManualAddResult>> ask(QWidget *parent, const QString &title,
                                                       const std::optional<QString> &initialDocId = std::nullopt,
                                                       const QStringList &initialNames = {});
    static ManualAddDialog *current(QWidget *parent);

    // The snack when the check for an existing id itself fails: the form stays open.
    static QString checkFailedText(const QString &error);
    static QString duplicateText(const QString &docId);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    struct Row {
        QWidget *widget;
        QLineEdit *name;
        QLabel *error;
        QToolButton *remove;
    };
    void refreshRemoveButtons();

    QLineEdit *m_docId = nullptr;
    QLabel *m_docIdError = nullptr;
    QVBoxLayout *m_rowsLayout = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_body = nullptr;
    QPushButton *m_addRowButton = nullptr;
    // Set by the add button: once the grown column is laid out, the button is
    // brought back into sight below the new row.
    bool m_revealAddButton = false;
    QList<Row> m_rows;
    std::optional<ManualAddResult> m_result;
    bool m_submitting = false;
};

} // namespace velunor
