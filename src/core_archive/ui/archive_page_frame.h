#pragma once

#include <any>
#include <functional>
#include <memory>
#include <optional>

#include <QFuture>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "core_archive/archive_date_filter.h"
#include "core_archive/ui/archive_manager_menu.h"

class QException;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

namespace velunor {

class DateRangeFilterButton;
class FloatingToolbarHost;
class SharedPreferencesManager;

// The archive manager's menu and its dialogs, as the archive pages reach them.
// The default shows the archive manager menu; tests install a fake.
class ArchiveManagerUi {
public:
    virtual ~ArchiveManagerUi() = default;

    // The chosen action, or nothing when the menu closed without one.
    virtual QFuture<std::optional<ArchiveMenuAction>> showMenu(QWidget *context) = 0;
    virtual QFuture<void> showBackup(QWidget *context, const QString &root) = 0;
    virtual QFuture<void> showImport(QWidget *context, const QString &root) = 0;
    // True when a month was deleted.
    virtual QFuture<bool> showMonthDelete(QWidget *context, const QString &root) = 0;

    static ArchiveManagerUi &instance();
    static void setInstance(std::shared_ptr<ArchiveManagerUi> ui); // nullptr: back to the default
};

// One page of records as a page's query answers it: the records (of the
// page's own type) and the number of all records that match.
struct ArchivePageAnswer {
    std::any items;
    qsizetype count = 0;
    qint64 total = 0;
    // The page the query settled on when it moved past-the-end pages itself.
    std::optional<int> page;
};

// What differs between the archive pages.
struct ArchivePageSettings {
    enum class SearchTrigger { AnyChange, TextChange };
    enum class ManagerRootCheck { None, Silent, SnackBar };

    bool hasAddButton = false;
    bool addDisabledWhileLoading = false;
    QString searchHint;
    SearchTrigger searchTrigger = SearchTrigger::AnyChange;
    QString countNoun; // after the total in the pager
    QString syncFirstKey; // the first count of the sync report
    QString syncMiddle; // between the two counts of the sync report
    ManagerRootCheck managerRootCheck = ManagerRootCheck::None;
    int emptyBottomInset = 10;
    int pagedBottomInset = 90;
    // Loads read the search text as it was when the debounce last fired, not the field's.
    bool searchFromLastDebounce = false;
};

// The frame of the archive pages: a list of one page of 20 records under a
// floating toolbar (add, search, date filter, refresh, open folder, change
// folder, archive manager) and over a floating pager, with the loading and
// empty views. Loads are numbered: only the newest one may move the page,
// show its records or end the spinner. A page supplies its query, its list
// entries, its texts and its own opening steps.
class ArchivePageFrame : public QWidget {
    Q_OBJECT
public:
    static constexpr int PageSize = 20;
    static constexpr int SearchDebounceMs = 300;

    ArchivePageFrame(SharedPreferencesManager &prefs, ArchivePageSettings settings,
                     std::function<QFuture<void>()> changeArchivePath, std::function<void()> openArchiveFolder,
                     QWidget *parent = nullptr);
    ~ArchivePageFrame() override;

    // The main window's opening hook: page 1, loaded (pages add their own steps first).
    virtual QFuture<void> initAndLoad();
    // Loads the current page with the search text and range in force.
    QFuture<void> loadCurrentPage();
    QFuture<void> syncWithDisk(bool full = false);
    void openArchiveManager();
    QFuture<void> changeArchivePath();
    void nextPage();
    void previousPage();
    void setRange(std::optional<JalaliRange> range);

    int page() const { return m_page; }
    qint64 total() const { return m_total; }
    int pages() const { return pagesFor(m_total); }
    bool isLoading() const { return m_loading; }
    // The number of loads started so far; the newest one's number.
    quint64 loadGeneration() const { return m_loadGeneration; }
    std::optional<JalaliRange> range() const { return m_range; }
    QString searchText() const;
    qreal toolbarHeight() const;
    int listBottomInset() const;
    QString archivePath() const;

    static int pagesFor(qint64 total);
    // "صفحه x از y" in Persian digits.
    static QString pageText(int page, int pages);
    // A count in Persian digits.
    static QString countText(qint64 total);
    // The sync report of a page: first count, middle, removed count.
    static QString syncReport(qint64 first, const QString &middle, qint64 removed);
    // The snack of every archive page whose archive folder is not chosen or is gone.
    static QString archiveMissingText();
    // The snack of a page whose row's stored file is gone from the archive.
    static QString missingFileText();

