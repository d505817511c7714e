/*
 * Checks an archive root for damage and builds a text of its state that two runs can be compared
 * by. check() first scans the tree for broken JSON, PDF and PNG files under final names. Then, if
 * the index file exists, it opens the index and checks the pdf, document, delivery, letter and
 * attachment rows against their files and meta.json, adding each problem as one line to a shared
 * list. archiveSnapshot() lists the files with size and hash, then the index's records, and
 * renames letter and attachment uids by rank. Both close the index before returning, also after a
 * throw.
 */
#include "archive_consistency.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSqlQuery>

#include "core_archive/archive_database.h"
#include "core_archive/archive_paths.h"
#include "core_archive/ordered_json.h"

namespace velunor::test {

namespace {

// Gives an empty string when the file can't be opened, so a missing file never matches a recorded
// hash that is not empty. Otherwise the file is streamed through addData and the digest is
// returned as hex.
QString sha256Of(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// Gives nullopt for an unreadable file, otherwise the parse result of its whole contents; callers
// still test that result with is_object.
std::optional<OrderedJson> readJson(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return ArchiveJson::parse(file.readAll());
}

// True for the .archive folder and anything beneath it. Because the prefix includes the slash, a
// name like .archived/x does not match.
bool isSystemPath(const QString &rel)
{
    return rel.startsWith(QLatin1String(".archive/")) || rel == QLatin1String(".archive");
}

// Files under final names that are cut short or broken.
void checkTree(const QString &root, QStringList &problems)
{
    // Hidden files are listed and symlinks are not, so dot-files are checked but no link is
    // followed.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = ArchivePaths::relative(root, path);
        // *.tmp files are skipped because a partial temporary file is an allowed state after an
        // interruption; only final names must be whole.
        if (isSystemPath(rel) || rel.endsWith(QLatin1String(".tmp")))
            continue;
        // Extensions are matched without regard to case, so SCAN.PDF is checked like scan.pdf.
        const QString lower = rel.toLower();
        if (lower.endsWith(QLatin1String(".json"))) {
            const auto json = readJson(path);
            // A file that parses but is an array or a scalar is reported as partial too.
            if (!json || !json->is_object())
                problems << QStringLiteral("partial JSON file: ") + rel;
        } else if (lower.endsWith(QLatin1String(".pdf"))) {
            QFile file(path);
            if (!file.open(QIODevice::ReadOnly)) {
                problems << QStringLiteral("unreadable PDF: ") + rel;
                continue;
            }
            // A PDF must start with %PDF and have %%EOF in its last 32 bytes. For a 20-byte file,
            // seek(max(0, 20 - 32)) = 0, so the tail is the whole file.
            const QByteArray head = file.read(5);
            const qint64 size = file.size();
            file.seek(qMax<qint64>(0, size - 32));
            const QByteArray tail = file.readAll();
            if (!head.startsWith("%PDF") || !tail.contains("%%EOF"))
                problems << QStringLiteral("partial PDF: ") + rel;
        } else if (lower.endsWith(QLatin1String(".png"))) {
            // A file is reported when QImage cannot load it into an image.
            if (QImage(path).isNull())
                problems << QStringLiteral("partial PNG: ") + rel;
        }
    }
}

// Checks one row's file. When absoluteInside gives no path, or the path is not a regular file, the
// file is reported missing and the other checks are skipped. A negative size skips the size check,
// and a null or empty sha skips the hash check.
void checkFile(const QString &root, const QString &rel, const std::optional<QString> &sha, qint64 size,
               const QString &what, QStringList &problems)
{
    const auto path = ArchivePaths::absoluteInside(root, rel);
    if (!path || !QFileInfo(*path).isFile()) {
        problems << QStringLiteral("%1: missing file %2").arg(what, rel);
        return;
    }
    if (size >= 0 && QFileInfo(*path).size() != size)
        problems << QStringLiteral("%1: size differs for %2").arg(what, rel);
    if (sha && !sha->isEmpty() && sha256Of(*path) != *sha)
        problems << QStringLiteral("%1: SHA-256 differs for %2").arg(what, rel);
}

// Reads relDir/meta.json and reports it under `what` when it is absent, unparsable or not an
// object. On nullopt, callers skip that record's meta checks.
std::optional<OrderedJson> metaOf(const QString &root, const QString &relDir, const QString &what,
                                  QStringList &problems)
{
    const auto path = ArchivePaths::absoluteInside(root, relDir + QStringLiteral("/meta.json"));
    const auto json = path ? readJson(*path) : std::nullopt;
    if (!json || !json->is_object()) {
        problems << QStringLiteral("%1: meta.json missing or not whole in %2").arg(what, relDir);
        return std::nullopt;
    }
    return json;
}

// With `complete` set, each document and delivery meta.json must also equal what its row writes.
// Without it, a meta.json only has to name its own record.
QStringList check(const QString &root, bool complete)
{
    QStringList problems;
    checkTree(root, problems);
    // With no index file, the tree scan's findings are all that is returned.
    if (!QFileInfo::exists(ArchivePaths::dbPath(root)))
        return problems;

    ArchiveDatabase db;
    // An exception while opening or reading the index ends the row checks and becomes one "index
    // unreadable" line. The problems found before it are kept.
    try {
        db.initialize(root);
        // PDF rows carry a size but no hash, so only presence and size are checked.
        for (const PdfRecord &pdf : db.pdfs().getAllPdfs())
            checkFile(root, pdf.relPath, std::nullopt, pdf.fileSize, QStringLiteral("pdf ") + pdf.fileName, problems);
        for (const DocumentRecord &doc : db.documents().getAllDocuments()) {
            const QString what = QStringLiteral("document ") + doc.docId;
            // Only parties with a video file name have a file to check, and neither size nor hash
            // is compared for it.
            for (const PersonRecord &person : doc.people)
                if (person.videoFileName)
                    checkFile(root, *person.videoFileName, std::nullopt, -1, what, problems);
            const auto meta = metaOf(root, doc.relDir, what, problems);
            if (!meta)
                continue;
            // A meta.json that names another docId or uid is reported. Because of the else, the
            // full comparison runs only for a meta.json that names its own record.
            if (ArchiveJson::toQString(meta->value("docId", OrderedJson())) != doc.docId
                || ArchiveJson::toQString(meta->value("uid", OrderedJson())) != doc.uid)
                problems << what + QStringLiteral(": meta.json names another record");
            else if (complete && *meta != doc.toMetaJson())
                problems << what + QStringLiteral(": meta.json differs from its row");
        }
        for (const DeliveryRecord &delivery : db.deliveries().getAllDeliveries()) {
            const QString what = QStringLiteral("delivery ") + delivery.uid;
            // Delivery files have a recorded SHA-256 but no size, hence -1.
            if (delivery.fingerprintFile)
                checkFile(root, *delivery.fingerprintFile, delivery.fingerprintSha256, -1, what, problems);
            if (delivery.pdfFile)
                checkFile(root, *delivery.pdfFile, delivery.pdfSha256, -1, what, problems);
            const auto meta = metaOf(root, delivery.relDir, what, problems);
            if (!meta)
                continue;
            if (ArchiveJson::toQString(meta->value("uid", OrderedJson())) != delivery.uid)
                problems << what + QStringLiteral(": meta.json names another record");
            else if (complete && *meta != delivery.toMetaJson())
                problems << what + QStringLiteral(": meta.json differs from its row");
        }
        // The letters tables are read with raw SQL, and only when a letters table exists; an index
        // without one passes this part.
        QSqlDatabase &sql = db.require();
        if (sql.tables().contains(QStringLiteral("letters"))) {
            QSqlQuery letters(sql);
            // ORDER BY id keeps the order of the problems the same from run to run.
            letters.exec(QStringLiteral("SELECT uid, rel_dir FROM letters ORDER BY id"));
            while (letters.next()) {
                const QString uid = letters.value(0).toString();
                const QString relDir = letters.value(1).toString();
                const QString what = QStringLiteral("letter ") + uid;
                const auto meta = metaOf(root, relDir, what, problems);
                // A letter's meta.json is checked only for its uid, even in complete mode.
                if (meta && ArchiveJson::toQString(meta->value("uid", OrderedJson())) != uid)
                    problems << what + QStringLiteral(": meta.json names another record");
            }
            QSqlQuery files(sql);
            files.exec(
                QStringLiteral("SELECT l.uid, l.rel_dir, a.file_name, a.size, a.sha256 FROM letter_attachments a "
                               "JOIN letters l ON l.id = a.letter_id ORDER BY a.id"));
            while (files.next()) {
                // An attachment's path is its letter's rel_dir joined with file_name.
                const QString rel = files.value(1).toString() + QLatin1Char('/') + files.value(2).toString();
                // A NULL sha256 column becomes nullopt, so checkFile skips the hash check.
                const std::optional<QString> sha = files.value(4).isNull()
                    ? std::nullopt
                    : std::optional<QString>(files.value(4).toString());
                checkFile(root, rel, sha, files.value(3).toLongLong(),
                          QStringLiteral("letter ") + files.value(0).toString(), problems);
            }
        }
    } catch (const std::exception &e) {
        problems << QStringLiteral("index unreadable: ") + QString::fromUtf8(e.what());
    }
    // Reached after both a normal pass and a caught exception, so the index is always closed
    // before returning.
    db.close();
    return problems;
}

} // namespace

// The state an interrupted task may leave: meta.json only has to name its own record.
QStringList checkArchive(const QString &root) { return check(root, false); }

QStringList checkArchiveComplete(const QString &root) { return check(root, true); }

// Builds the text in three steps: collect the lines, sort and join them, then replace uids and
// sort again. The second sort is needed because the renaming changes the text that each line sorts
// by.
QString archiveSnapshot(const QString &root)
{
    QStringList lines;
    // Letters and attachments made by two runs of one fixture differ only in
    // their uids: each is named by its place in a stable order instead.
    QList<QPair<QString, QString>> renames;
    // Same walk as checkTree: hidden files are included and symlinks are not.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::NoSymLinks, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = ArchivePaths::relative(root, path);
        if (isSystemPath(rel))
            continue;
        // A meta.json keeps only its path, because its contents change with write times; every
        // other file adds its size and hash.
        if (rel.endsWith(QLatin1String("/meta.json")))
            lines << QStringLiteral("file %1").arg(rel); // holds times of writing
        else
            lines << QStringLiteral("file %1 %2 %3").arg(rel).arg(QFileInfo(path).size()).arg(sha256Of(path));
    }
    // Without an index the snapshot is the file list alone.
    if (QFileInfo::exists(ArchivePaths::dbPath(root))) {
        ArchiveDatabase db;
        try {
            db.initialize(root);
            // One line per row with the compared fields. The order getAllPdfs gives does not
            // matter, because the lines are sorted later.
            for (const PdfRecord &pdf : db.pdfs().getAllPdfs())
                lines << QStringLiteral("pdf %1 %2 %3/%4/%5 %6 %7")
                             .arg(pdf.fileName, pdf.relPath)
                             .arg(pdf.jy)
                             .arg(pdf.jm)
                             .arg(pdf.jd)
                             .arg(pdf.fileSize)
                             .arg(pdf.dateSource);
            for (const DocumentRecord &doc : db.documents().getAllDocuments()) {
                QStringList people;
                // Each party is its fields joined by '|', with an empty field for a missing
                // national id or video. The parties are joined by ';' in stored order, so a change
                // in party order changes the line.
                for (const PersonRecord &p : doc.people)
                    people << QStringLiteral("%1|%2|%3|%4")
                                  .arg(p.fullName, p.nationalId.value_or(QString()))
                                  .arg(p.recorded)
                                  .arg(p.videoFileName.value_or(QString()));
                lines << QStringLiteral("document %1 %2 %3 %4/%5/%6 %7")
                             .arg(doc.docId, doc.docType, doc.relDir)
                             .arg(doc.jy)
                             .arg(doc.jm)
                             .arg(doc.jd)
                             .arg(people.join(QLatin1Char(';')));
            }
            for (const DeliveryRecord &d : db.deliveries().getAllDeliveries())
                lines << QStringLiteral("delivery %1 %2 %3 %4 %5 %6")
                             .arg(d.uid, d.fullName, d.docNumber, d.relDir, d.fingerprintSha256.value_or(QString()),
                                  d.pdfSha256.value_or(QString()));
            QSqlDatabase &sql = db.require();
            if (sql.tables().contains(QStringLiteral("letters"))) {
                QSqlQuery q(sql);
                // Nine columns joined by '|'; the loop bound 9 must match the column count of this
                // SELECT.
                q.exec(QStringLiteral("SELECT uid, kind, number, jy, jm, jd, party, subject, rel_dir FROM letters"));
                while (q.next()) {
                    QStringList cells;
                    for (int i = 0; i < 9; ++i)
                        cells << q.value(i).toString();
                    lines << QStringLiteral("letter ") + cells.join(QLatin1Char('|'));
                }
                // The two uids of each link are sorted, so a link stored as a→b or as b→a gives
                // the same line.
                q.exec(QStringLiteral("SELECT a.uid, b.uid FROM letter_links k JOIN letters a ON a.id = k.letter_a "
                                      "JOIN letters b ON b.id = k.letter_b"));
                while (q.next()) {
                    QStringList pair{q.value(0).toString(), q.value(1).toString()};
                    pair.sort();
                    lines << QStringLiteral("link ") + pair.join(QLatin1Char('|'));
                }
                q.exec(QStringLiteral("SELECT name FROM letter_contacts"));
                while (q.next())
                    lines << QStringLiteral("contact ") + q.value(0).toString();
                // Only meta keys beginning with "letter" are listed, so other meta entries don't
                // make two snapshots differ.
                q.exec(QStringLiteral("SELECT key, value FROM meta WHERE key LIKE 'letter%' ORDER BY key"));
                while (q.next())
                    lines << QStringLiteral("meta %1 %2").arg(q.value(0).toString(), q.value(1).toString());
                // Letters are ranked by their content fields, not by uid or id, so two runs that
                // create the same letters give them the same names. For example, the first letter
                // in this order has its uid replaced by <letter 1> wherever it appears.
                q.exec(QStringLiteral("SELECT uid FROM letters ORDER BY kind, number, jy, jm, jd, subject"));
                for (int n = 1; q.next(); ++n)
                    renames.append({q.value(0).toString(), QStringLiteral("<letter %1>").arg(n)});
                // Attachments are ranked in the same way by their letter's kind and number, then
                // by original name and size.
                q.exec(QStringLiteral("SELECT a.uid FROM letter_attachments a JOIN letters l ON l.id = a.letter_id"
                                      " ORDER BY l.kind, l.number, a.original_name, a.size"));
                for (int n = 1; q.next(); ++n)
                    renames.append({q.value(0).toString(), QStringLiteral("<attachment %1>").arg(n)});
            }
        } catch (const std::exception &e) {
            lines << QStringLiteral("index unreadable: ") + QString::fromUtf8(e.what());
        }
        db.close();
    }
    QString text;
    lines.sort();
    text = lines.join(QLatin1Char('\n'));
    // Longer uids first, so no uid is cut by a shorter one it starts with.
    std::sort(renames.begin(), renames.end(),
              [](const auto &a, const auto &b) { return a.first.size() > b.first.size(); });
    // Every occurrence is replaced, in file paths and in letter and link lines alike. Empty uids
    // are passed over.
    for (const auto &[uid, name] : std::as_const(renames))
        if (!uid.isEmpty())
            text.replace(uid, name);
    // Sorting again after renaming makes the line order independent of the uids, which decided the
    // first order.
    QStringList sorted = text.split(QLatin1Char('\n'));
    sorted.sort();
    return sorted.join(QLatin1Char('\n'));
}

} // namespace velunor::test
