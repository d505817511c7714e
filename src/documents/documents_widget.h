#pragma once

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "core/api_client.h"
#include "core/shared_preferences.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace velunor {

class FloatingToolbarHost;
class ModalOverlayHost;

// The sample-document library: categories, a search, pages of 20 documents, a
// detail dialog that copies a text, and a request for a new sample.
class DocumentsWidget : public QWidget {
    Q_OBJECT
public:
    static constexpr int PageSize = 20;

    explicit DocumentsWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);
    ~DocumentsWidget() override;

    void refresh();
    void _loadCategories();
    void _loadDocuments();
    void _nextPage();
    void _previousPage();
    void _showCategoryModal();
    void _showDocumentDetail(const QJsonObject &document);
    void _showRequestSampleDocumentDialog();
    static QString _getPreview(const QString &content);
    // The categories whose title holds `text`, letter case aside; all for an empty text.
    static QList<QJsonObject> filterCategories(const QList<QJsonObject> &categories, const QString &text);
    // Pages for a total: the total over 20 rounded up, at least 1.
    static int pagesFor(int total);
    // Chooses a category (nothing: "همه"), back to page 1, and reloads.
    void chooseCategory(const std::optional<QJsonObject> &category);

    bool isLoadingCategories() const { return m_categoriesLoading; }
    bool isLoadingDocuments() const { return m_documentsLoading; }
    QString errorMessage() const { return m_error; }
    QList<QJsonObject> categories() const { return m_categories; }
    QList<QJsonObject> documents() const { return m_documents; }
    int currentPage() const { return m_currentPage; }
    int totalPages() const { return m_totalPages; }
    int total() const { return m_total; }
    int refreshCount() const { return m_refreshes; }
    bool isPagerShown() const;
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    QLabel *pageLabel() const { return m_pageLabel; }
    QLineEdit *searchField() const { return m_search; }
    QList<QWidget *> cards() const { return m_cards; }
    QPointer<ModalOverlayHost> openDialog() const { return m_dialog; }
    void setSearchDelayForTesting(int ms) { m_searchTimer.setInterval(ms); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void onSearchEdited(const QString &text);
    void rebuild();
    QWidget *buildCard(const QJsonObject &document);
    QWidget *buildPager();

    SharedPreferencesManager &m_prefs;
    ApiClient m_api;
    bool m_started = false;
    bool m_categoriesLoading = true;
    bool m_documentsLoading = false;
    QList<QJsonObject> m_categories;
    QList<QJsonObject> m_documents;
    QString m_error;
    std::optional<int> m_categoryId;
    QString m_categoryTitle;
    QTimer m_searchTimer;
    QString m_lastSearchText;
    int m_currentPage = 1;
    int m_shownPage = 1; // the page whose documents are on screen
    int m_totalPages = 1;
    int m_total = 0;
    int m_refreshes = 0;
    // Only the newest requests' replies are used.
    int m_categoriesGeneration = 0;
    int m_documentsGeneration = 0;

    QStackedWidget *m_views = nullptr;
    QWidget *m_categoriesLoadingView = nullptr;
    QWidget *m_errorView = nullptr;
    QLabel *m_errorLabel = nullptr;
    FloatingToolbarHost *m_host = nullptr;
    QStackedWidget *m_content = nullptr;
    QWidget *m_documentsLoadingView = nullptr;
    QWidget *m_emptyView = nullptr;
    QWidget *m_listView = nullptr;
    QWidget *m_listBody = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<QWidget *> m_cards;
    QLineEdit *m_search = nullptr;
    QPushButton *m_categoryButton = nullptr;
    QWidget *m_pager = nullptr;
    QPushButton *m_previous = nullptr;
    QPushButton *m_next = nullptr;
    QLabel *m_pageLabel = nullptr;
    QLabel *m_totalLabel = nullptr;
    QPointer<ModalOverlayHost> m_dialog;
};

} // namespace velunor
