/*
 * Declares the widget that draws the sample-document library from a DocumentsWidgetState it owns
 * by value. Nearly every getter forwards straight to that state, so page, totals, lists, loading
 * flags and the error live in one place. The widget itself keeps only the child widgets it builds,
 * a refresh counter and the open dialog. Tests reach the buttons, the search field, the cards and
 * the dialog through the plain accessors.
 */
#pragma once

#include <optional>

#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "core/shared_preferences.h"
#include "documents/documents_widget_state.h"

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
    // Taken from the state, so the widget and the state always agree on 20 documents per page.
    static constexpr int PageSize = DocumentsWidgetState::PageSize;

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

    const DocumentsWidgetState &state() const { return m_state; }
    bool isLoadingCategories() const { return m_state.isLoadingCategories(); }
    bool isLoadingDocuments() const { return m_state.isLoadingDocuments(); }
    QString errorMessage() const { return m_state.errorMessage(); }
    QList<QJsonObject> categories() const { return m_state.categories(); }
    QList<QJsonObject> documents() const { return m_state.documents(); }
    int currentPage() const { return m_state.currentPage(); }
    int totalPages() const { return m_state.totalPages(); }
    int total() const { return m_state.total(); }
    // The one counter kept by the widget rather than by the state.
    int refreshCount() const { return m_refreshes; }
    bool isPagerShown() const;
    QPushButton *previousButton() const { return m_previous; }
    QPushButton *nextButton() const { return m_next; }
    QLabel *pageLabel() const { return m_pageLabel; }
    QLineEdit *searchField() const { return m_search; }
    // The card widgets currently built for the document list.
    QList<QWidget *> cards() const { return m_cards; }
    // A QPointer, so this reads null once the dialog object has been destroyed.
    QPointer<ModalOverlayHost> openDialog() const { return m_dialog; }
    // Changes the interval of the state's single-shot search timer, which otherwise waits
    // SearchPauseMs (500 ms) after the last edit.
    void setSearchDelayForTesting(int ms) { m_state.setSearchPause(ms); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void rebuild();
    QWidget *buildCard(const QJsonObject &document);
    QWidget *buildPager();

    // Held by reference: the preferences manager passed to the constructor must outlive the
    // widget.
    SharedPreferencesManager &m_prefs;
    // Owned by value, so the state and its loaders live and die with the widget.
    DocumentsWidgetState m_state;
    bool m_started = false;
    int m_refreshes = 0;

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
    // A guarded pointer, so a dialog that deletes itself never leaves this dangling.
    QPointer<ModalOverlayHost> m_dialog;
};

} // namespace velunor
