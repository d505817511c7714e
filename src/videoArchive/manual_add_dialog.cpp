/*
 * Builds the form for filing a document by hand, or for reviewing one read from a PDF, then
 * validates it and checks the index for a duplicate id before closing. The constructor fills a
 * scrolling column with the id field and one row per party name. addRow and removeRow keep the row
 * list, the layout and the enabled state of the remove buttons in step, and never leave fewer than
 * one row. submit marks every empty field, then asks the index thread whether the id exists, and
 * either accepts with a ManualAddResult or rejects with a snack bar. ask wraps a dialog that
 * deletes itself into a future of that result.
 */
#include "videoArchive/manual_add_dialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPromise>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/fitted_scroll_area.h"
#include "core/ui/input_formatters.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/ui/archive_icons.h"
#include "platform/one_shot_answer.h"

namespace velunor {

namespace {

// This style is shared by the id field and the name fields. Its last rule turns the border red
// while the field's dynamic error property is true, and setError is what sets that property.
const QString kFieldStyle = QStringLiteral(
    "QLineEdit { border: 1px solid #C7CFDB; border-radius: 10px; padding: 0 10px; }"
    "QLineEdit:focus { border-color: #3976DF; }"
    "QLineEdit[error=\"true\"] { border-color: #E5484D; }");

QLabel *errorLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(QStringLiteral("fieldError"));
    label->setStyleSheet(QStringLiteral("color: #E5484D;"));
    label->hide();
    return label;
}

// An empty text clears the error. Qt does not restyle a widget when a dynamic property changes, so
// the style is unpolished and polished again to make the error rule take effect.
void setError(QLineEdit *field, QLabel *label, const QString &text)
{
    field->setProperty("error", !text.isEmpty());
    field->style()->unpolish(field);
    field->style()->polish(field);
    label->setText(text);
    label->setVisible(!text.isEmpty());
}

} // namespace

ManualAddDialog::ManualAddDialog(QWidget *parent, const QString &title, const std::optional<QString> &initialDocId,
                                 const QStringList &initialNames)
    : ModalOverlayHost(parent, 16)
{
    setObjectName(QStringLiteral("manualAddDialog"));
    panel()->setFixedWidth(500);
    panel()->setMaximumHeight(700);
    auto *outer = new QVBoxLayout(panel());
    outer->setContentsMargins(16, 16, 16, 12);
    outer->setSpacing(12);

    auto *heading = new QLabel(title, panel());
    heading->setObjectName(QStringLiteral("formTitle"));
    heading->setFont(AppTheme::font(AppTheme::IranSans, 18, QFont::Bold));
    outer->addWidget(heading);

    // The dialog grows with its parties up to its maximum height (or the window's),
    // and only then does the column scroll.
    auto *scroll = new FittedScrollArea(panel());
    m_scroll = scroll;
    auto *body = new QWidget;
    m_body = body;
    // The dialog watches the body's resizes so it can scroll the add button back into sight after
    // a row is added.
    body->installEventFilter(this);
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    auto *idLabel = new QLabel(QStringLiteral("شناسه سند *"), body);
    column->addWidget(idLabel);
    m_docId = new QLineEdit(body);
    m_docId->setObjectName(QStringLiteral("docIdField"));
    m_docId->setMinimumHeight(44);
    m_docId->setStyleSheet(kFieldStyle);
    m_docId->setLayoutDirection(Qt::LeftToRight);
    m_docId->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_docId->setFont(AppTheme::font(AppTheme::IranSans, 16));
    // Persian digits in a prefilled id are turned into ASCII digits. The id filter acts only on
    // later edits.
    m_docId->setText(persianDigitsToEnglish(initialDocId.value_or(QString())));
    installEditFilter(m_docId, std::make_shared<DocIdInputFormatter>());
    column->addWidget(m_docId);
    m_docIdError = errorLabel(body);
    column->addWidget(m_docIdError);

    auto *parties = new QLabel(QStringLiteral("طرفین:"), body);
    parties->setFont(AppTheme::font(AppTheme::IranSans, 14, QFont::Bold));
    column->addWidget(parties);
    m_rowsLayout = new QVBoxLayout;
    m_rowsLayout->setSpacing(10);
    column->addLayout(m_rowsLayout);
    auto *addRowButton = new QPushButton(archiveIcon(ArchiveIcon::Add, QColor::fromRgba(AppTheme::Primary), 18),
                                         QStringLiteral("افزودن شخص"), body);
    addRowButton->setObjectName(QStringLiteral("addPartyRow"));
    addRowButton->setProperty("variant", QStringLiteral("text"));
    addRowButton->setAutoDefault(false);
    m_addRowButton = addRowButton;
    // The reveal flag is set after addRow and acts on the body's next resize, once the new row has
    // been laid out.
    connect(addRowButton, &QPushButton::clicked, this, [this] {
        addRow();
        m_revealAddButton = true;
    });
    column->addWidget(addRowButton, 0, Qt::AlignRight);
    column->addStretch(1);
    scroll->setWidget(body);
    outer->addWidget(scroll, 1);

    auto *actions = new QHBoxLayout;
    actions->addStretch(1);
    QPushButton *cancel = actionButton(QStringLiteral("formCancel"), QStringLiteral("انصراف"), QStringLiteral("text"));
    QPushButton *ok = actionButton(QStringLiteral("formSubmit"), QStringLiteral("افزودن"), QStringLiteral("filled"));
    actions->addWidget(cancel);
    actions->addWidget(ok);
    outer->addLayout(actions);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(ok, &QPushButton::clicked, this, [this] { submit(); });

    // The form always opens with at least one row: a blank row when no names were passed in,
    // otherwise one row per name with its Arabic letters turned into Persian ones.
    if (initialNames.isEmpty())
        addRow();
    for (const QString &name : initialNames)
        addRow(arabicToPersian(name));
}

