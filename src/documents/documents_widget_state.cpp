/*
 * Two LatestReplyLoader instances fetch categories and documents from "/documents". Each load
 * passes a take callback that parses the reply and returns an error text, empty on success.
 * changed() is emitted when a request starts and again when it ends, so the page can redraw both
 * times. A successful category load starts the first document load. Paging and the debounced
 * search move m_currentPage and then call loadDocuments. A failed document load puts m_currentPage
 * back to m_shownPage, the page whose documents are still shown.
 */
#include "documents/documents_widget_state.h"

#include <QJsonArray>

namespace velunor {

namespace {

// The title shown while no category is chosen.
const QString AllCategories = QStringLiteral("همه");

// A list of maps, or nothing when the value is not such a list.
std::optional<QList<QJsonObject>> mapsOf(const QJsonValue &value)
{
    if (!value.isArray())
        return std::nullopt;
    QList<QJsonObject> items;
    for (const QJsonValue &v : value.toArray()) {
        // One non-object element rejects the whole array, so a partly malformed list never
        // replaces the one held; an empty array still gives an empty list rather than nothing.
        if (!v.isObject())
            return std::nullopt;
        items.append(v.toObject());
    }
    return items;
}

} // namespace

bool DocumentsWidgetState::SampleRequest::isComplete() const
{
    // officeTitle is not checked, so it may be left empty.
    return !firstName.isEmpty() && !lastName.isEmpty() && !mobile.isEmpty() && !description.isEmpty();
}

DocumentsWidgetState::DocumentsWidgetState(const SharedPreferencesManager &prefs, QObject *parent)
    : QObject(parent)
    , m_categoriesLoader(prefs, LatestReplyLoader::Before::Loading)
    , m_documentsLoader(prefs)
    , m_categoryTitle(AllCategories)
{
    // Single-shot, so each restart of a running timer pushes the search back instead of firing
    // repeatedly.
    m_searchTimer.setSingleShot(true);
    m_searchTimer.setInterval(SearchPauseMs);
    connect(&m_searchTimer, &QTimer::timeout, this, [this] {
        m_currentPage = 1;
        emit changed();
        loadDocuments();
    });
}

void DocumentsWidgetState::loadCategories()
{
    m_categoriesLoader.load(
        QStringLiteral("/documents"), QStringLiteral("get_categories"), {}, this,
        [this](const ApiReply &reply) { return takeCategories(reply); },
        [this](const ApiReply &) {
            emit changed();
            // Documents load only after the categories arrived without error, so a failed category
            // fetch leaves the document list untouched.
            if (m_categoriesLoader.error().isEmpty())
                loadDocuments();
        });
    emit changed();
}

QString DocumentsWidgetState::takeCategories(const ApiReply &reply)
{
    const std::optional<QList<QJsonObject>> categories = mapsOf(reply.json.value(QStringLiteral("categories")));
    if (!categories)
        return QStringLiteral("categories is not a list");
    m_categories = *categories;
    return {};
}

void DocumentsWidgetState::loadDocuments()
{
    // The page is captured now, so the reply is recorded against the page actually asked for even
    // if m_currentPage moves before it arrives.
    const int page = m_currentPage;
    ApiClient::Fields fields{{QStringLiteral("search"), m_searchText},
                             {QStringLiteral("page"), QString::number(page)},
                             {QStringLiteral("per_page"), QString::number(PageSize)}};
    // category_id is sent only when a category is chosen; without it the server is asked for every
    // category.
    if (m_categoryId)
        fields.append({QStringLiteral("category_id"), QString::number(*m_categoryId)});
    m_documentsLoader.load(
        QStringLiteral("/documents"), QStringLiteral("get_documents"), fields, this,
        [this, page](const ApiReply &reply) { return takeDocuments(reply, page); },
        [this](const ApiReply &) {
            // A failed page leaves the one on screen, and the pager names it again.
            if (!m_documentsLoader.error().isEmpty())
                m_currentPage = m_shownPage;
            emit changed();
        });
    emit changed();
}

QString DocumentsWidgetState::takeDocuments(const ApiReply &reply, int page)
{
    const std::optional<QList<QJsonObject>> documents = mapsOf(reply.json.value(QStringLiteral("documents")));
    if (!documents)
        return QStringLiteral("documents is not a list");
    m_documents = *documents;
    const QJsonValue total = reply.json.value(QStringLiteral("total"));
    // A missing or non-numeric total counts as 0, which pagesFor turns into a single page.
    m_total = total.isDouble() ? total.toInt() : 0;
    m_totalPages = pagesFor(m_total);
    // Set only after a successful parse, so it stays the page to fall back to when a later load
    // fails.
    m_shownPage = page;
    return {};
}

// Ceiling division with a floor of one page: 41 gives (41+19)/20 = 3, 40 gives 59/20 = 2, and 0
// gives 19/20 = 0, raised to 1.
int DocumentsWidgetState::pagesFor(int total) { return qMax(1, (total + PageSize - 1) / PageSize); }

void DocumentsWidgetState::nextPage()
{
    // Refused while documents are loading, so rapid clicks cannot step past pages whose replies
    // have not yet arrived.
    if (m_currentPage >= m_totalPages || isLoadingDocuments())
        return;
    ++m_currentPage;
    emit changed();
    loadDocuments();
}

void DocumentsWidgetState::previousPage()
{
    if (m_currentPage <= 1 || isLoadingDocuments())
        return;
    --m_currentPage;
    emit changed();
    loadDocuments();
}

void DocumentsWidgetState::chooseCategory(const std::optional<QJsonObject> &category)
{
    if (category) {
        // A missing or non-numeric id reads as 0; the title goes through toVariant, so a number
        // title still becomes text.
        m_categoryId = category->value(QStringLiteral("id")).toInt();
        m_categoryTitle = category->value(QStringLiteral("title")).toVariant().toString();
    } else {
        m_categoryId.reset();
        m_categoryTitle = AllCategories;
    }
    m_currentPage = 1;
    emit changed();
}

void DocumentsWidgetState::searchEdited(const QString &text)
{
    m_searchText = text;
    // m_searchText always follows the field, but the same text arriving twice starts nothing.
    if (text == m_lastSearchText)
        return;
    m_lastSearchText = text;
    if (text.isEmpty()) {
        // An emptied field skips the pause, and the pending timer is stopped so an older typed
        // search cannot fire after this load.
        m_searchTimer.stop();
        m_currentPage = 1;
        emit changed();
        loadDocuments();
        return;
    }
    // Restarting the timer means the search runs one pause after the last edit, and it reads
    // m_searchText at that moment.
    m_searchTimer.start();
}

void DocumentsWidgetState::sendSampleRequest(const SampleRequest &request, const QObject *context,
                                             std::function<void(const ApiReply &)> done) const
{
    // Posts through the documents loader's client without going through the loader, so it does not
    // touch isLoadingDocuments or the loader's error.
    m_documentsLoader.client().post(QStringLiteral("/support"), QStringLiteral("create"),
                                    {{QStringLiteral("buyer_name"), request.firstName},
                                     {QStringLiteral("buyer_lastname"), request.lastName},
                                     {QStringLiteral("notary_title"), request.officeTitle},
                                     {QStringLiteral("mobile_number"), request.mobile},
                                     {QStringLiteral("category"), QStringLiteral("sample_document")},
                                     {QStringLiteral("description"), request.description}},
                                    context, std::move(done));
}

QString DocumentsWidgetState::preview(const QString &content)
{
    const QStringList lines = content.split(QLatin1Char('\n'));
    QString preview = lines.mid(0, 3).join(QLatin1Char('\n'));
    // The 150-character cut is measured after joining, newlines included. It wins over the line
    // test, so a 200-character line gets 150 characters and a single "...".
    if (preview.size() > 150)
        return preview.left(150) + QStringLiteral("...");
    // For "a\nb\nc\nd" the preview is "a\nb\nc...".
    if (lines.size() > 3)
        preview += QStringLiteral("...");
    return preview;
}

QList<QJsonObject> DocumentsWidgetState::filterCategories(const QList<QJsonObject> &categories, const QString &text)
{
    if (text.isEmpty())
        return categories;
    QList<QJsonObject> kept;
    for (const QJsonObject &c : categories) {
        // Both sides are lower-cased, so the match is a case-insensitive substring test on the
        // title.
        if (c.value(QStringLiteral("title")).toVariant().toString().toLower().contains(text.toLower()))
            kept.append(c);
    }
    return kept;
}

} // namespace velunor
