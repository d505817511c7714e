/*
 * Lets the user pick a letter's sender or recipient from the contacts saved for an archive, or
 * type a new name. The search field drives everything: each edit triggers rebuild, which filters
 * the loaded contacts by normalized substring, highlights an exact normalized match, and offers
 * the cleaned text as a new name when nothing matches exactly. Contacts arrive asynchronously from
 * the archive database thread, and the list shows a loading page until then. Choosing a row,
 * pressing Return or clicking the new-name box ends in pick, which records the name and whether to
 * save it, then accepts. Deleting a contact asks for confirmation, deletes on the database thread
 * and reloads the list.
 */
#include "indicator/party_picker_dialog.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/public.h"
#include "core/ui/app_theme.h"
#include "core/ui/clickable.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_letters.h"
#include "core_archive/letter_text.h"
#include "indicator/app_toast.h"
#include "indicator/confirm_alert.h"
#include "indicator/letter_input_filters.h"
#include "indicator/picker_list.h"
#include "indicator/register_icons.h"

namespace velunor {

// The kind is compared with LetterKind::Out only to choose the title text.
PartyPickerDialog::PartyPickerDialog(QWidget *parent, QString archivePath, QString kind, const QString &initialName)
    : ModalOverlayHost(parent, 16, Dismissible)
    , m_archivePath(std::move(archivePath))
    , m_kind(std::move(kind))
{
    setObjectName(QStringLiteral("partyPicker"));
    panel()->setFixedWidth(480);
    panel()->setMaximumHeight(560);
    auto *column = new QVBoxLayout(panel());
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(10);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(panel());
    icon->setPixmap(registerIcon(RegisterIcon::PersonSearch, QColor::fromRgba(AppTheme::Primary), 24).pixmap(24, 24));
    auto *title = new QLabel(
        m_kind == LetterKind::Out ? QStringLiteral("انتخاب گیرنده") : QStringLiteral("انتخاب فرستنده"), panel());
    title->setObjectName(QStringLiteral("pickerTitle"));
    title->setFont(AppTheme::font(AppTheme::Vazir, 17, QFont::Bold));
    auto *close = new QToolButton(panel());
    close->setObjectName(QStringLiteral("closeButton"));
    close->setIcon(registerIcon(RegisterIcon::Close, QColor::fromRgba(AppTheme::OnSurfaceVariant)));
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QDialog::reject);
    header->addWidget(icon);
    header->addWidget(title, 1);
    header->addWidget(close);
    column->addLayout(header);

    m_search = new QLineEdit(panel());
    m_search->setObjectName(QStringLiteral("partySearch"));
    m_search->setPlaceholderText(QStringLiteral("جستجو یا تایپ نام جدید"));
    m_search->addAction(registerIcon(RegisterIcon::Search, QColor::fromRgba(AppTheme::OnSurfaceVariant)),
                        QLineEdit::LeadingPosition);
    // The initial name is set before textChanged is connected, so this setText does not run
    // rebuild before the widgets it uses exist. selectAll lets the first keystroke replace the
    // whole name.
    m_search->setText(initialName);
    installLetterFilter(m_search, &LetterFilters::party);
    m_search->selectAll();
    connect(m_search, &QLineEdit::textChanged, this, &PartyPickerDialog::rebuild);
    // Return follows the same rules as clicking the new-name box, so an exact match is picked as
    // the stored contact rather than saved again.
    connect(m_search, &QLineEdit::returnPressed, this, &PartyPickerDialog::submit);
    column->addWidget(m_search);

    m_newName = new QWidget(panel());
    m_newName->setObjectName(QStringLiteral("newNameBox"));
    auto *newColumn = new QVBoxLayout(m_newName);
    newColumn->setContentsMargins(0, 0, 0, 0);
    auto *useBox = new Clickable([this] { submit(); }, m_newName);
    useBox->setObjectName(QStringLiteral("useNewName"));
    useBox->setStyleSheet(QStringLiteral(
        "QWidget#useNewName { background: rgba(57,118,223,25); border: 1px solid rgba(57,118,223,90); border-radius: 10px; }"));
    auto *useColumn = new QVBoxLayout(useBox);
    useColumn->setContentsMargins(12, 8, 12, 8);
    useColumn->setSpacing(0);
    m_newNameLine = new QLabel(useBox);
    m_newNameLine->setObjectName(QStringLiteral("newNameLine"));
    m_newNameLine->setTextFormat(Qt::PlainText);
    m_newNameLine->setFont(AppTheme::font(AppTheme::Vazir, 14, QFont::Bold));
    auto *sub = new QLabel(QStringLiteral("نام جدید"), useBox);
    sub->setFont(AppTheme::font(AppTheme::Vazir, 11));
    useColumn->addWidget(m_newNameLine);
    useColumn->addWidget(sub);
    // Checked by default. It only affects names picked through the new-name path, because picking
    // a listed contact always passes false.
    m_saveBox = new QCheckBox(QStringLiteral("ذخیره در لیست هنگام ثبت نامه"), m_newName);
    m_saveBox->setObjectName(QStringLiteral("saveToList"));
    m_saveBox->setFont(AppTheme::font(AppTheme::Vazir, 12));
    m_saveBox->setChecked(true);
    newColumn->addWidget(useBox);
    newColumn->addWidget(m_saveBox);
    column->addWidget(m_newName);

