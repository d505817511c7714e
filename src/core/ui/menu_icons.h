/*
 * Names the line icons used across the main window and its pages as one enumeration, and declares
 * the single function that turns one of them, with a pixel size and a colour, into a pixmap for a
 * caller to place.
 */
#pragma once

#include <QColor>
#include <QPixmap>

namespace velunor {

// Line icons of the main window and its pages, drawn rather than shipped.
enum class MenuIcon {
    Home,
    Key,
    Fingerprint,
    MenuBook,
    Archive,
    PhotoCamera,
    ListAlt,
    Newspaper,
    Calculate,
    Download,
    Settings,
    Notifications,
    NotificationsOff,
    Headphones,
    RestartAlt,
    Power,
    Wifi,
    WifiOff,
    Clock,
    Calendar,
    Link,
    LinkOff,
    SupportAgent,
    ChevronLeft,
    CheckCircle,
    OpenInNew,
    Search,
    Close,
    Refresh,
    ArrowBack,
    Dns,
    UnfoldMore,
    Person,
    Lock,
    Visibility,
    VisibilityOff,
    Language,
    CloudOff,
    ErrorOutline,
    HelpOutline,
    Campaign,
    BrokenImage,
    ArrowForward,
    Widgets,
    Code,
    Memory,
    WebPage,
    Shield,
    ShieldPerson,
    Extension,
    Computer,
    PointOfSale,
    Scanner,
    PhoneLock,
    CreditCard,
    Apps,
    Build,
};

// Callers pass the enumerator itself, so no string name or resource path crosses this interface.
QPixmap menuIconPixmap(MenuIcon icon, int size, const QColor &color);

} // namespace velunor
