#pragma once

#include <functional>
#include <optional>

#include <QFuture>
#include <QSet>

#include "core/ui/modal_overlay_host.h"
#include "core_archive/letter_query.h"

class QLabel;
class QLineEdit;
class QStackedWidget;
class QTimer;
class QVBoxLayout;

namespace velunor {

// Searches the register and returns one letter to link as a related letter: the
// newest 30 matching letters that are not excluded, one search per typing pause.
class LetterPickerDialog : public ModalOverlayHost {
    Q_OBJECT
public:
    // The store's search (page 1 of 30, the text as typed, the ids left out).
    using Search
        = std::function<QFuture<LetterPage>(const QString &root, const QString &text, const QSet<qint64> &excludeIds)>;

    static constexpr int PageSize = 30;
    static constexpr int DebounceMs = 300;

    LetterPickerDialog(QWidget *parent, QString archivePath, QSet<qint64> excludeIds, Search search = {});
    ~LetterPickerDialog() override;

    std::optional<LetterRecord> result() const { return m_result; }
    QLineEdit *searchBox() const { return m_search; }
    const QList<LetterRecord> &items() const { return m_items; }
    bool isLoading() const { return m_loading; }
    int generation() const { return m_generation; }

    void pick(const LetterRecord &letter);

    static LetterPickerDialog *ask(QWidget *parent, const QString &archivePath, const QSet<qint64> &excludeIds,
                                   std::function<void(std::optional<LetterRecord>)> done);

private:
    void load();
    void render();

    QString m_archivePath;
    QSet<qint64> m_excludeIds;
    Search m_searchFn;
    QList<LetterRecord> m_items;
    bool m_loading = true;
    int m_generation = 0;
    std::optional<LetterRecord> m_result;

    QLineEdit *m_search = nullptr;
    QTimer *m_debounce = nullptr;
    QStackedWidget *m_listArea = nullptr;
    QVBoxLayout *m_rows = nullptr;
};

} // namespace velunor
