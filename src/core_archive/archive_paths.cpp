/*
 * Builds and checks the archive's relative and absolute paths and the names within them. Record
 * folders follow the form kind/YYYY/YYYY-MM/name, and names are checked or sanitised against
 * Windows naming rules so that an archive stays usable if it is moved there. The containment guard
 * (isInside, absoluteInside, FilesInside) compares normalised paths: separators unified, Windows
 * trailing dots and spaces dropped, made absolute, cleaned and, where the rules fold case,
 * lower-cased. Links are resolved by resolvedPath and the result is checked against the canonical
 * root. stampFromPdfName reads a date from a PDF name and falls back to the file time, then to the
 * current time.
 */
#include "core_archive/archive_paths.h"

#include <algorithm>

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include "core_archive/atomic_file.h"

namespace velunor {

namespace {

// rightJustified pads but never cuts: pad(7, 2) gives "07", while pad(12345, 4) stays "12345".
QString pad(int value, int width) { return QString::number(value).rightJustified(width, QLatin1Char('0')); }

bool matchesWhole(const QRegularExpression &re, const QString &text) { return re.match(text).hasMatch(); }

QRegularExpression whole(const QString &pattern)
{
    // anchoredPattern wraps the pattern in \A(?:...)\z, so a match only counts when it covers the
    // whole text.
    return QRegularExpression(QRegularExpression::anchoredPattern(pattern));
}

bool isAbsoluteUnder(const QString &path, const PathRules &rules)
{
    // This runs after backslashes were turned into "/", so "C:\x" qualifies as "C:/x". A
    // drive-relative "C:x" does not count as absolute and is joined to the current folder.
    if (path.startsWith(QLatin1Char('/')))
        return true;
    return rules.backslashIsSeparator && path.size() >= 3 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':')
        && path.at(2) == QLatin1Char('/');
}

// Only ASCII A to Z are folded, by adding 32 to the code unit; every other letter is compared
// exactly as written.
QString foldLatinCase(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + ('a' - 'A'));
    }
    return out;
}

// Windows drops trailing dots and spaces from every segment before it resolves
// "." and "..": "a/.. /x" climbs like "a/../x". A segment of dots and spaces only
// is taken as ".." when it holds two dots or more, so the guard never sees less
// climbing than Windows does.
QString windowsSegments(const QString &path)
{
    QStringList segments = path.split(QLatin1Char('/'));
    for (QString &segment : segments) {
        qsizetype end = segment.size();
        while (end > 0 && (segment.at(end - 1) == QLatin1Char('.') || segment.at(end - 1) == QLatin1Char(' ')))
            --end;
        // Segments with nothing trailing to drop are left alone.
        if (end == segment.size())
            continue;
        // A segment that keeps a name loses only its trailing dots and spaces: "b. " becomes "b".
        if (end > 0) {
            segment.truncate(end);
            continue;
        }
        // A segment of dots and spaces only becomes ".." when it holds two dots or more (". ."
        // gives ".."), "." when it holds one, and empty when it holds only spaces; cleanPath later
        // removes empty segments.
        const qsizetype dots = segment.count(QLatin1Char('.'));
        segment = dots >= 2 ? QStringLiteral("..") : dots == 1 ? QStringLiteral(".") : QString();
    }
    return segments.join(QLatin1Char('/'));
}

// A segment made of dots and spaces only moves through folders (windowsSegments
// reads it), it names nothing.
bool isNavigation(const QString &segment)
{
    return std::all_of(segment.begin(), segment.end(),
                       [](QChar c) { return c == QLatin1Char('.') || c == QLatin1Char(' '); });
}

