/*
 * Checks the archive manager menu: its five tiles in action order with their titles and subtitles,
 * the two section captions, and the danger colour on the last tile only. It also checks that every
 * way of leaving the menu resolves the future returned by showArchiveManagerMenu. That future,
 * read through waitFor, gives an action when a tile is clicked and nothing when the menu closes
 * otherwise. init gives each test a freshly shown 900×700 window. ArchiveManagerMenu::current
 * gives the menu instance that the show call opened.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "core_archive/ui/archive_manager_menu.h"
#include "future_wait.h"

using namespace velunor;
using namespace Qt::StringLiterals;
using velunor::test::waitFor;

namespace {

// Finds the tiles by object name and sorts them by their integer "action" property. Index i is
// therefore the tile whose action value is i, whatever order findChildren returns, which lets
// eachTileAnswersItsAction compare int(*action) to the row's index.
QList<QWidget *> tiles(QWidget *menu)
{
    QList<QWidget *> out;
    for (QWidget *w : menu->findChildren<QWidget *>(u"managerTile"_s))
        out << w;
    std::sort(out.begin(), out.end(),
              [](QWidget *a, QWidget *b) { return a->property("action").toInt() < b->property("action").toInt(); });
    return out;
}

// Text of the QLabel with the given object name inside the tile.
QString childText(QWidget *tile, const char *name)
{
    return tile->findChild<QLabel *>(QString::fromLatin1(name))->text();
}

} // namespace

class TestArchiveManagerMenu : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        m_window.reset(new QWidget);
        m_window->resize(900, 700);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    void tilesInOrderWithTheirTexts()
    {
        ArchiveManagerMenu menu(m_window.get());
        const QList<QWidget *> all = tiles(&menu);
        QCOMPARE(all.size(), 5);
        const QStringList titles{u"همگام‌سازی با دیسک"_s, u"بازسازی کامل فهرست"_s,
                                 u"ساخت فایل پشتیبان"_s, u"وارد کردن پشتیبان"_s, u"حذف بایگانی یک ماه"_s};
        for (int i = 0; i < 5; ++i)
            QCOMPARE(childText(all[i], "tileTitle"), titles[i]);
        QVERIFY(
            all[0]
                ->findChild<QLabel *>(u"tileSubtitle"_s)
                ->text()
                .contains(
                    u"فقط ماه‌هایی که تغییر کرده‌اند بررسی می‌شوند. سریع است."_s));
        QVERIFY(
            all[4]
                ->findChild<QLabel *>(u"tileSubtitle"_s)
                ->text()
                .contains(
                    u"(PDF، ویدیو، تحویل اسناد، نامه‌ها) برای همیشه حذف می‌شوند."_s));
        QCOMPARE(menu.findChild<QLabel *>(u"managerTitle"_s)->text(), u"مدیریت بایگانی"_s);
        QStringList captions;
        for (QLabel *label : menu.findChildren<QLabel *>(u"sectionText"_s))
            captions << label->text();
        QCOMPARE(captions, (QStringList{u"پشتیبان‌گیری"_s, u"منطقه خطر"_s}));
        // Only the month deletion has the danger title colour.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(all[i]->findChild<QLabel *>(u"tileTitle"_s)->styleSheet().contains(u"#D32F2F"_s), i == 4);
    }

    // An empty "part" clicks the tile itself; otherwise the click goes to the label with that name
    // inside the tile.
    void eachTileAnswersItsAction_data()
    {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("part");
        QTest::newRow("sync") << 0 << u"ArchiveMenuAction.sync"_s << QString();
        QTest::newRow("rebuild") << 1 << u"ArchiveMenuAction.rebuild"_s << QString();
        QTest::newRow("backup") << 2 << u"ArchiveMenuAction.backup"_s << QString();
        QTest::newRow("import") << 3 << u"ArchiveMenuAction.importBackup"_s << QString();
        QTest::newRow("delete month") << 4 << u"ArchiveMenuAction.deleteMonth"_s << QString();
        // A click on a tile's texts opens it as a click on its icon does.
        QTest::newRow("delete month, its title") << 4 << u"ArchiveMenuAction.deleteMonth"_s << u"tileTitle"_s;
        QTest::newRow("delete month, its subtitle") << 4 << u"ArchiveMenuAction.deleteMonth"_s << u"tileSubtitle"_s;
        QTest::newRow("sync, its subtitle") << 0 << u"ArchiveMenuAction.sync"_s << u"tileSubtitle"_s;
    }

    void eachTileAnswersItsAction()
    {
        QFETCH(int, index);
        QFETCH(QString, name);
        QFETCH(QString, part);
        auto answer = showArchiveManagerMenu(m_window.get());
        ArchiveManagerMenu *menu = ArchiveManagerMenu::current();
        QVERIFY(menu);
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QWidget *tile = tiles(menu).at(index);
        QWidget *target = part.isEmpty() ? tile : tile->findChild<QLabel *>(part);
        QVERIFY(target);
        // Where a user's click lands: the topmost widget under the point.
        const QPoint centre = target->mapTo(menu, target->rect().center());
        QWidget *hit = menu->childAt(centre);
        QVERIFY(hit);
        // The click is sent to the hit widget in its own coordinates. A label lying over the tile
        // therefore receives it, as it would from a real mouse, and must still open the tile.
        QTest::mouseClick(hit, Qt::LeftButton, {}, hit->mapFrom(menu, centre));
        const std::optional<ArchiveMenuAction> action = waitFor(answer);
        QVERIFY(action);
        QCOMPARE(int(*action), index);
        QCOMPARE(archiveMenuActionName(*action), name);
    }

    // Three ways out, each expected to resolve the future with no action: the close button, a
    // click at (3,3) of the menu widget (which this test counts as outside), and Escape.
    void closeButtonAndAClickOutsideAnswerNothing()
    {
        auto closed = showArchiveManagerMenu(m_window.get());
        ArchiveManagerMenu *menu = ArchiveManagerMenu::current();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu->findChild<QPushButton *>(u"managerClose"_s), Qt::LeftButton);
        QVERIFY(!waitFor(closed));

        auto outside = showArchiveManagerMenu(m_window.get());
        menu = ArchiveManagerMenu::current();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::mouseClick(menu, Qt::LeftButton, {}, QPoint(3, 3));
        QVERIFY(!waitFor(outside));

        auto escaped = showArchiveManagerMenu(m_window.get());
        menu = ArchiveManagerMenu::current();
        QVERIFY(QTest::qWaitForWindowExposed(menu));
        QTest::keyClick(menu, Qt::Key_Escape);
        QVERIFY(!waitFor(escaped));
    }

    // Destroying the parent window while the menu is open must still resolve the future, with no
    // action.
    void aMenuDestroyedWithItsPageAnswersNothing()
    {
        auto answer = showArchiveManagerMenu(m_window.get());
        m_window.reset();
        QVERIFY(!waitFor(answer));
    }

private:
    // Recreated by each init, so every test starts with a new window.
    std::unique_ptr<QWidget> m_window;
};

QTEST_MAIN(TestArchiveManagerMenu)
#include "test_archive_manager_menu.moc"
