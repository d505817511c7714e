/*
 * Tests the dialog that lists cached PDFs and turns one of them into a document, run against the
 * real archive page. For each test, init points the system paths, the worker program and the
 * archive preferences into a fresh temporary folder. It then builds a window holding a
 * videoArchive whose PDF picker hook calls openPdfPicker. Tests write files into the browser cache
 * folder and open the picker, either directly or through the page's add dialog. They then read
 * back the dialog's widgets, the loading veil, the snack bar and the stored rows. cleanup tears
 * this down in reverse order.
 */
#include <memory>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "core/settings_store.h"
#include "core/shared_preferences.h"
#include "core/ui/app_theme.h"
#include "core/ui/snack_bar.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_db_thread.h"
#include "platform/system_paths.h"
#include "platform/worker_process.h"
#include "typing.h"
#include "videoArchive/manual_add_dialog.h"
#include "videoArchive/pdf_picker_dialog.h"
#include "videoArchive/video_archive.h"

using namespace velunor;
using namespace Qt::StringLiterals;

namespace {

// Creates the parent folders first. Returns true only when the file opened and the whole buffer
// was written, so a short write fails the caller's QVERIFY.
bool writeAt(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// A document as the office's PDFs print it, right to left, one block per page.
void writeDocumentPdf(const QString &path, const QString &family, const QList<QStringList> &pages)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QPdfWriter writer(path);
    QPainter painter(&writer);
    painter.setFont(QFont(family, 13));
    const int width = writer.width();
    for (int page = 0; page < pages.size(); ++page) {
        if (page > 0)
            writer.newPage();
        // Lines start 400 writer units down and step by 500, so a four-line page places them at
        // 400, 900, 1400 and 1900. Each sits in a box 400 units high, so no line reaches the next.
        int y = 400;
        for (const QString &line : pages.at(page)) {
            // The box stops 400 units short of the right edge. AlignAbsolute keeps AlignRight on
            // the physical right even under the right-to-left layout set in initTestCase.
            painter.drawText(QRect(0, y, width - 400, 400), Qt::AlignRight | Qt::AlignAbsolute, line);
            y += 500;
        }
    }
}

// All picker files share one archive month folder and differ only by name; the second member is
// left empty.
PdfPickerFile file(const QString &name) { return PdfPickerFile{u"/archive/pdf/1403/1403-01/"_s + name, {}}; }

} // namespace

class TestPdfPicker : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_root;
    QString m_cache;
    std::unique_ptr<SharedPreferencesManager> m_prefs;
    std::unique_ptr<QWidget> m_window;
    videoArchive *m_page = nullptr;

    QString snackText() const
    {
        QLabel *bar = SnackBar::current(m_window.get());
        // Returns an empty string when no snack is up, so rows that expect no message can compare
        // against QString().
        return bar ? bar->text() : QString();
    }
    bool snackIsRed() const
    {
        QLabel *bar = SnackBar::current(m_window.get());
        // Red means the theme's error colour, as a #rrggbb name, appears inside the snack's style
        // sheet.
        return bar && bar->styleSheet().contains(QColor::fromRgba(AppTheme::Error).name());
    }
    // The veil is found by object name under the window, so a null result means it has closed.
    QDialog *veil() const { return m_window->findChild<QDialog *>(u"pdfLoadingVeil"_s); }
    void load()
    {
        QFuture<void> f = m_page->initAndLoad();
        QTRY_VERIFY(f.isFinished());
        QTRY_VERIFY(!m_page->isLoading());
    }
    // Opens the picker through the page's add dialog, as the user does.
    PdfPickerDialog *openPicker()
    {
        m_page->addItemDialog();
        QPushButton *fromPdf = nullptr;
        // QTRY_VERIFY returns from its enclosing function on failure. Inside a void lambda that
        // return compiles, the failure is still recorded, and the null check below then ends
        // openPicker.
        [&] { QTRY_VERIFY((fromPdf = m_window->findChild<QPushButton *>(u"addFromPdf"_s))); }();
        if (!fromPdf)
            return nullptr;
        fromPdf->click();
        PdfPickerDialog *picker = nullptr;
        [&] { QTRY_VERIFY((picker = PdfPickerDialog::current(m_page))); }();
        return picker;
    }
    QList<DocumentRecord> documents()
    {
        // Runs on the database thread and blocks until the list comes back.
        return ArchiveDb::run([](ArchiveDatabase &db) { return db.documents().getAllDocuments(); }).result();
    }

