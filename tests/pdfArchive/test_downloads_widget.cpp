/*
 * Drives the PDF archive's downloads page against a temporary system root and archive folder. PDFs
 * placed in a simulated browser cache are collected into the archive's pdf folder when the page
 * opens, and are then listed, paged, searched, opened and deleted. init() gives each test fresh
 * state: it points SystemPaths, the command runner and the URL opener at test doubles and builds
 * the preferences and the widget. cleanup() tears these down and closes the shared database, so
 * the next temporary folder starts with no open index. The helpers wait for the asynchronous load,
 * count files on disk, insert index rows directly and read the snack bar and confirmation dialog
 * the widget raises.
 */
#include <memory>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <QApplication>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "core_archive/archive_paths.h"
#include "core_archive/ui/archive_confirm_dialog.h"
#include "fakes.h"
#include "pdfArchive/downloads_widget.h"
#include "platform/platform.h"
#include "platform/system_paths.h"
#include "scripted_command_runner.h"

using namespace velunor;

namespace {

// Creates the parent folders first, so callers can name a file at any depth under the cache or
// archive. Returns true only when the file opened and every byte was written.
bool writeAt(const QString &path, const QByteArray &bytes = QByteArrayLiteral("%PDF-1.4 test"))
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The day is i + 1 and the minute is i % 60, both zero-padded to two digits. For example, i = 4
// gives 14020705_0904.pdf, so a higher index sorts as a later name.
QString cacheName(int i)
{
    // 1402/07/01 .. 1402/07/30, one a day, newest last.
    return QStringLiteral("140207%1_09%2.pdf").arg(i + 1, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'));
}

} // namespace

class TestDownloadsWidget : public QObject {
    Q_OBJECT

private:
    // Holds every file a test writes; cleanup() resets it last, which removes the whole tree after
    // the database has been closed.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    // The browser cache folder, resolved from SystemPaths only after the root and user name are
    // set.
    QString m_cache;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    // Records the URLs the page asks to open instead of launching anything; opening() checks its
    // list.
    std::shared_ptr<test::RecordingUrlOpener> m_opener;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window through Qt parenting, so it is never deleted separately.
    DownloadsWidget *m_page = nullptr;

