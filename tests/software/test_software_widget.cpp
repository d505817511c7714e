/*
 * Widget tests for the software page, run in right-to-left layout under the app theme. Each test
 * builds a Page: a SoftwareHarness whose scripted commands all fail, and a SoftwareWidget over it.
 * The test runs the first check through enter(), which waits until the state stops checking and
 * then redraws. Tests then change rows on the shared SoftwareWidgetState and call redraw() again.
 * They read the result back through child object names: row keys, "card", "badge", "notice",
 * "version", and the mark names "passed", "missing" and "update".
 */
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QtTest>

#include <QCoro/QCoroTask>

#include "core/ui/app_theme.h"
#include "platform/simulated_workstation.h"
#include "software/software_dialog_prompter.h"
#include "software/software_widget.h"
#include "software_harness.h"

using namespace velunor;
using namespace velunor::test;

namespace {

const QString kDastineExe = QStringLiteral("C:\\Program Files (x86)\\PKI\\Dastine\\dastine.exe");

// The page over a harness whose checks all find nothing.
struct Page {
    // Holds the scripted runner, preferences and services that the widget is built on; it is
    // declared before the widget.
    SoftwareHarness h;
    std::unique_ptr<SoftwareWidget> widget;

    Page()
    {
        // Any command without its own answer exits with code 1, so every check reports its item as
        // not found unless a test sets a file, marker or reply first.
        h.scripted.setFallback(CommandResult::failed(1));
        widget = std::make_unique<SoftwareWidget>(*h.prefs, h.services());
        widget->resize(900, 700);
    }
    SoftwareWidgetState &state() { return widget->state(); }
    // Runs the first full check and waits until the state stops checking. The page is redrawn
    // before the test looks at rows or changes state.
    void enter()
    {
        widget->initializeAll();
        QTRY_VERIFY(!state().isChecking());
        widget->redraw();
    }
    // Finds a row by its key as the object name; returns null when no row has that key.
    QWidget *row(const QString &key) { return widget->findChild<QWidget *>(key); }
    // Returns the row's button texts, with " (disabled)" added to each disabled one. For example,
    // a busy "uac" row yields its label plus " (disabled)". An unknown key gives an empty list.
    QStringList buttons(const QString &key)
    {
        QStringList texts;
        if (QWidget *r = row(key)) {
            for (QPushButton *b : r->findChildren<QPushButton *>())
                texts << b->text() + (b->isEnabled() ? QString() : QStringLiteral(" (disabled)"));
        }
        return texts;
    }
    // Collects the non-empty texts of labels under root that would be visible if root were shown,
    // so hidden labels in the row do not count.
    QStringList labels(QWidget *root)
    {
        QStringList texts;
        for (QLabel *l : root->findChildren<QLabel *>()) {
            if (!l->text().isEmpty() && l->isVisibleTo(root))
                texts << l->text();
        }
        return texts;
    }
    // Returns the object name of the row's first status-mark label, or an empty string when the
    // row has no mark.
    QString markOf(const QString &key)
    {
        for (QLabel *l : row(key)->findChildren<QLabel *>()) {
            const QString n = l->objectName();
            if (n == QLatin1String("passed") || n == QLatin1String("missing") || n == QLatin1String("update"))
                return n;
        }
        return {};
    }
    // Searches the whole page rather than one row, for buttons such as the "all" buttons that sit
    // outside a single row.
    bool hasButton(const QString &text)
    {
        for (QPushButton *b : widget->findChildren<QPushButton *>()) {
            if (b->text() == text)
                return true;
        }
        return false;
    }
};

} // namespace

class TestSoftwareWidget : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void checkingViewUntilTheFirstRunEnds();
    void dastineRow();
    void dastineCheckVersionButton();
    void pairs_data();
    void pairs();
    void zones();
    void trustedSitesButtonFollowsHttpsFlag();
    void busyRows();
    void rowKinds();
    void tilesFlowFourToALine();
    void typeSizes();
    void toolRowsCarryTheirIcons();
    void promptDialogAnswers();
    void screenshot();
};

// The page as the program shows it: the theme's fonts are set in pixels.
void TestSoftwareWidget::initTestCase()
{
    // Installs the theme, which sets its fonts in pixels, and uses right-to-left layout for every
    // test.
    AppTheme::install(*qobject_cast<QApplication *>(QCoreApplication::instance()));
    QApplication::setLayoutDirection(Qt::RightToLeft);
}

