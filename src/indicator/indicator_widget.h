#pragma once

#include <functional>
#include <optional>

#include <QColor>
#include <QFuture>
#include <QList>
#include <QWidget>

#include "core/shared_preferences.h"
#include "core_archive/letter_contact.h"
#include "core_archive/letter_query.h"
#include "indicator/letter_register_load.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace velunor {

class DateRangeFilterButton;
class FloatingToolbarHost;

// The letters register page: one page of 20 letters, newest first, with search,
// filters by kind, status, party and date range, a floating toolbar and pager.
// Loads are numbered: only the newest one shows its result (or its error) and only
// the newest one may move the page back when it fell off the end.
class IndicatorWidget : public QWidget {
    Q_OBJECT
public:
    // The store's part of a load (LetterRegister::load), run off the UI thread.
    using Loader = std::function<QFuture<LetterRegisterLoad>(const QString &root, int page, const LetterQuery &query)>;

    IndicatorWidget(SharedPreferencesManager &prefs, std::function<QFuture<void>()> changeArchivePath,
                    std::function<void()> openArchiveFolder, QWidget *parent = nullptr, Loader loader = {});
    ~IndicatorWidget() override;

    // The archive has been opened (at start or after a folder change): first page.
    QFuture<void> initAndLoad();
    // The user opened the page from the menu.
    QFuture<void> onPageOpened();
    // The current page with the current search and filters.
    QFuture<void> reload();

    // The page's state as shown.
    const QList<LetterRecord> &items() const { return m_items; }
    int page() const { return m_page; }
    int pageCount() const;
    int total() const { return m_total; }
    qint64 totalAll() const { return m_totalAll; }
    QString nextNumber() const { return m_nextNumber; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> error() const { return m_error; }
    bool letterheadMissing() const { return m_letterheadMissing; }
    int loadGeneration() const { return m_loadGen; }
    bool hasFilter() const;
    LetterQuery query() const;
    FloatingToolbarHost *host() const { return m_host; }

    // The snack at the foot of the page; digits shown Persian. No colour: the theme's.
    void showSnack(const QString &message, std::optional<QColor> color = std::nullopt, int seconds = 3);
    // One orange snack of 6 s with the warnings one per line, once the snack shown
    // (a save's or deletion's success) has ended; nothing for none.
    void showWarnings(const QStringList &warnings);
    // True when the archive folder exists; else the red archive snack.
    bool ensureArchive();

    void setKindFilter(const QString &kind);
    void setStatusFilter(const QString &status);
    void setPartyFilter(const QString &party);
    void setRangeFilter(std::optional<JalaliRange> range);
    void clearFilters();
    void nextPage();
    void previousPage();

    // The page's actions on the letters.
    void openForm(std::optional<qint64> letterId = std::nullopt);
    void openView(qint64 letterId);
    void print(const LetterRecord &letter);
    void deleteLetter(const LetterRecord &letter);
    void openLetterhead();
    void openManager();
    // Sync (or, with full, a rebuild) of the index with the disk through the archive
    // service; the page reloads afterwards whatever the result.
    QFuture<void> syncWithDisk(bool full = false);

    static constexpr int SearchDebounceMs = 300;
    // Rows built before the first paint of a page (enough for a tall window).
    static constexpr int VisibleRows = 8;

private:
    static constexpr QRgb Red = 0xFFF44336;
    static constexpr QRgb Red700 = 0xFFD32F2F;

    QFuture<void> loadCurrentPage();
    void onSearchChanged(const QString &text);
    void changeArchivePath();
    void applyFilter(QString &field, const QString &value);

    QWidget *buildToolbar();
    QWidget *buildFiltersRow();
    QWidget *buildPager();
    QWidget *recordCard(const LetterRecord &letter);
    void render();
    void renderList();
    void renderFilters();

    SharedPreferencesManager &m_prefs;
    std::function<QFuture<void>()> m_onChangeArchivePath;
    std::function<void()> m_onOpenArchiveFolder;
    Loader m_loader;

    QList<LetterRecord> m_items;
    QList<LetterContact> m_contacts;
    int m_total = 0;
    qint64 m_totalAll = 0;
    QString m_nextNumber;
    int m_page = 1;
    bool m_loading = true;
    bool m_letterheadMissing = false;
    std::optional<QString> m_error;
    QString m_lastSearch;
    std::optional<JalaliRange> m_range;
    QString m_kind;
    QString m_status;
    QString m_party;
    int m_loadGen = 0;
    QStringList m_partyItemsKey;

    FloatingToolbarHost *m_host = nullptr;
    QStackedWidget *m_results = nullptr;
    QLabel *m_errorLabel = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QWidget *m_listBody = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QLineEdit *m_search = nullptr;
    QTimer *m_debounce = nullptr;
    QPushButton *m_addButton = nullptr;
    DateRangeFilterButton *m_rangeButton = nullptr;
    QToolButton *m_letterheadButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QToolButton *m_managerButton = nullptr;
    QComboBox *m_kindBox = nullptr;
    QComboBox *m_statusBox = nullptr;
    QComboBox *m_partyBox = nullptr;
    QPushButton *m_clearButton = nullptr;
    QWidget *m_stats = nullptr;
    QLabel *m_nextNumberLabel = nullptr;
    QLabel *m_totalAllLabel = nullptr;
    QWidget *m_pager = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QLabel *m_pageLabel = nullptr;
    QLabel *m_countLabel = nullptr;
};

} // namespace velunor
