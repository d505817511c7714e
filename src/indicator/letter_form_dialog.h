/*
 * Declares the dialog that registers a new letter or edits an existing one on top of a modal
 * overlay. It keeps the form's state in plain members, separate from the widget pointers that the
 * build methods fill in. The public setters and pickers change that state, and each one calls a
 * render method that copies the state back into the widgets. values(), check() and draft() read
 * the state back out in that order of use. save() passes the draft on and leaves the outcome in
 * result(). When a record is passed in, the dialog is in edit mode rather than new-letter mode.
 */
#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QSet>
#include <QTime>

#include "core/jalali.h"
#include "core/ui/modal_overlay_host.h"
#include "core_archive/letter_draft.h"

class QComboBox;
class QLabel;
class QLayout;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTextEdit;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace velunor {

class ElidedLabel;
struct LetterFormValues;

// Registers a new letter (a kind first, then the form) or changes a registered one,
// and hands the draft to the store's save. Escape and a click outside do nothing;
// it closes through its close and cancel buttons and a successful save.
class LetterFormDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    // The file-open dialog: the chosen path, or nothing.
    using FileChooser = std::function<QFuture<std::optional<QString>>(QWidget *parent)>;

    // Passing a record puts the dialog in edit mode, because isEdit() only tests whether m_record
    // holds a value; the file chooser is optional and defaults to an empty function.
    LetterFormDialog(QWidget *parent, QString archivePath, std::optional<LetterRecord> record = std::nullopt,
                     FileChooser chooseFile = {});

    std::optional<LetterSaveResult> result() const { return m_result; }
    bool isEdit() const { return m_record.has_value(); }
    std::optional<QString> kind() const { return m_kind; }
    bool isSaving() const { return m_saving; }
    bool previewLoaded() const { return m_previewLoaded; }
    QString title() const;

    void chooseKind(const QString &kind);
    // setDate and setTime both end in renderDateTime, so changing either one redraws the date and
    // time from the stored m_date and m_time together.
    void setDate(const JalaliDate &date)
    {
        m_date = date;
        renderDateTime();
    }
    void setTime(const QTime &time)
    {
        m_time = time;
        renderDateTime();
    }
    void setParty(const QString &party, bool saveContact);
    void setStatus(const QString &status);
    void addRelated(const LetterRecord &letter);
    void setAsideAttachment(qint64 id);
    void restoreAttachments();
    void removeNewAttachment(int index);

    // The first failing form check, or nothing.
    std::optional<QString> check() const;
    // Builds the draft from the current values; use check() first to find the first field that
    // would fail.
    LetterDraft draft() const;
    QString timeHm() const;

    void pickAttachment();
    void pickRelated();
    void pickParty();
    void save();

    // Builds the dialog for the given archive and optional record and returns it; the outcome
    // comes later through `done` rather than through the return value.
    static LetterFormDialog *ask(QWidget *parent, const QString &archivePath, const std::optional<LetterRecord> &record,
                                 std::function<void(std::optional<LetterSaveResult>)> done);

private:
    QWidget *buildChooser();
    // The form in named steps, one a row group, called in the order the rows stand.
    QWidget *buildForm();
    QWidget *buildNumberField(QWidget *first);
    QLayout *buildStatusField(QWidget *first);
    QLayout *buildDateRow(QWidget *first);
    void buildPartyRows(QWidget *first, QVBoxLayout *col);
    void buildRelatedRows(QWidget *first, QVBoxLayout *col);
    void buildAttachmentRows(QWidget *first, QVBoxLayout *col);
    QLayout *buildTextColumn(QWidget *page);
    QWidget *kindOption(const QString &kind);
    QWidget *sectionTitle(const QString &title, QWidget *button);
    void prepareOutNumber();
    void addAttachment(const QString &path);
    QStringList newAttachmentPaths() const;
    // The form's values: its fields as they stand and what was picked.
    LetterFormValues values() const;
    void renderTitle();
    void renderNumber();
    void renderDateTime();
    void renderParty();
    void renderRelated();
    void renderAttachments();
    void setSaving(bool saving);
    void toast(const QString &message);

    QString m_archivePath;
    std::optional<LetterRecord> m_record;
    FileChooser m_chooseFile;
    std::optional<LetterSaveResult> m_result;

    // Stays empty until a kind is chosen; the title and number rendering can depend on it.
    std::optional<QString> m_kind;
    // The year shown before the sequence number; it stays 0 until a number is prepared.
    int m_numberYear = 0;
    std::optional<qint64> m_previewSeq;
    // Read through previewLoaded(), so callers can wait until the number preview has arrived
    // before they inspect the form.
    bool m_previewLoaded = false;
    JalaliDate m_date;
    QTime m_time;
    QString m_party;
    bool m_saveContact = false;
    // Empty means no status has been picked; setStatus fills it.
    std::optional<QString> m_status;
    QList<LetterRecord> m_related;
    // Attachments already on the record are held by id, with removed ids collected in a set rather
    // than erased from the list. New ones are listed separately and removed by index through
    // removeNewAttachment.
    QList<LetterAttachment> m_existingAttachments;
    QSet<qint64> m_removedAttachmentIds;
    QList<LetterAttachmentInfo> m_newAttachments;
    // Reported by isSaving() and changed only through setSaving, which also drives the saving
    // layer and the buttons.
    bool m_saving = false;

    // Widget pointers stay null until buildChooser and buildForm create them; render methods need
    // those widgets to exist.
    QLabel *m_title = nullptr;
    QToolButton *m_close = nullptr;
    QStackedWidget *m_stack = nullptr;
    QWidget *m_actions = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_saveButton = nullptr;
    QWidget *m_form = nullptr;
    QLabel *m_numberLabel = nullptr;
    QStackedWidget *m_numberStack = nullptr;
    QLabel *m_yearPrefix = nullptr;
    QLineEdit *m_seq = nullptr;
    QLineEdit *m_incoming = nullptr;
    QLabel *m_numberNote = nullptr;
    QComboBox *m_statusBox = nullptr;
    QPushButton *m_dateBox = nullptr;
    QPushButton *m_timeBox = nullptr;
    QPushButton *m_partyBox = nullptr;
    ElidedLabel *m_partyText = nullptr;
    QLabel *m_partyNote = nullptr;
    QWidget *m_relatedChips = nullptr;
    QLabel *m_noRelated = nullptr;
    QVBoxLayout *m_tiles = nullptr;
    QLineEdit *m_subject = nullptr;
    QTextEdit *m_body = nullptr;
    QWidget *m_savingLayer = nullptr;
};

} // namespace velunor
