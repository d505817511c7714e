/*
 * Tests SnackBar, which shows short messages as labels in the page area of a window. A message
 * goes to the ancestor marked with SnackBar::AreaProperty and keeps clear of a shown pager. While
 * a ModalOverlayHost is open the message moves into it, and it moves back down as dialogs close.
 * current finds the shown message from the page or the window. queue waits for that message to
 * end, while show replaces it and drops what is queued. Tests end a message by deleting the
 * current label, as its timer would.
 */
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "core/ui/floating_toolbar_host.h"
#include "core/ui/modal_overlay_host.h"
#include "core/ui/snack_bar.h"

using namespace velunor;

namespace {

// Message colours; one test compares a painted pixel with kOrange exactly.
const QColor kGreen(0x38, 0x8E, 0x3C);
const QColor kOrange(0xEF, 0x6C, 0x00);

// A window with a side menu on the right and a page area marked for messages.
struct Window {
    QWidget window;
    QWidget *menu;
    QWidget *area;
    QWidget *page;

    // The area takes the stretch and the 220 wide menu sits beside it, so in a 900 wide window the
    // area is 680 wide, the width given to the page.
    Window()
    {
        window.resize(900, 600);
        auto *row = new QHBoxLayout(&window);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(0);
        area = new QWidget(&window);
        // This property marks the widget that messages are placed in.
        area->setProperty(SnackBar::AreaProperty, true);
        menu = new QWidget(&window);
        menu->setFixedWidth(220);
        row->addWidget(area, 1);
        row->addWidget(menu);
        page = new QWidget(area);
        page->resize(680, 600);
        window.show();
    }
};

// An overlay dialog over `parent`'s window with a small panel.
ModalOverlayHost *openDialog(QWidget *parent)
{
    auto *host = new ModalOverlayHost(parent, 16);
    host->setAttribute(Qt::WA_DeleteOnClose);
    auto *layout = new QVBoxLayout(host->panel());
    auto *content = new QLabel(QStringLiteral("محتوا"));
    content->setFixedSize(300, 200);
    layout->addWidget(content);
    host->open();
    return host;
}

// The columns of `label`'s picture that hold its white text, as [first, last].
std::pair<int, int> textColumns(QLabel *label)
{
    const QImage image = label->grab().toImage();
    // first starts past the last column and last starts at -1, so a picture with no light pixel
    // gives first > last.
    int first = image.width();
    int last = -1;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // A gray level above 200 counts as the white text; the green and orange backgrounds
            // used here come out near 99 and 136.
            if (qGray(image.pixel(x, y)) > 200) {
                first = qMin(first, x);
                last = qMax(last, x);
            }
        }
    }
    return {first, last};
}

// Ends the message on screen as its timer would.
void endCurrent(QWidget *anchor)
{
    // Deleting the shown label ends it, and a queued message, if any, becomes current.
    QLabel *shown = SnackBar::current(anchor);
    QVERIFY(shown);
    delete shown;
}

} // namespace

