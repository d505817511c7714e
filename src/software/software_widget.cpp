/*
 * Builds the prerequisites page as a stack of two views: a "checking" view and a scrolling list.
 * The list is rebuilt from scratch out of SoftwareWidgetState each time the state changes. The
 * state's changed signal schedules at most one pending redraw. redraw discards the old list, and
 * PageBuilder then builds the banner, installer cards, tools card and fixes card from the current
 * rows, after which the scroll position is restored. Buttons keep only a weak pointer to the state
 * and pass their Action to State::start, so status and progress reach the screen only through the
 * next rebuild.
 */
#include "software/software_widget.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "core/ui/app_theme.h"
#include "core/ui/busy_spinner.h"
#include "core/ui/custom_scaffold.h"
#include "core/ui/flow_layout.h"
#include "core/ui/menu_icons.h"
#include "core/ui/snack_bar.h"
#include "software/software_dialog_prompter.h"
#include "software/software_widget_state.h"

namespace velunor {

namespace {

using State = SoftwareWidgetState;
using Action = std::function<QCoro::Task<>(std::shared_ptr<State>)>;

// Theme colours converted once to QColor, used for the marks, badges, secondary text and warning
// snacks.
const QColor kGreen = QColor::fromRgba(AppTheme::Success);
const QColor kRed = QColor::fromRgba(AppTheme::Error);
const QColor kOrange = QColor::fromRgba(AppTheme::Warning);
const QColor kGrey = QColor::fromRgba(AppTheme::OnSurfaceVariant);

// Passed draws a green check, Missing a red cross, and Update an orange warning triangle.
enum class Mark { Passed, Missing, Update };

// A status mark: a green check, a red cross or an orange warning sign.
QLabel *markLabel(Mark mark, QWidget *parent)
{
    auto *label = new QLabel(parent);
    // The pixmap is drawn at the device pixel ratio so the 22×22 logical mark stays sharp. At
    // ratio 2 it is 44×44 physical pixels.
    const qreal ratio = parent->devicePixelRatioF();
    QPixmap pixmap(QSize(22, 22) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = mark == Mark::Passed ? kGreen : mark == Mark::Missing ? kRed : kOrange;
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    // Update gets a triangle with an exclamation stroke and dot. The other two get a filled circle
    // with a white check or cross.
    if (mark == Mark::Update) {
        QPainterPath triangle;
        triangle.moveTo(11, 2);
        triangle.lineTo(21, 20);
        triangle.lineTo(1, 20);
        triangle.closeSubpath();
        p.drawPath(triangle);
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11, 8), QPointF(11, 13.5));
        p.drawPoint(QPointF(11, 17));
    } else {
        p.drawEllipse(QRectF(1, 1, 20, 20));
        p.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        if (mark == Mark::Passed) {
            p.drawPolyline(QList<QPointF>{{6, 11.5}, {9.5, 15}, {16, 7.5}});
        } else {
            p.drawLine(QPointF(7.5, 7.5), QPointF(14.5, 14.5));
            p.drawLine(QPointF(14.5, 7.5), QPointF(7.5, 14.5));
        }
    }
    p.end();
    label->setPixmap(pixmap);
    label->setFixedSize(22, 22);
    // The object name records which mark was drawn, so the mark's kind can be found by name.
    label->setObjectName(mark == Mark::Passed        ? QStringLiteral("passed")
                             : mark == Mark::Missing ? QStringLiteral("missing")
                                                     : QStringLiteral("update"));
    return label;
}

// A text whose first strong letter is Latin reads left to right (".NET 8 x64"
// keeps its point in front); it still stands on the page's reading side.
bool startsLatin(const QString &content)
{
    // Returns at the first strong character: L gives true, R or AL gives false. Digits, spaces and
    // punctuation are skipped. For example, ".NET 8" skips '.' and returns true at 'N'; an empty
    // string or "123" returns false.
    for (const QChar c : content) {
        const QChar::Direction d = c.direction();
        if (d == QChar::DirL)
            return true;
        if (d == QChar::DirR || d == QChar::DirAL)
            return false;
    }
    return false;
}

using TextStyle = AppTheme::TextStyle;

QLabel *text(const QString &content, QWidget *parent, TextStyle style = TextStyle::BodyMedium,
             const QColor &color = QColor(), bool bold = false)
{
    // A leading point (".NET") belongs to the Latin word after it.
    auto *label = new QLabel(content.startsWith(QLatin1Char('.')) ? QChar(0x200E) + content : content, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    // Lines start on the page's reading side, also when they begin with a Latin word.
    const Qt::Alignment start = QStyle::visualAlignment(QGuiApplication::layoutDirection(), Qt::AlignLeft);
    if (startsLatin(content))
        label->setLayoutDirection(Qt::LeftToRight);
    // visualAlignment turns AlignLeft into the page's start side (AlignRight in a right-to-left
    // application). AlignAbsolute keeps that side physical, so a label switched to LeftToRight
    // still lines up with its neighbours.
    label->setAlignment(start | Qt::AlignAbsolute | Qt::AlignVCenter);
    QFont f = AppTheme::font(style);
    if (bold)
        f.setBold(true);
    label->setFont(f);
    // The default, invalid colour leaves the label without a style sheet.
    if (color.isValid())
        label->setStyleSheet(QStringLiteral("color:%1;").arg(color.name()));
    return label;
}

// Builds the page's widgets; every button starts its action on the shared state.
class PageBuilder {
public:
    // A builder lives for one buildList call and reads the state only while it builds.
    explicit PageBuilder(std::shared_ptr<State> state)
        : m_state(std::move(state))
    {
    }

    QPushButton *button(const QString &label, Action action, QWidget *parent, bool enabled = true)
    {
        auto *b = new QPushButton(label, parent);
        b->setObjectName(QStringLiteral("action"));
        b->setProperty("variant", QStringLiteral("filled"));
        b->setEnabled(enabled);
        b->setCursor(Qt::PointingHandCursor);
        // Only a weak pointer is captured, so the buttons never keep the state alive. A click
        // after the state is gone does nothing.
        std::weak_ptr<State> weak = m_state;
        QObject::connect(b, &QPushButton::clicked, b, [weak, action] {
            if (auto state = weak.lock())
                state->start(action);
        });
        return b;
    }

    BusySpinner *spinner(QWidget *parent) { return new BusySpinner(QColor::fromRgba(AppTheme::Primary), 18, parent); }

    // Name column: name, extra line, status text, progress bar.
    QVBoxLayout *nameColumn(QWidget *row, const QString &key, const QString &name, QWidget *badge, QLabel *extra)
    {
        const SoftwareRow &r = m_state->row(key);
        auto *column = new QVBoxLayout();
        column->setSpacing(2);
        auto *line = new QHBoxLayout();
        line->setSpacing(6);
        QLabel *nameLabel = text(name, row);
        nameLabel->setWordWrap(false);
        line->addWidget(nameLabel);
        if (badge) {
            badge->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            line->addWidget(badge, 0, Qt::AlignVCenter);
        }
        line->addStretch(1);
        column->addLayout(line);
        if (extra)
            column->addWidget(extra);
        if (!r.status.isEmpty()) {
            QLabel *status = text(r.status, row, TextStyle::BodySmall, kGrey);
            status->setObjectName(QStringLiteral("status"));
            column->addWidget(status);
        }
        // A bar appears only when the row's field set contains 'P', the row is busy and progress
        // is above zero. The value is progress clamped to 0..1 and scaled to 0..1000, so 0.35
        // shows as 350.
        if (SoftwareRows::fields(key).contains(QLatin1Char('P')) && r.busy && r.progress > 0) {
            auto *bar = new QProgressBar(row);
            bar->setObjectName(QStringLiteral("progress"));
            bar->setRange(0, 1000);
            bar->setValue(qRound(qBound(0.0, r.progress, 1.0) * 1000));
            bar->setTextVisible(false);
            bar->setFixedHeight(4);
            column->addWidget(bar);
        }
        return column;
    }

    // WhenMissing drops the button once the row is ok. InstallOrUpdate keeps it whenever the row
    // is idle. Always also shows a disabled button beside the spinner while busy.
    enum class Kind { WhenMissing, InstallOrUpdate, Always };

    QWidget *statusRow(const QString &key, const QString &name, Kind kind, const QString &label, Action action,
                       QLabel *extra = nullptr)
    {
        const SoftwareRow &r = m_state->row(key);
        auto *row = new QWidget();
        row->setObjectName(key);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(markLabel(r.ok ? Mark::Passed : Mark::Missing, row), 0, Qt::AlignTop);
        // The extra line is reparented to this row before nameColumn places it in the layout.
        if (extra)
            extra->setParent(row);
        layout->addLayout(nameColumn(row, key, name, nullptr, extra), 1);
        // Trace: a busy row shows the spinner, plus a disabled button for Always. An idle row
        // shows the button unless it is WhenMissing and ok, so an installed vcRedist row has no
        // button.
        if (r.busy) {
            layout->addWidget(spinner(row));
            if (kind == Kind::Always)
                layout->addWidget(button(label, action, row, false));
        } else if (kind != Kind::WhenMissing || !r.ok) {
            layout->addWidget(button(label, action, row));
        }
        return row;
    }

    // The two rows of a pair exclude each other. The button appears only when neither version is
    // installed. When the other version is installed, a notice asks to remove it first. When only
    // this version is installed, nothing is shown.
    QWidget *pairRow(const QString &key, const QString &other, const QString &name, bool recommended, Action action)
    {
        const SoftwareRow &r = m_state->row(key);
        const bool otherOk = m_state->row(other).ok;
        auto *row = new QWidget();
        row->setObjectName(key);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        layout->addWidget(markLabel(r.ok ? Mark::Passed : Mark::Missing, row), 0, Qt::AlignTop);
        QLabel *badge = nullptr;
        if (recommended) {
            badge = text(QStringLiteral("پیشنهادی"), row, TextStyle::BodySmall, kOrange, true);
            badge->setObjectName(QStringLiteral("badge"));
            badge->setWordWrap(false);
            // This style sheet replaces the colour-only sheet that text() set, giving the badge
            // its border and fill.
            badge->setStyleSheet(
                QStringLiteral("color:%1; background:#FFF3E0; border:1px solid %1; border-radius:6px; padding:0 6px;")
                    .arg(kOrange.name()));
        }
        layout->addLayout(nameColumn(row, key, name, badge, nullptr), 1);
        if (r.busy) {
            layout->addWidget(spinner(row));
        } else if (!r.ok && !otherOk) {
            layout->addWidget(button(QStringLiteral("نصب"), action, row));
        } else if (otherOk) {
            QLabel *notice = text(QStringLiteral("جهت نصب این نسخه باید ابتدا نسخه دیگر را حذف کنید"), row,
                                  TextStyle::BodySmall, kGrey);
            notice->setObjectName(QStringLiteral("notice"));
            layout->addWidget(notice);
        }
        return row;
    }

    QWidget *dastineRow()
    {
        const SoftwareRow &r = m_state->row(QStringLiteral("dastine"));
        auto *row = new QWidget();
        row->setObjectName(QStringLiteral("dastine"));
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        // Not installed gives the cross. Installed with a newer server version gives the warning
        // sign. Otherwise the check.
        const Mark mark = !r.ok ? Mark::Missing : m_state->dastineUpdateAvailable() ? Mark::Update : Mark::Passed;
        layout->addWidget(markLabel(mark, row), 0, Qt::AlignTop);
        QLabel *version = nullptr;
        if (r.ok && !m_state->dastineInstalledVersion().isEmpty()) {
            QString line = QStringLiteral("نسخه نصب‌شده: ") + m_state->dastineInstalledVersion();
            if (m_state->dastineUpdateAvailable())
                line += QStringLiteral(" - نسخه جدید: ") + m_state->dastineServerVersion();
            version = text(line, row, TextStyle::BodySmall, kGrey);
            version->setObjectName(QStringLiteral("version"));
        }
        layout->addLayout(
            nameColumn(row, QStringLiteral("dastine"), QStringLiteral("Dastine Installer x64"), nullptr, version), 1);
        // One action serves both the install button and the update button.
        const Action install = [](std::shared_ptr<State> s) -> QCoro::Task<> {
            co_await s->_downloadAndInstallDastine();
        };
        if (r.busy) {
            layout->addWidget(spinner(row));
        } else if (!r.ok) {
            layout->addWidget(button(QStringLiteral("نصب"), install, row));
        } else if (m_state->dastineUpdateAvailable()) {
            layout->addWidget(button(QStringLiteral("آپدیت"), install, row));
        } else if (m_state->dastineVersionCheckFailed()) {
            auto *check = new QPushButton(QStringLiteral("بررسی نسخه"), row);
            check->setObjectName(QStringLiteral("action"));
            check->setProperty("variant", QStringLiteral("filled"));
            std::weak_ptr<State> weak = m_state;
            QObject::connect(check, &QPushButton::clicked, check, [weak] {
                if (auto state = weak.lock())
                    state->checkDastineVersion();
            });
            layout->addWidget(check);
        }
        return row;
    }

    // Builds the header (icon and bold title) and lays the rows under it. A horizontal line
    // separates consecutive rows, never before the first, unless dividers is false. Each row is
    // reparented to the content widget.
    QWidget *card(MenuIcon icon, const QString &title, const QList<QWidget *> &rows, bool dividers = true)
    {
        auto *content = new QWidget();
        auto *layout = new QVBoxLayout(content);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(6);
        auto *header = new QHBoxLayout;
        header->setSpacing(8);
        auto *iconLabel = new QLabel(content);
        iconLabel->setObjectName(QStringLiteral("cardIcon"));
        iconLabel->setPixmap(menuIconPixmap(icon, 22, QColor::fromRgba(AppTheme::Primary)));
        header->addWidget(iconLabel, 0, Qt::AlignVCenter);
        QLabel *heading = text(title, content, TextStyle::TitleMedium, QColor::fromRgba(AppTheme::OnSurface), true);
        heading->setObjectName(QStringLiteral("cardTitle"));
        header->addWidget(heading, 1);
        layout->addLayout(header);
        for (int i = 0; i < rows.size(); ++i) {
            if (i > 0 && dividers) {
                auto *line = new QFrame(content);
                line->setFrameShape(QFrame::HLine);
                line->setStyleSheet(QStringLiteral("color:#E6EBF3;"));
                layout->addWidget(line);
            }
            rows.at(i)->setParent(content);
            layout->addWidget(rows.at(i));
        }
        auto *frame = new LVCard(content);
        frame->setObjectName(QStringLiteral("card"));
        return frame;
    }

    // Lays out a compact line: mark, name, a spinner while busy, and an optional control
    // reparented into the row.
    QWidget *recordRow(const QString &name, bool done, bool busy, QWidget *control, QWidget *owner)
    {
        auto *row = new QWidget(owner);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 2, 0, 2);
        layout->addWidget(markLabel(done ? Mark::Passed : Mark::Missing, row));
        layout->addWidget(text(name, row), 1);
        if (busy)
            layout->addWidget(spinner(row));
        if (control) {
            control->setParent(row);
            layout->addWidget(control);
        }
        return row;
    }

    // Each certificate button captures its index by value, so it acts on the certificate at that
    // position when the list was built. It stays enabled for installed certificates, for updates,
    // and is disabled only while that certificate is busy.
    QList<QWidget *> certificateRows()
    {
        QList<QWidget *> rows;
        const auto &items = m_state->certificates();
        for (int i = 0; i < items.size(); ++i) {
            const auto &c = items.at(i);
            QPushButton *b = button(
                QStringLiteral("نصب/آپدیت"),
                [i](std::shared_ptr<State> s) -> QCoro::Task<> { co_await s->_installCertificate(i); }, nullptr,
                !c->isBusy);
            QWidget *row = recordRow(c->name, c->isInstalled, c->isBusy, b, nullptr);
            row->setObjectName(QStringLiteral("certificate:") + c->name);
            rows << row;
        }
        // The install-all button stays listed even when everything is installed, and is disabled
        // while a run of all certificates is in progress.
        QPushButton *all = button(
            QStringLiteral("نصب/آپدیت همه گواهی‌ها"),
            [](std::shared_ptr<State> s) -> QCoro::Task<> { co_await s->_installAllCertificates(); }, nullptr,
            !m_state->installingAllCertificates());
        all->setObjectName(QStringLiteral("installAllCertificates"));
        rows << all;
        return rows;
    }

    // A zone gets a button only when it is idle and not configured. The configure-all button
    // appears only if some zone is unconfigured, so an empty zone list yields no rows and no
    // button.
    QList<QWidget *> zoneRows()
    {
        QList<QWidget *> rows;
        const auto &items = m_state->securityZones();
        bool allConfigured = true;
        for (int i = 0; i < items.size(); ++i) {
            const auto &z = items.at(i);
            allConfigured = allConfigured && z->isConfigured;
            QPushButton *b = nullptr;
            if (!z->isBusy && !z->isConfigured) {
                b = button(
                    QStringLiteral("تنظیم"),
                    [i](std::shared_ptr<State> s) -> QCoro::Task<> { co_await s->_configureSecurityZone(i); }, nullptr);
            }
            QWidget *row = recordRow(z->name + QStringLiteral(" (سطح: Low)"), z->isConfigured, z->isBusy, b, nullptr);
            row->setObjectName(QStringLiteral("zone:") + z->name);
            rows << row;
        }
        if (!allConfigured) {
            QPushButton *all = button(
                QStringLiteral("تنظیم همه Security Zones"),
                [](std::shared_ptr<State> s) -> QCoro::Task<> { co_await s->_configureAllSecurityZones(); }, nullptr,
                !m_state->configuringAllSecurityZones());
            all->setObjectName(QStringLiteral("configureAllZones"));
            rows << all;
        }
        return rows;
    }

    QList<QWidget *> trustedSiteContent()
    {
        QList<QWidget *> parts;
        const auto &items = m_state->trustedSites();
        // The add-all button disappears only when httpsVerification is ok and every site is added.
        // With no sites, httpsVerification alone decides.
        bool allAdded = m_state->row(QStringLiteral("httpsVerification")).ok;
        for (const auto &s : items)
            allAdded = allAdded && s->isAdded;
        if (!allAdded) {
            QPushButton *all = button(
                QStringLiteral("اضافه کردن همه Trusted Sites"),
                [](std::shared_ptr<State> s) -> QCoro::Task<> { co_await s->_addAllTrustedSites(); }, nullptr,
                !m_state->addingAllTrustedSites());
            all->setObjectName(QStringLiteral("addAllTrustedSites"));
            parts << all;
        }
        auto *tiles = new TileArea();
        tiles->setObjectName(QStringLiteral("trustedSiteTiles"));
        auto *flow = new FlowLayout(tiles, 0, 12, 12);
        for (const auto &s : items) {
            auto *tile = new QWidget(tiles);
            tile->setObjectName(QStringLiteral("tile"));
            tile->setAttribute(Qt::WA_StyledBackground);
            tile->setStyleSheet(
                QStringLiteral("#tile { background:#F5F5F5; border:1px solid #D0D0D0; border-radius:8px; }"));
            auto *row = new QHBoxLayout(tile);
            row->setContentsMargins(8, 6, 8, 6);
            row->setSpacing(6);
            QLabel *mark = markLabel(s->isAdded ? Mark::Passed : Mark::Missing, tile);
            // The 22×22 mark pixmap is scaled down to a 14×14 tile mark.
            mark->setScaledContents(true);
            mark->setFixedSize(14, 14);
            row->addWidget(mark);
            auto *label = new ElidedText(s->scheme + QStringLiteral("://") + s->host, tile);
            row->addWidget(label, 1);
            if (s->isBusy)
                row->addWidget(new BusySpinner(QColor::fromRgba(AppTheme::Primary), 14, tile));
            flow->addWidget(tile);
        }
        parts << tiles;
        return parts;
    }

    // A tool row has no ok flag: a black icon stands in the mark's place.
    QWidget *toolRow(const QString &key, MenuIcon icon, const QString &title, const QString &second,
                     const QString &label, Action action)
    {
        // While the row is busy, the spinner takes the button's place.
        const SoftwareRow &r = m_state->row(key);
        auto *row = new QWidget();
        row->setObjectName(key);
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 4, 0, 4);
        auto *iconLabel = new QLabel(row);
        iconLabel->setObjectName(QStringLiteral("toolIcon"));
        iconLabel->setPixmap(menuIconPixmap(icon, 22, Qt::black));
        iconLabel->setFixedSize(22, 22);
        layout->addWidget(iconLabel, 0, Qt::AlignTop);
        auto *column = new QVBoxLayout();
        column->setSpacing(2);
        column->addWidget(text(title, row));
        if (!second.isEmpty())
            column->addWidget(text(second, row, TextStyle::BodySmall, kGrey));
        layout->addLayout(column, 1);
        if (r.busy)
            layout->addWidget(spinner(row));
        else
            layout->addWidget(button(label, action, row));
        return row;
    }

