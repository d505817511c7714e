#pragma once

namespace velunor {

// The codes of the main window's side menu: a page of the stack, or an action.
// The numbers are the menu's own and stay as they are.
enum class PageCode : int {
    None = -1, // a menu row that is not an entry
    Dashboard = 0,
    Vpn = 1,
    Documents = 2,
    Announcements = 3,
    Software = 4,
    Support = 5,
    TaxInquiry = 7,
    PdfArchive = 8,
    VideoArchive = 9,
    Calculator = 10,
    Delivery = 11,
    Indicator = 12,
    // Actions, not pages.
    Restart = 100,
    WindowsSettings = 102,
};

} // namespace velunor