// The names of a path as written, before Windows drops their trailing dots and
// spaces: those beneath the root when the path starts with it, else all but a drive.
QStringList writtenNames(const QString &root, QString path, const PathRules &rules)
{
    QString base = root;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    base.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // Trailing separators are dropped so that the "base/" prefix test below also works for a root
    // given as "C:/arch/".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const Qt::CaseSensitivity cs = rules.caseInsensitive ? Qt::CaseInsensitive : Qt::CaseSensitive;
    QStringList names;
    // With root "C:\arch" and path "C:\arch\x.\y", the names are "x." and "y", still with the
    // trailing dot that the check in isInside must see.
    if (path.startsWith(base + QLatin1Char('/'), cs)) {
        names = path.mid(base.size() + 1).split(QLatin1Char('/'));
    } else {
        names = path.split(QLatin1Char('/'));
        // A leading "C:" is a drive, not a name, so it is removed.
        if (!names.isEmpty() && names.first().size() == 2 && names.first().at(1) == QLatin1Char(':'))
            names.removeFirst();
    }
    // Empty segments also go, since std::all_of is true for an empty string.
    names.removeIf(isNavigation);
    return names;
}

QString normalised(QString path, const PathRules &rules)
{
    // windowsSegments runs before cleanPath, so "a/.. /x" is cleaned as "a/../x" and climbs the
    // way Windows would.
    if (rules.backslashIsSeparator) {
        path.replace(QLatin1Char('\\'), QLatin1Char('/'));
        path = windowsSegments(path);
    }
    if (!isAbsoluteUnder(path, rules))
        path = QDir::currentPath() + QLatin1Char('/') + path;
    path = QDir::cleanPath(path);
    return rules.caseInsensitive ? foldLatinCase(path) : path;
}

} // namespace

PathRules PathRules::host()
{
#ifdef Q_OS_WIN
    return windows();
#else
    return posix();
#endif
}

// Paths inside the program use "/" on every system (Qt takes it on Windows too), so
// that a path built here compares equal with the same path from QDir or QFileInfo.
QString ArchivePaths::dbPath(const QString &root) { return systemDir(root) + QStringLiteral("/index.db"); }

QString ArchivePaths::systemDir(const QString &root) { return root + QStringLiteral("/.archive"); }

// A plain join with no cleaning or checks: a relPath of "../x" still points outside the root.
QString ArchivePaths::absolute(const QString &root, const QString &relPath)
{
    return root + QLatin1Char('/') + relPath;
}

// The path has to pass two tests: the lexical one, and again with links resolved against the
// canonical root. For a root that does not exist, canonicalFilePath is empty and only the lexical
// test applies.
std::optional<QString> ArchivePaths::absoluteInside(const QString &root, const QString &relPath)
{
    const QString path = absolute(root, relPath);
    if (!isInside(root, path))
        return std::nullopt;
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    if (!canonicalRoot.isEmpty() && !isInside(canonicalRoot, resolvedPath(normalised(path, PathRules::host()))))
        return std::nullopt;
    // The path that was checked: with "x/.." left in, the system would go through
    // x, and a link there may lead anywhere.
    return QDir::cleanPath(path);
}

// The root's normalised forms, each ending in "/", are computed once here. m_foldersInside keeps,
// for each folder met, whether it resolves inside the root, so files sharing a folder resolve
// links only once for as long as the object lives.
ArchivePaths::FilesInside::FilesInside(const QString &root)
    : m_root(root)
    , m_canonicalRoot(QFileInfo(root).canonicalFilePath())
{
    auto base = [](const QString &path) {
        QString out = normalised(path, PathRules::host());
        if (!out.endsWith(QLatin1Char('/')))
            out.append(QLatin1Char('/'));
        return out;
    };
    if (!root.isEmpty())
        m_rootBase = base(root);
    if (!m_canonicalRoot.isEmpty())
        m_canonicalBase = base(m_canonicalRoot);
}