    m_countLine = new QLabel(panel());
    m_countLine->setObjectName(QStringLiteral("countLine"));
    m_countLine->setFont(AppTheme::font(AppTheme::Vazir, 12, QFont::Bold));
    m_countLine->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    column->addWidget(m_countLine);

    m_emptyText = new QLabel;
    m_emptyText->setStyleSheet(QStringLiteral("color: #5E6A82;"));
    // Judging from rebuild, the stack's index 0 is the loading page, 1 is the rows and 2 is
    // m_emptyText. m_rows is the layout the contact rows are inserted into.
    const PickerList list = makePickerList(m_emptyText, panel());
    m_listArea = list.area;
    m_rows = list.rows;
    m_listArea->setMinimumHeight(260);
    column->addWidget(m_listArea, 1);

    // Runs once with no contacts loaded, so the list starts on its loading page and the new-name
    // box already reflects the initial name.
    rebuild();
    m_search->setFocus();
    load();
}

bool PartyPickerDialog::saveToList() const { return m_saveBox->isChecked(); }

void PartyPickerDialog::setSaveToList(bool save) { m_saveBox->setChecked(save); }

// An empty normalized query shows every contact. Otherwise a contact is shown when its stored
// normalized name contains the query.
QList<LetterContact> PartyPickerDialog::shownContacts() const
{
    const QString q = LetterText::norm(m_search->text());
    if (q.isEmpty())
        return m_contacts;
    QList<LetterContact> shown;
    for (const LetterContact &c : m_contacts) {
        if (c.nameNorm.contains(q))
            shown.append(c);
    }
    return shown;
}

// The first contact whose normalized name equals the normalized query wins. Whitespace-only or
// empty input never matches.
std::optional<LetterContact> PartyPickerDialog::exactMatch() const
{
    const QString q = LetterText::norm(m_search->text());
    if (q.isEmpty())
        return std::nullopt;
    for (const LetterContact &c : m_contacts) {
        if (c.nameNorm == q)
            return c;
    }
    return std::nullopt;
}

QString PartyPickerDialog::cleanName() const { return LetterText::clean(m_search->text()); }

// An exact match is picked with its stored spelling and saving off, since it is already listed.
// Otherwise the cleaned text is picked with the checkbox's choice, and an empty cleaned name does
// nothing.
void PartyPickerDialog::submit()
{
    if (const std::optional<LetterContact> exact = exactMatch()) {
        pick(exact->name, false);
        return;
    }
    const QString clean = cleanName();
    if (!clean.isEmpty())
        pick(clean, saveToList());
}

void PartyPickerDialog::pick(const QString &name, bool saveContact)
{
    m_result = PartyPickResult{name, saveContact};
    accept();
}

// The contacts replace the whole list. On failure the loading flag is still cleared, so the user
// sees an empty list and a toast and can still type a new name.
void PartyPickerDialog::load()
{
    QPointer<PartyPickerDialog> self(this);
    const QString root = m_archivePath;
    ArchiveDb::run([root](ArchiveDatabase &db) { return db.letters().contacts(root); })
        .then(this,
              [this](const QList<LetterContact> &contacts) {
                  m_contacts = contacts;
                  m_loading = false;
                  rebuild();
              })
        .onFailed(this, [this] {
            m_loading = false;
            rebuild();
            showAppToast(this, QStringLiteral("خواندن لیست ناموفق بود"), QColor::fromRgba(ToastColor::Error));
        });
}