void TestSoftwareWidget::init()
{
    // A font scaled by its point size, which a pixel-sized font does not have.
    QTest::failOnWarning(QRegularExpression(QStringLiteral("Point size <= 0")));
}

void TestSoftwareWidget::checkingViewUntilTheFirstRunEnds()
{
    // The widget is shown before initializeAll, so the checking view must already be up with one
    // label and no buttons.
    Page p;
    p.widget->show();
    QVERIFY(p.widget->findChild<QWidget *>(QStringLiteral("checkingView"))->isVisible());
    QCOMPARE(p.labels(p.widget.get()), QStringList{QStringLiteral("در حال بررسی تنظیمات...")});
    QVERIFY(p.widget->findChildren<QPushButton *>().isEmpty());

    // Holds the harness waits so the first run cannot finish, which keeps the checking view on
    // screen after an event-loop turn.
    p.h.holdWaits = true;
    p.widget->initializeAll();
    QTest::qWait(0);
    QVERIFY(p.widget->findChild<QWidget *>(QStringLiteral("checkingView"))->isVisible());
    p.h.releaseWaits();
    // Once the waits are released, the first run ends and the list view replaces the checking
    // view.
    QTRY_VERIFY(p.widget->findChild<QWidget *>(QStringLiteral("listView"))->isVisible());
    QVERIFY(p.row(QStringLiteral("vcRedist")));
    const QList<QWidget *> cards = p.widget->findChildren<QWidget *>(QStringLiteral("card"));
    // The page has 24 cards, and each card header must have a non-null icon pixmap.
    QCOMPARE(cards.size(), 24);
    for (QWidget *card : cards) { // each header carries its icon
        auto *icon = card->findChild<QLabel *>(QStringLiteral("cardIcon"));
        QVERIFY(icon && !icon->pixmap().isNull());
    }
}

void TestSoftwareWidget::dastineRow()
{
    // Missing.
    {
        // With no executable and no marker, the dastine row is marked missing, offers one button
        // and shows no version line.
        Page p;
        p.enter();
        QCOMPARE(p.markOf(QStringLiteral("dastine")), QStringLiteral("missing"));
        QCOMPARE(p.buttons(QStringLiteral("dastine")), QStringList{QStringLiteral("نصب")});
        QVERIFY(!p.row(QStringLiteral("dastine"))->findChild<QLabel *>(QStringLiteral("version")));
    }
    struct Case {
        QByteArray server;
        int status;
        QString mark, line;
        QStringList buttons;
    };
    // Each case gives the server's reply body and status against an installed version of 1.2.3.
    // The same version means passed with no button. 1.2.4 means update, with both versions on the
    // line and one update button. A status of 500 still passes, but offers the check-version
    // button.
    const QList<Case> cases = {
        {"1.2.3", 200, QStringLiteral("passed"), QStringLiteral("نسخه نصب‌شده: 1.2.3"), {}},
        {"1.2.4",
         200,
         QStringLiteral("update"),
         QStringLiteral("نسخه نصب‌شده: 1.2.3 - نسخه جدید: 1.2.4"),
         {QStringLiteral("آپدیت")}},
        {"",
         500,
         QStringLiteral("passed"),
         QStringLiteral("نسخه نصب‌شده: 1.2.3"),
         {QStringLiteral("بررسی نسخه")}},
    };
    for (const Case &c : cases) {
        Page p;
        // The executable exists and the installed version is read from the marker, so the row
        // reaches the version comparison.
        p.h.touch(kDastineExe);
        p.h.setMarker(QStringLiteral("DastineVersion"), QStringLiteral("1.2.3"));
        p.h.reply = TextReply{c.status, c.server};
        p.enter();
        QCOMPARE(p.markOf(QStringLiteral("dastine")), c.mark);
        QCOMPARE(p.row(QStringLiteral("dastine"))->findChild<QLabel *>(QStringLiteral("version"))->text(), c.line);
        QCOMPARE(p.buttons(QStringLiteral("dastine")), c.buttons);
    }
}