    // Tiles four to a line: each (W − 36) / 4 wide, W the area's width.
    class TileArea : public QWidget {
    protected:
        void resizeEvent(QResizeEvent *event) override
        {
            // 36 is three 12-pixel gaps between four tiles. For example, W = 436 gives (436 − 36)
            // / 4 = 100, while W = 100 gives 16, raised to the 40 minimum. Only direct children
            // named "tile" are resized.
            const int w = qMax(40, (event->size().width() - 36) / 4);
            for (QWidget *tile : findChildren<QWidget *>(QStringLiteral("tile"), Qt::FindDirectChildrenOnly))
                tile->setFixedWidth(w);
            QWidget::resizeEvent(event);
        }
    };

    class ElidedText : public QLabel {
    public:
        ElidedText(const QString &full, QWidget *parent)
            : QLabel(parent)
            , m_full(full)
        {
            setObjectName(QStringLiteral("tileText"));
            setFont(AppTheme::font(TextStyle::BodySmall));
            setToolTip(full);
            setMinimumWidth(20);
            setText(full);
        }
        QString fullText() const { return m_full; }

    protected:
        void resizeEvent(QResizeEvent *event) override
        {
            // Eliding always starts from the full text, so widening the label brings back
            // characters that an earlier, narrower size cut off.
            setText(fontMetrics().elidedText(m_full, Qt::ElideRight, event->size().width()));
            QLabel::resizeEvent(event);
        }

