#pragma once

#include <QByteArray>
#include <QString>
#include <QUrlQuery>

// Answers of the local server that change while it runs (announcements read,
// lists paged and searched). Each returns false when it does not answer the request.
namespace ServiceHandlers {

bool answer(const QString &dataDir, const QString &endpoint, const QString &action, const QUrlQuery &form, int *status,
            QByteArray *body);
// Back to the state at start (the control request {"reset":true}).
void reset();

} // namespace ServiceHandlers