bool ArchivePaths::FilesInside::isFile(const QString &relPath)
{
    const PathRules rules = PathRules::host();
    const QString path = absolute(m_root, relPath);
    // Where names fold or other separators count, each path takes the whole guard.
    if (rules.caseInsensitive || rules.backslashIsSeparator || m_canonicalRoot.isEmpty()) {
        const std::optional<QString> inside = absoluteInside(m_root, relPath);
        return inside && QFileInfo(*inside).isFile();
    }
    // isInside(m_root, path), with the root normalised once.
    const QString clean = normalised(path, rules);
    // The path must be strictly longer than the root base, so the root itself never counts as a
    // file inside.
    if (m_rootBase.isEmpty() || clean.size() <= m_rootBase.size() || !clean.startsWith(m_rootBase))
        return false;
    const QFileInfo file(clean);
    // A link in the last place may lead anywhere: resolved as a whole.
    if (file.isSymLink())
        return isInside(m_canonicalRoot, resolvedPath(clean)) && file.isFile();
    if (!file.isFile())
        return false;
    // The cleaned path's last part is a plain name (no "/", "." or ".."), so the
    // file lies inside exactly when its folder, links resolved, does.
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    const QString folder = clean.left(slash);
    auto known = m_foldersInside.constFind(folder);
    if (known == m_foldersInside.cend()) {
        QString resolved = normalised(resolvedPath(folder), rules);
        if (!resolved.endsWith(QLatin1Char('/')))
            resolved.append(QLatin1Char('/'));
        // The resolved folder gets a trailing "/" so that "/data/arch2/" is not taken for a folder
        // inside "/data/arch/".
        known = m_foldersInside.insert(folder, resolved.startsWith(m_canonicalBase));
    }
    return *known;
}

QString ArchivePaths::relative(const QString &root, const QString &absPath)
{
    // Example: root "/a" and "/a/b/c.pdf" give "b/c.pdf".
    QString rel = QDir(root).relativeFilePath(absPath);
    // Only where "\" separates folders; elsewhere it is part of a file name.
    if (PathRules::host().backslashIsSeparator)
        rel.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return rel;
}

bool ArchivePaths::isInside(const QString &root, const QString &path, const PathRules &rules)
{
    if (root.isEmpty() || path.isEmpty())
        return false;
    QString base = normalised(root, rules);
    const QString target = normalised(path, rules);
    if (!base.endsWith(QLatin1Char('/')))
        base.append(QLatin1Char('/'));
    // The base ends in "/", so "/arch2/x" does not count as inside "/arch", and the root itself is
    // not inside.
    if (target.size() <= base.size() || !target.startsWith(base))
        return false;
    // Every name below the root must be a Windows name, both as normalised and as written. "x./y"
    // fails because "x." is written with a trailing dot, even though its normalised form "x/y"
    // would pass.
    if (rules.windowsNames) {
        const QStringList inside = target.mid(base.size()).split(QLatin1Char('/'));
        const QStringList written = writtenNames(root, path, rules);
        const auto bad = [](const QString &name) { return !ArchivePaths::isWindowsName(name); };
        if (std::any_of(inside.begin(), inside.end(), bad) || std::any_of(written.begin(), written.end(), bad))
            return false;
    }
    return true;
}

// The longest existing prefix is made canonical and the part that does not exist yet is put back
// on unchanged. If "/link" points to "/data" and "new" does not exist, "/link/new/f" becomes
// "/data/new/f". When not even a top level exists, the cleaned absolute path comes back as it is.
QString ArchivePaths::resolvedPath(const QString &path)
{
    QString existing = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString rest;
    while (!QFileInfo::exists(existing)) {
        const int slash = existing.lastIndexOf(QLatin1Char('/'));
        if (slash <= 0)
            return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
        rest = existing.mid(slash) + rest;
        existing = existing.left(slash);
    }
    return QFileInfo(existing).canonicalFilePath() + rest;
}

bool ArchivePaths::isSameFolder(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const PathRules rules = PathRules::host();
    // Both sides are resolved and normalised the same way, so case differences (where names fold)
    // and links do not make one folder look like two.
    return normalised(resolvedPath(a), rules) == normalised(resolvedPath(b), rules);
}

bool ArchivePaths::isInsideFolder(const QString &root, const QString &folder)
{
    if (root.isEmpty() || folder.isEmpty())
        return false;
    // Either test is enough: the lexical one, or the same test once links on both sides are
    // resolved.
    return isInside(root, folder) || isInside(resolvedPath(root), resolvedPath(folder));
}