    private:
        QString m_full;
    };

private:
    std::shared_ptr<State> m_state;
};

// Wraps a member coroutine with no arguments as an Action. The method pointer is a template
// argument, so the lambda captures nothing, and any bool the task yields is discarded.
template<auto Method>
Action act()
{
    return [](std::shared_ptr<State> s) -> QCoro::Task<> { co_await ((*s).*Method)(); };
}

// Label shared by the rows whose button installs or updates.
const QString installOrUpdate = QStringLiteral("نصب/آپدیت");

// The note on top of the list: the rows are installed in their order.
QWidget *orderBanner(QWidget *list)
{
    // The banner is parented to the list and placed above the cards in buildList.
    auto *banner = new QWidget(list);
    banner->setObjectName(QStringLiteral("banner"));
    banner->setAttribute(Qt::WA_StyledBackground);
    banner->setStyleSheet(
        QStringLiteral("#banner { background:#FFF3E0; border:1px solid %1; border-radius:8px; }").arg(kOrange.name()));
    auto *bannerLayout = new QHBoxLayout(banner);
    bannerLayout->addWidget(markLabel(Mark::Update, banner));
    bannerLayout->addWidget(
        text(
            QStringLiteral(
                "لطفاً نرم‌افزارها را به ترتیب نصب کنید، در غیر این صورت ممکن است با خطا مواجه شوید"),
            banner, TextStyle::BodyMedium, QColor(0xE6, 0x51, 0x00), true),
        1);
    return banner;
}

