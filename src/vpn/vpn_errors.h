#pragma once

#include <QList>
#include <QString>

namespace velunor {

struct VpnErrorRow {
    QString code;
    QString title; // shown in the error box and the toast
    QString description; // kept with the row; shown nowhere
};

// The RAS error rows in their fixed order, "timeout", "disconnected" and "default" last.
const QList<VpnErrorRow> &vpnErrorTable();
// The row of `code`, or the "default" row when there is none.
VpnErrorRow vpnErrorRow(const QString &code);

// The first RAS error number of a fixed search order found in a dial's text with
// no digit right before or after it; "default" when there is none.
QString extractVpnErrorCode(const QString &dialText);

} // namespace velunor
