/*
 * Answers the dev server's announcements, documents and support requests from in-memory data that
 * can change while it runs. answer routes each endpoint to one handler, which branches on the
 * action, reads form fields, writes a compact JSON body and returns whether it answered; answer
 * then sets status 200. Announcements are built lazily on the first announcements request, and
 * fetching one marks it read. The support list is filled on first use and grows with each create,
 * while documents are rebuilt on every request. reset empties both stored lists so the next
 * request builds them again.
 */
#include "services_handlers.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace ServiceHandlers {

namespace {

// Process-wide announcement store; loaded keeps the file from being read again until reset assigns
// a default-constructed value, which clears the flag.
struct Announcements {
    bool loaded = false;
    QJsonArray items;
};

// Function-local static, so every handler and reset work on the same single instance.
Announcements &announcements()
{
    static Announcements state;
    return state;
}

// The sample file's items first, then more generated ones for paging and search;
// two carry pictures, one of them missing from the uploads folder.
void loadAnnouncements(const QString &dataDir)
{
    Announcements &a = announcements();
    if (a.loaded)
        return;
    // The flag is set before reading, so a missing or unreadable file is not retried on later
    // requests.
    a.loaded = true;
    a.items = {};
    QFile file(QDir(dataDir).filePath(QStringLiteral("announcements/get_list.json")));
    // If the file cannot be opened, the list stays empty; if its JSON fails to parse, the lookups
    // yield an empty array. The generated items below are appended either way.
    if (file.open(QIODevice::ReadOnly))
        a.items = QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("announcements")).toArray();
    const QStringList topics{QStringLiteral("بخشنامه‌ی تعرفه‌ی حق‌التحریر"),
                             QStringLiteral("راهنمای سامانه‌ی احراز هویت"),
                             QStringLiteral("اطلاعیه‌ی تعطیلی رسمی"),
                             QStringLiteral("نسخه‌ی جدید نرم‌افزار ولونور"),
                             QStringLiteral("Notice about the VPN servers")};
    // Appends 17 items with ids 100 down to 84; titles cycle through the five topics, so i = 5
    // reuses the first topic with suffix 6.
    for (int i = 0; i < 17; ++i) {
        const int id = 100 - i;
        QJsonObject item{
            {QStringLiteral("id"), id},
            {QStringLiteral("title"), topics.at(i % topics.size()) + QStringLiteral(" ") + QString::number(i + 1)},
            {QStringLiteral("content"),
             QStringLiteral(
                 "<h2>%1</h2><p>متن کامل اطلاعیه‌ی شماره‌ی %2 در این بخش آمده است.</p>"
                 "<p>لطفاً پیش از هر اقدامی آن را با دقت بخوانید.</p><p>دفتر پشتیبانی</p>")
                 .arg(topics.at(i % topics.size()))
                 .arg(id)},
            {QStringLiteral("image"),
             i == 0       ? QStringLiteral("sample1.png")
                 : i == 1 ? QStringLiteral("missing.png")
                          : QString()},
            {QStringLiteral("created_at_jalali"), QStringLiteral("1405/08/%1").arg(28 - i, 2, 10, QLatin1Char('0'))},
            {QStringLiteral("is_read"), true}};
        // Every generated item has is_read true, so only items from the file that lack a true
        // is_read count as unread.
        a.items.append(item);
    }
}

// Compact serialization is used for every response body in this file.
QByteArray json(const QJsonObject &o) { return QJsonDocument(o).toJson(QJsonDocument::Compact); }

int unreadCount()
{
    int n = 0;
    for (const QJsonValue &v : announcements().items)
        n += v.toObject().value(QStringLiteral("is_read")) != QJsonValue(true);
    return n;
}