void TestSoftwareWidget::dastineCheckVersionButton()
{
    Page p;
    p.h.touch(kDastineExe);
    p.h.setMarker(QStringLiteral("DastineVersion"), QStringLiteral("1.2.3"));
    // A failed reply at first load leaves the check-version button on the row.
    p.h.reply = TextReply{500, {}};
    p.enter();
    p.h.fetched.clear();
    // From here the fetch is held open, so the test can see the row while the check is still
    // running.
    p.h.fetchHangs = true;
    QPushButton *check = p.row(QStringLiteral("dastine"))->findChild<QPushButton *>();
    QCOMPARE(check->text(), QStringLiteral("بررسی نسخه"));
    check->click();
    p.widget->redraw();
    // Clicking removes the button before the fetch finishes. Exactly one fetch was made.
    QVERIFY(p.buttons(QStringLiteral("dastine")).isEmpty()); // gone at once
    QCOMPARE(p.h.fetched.size(), 1);
    // Finishing the held fetch with status 0 and no body fails the check, so the check-version
    // button comes back.
    p.h.heldFetches.first()->addResult(TextReply{0, {}});
    p.h.heldFetches.first()->finish();
    p.h.heldFetches.clear();
    QTRY_COMPARE(p.buttons(QStringLiteral("dastine")), QStringList{QStringLiteral("بررسی نسخه")});
}

void TestSoftwareWidget::pairs_data()
{
    QTest::addColumn<bool>("v1");
    QTest::addColumn<bool>("v2");
    QTest::addColumn<QString>("first"); // "button", "notice" or "none"
    QTest::addColumn<QString>("second");
    // Each row gives the installed flags of V1 and V2 and what each row should then show. Neither
    // installed means both offer install. When only V1 is installed, V1 shows nothing and V2 shows
    // the notice. When both are installed, both show the notice.
    QTest::newRow("neither") << false << false << QStringLiteral("button") << QStringLiteral("button");
    QTest::newRow("first") << true << false << QStringLiteral("none") << QStringLiteral("notice");
    QTest::newRow("second") << false << true << QStringLiteral("notice") << QStringLiteral("none");
    QTest::newRow("both") << true << true << QStringLiteral("notice") << QStringLiteral("notice");
}

void TestSoftwareWidget::pairs()
{
    QFETCH(bool, v1);
    QFETCH(bool, v2);
    QFETCH(QString, first);
    QFETCH(QString, second);
    Page p;
    p.enter();
    // The same two flags are applied to the fingerprint and supFingerprint pairs, so both pairs
    // must behave the same.
    for (const QString &prefix : {QStringLiteral("fingerprint"), QStringLiteral("supFingerprint")}) {
        p.state().rowRef(prefix + QStringLiteral("V1")).ok = v1;
        p.state().rowRef(prefix + QStringLiteral("V2")).ok = v2;
    }
    p.widget->redraw();
    // Reduces a row to "button" when it has exactly the install button, "notice" when it has the
    // expected notice label, and "none" otherwise. Any other button list or notice text gives
    // "other", which matches no expected value.
    auto control = [&](const QString &key) {
        if (!p.buttons(key).isEmpty())
            return p.buttons(key) == QStringList{QStringLiteral("نصب")} ? QStringLiteral("button")
                                                                        : QStringLiteral("other");
        QLabel *notice = p.row(key)->findChild<QLabel *>(QStringLiteral("notice"));
        if (notice) {
            return notice->text() == QStringLiteral("جهت نصب این نسخه باید ابتدا نسخه دیگر را حذف کنید")
                ? QStringLiteral("notice")
                : QStringLiteral("other");
        }
        return QStringLiteral("none");
    };
    for (const QString &prefix : {QStringLiteral("fingerprint"), QStringLiteral("supFingerprint")}) {
        QCOMPARE(control(prefix + QStringLiteral("V1")), first);
        QCOMPARE(control(prefix + QStringLiteral("V2")), second);
        // Only V1 carries the recommended badge, whatever the flags.
        QCOMPARE(p.row(prefix + QStringLiteral("V1"))->findChild<QLabel *>(QStringLiteral("badge"))->text(),
                 QStringLiteral("پیشنهادی"));
        QVERIFY(!p.row(prefix + QStringLiteral("V2"))->findChild<QLabel *>(QStringLiteral("badge")));
    }
}