// self is a QPointer because the confirm callback may run after the dialog is gone. It is checked
// before any member is used.
void PartyPickerDialog::deleteContact(const LetterContact &contact)
{
    QPointer<PartyPickerDialog> self(this);
    ConfirmAlert::ask(this, QStringLiteral("حذف از لیست"),
                      QStringLiteral("«") + contact.name + QStringLiteral("» از لیست حذف شود؟"), QStringLiteral("حذف"),
                      [self, contact](std::optional<bool> yes) {
                          // A dismissed confirmation gives an empty optional, which value_or turns
                          // into no.
                          if (!self || !yes.value_or(false))
                              return;
                          const QString root = self->m_archivePath;
                          const qint64 id = contact.id;
                          // On success the list is reloaded from the store rather than edited in
                          // place, so the count line and filtering follow what was actually
                          // deleted.
                          ArchiveDb::run([root, id](ArchiveDatabase &db) { db.letters().deleteContact(root, id); })
                              .then(self.data(), [self] { self->load(); })
                              .onFailed(self.data(),
                                        [self](const LetterException &e) {
                                            showAppToast(self.data(), e.message(), QColor::fromRgba(ToastColor::Error));
                                        })
                              .onFailed(self.data(), [self] {
                                  showAppToast(self.data(), QStringLiteral("حذف نام از لیست ناموفق بود"),
                                               QColor::fromRgba(ToastColor::Error));
                              });
                      });
}

// Recomputes the new-name box, the count and the visible rows from the search text and m_contacts.
// The count line shows all saved contacts, not only the ones that match.
void PartyPickerDialog::rebuild()
{
    const std::optional<LetterContact> exact = exactMatch();
    const QString clean = cleanName();
    // The new-name offer appears only when there is cleaned text and no saved contact matches it
    // exactly.
    m_newName->setVisible(!clean.isEmpty() && !exact);
    m_newNameLine->setText(QStringLiteral("استفاده از «") + clean + QStringLiteral("»"));
    m_countLine->setText(enToFa(QStringLiteral("لیست ذخیره‌شده (%1)").arg(m_contacts.size())));

    // Every row item except the last one is deleted, and new rows are inserted at the front, so
    // the last item of m_rows stays at the end. Old rows are cleared even while loading.
    while (m_rows->count() > 1) {
        QLayoutItem *item = m_rows->takeAt(0);
        delete item->widget();
        delete item;
    }
    const QList<LetterContact> shown = shownContacts();
    if (m_loading) {
        m_listArea->setCurrentIndex(0);
        return;
    }
    if (shown.isEmpty()) {
        // The empty page tells "the list is empty" apart from "nothing matched the search".
        m_emptyText->setText(m_contacts.isEmpty() ? QStringLiteral("لیست خالی است") : QStringLiteral("نامی پیدا نشد"));
        m_listArea->setCurrentIndex(2);
        return;
    }
    int at = 0;
    for (const LetterContact &contact : shown) {
        // Rows are compared by id, so only the exact match's own row is highlighted and carries
        // the "exact" property.
        const bool isExact = exact && exact->id == contact.id;
        // The name is captured by value, so clicking a row picks that contact's stored name
        // without saving it again.
        auto *row = new Clickable([this, name = contact.name] { pick(name, false); }, nullptr);
        row->setObjectName(QStringLiteral("contactRow"));
        row->setProperty("exact", isExact);
        row->setStyleSheet(
            isExact ? QStringLiteral("QWidget#contactRow { background: rgba(57,118,223,30); border-radius: 8px; }")
                    : QStringLiteral("QWidget#contactRow:hover { background: rgba(0,0,0,12); border-radius: 8px; }"));
        auto *line = new QHBoxLayout(row);
        line->setContentsMargins(10, 6, 6, 6);
        auto *icon = new QLabel(row);
        icon->setPixmap(registerIcon(isExact ? RegisterIcon::CheckCircle : RegisterIcon::Person,
                                     QColor::fromRgba(isExact ? AppTheme::Primary : AppTheme::OnSurfaceVariant), 20)
                            .pixmap(20, 20));
        auto *name = new QLabel(contact.name, row);
        name->setTextFormat(Qt::PlainText);
        auto *remove = new QToolButton(row);
        remove->setObjectName(QStringLiteral("deleteContact"));
        remove->setToolTip(QStringLiteral("حذف از لیست"));
        remove->setIcon(registerIcon(RegisterIcon::Delete, QColor::fromRgba(0xFFD32F2F), 18));
        remove->setAutoRaise(true);
        // The whole contact is copied into the slot, so the confirmation text and the delete id
        // survive the rebuild that removes this row.
        connect(remove, &QToolButton::clicked, this, [this, contact] { deleteContact(contact); });
        line->addWidget(icon);
        line->addWidget(name, 1);
        line->addWidget(remove);
        m_rows->insertWidget(at++, row);
    }
    m_listArea->setCurrentIndex(1);
}

// Creates the picker and hands it to openAsking with done, which receives the pick result.
PartyPickerDialog *PartyPickerDialog::ask(QWidget *parent, const QString &archivePath, const QString &kind,
                                          const QString &initialName,
                                          std::function<void(std::optional<PartyPickResult>)> done)
{
    return openAsking(new PartyPickerDialog(parent, archivePath, kind, initialName), std::move(done));
}

} // namespace velunor
