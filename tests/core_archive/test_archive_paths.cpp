/*
 * Exercises the ArchivePaths helpers and the archive's JSON writer through QTest cases, most of
 * them data-driven: each *_data slot fills a table of rows, and the matching slot fetches one row
 * at a time and compares one call's result with the expected column. The cases fix the archive
 * layout kind/yyyy/yyyy-mm/record, the rules for folder and file names under Windows and POSIX,
 * the containment checks that keep a relative path from leaving the archive root even through
 * symbolic links, and the reading of dates from PDF names. Tests that touch the disk each work in
 * their own QTemporaryDir, so they share no state and may run in any order. Cases built on
 * symbolic links are skipped on Windows.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "core/clock.h"
#include "core/jalali.h"
#include "core_archive/archive_error.h"
#include "core_archive/archive_paths.h"
#include "core_archive/atomic_file.h"
#include "core_archive/ordered_json.h"
#include "failing_file_operations.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a missing file and an
// empty one look alike to the checks that use it.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Creates or truncates an empty file at path. On failure QVERIFY returns only from this helper, so
// the calling test records the failure but keeps running.
void touch(const QString &path)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

class TestArchivePaths : public QObject {
    Q_OBJECT

private slots:
    // Builds a real folder and a symbolic link to it. isSameFolder is expected to see through the
    // link, also for a child that does not exist yet. isInsideFolder is strict: the folder itself
    // is not inside, and neither is a sibling whose name starts with the same text.
    void sameAndInsideFolderFollowLinks()
    {
        QTemporaryDir tmp;
        const QString real = tmp.filePath(QStringLiteral("بایگانی"));
        const QString link = tmp.filePath(QStringLiteral("link"));
        QVERIFY(QDir().mkpath(real));
#ifdef Q_OS_WIN
        // QSKIP ends the case here on Windows; the folder made above is removed with the temporary
        // directory.
        QSKIP("QFile::link makes a shortcut (.lnk) on Windows, not a link the system follows");
#endif
        QVERIFY(QFile::link(real, link));
        QVERIFY(ArchivePaths::isSameFolder(real, link));
        // The child segment need not exist, and a trailing slash on one side does not change the
        // answer.
        QVERIFY(ArchivePaths::isSameFolder(real + QStringLiteral("/new"), link + QStringLiteral("/new/")));
        QVERIFY(!ArchivePaths::isSameFolder(real, tmp.path()));
        // A folder not made yet beneath the archive, reached through the link.
        QVERIFY(ArchivePaths::isInsideFolder(real, link + QStringLiteral("/sub/deeper")));
        // A folder does not count as inside itself, even when reached through the link.
        QVERIFY(!ArchivePaths::isInsideFolder(real, link));
        // The sibling's name is the archive's name plus a dash, so a plain text-prefix comparison
        // would count it as inside.
        QVERIFY(!ArchivePaths::isInsideFolder(real, tmp.filePath(QStringLiteral("بایگانی-دیگر"))));
    }

    // A record folder has exactly four segments, kind/year/year-month/name, with the given kind
    // first and the same year in the second and third segments. Shorter, deeper or mismatched
    // paths, and a '..' name, are refused.
    void recordFolderShape_data()
    {
        QTest::addColumn<QString>("relDir");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("delivery record") << QStringLiteral("delivery/1402/1402-07/abc123") << QStringLiteral("delivery")
                                         << true;
        QTest::newRow("document record") << QStringLiteral("video/1402/1402-07/12_34") << QStringLiteral("video")
                                         << true;
        QTest::newRow("other kind") << QStringLiteral("video/1402/1402-07/12") << QStringLiteral("delivery") << false;
        QTest::newRow("kind folder") << QStringLiteral("delivery") << QStringLiteral("delivery") << false;
        QTest::newRow("month folder") << QStringLiteral("delivery/1402/1402-07") << QStringLiteral("delivery") << false;
        // 1402 against 1403-07: the year folder and the month folder must agree.
        QTest::newRow("year mismatch") << QStringLiteral("delivery/1402/1403-07/a") << QStringLiteral("delivery")
                                       << false;
        QTest::newRow("dot-dot") << QStringLiteral("delivery/1402/1402-07/..") << QStringLiteral("delivery") << false;
        QTest::newRow("deeper") << QStringLiteral("delivery/1402/1402-07/a/b") << QStringLiteral("delivery") << false;
        // A trailing newline must not let a three-segment month folder pass as a record.
        QTest::newRow("month folder and a newline")
            << QStringLiteral("delivery/1402/1402-07\n") << QStringLiteral("delivery") << false;
    }

    void recordFolderShape()
    {
        QFETCH(QString, relDir);
        QFETCH(QString, kind);
        QFETCH(bool, accepted);
        // The kind argument selects which top-level folder the path must start with, so a valid
        // video path is refused when asked for delivery.
        QCOMPARE(ArchivePaths::isRecordFolder(relDir, kind), accepted);
    }

    // Each row traces sanitizeSegment. Leading and trailing spaces and dots are removed, and each
    // run of spaces, separators, reserved or control characters becomes one underscore. An empty
    // result becomes 'unknown', the length is cut to 80, and a Windows device name gets a leading
    // underscore, with or without an extension or a superscript digit.
    void sanitizeSegment_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // '  ..12/34 5  ' trims to '12/34 5', then '/' and ' ' each become '_', giving 12_34_5.
        QTest::newRow("spaces dots slash") << QStringLiteral("  ..12/34 5  ") << QStringLiteral("12_34_5");
        QTest::newRow("only dots") << QStringLiteral("...") << QStringLiteral("unknown");
        QTest::newRow("empty") << QString() << QStringLiteral("unknown");
        // Seven reserved characters in a row collapse to a single underscore, not seven.
        QTest::newRow("reserved run") << QStringLiteral("a<>:\"|?*b") << QStringLiteral("a_b");
        QTest::newRow("backslash") << QStringLiteral("a\\b") << QStringLiteral("a_b");
        QTest::newRow("white space run") << QStringLiteral("a \t\n b") << QStringLiteral("a_b");
        QTest::newRow("unicode space") << QStringLiteral("a\u00a0b") << QStringLiteral("a_b");
        QTest::newRow("inner dots kept") << QStringLiteral("1.2.3") << QStringLiteral("1.2.3");
        QTest::newRow("persian kept") << QStringLiteral("سند ۱۲") << QStringLiteral("سند_۱۲");
        // 100 characters are cut to the first 80.
        QTest::newRow("100 chars") << QString(100, QLatin1Char('7')) << QString(80, QLatin1Char('7'));
        QTest::newRow("device NUL") << QStringLiteral("NUL") << QStringLiteral("_NUL");
        QTest::newRow("device con lower") << QStringLiteral("con") << QStringLiteral("_con");
        QTest::newRow("device aux") << QStringLiteral("aux") << QStringLiteral("_aux");
        QTest::newRow("device with extension") << QStringLiteral("COM1.txt") << QStringLiteral("_COM1.txt");
        QTest::newRow("device lpt9") << QStringLiteral("Lpt9") << QStringLiteral("_Lpt9");
        // Only an exact device stem is prefixed: 'console' is longer than 'con', and 'com.txt' has
        // no digit after com, so both stay unchanged.
        QTest::newRow("device-like longer name") << QStringLiteral("console") << QStringLiteral("console");
        QTest::newRow("com without digit") << QStringLiteral("com.txt") << QStringLiteral("com.txt");
        QTest::newRow("trailing dot") << QStringLiteral("123.") << QStringLiteral("123");
        QTest::newRow("trailing dots and space") << QStringLiteral("12..  ") << QStringLiteral("12");
        // 79 sevens plus '.8' is 81 characters. The cut to 80 leaves 79 sevens and a dot, and that
        // trailing dot is then dropped, so trimming also applies after the cut.
        QTest::newRow("dot after cut") << QString(79, QLatin1Char('7')) + QStringLiteral(".8")
                                       << QString(79, QLatin1Char('7'));
        // 'prn...' loses its trailing dots, leaving the bare device name prn, which is then
        // prefixed, so device detection sees the trimmed name.
        QTest::newRow("only a device then dots") << QStringLiteral("prn...") << QStringLiteral("_prn");
        QTest::newRow("device superscript digit") << u"LPT\u00b9.pdf"_s << u"_LPT\u00b9.pdf"_s;
        QTest::newRow("device com superscript") << u"com\u00b2"_s << u"_com\u00b2"_s;
        QTest::newRow("console input device") << u"CONIN$"_s << u"_CONIN$"_s;
        QTest::newRow("console output device with extension") << u"conout$.txt"_s << u"_conout$.txt"_s;
        QTest::newRow("control character") << u"12\u000134"_s << u"12_34"_s;
        QTest::newRow("control and reserved run") << u"12\u001f<>\u007f34"_s << u"12_34"_s;
    }
    void sanitizeSegment()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        const QString segment = ArchivePaths::sanitizeSegment(input);
        QCOMPARE(segment, expected);
        // The folder may move to Windows with its archive.
        QVERIFY(ArchivePaths::isSafeFileName(segment, PathRules::windows()));
    }

    // Each row names a rule by a short key that nameRules maps to one ArchivePaths predicate.
    // Together the rows fix the limits each predicate keeps.
    void nameRules_data()
    {
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("expected");
        // Keeps each row on one line; the key, the name and the expected answer fill the three
        // columns in order.
        const auto row = [](const char *tag, const QString &rule, const QString &name, bool ok) {
            QTest::newRow(tag) << rule << name << ok;
        };
        // 'abc123' (6 characters) passes and 'abc12' (5) fails; 40 passes and 41 fails, so a uid
        // is 6 to 40 characters long. Capitals, a trailing newline and path characters all fail.
        row("uid ok", u"uid"_s, QStringLiteral("abc123"), true);
        row("uid 40", u"uid"_s, QString(40, QLatin1Char('a')), true);
        row("uid 41", u"uid"_s, QString(41, QLatin1Char('a')), false);
        row("uid short", u"uid"_s, QStringLiteral("abc12"), false);
        row("uid upper", u"uid"_s, QStringLiteral("ABC123"), false);
        row("uid newline", u"uid"_s, QStringLiteral("abcdef\n"), false);
        row("uid dots", u"uid"_s, QStringLiteral("../abc"), false);
        // An attachment name is att_ plus an id and a lowercase extension from a fixed set: pdf
        // and webp pass, while gif and upper-case PDF do not.
        row("att ok", u"att"_s, QStringLiteral("att_abc123.pdf"), true);
        row("att webp", u"att"_s, QStringLiteral("att_abc123.webp"), true);
        row("att gif", u"att"_s, QStringLiteral("att_abc123.gif"), false);
        row("att upper ext", u"att"_s, QStringLiteral("att_abc123.PDF"), false);
        row("att newline", u"att"_s, QStringLiteral("att_abc123.pdf\n"), false);
        // The delivery PDF id takes letters, digits, dash and underscore, but not spaces, and must
        // not be empty.
        row("delivery pdf ok", u"dpdf"_s, QStringLiteral("delivery_A-b_9.pdf"), true);
        row("delivery pdf space", u"dpdf"_s, QStringLiteral("delivery_a b.pdf"), false);
        row("delivery pdf empty", u"dpdf"_s, QStringLiteral("delivery_.pdf"), false);
        row("fingerprint", u"fp"_s, QStringLiteral("fingerprint.png"), true);
        row("fingerprint case", u"fp"_s, QStringLiteral("Fingerprint.png"), false);
        // Without a rule set, isSafeFileName allows up to 120 characters. It refuses the empty
        // name, '.', '..', any name starting with a dot, ':' and '\\', and it accepts non-Latin
        // letters.
        row("safe 120", u"safe"_s, QString(120, QLatin1Char('a')), true);
        row("safe 121", u"safe"_s, QString(121, QLatin1Char('a')), false);
        row("safe empty", u"safe"_s, QString(), false);
        row("safe dot", u"safe"_s, QStringLiteral("."), false);
        row("safe dotdot", u"safe"_s, QStringLiteral(".."), false);
        row("safe hidden", u"safe"_s, QStringLiteral(".hidden"), false);
        row("safe colon", u"safe"_s, QStringLiteral("a:b"), false);
        row("safe backslash", u"safe"_s, QStringLiteral("a\\b"), false);
        row("safe persian", u"safe"_s, QStringLiteral("نامه.pdf"), true);
        // The Windows rules refuse device names in any case: nul, aux, COM and LPT followed by a
        // superscript digit, CONIN$ and CONOUT$. They refuse these also with an extension or with
        // a space before the extension. They also refuse trailing dots or spaces, reserved
        // characters and control characters. Names that only begin like a device pass, as do COM10
        // and a superscript digit followed by another letter.
        row("win plain", u"win"_s, u"نامه ۱.pdf"_s, true);
        row("win starts like a device", u"win"_s, u"console.pdf"_s, true);
        row("win com two digits", u"win"_s, u"COM10.pdf"_s, true);
        row("win device after a letter", u"win"_s, u"LPT\u00b9x.pdf"_s, true);
        row("win device", u"win"_s, u"nul"_s, false);
        row("win device superscript one", u"win"_s, u"LPT\u00b9.pdf"_s, false);
        row("win device superscript two", u"win"_s, u"COM\u00b2"_s, false);
        row("win device superscript three", u"win"_s, u"com\u00b3.txt"_s, false);
        row("win console input", u"win"_s, u"CONIN$"_s, false);
        row("win console input with extension", u"win"_s, u"CONIN$.pdf"_s, false);
        row("win console output any case", u"win"_s, u"conOut$.mp4"_s, false);
        row("win device then space", u"win"_s, u"aux .pdf"_s, false);
        row("win trailing dot", u"win"_s, u"x.pdf."_s, false);
        row("win trailing space", u"win"_s, u"x.pdf "_s, false);
        row("win less than", u"win"_s, u"a<b.pdf"_s, false);
        row("win greater than", u"win"_s, u"a>b.pdf"_s, false);
        row("win double quote", u"win"_s, u"a\"b.pdf"_s, false);
        row("win bar", u"win"_s, u"a|b.pdf"_s, false);
        row("win question mark", u"win"_s, u"a?b.pdf"_s, false);
        row("win star", u"win"_s, u"a*b.pdf"_s, false);
        row("win control character", u"win"_s, u"a\u0001b.pdf"_s, false);
        row("win tab", u"win"_s, u"a\tb.pdf"_s, false);
        // The POSIX rules accept what only Windows forbids: trailing dots, '?' and device names.
        row("posix keeps trailing dot", u"posix"_s, u"x.pdf."_s, true);
        row("posix keeps question mark", u"posix"_s, u"a?b.pdf"_s, true);
        row("posix has no devices", u"posix"_s, u"CONIN$.pdf"_s, true);
        // hasPathSeparator reports '/' and a bare '..' name, but not a plain dotted file name.
        row("sep slash", u"sep"_s, QStringLiteral("a/b"), true);
        row("sep dotdot", u"sep"_s, QStringLiteral(".."), true);
        row("sep plain", u"sep"_s, QStringLiteral("a.pdf"), false);
    }
    void nameRules()
    {
        QFETCH(QString, rule);
        QFETCH(QString, name);
        QFETCH(bool, expected);
        bool got = false;
        // The key picks the predicate; any key not listed falls through to hasPathSeparator, which
        // is what the 'sep' rows rely on.
        if (rule == QStringLiteral("uid"))
            got = ArchivePaths::isSafeUid(name);
        else if (rule == QStringLiteral("att"))
            got = ArchivePaths::isLetterAttachmentName(name);
        else if (rule == QStringLiteral("dpdf"))
            got = ArchivePaths::isDeliveryPdfName(name);
        else if (rule == QStringLiteral("fp"))
            got = ArchivePaths::isDeliveryFingerprintName(name);
        else if (rule == QStringLiteral("safe"))
            got = ArchivePaths::isSafeFileName(name);
        else if (rule == QStringLiteral("win"))
            got = ArchivePaths::isSafeFileName(name, PathRules::windows());
        else if (rule == QStringLiteral("posix"))
            got = ArchivePaths::isSafeFileName(name, PathRules::posix());
        else
            got = ArchivePaths::hasPathSeparator(name);
        QCOMPARE(got, expected);
    }

    void relativeBuilders()
    {
        // The month is packed as year*100+month. 140207 gives year 1402 and month 07; 99901 gives
        // year 999, padded to 0999, and month 01. Both parts are zero-padded, even for 0.
        QCOMPARE(ArchivePaths::monthRelDir(ArchiveKind::video(), 140207), QStringLiteral("video/1402/1402-07"));
        QCOMPARE(ArchivePaths::monthRelDir(ArchiveKind::pdf(), 99901), QStringLiteral("pdf/0999/0999-01"));
        QCOMPARE(ArchivePaths::monthRelDir(ArchiveKind::pdf(), 0), QStringLiteral("pdf/0000/0000-00"));
        // Only the stamp's year and month choose the folder; its day and missing time do not
        // appear in any path.
        const JalaliStamp stamp{1402, 7, 5, std::nullopt, StampSource::database()};
        QCOMPARE(ArchivePaths::pdfRelPath(stamp, QStringLiteral("a.pdf")), QStringLiteral("pdf/1402/1402-07/a.pdf"));
        // The document number comes out as one folder, '12/34' becoming 12_34, under the video
        // kind.
        QCOMPARE(ArchivePaths::documentRelDir(stamp, QStringLiteral("12/34")),
                 QStringLiteral("video/1402/1402-07/12_34"));
        QCOMPARE(ArchivePaths::deliveryRelDir(stamp, QStringLiteral("abc123")),
                 QStringLiteral("delivery/1402/1402-07/abc123"));
        QCOMPARE(ArchivePaths::letterRelDir(stamp, QStringLiteral("abc123")),
                 QStringLiteral("letters/1402/1402-07/abc123"));
        QCOMPARE(ArchivePaths::videoRelPath(QStringLiteral("video/x"), QStringLiteral("1.mp4")),
                 QStringLiteral("video/x/1.mp4"));
        QCOMPARE(ArchivePaths::letterFileRelPath(QStringLiteral("l/x"), QStringLiteral("a")), QStringLiteral("l/x/a"));
        // The index database sits in the hidden .archive folder directly under the root.
        QCOMPARE(ArchivePaths::dbPath(QStringLiteral("/r")), QStringLiteral("/r/.archive/index.db"));
        QCOMPARE(ArchivePaths::absolute(QStringLiteral("/r"), QStringLiteral("pdf/1402/a.pdf")),
                 QStringLiteral("/r/pdf/1402/a.pdf"));
        // relative undoes absolute for a path under the root.
        QCOMPARE(ArchivePaths::relative(QStringLiteral("/r"), QStringLiteral("/r/pdf/1402/a.pdf")),
                 QStringLiteral("pdf/1402/a.pdf"));
    }

    // isInside is given an explicit rule set, so the Windows rows run on every platform. The root
    // itself is not inside, '..' must not climb out, and a shared name prefix is not containment.
    // Under Windows rules, case folds, backslashes separate, and a segment Windows would read
    // differently or refuse makes the path count as outside.
    void isInside_data()
    {
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("windows");
        QTest::addColumn<bool>("expected");
        QTest::newRow("child") << u"/a/root"_s << u"/a/root/pdf/x.pdf"_s << false << true;
        QTest::newRow("root itself") << u"/a/root"_s << u"/a/root"_s << false << false;
        QTest::newRow("root trailing slash") << u"/a/root/"_s << u"/a/root"_s << false << false;
        QTest::newRow("climbs out") << u"/a/root"_s << u"/a/root/pdf/../../x"_s << false << false;
        QTest::newRow("sibling prefix") << u"/a/root"_s << u"/a/rootx/y"_s << false << false;
        QTest::newRow("posix case differs") << u"/a/root"_s << u"/a/ROOT/y"_s << false << false;
        QTest::newRow("win case folds") << u"C:\\Archive"_s << u"c:/archive/pdf/a.pdf"_s << true << true;
        QTest::newRow("win backslash climb") << u"C:\\Archive"_s << u"C:\\Archive\\..\\x"_s << true << false;
        QTest::newRow("win root itself") << u"C:\\Archive"_s << u"c:\\archive\\"_s << true << false;
        // Under Windows rules '.. ' with trailing spaces, like '.. .' in the next row, counts as
        // '..'. So a/.. returns to the root and the next segment climbs out of it.
        QTest::newRow("win dots then spaces climb") << u"C:/arch"_s << u"C:/arch/a/.. /.. /x"_s << true << false;
        QTest::newRow("win dot space dot climb") << u"C:/arch"_s << u"C:/arch/a/../.. ./x"_s << true << false;
        // '...' is treated as a climb as well, so the path leaves the root instead of staying
        // under a.
        QTest::newRow("win three dots climb") << u"C:\\arch"_s << u"C:\\arch\\a\\...\\..\\x"_s << true << false;
        // A folder segment ending in a dot is refused under Windows rules, just like a file name
        // ending in a dot or a space.
        QTest::newRow("win folder with trailing dot") << u"C:/arch"_s << u"C:/arch/a./b"_s << true << false;
        QTest::newRow("win file with trailing dot") << u"C:/arch"_s << u"C:/arch/pdf/x.pdf."_s << true << false;
        QTest::newRow("win file with trailing space") << u"C:\\arch"_s << u"C:\\arch\\x.pdf "_s << true << false;
        QTest::newRow("win device superscript") << u"C:/arch"_s << u"C:/arch/pdf/LPT\u00b9.pdf"_s << true << false;
        QTest::newRow("win device com superscript") << u"C:/arch"_s << u"C:/arch/COM\u00b2"_s << true << false;
        QTest::newRow("win console input device") << u"C:/arch"_s << u"C:/arch/a/CONIN$.pdf"_s << true << false;
        QTest::newRow("win console output device") << u"C:/arch"_s << u"C:/arch/conout$"_s << true << false;
        QTest::newRow("win reserved character") << u"C:/arch"_s << u"C:/arch/a?b/c.pdf"_s << true << false;
        // ':' after a file name is refused under Windows rules, the same as the other reserved
        // characters.
        QTest::newRow("win stream name") << u"C:/arch"_s << u"C:/arch/x.pdf:data"_s << true << false;
        QTest::newRow("win control character") << u"C:/arch"_s << u"C:/arch/a\u0007b.pdf"_s << true << false;
        QTest::newRow("win plain file") << u"C:/arch"_s << u"C:/arch/pdf/1403/1403-01/نامه.pdf"_s << true << true;
        QTest::newRow("posix keeps trailing dot") << u"/a/root"_s << u"/a/root/x.pdf."_s << false << true;
        // A trailing dot on the root itself is tolerated, so C:/arch. contains C:/arch/b.
        QTest::newRow("win root with trailing dot") << u"C:/arch."_s << u"C:/arch/b"_s << true << true;
        // A single dot followed by a space reads as '.', which stays in place, so the path is
        // still inside.
        QTest::newRow("win one-dot segment stays") << u"C:/arch"_s << u"C:/arch/. /b"_s << true << true;
        QTest::newRow("win device name") << u"C:/arch"_s << u"C:/arch/con"_s << true << false;
        QTest::newRow("win device name with extension, any case")
            << u"C:\\arch"_s << u"C:\\arch\\1403\\Nul.txt"_s << true << false;
        QTest::newRow("win device name with trailing space") << u"C:/arch"_s << u"C:/arch/com1 .pdf"_s << true << false;
        QTest::newRow("win name that starts like a device") << u"C:/arch"_s << u"C:/arch/console.pdf"_s << true << true;
        QTest::newRow("posix has no device names") << u"/a/root"_s << u"/a/root/nul.txt"_s << false << true;
        QTest::newRow("posix keeps dot-space names") << u"/a/root"_s << u"/a/root/.. /x"_s << false << true;
        // An empty path is refused, not taken as the root.
        QTest::newRow("empty path") << u"/a/root"_s << u""_s << false << false;
    }
    void isInside()
    {
        QFETCH(QString, root);
        QFETCH(QString, path);
        QFETCH(bool, windows);
        QFETCH(bool, expected);
        QCOMPARE(ArchivePaths::isInside(root, path, windows ? PathRules::windows() : PathRules::posix()), expected);
    }

    // absoluteInside joins a relative path to the root and returns it only when it stays strictly
    // inside, both as written and where existing links lead. Empty input, '.' and any climb out
    // give nullopt.
    void absoluteInsideRefusesEscapes()
    {
        QTemporaryDir tmp;
        const QString root = tmp.filePath(QStringLiteral("root"));
        QVERIFY(QDir().mkpath(root + QStringLiteral("/video")));
        QVERIFY(QDir().mkpath(tmp.filePath(QStringLiteral("outside"))));

        QCOMPARE(ArchivePaths::absoluteInside(root, QStringLiteral("video/a/meta.json")),
                 std::optional<QString>(root + QStringLiteral("/video/a/meta.json")));
        QVERIFY(!ArchivePaths::absoluteInside(root, QStringLiteral("../outside/x")));
        QVERIFY(!ArchivePaths::absoluteInside(root, QStringLiteral("video/../../outside")));
        // Empty and '.' both name the root itself and are refused, as the root is in isInside.
        QVERIFY(!ArchivePaths::absoluteInside(root, QString()));
        QVERIFY(!ArchivePaths::absoluteInside(root, QStringLiteral(".")));

#ifndef Q_OS_WIN // QFile::link makes a shortcut (.lnk) there, which the system does not follow
        // A link inside the root that leads out of it is refused, also for files not yet there.
        QVERIFY(QFile::link(tmp.filePath(QStringLiteral("outside")), root + QStringLiteral("/video/link")));
        QVERIFY(!ArchivePaths::absoluteInside(root, QStringLiteral("video/link")));
        // A path below the link that does not exist yet is still judged by where the link leads.
        QVERIFY(!ArchivePaths::absoluteInside(root, QStringLiteral("video/link/new/meta.json")));
        // Through the link and back up: the path given is the one checked, which the
        // system does not take through the link (it would land beside "outside").
        touch(root + QStringLiteral("/video/x.pdf"));
        touch(tmp.filePath(QStringLiteral("x.pdf")));
        const std::optional<QString> back = ArchivePaths::absoluteInside(root, QStringLiteral("video/link/../x.pdf"));
        QCOMPARE(back, std::optional<QString>(root + QStringLiteral("/video/x.pdf")));
        // The returned path and the real file resolve to the same canonical file, so the lexical
        // answer points inside the root.
        QCOMPARE(QFileInfo(*back).canonicalFilePath(),
                 QFileInfo(root + QStringLiteral("/video/x.pdf")).canonicalFilePath());
#endif
    }

    // The checks of a page's files refuse what the guard refuses, with each
    // folder resolved once: a second pass over the same paths answers the same.
    void filesInsideAgreeWithTheGuard()
    {
        // Each case is checked both with absoluteInside plus QFileInfo::isFile and with
        // FilesInside::isFile; both must give the expected answer.
        QTemporaryDir tmp;
        const QString root = tmp.filePath(u"root"_s);
        const QString month = root + u"/pdf/1402/1402-07"_s;
        const QString outside = tmp.filePath(u"outside"_s);
        QVERIFY(QDir().mkpath(month));
        QVERIFY(QDir().mkpath(outside));
        touch(month + u"/a.pdf"_s);
        touch(outside + u"/o.pdf"_s);
        // A folder, a missing file and a climb out all count as false; a '..' that stays inside
        // the root is allowed.
        QList<std::pair<QString, bool>> cases{
            {u"pdf/1402/1402-07/a.pdf"_s, true},
            {u"pdf/1402/1402-07/missing.pdf"_s, false},
            {u"pdf/1402/1402-07"_s, false},
            {u"../outside/o.pdf"_s, false},
            {u"pdf/../../outside/o.pdf"_s, false},
            {u"pdf/1402/../1402/1402-07/a.pdf"_s, true},
            {QString(), false},
            {u"."_s, false},
        };
#ifndef Q_OS_WIN // QFile::link makes a shortcut (.lnk) there, which the system does not follow
        // The links cover a folder leading out, a file leading out, a file and a folder leading
        // back inside, and a link to a file that does not exist. Only targets that are real files
        // inside the root count.
        QVERIFY(QFile::link(outside, root + u"/pdf/out"_s));
        QVERIFY(QFile::link(outside + u"/o.pdf"_s, month + u"/link-out.pdf"_s));
        QVERIFY(QFile::link(month + u"/a.pdf"_s, month + u"/alias.pdf"_s));
        QVERIFY(QFile::link(month, root + u"/pdf/alias"_s));
        QVERIFY(QFile::link(month + u"/gone.pdf"_s, month + u"/dangling.pdf"_s));
        cases += {{u"pdf/out/o.pdf"_s, false},
                  {u"pdf/1402/1402-07/link-out.pdf"_s, false},
                  {u"pdf/1402/1402-07/alias.pdf"_s, true},
                  {u"pdf/alias/a.pdf"_s, true},
                  {u"pdf/alias/link-out.pdf"_s, false},
                  {u"pdf/1402/1402-07/dangling.pdf"_s, false}};
#endif
        // One FilesInside serves both passes, so the second pass checks that whatever it keeps
        // between calls gives the same answers as the first.
        ArchivePaths::FilesInside files(root);
        for (int pass = 0; pass < 2; ++pass) {
            for (const auto &[rel, expected] : std::as_const(cases)) {
                const std::optional<QString> guarded = ArchivePaths::absoluteInside(root, rel);
                QVERIFY2((guarded && QFileInfo(*guarded).isFile()) == expected, qPrintable(rel));
                QVERIFY2(files.isFile(rel) == expected, qPrintable(rel));
            }
        }
#ifndef Q_OS_WIN
        // A root that is itself a link: a path out of it by "..", even one that
        // lands where the link leads, is refused as the guard refuses it.
        const QString linkedRoot = tmp.filePath(u"linked"_s);
        QVERIFY(QFile::link(root, linkedRoot));
        ArchivePaths::FilesInside linked(linkedRoot);
        // The first pair shows the linked root works for an ordinary path, so the refusal of the
        // second comes from the '..' alone.
        for (const auto &[rel, expected] :
             {std::pair{u"pdf/1402/1402-07/a.pdf"_s, true}, std::pair{u"../root/pdf/1402/1402-07/a.pdf"_s, false}}) {
            const std::optional<QString> guarded = ArchivePaths::absoluteInside(linkedRoot, rel);
            QVERIFY2((guarded && QFileInfo(*guarded).isFile()) == expected, qPrintable(rel));
            QVERIFY2(linked.isFile(rel) == expected, qPrintable(rel));
        }
#endif
    }

    // normalizeTimeHm accepts exactly four ASCII digits forming a 24-hour time, with hours 00 to
    // 23 and minutes 00 to 59, and returns them unchanged. Signs, spaces, other digit scripts,
    // colons and any other length give nullopt.
    void normalizeTimeHm_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("0930") << u"0930"_s << true;
        QTest::newRow("2359") << u"2359"_s << true;
        QTest::newRow("0000") << u"0000"_s << true;
        QTest::newRow("2400") << u"2400"_s << false;
        QTest::newRow("2360") << u"2360"_s << false;
        QTest::newRow("negative") << u"-105"_s << false;
        QTest::newRow("leading space") << u" 905"_s << false;
        QTest::newRow("plus") << u"+905"_s << false;
        QTest::newRow("three") << u"930"_s << false;
        QTest::newRow("five") << u"09300"_s << false;
        QTest::newRow("persian digits") << u"۰۹۳۰"_s << false;
        QTest::newRow("colon") << u"9:30"_s << false;
    }
    void normalizeTimeHm()
    {
        QFETCH(QString, input);
        QFETCH(bool, accepted);
        const auto got = ArchivePaths::normalizeTimeHm(input);
        QCOMPARE(got.has_value(), accepted);
        if (accepted)
            QCOMPARE(*got, input);
        // A missing input stays missing.
        QVERIFY(!ArchivePaths::normalizeTimeHm(std::nullopt));
    }

    // Each row gives a file name and the stamp expected when the file was modified at 1401/01/01
    // 12:00. Rows whose name yields no valid date show that date, time 1200 and the mtime source.
    void stampFromPdfName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("source");
        const QString fromName = StampSource::fileName();
        const QString mtime = StampSource::fileMtime();
        QTest::newRow("compact with time") << u"14020705_0930.pdf"_s << u"1402/07/05"_s << u"0930"_s << fromName;
        QTest::newRow("split") << u"scan-1402_0705.pdf"_s << u"1402/07/05"_s << u""_s << fromName;
        // Month 13 is not a valid date, so nothing is taken from the name and the modified time is
        // used instead.
        QTest::newRow("month 13") << u"14021305.pdf"_s << u"1401/01/01"_s << u"1200"_s << mtime;
        // The invalid time 25:60 drops only the time; the date from the name is kept.
        QTest::newRow("bad time") << u"14020705_2560.pdf"_s << u"1402/07/05"_s << u""_s << fromName;
        // With two compact dates in one name, the later one wins.
        QTest::newRow("last of two") << u"14020705_14020901.pdf"_s << u"1402/09/01"_s << u""_s << fromName;
        // A compact eight-digit date is preferred over an earlier split year_monthday date.
        QTest::newRow("compact beats split") << u"1402_0101-14020705.pdf"_s << u"1402/07/05"_s << u""_s << fromName;
        QTest::newRow("with folder") << u"x/y/14020705.pdf"_s << u"1402/07/05"_s << u""_s << fromName;
        // The digits must stand apart from letters and further digits: glued to 'a', or nine long,
        // they are not read as a date.
        QTest::newRow("digits glued") << u"a14020705.pdf"_s << u"1401/01/01"_s << u"1200"_s << mtime;
        QTest::newRow("nine digits") << u"140207051.pdf"_s << u"1401/01/01"_s << u"1200"_s << mtime;
        // Only '.pdf' is removed, and the remaining stem 14020705.x is expected to give no date,
        // so the modified time is used.
        QTest::newRow("only extension dropped") << u"14020705.x.pdf"_s << u"1401/01/01"_s << u"1200"_s << mtime;
        QTest::newRow("split with time") << u"1402-0705-1015.pdf"_s << u"1402/07/05"_s << u"1015"_s << fromName;
    }
    void stampFromPdfName()
    {
        QFETCH(QString, name);
        QFETCH(QString, display);
        QFETCH(QString, time);
        QFETCH(QString, source);
        // The modified time is built from a Jalali day, so the fallback rows can compare the
        // display text directly.
        const JalaliDate modifiedDay{1401, 1, 1};
        const QDateTime modified(modifiedDay.toGregorian(), QTime(12, 0));
        const JalaliStamp stamp = ArchivePaths::stampFromPdfName(name, modified);
        QCOMPARE(stamp.display(), display);
        QCOMPARE(stamp.timeHm.value_or(QString()), time);
        QCOMPARE(stamp.source, source);
    }

    void stampFromPdfNameWithoutTimeUsesClock()
    {
        // With a FixedClock set to 1403/02/15 08:05, the one-argument overload has no modified
        // time to fall back on. It takes the clock's moment and marks the stamp with the fallback
        // source.
        const QDateTime at(JalaliDate{1403, 2, 15}.toGregorian(), QTime(8, 5));
        FixedClock clock(at, true);
        const JalaliStamp stamp = ArchivePaths::stampFromPdfName(QStringLiteral("note.pdf"));
        QCOMPARE(stamp, (JalaliStamp{1403, 2, 15, QStringLiteral("0805"), StampSource::fallback()}));
    }

    // A free name is returned as is. For a taken name, _2, _3 and so on are tried before the
    // extension: with a.pdf and a_2.pdf present the answer is a_3.pdf. A name without an extension
    // gets the suffix at its end.
    void ensureUniqueFile()
    {
        QTemporaryDir tmp;
        const QString a = tmp.filePath(QStringLiteral("a.pdf"));
        QCOMPARE(ArchivePaths::ensureUniqueFile(a), a);
        touch(a);
        touch(tmp.filePath(QStringLiteral("a_2.pdf")));
        QCOMPARE(ArchivePaths::ensureUniqueFile(a), tmp.filePath(QStringLiteral("a_3.pdf")));
        const QString notes = tmp.filePath(QStringLiteral("notes"));
        touch(notes);
        QCOMPARE(ArchivePaths::ensureUniqueFile(notes), tmp.filePath(QStringLiteral("notes_2")));
    }

    // A second write replaces the first, the UTF-8 bytes on disk match, and no path + '.tmp'
    // sibling is left afterwards.
    void atomicWriteReplacesContent()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("meta.json"));
        ArchivePaths::writeTextAtomic(path, QStringLiteral("old"));
        ArchivePaths::writeTextAtomic(path, QStringLiteral("نو"));
        QCOMPARE(readAll(path), QStringLiteral("نو").toUtf8());
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }

    void atomicWriteFailedRenameKeepsOldContent()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("meta.json"));
        ArchivePaths::writeBytesAtomic(path, "old");

        // Inside the inner block, ScopedFileOperations routes file steps through this object,
        // which fails at the rename step.
        auto disk = std::make_shared<test::FailingFileOperations>();
        disk->failAt(test::FailingFileOperations::Step::Rename);
        bool threw = false;
        {
            test::ScopedFileOperations scope(disk);
            try {
                ArchivePaths::writeBytesAtomic(path, "new content");
            } catch (const ArchiveError &e) {
                // Only an ArchiveError of kind File sets threw; any other kind leaves it false,
                // and the test then fails.
                threw = e.kind() == ArchiveError::Kind::File;
            }
        }

        QVERIFY(threw);
        // The old content survives and the folder holds only meta.json, so the failed write left
        // neither a temporary file nor a partial target.
        QCOMPARE(readAll(path), QByteArray("old"));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
        QCOMPARE(QDir(tmp.path()).entryList(QDir::Files), QStringList{QStringLiteral("meta.json")});
    }

    // toBytes keeps keys in insertion order, indents by two spaces, writes non-ASCII text as raw
    // UTF-8, gives an empty array as [] and ends without a newline. text() of an empty string
    // writes "", while textOrNull(nullopt) writes null.
    void archiveJsonKeepsOrderIndentAndUtf8()
    {
        OrderedJson json;
        json["schema"] = 2;
        json["uid"] = ArchiveJson::text(u"abc"_s);
        json["docType"] = ArchiveJson::text(QString());
        json["nationalId"] = ArchiveJson::textOrNull(std::nullopt);
        json["jalali"] = OrderedJson{{"y", 1402}, {"m", 7}};
        json["people"] = OrderedJson::array({OrderedJson{{"fullName", ArchiveJson::text(u"علی"_s)}}});
        json["empty"] = OrderedJson::array();
        const QByteArray expected = "{\n"
                                    "  \"schema\": 2,\n"
                                    "  \"uid\": \"abc\",\n"
                                    "  \"docType\": \"\",\n"
                                    "  \"nationalId\": null,\n"
                                    "  \"jalali\": {\n"
                                    "    \"y\": 1402,\n"
                                    "    \"m\": 7\n"
                                    "  },\n"
                                    "  \"people\": [\n"
                                    "    {\n"
                                    "      \"fullName\": \""
            + u"علی"_s.toUtf8()
            + "\"\n"
              "    }\n"
              "  ],\n"
              "  \"empty\": []\n"
              "}";
        QCOMPARE(ArchiveJson::toBytes(json), expected);

        QTemporaryDir tmp;
        const QString path = tmp.filePath(u"meta.json"_s);
        ArchiveJson::write(path, json);
        // The written file parses back and the non-Latin name survives the round trip; broken
        // input gives an empty result rather than an exception.
        const auto back = ArchiveJson::parse(readAll(path));
        QVERIFY(back);
        QCOMPARE(ArchiveJson::toQString((*back)["people"][0]["fullName"]), u"علی"_s);
        QVERIFY(!ArchiveJson::parse("{broken"));
    }

    void atomicWriteIntoMissingFolderThrows()
    {
        QTemporaryDir tmp;
        const QString path = tmp.filePath(QStringLiteral("missing/meta.json"));
        // A missing parent folder is not created: the write throws ArchiveError and leaves no
        // temporary file behind.
        QVERIFY_THROWS_EXCEPTION(ArchiveError, ArchivePaths::writeTextAtomic(path, QStringLiteral("x")));
        QVERIFY(!QFile::exists(path + QStringLiteral(".tmp")));
    }
};

// Runs the cases without a GUI application, since none of them needs one.
QTEST_GUILESS_MAIN(TestArchivePaths)
#include "test_archive_paths.moc"