void TestSoftwareWidget::zones()
{
    Page p;
    p.enter();
    // The test relies on zone 0 being Trusted Sites and zone 1 being Internet. A configured zone
    // loses its button, and the "all zones" button stays while any zone still needs it.
    p.state().securityZones().at(0)->isConfigured = true;
    p.widget->redraw();
    auto zoneButtons = [&](const QString &name) {
        QStringList texts;
        for (QPushButton *b :
             p.widget->findChild<QWidget *>(QStringLiteral("zone:") + name)->findChildren<QPushButton *>())
            texts << b->text();
        return texts;
    };
    QVERIFY(zoneButtons(QStringLiteral("Trusted Sites")).isEmpty());
    QCOMPARE(zoneButtons(QStringLiteral("Internet")), QStringList{QStringLiteral("تنظیم")});
    QVERIFY(p.hasButton(QStringLiteral("تنظیم همه Security Zones")));
    QVERIFY(p.labels(p.widget.get()).contains(QStringLiteral("Internet (سطح: Low)")));

    // With both zones configured, the "all zones" button is gone.
    p.state().securityZones().at(1)->isConfigured = true;
    p.widget->redraw();
    QVERIFY(zoneButtons(QStringLiteral("Internet")).isEmpty());
    QVERIFY(!p.hasButton(QStringLiteral("تنظیم همه Security Zones")));
    // Certificates keep their buttons when installed.
    for (const auto &c : p.state().certificates())
        c->isInstalled = true;
    p.widget->redraw();
    QVERIFY(p.hasButton(QStringLiteral("نصب/آپدیت همه گواهی‌ها")));
}

void TestSoftwareWidget::trustedSitesButtonFollowsHttpsFlag()
{
    Page p;
    p.enter();
    // With every site added, the "all sites" button still shows while httpsVerification is not ok,
    // and is hidden once it is.
    for (const auto &s : p.state().trustedSites())
        s->isAdded = true;
    p.state().rowRef(QStringLiteral("httpsVerification")).ok = false;
    p.widget->redraw();
    QVERIFY(p.hasButton(QStringLiteral("اضافه کردن همه Trusted Sites")));
    p.state().rowRef(QStringLiteral("httpsVerification")).ok = true;
    p.widget->redraw();
    QVERIFY(!p.hasButton(QStringLiteral("اضافه کردن همه Trusted Sites")));
}

void TestSoftwareWidget::busyRows()
{
    Page p;
    p.enter();
    SoftwareRow &row = p.state().rowRef(QStringLiteral("silverlight"));
    // A busy row with progress 0 shows its status text but no buttons and no progress bar.
    row.busy = true;
    row.progress = 0.0;
    row.status = QStringLiteral("در حال دانلود Silverlight...");
    p.widget->redraw();
    QVERIFY(p.buttons(QStringLiteral("silverlight")).isEmpty());
    QVERIFY(!p.row(QStringLiteral("silverlight"))->findChild<QProgressBar *>());
    QVERIFY(p.labels(p.row(QStringLiteral("silverlight"))).contains(QStringLiteral("در حال دانلود Silverlight...")));
    // A progress of 0.4 shows a bar with value 400, so the bar counts in thousandths.
    row.progress = 0.4;
    p.widget->redraw();
    QCOMPARE(p.row(QStringLiteral("silverlight"))->findChild<QProgressBar *>()->value(), 400);
    // An always-offered row shows its button, disabled, beside the spinner.
    p.state().rowRef(QStringLiteral("uac")).busy = true;
    p.widget->redraw();
    QCOMPARE(p.buttons(QStringLiteral("uac")), QStringList{QStringLiteral("غیرفعال کردن (disabled)")});
}

void TestSoftwareWidget::rowKinds()
{
    Page p;
    p.enter();
    for (const QString &key :
         {QStringLiteral("vcRedist"), QStringLiteral("ssarMiddleware"), QStringLiteral("cpmsIssue")})
        p.state().rowRef(key).ok = true;
    p.widget->redraw();
    // Three kinds of row are set ok. vcRedist then has no button. ssarMiddleware still offers
    // install/update. cpmsIssue shows the passed mark and still offers its fix button.
    QVERIFY(p.buttons(QStringLiteral("vcRedist")).isEmpty()); // installed: nothing to do
    QCOMPARE(p.buttons(QStringLiteral("ssarMiddleware")), QStringList{QStringLiteral("نصب/آپدیت")});
    QCOMPARE(p.buttons(QStringLiteral("cpmsIssue")), QStringList{QStringLiteral("رفع مشکل")});
    QCOMPARE(p.markOf(QStringLiteral("cpmsIssue")), QStringLiteral("passed"));
    // The k3 row carries a fixed warning label whatever its state.
    QVERIFY(
        p.labels(p.row(QStringLiteral("k3")))
            .contains(QStringLiteral("قبل از نصب مطمئن بشید از بخش برطرف کردن مشکلات Disable UAC رو انجام دادید!")));
}