// Each name becomes a NewParty. The id and the parties are captured by value because the lambda
// runs later, on the index's thread.
QFuture<void> ManualAddResult::insert(const QString &source) const
{
    QList<NewParty> people;
    for (const QString &name : names)
        people.append(NewParty{name});
    return ArchiveDb::run([docId = docId, people, source](ArchiveDatabase &db) {
        db.documents().insertDocument(docId, std::nullopt, people, source);
    });
}

QString ManualAddDialog::checkFailedText(const QString &error)
{
    return QStringLiteral("خطا در بررسی شناسه سند: ") + error;
}

QString ManualAddDialog::duplicateText(const QString &docId)
{
    return QStringLiteral("سند با شناسه ") + leftToRight(docId) + QStringLiteral(" قبلاً ثبت شده است");
}

QList<QLineEdit *> ManualAddDialog::nameFields() const
{
    QList<QLineEdit *> out;
    for (const Row &row : m_rows)
        out.append(row.name);
    return out;
}

QList<QToolButton *> ManualAddDialog::removeButtons() const
{
    QList<QToolButton *> out;
    for (const Row &row : m_rows)
        out.append(row.remove);
    return out;
}

// Each row is a widget holding the name field and its remove button on one line, with the row's
// own error label below. Adding the widget to m_rowsLayout places it in the scroll column.
void ManualAddDialog::addRow(const QString &name)
{
    auto *widget = new QWidget;
    auto *grid = new QVBoxLayout(widget);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(2);
    auto *line = new QHBoxLayout;
    auto *field = new QLineEdit(widget);
    field->setObjectName(QStringLiteral("partyName"));
    field->setPlaceholderText(QStringLiteral("نام و نام خانوادگی *"));
    field->setMinimumHeight(38);
    field->setStyleSheet(kFieldStyle);
    // A name read from a PDF keeps what it holds until it is edited.
    field->setText(name);
    installEditFilter(field, std::make_shared<PersianNameInputFormatter>());
    line->addWidget(field, 3);
    auto *remove = new QToolButton(widget);
    remove->setObjectName(QStringLiteral("removePartyRow"));
    remove->setIcon(archiveIcon(ArchiveIcon::Delete, QColor(0xE5, 0x39, 0x35), 20));
    remove->setAutoRaise(true);
    line->addWidget(remove);
    grid->addLayout(line);
    QLabel *error = errorLabel(widget);
    grid->addWidget(error);
    m_rowsLayout->addWidget(widget);
    m_rows.append({widget, field, error, remove});
    // The row is found by its widget when the button is clicked, not by an index captured now,
    // because removing an earlier row shifts the indices.
    connect(remove, &QToolButton::clicked, this, [this, widget] {
        for (int i = 0; i < m_rows.size(); ++i)
            if (m_rows.at(i).widget == widget)
                return removeRow(i);
    });
    refreshRemoveButtons();
}

bool ManualAddDialog::eventFilter(QObject *watched, QEvent *event)
{
    // This fires on every resize of the body while the flag is set. The flag stays set until a row
    // is removed, so the add button is kept in view as the column grows.
    if (watched == m_body && event->type() == QEvent::Resize && m_revealAddButton)
        m_scroll->ensureWidgetVisible(m_addRowButton, 0, 0);
    return ModalOverlayHost::eventFilter(watched, event);
}

