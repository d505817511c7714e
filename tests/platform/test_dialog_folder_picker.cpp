/*
 * Drives DialogFolderPicker in folder and file mode and inspects the QFileDialog it creates, found
 * by object name under the parent window or the overlay host. Each pick returns a QFuture that
 * stays unfinished while the dialog is open. It finishes with the native-separator path on accept,
 * or with no value on reject or close. Without a presenter the picker leaves Qt free to use the
 * system dialog. With a presenter it forces Qt's own widget dialog, which the presenter opens as a
 * separate window or inside ModalOverlayHost. File filters carry a left-to-right isolate, and file
 * sizes come out in Persian digits through enToFaDecimal.
 */
#include <QAbstractProxyModel>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QOperatingSystemVersion>
#include <QPointer>
#include <QTemporaryDir>
#include <QTest>

#include "core/public.h"
#include "core/ui/modal_overlay_host.h"
#include "platform/ui/dialog_folder_picker.h"

using namespace velunor;

namespace {

// Shows Qt's dialog as a window of its own.
void openAsWindow(QDialog *dialog, QWidget *) { dialog->open(); }

} // namespace

class TestDialogFolderPicker : public QObject {
    Q_OBJECT

private slots:
    // The offscreen platform (like Linux without a desktop portal) offers no file dialog:
    // the program then shows Qt's own in the overlay, except on Windows.
    void thisMachinesChoice()
    {
        const bool windows = QOperatingSystemVersion::currentType() == QOperatingSystemVersion::Windows;
        QCOMPARE(DialogFolderPicker::systemDialogAvailable(), windows);
    }

    // Without a presenter the picker asks for the system's dialog: a plain QFileDialog (Qt
    // shows no subclass natively) with nothing that forces Qt's own, opened window-modal
    // while the event loop runs on. Offscreen, Qt stands in with its own window.
    void withoutPresenterTheSystemsDialogIsAsked_data()
    {
        // Four rows cover both modes with each way of ending: accept after selecting an entry that
        // really exists, or reject.
        QTest::addColumn<bool>("folder");
        QTest::addColumn<bool>("choose");
        QTest::newRow("folder chosen") << true << true;
        QTest::newRow("folder closed") << true << false;
        QTest::newRow("file chosen") << false << true;
        QTest::newRow("file closed") << false << false;
    }
    void withoutPresenterTheSystemsDialogIsAsked()
    {
        QFETCH(bool, folder);
        QFETCH(bool, choose);
        // The entry gets a Persian name so the returned path must carry non-Latin characters
        // intact. It is created first, since the file mode accepts only existing files.
        QTemporaryDir tmp;
        const QString chosen = tmp.filePath(folder ? QStringLiteral("بایگانی") : QStringLiteral("دفتر.vlb"));
        if (folder) {
            QVERIFY(QDir().mkdir(chosen));
        } else {
            QFile file(chosen);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.show();
        // No presenter is passed, so this is the system-dialog path.
        DialogFolderPicker picker(enToFaDecimal);
        const QString title = folder ? QStringLiteral("انتخاب محل بایگانی") : QStringLiteral("انتخاب فایل پشتیبان");
        QFuture<std::optional<QString>> picked = folder
            ? picker.pickFolder(&window, title)
            : picker.pickFile(&window, title, QString(), {QStringLiteral("vlb")});
        // Finding the dialog as a child of the window shows the picker parents it there; the
        // object name differs by mode.
        auto *dialog = window.findChild<QFileDialog *>(folder ? QStringLiteral("folderPickerDialog")
                                                              : QStringLiteral("filePickerDialog"));
        QVERIFY(dialog);
        // Comparing meta-objects rules out a subclass, because any QFileDialog subclass would
        // report its own staticMetaObject.
        QCOMPARE(dialog->metaObject(), &QFileDialog::staticMetaObject);
        QVERIFY(!dialog->testOption(QFileDialog::DontUseNativeDialog));
        // The proxy model that Qt's own dialog gets in the file-picker test below is left off on
        // this path.
        QVERIFY(!dialog->proxyModel());
        QCOMPARE(dialog->windowTitle(), title);
        QCOMPARE(dialog->fileMode(), folder ? QFileDialog::Directory : QFileDialog::ExistingFile);
        if (!folder)
            QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("\u2066(*.vlb)")});
        QVERIFY(dialog->isWindow());
        QVERIFY(dialog->isVisible());
        QCOMPARE(dialog->windowModality(), Qt::WindowModal);
        // Opening does not block, so the future is still pending while the dialog is up.
        QVERIFY(!picked.isFinished());

