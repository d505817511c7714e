#pragma once

#include <optional>
#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QString>

#include "core_archive/jalali_stamp.h"

namespace velunor {

// How paths compare on a platform. Windows folds Latin letter case and takes
// "\" as a separator; tests run both forms anywhere.
struct PathRules {
    bool caseInsensitive = false;
    bool backslashIsSeparator = false;
    // Names follow Windows' rules (ArchivePaths::isWindowsName).
    bool windowsNames = false;

    static PathRules host();
    static PathRules windows() { return {true, true, true}; }
    static PathRules posix() { return {false, false, false}; }
};

// Record folders ("kinds") under the archive root.
namespace ArchiveKind {
inline QString pdf() { return QStringLiteral("pdf"); }
inline QString video() { return QStringLiteral("video"); }
inline QString delivery() { return QStringLiteral("delivery"); }
inline QString letters() { return QStringLiteral("letters"); }
} // namespace ArchiveKind

// Layout of an archive root, its path guards, name rules and file helpers.
// Archive-relative paths always use "/".
class ArchivePaths final {
public:
    ArchivePaths() = delete;

    static QString dbPath(const QString &root); // root/.archive/index.db
    static QString systemDir(const QString &root); // root/.archive
    // Unguarded join; use absoluteInside for any path read from the index, a
    // meta.json, a backup or a listing.
    static QString absolute(const QString &root, const QString &relPath);
    // The absolute path of an archive-relative one, or nullopt when it would
    // leave the root (lexically, or through a link by canonical path) or is the root itself.
    static std::optional<QString> absoluteInside(const QString &root, const QString &relPath);
    static QString relative(const QString &root, const QString &absPath);
    // Whether absoluteInside(root, relPath) gives a path and a file is there (a
    // link to one included), for many paths under one root: the root and each
    // folder are resolved once, and a file that is no link itself is where its
    // resolved folder puts it.
    class FilesInside {
    public:
        explicit FilesInside(const QString &root);
        bool isFile(const QString &relPath);

    private:
        QString m_root;
        QString m_canonicalRoot;
        // Both roots normalised once, each ending in "/".
        QString m_rootBase;
        QString m_canonicalBase;
        // Each folder met: whether, links resolved, it lies inside the root.
        QHash<QString, bool> m_foldersInside;
    };
    // Strictly beneath the root, after making both absolute and normalised; under
    // Windows rules every name beneath the root, as written, is also a Windows name.
    static bool isInside(const QString &root, const QString &path, const PathRules &rules = PathRules::host());

    // The path with links resolved as far as it exists, the rest appended as written.
    static QString resolvedPath(const QString &path);
    // Same folder, by resolved path (host path rules).
    static bool isSameFolder(const QString &a, const QString &b);
    // Whether `folder` lies beneath `root`, as written or with links resolved.
    static bool isInsideFolder(const QString &root, const QString &folder);

    static QString monthRelDir(const QString &kind, int monthKey);
    static QString pdfRelPath(const JalaliStamp &stamp, const QString &fileName);
    static QString documentRelDir(const JalaliStamp &stamp, const QString &documentNumber);
    static QString deliveryRelDir(const JalaliStamp &stamp, const QString &uid);
    static QString letterRelDir(const JalaliStamp &stamp, const QString &uid);
    static QString videoRelPath(const QString &folder, const QString &fileName);
    static QString letterFileRelPath(const QString &folder, const QString &fileName);

    static bool isSafeUid(const QString &uid);
    static bool isLetterAttachmentName(const QString &fileName);
    static bool isDeliveryPdfName(const QString &fileName);
    static bool isDeliveryFingerprintName(const QString &fileName);
    // Under Windows rules the name must also be a Windows name.
    static bool isSafeFileName(const QString &fileName, const PathRules &rules = PathRules::host());
    // The one rule for a name on Windows: none of < > : " / \ | ? * or a control
    // character, no device name in any case and with any extension (CON, PRN, AUX,
    // NUL, COM and LPT with a digit, CONIN$, CONOUT$), and no dot or space at the
    // end (Windows drops them, so "x.pdf." opens "x.pdf").
    static bool isWindowsName(const QString &name);
    static bool isWindowsForbiddenChar(QChar c);
    static bool isWindowsDeviceName(const QString &name);
    static bool hasPathSeparator(const QString &fileName);
    // A record folder of `kind` in its month folder: "kind/yyyy/yyyy-mm/<name>".
    // Only such a folder is ever deleted whole, so a row naming a kind, year or
    // month folder cannot take other records with it.
    static bool isRecordFolder(const QString &relDir, const QString &kind);

    // A symbolic link, a junction or a Windows shortcut: lists of files to copy
    // leave these out, so a link inside the root never lets a copy read beyond it.
    static bool isLink(const QString &path);

    // A folder name from free text: never empty, at most 80 characters.
    static QString sanitizeSegment(const QString &text);

    // Atomic replacement of the file; throws ArchiveError on failure.
    static void writeTextAtomic(const QString &path, const QString &text);
    static void writeBytesAtomic(const QString &path, const QByteArray &bytes);
    // A path in the same folder at which no file exists yet ("a_2.pdf", "a_3.pdf"...).
    static QString ensureUniqueFile(const QString &path);

    // Exactly four ASCII digits HHMM with HH <= 23 and MM <= 59, else nullopt.
    static std::optional<QString> normalizeTimeHm(const std::optional<QString> &text);
    // The date in a PDF's name, else the file's modification time, else now.
    static JalaliStamp stampFromPdfName(const QString &name,
                                        const std::optional<QDateTime> &fileModified = std::nullopt);
};

} // namespace velunor