void ManualAddDialog::removeRow(int index)
{
    // Removing the only row, or asking for an index out of range, does nothing, so the form never
    // has zero parties.
    if (m_rows.size() <= 1 || index < 0 || index >= m_rows.size())
        return;
    m_revealAddButton = false;
    const Row row = m_rows.takeAt(index);
    row.widget->deleteLater();
    // The row leaves the list and the layout at once. Its widget is deleted later by the event
    // loop.
    m_rowsLayout->removeWidget(row.widget);
    refreshRemoveButtons();
}

void ManualAddDialog::refreshRemoveButtons()
{
    // When one row is left, its remove button is disabled. With two or more rows, every remove
    // button is enabled.
    for (const Row &row : m_rows)
        row.remove->setEnabled(m_rows.size() > 1);
}

QFuture<void> ManualAddDialog::submit()
{
    // A second click while the index check is still running is ignored and returns a future that
    // is already finished.
    if (m_submitting)
        return QtFuture::makeReadyFuture();
    bool valid = true;
    // Every field is checked instead of stopping at the first gap, so all the empty fields show
    // their errors at once. For an id typed as "  123 ", the value kept is "123".
    const QString docId = m_docId->text().trimmed();
    setError(m_docId, m_docIdError, docId.isEmpty() ? QStringLiteral("الزامی است") : QString());
    valid = !docId.isEmpty();
    QStringList names;
    for (const Row &row : m_rows) {
        const QString name = row.name->text().trimmed();
        setError(row.name, row.error, name.isEmpty() ? QStringLiteral("الزامی") : QString());
        valid = valid && !name.isEmpty();
        names.append(name);
    }
    // Invalid input leaves the form open with its errors shown, and the returned future resolves
    // at once.
    if (!valid)
        return QtFuture::makeReadyFuture();

    m_submitting = true;
    // The returned future finishes once the index check has been handled, on both the success path
    // and the failure path, so a caller can wait for the outcome.
    auto done = std::make_shared<QPromise<void>>();
    done->start();
    // The dialog may be deleted before the index answers. The QPointer lets the handlers skip the
    // dialog in that case while still finishing the promise.
    QPointer<ManualAddDialog> self(this);
    auto finish = [self, done, docId, names](bool exists) {
        if (self) {
            self->m_submitting = false;
            if (exists) {
                // A duplicate closes the form, so the snack bar is shown on the parent, which
                // stays after the form closes. The dialog itself is used only when it has no
                // parent.
                SnackBar::show(self->parentWidget() ? self->parentWidget() : self.data(), duplicateText(docId),
                               QColor::fromRgba(AppTheme::SnackBackground));
                self->reject();
            } else {
                // Only a new id produces a result. ask's future then holds the trimmed id and the
                // trimmed names in row order.
                self->m_result = ManualAddResult{docId, names};
                self->accept();
            }
        }
        done->finish();
    };
    ArchiveDb::run([docId](ArchiveDatabase &db) { return db.documents().documentExists(docId); })
        .then(this, finish)
        .onFailed(this, [self, done](const QException &e) {
            // The form stays open with what was typed, so the clerk can try again.
            if (self) {
                self->m_submitting = false;
                // An ArchiveError supplies its own message; any other exception supplies its
                // what() text.
                const auto *archiveError = dynamic_cast<const ArchiveError *>(&e);
                SnackBar::show(self,
                               checkFailedText(archiveError ? archiveError->message() : QString::fromUtf8(e.what())),
                               QColor::fromRgba(AppTheme::Error));
            }
            done->finish();
        });
    return done->future();
}

QFuture<std::optional<ManualAddResult>> ManualAddDialog::ask(QWidget *parent, const QString &title,
                                                             const std::optional<QString> &initialDocId,
                                                             const QStringList &initialNames)
{
    OneShotAnswer<std::optional<ManualAddResult>> answer;
    auto *dialog = new ManualAddDialog(parent, title, initialDocId, initialNames);
    // As with the text prompts, the answer is read in finished before the dialog deletes itself,
    // and destruction answers nothing.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto answerer = answer.answerer();
    connect(dialog, &QDialog::finished, dialog, [dialog, answerer] { answerer(dialog->answer()); });
    connect(dialog, &QObject::destroyed, [answerer] { answerer(std::nullopt); });
    dialog->open();
    return answer.future();
}

ManualAddDialog *ManualAddDialog::current(QWidget *parent)
{
    if (!parent)
        return nullptr;
    // Returns the first visible form among all the descendants of the window.
    const auto dialogs = parent->window()->findChildren<ManualAddDialog *>();
    for (ManualAddDialog *dialog : dialogs)
        if (dialog->isVisible())
            return dialog;
    return nullptr;
}

} // namespace velunor
