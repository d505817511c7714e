#pragma once

#include <QColor>
#include <QDialog>
#include <QFuture>
#include <QHash>
#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/page_code.h"
#include "core/shared_preferences.h"
#include "core/ui/menu_icons.h"

class QDialog;
class QLabel;
class QStackedWidget;
class QVBoxLayout;

namespace velunor {

class AnnouncementsWidget;
class ArchiveFolderChoice;
class DashboardWidget;
class DeliveryWidget;
class DocumentsWidget;
class DownloadsWidget;
class IndicatorWidget;
class MenuEntry;
class MohasebegarWidget;
class SoftwareWidget;
class SupportWidget;
class TaxInquiryWidget;
class VPNWidget;
class videoArchive;

// The main window: a side menu, a stack with one page of every feature (each
// created once and kept alive, reached by its code) and, on the dashboard only, a
// header with the office holder's name and the announcement bell.
class PagesWidget : public QWidget {
    Q_OBJECT
public:
    struct MenuRow {
        enum class Kind { Logo, Entry, GroupTitle, FlexibleSpace };
        enum class Trailing { None, VpnDot, UnreadBadge };
        Kind kind = Kind::Entry;
        MenuIcon icon = MenuIcon::Home;
        QString text;
        PageCode code = PageCode::None;
        bool danger = false;
        Trailing trailing = Trailing::None;
    };
    // The side menu from top to bottom.
    static const QList<MenuRow> &menuRows();
    static QList<PageCode> pageCodes();

    explicit PagesWidget(SharedPreferencesManager &prefs, QWidget *parent = nullptr);
    ~PagesWidget() override;

    PageCode selectedIndex() const { return m_selectedIndex; }
    QWidget *page(PageCode code) const { return m_pages.value(code); }
    QWidget *currentPage() const;
    MenuEntry *menuEntry(PageCode code) const { return m_entries.value(code); }
    bool isHeaderShown() const { return m_header != nullptr; }
    QWidget *header() const { return m_header; }
    QString headerName() const;
    QString headerTitle() const;
    QDialog *restartDialog() const { return m_restartDialog; }
    QDialog *windowsSettingsDialog() const { return m_windowsSettingsDialog; }

    // The menu's handling of a tap: the page's opening hook (not awaited), then
    // the page, or the action for Restart and WindowsSettings.
    void _onMenuTap(PageCode code);
    // After the first frame: with a usable archive folder, load the archive pages.
    void initAndLoad();
    void _showRestartDialog();
    void _showWindowsSettingsDialog();
    // Stops the VPN page's monitor and replaces this window by a fresh start-up screen.
    void restart();
    // The mandatory archive folder dialog: the accepted folder, or nothing once the window is gone.
    QFuture<std::optional<QString>> showPickArchiveDialog();
    QFuture<void> changeArchivePath();
    void openArchiveFolder();

    static QString unreadBadgeText(int count);
    static QColor vpnDotColor(bool connected);
    static QString vpnDotToolTip(bool connected);

signals:
    void selectedIndexChanged(velunor::PageCode code);

private:
    void select(PageCode code);
    void buildMenu(QVBoxLayout *menu);
    void showHeader(bool shown);
    void loadArchivePages();
    void _onAnnouncementUpdate();

    SharedPreferencesManager &m_prefs;
    PageCode m_selectedIndex = PageCode::Dashboard;
    QHash<PageCode, QWidget *> m_pages;
    QHash<PageCode, MenuEntry *> m_entries;
    QStackedWidget *m_stack = nullptr;
    QVBoxLayout *m_column = nullptr;
    QWidget *m_header = nullptr;
    QPointer<QDialog> m_restartDialog;
    QPointer<QDialog> m_windowsSettingsDialog;

    QPointer<DashboardWidget> m_dashboard;
    QPointer<VPNWidget> m_vpn;
    QPointer<DocumentsWidget> m_documents;
    QPointer<AnnouncementsWidget> m_announcements;
    QPointer<SoftwareWidget> m_software;
    QPointer<SupportWidget> m_support;
    QPointer<TaxInquiryWidget> m_taxInquiry;
    QPointer<DownloadsWidget> m_downloads;
    QPointer<videoArchive> m_videoArchive;
    QPointer<MohasebegarWidget> m_mohasebegar;
    QPointer<DeliveryWidget> m_delivery;
    QPointer<IndicatorWidget> m_indicator;
    ArchiveFolderChoice *m_archiveFolder = nullptr;
};

// One entry of the side menu.
class MenuEntry : public QWidget {
    Q_OBJECT
public:
    MenuEntry(const PagesWidget::MenuRow &row, QWidget *trailing, QWidget *parent = nullptr);
    PageCode code() const { return m_code; }
    QString text() const { return m_text; }
    bool isSelected() const { return m_selected; }
    bool isDanger() const { return m_danger; }
    void setSelected(bool selected);

signals:
    void tapped(velunor::PageCode code);

protected:
    void paintEvent(QPaintEvent *) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void enterEvent(QEnterEvent *) override;
    void leaveEvent(QEvent *) override;

private:
    void restyle();
    PageCode m_code;
    QString m_text;
    MenuIcon m_icon;
    bool m_danger;
    bool m_selected = false;
    bool m_hovered = false;
    QLabel *m_iconBox = nullptr;
    QWidget *m_label = nullptr;
};

} // namespace velunor