class TestSnackBar : public QObject {
    Q_OBJECT

private slots:
    void messagesStayInThePageArea()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QLabel *label = SnackBar::show(w.page, QStringLiteral("ذخیره شد"), kGreen);
        QVERIFY(label);
        // The label is parented to the marked area, not to the page it was shown for.
        QCOMPARE(label->parentWidget(), w.area);
        QCOMPARE(SnackBar::current(w.page), label);
        QCOMPARE(SnackBar::current(&w.window), label);
        const QRect onWindow(label->mapTo(&w.window, QPoint(0, 0)), label->size());
        const QRect menu(w.menu->mapTo(&w.window, QPoint(0, 0)), w.menu->size());
        QVERIFY2(!onWindow.intersects(menu), "the message covers the side menu");
    }

    void messagesKeepClearOfAShownPager_data()
    {
        QTest::addColumn<bool>("pagerShown");
        QTest::newRow("pager") << true;
        QTest::newRow("no pager") << false;
    }

    void messagesKeepClearOfAShownPager()
    {
        QFETCH(bool, pagerShown);
        Window w;
        auto *host = new FloatingToolbarHost(w.page);
        // The host covers the whole page, so its pager sits at the page's bottom.
        host->setGeometry(w.page->rect());
        auto *pager = new QWidget;
        pager->setFixedSize(260, 48);
        host->setPager(pager);
        pager->setVisible(pagerShown);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        // processEvents lets the host place the pager before the message is positioned.
        QCoreApplication::processEvents();

        QLabel *label = SnackBar::show(w.page, QStringLiteral("خطا"), kOrange);
        // Both edges are mapped into the area so they can be compared.
        const int labelBottom = label->mapTo(w.area, QPoint(0, label->height())).y();
        const int pagerTop = pager->mapTo(w.area, QPoint(0, 0)).y();
        // With a pager the message must end at or above its top; without one it sits 16 above the
        // area's bottom.
        if (pagerShown)
            QVERIFY2(labelBottom <= pagerTop, qPrintable(QStringLiteral("%1 > %2").arg(labelBottom).arg(pagerTop)));
        else
            QCOMPARE(labelBottom, w.area->height() - 16);
    }

    void queuedMessagesFollowTheShownOne()
    {
        Window w;
        SnackBar::show(w.page, QStringLiteral("حذف شد"), kGreen);
        SnackBar::queue(w.page, QStringLiteral("هشدار ۱"), kOrange);
        SnackBar::queue(w.page, QStringLiteral("هشدار ۲"), kOrange);
        // The shown message stays current, and the queued ones follow in order, one per ended
        // message.
        QCOMPARE(SnackBar::current(w.page)->text(), QStringLiteral("حذف شد"));
        endCurrent(w.page);
        QCOMPARE(SnackBar::current(w.page)->text(), QStringLiteral("هشدار ۱"));
        endCurrent(w.page);
        QCOMPARE(SnackBar::current(w.page)->text(), QStringLiteral("هشدار ۲"));
        endCurrent(w.page);
        QVERIFY(!SnackBar::current(w.page));
    }

    void aQueuedMessageShowsAtOnceWhenNoneIsShown()
    {
        Window w;
        // With nothing current, queue shows the message at once.
        SnackBar::queue(w.page, QStringLiteral("هشدار"), kOrange);
        QVERIFY(SnackBar::current(w.page));
        QCOMPARE(SnackBar::current(w.page)->text(), QStringLiteral("هشدار"));
    }

    void aNewMessageDropsTheQueuedOnes()
    {
        Window w;
        SnackBar::show(w.page, QStringLiteral("اول"), kGreen);
        SnackBar::queue(w.page, QStringLiteral("در صف"), kOrange);
        // A new show drops the queued message, so ending it leaves nothing current.
        SnackBar::show(w.page, QStringLiteral("تازه"), kGreen);
        QCOMPARE(SnackBar::current(w.page)->text(), QStringLiteral("تازه"));
        endCurrent(w.page);
        QVERIFY(!SnackBar::current(w.page));
    }

    void textStartsAtTheRightEdge_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("one line") << QStringLiteral("ذخیره شد");
        QTest::newRow("two lines") << QStringLiteral("فایل ذخیره شد\nهشدار");
    }

    void textStartsAtTheRightEdge()
    {
        QFETCH(QString, text);
        Window w;
        // Right to left, the text must end within the 16 padding plus 12 of slack from the right
        // edge, and start in the right half.
        w.window.setLayoutDirection(Qt::RightToLeft);
        QLabel *label = SnackBar::show(w.page, text, kGreen);
        const auto [first, last] = textColumns(label);
        // The padding is 16; the first glyph's bearing and its lighter edge add a few
        // pixels, more with some fonts (Windows) than others.
        QVERIFY2(last >= label->width() - 16 - 12,
                 qPrintable(QStringLiteral("text at %1..%2 of %3").arg(first).arg(last).arg(label->width())));
        QVERIFY2(first > label->width() / 2, qPrintable(QStringLiteral("text starts at %1").arg(first)));
    }

    void aPageMessageShowsAboveAnOpenDialog()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowExposed(&w.window));
        QPointer<ModalOverlayHost> dialog = openDialog(w.page);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));

        // With a dialog open over the page, the message is moved into the dialog's window.
        QLabel *label = SnackBar::show(w.page, QStringLiteral("برای چاپ ابتدا سربرگ را کامل کنید"), kOrange);
        QCOMPARE(label->window(), dialog.data());
        QVERIFY(label->isVisible());
        QCOMPARE(SnackBar::current(w.page), label);
        // Drawn in the dialog's own picture, in its colour, near the bottom.
        const QImage shot = dialog->grab().toImage();
        const QPoint centre = label->geometry().center();
        // The pixel 3 below the label's top, on its centre column, must be the orange background,
        // which shows the label is painted in the dialog's own picture.
        QCOMPARE(QColor(shot.pixel(centre.x(), label->geometry().top() + 3)), kOrange);
        // Its bottom lies within 40 of the dialog's bottom.
        QVERIFY(label->geometry().bottom() > dialog->height() - 40);

        // A dialog opened over the first one takes the next message.
        QPointer<ModalOverlayHost> inner = openDialog(dialog->panel());
        // The inner dialog, opened over the first one's panel, now holds the new message.
        QLabel *second = SnackBar::show(w.page, QStringLiteral("دوم"), kGreen);
        QCOMPARE(second->window(), inner.data());
        QVERIFY(label->objectName().isEmpty());

        // Closing the dialogs brings the message back down, never lost on the way.
        inner->reject();
        // Rejecting the inner dialog moves the message into the outer one at once, still visible.
        QCOMPARE(second->window(), dialog.data());
        QVERIFY(second->isVisible());
        dialog->reject();
        // Closing the last dialog returns the message to the area, at the area's width less 16 on
        // each side: 680 - 32 = 648.
        QCOMPARE(second->parentWidget(), w.area);
        QVERIFY(second->isVisible());
        QCOMPARE(SnackBar::current(w.page), second);
        QCOMPARE(second->width(), w.area->width() - 32);
    }

    void aDialogsOwnMessageClosesWithIt()
    {
        Window w;
        QPointer<ModalOverlayHost> dialog = openDialog(w.page);
        // A message shown for the dialog's own panel is placed in the dialog.
        QPointer<QLabel> own = SnackBar::show(dialog->panel(), QStringLiteral("خطا"), kOrange);
        QCOMPARE(own->window(), dialog.data());
        dialog->reject();
        // It is destroyed with the dialog, which deletes itself on close, and the page then has no
        // current message.
        QTRY_VERIFY(!own);
        QVERIFY(!SnackBar::current(w.page));
    }

    void aQueuedMessageWaitsOnTheDialog()
    {
        Window w;
        QPointer<ModalOverlayHost> dialog = openDialog(w.page);
        SnackBar::show(w.page, QStringLiteral("اول"), kGreen);
        SnackBar::queue(w.page, QStringLiteral("بعدی"), kOrange);
        // Ending the first message while the dialog is open shows the queued one inside the
        // dialog.
        endCurrent(w.page);
        QLabel *next = SnackBar::current(w.page);
        QVERIFY(next);
        QCOMPARE(next->text(), QStringLiteral("بعدی"));
        QCOMPARE(next->window(), dialog.data());
        dialog->reject();
        // Once the dialog closes, that message is still current.
        QCOMPARE(SnackBar::current(w.page), next);
    }

    void aMessageEndsAfterItsTime()
    {
        Window w;
        // Given a time of 1, the first message ends through its own timer, and QTRY polls until
        // the queued one is current.
        SnackBar::show(w.page, QStringLiteral("کوتاه"), kGreen, 1);
        SnackBar::queue(w.page, QStringLiteral("بعدی"), kOrange);
        QTRY_COMPARE(SnackBar::current(w.page) ? SnackBar::current(w.page)->text() : QString(), QStringLiteral("بعدی"));
    }
};

QTEST_MAIN(TestSnackBar)
#include "test_snack_bar.moc"