QString ArchivePaths::monthRelDir(const QString &kind, int monthKey)
{
    // monthKey holds the year times 100 plus the month: 140307 gives year "1403", month "07" and,
    // for kind "pdf", "pdf/1403/1403-07".
    const QString year = pad(monthKey / 100, 4);
    return kind + QLatin1Char('/') + year + QLatin1Char('/') + year + QLatin1Char('-') + pad(monthKey % 100, 2);
}

QString ArchivePaths::pdfRelPath(const JalaliStamp &stamp, const QString &fileName)
{
    return QStringLiteral("pdf/") + stamp.folderYear() + QLatin1Char('/') + stamp.folderMonth() + QLatin1Char('/')
        + fileName;
}

QString ArchivePaths::documentRelDir(const JalaliStamp &stamp, const QString &documentNumber)
{
    return QStringLiteral("video/") + stamp.folderYear() + QLatin1Char('/') + stamp.folderMonth() + QLatin1Char('/')
        + sanitizeSegment(documentNumber);
}

QString ArchivePaths::deliveryRelDir(const JalaliStamp &stamp, const QString &uid)
{
    return QStringLiteral("delivery/") + stamp.folderYear() + QLatin1Char('/') + stamp.folderMonth() + QLatin1Char('/')
        + uid;
}

QString ArchivePaths::letterRelDir(const JalaliStamp &stamp, const QString &uid)
{
    return QStringLiteral("letters/") + stamp.folderYear() + QLatin1Char('/') + stamp.folderMonth() + QLatin1Char('/')
        + uid;
}

QString ArchivePaths::videoRelPath(const QString &folder, const QString &fileName)
{
    return folder + QLatin1Char('/') + fileName;
}

QString ArchivePaths::letterFileRelPath(const QString &folder, const QString &fileName)
{
    return videoRelPath(folder, fileName);
}

bool ArchivePaths::isSafeUid(const QString &uid)
{
    // Only 6 to 40 lowercase ASCII letters and digits pass, so a uid can never hold a separator or
    // a dot.
    static const QRegularExpression re = whole(QStringLiteral("[a-z0-9]{6,40}"));
    return matchesWhole(re, uid);
}

bool ArchivePaths::isRecordFolder(const QString &relDir, const QString &kind)
{
    static const QRegularExpression re = whole(QStringLiteral("([a-z]+)/([0-9]{4})/([0-9]{4})-[0-9]{2}/([^/\\\\]+)"));
    const QRegularExpressionMatch m = re.match(relDir);
    // The kind must be the first segment, and the year folder must agree with the year in the
    // month folder: "pdf/1403/1403-07/x" passes, "pdf/1403/1402-07/x" fails. The last segment
    // holds no "/" or "\".
    if (!m.hasMatch() || m.captured(1) != kind || m.captured(2) != m.captured(3))
        return false;
    const QString name = m.captured(4);
    return name != QStringLiteral(".") && name != QStringLiteral("..");
}

bool ArchivePaths::isLetterAttachmentName(const QString &fileName)
{
    // Only lowercase names pass: "att_", 6 to 60 letters or digits, then one of four extensions;
    // "att_abc123.PDF" fails.
    static const QRegularExpression re = whole(QStringLiteral("att_[a-z0-9]{6,60}\\.(pdf|jpg|png|webp)"));
    return matchesWhole(re, fileName);
}

bool ArchivePaths::isDeliveryPdfName(const QString &fileName)
{
    static const QRegularExpression re = whole(QStringLiteral("delivery_[A-Za-z0-9_\\-]{1,80}\\.pdf"));
    return matchesWhole(re, fileName);
}

bool ArchivePaths::isDeliveryFingerprintName(const QString &fileName)
{
    return fileName == QStringLiteral("fingerprint.png");
}

bool ArchivePaths::isSafeFileName(const QString &fileName, const PathRules &rules)
{
    // Names must be 1 to 120 characters long; a leading dot is refused, which keeps out hidden
    // names too.
    if (fileName.isEmpty() || fileName.size() > 120)
        return false;
    if (hasPathSeparator(fileName))
        return false;
    if (rules.windowsNames && !isWindowsName(fileName))
        return false;
    return !fileName.startsWith(QLatin1Char('.'));
}