void TestSoftwareWidget::tilesFlowFourToALine()
{
    Page p;
    p.enter();
    p.widget->show();
    // At both widths the 14 tiles must still flow in lines of 4, 4, 4 and 2.
    for (const int width : {900, 1280}) {
        p.widget->resize(width, 700);
        QTest::qWait(0);
        // Lets the resize and layout events run before the tile positions are read.
        QCoreApplication::processEvents();
        QWidget *area = p.widget->findChild<QWidget *>(QStringLiteral("trustedSiteTiles"));
        QTRY_VERIFY(area->width() > 0);
        const QList<QWidget *> tiles = area->findChildren<QWidget *>(QStringLiteral("tile"),
                                                                     Qt::FindDirectChildrenOnly);
        QCOMPARE(tiles.size(), 14);
        // Counts the tiles by their y position. QMap keeps the keys sorted, so values() lists the
        // line counts from top to bottom.
        QMap<int, int> lines;
        for (QWidget *t : tiles)
            ++lines[t->y()];
        QCOMPARE(lines.values(), (QList<int>{4, 4, 4, 2}));
        // Each tile is the area width less 36, split four ways. For example, an area 836 wide
        // gives (836 - 36) / 4 = 200.
        QCOMPARE(tiles.first()->width(), (area->width() - 36) / 4);
    }
}

namespace {

// Returns the resolved pixel size of the first label under root whose text matches exactly, or -1
// when there is none. A -1 fails the later size > 0 checks.
int pixelSizeOf(QWidget *root, const QString &text)
{
    for (QLabel *l : root->findChildren<QLabel *>()) {
        if (l->text() == text)
            return QFontInfo(l->font()).pixelSize();
    }
    return -1;
}

} // namespace

// Card titles in bold, larger type; the grey second lines smaller than the rows' names.
void TestSoftwareWidget::typeSizes()
{
    Page p;
    // The status is set before enter(), and the test relies on the first run leaving it in place
    // so it shows as dorsanDesk's second line.
    p.state().rowRef(QStringLiteral("dorsanDesk")).status = QStringLiteral("در حال دانلود...");
    p.enter();
    // The vcRedist name sets the body size. The ninite name must match it, every card title must
    // be bold and larger, and each grey second line must be smaller.
    const int body = pixelSizeOf(p.row(QStringLiteral("vcRedist")),
                                 QStringLiteral("Visual C++ 2008-2013 Redistributables"));
    QVERIFY(body > 0);
    QCOMPARE(pixelSizeOf(p.row(QStringLiteral("ninite")),
                         QStringLiteral("نصب/آپدیت نرم‌افزارهای کاربردی")),
             body);
    const QList<QWidget *> cards = p.widget->findChildren<QWidget *>(QStringLiteral("card"));
    QCOMPARE(cards.size(), 24);
    for (QWidget *card : cards) {
        auto *title = card->findChild<QLabel *>(QStringLiteral("cardTitle"));
        QVERIFY2(title->font().bold(), qPrintable(title->text()));
        QVERIFY2(QFontInfo(title->font()).pixelSize() > body, qPrintable(title->text()));
    }
    for (const auto &[key, line] :
         {std::pair{QStringLiteral("ninite"), QStringLiteral("AnyDesk, Chrome, Firefox, WinRAR, Foxit Reader")},
          std::pair{QStringLiteral("dorsanDesk"), QStringLiteral("در حال دانلود...")},
          std::pair{QStringLiteral("vpnConfig"), QStringLiteral("فایل pbk اصلی")}}) {
        const int size = pixelSizeOf(p.row(key), line);
        QVERIFY2(size > 0 && size < body, qPrintable(key));
    }
}

