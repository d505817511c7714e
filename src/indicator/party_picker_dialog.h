#pragma once

#include <functional>
#include <optional>

#include <QList>

#include "core/ui/modal_overlay_host.h"
#include "core_archive/letter_contact.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;
class QWidget;

namespace velunor {

struct PartyPickResult {
    QString name;
    bool saveContact = false;
};

// Chooses the other party of a letter from the saved names, deletes a saved name,
// or takes a new typed name with the choice of saving it with the letter.
class PartyPickerDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    PartyPickerDialog(QWidget *parent, QString archivePath, QString kind, const QString &initialName);

    std::optional<PartyPickResult> result() const { return m_result; }
    QLineEdit *searchBox() const { return m_search; }
    bool saveToList() const;
    void setSaveToList(bool save);
    // The saved names the search shows, the exact match, the cleaned typed name.
    QList<LetterContact> shownContacts() const;
    std::optional<LetterContact> exactMatch() const;
    QString cleanName() const;
    bool isLoading() const { return m_loading; }
    const QList<LetterContact> &contacts() const { return m_contacts; }

    void submit();
    void pick(const QString &name, bool saveContact);
    void deleteContact(const LetterContact &contact);

    static PartyPickerDialog *ask(QWidget *parent, const QString &archivePath, const QString &kind,
                                  const QString &initialName, std::function<void(std::optional<PartyPickResult>)> done);

private:
    void load();
    void rebuild();

    QString m_archivePath;
    QString m_kind;
    QList<LetterContact> m_contacts;
    bool m_loading = true;
    std::optional<PartyPickResult> m_result;

    QLineEdit *m_search = nullptr;
    QWidget *m_newName = nullptr;
    QLabel *m_newNameLine = nullptr;
    QCheckBox *m_saveBox = nullptr;
    QLabel *m_countLine = nullptr;
    QStackedWidget *m_listArea = nullptr;
    QVBoxLayout *m_rows = nullptr;
    QLabel *m_emptyText = nullptr;
};

} // namespace velunor