bool answerAnnouncements(const QString &action, const QUrlQuery &form, QByteArray *body)
{
    Announcements &a = announcements();
    const auto field = [&form](const char *name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    if (action == QStringLiteral("get_list")) {
        const QString search = field("search");
        QJsonArray matching;
        for (const QJsonValue &v : a.items) {
            const QJsonObject o = v.toObject();
            if (search.isEmpty() || o.value(QStringLiteral("title")).toString().contains(search, Qt::CaseInsensitive)
                || o.value(QStringLiteral("content")).toString().contains(search, Qt::CaseInsensitive))
                matching.append(o);
        }
        // An absent per_page means 5; a non-numeric or zero value becomes 0 from toInt and is
        // raised to 1.
        const int perPage = qMax(1, field("per_page").isEmpty() ? 5 : field("per_page").toInt());
        // Ceiling division, at least 1 even with no matches; for example, 17 matches at 5 per page
        // gives (17 + 4) / 5 = 4.
        const int total = qMax(1, int((matching.size() + perPage - 1) / perPage));
        // A missing or out-of-range page is clamped into 1..total, so page 9 of 4 returns page 4.
        const int page = qBound(1, field("page").toInt(), total);
        QJsonArray slice;
        // With 17 matches, 5 per page and page 4, the slice covers indices 15 and 16.
        for (int i = (page - 1) * perPage; i < qMin(int(matching.size()), page * perPage); ++i)
            slice.append(matching.at(i));
        *body = json({{QStringLiteral("success"), true},
                      {QStringLiteral("announcements"), slice},
                      {QStringLiteral("current_page"), page},
                      {QStringLiteral("total_pages"), total}});
        return true;
    }
    if (action == QStringLiteral("get_detail")) {
        const int id = field("id").toInt();
        for (int i = 0; i < a.items.size(); ++i) {
            // toObject gives a copy, so the read flag must be written back with replace for the
            // change to last.
            QJsonObject o = a.items.at(i).toObject();
            if (o.value(QStringLiteral("id")).toInt() != id)
                continue;
            o.insert(QStringLiteral("is_read"), true);
            a.items.replace(i, o);
            *body = json({{QStringLiteral("success"), true}, {QStringLiteral("announcement"), o}});
            return true;
        }
        *body = json({{QStringLiteral("success"), true}, {QStringLiteral("announcement"), QJsonValue::Null}});
        return true;
    }
    if (action == QStringLiteral("get_unread_count")) {
        *body = json({{QStringLiteral("success"), true}, {QStringLiteral("unread_count"), unreadCount()}});
        return true;
    }
    if (action == QStringLiteral("get_recent_unread")) {
        QJsonArray unread;
        for (const QJsonValue &v : a.items) {
            // Keeps list order and stops adding after the first five unread items.
            if (v.toObject().value(QStringLiteral("is_read")) != QJsonValue(true) && unread.size() < 5)
                unread.append(v);
        }
        *body = json({{QStringLiteral("success"), true}, {QStringLiteral("announcements"), unread}});
        return true;
    }
    // An unknown action returns false and leaves body untouched.
    return false;
}

// Process-wide support list shared by answerSupport and reset.
QJsonArray &tickets()
{
    static QJsonArray list;
    return list;
}

void loadTickets()
{
    // Emptiness is the only load marker, so the list refills after reset clears it.
    if (!tickets().isEmpty())
        return;
    // The last entry has a string id and no description or admin_note keys.
    tickets() = QJsonArray{
        QJsonObject{
            {QStringLiteral("id"), 15},
            {QStringLiteral("category"), QStringLiteral("online")},
            {QStringLiteral("status"), QStringLiteral("pending")},
            {QStringLiteral("created_at_jalali"), QStringLiteral("1405/09/20")},
            {QStringLiteral("description"),
             QStringLiteral("سامانه‌ی ثبت سند هنگام امضا پیام خطا می‌دهد.")},
            {QStringLiteral("admin_note"), QJsonValue::Null}},
        QJsonObject{{QStringLiteral("id"), 12},
                    {QStringLiteral("category"), QStringLiteral("onsite")},
                    {QStringLiteral("status"), QStringLiteral("completed")},
                    {QStringLiteral("created_at_jalali"), QStringLiteral("1405/09/02")},
                    {QStringLiteral("description"), QStringLiteral("نصب چاپگر جدید دفترخانه")},
                    {QStringLiteral("admin_note"), QStringLiteral("کارشناس در محل حاضر شد و چاپگر نصب شد.")}},
        QJsonObject{{QStringLiteral("id"), 9},
                    {QStringLiteral("category"), QStringLiteral("sample_document")},
                    {QStringLiteral("status"), QStringLiteral("coordinated")},
                    {QStringLiteral("created_at_jalali"), QStringLiteral("1405/08/14")},
                    {QStringLiteral("description"), QString()},
                    {QStringLiteral("admin_note"),
                     QStringLiteral("نمونه‌ی وکالت‌نامه به کتابخانه افزوده شد.")}},
        QJsonObject{{QStringLiteral("id"), QStringLiteral("7")},
                    {QStringLiteral("category"), QStringLiteral("equipment")},
                    {QStringLiteral("status"), QStringLiteral("rejected")},
                    {QStringLiteral("created_at_jalali"), QStringLiteral("1405/07/30")}},
    };
}

bool answerSupport(const QString &action, const QUrlQuery &form, QByteArray *body)
{
    loadTickets();
    const auto field = [&form](const char *name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    if (action == QStringLiteral("get_my_tickets")) {
        *body = json({{QStringLiteral("success"), true}, {QStringLiteral("tickets"), tickets()}});
        return true;
    }
    if (action == QStringLiteral("create")) {
        // New ids start at 16 or one past the largest existing id. toVariant().toInt() also reads
        // the string id "7" as 7. With ids 15, 12, 9 and "7", the first create gets 16 and the
        // next gets 17.
        int next = 16;
        for (const QJsonValue &v : tickets())
            next = qMax(next, v.toObject().value(QStringLiteral("id")).toVariant().toInt() + 1);
        // Prepended so the newest entry comes first; a missing category or description is stored
        // as an empty string.
        tickets().prepend(QJsonObject{{QStringLiteral("id"), next},
                                      {QStringLiteral("category"), field("category")},
                                      {QStringLiteral("status"), QStringLiteral("pending")},
                                      {QStringLiteral("created_at_jalali"), QStringLiteral("1405/09/23")},
                                      {QStringLiteral("description"), field("description")},
                                      {QStringLiteral("admin_note"), QJsonValue::Null}});
        *body = json({{QStringLiteral("success"), true},
                      {QStringLiteral("message"), QStringLiteral("درخواست شما با موفقیت ثبت شد")}});
        return true;
    }
    return false;
}

// 41 sample documents in two categories (a few without one), for paging and search.
bool answerDocuments(const QString &action, const QUrlQuery &form, QByteArray *body)
{
    const auto field = [&form](const char *name) {
        return form.queryItemValue(QString::fromLatin1(name), QUrl::FullyDecoded);
    };
    // Each category's position is its id minus one, which the category_title lookup below depends
    // on.
    const QJsonArray categories{
        QJsonObject{{QStringLiteral("id"), 1}, {QStringLiteral("title"), QStringLiteral("وکالت‌نامه")}},
        QJsonObject{{QStringLiteral("id"), 2}, {QStringLiteral("title"), QStringLiteral("Lease Contracts")}}};
    if (action == QStringLiteral("get_categories")) {
        *body = json({{QStringLiteral("success"), true}, {QStringLiteral("categories"), categories}});
        return true;
    }
    if (action != QStringLiteral("get_documents"))
        return false;
    QJsonArray matching;
    const QString search = field("search");
    const QString category = field("category_id");
    for (int i = 1; i <= 41; ++i) {
        // Every multiple of 5 has no category, odd numbers go to 2 and even numbers to 1: 3 gives
        // 2, 4 gives 1 and 10 gives 0. That leaves 8 of the 41 uncategorized.
        const int categoryId = i % 5 == 0 ? 0 : (i % 2) + 1;
        const QString title = categoryId == 2
            ? QStringLiteral("Lease contract sample %1").arg(i)
            : QStringLiteral("نمونه‌ی وکالت‌نامه‌ی شماره‌ی %1").arg(i);
        // Filtering compares toInt of category_id with the category id, so "0" or a non-numeric
        // value selects the uncategorized documents.
        if (!category.isEmpty() && category.toInt() != categoryId)
            continue;
        if (!search.isEmpty() && !title.contains(search, Qt::CaseInsensitive))
            continue;
        QJsonObject document{
            {QStringLiteral("title"), title},
            {QStringLiteral("content"),
             QStringLiteral(
                 "بسمه تعالی\nاینجانب ... فرزند ... به شماره‌ی ملی ...\n"
                 "به موجب این سند به ... وکالت می‌دهم\nتا در همه‌ی امور ...\nمتن شماره‌ی %1")
                 .arg(i)},
            {QStringLiteral("category_title"),
             categoryId == 0 ? QJsonValue(QJsonValue::Null)
                             : categories.at(categoryId - 1).toObject().value(QStringLiteral("title"))}};
        matching.append(document);
    }
    // Unlike announcements, a missing per_page means 1 and page is not capped, so a page past the
    // end returns an empty slice.
    const int perPage = qMax(1, field("per_page").toInt());
    const int page = qMax(1, field("page").toInt());
    QJsonArray slice;
    for (int i = (page - 1) * perPage; i < qMin(int(matching.size()), page * perPage); ++i)
        slice.append(matching.at(i));
    *body = json({{QStringLiteral("success"), true},
                  {QStringLiteral("documents"), slice},
                  {QStringLiteral("total"), int(matching.size())}});
    return true;
}

} // namespace

// On false, status and body are left as they were and the caller must answer the request another
// way.
bool answer(const QString &dataDir, const QString &endpoint, const QString &action, const QUrlQuery &form, int *status,
            QByteArray *body)
{
    if (endpoint == QStringLiteral("/announcements")) {
        // Loads before the action is checked, so even an unknown announcements action builds the
        // store.
        loadAnnouncements(dataDir);
        if (answerAnnouncements(action, form, body)) {
            *status = 200;
            return true;
        }
    }
    if (endpoint == QStringLiteral("/documents") && answerDocuments(action, form, body)) {
        *status = 200;
        return true;
    }
    if (endpoint == QStringLiteral("/support") && answerSupport(action, form, body)) {
        *status = 200;
        return true;
    }
    return false;
}

// Both stores become empty and rebuild on their next use, which discards any read marks and
// created support entries.
void reset()
{
    announcements() = {};
    tickets() = {};
}

} // namespace ServiceHandlers
