#pragma once

#include <QString>

namespace velunor::AppUserModel {

// Names the process to the Windows shell under `id`: its windows group under it in
// the task bar, and its toasts are shown under the Start-menu shortcut that carries
// the same id. Must run before the first window. Elsewhere it does nothing and
// answers true.
bool setProcessId(const QString &id);

} // namespace velunor::AppUserModel