// The cards of the installers, in the order they are installed.
QList<QWidget *> installerCards(PageBuilder &b, QWidget *list)
{
    using K = PageBuilder::Kind;
    // Each call makes a new warning label parented to the list. statusRow reparents it into the K3
    // row.
    auto k3Line = [list] {
        QLabel *l = text(QStringLiteral("قبل از نصب مطمئن بشید از بخش برطرف کردن مشکلات Disable UAC رو انجام دادید!"),
                         list, TextStyle::BodySmall, QColor(0xE6, 0x51, 0x00));
        l->setObjectName(QStringLiteral("extra"));
        return l;
    };
    const QString install = QStringLiteral("نصب");

    // The card order is the install order the banner asks the user to follow.
    return {
        b.card(MenuIcon::Widgets, QStringLiteral("VC++ Redistributables"),
               {b.statusRow(QStringLiteral("vcRedist"), QStringLiteral("Visual C++ 2008-2013 Redistributables"),
                            K::WhenMissing, install, act<&State::_downloadAndInstallVcRedist>())}),
        b.card(MenuIcon::Code, QStringLiteral(".NET Framework 3.5"),
               {b.statusRow(QStringLiteral("dotNet35"), QStringLiteral("Microsoft .NET Framework 3.5"), K::WhenMissing,
                            install, act<&State::_downloadAndInstallDotNet>())}),
        b.card(MenuIcon::Memory, QStringLiteral("NET Runtime 8"),
               {b.statusRow(QStringLiteral("dotNet8"), QStringLiteral("Microsoft .NET 8 x64"), K::WhenMissing, install,
                            act<&State::_downloadAndInstallDotNet8>()),
                b.statusRow(QStringLiteral("dotNet8x86"), QStringLiteral("Microsoft .NET 8 x86"), K::WhenMissing,
                            install, act<&State::_downloadAndInstallDotNet8x86>())}),
        b.card(MenuIcon::WebPage, QStringLiteral("فعال‌سازی IE Mode در Edge"),
               {b.statusRow(QStringLiteral("ieMod"), QStringLiteral("IE Mode Activator for Edge"), K::WhenMissing,
                            install, act<&State::_downloadAndInstallIeMod>())}),
        b.card(MenuIcon::Shield, QStringLiteral("گواهی‌های امنیتی"), b.certificateRows(), false),
        b.card(MenuIcon::Settings, QStringLiteral("IE and Adobe Config"),
               {b.statusRow(QStringLiteral("adobeConfig"), QStringLiteral("IE and Adobe Config"), K::WhenMissing,
                            install, act<&State::_downloadAndInstallAdobeConfig>())}),
        b.card(MenuIcon::ShieldPerson, QStringLiteral("تنظیمات Security Zones"), b.zoneRows(), false),
        b.card(MenuIcon::Language, QStringLiteral("Trusted Sites"), b.trustedSiteContent(), false),
        b.card(MenuIcon::Shield, QStringLiteral("گواهی‌های دولتی ایران"),
               {b.statusRow(QStringLiteral("iranGovCert"),
                            QStringLiteral("گواهی‌های سازمان ثبت اسناد و املاک"),
                            K::Always, installOrUpdate, act<&State::_downloadAndInstallIranGovCertificates>())}),
        b.card(MenuIcon::Extension, QStringLiteral("Microsoft Silverlight"),
               {b.statusRow(QStringLiteral("silverlight"), QStringLiteral("Microsoft Silverlight x64"), K::WhenMissing,
                            install, act<&State::_downloadAndInstallSilverlight>())}),
        b.card(MenuIcon::Extension, QStringLiteral("میان‌افزار کاتب"),
               {b.statusRow(QStringLiteral("ssarMiddleware"), QStringLiteral("SSARMiddleware"), K::InstallOrUpdate,
                            installOrUpdate, act<&State::_downloadAndInstallSsarMiddleware>())}),
        b.card(MenuIcon::Computer, QStringLiteral("Dastine"), {b.dastineRow()}),
        b.card(MenuIcon::Fingerprint, QStringLiteral("FingerPrint Middleware"),
               {b.pairRow(QStringLiteral("fingerprintV1"), QStringLiteral("fingerprintV2"),
                          QStringLiteral("FingerPrint Middleware V1"), true,
                          act<&State::_downloadAndInstallFingerprintV1>()),
                b.pairRow(QStringLiteral("fingerprintV2"), QStringLiteral("fingerprintV1"),
                          QStringLiteral("FingerPrint Middleware V2"), false,
                          act<&State::_downloadAndInstallFingerprintV2>())}),
        b.card(MenuIcon::PointOfSale, QStringLiteral("POS Installer"),
               {b.statusRow(QStringLiteral("posInstaller"), QStringLiteral("POS Installer Application"), K::Always,
                            installOrUpdate, act<&State::_downloadAndInstallPosInstaller>())}),
        b.card(MenuIcon::Fingerprint, QStringLiteral("Futronic Driver"),
               {b.statusRow(QStringLiteral("futronicDriver"), QStringLiteral("Futronic Fingerprint Driver"),
                            K::InstallOrUpdate, installOrUpdate, act<&State::_downloadAndInstallFutronicDriver>())}),
        b.card(MenuIcon::Fingerprint, QStringLiteral("Suprema Fingerprint Driver"),
               {b.pairRow(QStringLiteral("supFingerprintV1"), QStringLiteral("supFingerprintV2"),
                          QStringLiteral("Suprema Driver V2.1.0"), true,
                          act<&State::_downloadAndInstallSupFingerprintV1>()),
                b.pairRow(QStringLiteral("supFingerprintV2"), QStringLiteral("supFingerprintV1"),
                          QStringLiteral("Suprema Driver V2.2.1"), false,
                          act<&State::_downloadAndInstallSupFingerprintV2>())}),
        b.card(MenuIcon::Key, QStringLiteral("SafeNet iKey4000 Driver"),
               {b.statusRow(QStringLiteral("safeNet"), QStringLiteral("SafeNet Authentication Client 10.3"),
                            K::WhenMissing, install, act<&State::_downloadAndInstallSafeNet>())}),
        b.card(MenuIcon::Scanner, QStringLiteral("Scanner Installer"),
               {b.statusRow(QStringLiteral("scannerInstaller"), QStringLiteral("Scanner Installer Application"),
                            K::Always, installOrUpdate, act<&State::_downloadAndInstallScannerInstaller>())}),
        b.card(MenuIcon::PhoneLock, QStringLiteral("ePass3003"),
               {b.statusRow(QStringLiteral("ePass"), QStringLiteral("ePass3003 Driver"), K::WhenMissing, install,
                            act<&State::_downloadAndInstallEPass>())}),
        b.card(MenuIcon::PhoneLock, QStringLiteral("K3"),
               {b.statusRow(QStringLiteral("k3"), QStringLiteral("K3 PKI"), K::WhenMissing, install,
                            act<&State::_downloadAndInstallK3>(), k3Line())}),
        b.card(MenuIcon::PhoneLock, QStringLiteral("ST3"),
               {b.statusRow(QStringLiteral("st3"), QStringLiteral("ST3 Application"), K::WhenMissing, install,
                            act<&State::_downloadAndInstallST3>())}),
        b.card(MenuIcon::CreditCard, QStringLiteral("PosPC"),
               {b.statusRow(QStringLiteral("melat"),
                            QStringLiteral("نرم‌افزار پوز تعویض اسناد بانک ملت"),
                            K::WhenMissing, install, act<&State::_installMelat>())}),
    };
}

