/*
 * Makes 17-character uids that increase within one generator, and random six-character device ids.
 */
#include "core_archive/archive_ids.h"

#include <QRandomGenerator>

#include "core/clock.h"

namespace velunor {

QString UidGenerator::newUid()
{
    const qint64 ms = Clock::currentLocal().toMSecsSinceEpoch();
    // A later millisecond restarts the counter. The same or an earlier clock reading continues
    // from the last one used, so a clock stepping back never repeats a uid.
    if (ms > m_lastMs) {
        m_lastMs = ms;
        m_counter = 0;
    } else if (++m_counter > 99) {
        m_counter = 0;
        ++m_lastMs;
    }
    return m_deviceId + QString::number(m_lastMs, 36).rightJustified(9, QLatin1Char('0'))
        + QString::number(m_counter).rightJustified(2, QLatin1Char('0'));
}

QString UidGenerator::newLetterUid()
{
    QString uid = newUid();
    QRandomGenerator *random = QRandomGenerator::system();
    for (int i = 0; i < 6; ++i)
        uid.append(QChar(u'0' + random->bounded(10)));
    return uid;
}

QString ArchiveIds::generateDeviceId()
{
    static const QString alphabet = QStringLiteral("abcdefghijklmnopqrstuvwxyz0123456789");
    QRandomGenerator *random = QRandomGenerator::system();
    QString id;
    for (int i = 0; i < 6; ++i)
        id.append(alphabet.at(random->bounded(int(alphabet.size()))));
    return id;
}

} // namespace velunor
