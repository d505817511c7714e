/*
 * Prints each notification as one unquoted info line on the console.
 */
#include "platform/notifier.h"

#include <QDebug>

namespace velunor {

void ConsoleNotifier::show(const QString &title, const QString &body)
{
    qInfo().noquote() << "notification:" << title << "-" << body;
}

} // namespace velunor