// The card of the other tools: useful programs, درساندسک and the VPN file.
QWidget *otherToolsCard(PageBuilder &b, const State &state)
{
    // The dorsanDesk row's second line is its current status, so the result of its last run shows
    // under the title. The other tools have fixed subtitles.
    return b.card(MenuIcon::Apps, QStringLiteral("سایر"),
                  {b.toolRow(QStringLiteral("ninite"), MenuIcon::Download,
                             QStringLiteral("نصب/آپدیت نرم‌افزارهای کاربردی"),
                             QStringLiteral("AnyDesk, Chrome, Firefox, WinRAR, Foxit Reader"), installOrUpdate,
                             act<&State::_downloadAndRunNinite>()),
                   b.toolRow(QStringLiteral("dorsanDesk"), MenuIcon::Computer, QStringLiteral("نصب/آپدیت درساندسک"),
                             state.row(QStringLiteral("dorsanDesk")).status, installOrUpdate,
                             act<&State::_downloadAndRunDorsanDesk>()),
                   b.toolRow(QStringLiteral("vpnConfig"), MenuIcon::Key, QStringLiteral("فایل کانکشن VPN کلاسیک"),
                             QStringLiteral("فایل pbk اصلی"), QStringLiteral("دانلود/آپدیت"),
                             act<&State::_downloadAndCopyVPNConfig>())});
}

