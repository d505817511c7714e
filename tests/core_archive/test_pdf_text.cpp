/*
 * Tests the program's side of extracting text from a PDF through the worker process. PdfText::read
 * returns a QFuture<QString>, and each failure surfaces as a PdfTextFailure exception whose detail
 * text is checked by prefix. Each test chooses which worker program WorkerProcess starts: the real
 * worker from VELUNOR_WORKER, or a test worker from VELUNOR_TEST_WORKER given a fault mode.
 * cleanup clears the program after every test so the next one never inherits it.
 */
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <QTest>

#include "core/ui/app_theme.h"
#include "core_archive/pdf_text.h"
#include "platform/worker_process.h"

using namespace velunor;
using namespace Qt::StringLiterals;

// The program's side of `velunor-worker pdf-text`: the answer, and every way the
// worker can fail to give one.
class TestPdfText : public QObject {
    Q_OBJECT

private:
    // Lives as long as the test object; every file a test writes goes here and is removed with it.
    QTemporaryDir m_dir;

    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        // An empty path is returned when the file cannot be opened or is written short.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return path;
    }
    // Waiting on, or reading the result of, a future that stored an exception rethrows it, which
    // is caught here to return its detail.
    static QString failureOf(QFuture<QString> f)
    {
        try {
            f.waitForFinished();
            // A successful read is prefixed so it can never start with an expected detail, and the
            // text shows up in the failure message.
            return u"no failure: "_s + f.result();
        } catch (const PdfTextFailure &e) {
            return e.detail();
        }
    }

private slots:
    void cleanup() { WorkerProcess::setProgram(QString()); }

    void pagesAreJoinedByALineFeed()
    {
#ifndef VELUNOR_WITH_POPPLER
        QSKIP("built without a PDF reader");
#endif
        const QString path = m_dir.filePath(u"three.pdf"_s);
        {
            QPdfWriter writer(path);
            QPainter painter(&writer);
            // The program's own copy: Wine has no fonts of its own.
            painter.setFont(QFont(AppTheme::helveticaFamily(), 14));
            for (int page = 1; page <= 3; ++page) {
                // newPage comes before each page but the first, so exactly three pages are
                // written.
                if (page > 1)
                    writer.newPage();
                painter.drawText(QPointF(400, 600), u"Page %1 first"_s.arg(page));
                painter.drawText(QPointF(400, 1200), u"Page %1 second"_s.arg(page));
            }
        }
        WorkerProcess::setProgram(qEnvironmentVariable("VELUNOR_WORKER"));
        QFuture<QString> f = PdfText::read(path);
        QTRY_VERIFY(f.isFinished());
        // Two lines per page, all joined by single line feeds with no trailing one.
        QCOMPARE(f.result(),
                 u"Page 1 first\nPage 1 second\nPage 2 first\nPage 2 second\nPage 3 first\nPage 3 second"_s);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("worker"); // "real", or the test worker's fault mode
        QTest::addColumn<QByteArray>("file"); // empty: no file at all
        QTest::addColumn<int>("limitMs");
        QTest::addColumn<QString>("detail");
        const QByteArray pdf = QByteArrayLiteral("%PDF-1.4\n");
#ifdef VELUNOR_WITH_POPPLER
        QTest::newRow("damaged file") << u"real"_s << QByteArrayLiteral("%PDF-1.4\n1 0 obj << /Type /Cat") << 30000
                                      << u"not a PDF document"_s;
        // The expected detail stops at the colon, so any path or reason after it passes the prefix
        // check.
        QTest::newRow("missing file") << u"real"_s << QByteArray() << 30000 << u"cannot open the file: "_s;
#endif
        // The 300 ms limit is passed to read, and the detail must name that same limit.
        QTest::newRow("worker hangs") << u"stall"_s << pdf << 300 << u"no answer within 300 ms"_s;
        QTest::newRow("worker crashes") << u"crash"_s << pdf << 30000 << u"the worker crashed"_s;
        QTest::newRow("built without a reader") << u"none"_s << pdf << 30000 << PdfText::unavailableText();
    }
    void failures()
    {
        QFETCH(QString, worker);
        QFETCH(QByteArray, file);
        QFETCH(int, limitMs);
        QFETCH(QString, detail);
        if (worker == u"real"_s)
            WorkerProcess::setProgram(qEnvironmentVariable("VELUNOR_WORKER"));
        else
            WorkerProcess::setProgram(qEnvironmentVariable("VELUNOR_TEST_WORKER"), {u"pdf-text-fault"_s, worker});
        // An empty file column points at a path that is never written.
        const QString path = file.isEmpty() ? m_dir.filePath(u"absent.pdf"_s) : write(u"f.pdf"_s, file);
        QFuture<QString> f = PdfText::read(path, std::chrono::milliseconds(limitMs));
        // Allows up to 20 s for the worker to finish or be given up on.
        QTRY_VERIFY_WITH_TIMEOUT(f.isFinished(), 20000);
        // failureOf runs twice; the future is already finished, so the second call only rebuilds
        // the text for the message.
        QVERIFY2(failureOf(f).startsWith(detail), qPrintable(failureOf(f)));
    }
};

QTEST_MAIN(TestPdfText)
#include "test_pdf_text.moc"
