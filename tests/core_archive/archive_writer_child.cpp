// A second process writing into an archive, for the tests of two processes on one
// index and of kills in the middle of a save. One line on standard output per
// record written ("saved …"), one for each warning of a save ("warning …");
// "error …" and exit code 1 on the first failure.
//
//   archive_writer_child letters <root> <count> <source pdf>   (count 0: until killed)
//   archive_writer_child pdfs <root> <count> <name prefix>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>

#include "core_archive/archive_collector.h"
#include "core_archive/archive_database.h"
#include "core_archive/archive_letters.h"
#include "core_archive/archive_paths.h"
#include "core_archive/jalali_stamp.h"
#include "platform/thread_exit.h"

using namespace velunor;

namespace {

void say(const QString &line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

LetterDraft draft(const QString &attachment)
{
    LetterDraft d;
    d.kind = LetterKind::Out;
    d.autoNumber = true;
    d.date = JalaliDate{1403, 12, 20};
    d.timeHm = QStringLiteral("0930");
    d.party = QStringLiteral("اداره ثبت اسناد");
    d.status = QStringLiteral("sent");
    d.subject = QStringLiteral("استعلام");
    d.body = QStringLiteral("متن نامه");
    d.newAttachmentPaths = {attachment};
    return d;
}

} // namespace

int main(int argc, char *argv[])
{
    velunor::ThreadExit::orderCleanup(); // as the program
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 5)
        return 2;
    const QString mode = args.at(1);
    const QString root = args.at(2);
    const int count = args.at(3).toInt();
    // This writer owns its connection to the index, as the program's database thread does.
    ArchiveDatabase db;
    try {
        if (mode == QStringLiteral("letters")) {
            for (int i = 0; count == 0 || i < count; ++i) {
                const LetterSaveResult saved = db.letters().save(root, draft(args.at(4)));
                say(QStringLiteral("saved ") + saved.record.number);
                for (const QString &warning : saved.warnings)
                    say(QStringLiteral("warning ") + warning);
            }
        } else if (mode == QStringLiteral("pdfs")) {
            db.initialize(root);
            const JalaliStamp stamp{1403, 12, 20, std::nullopt, StampSource::fallback()};
            for (int i = 0; i < count; ++i) {
                const QString name = args.at(4) + QStringLiteral("_%1.pdf").arg(i);
                const QString relPath = ArchivePaths::pdfRelPath(stamp, name);
                const QByteArray bytes("%PDF-1.4\n%%EOF\n");
                const QString path = *ArchivePaths::absoluteInside(root, relPath);
                QDir().mkpath(QFileInfo(path).absolutePath());
                ArchivePaths::writeBytesAtomic(path, bytes);
                // As the collector: the file first, then its row.
                db.pdfs().upsertPdf(name, bytes.size(), relPath, ArchiveCollector::pdfSource(), stamp);
                say(QStringLiteral("saved ") + name);
            }
        } else {
            return 2;
        }
    } catch (const LetterException &error) {
        say(QStringLiteral("error ") + error.message());
        return 1;
    } catch (const std::exception &error) {
        say(QStringLiteral("error ") + QString::fromUtf8(error.what()));
        return 1;
    }
    return 0;
}