bool ArchivePaths::isWindowsForbiddenChar(QChar c)
{
    const char16_t u = c.unicode();
    // Control characters 0 to 31 and 127 are refused, as well as the nine characters listed below.
    if (u <= 0x1F || u == 0x7F)
        return true;
    return QStringView(u"<>:\"/\\|?*").contains(c);
}

bool ArchivePaths::isWindowsDeviceName(const QString &name)
{
    // The device is named by what comes before the first dot, spaces at its end
    // dropped: "nul.txt", "COM1 .pdf" and "LPT¹.x" all open a device.
    QString stem = name.left(name.indexOf(QLatin1Char('.')));
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    // The match is case-insensitive, and superscript 1, 2 and 3 count as digits after "com" and
    // "lpt".
    static const QRegularExpression devices(
        QRegularExpression::anchoredPattern(
            QStringLiteral("con|prn|aux|nul|conin\\$|conout\\$|com[0-9\u00b9\u00b2\u00b3]|lpt[0-9\u00b9\u00b2\u00b3]")),
        QRegularExpression::CaseInsensitiveOption);
    return devices.match(stem).hasMatch();
}

bool ArchivePaths::isWindowsName(const QString &name)
{
    // A name that ends in a dot or a space is refused, since Windows would drop that end and the
    // name would change.
    if (name.isEmpty() || name.endsWith(QLatin1Char('.')) || name.endsWith(QLatin1Char(' ')))
        return false;
    if (std::any_of(name.begin(), name.end(), isWindowsForbiddenChar))
        return false;
    return !isWindowsDeviceName(name);
}

bool ArchivePaths::hasPathSeparator(const QString &fileName)
{
    // ":" counts as a separator because on Windows it marks a drive, and "." and ".." move between
    // folders.
    return fileName.contains(QLatin1Char('/')) || fileName.contains(QLatin1Char('\\'))
        || fileName.contains(QLatin1Char(':')) || fileName == QStringLiteral(".") || fileName == QStringLiteral("..");
}

bool ArchivePaths::isLink(const QString &path)
{
    const QFileInfo info(path);
    // Junctions count as links too, so both kinds can be refused the same way.
    return info.isSymLink() || info.isJunction();
}

QString ArchivePaths::sanitizeSegment(const QString &text)
{
    const QString s = text.trimmed();
    // Each run of characters Windows refuses in a name, or of white space, becomes one "_".
    QString spaced;
    spaced.reserve(s.size());
    enum class Run { None, Forbidden, Space } run = Run::None;
    for (const QChar c : s) {
        // A space next to a forbidden character starts a new run, so "a /b" becomes "a__b", while
        // "a  b/c" becomes "a_b_c".
        const Run kind = c.isSpace() ? Run::Space : isWindowsForbiddenChar(c) ? Run::Forbidden : Run::None;
        if (kind == Run::None)
            spaced.append(c);
        else if (kind != run)
            spaced.append(QLatin1Char('_'));
        run = kind;
    }

    // Leading dots are dropped so that the folder is neither hidden nor a "." or ".." step.
    qsizetype dots = 0;
    while (dots < spaced.size() && spaced.at(dots) == QLatin1Char('.'))
        ++dots;
    spaced.remove(0, dots);

    // The folder must be a Windows name wherever the archive is written, since it may
    // move there: a trailing dot is dropped (two records could share a folder) and
    // a device name gets a "_" before it.
    spaced = spaced.left(80);
    while (spaced.endsWith(QLatin1Char('.')))
        spaced.chop(1);
    // A name with nothing left, such as "..." or "", becomes "unknown".
    if (spaced.isEmpty())
        return QStringLiteral("unknown");
    if (isWindowsDeviceName(spaced))
        spaced = (QLatin1Char('_') + spaced).left(80);
    return spaced;
}