// The card of the fixes of the system's settings.
QWidget *fixesCard(PageBuilder &b)
{
    using K = PageBuilder::Kind;
    const QString fix = QStringLiteral("رفع مشکل");
    return b.card(
        MenuIcon::Build, QStringLiteral("برطرف کردن مشکلات"),
        {b.statusRow(QStringLiteral("printerError709"), QStringLiteral("رفع خطای چاپگر 0x00000709"), K::Always, fix,
                     act<&State::_fixPrinterError709>()),
         b.statusRow(QStringLiteral("printerError80070035"),
                     QStringLiteral("رفع خطای چاپگر شبکه (0x80070035 و 0x0000011b)"), K::Always, fix,
                     act<&State::_fixPrinterError80070035>()),
         b.statusRow(QStringLiteral("error800"), QStringLiteral("رفع خطای VPN ثبت (720 و 800 و 806 و 807)"), K::Always,
                     fix, act<&State::_fixError800>()),
         b.statusRow(QStringLiteral("uac"), QStringLiteral("غیرفعال کردن UAC (User Account Control)"), K::Always,
                     QStringLiteral("غیرفعال کردن"), act<&State::_disableUAC>()),
         b.statusRow(QStringLiteral("cpmsIssue"), QStringLiteral("برطرف کردن مشکلات CPMS"), K::Always, fix,
                     act<&State::_fixCpmsIssue>()),
         b.statusRow(QStringLiteral("fptbAllow"), QStringLiteral("برطرف کردن مشکل اثر انگشت در سامانه ثبت"), K::Always,
                     fix, act<&State::_fixFptbAllow>()),
         b.statusRow(QStringLiteral("dastineAllow"), QStringLiteral("برطرف کردن دسترسی دستینه در مرورگر"), K::Always,
                     fix, act<&State::_fixDastineAllow>()),
         b.statusRow(QStringLiteral("fptbDll"), QStringLiteral("رفع مشکل کادر مشکی رنگ دور اثر انگشت فوترونیک"),
                     K::Always, fix, act<&State::_fixFptbDll>())});
}
} // namespace