    // Spreads the files over sub0, sub1 and sub2 by i % 3, so collection has to walk nested
    // folders. from is inclusive and to is exclusive, so (0, 25) writes 25 files.
    void addToCache(int from, int to)
    {
        for (int i = from; i < to; ++i)
            QVERIFY(writeAt(m_cache + QStringLiteral("/sub%1/").arg(i % 3) + cacheName(i)));
    }
    void open()
    {
        // Waits for the future and then also requires the page to report it is no longer loading,
        // so totals and items are read only after the list has settled.
        QFuture<void> opened = m_page->initAndLoad();
        QTRY_VERIFY(opened.isFinished());
        QVERIFY(!m_page->isLoading());
    }
    // Counts regular files at any depth below the archive root joined with rel. A folder that does
    // not exist gives zero.
    int filesUnder(const QString &rel) const
    {
        int n = 0;
        QDirIterator it(m_root + QLatin1Char('/') + rel, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            it.next();
            ++n;
        }
        return n;
    }
    void addRow(const QString &fileName, const QString &relPath)
    {
        // Writes the row on the database thread and blocks until it is done. This bypasses
        // collection, so the row can name any relative path, including ones collection would never
        // produce.
        ArchiveDb::run([=](ArchiveDatabase &db) {
            db.pdfs().upsertPdf(fileName, 10, relPath, QStringLiteral("manual"),
                                JalaliStamp{1403, 1, 1, std::nullopt, QStringLiteral("filename")});
        }).waitForFinished();
    }
    QString snackText() const
    {
        // Returns an empty string when no snack bar is showing, which is what the tests expect
        // after a successful open.
        QLabel *bar = SnackBar::current(m_window.get());
        return bar ? bar->text() : QString();
    }
    // Null until the widget has raised a confirmation, which is why tests poll it with
    // QTRY_VERIFY.
    ArchiveConfirmDialog *dialog() const { return ArchiveConfirmDialog::current(m_page); }

private slots:
    // Order matters here: the SystemPaths root and user name must be set before browserCacheDir()
    // is read, and the archive path must be stored before the widget is built on the preferences.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        SystemPaths::setRoot(m_dir->filePath(QStringLiteral("system")));
        SystemPaths::setUserName(QStringLiteral("clerk"));
        m_cache = SystemPaths::browserCacheDir();
        QDir().mkpath(m_cache);
        Platform::setCommandRunner(std::make_shared<test::ScriptedCommandRunner>());
        m_opener = std::make_shared<test::RecordingUrlOpener>();
        Platform::setUrlOpener(m_opener);
        m_root = m_dir->filePath(QStringLiteral("archive"));
        QDir().mkpath(m_root);
        m_prefs = std::make_unique<SharedPreferencesManager>(
            std::make_shared<SettingsStore>(m_dir->filePath(QStringLiteral("settings.json"))));
        // Blocks until the archive path is stored, so the widget created below already sees it.
        m_prefs->setArchivePath(m_root).waitForFinished();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 700);
        m_page = new DownloadsWidget(*m_prefs, {}, {}, m_window.get());
        m_page->resize(1000, 700);
    }
    // Deletes the window and page first, then closes the database on its own thread before the
    // folder holding the index is removed. The platform seams go back to null so no test double
    // reaches the next test.
    void cleanup()
    {
        m_window.reset();
        ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
        Platform::setUrlOpener(nullptr);
        Platform::setCommandRunner(nullptr);
        SystemPaths::setUserName(QString());
        SystemPaths::setRoot(QString());
        m_dir.reset();
    }

    // Uses one name that carries a date and time and one that does not. The first must show its
    // date and time in Persian digits and 1536 bytes as 1.5 KB with no mark. The second gets the
    // guessed-date mark with its tooltip and shows 10 B.
    void entriesShowDateTimeSizeAndMark()
    {
        QVERIFY(writeAt(m_cache + QStringLiteral("/a/14020705_0930.pdf"), QByteArray(1536, 'x')));
        QVERIFY(writeAt(m_cache + QStringLiteral("/a/14-scan.pdf"), QByteArray(10, 'x')));
        open();
        QCOMPARE(m_page->total(), 2);
        const auto cards = m_page->listBody()->findChildren<QWidget *>(QStringLiteral("pdfCard"));
        QCOMPARE(cards.size(), 2);
        bool sawNamed = false, sawGuessed = false;
        for (QWidget *card : cards) {
            const QString title = card->findChild<QLabel *>(QStringLiteral("pdfTitle"))->text();
            auto *mark = card->findChild<QLabel *>(QStringLiteral("guessedDateMark"));
            // Every entry is laid out left to right, whatever direction its card or the
            // application has.
            QCOMPARE(card->findChild<QWidget *>(QStringLiteral("pdfEntry"))->layoutDirection(), Qt::LeftToRight);
            if (title == QLatin1String("14020705_0930.pdf")) {
                sawNamed = true;
                QCOMPARE(card->findChild<QLabel *>(QStringLiteral("pdfDate"))->text(),
                         QStringLiteral("۱۴۰۲/۰۷/۰۵  ۰۹:۳۰"));
                QCOMPARE(card->findChild<QLabel *>(QStringLiteral("pdfSize"))->text(), QStringLiteral("1.5 KB"));
                QVERIFY(!mark);
            } else {
                sawGuessed = true;
                QVERIFY(mark);
                QCOMPARE(mark->toolTip(), QStringLiteral("تاریخ از اسم فایل خوانده نشده است"));
                QCOMPARE(card->findChild<QLabel *>(QStringLiteral("pdfSize"))->text(), QStringLiteral("10 B"));
            }
        }
        QVERIFY(sawNamed && sawGuessed);
    }

    // Opening twice must collect only the new cache files and never copy the old ones again. Each
    // open must return to page one while keeping the search text and date range.
    void twoVisitsCollectTwiceWithoutCopiesAndShowPageOne()
    {
        addToCache(0, 25);
        open();
        QCOMPARE(m_page->total(), 25);
        QCOMPARE(filesUnder(QStringLiteral("pdf")), 25);
        // The page holds 20 entries (see aFileDeletedOutsideVanishes), so 25 entries make two
        // pages.
        m_page->nextPage();
        QTRY_VERIFY(!m_page->isLoading());
        QCOMPARE(m_page->page(), 2);
        const JalaliRange range{1402, 7, 1, 1402, 7, 30};
        m_page->setRange(range);
        QTRY_VERIFY(!m_page->isLoading());
        QTest::keyClicks(m_page->searchField(), QStringLiteral("14020"));
        // flushSearch() must report true before the test waits for the search's load.
        QVERIFY(m_page->flushSearch());
        QTRY_VERIFY(!m_page->isLoading());
        // All 25 names start with 14020 and fall inside the range, so the filtered list still has
        // a second page.
        m_page->nextPage();
        QTRY_VERIFY(!m_page->isLoading());
        QCOMPARE(m_page->page(), 2);

        // Index 25 adds a single file dated the twenty-sixth.
        addToCache(25, 26);
        open();
        QCOMPARE(m_page->page(), 1);
        QCOMPARE(m_page->total(), 26);
        QCOMPARE(filesUnder(QStringLiteral("pdf")), 26);
        QCOMPARE(m_page->searchText(), QStringLiteral("14020"));
        QCOMPARE(m_page->range(), std::optional<JalaliRange>(range));
        // A third open with nothing new in the cache must leave both the index and the archive
        // folder unchanged.
        open();
        QCOMPARE(m_page->total(), 26);
        QCOMPARE(filesUnder(QStringLiteral("pdf")), 26);
    }

    void aFileDeletedOutsideVanishes()
    {
        // 21 entries at 20 a page make two pages. Deleting the first listed file from disk and
        // reloading must drop its row, leaving 20 entries on one page.
        addToCache(0, 21);
        open();
        QCOMPARE(m_page->pages(), 2);
        const PdfRecord first = m_page->items().first();
        QVERIFY(QFile::remove(ArchivePaths::absolute(m_root, first.relPath)));
        m_page->loadCurrentPage();
        QTRY_VERIFY(!m_page->isLoading());
        QCOMPARE(m_page->total(), 20);
        QCOMPARE(m_page->pages(), 1);
        QVERIFY(m_page->pager()->isVisible() || m_page->total() > 0);
        for (const PdfRecord &r : m_page->items())
            QVERIFY(r.fileName != first.fileName);
    }

    // The dialog is answered yes, answered no, or closed with Escape; only yes deletes.
    void deletion_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::newRow("confirmed") << QStringLiteral("yes");
        QTest::newRow("cancelled") << QStringLiteral("no");
        QTest::newRow("dismissed") << QStringLiteral("dismiss");
    }
    void deletion()
    {
        QFETCH(QString, answer);
        QVERIFY(writeAt(m_cache + QStringLiteral("/a/14020705_0930.pdf")));
        QVERIFY(writeAt(m_cache + QStringLiteral("/a/14020706_1000.pdf")));
        m_window->show();
        open();
        // The list shows newer names first, so the last item is the earlier of the two files.
        const PdfRecord record = m_page->items().last();
        QCOMPARE(record.fileName, QStringLiteral("14020705_0930.pdf"));
        const QString file = ArchivePaths::absolute(m_root, record.relPath);
        // loadGeneration counts reloads: a confirmed deletion must cause exactly one, while a
        // cancelled or dismissed one causes none.
        const quint64 loads = m_page->loadGeneration();

        QFuture<void> done = m_page->deletePdf(record);
        QTRY_VERIFY(dialog());
        QCOMPARE(dialog()->findChild<QLabel *>(QStringLiteral("confirmTitle"))->text(), QStringLiteral("حذف فایل"));
        // The name is wrapped in U+2066 and U+2069 (left-to-right isolate and pop directional
        // isolate), so a left-to-right file name keeps its order inside right-to-left text.
        QCOMPARE(
            dialog()->findChild<QLabel *>(QStringLiteral("confirmText"))->text(),
            QStringLiteral(
                "آیا مطمئنید که می‌خواید \"\u206614020705_0930.pdf\u2069\" را حذف کنید؟"));
        if (answer == QLatin1String("yes"))
            dialog()->answerWith(true);
        else if (answer == QLatin1String("no"))
            dialog()->answerWith(false);
        else
            QTest::keyClick(dialog(), Qt::Key_Escape);
        QTRY_VERIFY(done.isFinished());
        const bool deleted = answer == QLatin1String("yes");
        QCOMPARE(QFile::exists(file), !deleted);
        QCOMPARE(m_page->loadGeneration(), deleted ? loads + 1 : loads);
        QCOMPARE(m_page->total(), deleted ? 1 : 2);
    }

    // Each path names something that is not an archived PDF: the index itself, a file outside the
    // root, a file under the video folder, a non-PDF suffix, and a month folder that does not
    // match its year folder.
    void rowsNamingOtherFilesLoseOnlyTheirRow_data()
    {
        QTest::addColumn<QString>("relPath");
        QTest::newRow("the index") << QStringLiteral(".archive/index.db");
        QTest::newRow("outside the root") << QStringLiteral("../outside.pdf");
        QTest::newRow("a document video") << QStringLiteral("video/1403/1403-01/123/123_a.pdf");
        QTest::newRow("another kind of file") << QStringLiteral("pdf/1403/1403-01/run.exe");
        QTest::newRow("a month folder mismatch") << QStringLiteral("pdf/1403/1402-01/x.pdf");
    }
    // Confirming deletion of such a row must remove only the index row and leave the named file on
    // disk.
    void rowsNamingOtherFilesLoseOnlyTheirRow()
    {
        QFETCH(QString, relPath);
        open(); // opens the index
        // cleanPath resolves "..", so the outside file lands beside the archive root inside the
        // temporary folder.
        const QString file = QDir::cleanPath(m_root + QLatin1Char('/') + relPath);
        // The index already exists after open(), so it is left as it is rather than overwritten.
        if (!QFile::exists(file))
            QVERIFY(writeAt(file));
        addRow(QStringLiteral("victim.pdf"), relPath);
        // A row such as this comes from an import or a rebuild; the list may
        // already drop it, so the deletion is asked for directly.
        PdfRecord record;
        record.fileName = QStringLiteral("victim.pdf");
        record.relPath = relPath;
        m_window->show();
        QFuture<void> done = m_page->deletePdf(record);
        QTRY_VERIFY(dialog());
        dialog()->answerWith(true);
        QTRY_VERIFY(done.isFinished());
        QVERIFY(QFile::exists(file));
        // The row is gone and collection found nothing, so the list stays empty.
        QCOMPARE(m_page->total(), 0);
        const bool rowGone = ArchiveDb::run([](ArchiveDatabase &db) {
                                 return !db.pdfs().pdfExists(QStringLiteral("victim.pdf"));
                             }).result();
        QVERIFY(rowGone);
    }

    void opening_data()
    {
        QTest::addColumn<QString>("relPath");
        QTest::addColumn<bool>("create");
        QTest::addColumn<bool>("opens");
        QTest::newRow("a pdf inside") << QStringLiteral("pdf/1403/1403-01/a.pdf") << true << true;
        QTest::newRow("upper-case suffix") << QStringLiteral("pdf/1403/1403-01/b.PDF") << true << true;
        QTest::newRow("missing") << QStringLiteral("pdf/1403/1403-01/gone.pdf") << false << false;
        QTest::newRow("not a pdf") << QStringLiteral("pdf/1403/1403-01/run.exe") << true << false;
        QTest::newRow("outside") << QStringLiteral("../outside.pdf") << true << false;
        QTest::newRow("the root's folder") << QStringLiteral("pdf") << false << false;
    }
    // openPdf passes a path to the URL opener only when it names an existing file with a .pdf
    // suffix in any case, under the archive. Otherwise nothing is opened and the snack bar shows
    // the not-in-archive message.
    void opening()
    {
        QFETCH(QString, relPath);
        QFETCH(bool, create);
        QFETCH(bool, opens);
        const QString path = ArchivePaths::absolute(m_root, relPath);
        if (create)
            QVERIFY(writeAt(path));
        // Makes sure the pdf folder exists, so the row that names it tests a real directory rather
        // than a missing path.
        QDir().mkpath(m_root + QStringLiteral("/pdf"));
        m_page->openPdf(path);
        QCOMPARE(m_opener->opened.size(), opens ? 1 : 0);
        if (opens)
            QCOMPARE(m_opener->opened.first(), QUrl::fromLocalFile(path));
        QCOMPARE(snackText(), opens ? QString() : QStringLiteral("فایل این مورد در بایگانی موجود نیست"));
    }

    // A symbolic link inside the month folder points at a file outside the archive. It must not be
    // opened, so the containment check has to look through links rather than at the link's own
    // path.
    void aLinkLeavingTheRootIsNotOpened()
    {
#ifndef Q_OS_UNIX
        QSKIP("QFile::link makes a shortcut file on Windows, not a link the file system follows");
#endif
        QTemporaryDir outside;
        QVERIFY(writeAt(outside.filePath(QStringLiteral("secret.pdf"))));
        QDir().mkpath(m_root + QStringLiteral("/pdf/1403/1403-01"));
        const QString link = m_root + QStringLiteral("/pdf/1403/1403-01/link.pdf");
        QVERIFY(QFile::link(outside.filePath(QStringLiteral("secret.pdf")), link));
        m_page->openPdf(link);
        QVERIFY(m_opener->opened.isEmpty());
    }

    // With an empty archive, the empty label is the current view. After a search that matches
    // nothing, its text switches to the no-results wording.
    void viewsAndTexts()
    {
        QFuture<void> opened = m_page->initAndLoad();
        QTRY_VERIFY(opened.isFinished());
        QCOMPARE(m_page->currentView(), m_page->emptyLabel());
        QCOMPARE(m_page->emptyLabel()->text(), QStringLiteral("فایل PDF یافت نشد"));
        QTest::keyClicks(m_page->searchField(), QStringLiteral("12"));
        QVERIFY(m_page->flushSearch());
        QTRY_VERIFY(!m_page->isLoading());
        QCOMPARE(m_page->emptyLabel()->text(), QStringLiteral("نتیجه‌ای یافت نشد"));
        QCOMPARE(m_page->searchField()->placeholderText(), QStringLiteral("جستجو با اسم فایل، شناسه سند"));
        QCOMPARE(m_page->loadingView()->findChild<QLabel *>(QStringLiteral("loadingText"))->text(),
                 QStringLiteral("در حال بارگذاری..."));
        // The page has no add button.
        QVERIFY(!m_page->findChild<QWidget *>(QStringLiteral("addButton")));
    }

    // Runs with the app theme and right-to-left direction. 24 dated names plus one undated file
    // make 25 entries, so the pager reads page one of two.
    void aPageOfTwentyFiveLooksRight()
    {
        AppTheme::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        qApp->setLayoutDirection(Qt::RightToLeft);
        addToCache(0, 24);
        QVERIFY(writeAt(m_cache + QStringLiteral("/b/14-scan-copy.pdf"), QByteArray(2048, 'x')));
        m_window->resize(1100, 760);
        m_page->resize(1100, 760);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        open();
        QCOMPARE(m_page->total(), 25);
        QCOMPARE(m_page->pager()->findChild<QLabel *>(QStringLiteral("pageText"))->text(),
                 QStringLiteral("صفحه ۱ از ۲"));
        QVERIFY(m_page->pager()->isVisible());
        // The first entry starts below the floating toolbar.
        QWidget *first = m_page->listBody()->findChild<QWidget *>(QStringLiteral("pdfCard"));
        // Polled because the layout settles only after the window has been shown and exposed.
        QTRY_VERIFY(first->mapTo(m_page, QPoint(0, 0)).y() >= m_page->toolbarCard()->geometry().bottom());
        // A screenshot is saved only when this environment variable names a folder.
        const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR");
        if (!shots.isEmpty()) {
            QTest::qWait(200);
            QVERIFY(m_window->grab().save(shots + QStringLiteral("/pdf_archive_page.png")));
        }
        // The application object is shared by every test in the run, so the direction is put back.
        qApp->setLayoutDirection(Qt::LeftToRight);
    }

    // The archive path points at a folder that does not exist. Nothing is collected, the empty
    // text shows, and the folder is not created.
    void withoutArchiveNothingIsCollected()
    {
        addToCache(0, 2);
        m_prefs->setArchivePath(m_dir->filePath(QStringLiteral("missing"))).waitForFinished();
        open();
        QCOMPARE(m_page->total(), 0);
        QCOMPARE(m_page->emptyLabel()->text(), QStringLiteral("فایل PDF یافت نشد"));
        QVERIFY(!QFileInfo::exists(m_dir->filePath(QStringLiteral("missing"))));
    }
};

// QTEST_MAIN builds a full QApplication because the tests create and show widgets.
QTEST_MAIN(TestDownloadsWidget)
#include "test_downloads_widget.moc"
