/*
 * On Windows it passes the id's UTF-16 buffer to the shell call and answers whether the HRESULT
 * SUCCEEDED. Elsewhere it ignores the id and answers true.
 */
#include "platform/app_user_model.h"

#ifdef Q_OS_WIN
#include <windows.h>

#include <shobjidl.h>
#endif

namespace velunor::AppUserModel {

bool setProcessId(const QString &id)
{
#ifdef Q_OS_WIN
    return SUCCEEDED(SetCurrentProcessExplicitAppUserModelID(reinterpret_cast<const wchar_t *>(id.utf16())));
#else
    Q_UNUSED(id);
    return true;
#endif
}

} // namespace velunor::AppUserModel
