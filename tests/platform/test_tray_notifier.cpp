/*
 * Checks that a TrayNotifier hands a message to its fallback notifier whenever the tray icon
 * cannot show it: icon hidden, icon shown where the desktop offers no tray, or icon deleted after
 * initialization. Each row builds the icon, wires a RecordingNotifier as the fallback,
 * initializes, maybe deletes the icon, shows one message, and expects that exact title and body to
 * reach the fallback once.
 */
#include <QApplication>
#include <QSystemTrayIcon>
#include <QTest>

#include "fakes.h"
#include "platform/ui/tray_notifier.h"

using namespace velunor;
using namespace Qt::StringLiterals;

class TestTrayNotifier : public QObject {
    Q_OBJECT

private slots:
    // The tests run offscreen, where the desktop shows no tray icon.
    void withoutATrayItGoesToTheFallback_data()
    {
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("iconGone");
        QTest::newRow("icon hidden") << false << false;
        QTest::newRow("icon shown on a desktop without a tray") << true << false;
        QTest::newRow("icon gone") << true << true;
    }
    void withoutATrayItGoesToTheFallback()
    {
        QFETCH(bool, shown);
        QFETCH(bool, iconGone);
        // Only the middle row depends on the desktop: where a tray exists, a shown and living icon
        // would display the message itself, so no fallback would be recorded.
        if (shown && !iconGone && QSystemTrayIcon::isSystemTrayAvailable())
            QSKIP("this desktop shows tray icons");
        auto tray = std::make_unique<QSystemTrayIcon>();
        tray->setVisible(shown);
        auto fallback = std::make_shared<test::RecordingNotifier>();
        TrayNotifier notifier(*tray, {u"ولونور"_s, u":/missing.ico"_s}, fallback);
        notifier.initialize();
        QVERIFY(notifier.isInitialized());
        // Deleting the icon only after initialize covers the case where the tray goes away while
        // the notifier is already in use.
        if (iconGone)
            tray.reset();

        notifier.show(u"VPN متصل شد"_s, u"اتصال VPN با موفقیت برقرار شد"_s);

        QCOMPARE(fallback->shown.size(), 1);
        QCOMPARE(fallback->shown.first(), qMakePair(u"VPN متصل شد"_s, u"اتصال VPN با موفقیت برقرار شد"_s));
    }
};

QTEST_MAIN(TestTrayNotifier)
#include "test_tray_notifier.moc"
