/*
 * Fills an archive index with a fixed, repeatable register for the benchmarks, inserting rows
 * straight through SQL rather than through the archive's own save code. seed() initializes the
 * index at root and then, inside one transaction, writes contacts, letters, links and attachments
 * in that order with prepared statements. Every random choice comes from one mt19937 seeded with
 * 42, so each run produces the same rows. Each insert goes through exec(), which stops the process
 * at the first failed statement. The normalized columns are filled with LetterText::norm, the same
 * function the benchmarks use to build their party filters.
 */
#pragma once

// A large register for the benchmarks: 100,000 letters, 30,000 links, 2,000 saved
// names and 40,000 attachment rows, written straight into the index.
#include <random>

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/letter_text.h"

namespace velunor::bench {

using namespace Qt::StringLiterals;

inline constexpr int Letters = 100'000;
inline constexpr int Links = 30'000;
inline constexpr int Contacts = 2'000;
inline constexpr int Attachments = 40'000;

// The same i always gives the same name, so a benchmark can name a seeded contact, as
// contactName(77) does.
inline QString contactName(int i) { return u"اداره کل ثبت اسناد شماره %1"_s.arg(i); }

inline void exec(QSqlQuery &q)
{
    // Stops the whole process, so a half-filled archive is never benchmarked.
    if (!q.exec())
        qFatal("seed failed: %s", qPrintable(q.lastError().text()));
}

inline void seed(ArchiveDatabase &index, const QString &root)
{
    QSqlDatabase &db = index.initialize(root);
    // Every row draws from this engine in a fixed order; adding or moving a call to rng() changes
    // all later rows.
    std::mt19937 rng(42);
    const QString body
        = QString(
              u"بدینوسیله به استحضار می‌رساند که درخواست شماره مذکور بررسی شد. "_s)
              .repeated(8);
    // One transaction around all inserts; it is committed only at the end.
    db.transaction();
    QSqlQuery contact(db);
    contact.prepare(u"INSERT INTO letter_contacts (name, name_norm, created_at) VALUES (?, ?, ?)"_s);
    for (int i = 1; i <= Contacts; ++i) {
        contact.addBindValue(contactName(i));
        contact.addBindValue(LetterText::norm(contactName(i)));
        contact.addBindValue(u"2024-01-01T00:00:00.000"_s);
        exec(contact);
    }
    QSqlQuery letter(db);
    letter.prepare(u"INSERT INTO letters (uid, kind, number, number_year, number_seq, jy, jm, jd, jym, time_hm, party, "
                   "party_norm, status, subject, subject_norm, body, rel_dir, created_at, updated_at) "
                   "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
    // One counter per year from 1400 to 1404, indexed by year - 1400.
    int seq[5] = {0, 0, 0, 0, 0};
    for (int i = 0; i < Letters; ++i) {
        const int year = 1400 + int(rng() % 5);
        const int month = 1 + int(rng() % 12);
        // Days stop at 29, so every year, month and day drawn is a valid date.
        const int day = 1 + int(rng() % 29);
        const bool out = rng() % 2 == 0;
        const QString uid = u"bench%1"_s.arg(i, 12, 10, QLatin1Char('0'));
        const QString party = contactName(1 + int(rng() % Contacts));
        const QString subject = u"پیرو نامه موضوع %1 درباره پرونده %2"_s.arg(i % 997).arg(rng() % 100000);
        // Only outgoing letters take a sequence. The third outgoing letter of 1402 gets s = 3 and
        // the number "14023".
        const int s = out ? ++seq[year - 1400] : 0;
        letter.addBindValue(uid);
        letter.addBindValue(out ? u"out"_s : u"in"_s);
        letter.addBindValue(out ? u"%1%2"_s.arg(year).arg(s) : u"%1/%2"_s.arg(rng() % 900 + 100).arg(i));
        // Incoming letters store a typed integer null in number_year and number_seq.
        letter.addBindValue(out ? QVariant(year) : QVariant(QMetaType::fromType<int>()));
        letter.addBindValue(out ? QVariant(s) : QVariant(QMetaType::fromType<int>()));
        letter.addBindValue(year);
        letter.addBindValue(month);
        letter.addBindValue(day);
        letter.addBindValue(year * 100 + month);
        // Hours and minutes as four digits padded with zeros: 9 and 5 give "0905".
        letter.addBindValue(
            u"%1%2"_s.arg(rng() % 24, 2, 10, QLatin1Char('0')).arg(rng() % 60, 2, 10, QLatin1Char('0')));
        letter.addBindValue(party);
        letter.addBindValue(LetterText::norm(party));
        // Picks one of the first six entries, so letterStatuses() must hold at least six.
        letter.addBindValue(letterStatuses().at(int(rng() % 6)));
        letter.addBindValue(subject);
        letter.addBindValue(LetterText::norm(subject));
        letter.addBindValue(body);
        // For example, "letters/1402/1402-03/bench000000000007".
        letter.addBindValue(u"letters/%1/%1-%2/%3"_s.arg(year).arg(month, 2, 10, QLatin1Char('0')).arg(uid));
        letter.addBindValue(u"2024-01-01T00:00:00.000"_s);
        letter.addBindValue(u"2024-01-01T00:00:00.000"_s);
        exec(letter);
    }
    QSqlQuery link(db);
    link.prepare(u"INSERT OR IGNORE INTO letter_links (letter_a, letter_b, created_at) VALUES (?, ?, ?)"_s);
    for (int i = 0; i < Links; ++i) {
        const int a = 1 + int(rng() % (Letters - 1));
        // a runs from 1 to Letters - 1, and b from a + 1 to a + min(50, Letters - a), so b stays
        // above a and never exceeds Letters. For a = 99,999, b is 100,000. INSERT OR IGNORE drops
        // repeated pairs, so the table may end up with fewer than 30,000 links.
        const int b = a + 1 + int(rng() % std::min(50, Letters - a));
        link.addBindValue(a);
        link.addBindValue(b);
        link.addBindValue(u"2024-01-01T00:00:00.000"_s);
        exec(link);
    }
    QSqlQuery att(db);
    att.prepare(u"INSERT INTO letter_attachments (uid, letter_id, file_name, original_name, mime, size, sha256, "
                "uploaded_at) VALUES (?, ?, ?, 'scan.pdf', 'application/pdf', ?, NULL, '2024-01-01T00:00:00.000')"_s);
    for (int i = 0; i < Attachments; ++i) {
        const QString uid = u"attbench%1"_s.arg(i, 9, 10, QLatin1Char('0'));
        att.addBindValue(uid);
        // Letter ids are drawn from 1 to Letters, matching the number of letters inserted above.
        att.addBindValue(1 + int(rng() % Letters));
        att.addBindValue(u"att_"_s + uid + u".pdf"_s);
        att.addBindValue(int(rng() % 2'000'000));
        exec(att);
    }
    db.commit();
}

} // namespace velunor::bench