        if (choose) {
            // The expected result uses native separators, so on Windows the forward slashes from
            // tmp.filePath become backslashes.
            dialog->setDirectory(tmp.path());
            dialog->selectFile(chosen);
            QMetaObject::invokeMethod(dialog, "accept");
        } else {
            dialog->reject();
        }
        // QTRY_VERIFY runs the event loop up to its timeout, so a result that arrives after accept
        // or reject still counts.
        QTRY_VERIFY(picked.isFinished());
        QCOMPARE(picked.result(), choose ? std::optional<QString>(QDir::toNativeSeparators(chosen)) : std::nullopt);
    }

    void newFolderIsMadeAndChosen()
    {
        QTemporaryDir tmp;
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.show();
        // openAsWindow as presenter makes the picker use Qt's own dialog while still opening it as
        // a separate window, so its inner widgets can be driven directly.
        DialogFolderPicker picker(enToFaDecimal, openAsWindow);
        QFuture<std::optional<QString>> picked = picker.pickFolder(&window, QStringLiteral("انتخاب فولدر"));
        auto *dialog = window.findChild<QFileDialog *>(QStringLiteral("folderPickerDialog"));
        QVERIFY(dialog);
        // The dialog takes over the window's right-to-left direction.
        QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        const QString target = tmp.filePath(QStringLiteral("بایگانی جدید"));
        dialog->setDirectory(tmp.path());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
        // The typed name does not exist yet, and accepting it must create that folder: the result
        // is the new path and the directory exists afterwards.
        name->setText(QStringLiteral("بایگانی جدید"));
        QMetaObject::invokeMethod(dialog, "accept");
        QTRY_VERIFY(picked.isFinished());
        QCOMPARE(picked.result(), std::optional<QString>(QDir::toNativeSeparators(target)));
        QVERIFY(QFileInfo(target).isDir());
    }

    void filePickerOffersItsPatternAndPersianDigits()
    {
        QTemporaryDir tmp;
        QFile backup(tmp.filePath(QStringLiteral("office.vlb")));
        QVERIFY(backup.open(QIODevice::WriteOnly));
        // 1536 bytes is 1.5 KiB, which the size column should show as "1.50 KiB" in Persian
        // digits.
        backup.write(QByteArray(1536, 'x'));
        backup.close();
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.show();
        DialogFolderPicker picker(enToFaDecimal, openAsWindow);
        QFuture<std::optional<QString>> picked = picker.pickFile(&window, QStringLiteral("انتخاب فایل پشتیبان"),
                                                                 QString(), {QStringLiteral("vlb")});
        auto *dialog = window.findChild<QFileDialog *>(QStringLiteral("filePickerDialog"));
        QVERIFY(dialog);
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        dialog->setDirectory(tmp.path());
        // The pattern is read from the filter although it sits in a left-to-right isolate.
        auto *files = dialog->findChild<QFileSystemModel *>();
        QVERIFY(files);
        QCOMPARE(files->nameFilters(), QStringList{QStringLiteral("*.vlb")});
        // The model's filter is plain "*.vlb" while the displayed filter still holds the isolate,
        // so the isolate is removed before the pattern reaches the model.
        QVERIFY(dialog->nameFilters().constFirst().contains(QChar(0x2066)));

        // Data is read through the picker's proxy, since the dialog's view shows what the proxy
        // gives; source indexes are mapped through it.
        auto *shown = dialog->proxyModel();
        QVERIFY(shown);
        const QString path = backup.fileName();
        // QFileSystemModel fills a directory in the background, so the test waits until the file
        // has a valid index.
        QTRY_VERIFY(files->index(path).isValid());
        const QModelIndex name = shown->mapFromSource(files->index(path, 0));
        const QModelIndex size = shown->mapFromSource(files->index(path, 1));
        QCOMPARE(name.data().toString(), QStringLiteral("office.vlb"));
        const QString sizeText = size.data().toString();
        // U+06F1 is the Persian digit one, and the loop after it makes sure no ASCII digit remains
        // anywhere in the text.
        QVERIFY2(sizeText.contains(QChar(0x06F1)), qPrintable(sizeText)); // "1.50 KiB" as "۱٫۵۰ KiB"
        for (const QChar c : sizeText)
            QVERIFY2(c < QLatin1Char('0') || c > QLatin1Char('9'), qPrintable(sizeText));
        // Rejecting ends the pick so the future is finished before the test returns.
        dialog->reject();
        QTRY_VERIFY(picked.isFinished());
    }

    // With a presenter the picker is shown inside the window's dimmed overlay, apart from
    // the window's edges: Escape closes it with no folder, a click outside does not.
    void presentedInsideTheWindowsOverlay_data()
    {
        QTest::addColumn<QString>("trigger");
        QTest::addColumn<bool>("closes");
        QTest::addColumn<bool>("chosen");
        // Escape is sent both to the dialog's name field and to the overlay itself. The third row
        // clicks in the gap outside the panel, and the last row accepts a new folder name.
        QTest::newRow("escape in the picker") << QStringLiteral("escape") << true << false;
        QTest::newRow("escape on the overlay") << QStringLiteral("overlay escape") << true << false;
        QTest::newRow("click outside") << QStringLiteral("outside") << false << false;
        QTest::newRow("folder chosen") << QStringLiteral("choose") << true << true;
    }
    void presentedInsideTheWindowsOverlay()
    {
        QFETCH(QString, trigger);
        QFETCH(bool, closes);
        QFETCH(bool, chosen);
        QTemporaryDir tmp;
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        // The window is smaller than the 2000×2000 requested below, so the panel must be limited
        // to the window.
        window.resize(1000, 700);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QPointer<ModalOverlayHost> host;
        // The presenter stores the host in a QPointer so the test can see it disappear once the
        // pick ends.
        DialogFolderPicker picker(enToFaDecimal, [&host](QDialog *dialog, QWidget *parent) {
            host = ModalOverlayHost::present(dialog, parent, QSize(2000, 2000));
        });
        QFuture<std::optional<QString>> picked = picker.pickFolder(&window, QStringLiteral("انتخاب فولدر"));
        QVERIFY(host);
        QVERIFY(QTest::qWaitForWindowExposed(host));
        auto *dialog = host->findChild<QFileDialog *>(QStringLiteral("folderPickerDialog"));
        QVERIFY(dialog);
        // Inside the overlay the dialog is a plain child widget of the host's panel, not a window.
        QVERIFY(!dialog->isWindow());
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QVERIFY(host->panel()->isAncestorOf(dialog));
        QVERIFY(host->hasBarrier());
        QCOMPARE(host->geometry(), window.geometry());
        const int gap = ModalOverlayHost::EdgeGap;
        // The host covers the window exactly, and the panel is the host less EdgeGap on every
        // side. With a gap g, a 1000×700 host gives a (1000−2g)×(700−2g) panel instead of the
        // 2000×2000 asked for.
        QCOMPARE(host->panel()->geometry(), host->rect().adjusted(gap, gap, -gap, -gap));

        if (trigger == QLatin1String("escape")) {
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            QTest::keyClick(name, Qt::Key_Escape);
        } else if (trigger == QLatin1String("overlay escape")) {
            QTest::keyClick(host, Qt::Key_Escape);
        } else if (trigger == QLatin1String("outside")) {
            // A click at half the gap lands on the overlay but outside the panel.
            QTest::mouseClick(host, Qt::LeftButton, {}, QPoint(gap / 2, gap / 2));
        } else {
            dialog->setDirectory(tmp.path());
            dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"))->setText(QStringLiteral("بایگانی"));
            QMetaObject::invokeMethod(dialog, "accept");
        }

        // For the click the test waits briefly to show that nothing closed, then rejects so the
        // pick still ends.
        if (!closes) {
            QTest::qWait(50);
            QVERIFY(host && host->isVisible());
            QVERIFY(dialog->isVisible());
            QVERIFY(!picked.isFinished());
            dialog->reject();
        }
        QTRY_VERIFY(picked.isFinished());
        // The host is gone once the pick is over, which the QPointer reports as null.
        QTRY_VERIFY(!host);
        const std::optional<QString> expected = chosen
            ? std::optional<QString>(QDir::toNativeSeparators(tmp.filePath(QStringLiteral("بایگانی"))))
            : std::nullopt;
        QCOMPARE(picked.result(), expected);
    }

    void presentedFilePickerIsQtsOwn()
    {
        QWidget window;
        window.resize(1000, 700);
        window.show();
        QPointer<ModalOverlayHost> host;
        DialogFolderPicker picker(enToFaDecimal, [&host](QDialog *dialog, QWidget *parent) {
            // Unlike the 2000×2000 request above, 820×560 is kept as the panel's size in this
            // 1000×700 window.
            host = ModalOverlayHost::present(dialog, parent, QSize(820, 560));
        });
        QFuture<std::optional<QString>> picked = picker.pickFile(&window, QStringLiteral("انتخاب فایل پیوست"),
                                                                 QStringLiteral("PDF"), {QStringLiteral("pdf")});
        QVERIFY(host);
        auto *dialog = host->findChild<QFileDialog *>(QStringLiteral("filePickerDialog"));
        QVERIFY(dialog);
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(host->panel()->size(), QSize(820, 560));
        // With a description the filter is the description, a space, then the isolated pattern.
        QCOMPARE(dialog->nameFilters(), QStringList{QStringLiteral("PDF \u2066(*.pdf)")});
        // Closing the host counts as cancelling, so the future ends with no path.
        host->close();
        QTRY_VERIFY(picked.isFinished());
        QCOMPARE(picked.result(), std::optional<QString>());
    }

    void closingAnswersNothing()
    {
        QWidget window;
        window.show();
        DialogFolderPicker picker(enToFaDecimal);
        QFuture<std::optional<QString>> picked = picker.pickFolder(&window, QStringLiteral("انتخاب فولدر"));
        // Rejecting on the system path yields an empty optional, not an empty string.
        window.findChild<QFileDialog *>(QStringLiteral("folderPickerDialog"))->reject();
        QTRY_VERIFY(picked.isFinished());
        QCOMPARE(picked.result(), std::optional<QString>());
    }
};

QTEST_MAIN(TestDialogFolderPicker)
#include "test_dialog_folder_picker.moc"