private slots:
    void initTestCase()
    {
        // Theme and right-to-left direction are application-wide, so they are set once for every
        // test in this class.
        AppTheme::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
        qApp->setLayoutDirection(Qt::RightToLeft);
    }
    void init()
    {
        // A new folder per test keeps cache files, settings and the archive index from carrying
        // over between rows.
        m_dir = std::make_unique<QTemporaryDir>();
        SystemPaths::setRoot(m_dir->filePath(u"system"_s));
        SystemPaths::setUserName(u"clerk"_s);
        // The cache folder is derived from the root and user name set just above, so it has to be
        // read after them.
        m_cache = SystemPaths::browserCacheDir();
        QDir().mkpath(m_cache);
        WorkerProcess::setProgram(qEnvironmentVariable("VELUNOR_WORKER"));
        m_root = m_dir->filePath(u"archive"_s);
        QDir().mkpath(m_root);
        m_prefs = std::make_unique<SharedPreferencesManager>(
            std::make_shared<SettingsStore>(m_dir->filePath(u"settings.json"_s)));
        // Waits so the archive path is stored before the page reads its preferences.
        m_prefs->setArchivePath(m_root).waitForFinished();
        m_window = std::make_unique<QWidget>();
        m_window->resize(1100, 760);
        // The window owns the page, so resetting m_window deletes the page as well.
        m_page = new videoArchive(*m_prefs, {}, {}, m_window.get());
        m_page->resize(1100, 760);
        // Routes the add dialog's PDF button to openPdfPicker with the page as context; openPicker
        // depends on this.
        m_page->setPdfPicker([](QWidget *context) { openPdfPicker(qobject_cast<videoArchive *>(context)); });
    }
    void cleanup()
    {
        // Widgets go first and the database then closes on its own thread. The globals are cleared
        // next, and the temporary folder is removed only once nothing still uses its files.
        m_window.reset();
        ArchiveDb::run([](ArchiveDatabase &db) { db.close(); }).waitForFinished();
        WorkerProcess::setProgram(QString());
        SystemPaths::setUserName(QString());
        SystemPaths::setRoot(QString());
        m_dir.reset();
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<int>>("shown");
        // shown holds indices into the file list below, in the order they must come back.
        QTest::newRow("empty shows all, in order") << QString() << QList<int>{0, 1, 2, 3};
        QTest::newRow("anywhere in the name") << u"scan"_s << QList<int>{1, 3};
        QTest::newRow("latin case is ignored") << u"SCAN"_s << QList<int>{1, 3};
        QTest::newRow("a document id") << u"140212345678"_s << QList<int>{0};
        // 1403-01 appears only in the folder path that file() adds, so an empty result shows that
        // only the file name is searched.
        QTest::newRow("the folder does not count") << u"1403-01"_s << QList<int>{};
        QTest::newRow("nothing matches") << u"xyz"_s << QList<int>{};
    }
    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QList<int>, shown);
        const QList<PdfPickerFile> files{file(u"140212345678_14020705.pdf"_s), file(u"Scan-02.pdf"_s),
                                         file(u"14020101_0800.pdf"_s), file(u"old_scan.PDF"_s)};
        // Checks the static matcher first, then a built dialog, whose shown rows and empty-state
        // label must agree with it.
        QCOMPARE(PdfPickerDialog::matching(files, query), shown);
        PdfPickerDialog picker(nullptr, files, {});
        picker.searchField()->setText(query);
        QCOMPARE(picker.shownFiles().size(), shown.size());
        QCOMPARE(picker.findChild<QLabel *>(u"pickerEmpty"_s) != nullptr, shown.isEmpty());
        if (shown.isEmpty())
            QCOMPARE(picker.findChild<QLabel *>(u"pickerEmpty"_s)->text(), u"موردی یافت نشد"_s);
    }

    void rowDates_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("date");
        // Every file's modification time is 2024-03-20 10:00, that is 1403/01/01.
        QTest::newRow("date and time in the name") << u"14020705_0930.pdf"_s << u"۱۴۰۲/۰۷/۰۵  ۰۹:۳۰"_s;
        // A date written as 1402-0705 is still read as 1402/07/05. With no time in the name, only
        // the date is shown.
        QTest::newRow("date alone in the name") << u"140212345678_1402-0705.pdf"_s << u"۱۴۰۲/۰۷/۰۵"_s;
        // Nothing in this name reads as a date, so the modification time set below is shown, with
        // the same two spaces between date and time as the first row.
        QTest::newRow("no date in the name: the modification time") << u"scan.pdf"_s << u"۱۴۰۳/۰۱/۰۱  ۱۰:۰۰"_s;
    }
    void rowDates()
    {
        QFETCH(QString, name);
        QFETCH(QString, date);
        const QString path = m_dir->filePath(name);
        QVERIFY(writeAt(path, "%PDF"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadWrite));
        // The time is set after writing, because writing would move it again.
        QVERIFY(f.setFileTime(QDateTime(QDate(2024, 3, 20), QTime(10, 0)), QFileDevice::FileModificationTime));
        f.close();
        const PdfPickerFile read = PdfPickerFile::read(path);
        QCOMPARE(PdfPickerDialog::dateText(read.stamp), date);
        PdfPickerDialog picker(nullptr, {read}, {});
        QCOMPARE(picker.findChild<QLabel *>(u"pickerFileDate"_s)->text(), date);
        QCOMPARE(picker.findChild<QLabel *>(u"pickerFileName"_s)->toolTip(), name);
        // Shown left to right inside the right-to-left row.
        QCOMPARE(picker.findChild<QLabel *>(u"pickerFileName"_s)->text(), QChar(0x2066) + name + QChar(0x2069));
    }

    void pickerOpening_data()
    {
        QTest::addColumn<bool>("archive");
        QTest::addColumn<int>("pdfs");
        QTest::addColumn<QString>("snack");
        // With the folder removed the page is never loaded and no picker opens; the
        // archive-missing message must show in the error colour.
        QTest::newRow("archive folder missing") << false << 0 << ArchivePageFrame::archiveMissingText();
        QTest::newRow("no PDF in the archive") << true << 0 << PdfPickerDialog::noPdfText();
        QTest::newRow("three PDFs") << true << 3 << QString();
    }
    void pickerOpening()
    {
        QFETCH(bool, archive);
        QFETCH(int, pdfs);
        QFETCH(QString, snack);
        if (!archive)
            QVERIFY(QDir(m_root).removeRecursively());
        const QStringList names{u"14030105_1015_140299887766.pdf"_s, u"14030104_0930.pdf"_s, u"1402555666_scan.pdf"_s};
        // Each PDF goes into its own cache subfolder, x0 to x2, so all three are found only if the
        // picker looks below the cache's top level.
        for (int i = 0; i < pdfs; ++i)
            QVERIFY(writeAt(m_cache + u"/x%1/"_s.arg(i) + names.at(i), "%PDF-1.4 sample " + QByteArray::number(i)));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        if (archive)
            load();
        QFuture<void> f = openPdfPicker(m_page);
        // The veil is expected only when there is an archive to scan.
        if (archive)
            QVERIFY(veil());
        QTRY_VERIFY(f.isFinished());
        QTRY_VERIFY(!veil());
        PdfPickerDialog *picker = PdfPickerDialog::current(m_page);
        QCOMPARE(picker != nullptr, pdfs > 0);
        QCOMPARE(snackText(), snack);
        if (!archive)
            QVERIFY(snackIsRed());
        if (!picker)
            return;
        QCOMPARE(picker->shownFiles().size(), 3);
        QCOMPARE(picker->findChild<QLabel *>(u"pickerTitle"_s)->text(), u"انتخاب فایل PDF از بین ۵۰ سند آخر"_s);
        const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR");
        // Pictures are saved only when VELUNOR_SHOT_DIR is set: once with all rows, once filtered
        // by 0930.
        if (!shots.isEmpty()) {
            QTest::qWait(200);
            QVERIFY(picker->grab().save(shots + u"/pdf_picker.png"_s));
            picker->searchField()->setText(u"0930"_s);
            QTest::qWait(100);
            QVERIFY(picker->grab().save(shots + u"/pdf_picker_filtered.png"_s));
        }
        picker->findChild<QPushButton *>(u"pickerClose"_s)->click();
        QTRY_VERIFY(!PdfPickerDialog::current(m_page));
    }

    // A document PDF written here: the review form opens with its id and parties,
    // and what is confirmed is filed with the source "pdf".
    void aDocumentPdfFillsTheReviewForm_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("Vazirmatn") << u"Vazirmatn"_s << QStringList{u"سارا فلاح"_s, u"علی احمدی"_s};
        // Vazir 30.1.0 maps no character to its final forms of waw and yeh: the
        // writer leaves them out of the text layer, so "نام خانوادگی:" cannot
        // be read back and no party is found.
        QTest::newRow("Vazir") << u"Vazir"_s << QStringList{};
    }
    void aDocumentPdfFillsTheReviewForm()
    {
#ifndef VELUNOR_WITH_POPPLER
        QSKIP("built without a PDF reader");
#endif
        QFETCH(QString, family);
        QFETCH(QStringList, names);
        // Page two gives the surname line before the first name, but the expected full names still
        // pair each first name with its surname.
        writeDocumentPdf(m_cache + u"/a/14020705_0930.pdf"_s, family,
                         {{u"سند رسمی"_s, u"شناسه سند: ۱۴۰۲۱۲۳۴۵۶۷۸"_s, u"نام: سارا"_s, u"نام خانوادگی: فلاح"_s},
                          {u"نام خانوادگی: احمدی"_s, u"نام: علی"_s},
                          {u"پایان سند"_s}});
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        load();
        PdfPickerDialog *picker = openPicker();
        QVERIFY(picker);
        QCOMPARE(picker->shownFiles().size(), 1);
        // Picking closes the picker before the file is read; the review form may take up to 15
        // seconds to appear.
        picker->pick(0);
        QTRY_VERIFY(!PdfPickerDialog::current(m_page));
        ManualAddDialog *form = nullptr;
        QTRY_VERIFY_WITH_TIMEOUT((form = ManualAddDialog::current(m_page)), 15000);
        QVERIFY(!veil());
        QCOMPARE(form->findChild<QLabel *>(u"formTitle"_s)->text(), u"بررسی اطلاعات"_s);
        QCOMPARE(form->docIdField()->text(), u"140212345678"_s);
        QStringList shown;
        for (QLineEdit *field : form->nameFields())
            shown.append(field->text());
        // When no party is read, the form still shows one empty name row.
        QCOMPARE(shown, names.isEmpty() ? QStringList{QString()} : names);
        if (const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR"); !shots.isEmpty()) {
            QTest::qWait(100);
            QVERIFY(form->grab().save(shots + u"/pdf_review_%1.png"_s.arg(family)));
        }
        if (names.isEmpty())
            form->nameFields().first()->setText(u"سارا فلاح"_s);
        form->submit();
        QTRY_COMPARE(documents().size(), 1);
        const DocumentRecord stored = documents().first();
        QCOMPARE(stored.docId, u"140212345678"_s);
        QCOMPARE(stored.source, u"pdf"_s);
        QCOMPARE(stored.people.first().fullName, u"سارا فلاح"_s);
        // Stored parties are the names read from the PDF, or the one typed name when none were
        // read.
        QCOMPARE(stored.people.size(), qMax(1, int(names.size())));
        QTRY_COMPARE(m_page->sections().pending.size(), 1);
    }

    void aDamagedPdfClosesTheVeilWithTheSnack()
    {
        // The catalog dictionary is cut off mid-way, so reading this file fails.
        QVERIFY(writeAt(m_cache + u"/a/14020705_0930.pdf"_s, "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R"));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        PdfPickerDialog *picker = openPicker();
        QVERIFY(picker);
        // The read is started directly and the picker is dismissed afterwards; the veil must
        // already be up while the file is read.
        QFuture<void> added = PdfPickerDialog::addBaPDF(m_page, picker->shownFiles().first(), {});
        picker->reject();
        QVERIFY(veil());
        if (const QString shots = qEnvironmentVariable("VELUNOR_SHOT_DIR"); !shots.isEmpty()) {
            QTest::qWait(100);
            QVERIFY(veil()->grab().save(shots + u"/pdf_veil.png"_s));
        }
        QTRY_VERIFY_WITH_TIMEOUT(added.isFinished(), 15000);
        QTRY_VERIFY(!veil());
        QCOMPARE(snackText(), u"خواندن فایل PDF ناموفق بود"_s);
        QVERIFY(snackIsRed());
        QVERIFY(!ManualAddDialog::current(m_page));
        QVERIFY(documents().isEmpty());
    }
};

QTEST_MAIN(TestPdfPicker)
#include "test_pdf_picker.moc"
