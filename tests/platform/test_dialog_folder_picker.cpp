#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTest>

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
        DialogFolderPicker picker;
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

    void closingAnswersNothing()
    {
        QWidget window;
        window.show();
        DialogFolderPicker picker;
        QFuture<std::optional<QString>> picked = picker.pickFolder(&window, QStringLiteral("انتخاب فولدر"));
        window.findChild<QFileDialog *>(QStringLiteral("folderPickerDialog"))->reject();
        QTRY_VERIFY(picked.isFinished());
        QCOMPARE(picked.result(), std::optional<QString>());
    }
};

QTEST_MAIN(TestDialogFolderPicker)
#include "test_dialog_folder_picker.moc"
