#include <QAbstractProxyModel>
#include <QApplication>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

#include "core/public.h"
#include "platform/ui/dialog_folder_picker.h"

using namespace velunor;

class TestDialogFolderPicker : public QObject {
    Q_OBJECT

private slots:
    void newFolderIsMadeAndChosen()
    {
        QTemporaryDir tmp;
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.show();
        DialogFolderPicker picker(enToFaDecimal);
        QFuture<std::optional<QString>> picked = picker.pickFolder(&window, QStringLiteral("انتخاب فولدر"));
        auto *dialog = window.findChild<QFileDialog *>(QStringLiteral("folderPickerDialog"));
        QVERIFY(dialog);
        QCOMPARE(dialog->layoutDirection(), Qt::RightToLeft);
        QVERIFY(dialog->testOption(QFileDialog::DontUseNativeDialog));
        const QString target = tmp.filePath(QStringLiteral("بایگانی جدید"));
        dialog->setDirectory(tmp.path());
        auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
        QVERIFY(name);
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
        backup.write(QByteArray(1536, 'x'));
        backup.close();
        QWidget window;
        window.setLayoutDirection(Qt::RightToLeft);
        window.show();
        DialogFolderPicker picker(enToFaDecimal);
        QFuture<std::optional<QString>> picked = picker.pickFile(&window, QStringLiteral("انتخاب فایل پشتیبان"),
                                                                 QStringLiteral("vlb"));
        auto *dialog = window.findChild<QFileDialog *>(QStringLiteral("filePickerDialog"));
        QVERIFY(dialog);
        dialog->setOption(QFileDialog::DontUseNativeDialog, true);
        dialog->setDirectory(tmp.path());
        // The pattern is read from the filter although it sits in a left-to-right isolate.
        auto *files = dialog->findChild<QFileSystemModel *>();
        QVERIFY(files);
        QCOMPARE(files->nameFilters(), QStringList{QStringLiteral("*.vlb")});
        QVERIFY(dialog->nameFilters().constFirst().contains(QChar(0x2066)));

        auto *shown = dialog->proxyModel();
        QVERIFY(shown);
        const QString path = backup.fileName();
        QTRY_VERIFY(files->index(path).isValid());
        const QModelIndex name = shown->mapFromSource(files->index(path, 0));
        const QModelIndex size = shown->mapFromSource(files->index(path, 1));
        QCOMPARE(name.data().toString(), QStringLiteral("office.vlb"));
        const QString sizeText = size.data().toString();
        QVERIFY2(sizeText.contains(QChar(0x06F1)), qPrintable(sizeText)); // "1.50 KiB" as "۱٫۵۰ KiB"
        for (const QChar c : sizeText)
            QVERIFY2(c < QLatin1Char('0') || c > QLatin1Char('9'), qPrintable(sizeText));
        dialog->reject();
        QTRY_VERIFY(picked.isFinished());
    }

    void closingAnswersNothing()
    {
        QWidget window;
        window.show();
        DialogFolderPicker picker(enToFaDecimal);
        QFuture<std::optional<QString>> picked = picker.pickFolder(&window, QStringLiteral("انتخاب فولدر"));
        window.findChild<QFileDialog *>(QStringLiteral("folderPickerDialog"))->reject();
        QTRY_VERIFY(picked.isFinished());
        QCOMPARE(picked.result(), std::optional<QString>());
    }
};

QTEST_MAIN(TestDialogFolderPicker)
#include "test_dialog_folder_picker.moc"
