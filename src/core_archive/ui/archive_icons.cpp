/*
 * Maps each ArchiveIcon to a vector path on a 24 × 24 grid and turns those paths into cached
 * QIcons. paths() builds the table once, on first use: every icon except Delete is parsed from a
 * command string by IconStrokes::painterPath, and Delete comes from binIconPath. archiveIcon draws
 * a path with lineIcon and keeps the result per icon, colour and size. All eighteen enum members
 * have an entry, so the lookup never falls back to an empty path.
 */
#include "core_archive/ui/archive_icons.h"

#include <QHash>
#include <QPainterPath>

#include "core/ui/icon_strokes.h"
#include "core/ui/line_icon.h"

namespace velunor {

namespace {

// Every icon on a 24 × 24 grid as path commands (see IconStrokes::painterPath).
const QHash<ArchiveIcon, QPainterPath> &paths()
{
    // A function-local static initialised by a lambda: it is built on the first call only, and C++
    // makes that initialisation happen once even if several threads reach it.
    static const QHash<ArchiveIcon, QPainterPath> table = [] {
        QHash<ArchiveIcon, QPainterPath> made;
        const std::initializer_list<std::pair<ArchiveIcon, const char *>> commands = {
            {ArchiveIcon::Add, "M 12 5 L 12 19 M 5 12 L 19 12"},
            {ArchiveIcon::Search, "E 10.5 10.5 6 6 M 15 15 L 20 20"},
            {ArchiveIcon::Refresh, "M 16 5.0718 A 4 4 16 16 60 300 M 16 3.5 L 16.5 7.5 L 12.5 8"},
            {ArchiveIcon::FolderOpen, "M 3 18 L 3 6 L 9 6 L 11 8 L 19 8 L 19 10.5 M 3 18 L 6 11 L 21.5 11 L 18.5 18 Z"},
            {ArchiveIcon::FolderMove,
             "M 3 18 L 3 6 L 9 6 L 11 8 L 21 8 L 21 18 Z M 8 13 L 16 13 M 13 10 L 16 13 L 13 16"},
            {ArchiveIcon::Manager, "R 4 4 16 5 1.5 R 4 11 16 9 1.5 M 9 14.5 L 15 14.5"},
            // Drawn for left-to-right; buttons mirror them in the right-to-left window.
            {ArchiveIcon::Back, "M 15 5 L 8 12 L 15 19"},
            {ArchiveIcon::Forward, "M 9 5 L 16 12 L 9 19"},
            {ArchiveIcon::Pdf,
             "M 6 3 L 14 3 L 19 8 L 19 21 L 6 21 Z M 14 3 L 14 8 L 19 8 "
             "M 9 17 L 9 12 L 11 12 A 9.5 12 3 2.6 90 -180 L 9 14.6 "
             "M 14 12 L 16.5 12 M 14 12 L 14 17 M 14 14.5 L 16 14.5"},
            {ArchiveIcon::OpenInNew, "M 11 5 L 5 5 L 5 19 L 19 19 L 19 13 M 13 4 L 20 4 L 20 11 M 20 4 L 11 13"},
            {ArchiveIcon::Question, "E 12 12 9 9 M 9.5 9.5 A 9.5 6.5 5 5 180 -250 L 12 14 M 12 16.8 L 12 17.2"},
            {ArchiveIcon::Warning, "M 12 3.5 L 21.5 20 L 2.5 20 Z M 12 9.5 L 12 14 M 12 16.8 L 12 17.2"},
            {ArchiveIcon::Edit, "M 4 20 L 5 15.5 L 15.5 5 L 19 8.5 L 8.5 19 Z M 13 7.5 L 16.5 11"},
            {ArchiveIcon::PersonAdd,
             "E 10 8 3.5 3.5 M 3.5 20 C 3.5 13.5 16.5 13.5 16.5 20 M 19 8 L 19 14 M 16 11 L 22 11"},
            {ArchiveIcon::Play, "M 8 5 L 19 12 L 8 19 Z"},
            {ArchiveIcon::Record, "E 12 12 8 8 E 12 12 3.5 3.5"},
            {ArchiveIcon::Video, "R 3 6 13 12 2 M 16 10 L 21 7 L 21 17 L 16 14"},
        };
        for (const auto &[icon, path] : commands)
            made.insert(icon, IconStrokes::painterPath(path));
        // Delete has no command string here; it reuses the shared bin path.
        made.insert(ArchiveIcon::Delete, binIconPath());
        return made;
    }();
    return table;
}

} // namespace

QIcon archiveIcon(ArchiveIcon icon, const QColor &color, int size)
{
    // Drawn once per icon, colour and size: lists build many of the same.
    static QHash<QString, QIcon> cache;
    // The key includes alpha through rgba(). For example, FolderOpen (value 3) in opaque black at
    // size 20 gives "3/4278190080/20". The cache gains one entry for each new combination and is
    // never cleared.
    const QString key = QStringLiteral("%1/%2/%3").arg(int(icon)).arg(color.rgba()).arg(size);
    auto it = cache.constFind(key);
    if (it != cache.constEnd())
        return *it;
    // value() would give an empty path for an icon missing from the table; every member is filled
    // in above.
    const QIcon drawn = lineIcon(paths().value(icon), color, size);
    cache.insert(key, drawn);
    return drawn;
}

} // namespace velunor