// The other tools have no mark: each row shows its own black line icon.
void TestSoftwareWidget::toolRowsCarryTheirIcons()
{
    Page p;
    p.enter();
    QList<QImage> icons;
    // Each tool row must hold exactly one picture. The picture must be black, neither empty nor
    // filled, and different from the other rows' pictures.
    for (const QString &key : {QStringLiteral("ninite"), QStringLiteral("dorsanDesk"), QStringLiteral("vpnConfig")}) {
        QImage icon;
        for (QLabel *l : p.row(key)->findChildren<QLabel *>()) {
            if (!l->pixmap().isNull()) {
                QVERIFY2(icon.isNull(), qPrintable(key)); // one picture per row
                // Converting to ARGB32 gives one pixel format, so alpha and colour can be read the
                // same way for every icon.
                icon = l->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
            }
        }
        QVERIFY2(!icon.isNull(), qPrintable(key));
        int inked = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QColor c = icon.pixelColor(x, y);
                // A pixel with alpha above 128 counts as ink, and every inked pixel must be near
                // black.
                if (c.alpha() > 128) {
                    ++inked;
                    QVERIFY2(qGray(c.rgb()) < 60, qPrintable(key)); // black
                }
            }
        }
        // Strokes, neither empty nor a filled shape.
        const int area = icon.width() * icon.height();
        // Ink must cover more than 5% and less than 40% of the area. For a 24x24 icon, the area is
        // 576, so the count must be above 28 and below 230.
        QVERIFY2(inked > area / 20 && inked < area * 2 / 5,
                 qPrintable(QStringLiteral("%1: %2 of %3").arg(key).arg(inked).arg(area)));
        for (const QImage &other : std::as_const(icons))
            QVERIFY2(icon != other, qPrintable(key));
        icons << icon;
    }
}

void TestSoftwareWidget::promptDialogAnswers()
{
    QWidget window;
    window.resize(800, 600);
    window.show();
    SoftwareDialogPrompter prompter(&window);
    // The last field is false for this prompt: the test then expects neither Escape nor a click at
    // the dialog's corner to close it or answer.
    SoftwarePrompt fixed{QStringLiteral("بستن مرورگرها"),
                         QStringLiteral("متن"),
                         {QStringLiteral("بعداً خودم می‌بندم"), QStringLiteral("الان ببند")},
                         false};
    QFuture<int> answer = prompter.ask(fixed);
    auto *dialog = window.findChild<SoftwarePromptDialog *>();
    QTRY_VERIFY(dialog && dialog->isVisible());
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(2, 2));
    QVERIFY(dialog->isVisible());
    QVERIFY(!answer.isFinished());
    // The answer is the clicked button's index, so button1 gives 1.
    dialog->findChild<QPushButton *>(QStringLiteral("button1"))->click();
    QTRY_VERIFY(answer.isFinished());
    QCOMPARE(answer.result(), 1);

    SoftwarePrompt loose{QStringLiteral("هشدار"),
                         QStringLiteral("متن"),
                         {QStringLiteral("بی‌خیال"), QStringLiteral("ادامه")},
                         true};
    // This prompt is built with true as its last field, so Escape closes it and the answer is -1.
    answer = prompter.ask(loose);
    // The first dialog may still be a child of the window, so the lambda returns the visible
    // dialog rather than the first one found.
    auto visible = [&window]() -> SoftwarePromptDialog * {
        for (auto *d : window.findChildren<SoftwarePromptDialog *>()) {
            if (d->isVisible())
                return d;
        }
        return nullptr;
    };
    QTRY_VERIFY(visible());
    dialog = visible();
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(answer.isFinished());
    QCOMPARE(answer.result(), -1);
}

// With VELUNOR_SHOTS_DIR set: pictures of the page on the simulated workstation
// after one install, for a look by eye.
void TestSoftwareWidget::screenshot()
{
    const QString dir = qEnvironmentVariable("VELUNOR_SHOTS_DIR");
    // Without the directory, the test is skipped, so normal runs write no pictures.
    if (dir.isEmpty())
        QSKIP("VELUNOR_SHOTS_DIR not set");
    Page p;
    SimulatedWorkstation workstation;
    // Commands run on the simulated workstation, and downloads return the given bytes.
    p.h.runner = &workstation;
    p.h.downloadBytes = "installer";
    // Runs the install coroutine to completion before the first check, so the page shows the state
    // after that install.
    QVERIFY(QCoro::waitFor(p.state()._downloadAndInstallSilverlight()));
    p.enter();
    p.widget->resize(1280, 800);
    p.widget->show();
    QTest::qWait(50);
    QVERIFY(p.widget->grab().save(dir + QStringLiteral("/prerequisites.png")));
    // A second grab at 4400 pixels tall takes in the whole page.
    p.widget->resize(1280, 4400);
    QTest::qWait(50);
    QVERIFY(p.widget->grab().save(dir + QStringLiteral("/prerequisites_full.png")));
}

QTEST_MAIN(TestSoftwareWidget)
#include "test_software_widget.moc"
