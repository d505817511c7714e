#pragma once

#include <QList>
#include <QString>

namespace velunor {

// The outside pages the worksheet opens: its link chips and the Tehran links dialog.
struct TaxInquiryLink {
    QString label;
    QString address;
};

namespace TaxInquiryLinks {

QString blockAndRow(); // chip "بلوک و ردیف"
QString taxPayment(); // chip "پرداخت مالیات"
QString certificate(); // chip "اصالت گواهی"
QString postalCode(); // chip "کد پستی"

QList<TaxInquiryLink> tehranTiles(); // the nine tiles, top to bottom
QList<TaxInquiryLink> tehranButtons(); // the four utility buttons, in reading order

} // namespace TaxInquiryLinks

} // namespace velunor
