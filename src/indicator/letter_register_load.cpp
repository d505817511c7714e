/*
 * Gathers one register page from the letter store in a single call: the requested page, or the
 * last page when the request lies past the end, plus statistics, saved contacts and whether the
 * letterhead is missing or fails its rules.
 */
#include "indicator/letter_register_load.h"

namespace velunor {

// With 45 letters, (45 + 19) / 20 = 3 pages; with 0 letters the answer is still 1, so an empty
// register has one page.
int LetterRegister::pageCount(int total) { return total <= 0 ? 1 : (total + PageSize - 1) / PageSize; }

LetterRegisterLoad LetterRegister::load(LetterStore letters, const QString &root, int page, const LetterQuery &query)
{
    if (!letters.isReady(root))
        throw LetterException(QStringLiteral(
            "جدول‌های دفتر اندیکاتور در بایگانی ساخته نشده‌اند. نرم‌افزار را ری‌استارت کنید."));
    LetterRegisterLoad result;
    result.pageNumber = page;
    result.page = letters.page(root, page, PageSize, query);
    const int pages = pageCount(result.page.total);
    // With 3 pages, a request for page 5 is asked again as page 3 and reported as page 3.
    if (pages < page && page > 1) {
        result.pageNumber = pages;
        result.page = letters.page(root, pages, PageSize, query);
    }
    result.stats = letters.stats(root);
    result.contacts = letters.contacts(root);
    const std::optional<Letterhead> letterhead = letters.loadLetterhead(root);
    result.letterheadMissing = !letterhead || !LetterheadRules::validate(*letterhead).isEmpty();
    return result;
}

} // namespace velunor