void ArchivePaths::writeTextAtomic(const QString &path, const QString &text) { AtomicFile::write(path, text.toUtf8()); }

void ArchivePaths::writeBytesAtomic(const QString &path, const QByteArray &bytes) { AtomicFile::write(path, bytes); }

QString ArchivePaths::ensureUniqueFile(const QString &path)
{
    // Only an existing file forces a new name; a folder with the same name is not looked at.
    if (!QFileInfo(path).isFile())
        return path;
    const QFileInfo info(path);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // The cut falls at the last dot: "report.pdf" tries "report_2.pdf", "report_3.pdf" and so on,
    // "notes" tries "notes_2", and ".env" tries "_2.env".
    const QString base = dot < 0 ? name : name.left(dot);
    const QString ext = dot < 0 ? QString() : name.mid(dot);
    const QDir dir = info.dir();
    for (int n = 2;; ++n) {
        const QString candidate = dir.filePath(base + QLatin1Char('_') + QString::number(n) + ext);
        if (!QFileInfo(candidate).isFile())
            return candidate;
    }
}

std::optional<QString> ArchivePaths::normalizeTimeHm(const std::optional<QString> &text)
{
    // Exactly four ASCII digits in HHMM form are accepted: "0930" is kept as it is, while "2460"
    // fails on its minutes and "930" on its length.
    if (!text || text->size() != 4)
        return std::nullopt;
    for (const QChar c : *text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return std::nullopt;
    }
    const int hours = text->left(2).toInt();
    const int minutes = text->right(2).toInt();
    if (hours > 23 || minutes > 59)
        return std::nullopt;
    return *text;
}

JalaliStamp ArchivePaths::stampFromPdfName(const QString &name, const std::optional<QDateTime> &fileModified)
{
    // The folder part is cut at the last "/" or "\", whichever comes later; with neither,
    // lastIndexOf gives -1 and the whole name is kept.
    QString base = name.mid(qMax(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\'))) + 1);
    if (const qsizetype dot = base.lastIndexOf(QLatin1Char('.')); dot >= 0)
        base.truncate(dot);

    // The lookahead makes the digits end at "-", "_" or the end of the name, so a longer run of
    // digits is not read as a date. "scan_14030715_0930" yields 1403, 07, 15 at 0930.
    static const QRegularExpression compact(QStringLiteral("(?:^|[-_])(14[0-9]{6})(?:[-_]([0-9]{4}))?(?=\\z|[-_])"));
    static const QRegularExpression split(
        QStringLiteral("(?:^|[-_])(14[0-9]{2})[-_]([0-9]{4})(?:[-_]([0-9]{4}))?(?=\\z|[-_])"));

    std::optional<JalaliStamp> found;
    // A date that JalaliStamp rejects is skipped; a bad time keeps the date and leaves the time
    // empty.
    auto accept = [&found](int y, int m, int d, const QString &time) {
        if (!JalaliStamp::isValid(y, m, d))
            return;
        const std::optional<QString> hm = time.isEmpty() ? std::nullopt : normalizeTimeHm(time);
        found = JalaliStamp{y, m, d, hm, StampSource::fileName()};
    };

    // Every match is tried and each valid one replaces the one before, so the last valid date in
    // the name wins.
    for (auto it = compact.globalMatch(base); it.hasNext();) {
        const auto m = it.next();
        const QString digits = m.captured(1);
        accept(digits.left(4).toInt(), digits.mid(4, 2).toInt(), digits.mid(6, 2).toInt(), m.captured(2));
    }
    // The "1403-0715" form is only tried when no compact date was found.
    if (!found) {
        for (auto it = split.globalMatch(base); it.hasNext();) {
            const auto m = it.next();
            const QString monthDay = m.captured(2);
            accept(m.captured(1).toInt(), monthDay.left(2).toInt(), monthDay.mid(2).toInt(), m.captured(3));
        }
    }
    if (found)
        return *found;
    if (fileModified)
        return JalaliStamp::fromDateTime(*fileModified, StampSource::fileMtime());
    return JalaliStamp::now();
}

} // namespace velunor
