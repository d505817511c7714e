/*
 * Maps letter kinds and statuses to their display labels. The six status values and their labels
 * sit in one table built on first use. letterStatuses, isLetterStatus and letterStatusLabel all
 * read that table, so a row added there becomes listed, accepted and labelled in one step.
 */
#include "core_archive/letter_kinds.h"

#include <QList>

namespace velunor {

QString letterKindLabel(const QString &kind)
{
    return kind == LetterKind::Out ? QStringLiteral("صادره") : QStringLiteral("وارده");
}

namespace {
struct StatusEntry {
    QString value;
    QString label;
};

const QList<StatusEntry> &statusTable()
{
    static const QList<StatusEntry> table = {
        {QStringLiteral("sent"), QStringLiteral("ارسال شده")},
        {QStringLiteral("needs_reply"), QStringLiteral("نیازمند پاسخ")},
        {QStringLiteral("final"), QStringLiteral("ثبت نهایی")},
        {QStringLiteral("archived"), QStringLiteral("بایگانی شده")},
        {QStringLiteral("draft"), QStringLiteral("پیش نویس")},
        {QStringLiteral("reviewing"), QStringLiteral("در حال بررسی")},
    };
    return table;
}
} // namespace

const QStringList &letterStatuses()
{
    // Built once from the table on first call, so choosers list statuses in the table's row order.
    static const QStringList values = [] {
        QStringList out;
        for (const StatusEntry &e : statusTable())
            out << e.value;
        return out;
    }();
    return values;
}

bool isLetterStatus(const QString &status) { return letterStatuses().contains(status); }

QString letterStatusLabel(const QString &status)
{
    for (const StatusEntry &e : statusTable())
        if (e.value == status)
            return e.label;
    return status;
}

} // namespace velunor