// Uses the platform's standard services; the other constructor takes scripted ones.
SoftwareWidget::SoftwareWidget(SharedPreferencesManager &prefs, QWidget *parent)
    : SoftwareWidget(prefs, SoftwareServices::standard(), parent)
{
}

// Creates the state with the given services and builds the two-view stack: a spinner view while
// the state is checking and the scroll area for the list. It connects the state's signals, then
// draws once.
SoftwareWidget::SoftwareWidget(SharedPreferencesManager &prefs, SoftwareServices services, QWidget *parent)
    : QWidget(parent)
    , m_state(std::make_shared<SoftwareWidgetState>(prefs, std::move(services)))
    , m_stack(new QStackedWidget(this))
    , m_checking(new QWidget(m_stack))
    , m_scroll(new QScrollArea(m_stack))
{
    setObjectName(QStringLiteral("softwarePage"));
    m_state->setPrompter(std::make_shared<SoftwareDialogPrompter>(this));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);

    m_checking->setObjectName(QStringLiteral("checkingView"));
    auto *checkingLayout = new QVBoxLayout(m_checking);
    checkingLayout->addStretch(1);
    checkingLayout->addWidget(new BusySpinner(QColor::fromRgba(AppTheme::Primary), 40, m_checking), 0, Qt::AlignCenter);
    QLabel *checkingText = text(QStringLiteral("در حال بررسی تنظیمات..."), m_checking, TextStyle::BodyMedium, kGrey);
    checkingText->setAlignment(Qt::AlignCenter);
    checkingLayout->addWidget(checkingText, 0, Qt::AlignCenter);
    checkingLayout->addStretch(1);
    m_stack->addWidget(m_checking);

    m_scroll->setObjectName(QStringLiteral("listView"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_stack->addWidget(m_scroll);

    // Changes only schedule a redraw, so a burst of changes rebuilds the list once.
    connect(m_state.get(), &SoftwareWidgetState::changed, this, &SoftwareWidget::scheduleRedraw);
    // Warning snacks are shown in orange; the rest use the theme's snack background.
    connect(m_state.get(), &SoftwareWidgetState::snackRequested, this, [this](const QString &message, bool warning) {
        SnackBar::show(this, message, warning ? kOrange : QColor::fromRgba(AppTheme::SnackBackground));
    });
    // The first redraw picks the checking view or builds the list, depending on isChecking.
    redraw();
}

// Tells the state the page is gone. Installers still running check the mounted flag before showing
// snacks or prompts.
SoftwareWidget::~SoftwareWidget() { m_state->setMounted(false); }

void SoftwareWidget::initializeAll()
{
    // Counts each call before the state starts its checks again.
    ++m_entries;
    m_state->initializeAll();
}

void SoftwareWidget::scheduleRedraw()
{
    // The first change queues a zero-delay callback, and later changes before it fires are
    // absorbed. A direct redraw clears the flag, so a callback still queued afterwards does
    // nothing. Using this as the timer's context drops the callback if the widget is destroyed
    // first.
    if (m_redrawPending)
        return;
    m_redrawPending = true;
    QTimer::singleShot(0, this, [this] {
        if (m_redrawPending)
            redraw();
    });
}

void SoftwareWidget::redraw()
{
    m_redrawPending = false;
    // While the state is checking, the list is not rebuilt; the spinner view is shown instead.
    if (m_state->isChecking()) {
        m_stack->setCurrentWidget(m_checking);
        return;
    }
    // The scroll value is saved before the swap and set again afterwards, so a rebuild does not
    // jump to the top. A shorter new list simply clamps it.
    const int scrolled = m_scroll->verticalScrollBar()->value();
    QWidget *old = m_scroll->takeWidget();
    m_scroll->setWidget(buildList());
    // The old list is deleted later, once control returns to the event loop, rather than at once.
    if (old)
        old->deleteLater();
    m_stack->setCurrentWidget(m_scroll);
    m_scroll->verticalScrollBar()->setValue(scrolled);
}

QWidget *SoftwareWidget::buildList()
{
    // A new builder for each rebuild, reading the state as it is right now.
    PageBuilder b(m_state);
    auto *list = new QWidget();
    list->setObjectName(QStringLiteral("list"));
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(orderBanner(list));
    QList<QWidget *> cards = installerCards(b, list);
    // The tools card and the fixes card follow the installer cards.
    cards << otherToolsCard(b, *m_state) << fixesCard(b);
    for (QWidget *card : cards) {
        card->setParent(list);
        layout->addWidget(card);
    }
    layout->addStretch(1);
    return list;
}
} // namespace velunor