    // A stored file a page may hand to the shell: an existing file inside the
    // root (also once links are resolved) whose suffix is `suffix` in any case.
    static bool isArchiveFile(const QString &root, const QString &path, const QString &suffix);

    // Runs the pending search now, as if its timer had fired (false when none is pending).
    bool flushSearch();

    QLineEdit *searchField() const { return m_search; }
    DateRangeFilterButton *rangeButton() const { return m_rangeButton; }
    QWidget *toolbarCard() const { return m_toolbar; }
    QWidget *pager() const { return m_pager; }
    QWidget *listBody() const { return m_listBody; }
    QScrollArea *listArea() const { return m_scroll; }
    FloatingToolbarHost *host() const { return m_host; }
    QLabel *emptyLabel() const { return m_emptyLabel; }
    QWidget *currentView() const;
    QWidget *loadingView() const { return m_loadingView; }

protected:
    // The page's query; it reads no widget and never touches the page.
    virtual QFuture<ArchivePageAnswer> query(int page, const std::optional<JalaliRange> &range, const QString &search,
                                             const QString &root)
        = 0;
    // Fills the list (its layout is empty) with the records of an answer.
    virtual void showItems(const std::any &items, QVBoxLayout *list) = 0;
    // The centred text with no records.
    virtual QString emptyText() const = 0;
    // The view shown while loading; the default is a centred spinner.
    virtual QWidget *makeLoadingView();
    // The add button's action.
    virtual void add() { }
    // The refresh button's action; initAndLoad by default.
    virtual void refresh();

    SharedPreferencesManager &prefs() const { return m_prefs; }
    const ArchivePageSettings &settings() const { return m_settings; }
    // Shows or hides the spinner (state update of the frame's loading flag).
    void setLoading(bool loading);
    // Sets an empty list and total (used when the root is not valid).
    void showNothing();
    // Rebuilds the list from the last answer (for pages whose entries change in place).
    void rebuildList();
    // A load whose query failed; the list is left empty. Writes a console line.
    virtual void loadFailed(const QString &detail);
    // The red snack bar of an action that needs the archive root when it is not valid.
    void showArchiveMissing();
    // Builds the frame's widgets; a page calls it at the end of its constructor.
    void buildFrame();
    bool isDisposed() const { return m_disposed; }

private:
    QWidget *buildToolbar();
    QWidget *buildPager();
    void onSearchEdited();
    void render();
    void apply(const ArchivePageAnswer &answer, quint64 generation);
    void queryFailed(quint64 generation, const QException &error);
    QFuture<void> runManagerChoice(ArchiveMenuAction choice, const QString &root);

    SharedPreferencesManager &m_prefs;
    ArchivePageSettings m_settings;
    std::function<QFuture<void>()> m_changeArchivePath;
    std::function<void()> m_openArchiveFolder;

    std::any m_items;
    qsizetype m_itemCount = 0;
    qint64 m_total = 0;
    int m_page = 1;
    bool m_loading = true;
    bool m_disposed = false;
    std::optional<JalaliRange> m_range;
    QString m_lastSearch;
    QString m_appliedSearch;
    quint64 m_loadGeneration = 0;

    QTimer *m_debounce = nullptr;
    FloatingToolbarHost *m_host = nullptr;
    QStackedWidget *m_views = nullptr;
    QWidget *m_loadingView = nullptr;
    QLabel *m_emptyLabel = nullptr;
    QScrollArea *m_scroll = nullptr;
    QWidget *m_listBody = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QWidget *m_toolbar = nullptr;
    QPushButton *m_addButton = nullptr;
    QLineEdit *m_search = nullptr;
    DateRangeFilterButton *m_rangeButton = nullptr;
    QToolButton *m_refreshButton = nullptr;
    QToolButton *m_managerButton = nullptr;
    QWidget *m_pager = nullptr;
    QToolButton *m_previousButton = nullptr;
    QToolButton *m_nextButton = nullptr;
    QLabel *m_pageLabel = nullptr;
    QLabel *m_countChip = nullptr;
};

// The floating white panel of the archive pages' toolbar (radius 18) and pager (radius 50).
QWidget *archiveFloatingPanel(qreal radius, QWidget *parent = nullptr);

} // namespace velunor
